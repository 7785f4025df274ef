/*
 * Lays a view of files kept in memory over the platform underneath, so that writes, renames and
 * removals show here and not there. A path is looked up first in files_, then in hidden_, and goes
 * to inner() when neither has it. Opening for writing turns the path into a Held record that
 * handles and mappings share; Use and StopUsing count its users to decide when its file underneath
 * is open. Calls in a folder are turned into calls by path, and reads of held files all end in
 * ReadHeld, which merges the layers.
 */
#include "services/platform/write_holding_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace morvit {

namespace {

// "/work/a" gives "/work" and "/a" gives "/", so a file in the root still has a parent that
// ListDirectory can match; a path with no slash gives "".
std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Several handles may share one Held, so `below` is reset once closed; without that the next
// handle on the same file would close it a second time.
WriteHoldingPlatform::~WriteHoldingPlatform() {
  for (const auto& [data, mapping] : mappings_) inner().Unmap(mapping.below);
  for (const auto& [handle, lock] : lock_handles_) inner().Close(lock);
  // A file's handle underneath is open while a held handle on it is.
  for (const auto& [handle, held] : handles_) {
    if (held.file->below != kNoHandle) {
      inner().Close(held.file->below);
      held.file->below = kNoHandle;
    }
  }
}

// Puts a new record at the path instead of changing the old one: handles already open on the old
// record go on seeing its bytes. A path held before keeps its identity, so it still looks like the
// same file. below_path stays empty and below_size 0, so nothing shows through from underneath.
void WriteHoldingPlatform::HoldFile(const std::string& path, std::string bytes) {
  auto file = std::make_shared<Held>();
  auto held = files_.find(path);
  file->identity =
      held != files_.end() ? held->second->identity : FileIdentity{0, next_inode_++, 0};
  // The size has to be taken before the next line moves the bytes away.
  file->size = bytes.size();
  file->written.Reset(std::move(bytes));
  files_[path] = std::move(file);
}

// Copies no content: it notes the size and identity as they are now, and Use later checks that
// identity. `reading` stays the caller's to close, since Use opens a handle of its own.
PlatformError WriteHoldingPlatform::HoldFromBelow(const std::string& path, Handle reading) {
  FileIdentity identity;
  PlatformError error = inner().GetFileIdentity(reading, &identity);
  if (!error.ok()) return error;
  auto file = std::make_shared<Held>();
  file->below_path = path;
  file->below_size = identity.size;
  file->size = identity.size;
  file->identity = identity;
  files_[path] = std::move(file);
  return {};
}

std::optional<std::string> WriteHoldingPlatform::HeldFile(const std::string& path) {
  auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  Held& file = *found->second;
  // Counts as a user for the length of the read, so this works with no handle open on the file. A
  // failed Use has already taken its count back, so this return needs no StopUsing.
  if (!Use(file).ok()) return std::nullopt;
  std::string bytes(static_cast<size_t>(file.size), '\0');
  size_t moved = 0;
  const PlatformError error = ReadHeld(file, 0, bytes.data(), bytes.size(), &moved, nullptr);
  StopUsing(file);
  if (!error.ok()) return std::nullopt;
  return bytes;
}

PlatformError WriteHoldingPlatform::Use(Held& file) {
  // The count goes up even for a file with nothing underneath, to match StopUsing. Just the step
  // from 0 to 1 goes on to open the file.
  if (file.users++ > 0 || file.below_path.empty()) return {};
  Handle reading = kNoHandle;
  PlatformError error = inner().Open(file.below_path, Access::kRead, &reading);
  FileIdentity now;
  if (error.ok()) error = inner().GetFileIdentity(reading, &now);
  // The held bytes stand over one file; another one put at its path since
  // would show through them.
  if (error.ok() && (now.device != file.identity.device || now.inode != file.identity.inode)) {
    error = ErrorFromErrno(EIO);
  }
  // Taking the count back lets the next Use try the opening again; left raised, it would make that
  // call succeed with no handle to read from.
  if (!error.ok()) {
    if (reading != kNoHandle) inner().Close(reading);
    --file.users;
    return error;
  }
  file.below = reading;
  return {};
}

// The last user closes the file underneath, so the next Use opens it afresh and checks its
// identity again.
void WriteHoldingPlatform::StopUsing(Held& file) {
  if (--file.users > 0 || file.below == kNoHandle) return;
  inner().Close(file.below);
  file.below = kNoHandle;
}

// `path` must already be in files_, as at() throws otherwise. A number is given out only once Use
// has succeeded, and Close undoes that Use.
PlatformError WriteHoldingPlatform::NewHeldHandle(const std::string& path, bool can_write,
                                                  Handle* handle) {
  *handle = kNoHandle;
  const std::shared_ptr<Held>& file = files_.at(path);
  PlatformError error = Use(*file);
  if (!error.ok()) return error;
  *handle = next_handle_++;
  handles_[*handle] = HeldHandle{file, path, can_write, 0};
  return {};
}

// Builds the result in three layers: bytes from underneath, zeros after them, then the written
// ranges on top. With below_size 8, one byte "Q" written at 10 and so size 11, a read of 20 bytes
// at 0 is trimmed to 11: 8 come from underneath, 3 are zeroed, and "Q" replaces the last zero. On
// failure `moved` stays 0.
PlatformError WriteHoldingPlatform::ReadHeld(const Held& file, int64_t offset, char* buffer,
                                             size_t n, size_t* moved, const FileMapping* below) {
  *moved = 0;
  if (offset < 0) return ErrorFromErrno(EINVAL);
  const auto start = static_cast<uint64_t>(offset);
  // At or past the end is a success with nothing moved, which also keeps the subtraction below
  // from wrapping.
  if (start >= file.size) return {};
  n = static_cast<size_t>(std::min<uint64_t>(n, file.size - start));
  const uint64_t below_end = std::min<uint64_t>(start + n, file.below_size);
  // A start past below_size takes nothing from underneath: start 9 with below_size 8 gives 0
  // instead of a wrapped difference.
  const size_t from_below = start < below_end ? static_cast<size_t>(below_end - start) : 0;
  if (from_below > 0) {
    // Reading a mapping reports no count, so `got` starts at the full amount and the check for a
    // short read then concerns ReadAt alone.
    size_t got = from_below;
    const PlatformError error =
        below != nullptr
            ? inner().ReadMapping(*below, static_cast<size_t>(start), buffer, from_below)
            : inner().ReadAt(file.below, offset, buffer, from_below, &got);
    if (!error.ok()) return error;
    // Someone cut the file underneath shorter meanwhile.
    if (got != from_below) return ErrorFromErrno(EIO);
  }
  // The zeros must go in before the written ranges, or they would wipe out writes past below_size.
  std::memset(buffer + from_below, 0, n - from_below);
  file.written.CopyInto(start, buffer, n);
  *moved = n;
  return {};
}

void WriteHoldingPlatform::HeldStatus(const Held& file, FileStatus* status) {
  *status = FileStatus{};
  status->identity = file.identity;
  // The size inside `identity` dates from when the file was first held; file.size is the one that
  // writes and cuts keep up to date.
  status->identity.size = file.size;
  status->kind = FileKind::kRegular;
  status->owner = inner().EffectiveUserId();
  status->permissions = 0600;
  status->links = 1;
}

PlatformError WriteHoldingPlatform::Open(const std::string& path, Access access, Handle* handle) {
  *handle = kNoHandle;
  // files_ is asked before hidden_ because a path can be in both: HoldFile does not take a removed
  // path out of hidden_, and the held file must win.
  if (files_.contains(path)) return NewHeldHandle(path, access != Access::kRead, handle);
  if (hidden_.contains(path)) return ErrorFromErrno(ENOENT);
  // The handle returned here is not entered in handles_, which is what makes WriteAt refuse it.
  if (access == Access::kRead || read_underneath_.contains(path)) {
    return inner().Open(path, Access::kRead, handle);
  }

  // The opening underneath decides, with the access asked for, whether the
  // file may be written; its bytes are read later, where they are needed.
  Handle probe = kNoHandle;
  PlatformError error = inner().Open(path, access, &probe);
  if (!error.ok()) return error;
  DeviceInfo info;
  error = inner().GetDeviceInfo(probe, &info);
  if (error.ok() && info.character_device) {
    // The probe itself becomes the caller's handle: reads pass through to the device, and WriteAt
    // finds the number in devices_ and drops the bytes.
    devices_.insert(probe);
    *handle = probe;
    return {};
  }
  error = HoldFromBelow(path, probe);
  // The probe has served its purpose; NewHeldHandle goes through Use, which opens the file again
  // for reading only.
  inner().Close(probe);
  if (!error.ok()) return error;
  return NewHeldHandle(path, true, handle);
}

PlatformError WriteHoldingPlatform::Create(const std::string& path, Handle* handle) {
  *handle = kNoHandle;
  // Existence is judged in the held view, so a name whose file underneath was removed here is free
  // again.
  if (PathExists(path)) return ErrorFromErrno(EEXIST);
  HoldFile(path, "");
  hidden_.erase(path);
  return NewHeldHandle(path, true, handle);
}

PlatformError WriteHoldingPlatform::Close(Handle handle) {
  // The lock lives on a second handle underneath, so that one is closed first; the held handle
  // itself is dealt with next.
  if (auto lock = lock_handles_.find(handle); lock != lock_handles_.end()) {
    inner().Close(lock->second);
    lock_handles_.erase(lock);
  }
  if (auto found = handles_.find(handle); found != handles_.end()) {
    // Taken out before the erase because this may be the last owner: once the path is removed,
    // erasing the handle would destroy the record before StopUsing can close its file.
    const std::shared_ptr<Held> file = std::move(found->second.file);
    handles_.erase(found);
    StopUsing(*file);
    return {};
  }
  if (standard_outputs_.erase(handle) != 0) return {};
  // Both sets forget the number before it is closed underneath, since the platform may give it out
  // again; a stale entry would make a new file's writes vanish as a device's do.
  devices_.erase(handle);
  folders_.erase(handle);
  return inner().Close(handle);
}

// A file not yet held is held first, with its bytes left underneath, because the new name exists
// in files_ alone. The record keeps its old below_path, which Use opens through inner(), where
// hidden_ has no effect.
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
  // Without this return the move onto itself and the erase after it would lose the file.
  if (from == to) return {};
  // A file held at `to` is replaced in the map, but handles open on it keep their own share of it.
  files_[to] = std::move(files_[from]);
  files_.erase(from);
  hidden_.insert(from);
  hidden_.erase(to);
  return {};
}

