/*
 * Moves whole files through a Platform and reduces each operation to one result. The readers open
 * a handle, learn its kind, collect the data with ReadToEnd and close it again; the writers treat
 * a short transfer as a failure. A replacement goes through a temporary file whose steps run in a
 * fixed order and stop at the first failure. Where a close follows an earlier error, the earlier
 * one is reported.
 */
#include "services/platform/whole_file.h"

#include <cerrno>
#include <cstdint>

namespace morvit {

namespace {

constexpr size_t kChunk = size_t{1} << 20;

// A temporary name's prefix short enough that the random characters still
// fit in a name of 255 bytes.
std::string TemporaryPrefix(const std::string& name) {
  // With the two dots the prefix has at most 202 bytes, which leaves 53 of the 255 for the random
  // characters.
  constexpr size_t kLongestKept = 200;
  // Built by appending: g++ 12 at -O3 misreads a short literal put in front
  // of a temporary string and warns of an overlapping copy.
  std::string prefix = ".";
  prefix.append(name, 0, kLongestKept).append(".");
  return prefix;
}

}  // namespace

// Grows the string by a chunk, reads straight into the new part and cuts it back to what arrived.
// The cut comes before the error check, so after a failure `bytes` holds what was read until then
// and no filler. A positioned read of a file of exactly 3 MiB takes four reads, the last of which
// brings 0 bytes.
PlatformError ReadToEnd(Platform& platform, Handle handle, bool sequential, std::string* bytes) {
  bytes->clear();
  for (;;) {
    const size_t had = bytes->size();
    bytes->resize(had + kChunk);
    size_t moved = 0;
    const PlatformError error = sequential
                                    ? platform.Read(handle, bytes->data() + had, kChunk, &moved)
                                    : platform.ReadAt(handle, static_cast<int64_t>(had),
                                                      bytes->data() + had, kChunk, &moved);
    bytes->resize(had + moved);
    if (!error.ok()) return error;
    // One sequential read may bring less than there is; only 0 is the end.
    if (sequential ? moved == 0 : moved < kChunk) return {};
  }
}

PlatformError ReadWholeFile(Platform& platform, const std::string& path, std::string* bytes,
                            FileStatus* status) {
  bytes->clear();
  FileStatus found;
  Handle handle = kNoHandle;
  PlatformError error = platform.Open(path, Access::kRead, &handle);
  if (!error.ok()) return error;
  error = platform.GetFileStatus(handle, &found);
  // Refused before the first read, since a device such as /dev/zero would never come to an end.
  if (error.ok() && found.kind == FileKind::kCharacterDevice) error = ErrorFromErrno(EINVAL);
  if (error.ok()) error = ReadToEnd(platform, handle, found.kind == FileKind::kFifo, bytes);
  const PlatformError closing = platform.Close(handle);
  // Given even when the read or the refusal failed, so the caller can see what the file was; a
  // failed open leaves `status` untouched.
  if (status != nullptr) *status = found;
  return error.ok() ? closing : error;
}

PlatformError ReadStandardInput(Platform& platform, std::string* bytes, FileStatus* status) {
  bytes->clear();
  FileStatus found;
  Handle handle = kNoHandle;
  PlatformError error = platform.OpenStandardHandle(StandardHandle::kInput, &handle);
  if (!error.ok()) return error;
  error = platform.GetFileStatus(handle, &found);
  // Sequential even when a regular file is behind it, because positioned reads would start at 0
  // and not where the handle stands.
  if (error.ok()) error = ReadToEnd(platform, handle, /*sequential=*/true, bytes);
  const PlatformError closing = platform.Close(handle);
  if (status != nullptr) *status = found;
  return error.ok() ? closing : error;
}

// Makes a single Write call and does not retry; bytes moved before a failure stay written. Empty
// input succeeds, as 0 moved equals 0 asked.
PlatformError WriteWhole(Platform& platform, Handle handle, std::string_view bytes) {
  size_t moved = 0;
  PlatformError error = platform.Write(handle, bytes.data(), bytes.size(), &moved);
  if (error.ok() && moved < bytes.size()) error = ErrorFromErrno(ENOSPC);
  return error;
}

PlatformError WriteStandardOutputWhole(Platform& platform, std::string_view bytes) {
  Handle handle = kNoHandle;
  PlatformError error = platform.OpenStandardHandle(StandardHandle::kOutput, &handle);
  if (!error.ok()) return error;
  error = WriteWhole(platform, handle, bytes);
  const PlatformError closing = platform.Close(handle);
  return error.ok() ? closing : error;
}

// A mask of 027, for example, gives 0640.
uint32_t NewFilePermissions(Platform& platform) { return 0666 & ~platform.FileCreationMask(); }

ReplaceOutcome ReplaceFileInFolder(Platform& platform, Handle folder, const std::string& name,
                                   std::string_view bytes, uint32_t permissions) {
  ReplaceOutcome outcome;
  std::string temporary;
  Handle handle = kNoHandle;
  outcome.error = platform.CreateInFolder(folder, TemporaryPrefix(name), &temporary, &handle);
  if (!outcome.ok()) return outcome;

  // Keeps the first failure only, so a later error, such as one from the close, cannot hide the
  // step that caused it.
  auto step = [&outcome](ReplaceStep which, const PlatformError& error) {
    if (!outcome.ok() || error.ok()) return;
    outcome.error = error;
    outcome.step = which;
  };
  size_t moved = 0;
  PlatformError error = platform.WriteAt(handle, 0, bytes.data(), bytes.size(), &moved);
  if (error.ok() && moved < bytes.size()) error = ErrorFromErrno(ENOSPC);
  step(ReplaceStep::kWrite, error);
  if (outcome.ok()) step(ReplaceStep::kPermissions, platform.SetPermissions(handle, permissions));
  // The bytes reach the disk before the name does, so that a crash never
  // leaves the name on a file that is not whole.
  if (outcome.ok()) step(ReplaceStep::kSync, platform.SyncFile(handle));
  // Runs after a failure too, or the handle would leak. It comes before the rename so that an
  // error reported by the close still keeps the old file in place.
  step(ReplaceStep::kClose, platform.Close(handle));
  if (outcome.ok()) step(ReplaceStep::kRename, platform.ReplaceInFolder(folder, temporary, name));
  if (!outcome.ok()) {
    if (!platform.RemoveInFolder(folder, temporary).ok()) outcome.leftover = temporary;
    return outcome;
  }
  // Kept apart from `error`: the rename is done by now, and the old file cannot be brought back.
  outcome.folder_sync = platform.SyncFile(folder);
  return outcome;
}

}  // namespace morvit
