#include "services/files/undo_file.h"

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

#include "services/files/handle_closer.h"

namespace morvit {

namespace {

constexpr std::string_view kUndoSuffix = ".morvit-undo";
// What the name of an unfinished undo file begins with, after the undo
// file's own name.
constexpr std::string_view kNewSuffix = ".new";
constexpr size_t kUndoFilePieceSize = size_t{1} << 16;
// Larger than any undo file of the positions a run can write (about 4 MiB
// of original and as many new bytes, and 8 bytes per range): a file this
// large is not one, and is not read into memory.
constexpr uint64_t kLargestUndoFile = uint64_t{64} << 20;
constexpr uint32_t kWritableByOthers = 0022;

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// The folder under which the state folder lies, and the folders from
// there down to it.
bool StateFolderParts(Platform& platform, std::string* anchor, std::vector<std::string>* parts) {
  std::string value;
  if (platform.EnvironmentValue("XDG_STATE_HOME", &value) && IsAbsolute(value)) {
    *anchor = value;
    *parts = {"morvit"};
    return true;
  }
  if (platform.EnvironmentValue("HOME", &value) && IsAbsolute(value)) {
    *anchor = value;
    *parts = {".local", "state", "morvit"};
    return true;
  }
  return false;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// The status of the folder at `path`, opened and closed again.
bool FolderStatus(Platform& platform, const std::string& path, FileStatus* status) {
  Handle folder = kNoHandle;
  if (!platform.OpenFolder(path, &folder).ok()) return false;
  HandleCloser closer(platform, folder);
  return platform.GetFileStatus(folder, status).ok();
}

// The state folder is made only inside folders of the user's own: a
// program run as root in another user's home makes nothing there.
bool MakeStateFolder(Platform& platform) {
  std::string folder;
  std::vector<std::string> parts;
  if (!StateFolderParts(platform, &folder, &parts)) return false;
  const uint32_t user = platform.EffectiveUserId();
  for (const std::string& part : parts) {
    const std::string next = Join(folder, part);
    FileStatus status;
    if (!FolderStatus(platform, next, &status)) {
      if (!FolderStatus(platform, folder, &status) || status.owner != user ||
          !platform.MakePrivateFolder(next).ok()) {
        return false;
      }
    }
    folder = next;
  }
  return true;
}

bool UsableStateFolder(const FileStatus& status, uint32_t user) {
  return status.kind == FileKind::kDirectory && status.owner == user &&
         (status.permissions & kWritableByOthers) == 0;
}

// Removes the unfinished undo files that a run of this user left when it
// was stopped while writing one: names of the form "<name>.new...", each a
// regular file of this user's with one name.
void RemoveLeftovers(Platform& platform, Handle folder, const UndoLocation& location) {
  std::vector<std::string> names;
  if (!platform.ListDirectory(location.folder, &names).ok()) return;
  const std::string prefix = location.name + std::string(kNewSuffix);
  const uint32_t user = platform.EffectiveUserId();
  for (const std::string& name : names) {
    if (!name.starts_with(prefix)) continue;
    // Looked at without opening it: someone else's file is never opened.
    FileStatus status;
    if (platform.GetStatusInFolder(folder, name, &status).ok() &&
        status.kind == FileKind::kRegular && status.links == 1 && status.owner == user) {
      platform.RemoveInFolder(folder, name);
    }
  }
}

}  // namespace

std::string FolderOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

UndoLocation UndoLocationBeside(const std::string& target_path) {
  return UndoLocation{FolderOfPath(target_path),
                      NameOfPath(target_path) + std::string(kUndoSuffix)};
}

bool UndoLocationInStateFolder(Platform& platform, const FileIdentity& target,
                               UndoLocation* location) {
  std::string folder;
  std::vector<std::string> parts;
  if (!StateFolderParts(platform, &folder, &parts)) return false;
  for (const std::string& part : parts) folder = Join(folder, part);
  location->folder = folder;
  location->name =
      std::to_string(target.device) + "-" + std::to_string(target.inode) + std::string(kUndoSuffix);
  return true;
}

Handle OpenUndoFolder(Platform& platform, const UndoLocation& location, bool state_folder) {
  if (state_folder && !MakeStateFolder(platform)) return kNoHandle;
  Handle folder = kNoHandle;
  if (!platform.OpenFolder(location.folder, &folder).ok()) return kNoHandle;
  FileStatus status;
  if (state_folder && (!platform.GetFileStatus(folder, &status).ok() ||
                       !UsableStateFolder(status, platform.EffectiveUserId()))) {
    platform.Close(folder);
    return kNoHandle;
  }
  return folder;
}

UndoLookup FindUndoFile(Platform& platform, const UndoLocation& location, const FileStatus& target,
                        UndoRecord* record, PlatformError* error) {
  Handle folder = kNoHandle;
  *error = platform.OpenFolder(location.folder, &folder);
  if (!error->ok()) {
    // No folder, no undo file in it; nor in one this user may not open,
    // where no run of this user's can have made one.
    const int cause = error->posix_errno;
    return cause == ENOENT || cause == ENOTDIR || cause == EACCES ? UndoLookup::kNotThere
                                                                  : UndoLookup::kUnreadable;
  }
  HandleCloser folder_closer(platform, folder);
  const uint32_t user = platform.EffectiveUserId();
  auto trusted = [&](const FileStatus& status) {
    return status.kind == FileKind::kRegular && status.links == 1 &&
           (status.owner == user || status.owner == target.owner) &&
           (status.permissions & kWritableByOthers) == 0 &&
           status.identity.size <= kLargestUndoFile;
  };
  // Looked at first without opening it, so that a link, a FIFO, a device or
  // another user's file is never opened; then checked again on the open
  // file, which is the one read whatever the name stands for meanwhile.
  FileStatus named;
  *error = platform.GetStatusInFolder(folder, location.name, &named);
  if (!error->ok()) {
    return error->posix_errno == ENOENT ? UndoLookup::kNotThere : UndoLookup::kUnreadable;
  }
  if (!trusted(named)) return UndoLookup::kForeign;
  Handle handle = kNoHandle;
  *error = platform.OpenInFolder(folder, location.name, &handle);
  if (!error->ok()) {
    switch (error->posix_errno) {
      case ENOENT:
        return UndoLookup::kNotThere;
      // Replaced meanwhile by a symbolic link, or a device.
      case ELOOP:
      case ENXIO:
      case ENODEV:
        return UndoLookup::kForeign;
      default:
        return UndoLookup::kUnreadable;
    }
  }
  HandleCloser closer(platform, handle);
  FileStatus status;
  *error = platform.GetFileStatus(handle, &status);
  if (!error->ok()) return UndoLookup::kUnreadable;
  if (!trusted(status) || !SameIdentity(status.identity, named.identity)) {
    return UndoLookup::kForeign;
  }
  std::string bytes(status.identity.size, '\0');
  size_t moved = 0;
  *error = platform.ReadAt(handle, 0, bytes.data(), bytes.size(), &moved);
  if (!error->ok()) return UndoLookup::kUnreadable;
  bytes.resize(moved);
  if (DecodeUndoRecord(bytes, record) != UndoDecoding::kDecoded) return UndoLookup::kForeign;
  return UndoLookup::kFound;
}

bool WriteUndoFile(Platform& platform, Handle folder, const UndoLocation& location,
                   const UndoRecord& record, bool durable) {
  RemoveLeftovers(platform, folder, location);
  Handle handle = kNoHandle;
  std::string new_name;
  const std::string prefix = location.name + std::string(kNewSuffix) + "-";
  if (!platform.CreateInFolder(folder, prefix, &new_name, &handle).ok()) return false;
  HandleCloser closer(platform, handle);
  // Written in pieces: a large record is not copied whole once more.
  int64_t offset = 0;
  const bool written = EncodeUndoRecordInPieces(record, kUndoFilePieceSize,
                                                [&](std::string_view piece) {
                                                  if (!WriteAll(platform, handle, offset, piece))
                                                    return false;
                                                  offset += static_cast<int64_t>(piece.size());
                                                  return true;
                                                }) &&
                       (!durable || platform.SyncFile(handle).ok()) && closer.Close() &&
                       platform.RenameInFolder(folder, new_name, location.name).ok();
  if (!written) {
    closer.Close();
    platform.RemoveInFolder(folder, new_name);
    return false;
  }
  if (durable && !platform.SyncFile(folder).ok()) {
    // The name may not outlast a crash of the system; an undo file that
    // cannot be removed again is still whole, and still of use.
    return !platform.RemoveInFolder(folder, location.name).ok();
  }
  return true;
}

bool RemoveUndoFile(Platform& platform, Handle folder, const UndoLocation& location, bool durable) {
  Handle opened = kNoHandle;
  if (folder == kNoHandle) {
    if (!platform.OpenFolder(location.folder, &opened).ok()) return false;
    folder = opened;
  }
  HandleCloser closer(platform, opened);
  const PlatformError error = platform.RemoveInFolder(folder, location.name);
  if (!error.ok() && error.posix_errno != ENOENT) return false;
  return !durable || platform.SyncFile(folder).ok();
}

}  // namespace morvit