PlatformError WriteHoldingPlatform::Remove(const std::string& path) {
  // The erase does the removal for a held file and ends the test there; the other checks matter
  // only when nothing was held. The path is hidden in both cases, so a file underneath does not
  // reappear.
  if (files_.erase(path) == 0 && (hidden_.contains(path) || !inner().PathExists(path))) {
    return ErrorFromErrno(ENOENT);
  }
  hidden_.insert(path);
  return {};
}

PlatformError WriteHoldingPlatform::GetFileIdentity(Handle handle, FileIdentity* identity) {
  auto found = handles_.find(handle);
  if (found == handles_.end()) return inner().GetFileIdentity(handle, identity);
  *identity = found->second.file->identity;
  identity->size = found->second.file->size;
  return {};
}

// An empty result means an unknown folder, and callers turn it into EBADF; a known folder gives at
// least "/". The root is a special case so that "x" becomes "/x" and not "//x", which would miss
// its key in files_.
std::string WriteHoldingPlatform::InFolder(Handle folder, const std::string& name) const {
  auto found = folders_.find(folder);
  if (found == folders_.end()) return {};
  return found->second == "/" ? "/" + name : found->second + "/" + name;
}

PlatformError WriteHoldingPlatform::OpenFolder(const std::string& path, Handle* folder) {
  PlatformError error = inner().OpenFolder(path, folder);
  // The path is remembered because later calls in this folder look up files_ and hidden_ by full
  // path.
  if (error.ok()) folders_[*folder] = path;
  return error;
}

