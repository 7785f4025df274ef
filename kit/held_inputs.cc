/*
 * Serves inputs held in memory as files, and passes calls for other paths and handles to the
 * platform underneath. HoldOnceOnlyInputs has to run before the subcommand opens its files,
 * because it fills the layer through Hold and Watch. A path leads through held_at_ to an entry of
 * held_; a handle given out by Open leads through readings_ to the same entry, with a position of
 * its own. Handle calls look in readings_ first and forward when the handle is not there, so both
 * kinds of handle can be used side by side.
 */
#include "kit/held_inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "kit/invocation.h"
#include "kit/kit_support.h"
#include "services/files/file_name.h"
#include "services/platform/whole_file.h"
#include "services/runtime/program_end.h"

namespace morvit {

// All of `paths` share one entry. Entries are only appended, so the indexes kept in held_at_ and
// readings_ stay right when another input is held later.
void HeldInputPlatform::Hold(const std::vector<std::string>& paths, std::string bytes,
                             const FileStatus& status) {
  Held held;
  // Only an ordinary file has an identity an output could share; a pipe's
  // is left 0, which no file has.
  held.kind = status.kind == FileKind::kRegular ? FileKind::kRegular : FileKind::kFifo;
  if (status.kind == FileKind::kRegular) held.identity = status.identity;
  // The size is that of the held bytes even for an ordinary file, so that it agrees with where
  // ReadAt ends.
  held.identity.size = bytes.size();
  held.bytes = std::move(bytes);
  held_.push_back(std::move(held));
  for (const std::string& path : paths) held_at_[path] = held_.size() - 1;
}

void HeldInputPlatform::Watch(const std::vector<std::string>& paths) {
  // Each path carries the whole list, so whichever name is opened first, Open can find and settle
  // the others.
  for (const std::string& path : paths) watched_[path] = paths;
}

// A watched path is examined on its first opening for reading and then either becomes held or
// stays with the platform. An opening for writing leaves the watch in place, as it says nothing
// about how the input will be read.
PlatformError HeldInputPlatform::Open(const std::string& path, Access access, Handle* handle) {
  auto watched = watched_.find(path);
  if (watched != watched_.end() && access == Access::kRead) {
    // A copy, because erasing the entries destroys the list that `watched` points to.
    const std::vector<std::string> paths = watched->second;
    for (const std::string& each : paths) watched_.erase(each);
    PlatformError error = inner().Open(path, access, handle);
    FileStatus status;
    // `error` is a failure only if the opening itself failed. When the status cannot be had, or
    // the file is no pipe, it is a success and the caller keeps the real handle.
    if (!error.ok() || !inner().GetFileStatus(*handle, &status).ok() ||
        status.kind != FileKind::kFifo) {
      return error;
    }
    // Read on the handle that opened it: closing it first would lose what
    // its writer had sent.
    std::string bytes;
    error = ReadToEnd(inner(), *handle, /*sequential=*/true, &bytes);
    // Closed before the error is looked at, so that a failed reading does not leave the handle
    // open.
    inner().Close(*handle);
    *handle = kNoHandle;
    if (!error.ok()) return error;
    // `path` is one of `paths`, so the lookup that follows finds it and gives out a held handle.
    Hold(paths, std::move(bytes), status);
  }
  auto found = held_at_.find(path);
  if (found == held_at_.end()) return inner().Open(path, access, handle);
  // Opened for writing too, as a dry run opens its target; the writes fail.
  *handle = next_handle_++;
  // Each opening starts at position 0 under a new number, so two handles on one input do not
  // disturb each other.
  readings_[*handle] = Reading{found->second, 0};
  return {};
}

PlatformError HeldInputPlatform::Close(Handle handle) {
  // Only the reading ends here; the bytes stay in held_ for the next opening.
  if (readings_.erase(handle) != 0) return {};
  return inner().Close(handle);
}

PlatformError HeldInputPlatform::Rename(const std::string& from, const std::string& to) {
  // Either end being held is enough to refuse: held_at_ would go on answering for the path
  // whatever the file system did.
  if (Holds(from) || Holds(to)) return ErrorFromErrno(EACCES);
  return inner().Rename(from, to);
}

PlatformError HeldInputPlatform::Remove(const std::string& path) {
  if (Holds(path)) return ErrorFromErrno(EACCES);
  return inner().Remove(path);
}

PlatformError HeldInputPlatform::ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                                        size_t* moved) {
  auto found = readings_.find(handle);
  if (found == readings_.end()) return inner().ReadAt(handle, offset, buffer, n, moved);
  // With 10 bytes held, offset 8 and n 5 move 2 bytes; offset 10 moves 0 and succeeds, which is
  // how the end of the file is told.
  const std::string& bytes = held_[found->second.held].bytes;
  *moved = 0;
  // Ruled out before the cast: -1 would become a huge unsigned number and pass for a reading
  // beyond the end.
  if (offset < 0) return ErrorFromErrno(EINVAL);
  if (static_cast<uint64_t>(offset) >= bytes.size()) return {};
  *moved = std::min(n, bytes.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, bytes.data() + offset, *moved);
  return {};
}

