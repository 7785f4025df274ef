#include "services/files/files.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include "services/files/file_errors.h"
#include "services/files/file_name.h"
#include "services/files/target_undo.h"
#include "services/runtime/program_end.h"

namespace morvit {

namespace {

constexpr size_t kDiskBlockSize = 512;
constexpr int64_t kPositionLimit = int64_t{1} << 31;
constexpr unsigned char kCtrlZ = 26;

[[noreturn]] void RaiseFor(const PlatformError& error, bool character_device) {
  RaiseFatalError(TransferErrorNumber(error, character_device));
}

// The bytes that the first sequential opening of a disk file (or pipe)
// brought in, block by block as its reads delivered them. Later openings
// of the same name are served from here, so that every opening sees the
// data of the first, even when the file has changed, gone, or was a pipe
// that can be read only once.
struct DataCopy {
  std::string path;                // as the first opening opened it
  std::string bytes;               // every block read so far, in order
  std::vector<size_t> block_ends;  // where each block read ends in `bytes`
  bool reached_end = false;        // a read returned no bytes
  bool first_opening_open = true;
};

struct OpenFileRecord {
  int number = 0;
  FileMode mode = FileMode::kByteAccess;
  std::optional<DeviceKind> device;  // empty for a disk file
  Handle handle = kNoHandle;
  bool character_device = false;
  bool console_output = false;
  std::string path;

  // Sequential reading.
  std::vector<char> buffer;
  size_t fill = 0;
  size_t index = 0;
  bool data_may_remain = true;
  std::shared_ptr<DataCopy> copy;  // for a disk file
  bool reads_into_copy = false;    // the first opening: its reads fill the copy
  size_t next_block = 0;           // in the copy

  // Byte access: the 0-based offset just after the last transfer.
  int64_t position = 0;
  // Byte access to a disk file: the file's bytes as they were at the
  // opening, kept up to date with every write into them. Reads inside it
  // come from here; reads reaching past it (a file that has grown, or one
  // that could not be mapped) go to the file.
  FileMapping mapping;
  // Byte access: what the opening found beside the file; and whether its
  // writes are guarded by the undo record (PrepareChanges).
  Recovery recovery = Recovery::kNothingFound;
  bool guarded = false;
};

}  // namespace

class Files::Impl {
 public:
  Impl(Platform& platform, ByteCursor& cursor)
      : platform_(platform), cursor_(cursor), undo_(platform) {}

  ~Impl() {
    // The program's ends close the files through CloseAllFiles; this only
    // keeps handles from outliving an object that was never closed.
    for (auto& [number, record] : table_) {
      if (record->mapping.data != nullptr) platform_.Unmap(record->mapping);
      if (record->handle != kNoHandle) platform_.Close(record->handle);
    }
  }

  void SetBeforeWaiting(std::function<void()> before_waiting) {
    before_waiting_ = std::move(before_waiting);
  }
  void SetEchoTypedKeys(std::function<void(std::string_view)> echo) {
    echo_typed_keys_ = std::move(echo);
  }
  void OpenFile(const std::string& name, int file_number, FileMode mode);
  void ReadBytesAt(int file_number, int32_t position, std::string* text);
  void WriteBytesAt(int file_number, int32_t position, std::string_view text);
  int ReadNextByte(int file_number);
  void UnreadByte(int file_number);
  bool IsCharacterDevice(int file_number) const {
    auto found = table_.find(file_number);
    return found != table_.end() && found->second->character_device;
  }
  void CloseAllFiles();
  Recovery RecoveryAtOpening(int file_number);
  std::string PrepareChanges(int file_number, const std::vector<UndoRange>& ranges);
  TargetUndo& undo() { return undo_; }