PlatformError WriteHoldingPlatform::OpenInFolder(Handle folder, const std::string& name,
                                                 Handle* handle) {
  *handle = kNoHandle;
  const std::string path = InFolder(folder, name);
  if (path.empty()) return ErrorFromErrno(EBADF);
  if (files_.contains(path)) return NewHeldHandle(path, false, handle);
  if (hidden_.contains(path)) return ErrorFromErrno(ENOENT);
  return inner().OpenInFolder(folder, name, handle);
}

PlatformError WriteHoldingPlatform::CreateInFolder(Handle folder, const std::string& prefix,
                                                   std::string* name, Handle* handle) {
  *handle = kNoHandle;
  if (InFolder(folder, "").empty()) return ErrorFromErrno(EBADF);
  std::string candidate;
  // Tries numbers until the name is free in the held view; a name hidden here counts as free. With
  // the prefix ".data.dat." and a new counter the first try is ".data.dat.1", and ".data.dat.2"
  // follows if that exists. The counter is shared by all folders and does not go back.
  do {
    candidate = prefix + std::to_string(next_unique_name_++);
  } while (files_.contains(InFolder(folder, candidate)) ||
           (!hidden_.contains(InFolder(folder, candidate)) &&
            inner().PathExists(InFolder(folder, candidate))));
  const std::string path = InFolder(folder, candidate);
  HoldFile(path, "");
  hidden_.erase(path);
  *name = candidate;
  return NewHeldHandle(path, true, handle);
}

