#include "services/files/file_opening.h"

#include <memory>
#include <utility>

#include "services/files/file_errors.h"
#include "services/runtime/program_end.h"

namespace morvit {
namespace {

using Next = OpeningVerdict::Next;

[[noreturn]] void RaiseRefusal(OpeningStep step, const PlatformError& error) {
  RaiseFatalError(JudgeOpeningRefusal(step, error).number);
}

}  // namespace

Handle OpenForByteAccess(Platform& platform, const std::string& path, bool* created,
                         bool* writable) {
  *created = false;
  OpeningVerdict refused;
  for (Access access : {Access::kReadWrite, Access::kWrite, Access::kRead}) {
    *writable = access != Access::kRead;
    Handle handle = kNoHandle;
    PlatformError error = platform.Open(path, access, &handle);
    if (error.ok()) return handle;
    refused = JudgeOpeningRefusal(OpeningStep::kOpenForByteAccess, error);
    if (refused.next == Next::kRaise) RaiseFatalError(refused.number);
    if (refused.next == Next::kTryNextAccess) continue;

    // Missing: create it empty, close it, and open it again.
    error = platform.Create(path, &handle);
    if (!error.ok()) RaiseRefusal(OpeningStep::kCreate, error);
    *created = true;
    error = platform.Close(handle);
    if (!error.ok()) RaiseRefusal(OpeningStep::kCloseAfterCreate, error);
    error = platform.Open(path, access, &handle);
    if (error.ok()) return handle;
    refused = JudgeOpeningRefusal(OpeningStep::kReopenAfterCreate, error);
    if (refused.next != Next::kTryNextAccess) RaiseFatalError(refused.number);
  }
  // Refused in every access mode: the last refusal says why.
  RaiseFatalError(refused.number);
}

Handle OpenForReading(Platform& platform, const std::string& path) {
  Handle handle = kNoHandle;
  const PlatformError error = platform.Open(path, Access::kRead, &handle);
  if (!error.ok()) RaiseRefusal(OpeningStep::kOpenForReading, error);
  return handle;
}

void FileOpening::CloseAndRaise(int file_number, OpeningStep step, const PlatformError& error) {
  table_.Close(file_number);  // what the closing says no longer matters
  RaiseRefusal(step, error);
}

void FileOpening::Open(const std::string& name, int file_number, FileMode mode) {
  DeviceName device;
  const bool is_device = ParseDeviceName(name, &device);
  std::shared_ptr<DataCopy> copy;
  std::string path;
  if (!is_device) {
    if (mode == FileMode::kSequentialReading) copy = reading_.CopyFor(name);
    // A name served from a copy was checked when the copy was made, and is
    // not looked up again: the files under it may have changed since.
    if (copy == nullptr) path = FindExistingSpelling(NormaliseFileName(name, platform_), platform_);
  }

  table_.CheckFreeNumber(file_number);

  if (is_device) {
    OpenDevice(device, file_number, mode);
    return;
  }
  if (copy != nullptr) {
    OpenFileRecord& record = table_.Add(file_number, mode, kNoHandle, copy->block_size);
    record.path = copy->path;
    record.copy = std::move(copy);
    return;
  }

  bool created = false;
  bool writable = false;
  const Handle handle = mode == FileMode::kByteAccess
                            ? OpenForByteAccess(platform_, path, &created, &writable)
                            : OpenForReading(platform_, path);
  OpenFileRecord& record = table_.Add(file_number, mode, handle,
                                      mode == FileMode::kSequentialReading ? kDiskBlockSize : 1);
  record.path = path;
  record.writable = writable;

  DeviceInfo info;
  PlatformError error = platform_.GetDeviceInfo(handle, &info);
  if (!error.ok()) CloseAndRaise(file_number, OpeningStep::kDeviceInfo, error);
  if (info.character_device) {
    record.character_device = true;
    record.console_output = info.console;
    // Only a terminal has a raw mode; /dev/null and its kind have none to
    // set.
    if (info.console) {
      error = platform_.SetRawMode(handle);
      if (!error.ok()) CloseAndRaise(file_number, OpeningStep::kSetRawMode, error);
    }
    if (mode == FileMode::kSequentialReading) record.buffer.resize(1);
  } else if (mode == FileMode::kByteAccess) {
    // One run at a time; an undo file that a stopped run left is played
    // back before anything of the file is read, its mapping included.
    if (looked_for_undo_.insert(path).second) {
      record.recovery = undo_.TakeOver(path, handle, created);
    } else {
      undo_.CheckSameTarget(handle);
    }
    // Without a mapping every read is a positioned read call: slower, not
    // wrong, so a failure here is no error. The file's identity tells
    // whether the mapping of the last pass still shows it.
    FileIdentity identity;
    FileMapping mapping;
    if (!platform_.GetFileIdentity(handle, &identity).ok()) {
      if (platform_.MapForReading(handle, kPositionLimit, &mapping).ok()) record.mapping = mapping;
    } else if (table_.TakeKeptMapping(identity, &mapping) ||
               platform_.MapForReading(handle, kPositionLimit, &mapping).ok()) {
      record.mapping = mapping;
      record.mapped_file = identity;
      record.mapped_file_known = true;
    }
    record.mapping_fault_flag = platform_.MappingFaultFlag(record.mapping);
  } else {
    try {
      reading_.StartCopy(name, record);
    } catch (const FatalError&) {
      table_.Close(file_number);  // no memory for its block
      throw;
    }
  }
}

void FileOpening::OpenDevice(const DeviceName& device, int file_number, FileMode mode) {
  switch (device.kind) {
    case DeviceKind::kPipe:
      RaiseFatalError(ErrorNumber::kDeviceUnavailable);
    case DeviceKind::kScreen:
    case DeviceKind::kConsole:
    case DeviceKind::kPrinter:
      RaiseFatalError(ErrorNumber::kBadFileMode);
    case DeviceKind::kKeyboard: {
      if (mode == FileMode::kByteAccess) RaiseFatalError(ErrorNumber::kBadFileMode);
      Handle handle = kNoHandle;
      PlatformError error = platform_.OpenKeyboard(&handle);
      if (!error.ok()) RaiseRefusal(OpeningStep::kOpenKeyboard, error);
      OpenFileRecord& record = table_.Add(file_number, mode, handle, 1);
      record.device = device.kind;
      record.character_device = true;
      record.console_output = true;
      // Raw mode hands over every key as typed, Enter as a carriage return.
      error = platform_.SetRawMode(handle);
      if (!error.ok()) CloseAndRaise(file_number, OpeningStep::kSetRawMode, error);
      return;
    }
    case DeviceKind::kSerialPort: {
      Handle handle = kNoHandle;
      const PlatformError error = platform_.OpenSerialPort(device.unit, device.settings, &handle);
      if (!error.ok()) RaiseRefusal(OpeningStep::kOpenSerialPort, error);
      if (mode == FileMode::kByteAccess) {
        // The port has been set up; only its byte access is refused.
        platform_.Close(handle);
        RaiseFatalError(ErrorNumber::kBadFileMode);
      }
      OpenFileRecord& record = table_.Add(file_number, mode, handle, 1);
      record.device = device.kind;
      record.character_device = true;
      return;
    }
  }
}

}  // namespace morvit