 private:
  void OpenDevice(const DeviceName& device, int file_number, FileMode mode);
  // *created: the opening made the file.
  Handle OpenForByteAccess(const std::string& path, bool* created);
  Handle OpenForReading(const std::string& path);
  // Puts a record into the table; closes `handle` first when there is no
  // memory for it.
  OpenFileRecord& AddRecord(int file_number, FileMode mode, Handle handle, size_t buffer_size);
  OpenFileRecord& ByteAccessRecord(int file_number);
  OpenFileRecord& SequentialRecord(int file_number);
  // Fills the buffer with the next block; returns its size, 0 at the end.
  size_t ReadBlock(OpenFileRecord& record);
  // Takes the record out of the table and closes its handle.
  PlatformError CloseRecord(int file_number);
  // Hands the cursor's position back to its record and empties the cursor.
  void ReturnCursor();
  // Points the cursor at the bytes of the record's buffer that may be
  // delivered without a look at the record.
  void LendCursor(OpenFileRecord& record);

  Platform& platform_;
  ByteCursor& cursor_;
  OpenFileRecord* cursor_record_ = nullptr;
  std::map<int, std::unique_ptr<OpenFileRecord>> table_;
  // By the name as given to OpenFile.
  std::map<std::string, std::shared_ptr<DataCopy>> copies_;
  std::function<void()> before_waiting_;
  std::function<void(std::string_view)> echo_typed_keys_;
  TargetUndo undo_;
  // The targets whose undo file has been looked for in this run.
  std::set<std::string> looked_for_undo_;
};

void Files::Impl::OpenFile(const std::string& name, int file_number, FileMode mode) {
  DeviceName device;
  const bool is_device = ParseDeviceName(name, &device);
  std::shared_ptr<DataCopy> copy;
  std::string path;
  if (!is_device) {
    if (mode == FileMode::kSequentialReading) {
      auto found = copies_.find(name);
      if (found != copies_.end() && !found->second->first_opening_open) copy = found->second;
    }
    // A name served from a copy was checked when the copy was made, and is
    // not looked up again: the files under it may have changed since.
    if (copy == nullptr) path = FindExistingSpelling(NormaliseFileName(name, platform_), platform_);
  }

  if (file_number < 1 || file_number > 255) RaiseFatalError(ErrorNumber::kBadFileNameOrNumber);
  if (table_.contains(file_number)) RaiseFatalError(ErrorNumber::kFileAlreadyOpen);

  if (is_device) {
    OpenDevice(device, file_number, mode);
    return;
  }
  if (copy != nullptr) {
    OpenFileRecord& record = AddRecord(file_number, mode, kNoHandle, kDiskBlockSize);
    record.path = copy->path;
    record.copy = std::move(copy);
    return;
  }

  bool created = false;
  const Handle handle =
      mode == FileMode::kByteAccess ? OpenForByteAccess(path, &created) : OpenForReading(path);
  OpenFileRecord& record = AddRecord(file_number, mode, handle,
                                     mode == FileMode::kSequentialReading ? kDiskBlockSize : 1);
  record.path = path;

  DeviceInfo info;
  PlatformError error = platform_.GetDeviceInfo(handle, &info);
  if (!error.ok()) {
    CloseRecord(file_number);
    RaiseFor(error, false);
  }
  if (info.character_device) {
    record.character_device = true;
    record.console_output = info.console;
    // Only a terminal has a raw mode; /dev/null and its kind have none to
    // set.
    if (info.console && !platform_.SetRawMode(handle).ok()) {
      CloseRecord(file_number);
      RaiseFatalError(ErrorNumber::kDeviceIoError);
    }
    if (mode == FileMode::kSequentialReading) record.buffer.resize(1);
  } else if (mode == FileMode::kByteAccess) {
    // An undo file left by a stopped run is played back before anything is
    // read, the mapping included.
    if (looked_for_undo_.insert(path).second) {
      record.recovery = undo_.Recover(path, handle, created);
    }
    if (created) undo_.NoteCreated(path);
    // Without a mapping every read is a positioned read call; that is
    // slower, not wrong, so a failure here is no error.
    FileMapping mapping;
    if (platform_.MapForReading(handle, kPositionLimit, &mapping).ok()) record.mapping = mapping;
  } else {
    // A second opening while the first is still open reads for itself.
    auto [found, inserted] = copies_.try_emplace(name);
    if (inserted) {
      found->second = std::make_shared<DataCopy>();
      found->second->path = path;
      record.copy = found->second;
      record.reads_into_copy = true;
    }
  }
}

void Files::Impl::OpenDevice(const DeviceName& device, int file_number, FileMode mode) {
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
      if (!platform_.OpenKeyboard(&handle).ok()) RaiseFatalError(ErrorNumber::kDeviceUnavailable);
      OpenFileRecord& record = AddRecord(file_number, mode, handle, 1);
      record.device = device.kind;
      record.character_device = true;
      record.console_output = true;
      // Raw mode hands over every key as typed, Enter as a carriage return.
      if (!platform_.SetRawMode(handle).ok()) {
        CloseRecord(file_number);
        RaiseFatalError(ErrorNumber::kDeviceIoError);
      }
      return;
    }
    case DeviceKind::kSerialPort: {
      Handle handle = kNoHandle;
      PlatformError error = platform_.OpenSerialPort(device.unit, device.settings, &handle);
      if (!error.ok()) {
        if (error.failure != DeviceFailure::kNone) RaiseFor(error, true);
        RaiseFatalError(error.code == DosErrorCode::kAccessDenied
                            ? ErrorNumber::kPermissionDenied
                            : ErrorNumber::kDeviceUnavailable);
      }
      if (mode == FileMode::kByteAccess) {
        // The port has been set up; only its byte access is refused.
        platform_.Close(handle);
        RaiseFatalError(ErrorNumber::kBadFileMode);
      }
      OpenFileRecord& record = AddRecord(file_number, mode, handle, 1);
      record.device = device.kind;
      record.character_device = true;
      return;
    }
  }
}