PlatformError WriteHoldingPlatform::GetStatusInFolder(Handle folder, const std::string& name,
                                                      FileStatus* status) {
  *status = FileStatus{};
  const std::string path = InFolder(folder, name);
  if (path.empty()) return ErrorFromErrno(EBADF);
  if (auto held = files_.find(path); held != files_.end()) {
    HeldStatus(*held->second, status);
    return {};
  }
  if (hidden_.contains(path)) return ErrorFromErrno(ENOENT);
  return inner().GetStatusInFolder(folder, name, status);
}

PlatformError WriteHoldingPlatform::RenameInFolder(Handle folder, const std::string& from,
                                                   const std::string& to) {
  const std::string destination = InFolder(folder, to);
  if (destination.empty()) return ErrorFromErrno(EBADF);
  // This check is the difference from ReplaceInFolder, which lets Rename put the file over an
  // existing one.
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
  HeldStatus(*found->second.file, status);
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
  // The number comes from the same counter as held handles, so a handle is never in both sets.
  standard_outputs_.insert(*handle);
  return {};
}

// With nothing underneath to lock, the call succeeds with `taken` true. Otherwise the lock gets a
// reading handle of its own instead of the record's shared one, so that it ends when this handle
// is closed even if others on the file stay open.
PlatformError WriteHoldingPlatform::LockFile(Handle handle, LockMode mode, bool* taken) {
  auto found = handles_.find(handle);
  if (found == handles_.end()) return inner().LockFile(handle, mode, taken);
  *taken = true;
  // The file underneath that a real run would lock: the one the held file
  // came from or, for one given here, whatever lies at its path. A file
  // made here has nothing underneath to meet.
  std::string below = found->second.file->below_path;
  if (below.empty() && !hidden_.contains(found->second.path)) below = found->second.path;
  if (lock_handles_.contains(handle) || below.empty() || !inner().PathExists(below)) return {};
  Handle reading = kNoHandle;
  PlatformError error = inner().Open(below, Access::kRead, &reading);
  if (!error.ok()) return error;
  error = inner().LockFile(reading, mode, taken);
  // A lock refused leaves no entry behind, so a later call on the same handle tries again from the
  // start.
  if (!error.ok() || !*taken) {
    inner().Close(reading);
    return error;
  }
  // The handle has to stay open, since closing it gives up the lock; Close does that through this
  // map.
  lock_handles_[handle] = reading;
  return {};
}

// Cutting "abcdefgh" to 3 and then to 6 takes below_size from 8 to 3, where it stays, while size
// goes to 3 and then 6: the file reads as "abc" and three zeros.
PlatformError WriteHoldingPlatform::Truncate(Handle handle, int64_t size) {
  auto found = handles_.find(handle);
  if (found == handles_.end() || !found->second.can_write) return ErrorFromErrno(EBADF);
  if (size < 0) return ErrorFromErrno(EINVAL);
  Held& file = *found->second.file;
  const auto cut = static_cast<uint64_t>(size);
  // Bytes underneath past a cut never show again, even when the file is
  // lengthened later: those bytes read as zeros.
  file.below_size = std::min(file.below_size, cut);
  // Written ranges past the cut must go too, or lengthening the file later would bring them back.
  file.written.Cut(cut);
  file.size = cut;
  return {};
}

PlatformError WriteHoldingPlatform::ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                                           size_t* moved) {
  auto found = handles_.find(handle);
  if (found == handles_.end()) return inner().ReadAt(handle, offset, buffer, n, moved);
  // The null mapping sends the read to the record's own handle, which is open for as long as this
  // handle counts as a user.
  return ReadHeld(*found->second.file, offset, buffer, n, moved, nullptr);
}

PlatformError WriteHoldingPlatform::WriteAt(Handle handle, int64_t offset, const char* buffer,
                                            size_t n, size_t* moved) {
  *moved = 0;
  if (devices_.contains(handle)) {
    *moved = n;
    return {};
  }
  // Standard output has no positions: the offset is dropped and the bytes are appended.
  if (standard_outputs_.contains(handle)) return Write(handle, buffer, n, moved);
  auto found = handles_.find(handle);
  // A handle opened underneath was opened for reading only: no write
  // reaches the platform below, and this one fails as it would there.
  if (found == handles_.end() || !found->second.can_write) return ErrorFromErrno(EBADF);
  if (offset < 0) return ErrorFromErrno(EINVAL);
  Held& file = *found->second.file;
  // below_size is left alone, so a gap before the offset lies past it and reads as zeros.
  file.written.Write(static_cast<uint64_t>(offset), std::string_view(buffer, n));
  // The maximum keeps a write inside the file from shortening it: with size 8, 2 bytes at 2 leave
  // 8, while 1 byte at 10 makes it 11.
  file.size = std::max<uint64_t>(file.size, static_cast<uint64_t>(offset) + n);
  *moved = n;
  return {};
}