PlatformError HeldInputPlatform::WriteAt(Handle handle, int64_t offset, const char* buffer,
                                         size_t n, size_t* moved) {
  if (!IsHeld(handle)) return inner().WriteAt(handle, offset, buffer, n, moved);
  *moved = 0;
  return ErrorFromErrno(EBADF);
}

PlatformError HeldInputPlatform::Read(Handle handle, char* buffer, size_t n, size_t* moved) {
  auto found = readings_.find(handle);
  if (found == readings_.end()) return inner().Read(handle, buffer, n, moved);
  // ReadAt sets *moved to 0 before it can fail, so the position advances only by bytes really
  // copied.
  const PlatformError error = ReadAt(handle, found->second.position, buffer, n, moved);
  found->second.position += static_cast<int64_t>(*moved);
  return error;
}

PlatformError HeldInputPlatform::Write(Handle handle, const char* buffer, size_t n, size_t* moved) {
  if (!IsHeld(handle)) return inner().Write(handle, buffer, n, moved);
  *moved = 0;
  return ErrorFromErrno(EBADF);
}

PlatformError HeldInputPlatform::MapForReading(Handle handle, size_t limit, FileMapping* mapping) {
  // The file service then reads by positioned reads.
  if (IsHeld(handle)) return ErrorFromErrno(ENODEV);
  return inner().MapForReading(handle, limit, mapping);
}

PlatformError HeldInputPlatform::GetFileStatus(Handle handle, FileStatus* status) {
  auto found = readings_.find(handle);
  if (found == readings_.end()) return inner().GetFileStatus(handle, status);
  *status = FileStatus{};
  status->identity = held_[found->second.held].identity;
  status->kind = held_[found->second.held].kind;
  // Shown as a file of the running user with a single name, readable by its owner and writable by
  // nobody.
  status->owner = inner().EffectiveUserId();
  status->permissions = 0400;
  status->links = 1;
  return {};
}

PlatformError HeldInputPlatform::SetPermissions(Handle handle, uint32_t permissions) {
  if (IsHeld(handle)) return ErrorFromErrno(EACCES);
  return inner().SetPermissions(handle, permissions);
}

PlatformError HeldInputPlatform::LockFile(Handle handle, LockMode mode, bool* taken) {
  if (!IsHeld(handle)) return inner().LockFile(handle, mode, taken);
  // Nobody else can reach bytes held here.
  *taken = true;
  return {};
}

PlatformError HeldInputPlatform::GetFileIdentity(Handle handle, FileIdentity* identity) {
  auto found = readings_.find(handle);
  if (found == readings_.end()) return inner().GetFileIdentity(handle, identity);
  *identity = held_[found->second.held].identity;
  return {};
}

PlatformError HeldInputPlatform::Truncate(Handle handle, int64_t size) {
  if (IsHeld(handle)) return ErrorFromErrno(EBADF);
  return inner().Truncate(handle, size);
}

PlatformError HeldInputPlatform::SyncFile(Handle handle) {
  // No write to a held handle succeeds, so there is nothing to bring to the disk.
  if (IsHeld(handle)) return {};
  return inner().SyncFile(handle);
}

PlatformError HeldInputPlatform::GetDeviceInfo(Handle handle, DeviceInfo* info) {
  if (!IsHeld(handle)) return inner().GetDeviceInfo(handle, info);
  *info = DeviceInfo{};
  return {};
}

PlatformError HeldInputPlatform::SetRawMode(Handle handle) {
  if (IsHeld(handle)) return ErrorFromErrno(ENOTTY);
  return inner().SetRawMode(handle);
}

bool HeldInputPlatform::PathExists(const std::string& path) {
  // A held name exists even where the file system has no such file, as with "-".
  return Holds(path) || inner().PathExists(path);
}

namespace {

// The name as given, and the path the file service makes of it when it
// takes the name at all.
std::vector<std::string> PathsOf(Platform& platform, const std::string& name) {
  // The name as given is always there, even if normalising fails. Should both paths be the same,
  // Hold and Watch just set one key twice.
  std::vector<std::string> paths = {name};
  try {
    paths.push_back(NormaliseFileName(name, platform));
  } catch (const FatalError&) {
    // A name morvit refuses: the subcommand says so when it opens it.
  }
  return paths;
}

}  // namespace

// `status` and `error` are set only when the result is false.
bool HoldOnceOnlyInputs(Platform& platform, const std::vector<std::string>& names,
                        HeldInputPlatform* held, int* status, std::string* error) {
  // Checked before anything is read, since the first "-" would use up standard input.
  if (std::count(names.begin(), names.end(), "-") > 1) {
    *status = kKitUsage;
    *error = "- (standard input) can stand for one file only";
    return false;
  }
  for (const std::string& name : names) {
    if (name != "-") {
      // Nothing is opened yet, so a missing file is reported by the subcommand's own opening.
      held->Watch(PathsOf(platform, name));
      continue;
    }
    std::string bytes;
    FileStatus found;
    const PlatformError failure = ReadStandardInput(platform, &bytes, &found);
    if (!failure.ok()) {
      *status = kKitCannotRead;
      *error = "-: standard input cannot be read: " + DescribePlatformError(failure);
      return false;
    }
    held->Hold(PathsOf(platform, name), std::move(bytes), found);
  }
  return true;
}

}  // namespace morvit