Handle Files::Impl::OpenForByteAccess(const std::string& path, bool* created) {
  *created = false;
  PlatformError error;
  // Read-write first; a file that will not be opened so is tried
  // write-only, then read-only, and is refused at its first write.
  for (Access access : {Access::kReadWrite, Access::kWrite, Access::kRead}) {
    Handle handle = kNoHandle;
    error = platform_.Open(path, access, &handle);
    if (error.ok()) return handle;
    if (error.failure != DeviceFailure::kNone) RaiseFor(error, false);
    switch (error.code) {
      case DosErrorCode::kAccessDenied:
        continue;
      case DosErrorCode::kPathNotFound:
        RaiseFatalError(ErrorNumber::kPathNotFound);
      case DosErrorCode::kFileNotFound:
        break;
      default:
        RaiseFatalError(ErrorNumber::kPathFileAccessError);
    }

    // Missing: create it empty, close it, and open it again.
    error = platform_.Create(path, &handle);
    if (!error.ok()) {
      if (error.failure != DeviceFailure::kNone) RaiseFor(error, false);
      if (error.code == DosErrorCode::kAccessDenied) {
        RaiseFatalError(error.extended == ExtendedErrorCode::kNoDirectoryEntry
                            ? ErrorNumber::kTooManyFiles
                            : ErrorNumber::kPathFileAccessError);
      }
      RaiseFatalError(error.code == DosErrorCode::kFileNotFound
                          ? ErrorNumber::kFileNotFound
                          : ErrorNumber::kPathFileAccessError);
    }
    *created = true;
    error = platform_.Close(handle);
    if (!error.ok()) RaiseFor(error, false);
    error = platform_.Open(path, access, &handle);
    if (error.ok()) return handle;
    if (error.failure != DeviceFailure::kNone) RaiseFor(error, false);
    if (error.code == DosErrorCode::kAccessDenied) continue;
    RaiseFatalError(error.code == DosErrorCode::kFileNotFound ? ErrorNumber::kFileNotFound
                                                              : ErrorNumber::kPathFileAccessError);
  }
  RaiseFatalError(IsSharingOrLockViolation(error) ? ErrorNumber::kPermissionDenied
                                                  : ErrorNumber::kPathFileAccessError);
}

