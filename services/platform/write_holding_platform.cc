#include "services/platform/write_holding_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace morvit {

namespace {

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void WriteHoldingPlatform::HoldFile(const std::string& path, std::string bytes) {
  files_[path] = std::move(bytes);
  identities_.try_emplace(path, FileIdentity{0, next_inode_++, 0});
}

PlatformError WriteHoldingPlatform::HoldFromBelow(const std::string& path, Handle reading) {
  FileIdentity identity;
  if (!inner().GetFileIdentity(reading, &identity).ok()) identity = {0, next_inode_++, 0};
  std::string bytes;
  PlatformError error = ReadWholeInner(reading, &bytes);
  if (!error.ok()) return error;
  files_[path] = std::move(bytes);
  identities_[path] = identity;
  return {};
}

std::optional<std::string> WriteHoldingPlatform::HeldFile(const std::string& path) const {
  auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

Handle WriteHoldingPlatform::NewHeldHandle(const std::string& path, bool can_write) {
  const Handle handle = next_handle_++;
  handles_[handle] = HeldHandle{path, can_write, 0};
  return handle;
}

PlatformError WriteHoldingPlatform::ReadWholeInner(Handle handle, std::string* bytes) {
  constexpr size_t kChunk = size_t{1} << 20;
  bytes->clear();
  for (;;) {
    const size_t had = bytes->size();
    bytes->resize(had + kChunk);
    size_t moved = 0;
    PlatformError error =
        inner().ReadAt(handle, static_cast<int64_t>(had), bytes->data() + had, kChunk, &moved);
    bytes->resize(had + moved);
    if (!error.ok()) return error;
    if (moved < kChunk) return {};
  }
}

PlatformError WriteHoldingPlatform::Open(const std::string& path, Access access, Handle* handle) {
  *handle = kNoHandle;
  if (files_.contains(path)) {
    *handle = NewHeldHandle(path, access != Access::kRead);
    return {};
  }
  if (hidden_.contains(path)) return ErrorFromErrno(ENOENT);
  if (access == Access::kRead || read_underneath_.contains(path)) {
    return inner().Open(path, Access::kRead, handle);
  }

  // The opening underneath decides, with the access asked for, whether the
  // file may be written; the bytes are then read through a reading handle.
  Handle probe = kNoHandle;
  PlatformError error = inner().Open(path, access, &probe);
  if (!error.ok()) return error;
  DeviceInfo info;
  error = inner().GetDeviceInfo(probe, &info);
  if (error.ok() && info.character_device) {
    devices_.insert(probe);
    *handle = probe;
    return {};
  }
  Handle reading = probe;
  if (access == Access::kWrite) {
    inner().Close(probe);
    error = inner().Open(path, Access::kRead, &reading);
    if (!error.ok()) return error;
  }
  error = HoldFromBelow(path, reading);
  inner().Close(reading);
  if (!error.ok()) return error;
  *handle = NewHeldHandle(path, true);
  return {};
}

PlatformError WriteHoldingPlatform::Create(const std::string& path, Handle* handle) {
  *handle = kNoHandle;
  if (PathExists(path)) return ErrorFromErrno(EEXIST);
  HoldFile(path, "");
  hidden_.erase(path);
  *handle = NewHeldHandle(path, true);
  return {};
}

PlatformError WriteHoldingPlatform::Close(Handle handle) {
  if (auto lock = lock_handles_.find(handle); lock != lock_handles_.end()) {
    inner().Close(lock->second);
    lock_handles_.erase(lock);
  }
  if (handles_.erase(handle) != 0 || standard_outputs_.erase(handle) != 0) return {};
  devices_.erase(handle);
  folders_.erase(handle);
  return inner().Close(handle);
}

PlatformError WriteHoldingPlatform::Rename(const std::string& from, const std::string& to) {
  if (!files_.contains(from)) {
    if (hidden_.contains(from) || !inner().PathExists(from)) return ErrorFromErrno(ENOENT);
    Handle reading = kNoHandle;
    PlatformError error = inner().Open(from, Access::kRead, &reading);
    if (!error.ok()) return error;
    error = HoldFromBelow(from, reading);
    inner().Close(reading);
    if (!error.ok()) return error;
  }
  if (from == to) return {};
  files_[to] = std::move(files_[from]);
  identities_[to] = identities_[from];
  files_.erase(from);
  identities_.erase(from);
  hidden_.insert(from);
  hidden_.erase(to);
  return {};
}

PlatformError WriteHoldingPlatform::Remove(const std::string& path) {
  if (files_.erase(path) == 0 && (hidden_.contains(path) || !inner().PathExists(path))) {
    return ErrorFromErrno(ENOENT);
  }
  identities_.erase(path);
  hidden_.insert(path);
  return {};
}

PlatformError WriteHoldingPlatform::GetFileIdentity(Handle handle, FileIdentity* identity) {
  auto found = handles_.find(handle);
  if (found == handles_.end()) return inner().GetFileIdentity(handle, identity);
  *identity = identities_[found->second.path];
  identity->size = files_[found->second.path].size();
  return {};
}

std::string WriteHoldingPlatform::InFolder(Handle folder, const std::string& name) const {
  auto found = folders_.find(folder);
  if (found == folders_.end()) return {};
  return found->second == "/" ? "/" + name : found->second + "/" + name;
}

PlatformError WriteHoldingPlatform::OpenFolder(const std::string& path, Handle* folder) {
  PlatformError error = inner().OpenFolder(path, folder);
  if (error.ok()) folders_[*folder] = path;
  return error;
}

PlatformError WriteHoldingPlatform::OpenInFolder(Handle folder, const std::string& name,
                                                 Handle* handle) {
  *handle = kNoHandle;
  const std::string path = InFolder(folder, name);
  if (path.empty()) return ErrorFromErrno(EBADF);
  if (files_.contains(path)) {
    *handle = NewHeldHandle(path, false);
    return {};
  }
  if (hidden_.contains(path)) return ErrorFromErrno(ENOENT);
  return inner().OpenInFolder(folder, name, handle);
}

PlatformError WriteHoldingPlatform::CreateInFolder(Handle folder, const std::string& prefix,
                                                   std::string* name, Handle* handle) {
  *handle = kNoHandle;
  if (InFolder(folder, "").empty()) return ErrorFromErrno(EBADF);
  std::string candidate;
  do {
    candidate = prefix + std::to_string(next_unique_name_++);
  } while (files_.contains(InFolder(folder, candidate)) ||
           (!hidden_.contains(InFolder(folder, candidate)) &&
            inner().PathExists(InFolder(folder, candidate))));
  const std::string path = InFolder(folder, candidate);
  HoldFile(path, "");
  hidden_.erase(path);
  *name = candidate;
  *handle = NewHeldHandle(path, true);
  return {};
}

PlatformError WriteHoldingPlatform::GetStatusInFolder(Handle folder, const std::string& name,
                                                      FileStatus* status) {
  *status = FileStatus{};
  const std::string path = InFolder(folder, name);
  if (path.empty()) return ErrorFromErrno(EBADF);
  if (files_.contains(path)) {
    Handle held = NewHeldHandle(path, false);
    GetFileStatus(held, status);
    handles_.erase(held);
    return {};
  }
  if (hidden_.contains(path)) return ErrorFromErrno(ENOENT);
  return inner().GetStatusInFolder(folder, name, status);
}

PlatformError WriteHoldingPlatform::RenameInFolder(Handle folder, const std::string& from,
                                                   const std::string& to) {
  const std::string destination = InFolder(folder, to);
  if (destination.empty()) return ErrorFromErrno(EBADF);
  if (PathExists(destination)) return ErrorFromErrno(EEXIST);
  return Rename(InFolder(folder, from), destination);
}

PlatformError WriteHoldingPlatform::ReplaceInFolder(Handle folder, const std::string& from,
                                                    const std::string& to) {
  const std::string source = InFolder(folder, from);
  if (source.empty()) return ErrorFromErrno(EBADF);
  return Rename(source, InFolder(folder, to));
}

PlatformError WriteHoldingPlatform::RemoveInFolder(Handle folder, const std::string& name) {
  const std::string path = InFolder(folder, name);
  if (path.empty()) return ErrorFromErrno(EBADF);
  return Remove(path);
}

PlatformError WriteHoldingPlatform::GetFileStatus(Handle handle, FileStatus* status) {
  if (standard_outputs_.contains(handle)) {
    *status = FileStatus{};
    status->kind = FileKind::kFifo;
    status->owner = inner().EffectiveUserId();
    status->permissions = 0600;
    status->links = 1;
    return {};
  }
  auto found = handles_.find(handle);
  if (found == handles_.end()) return inner().GetFileStatus(handle, status);
  *status = FileStatus{};
  GetFileIdentity(handle, &status->identity);
  status->kind = FileKind::kRegular;
  status->owner = inner().EffectiveUserId();
  status->permissions = 0600;
  status->links = 1;
  return {};
}

PlatformError WriteHoldingPlatform::SetPermissions(Handle handle, uint32_t) {
  // Held files keep the permissions GetFileStatus gives them; nothing
  // underneath is changed.
  if (handles_.contains(handle) || standard_outputs_.contains(handle)) return {};
  return ErrorFromErrno(EBADF);
}

PlatformError WriteHoldingPlatform::OpenStandardHandle(StandardHandle which, Handle* handle) {
  if (which == StandardHandle::kInput) return inner().OpenStandardHandle(which, handle);
  *handle = next_handle_++;
  standard_outputs_.insert(*handle);
  return {};
}

PlatformError WriteHoldingPlatform::LockFile(Handle handle, LockMode mode, bool* taken) {
  auto found = handles_.find(handle);
  if (found == handles_.end()) return inner().LockFile(handle, mode, taken);
  *taken = true;
  const std::string& path = found->second.path;
  // A file made here has nothing underneath to meet.
  if (lock_handles_.contains(handle) || hidden_.contains(path) || !inner().PathExists(path)) {
    return {};
  }
  Handle reading = kNoHandle;
  PlatformError error = inner().Open(path, Access::kRead, &reading);
  if (!error.ok()) return error;
  error = inner().LockFile(reading, mode, taken);
  if (!error.ok() || !*taken) {
    inner().Close(reading);
    return error;
  }
  lock_handles_[handle] = reading;
  return {};
}

PlatformError WriteHoldingPlatform::Truncate(Handle handle, int64_t size) {
  auto found = handles_.find(handle);
  if (found == handles_.end() || !found->second.can_write) return ErrorFromErrno(EBADF);
  if (size < 0) return ErrorFromErrno(EINVAL);
  files_[found->second.path].resize(static_cast<size_t>(size), '\0');
  return {};
}

PlatformError WriteHoldingPlatform::ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                                           size_t* moved) {
  auto found = handles_.find(handle);
  if (found == handles_.end()) return inner().ReadAt(handle, offset, buffer, n, moved);
  const std::string& bytes = files_[found->second.path];
  *moved = 0;
  if (offset < 0) return ErrorFromErrno(EINVAL);
  if (static_cast<uint64_t>(offset) >= bytes.size()) return {};
  *moved = std::min(n, bytes.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, bytes.data() + offset, *moved);
  return {};
}

PlatformError WriteHoldingPlatform::WriteAt(Handle handle, int64_t offset, const char* buffer,
                                            size_t n, size_t* moved) {
  *moved = 0;
  if (devices_.contains(handle)) {
    *moved = n;
    return {};
  }
  if (standard_outputs_.contains(handle)) return Write(handle, buffer, n, moved);
  auto found = handles_.find(handle);
  // A handle opened underneath was opened for reading only: no write
  // reaches the platform below, and this one fails as it would there.
  if (found == handles_.end() || !found->second.can_write) return ErrorFromErrno(EBADF);
  if (offset < 0) return ErrorFromErrno(EINVAL);
  std::string& bytes = files_[found->second.path];
  const size_t end = static_cast<size_t>(offset) + n;
  if (bytes.size() < end) bytes.resize(end, '\0');
  std::memcpy(bytes.data() + offset, buffer, n);
  *moved = n;
  return {};
}

PlatformError WriteHoldingPlatform::Write(Handle handle, const char* buffer, size_t n,
                                          size_t* moved) {
  *moved = 0;
  if (standard_outputs_.contains(handle)) {
    standard_output_.append(buffer, n);
    *moved = n;
    return {};
  }
  auto found = handles_.find(handle);
  if (found == handles_.end()) return WriteAt(handle, 0, buffer, n, moved);
  PlatformError error = WriteAt(handle, found->second.position, buffer, n, moved);
  found->second.position += static_cast<int64_t>(*moved);
  return error;
}

PlatformError WriteHoldingPlatform::Read(Handle handle, char* buffer, size_t n, size_t* moved) {
  auto found = handles_.find(handle);
  if (found == handles_.end()) return inner().Read(handle, buffer, n, moved);
  PlatformError error = ReadAt(handle, found->second.position, buffer, n, moved);
  found->second.position += static_cast<int64_t>(*moved);
  return error;
}

PlatformError WriteHoldingPlatform::MapForReading(Handle handle, size_t limit,
                                                  FileMapping* mapping) {
  // A mapping of held bytes would not follow them when a write moves them.
  if (handles_.contains(handle)) return ErrorFromErrno(ENODEV);
  return inner().MapForReading(handle, limit, mapping);
}

PlatformError WriteHoldingPlatform::GetDeviceInfo(Handle handle, DeviceInfo* info) {
  if (handles_.contains(handle) || standard_outputs_.contains(handle)) {
    *info = DeviceInfo{};
    return {};
  }
  return inner().GetDeviceInfo(handle, info);
}

PlatformError WriteHoldingPlatform::SetRawMode(Handle handle) {
  if (handles_.contains(handle)) return ErrorFromErrno(ENOTTY);
  return inner().SetRawMode(handle);
}

bool WriteHoldingPlatform::PathExists(const std::string& path) {
  if (files_.contains(path)) return true;
  return !hidden_.contains(path) && inner().PathExists(path);
}

PlatformError WriteHoldingPlatform::ListDirectory(const std::string& path,
                                                  std::vector<std::string>* names) {
  PlatformError error = inner().ListDirectory(path, names);
  if (error.ok()) {
    std::erase_if(*names, [&](const std::string& name) {
      const std::string full = (path == "/" ? "/" : path + "/") + name;
      return hidden_.contains(full) && !files_.contains(full);
    });
  }
  bool held_here = false;
  for (const auto& [held_path, bytes] : files_) {
    if (ParentOf(held_path) != path) continue;
    if (!held_here && !error.ok()) names->clear();
    held_here = true;
    std::string name = held_path.substr(held_path.rfind('/') + 1);
    if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
  }
  return held_here ? PlatformError{} : error;
}

}  // namespace morvit