PlatformError WriteHoldingPlatform::Write(Handle handle, const char* buffer, size_t n,
                                          size_t* moved) {
  *moved = 0;
  if (standard_outputs_.contains(handle)) {
    if (keep_standard_output_) standard_output_.append(buffer, n);
    *moved = n;
    return {};
  }
  auto found = handles_.find(handle);
  // Leaves the choice to WriteAt, which drops a device's bytes and refuses other handles. The two
  // cannot call each other in a loop, as WriteAt comes back here just for standard output, handled
  // above.
  if (found == handles_.end()) return WriteAt(handle, 0, buffer, n, moved);
  PlatformError error = WriteAt(handle, found->second.position, buffer, n, moved);
  // WriteAt sets `moved` to 0 before anything can fail, so a failed write leaves the position in
  // place. Read moves the same position.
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
  *mapping = FileMapping();
  auto found = handles_.find(handle);
  if (found == handles_.end()) return inner().MapForReading(handle, limit, mapping);
  const std::shared_ptr<Held>& file = found->second.file;
  // A file made here is all in memory already: positioned reads serve it.
  if (file->below == kNoHandle) return ErrorFromErrno(ENODEV);
  FileMapping below;
  PlatformError error = inner().MapForReading(file->below, limit, &below);
  if (!error.ok()) return error;
  // The bytes past the file underneath's are read by positioned reads.
  const auto size = static_cast<size_t>(
      std::min<uint64_t>({uint64_t{limit}, file->below_size, uint64_t{below.size}}));
  // A file cut to nothing shows no bytes from underneath: the mapping there is released and the
  // caller gets an empty one with success.
  if (size == 0) {
    inner().Unmap(below);
    return {};
  }
  // The caller gets the same address, which is the key that Unmap and ReadMapping look up. The
  // size given may be smaller than the mapping's own: below_size 6 and a limit of 100 give 6.
  mappings_[below.data] = HeldMapping{file, below};
  *mapping = FileMapping{below.data, size};
  return {};
}

void WriteHoldingPlatform::Unmap(const FileMapping& mapping) {
  auto found = mappings_.find(mapping.data);
  if (found == mappings_.end()) return inner().Unmap(mapping);
  // Released with the mapping as it was made underneath, since the size the caller holds may be
  // shorter. An unknown address belongs to a file read directly underneath.
  inner().Unmap(found->second.below);
  mappings_.erase(found);
}

PlatformError WriteHoldingPlatform::ReadMapping(const FileMapping& mapping, size_t offset,
                                                char* buffer, size_t n) {
  auto found = mappings_.find(mapping.data);
  if (found == mappings_.end()) return inner().ReadMapping(mapping, offset, buffer, n);
  size_t moved = 0;
  // Passing the mapping along means the read needs no open handle on the file. ReadHeld trims at
  // the present size: 4 bytes at 0 after a cut to 3 move 3, and the check below turns that into an
  // error.
  const PlatformError error = ReadHeld(*found->second.file, static_cast<int64_t>(offset), buffer, n,
                                       &moved, &found->second.below);
  if (!error.ok()) return error;
  // Cut shorter than the mapping since it was made: the bytes are gone, as
  // they are from a real mapping.
  if (moved != n) return ErrorFromErrno(EIO);
  return {};
}

PlatformError WriteHoldingPlatform::GetDeviceInfo(Handle handle, DeviceInfo* info) {
  // Answered with default values, as these numbers mean nothing to the platform underneath.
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

// Starts from the names underneath, drops the hidden ones, then adds the held files whose parent
// is `path`. `path` must be spelled as ParentOf gives it, with no slash at the end except for the
// root.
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
  for (const auto& [held_path, file] : files_) {
    if (ParentOf(held_path) != path) continue;
    // If the listing underneath failed, whatever it left in `names` is dropped, once and before
    // the first held name goes in.
    if (!held_here && !error.ok()) names->clear();
    held_here = true;
    std::string name = held_path.substr(held_path.rfind('/') + 1);
    // A file held from below is usually in the list already, so its name is added only when
    // absent.
    if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
  }
  // A folder with a held file in it counts as existing, even when listing it underneath failed.
  return held_here ? PlatformError{} : error;
}

}  // namespace morvit