Handle Files::Impl::OpenForReading(const std::string& path) {
  Handle handle = kNoHandle;
  const PlatformError error = platform_.Open(path, Access::kRead, &handle);
  if (error.ok()) return handle;
  if (error.failure != DeviceFailure::kNone) RaiseFor(error, false);
  switch (error.code) {
    case DosErrorCode::kPathNotFound:
      RaiseFatalError(ErrorNumber::kPathNotFound);
    case DosErrorCode::kAccessDenied:
      RaiseFatalError(IsSharingOrLockViolation(error) ? ErrorNumber::kPermissionDenied
                                                      : ErrorNumber::kPathFileAccessError);
    default:
      RaiseFatalError(ErrorNumber::kFileNotFound);
  }
}

OpenFileRecord& Files::Impl::AddRecord(int file_number, FileMode mode, Handle handle,
                                       size_t buffer_size) {
  try {
    auto record = std::make_unique<OpenFileRecord>();
    record->number = file_number;
    record->mode = mode;
    record->handle = handle;
    if (mode == FileMode::kSequentialReading) record->buffer.resize(buffer_size);
    OpenFileRecord& added = *record;
    table_.emplace(file_number, std::move(record));
    return added;
  } catch (const std::bad_alloc&) {
    if (handle != kNoHandle) platform_.Close(handle);
    RaiseFatalError(ErrorNumber::kOutOfMemory);
  }
}

OpenFileRecord& Files::Impl::ByteAccessRecord(int file_number) {
  auto found = table_.find(file_number);
  if (found == table_.end()) RaiseFatalError(ErrorNumber::kBadFileNameOrNumber);
  if (found->second->mode != FileMode::kByteAccess) RaiseFatalError(ErrorNumber::kBadFileMode);
  return *found->second;
}

OpenFileRecord& Files::Impl::SequentialRecord(int file_number) {
  auto found = table_.find(file_number);
  if (found == table_.end()) RaiseFatalError(ErrorNumber::kBadFileNameOrNumber);
  if (found->second->mode != FileMode::kSequentialReading) {
    RaiseFatalError(ErrorNumber::kBadFileMode);
  }
  return *found->second;
}

void Files::Impl::ReadBytesAt(int file_number, int32_t position, std::string* text) {
  if (position <= 0) RaiseFatalError(ErrorNumber::kBadRecordNumber);
  OpenFileRecord& record = ByteAccessRecord(file_number);
  if (text->empty()) return;
  record.position = int64_t{position} - 1;
  size_t moved = 0;
  const auto start = static_cast<size_t>(record.position);
  if (start < record.mapping.size && text->size() <= record.mapping.size - start) {
    // Fails when someone else has cut the file shorter since it was mapped.
    const PlatformError error =
        platform_.ReadMapping(record.mapping, start, text->data(), text->size());
    if (!error.ok()) RaiseFor(error, false);
    moved = text->size();
  } else {
    const PlatformError error =
        platform_.ReadAt(record.handle, record.position, text->data(), text->size(), &moved);
    if (!error.ok()) RaiseFor(error, record.character_device);
  }
  record.position += static_cast<int64_t>(moved);
  if (record.position >= kPositionLimit) RaiseFatalError(ErrorNumber::kBadRecordNumber);
  // The file ends inside the text, or before it: the rest reads as zeros.
  std::fill(text->begin() + static_cast<std::ptrdiff_t>(moved), text->end(), '\0');
}

void Files::Impl::WriteBytesAt(int file_number, int32_t position, std::string_view text) {
  if (position <= 0) RaiseFatalError(ErrorNumber::kBadRecordNumber);
  OpenFileRecord& record = ByteAccessRecord(file_number);
  if (text.empty()) return;
  record.position = int64_t{position} - 1;
  if (record.guarded) undo_.NoteWrite();
  size_t moved = 0;
  const PlatformError error =
      platform_.WriteAt(record.handle, record.position, text.data(), text.size(), &moved);
  if (!error.ok()) RaiseFor(error, record.character_device);
  record.position += static_cast<int64_t>(moved);
  if (record.position >= kPositionLimit) RaiseFatalError(ErrorNumber::kBadRecordNumber);
  if (moved == text.size()) return;
  // A terminal may take one byte less than it was given.
  if (record.console_output && moved + 1 == text.size()) return;
  const bool character_device = record.character_device;
  CloseRecord(file_number);  // what the closing says no longer matters
  RaiseFatalError(character_device ? ErrorNumber::kDeviceIoError : ErrorNumber::kDiskFull);
}

size_t Files::Impl::ReadBlock(OpenFileRecord& record) {
  DataCopy* copy = record.copy.get();
  if (copy != nullptr && record.next_block < copy->block_ends.size()) {
    const size_t start = record.next_block == 0 ? 0 : copy->block_ends[record.next_block - 1];
    const size_t size = copy->block_ends[record.next_block++] - start;
    std::copy_n(copy->bytes.data() + start, size, record.buffer.data());
    return size;
  }
  if (copy != nullptr && copy->reached_end) return 0;

  size_t moved = 0;
  PlatformError error;
  if (copy == nullptr || record.reads_into_copy) {
    if (record.character_device && before_waiting_) before_waiting_();
    error = platform_.Read(record.handle, record.buffer.data(), record.buffer.size(), &moved);
  } else {
    // A later opening that needs more than the first one read: the file is
    // opened again and read on from where the first opening stopped.
    if (record.handle == kNoHandle) record.handle = OpenForReading(copy->path);
    error = platform_.ReadAt(record.handle, static_cast<int64_t>(copy->bytes.size()),
                             record.buffer.data(), record.buffer.size(), &moved);
  }
  if (!error.ok()) RaiseFor(error, record.character_device);
  if (moved > 0 && record.device == DeviceKind::kKeyboard && echo_typed_keys_) {
    echo_typed_keys_(std::string_view(record.buffer.data(), moved));
  }
  if (copy != nullptr) {
    if (moved == 0) {
      copy->reached_end = true;
    } else {
      copy->bytes.append(record.buffer.data(), moved);
      copy->block_ends.push_back(copy->bytes.size());
      ++record.next_block;
    }
  }
  return moved;
}

int Files::Impl::ReadNextByte(int file_number) {
  ReturnCursor();
  OpenFileRecord& record = SequentialRecord(file_number);
  if (!record.data_may_remain) return kEndOfData;
  if (record.index >= record.fill) {
    record.fill = ReadBlock(record);
    record.index = 0;
    if (record.fill == 0) {
      record.data_may_remain = false;
      return kEndOfData;
    }
  }
  const unsigned char byte = static_cast<unsigned char>(record.buffer[record.index]);
  if (byte == kCtrlZ && !record.character_device) {
    // The end of the data for good; the index stays on the mark.
    record.data_may_remain = false;
    return kEndOfData;
  }
  ++record.index;
  LendCursor(record);
  return byte;
}

void Files::Impl::UnreadByte(int file_number) {
  ReturnCursor();
  OpenFileRecord& record = SequentialRecord(file_number);
  if (record.index > 0) --record.index;
  LendCursor(record);
}

void Files::Impl::ReturnCursor() {
  if (cursor_record_ == nullptr) return;
  cursor_record_->index = static_cast<size_t>(cursor_.next - cursor_.begin);
  cursor_record_ = nullptr;
  cursor_ = ByteCursor{};
}

void Files::Impl::LendCursor(OpenFileRecord& record) {
  // A device's bytes come one read at a time, and its Ctrl-Z is data.
  if (record.character_device || !record.data_may_remain) return;
  const auto* begin = reinterpret_cast<const unsigned char*>(record.buffer.data());
  const unsigned char* next = begin + record.index;
  const unsigned char* end = begin + record.fill;
  const void* mark = std::memchr(next, kCtrlZ, static_cast<size_t>(end - next));
  if (mark != nullptr) end = static_cast<const unsigned char*>(mark);
  cursor_ = ByteCursor{record.number, begin, next, end};
  cursor_record_ = &record;
}

PlatformError Files::Impl::CloseRecord(int file_number) {
  auto node = table_.extract(file_number);
  OpenFileRecord& record = *node.mapped();
  if (&record == cursor_record_) {
    cursor_record_ = nullptr;
    cursor_ = ByteCursor{};
  }
  if (record.reads_into_copy) record.copy->first_opening_open = false;
  if (record.mapping.data != nullptr) platform_.Unmap(record.mapping);
  if (record.handle == kNoHandle) return PlatformError{};
  return platform_.Close(record.handle);
}

void Files::Impl::CloseAllFiles() {
  while (!table_.empty()) {
    const int number = table_.begin()->first;
    const bool character_device = table_.begin()->second->character_device;
    const PlatformError error = CloseRecord(number);
    if (!error.ok()) RaiseFor(error, character_device);
  }
}

Recovery Files::Impl::RecoveryAtOpening(int file_number) {
  return ByteAccessRecord(file_number).recovery;
}

std::string Files::Impl::PrepareChanges(int file_number, const std::vector<UndoRange>& ranges) {
  OpenFileRecord& record = ByteAccessRecord(file_number);
  // A device's bytes, once sent, cannot be called back.
  if (record.character_device || ranges.empty()) return "";
  FileIdentity identity;
  PlatformError error = platform_.GetFileIdentity(record.handle, &identity);
  if (!error.ok()) RaiseFor(error, false);
  UndoRecord undo;
  undo.device = identity.device;
  undo.inode = identity.inode;
  undo.original_size = identity.size;
  const UndoRange& last = ranges.back();
  undo.planned_size = std::max<uint64_t>(identity.size, uint64_t{last.offset} + last.length);
  for (const UndoRange& range : ranges) {
    // Bytes at or past the original end come back by cutting the file.
    if (range.offset >= identity.size) break;
    const auto length =
        static_cast<uint32_t>(std::min<uint64_t>(range.length, identity.size - range.offset));
    const size_t start = undo.original_bytes.size();
    undo.original_bytes.resize(start + length);
    char* into = undo.original_bytes.data() + start;
    if (uint64_t{range.offset} + length <= record.mapping.size) {
      error = platform_.ReadMapping(record.mapping, range.offset, into, length);
    } else {
      size_t moved = 0;
      error = platform_.ReadAt(record.handle, range.offset, into, length, &moved);
      // The file was cut shorter since its size was taken.
      if (error.ok() && moved != length) RaiseFatalError(ErrorNumber::kDeviceIoError);
    }
    if (!error.ok()) RaiseFor(error, false);
    undo.ranges.push_back({range.offset, length});
  }
  record.guarded = true;
  return undo_.Begin(record.path, std::move(undo));
}

Files::Files(Platform& platform) : impl_(std::make_unique<Impl>(platform, cursor_)) {}
Files::~Files() = default;

void Files::SetBeforeWaiting(std::function<void()> before_waiting) {
  impl_->SetBeforeWaiting(std::move(before_waiting));
}

void Files::SetEchoTypedKeys(std::function<void(std::string_view)> echo) {
  impl_->SetEchoTypedKeys(std::move(echo));
}

void Files::OpenFile(const std::string& name, int file_number, FileMode mode) {
  impl_->OpenFile(name, file_number, mode);
}
void Files::ReadBytesAt(int file_number, int32_t position, std::string* text) {
  impl_->ReadBytesAt(file_number, position, text);
}
void Files::WriteBytesAt(int file_number, int32_t position, std::string_view text) {
  impl_->WriteBytesAt(file_number, position, text);
}
int Files::ReadNextByteOfRecord(int file_number) { return impl_->ReadNextByte(file_number); }
void Files::UnreadByteOfRecord(int file_number) { impl_->UnreadByte(file_number); }
bool Files::IsCharacterDevice(int file_number) const {
  return impl_->IsCharacterDevice(file_number);
}
void Files::CloseAllFiles() { impl_->CloseAllFiles(); }
Recovery Files::RecoveryAtOpening(int file_number) { return impl_->RecoveryAtOpening(file_number); }
std::string Files::PrepareChanges(int file_number, const std::vector<UndoRange>& ranges) {
  return impl_->PrepareChanges(file_number, ranges);
}
std::string Files::RollBackChanges() { return impl_->undo().RollBack(); }
void Files::CommitChanges() { impl_->undo().Commit(); }
void Files::SetDurable(bool durable) { impl_->undo().set_durable(durable); }

}  // namespace morvit
