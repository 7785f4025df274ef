/*
 * Plays the operating system for tests out of maps in memory: files, directories, devices,
 * handles, locks, mappings and the console. A path given by a caller goes through Resolve to
 * become an absolute key, and KindAt tells what stands there by which map holds it. OpenResolved
 * and NewHandle turn a key into a handle, which keeps the path and not the node, so later calls
 * look the file up again. Transfer does the work of the four read and write calls. Errors are made
 * from errno values, as a POSIX system would give them. Reset, Close and Unmap keep used nodes in
 * spare lists for the next use.
 */
#include "testing/memory_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace morvit {
namespace {

// The first handle given out, as on DOS, where 0 to 4 are the standard
// handles; the lowest free one from there is used.
constexpr Handle kFirstHandle = 5;

// Gives "/a" for "/a/b" and "/" for "/a". The root is its own parent, so a walk upwards comes to
// rest there.
std::string Parent(const std::string& resolved) {
  size_t slash = resolved.rfind('/');
  if (slash == 0 || slash == std::string::npos) return "/";
  return resolved.substr(0, slash);
}

// The byte after the common beginning must be a slash: "/ab" begins with "/a" but is not below it.
// The root is taken first, since it already ends in the slash that the test looks for.
bool IsAtOrBelow(const std::string& path, const std::string& directory) {
  if (directory == "/") return true;
  return path == directory ||
         (path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
          path[directory.size()] == '/');
}

// True when `path` is absolute, has no empty, "." or ".." component and
// does not end in "/": Resolve gives such a path back as it is.
bool IsResolvedForm(const std::string& path) {
  // The root is the one resolved path that ends in a slash, so it must pass before the check on
  // the last byte.
  if (path == "/") return true;
  if (path.empty() || path[0] != '/' || path.back() == '/') return false;
  for (size_t start = 1; start <= path.size();) {
    // For the last component find gives npos, which min turns into the length. The next start is
    // then past the end, and the loop stops.
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part(path.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

MemoryPlatform::MemoryPlatform() { AddFirstNodes(); }

MemoryPlatform::~MemoryPlatform() = default;

// Can run on a platform that already has these nodes, as Reset needs: inserting a present
// directory changes nothing, and a present keyboard is left as it is.
void MemoryPlatform::AddFirstNodes() {
  directories_.insert("/");
  AddDirectory(current_directory_);
  SetKeyboardPresent(true);
}

// Moves what is worth keeping into locals, assigns a bare platform over this one and moves the
// kept parts back. A member not carried over this way takes the bare platform's value, so a new
// member is reset without a line here.
void MemoryPlatform::Reset() {
  // A new platform, but made of the nodes and strings this one holds where
  // they will be wanted again: making each anew is most of what a case of
  // the run fuzzer costs.
  std::map<std::string, File> spare = std::move(spare_files_);
  for (auto it = files_.begin(); it != files_.end();) {
    // The iterator steps on before its node leaves the map. Nodes keep their path as key, so
    // AddFile finds the one for the same path again.
    auto node = files_.extract(it++);
    node.mapped().bytes.clear();
    spare.insert(std::move(node));
  }
  // Made once and never changed, as the measure of what a new platform holds. It is built by the
  // constructor, which does not call Reset, so this does not recurse.
  static const MemoryPlatform* const kNew = new MemoryPlatform;
  std::set<std::string> directories = std::move(directories_);
  std::erase_if(directories,
                [](const std::string& path) { return !kNew->directories_.contains(path); });
  std::map<std::string, Device> devices = std::move(devices_);
  std::erase_if(devices, [](const auto& entry) { return !kNew->devices_.contains(entry.first); });
  // Overwrites input, output and read position in the kept nodes, so that nothing a former case
  // wrote shows in the next.
  for (auto& [path, device] : devices) device = kNew->devices_.at(path);
  auto spare_handles = std::move(spare_handles_);
  auto spare_mappings = std::move(spare_mappings_);
  auto spare_locks = std::move(spare_locks_);
  std::string status_path = std::move(status_path_);
  auto resolved = std::move(resolved_);
  // Only while the paths are few; the current directory is the new one's.
  if (resolved.size() > 64 || current_directory_ != kNew->current_directory_) resolved.clear();
  std::string standard_output = std::move(standard_output_);
  std::string standard_error = std::move(standard_error_);
  // Clearing drops the text but leaves the string's memory for the next case.
  standard_output.clear();
  standard_error.clear();

  *this = MemoryPlatform(Bare{});
  // The kept parts go back only after the assignment above, which would otherwise replace them.
  spare_files_ = std::move(spare);
  directories_ = std::move(directories);
  devices_ = std::move(devices);
  spare_handles_ = std::move(spare_handles);
  spare_mappings_ = std::move(spare_mappings);
  spare_locks_ = std::move(spare_locks);
  status_path_ = std::move(status_path);
  resolved_ = std::move(resolved);
  standard_output_ = std::move(standard_output);
  standard_error_ = std::move(standard_error);
  AddFirstNodes();
}

// Works on the text alone and follows no links. The reference points into the cache, so it holds
// until SetCurrentDirectory or Reset clears that; Rename keeps two of them at once.
const std::string& MemoryPlatform::Resolve(const std::string& path) const {
  auto known = resolved_.find(path);
  if (known != resolved_.end()) return known->second;
  // The entry is made empty first, and an empty path leaves it so. No node has the empty key, and
  // MissingPathError answers ENOENT for it.
  std::string& resolved = resolved_[path];
  if (path.empty()) return resolved;
  // In the root this gives "//a" for "a". That is not in resolved form, so the splitting below
  // takes the doubled slash out.
  std::string full = path[0] == '/' ? path : current_directory_ + "/" + path;
  // Most paths the code and the tests give are in that form already.
  if (IsResolvedForm(full)) return resolved = std::move(full);
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits at slashes: "/x/./y/../z" collects x and y, drops y at "..", adds z and ends as "/x/z".
  // The empty parts around leading, doubled or trailing slashes are skipped.
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      // Above the root there is nothing to go to, so "/../a" is "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  for (const std::string& part : parts) resolved.append("/").append(part);
  // Every component cancelled out, as in "/a/..".
  if (resolved.empty()) resolved = "/";
  return resolved;
}

// ---- Setting up.

void MemoryPlatform::AddDirectory(const std::string& path) {
  // The loop does its work in its head: it inserts the directory, then each parent, until one is
  // there already. With "/a" present, "/a/b/c" adds itself and "/a/b" and stops at "/a". Stopping
  // early is right because a directory is entered together with its parents.
  for (std::string dir = Resolve(path); directories_.insert(dir).second; dir = Parent(dir)) {
  }
}

void MemoryPlatform::AddFile(const std::string& path, std::string_view bytes, bool read_only) {
  const std::string& resolved = Resolve(path);
  AddDirectory(Parent(resolved));
  auto found = files_.find(resolved);
  if (found != files_.end()) {
    // A file that exists keeps its inode, owner, permissions and links; only the contents and the
    // read-only mark change. Locks, which go by inode, stay in force.
    found->second.bytes = bytes;
    found->second.read_only = read_only;
    return;
  }
  auto node = spare_files_.extract(resolved);
  if (node.empty()) {
    files_[resolved] = NewFile();
  } else {
    // NewFile's record replaces the whole spare one, so the string is taken out first and put back
    // after. The assignment of the bytes below can then use its memory again.
    std::string spare = std::move(node.mapped().bytes);
    node.mapped() = NewFile();
    node.mapped().bytes = std::move(spare);
    files_.insert(std::move(node));
  }
  File& file = files_.find(resolved)->second;
  file.bytes = bytes;
  file.read_only = read_only;
}

MemoryPlatform::File MemoryPlatform::NewFile(uint32_t permissions) {
  File file;
  // Numbers are given out once and not reused after a file is removed. LockFile relies on that, as
  // it finds a file's lock by this number.
  file.inode = next_inode_++;
  file.owner = effective_user_;
  file.permissions = permissions;
  file.birth_time = birth_time_;
  return file;
}

void MemoryPlatform::SetOwner(const std::string& path, uint32_t owner) {
  const std::string& resolved = Resolve(path);
  if (auto it = files_.find(resolved); it != files_.end()) {
    it->second.owner = owner;
  } else {
    // Whatever is not a file is recorded as a directory's, by its path. StatusAt reads the record
    // when a directory stands there.
    directory_ownership_[resolved].owner = owner;
  }
}

void MemoryPlatform::SetPermissions(const std::string& path, uint32_t permissions) {
  const std::string& resolved = Resolve(path);
  if (auto it = files_.find(resolved); it != files_.end()) {
    it->second.permissions = permissions;
  } else {
    directory_ownership_[resolved].permissions = permissions;
  }
}

// Answers for files only; a directory gives nullopt, even when SetPermissions was called for it.
std::optional<uint32_t> MemoryPlatform::PermissionsOf(const std::string& path) const {
  auto it = files_.find(Resolve(path));
  if (it == files_.end()) return std::nullopt;
  return it->second.permissions;
}

void MemoryPlatform::SetLinks(const std::string& path, uint64_t links) {
  files_[Resolve(path)].links = links;
}

void MemoryPlatform::SetSymbolicLink(const std::string& path, uint32_t owner) {
  const std::string& resolved = Resolve(path);
  AddDirectory(Parent(resolved));
  // A link is just an owner recorded under its path, without a target. KindAt does not know of it;
  // OpenInFolder and GetStatusInFolder look it up themselves before they ask for the node.
  link_owners_[resolved] = owner;
}

void MemoryPlatform::AddDevice(const std::string& path, const FakeDevice& device) {
  const std::string& resolved = Resolve(path);
  AddDirectory(Parent(resolved));
  // Adding a device at the same path again starts it afresh, with no output and its input unread.
  devices_[resolved] = Device{device, 0, {}};
}

void MemoryPlatform::AddReadOnlyFileSystem(const std::string& mount_point) {
  const std::string& resolved = Resolve(mount_point);
  AddDirectory(resolved);
  // Only the calls that act as the system look at this list. AddFile does not, so a test can still
  // place files below the mount point.
  read_only_mounts_.push_back(resolved);
}

void MemoryPlatform::SetCurrentDirectory(const std::string& path) {
  // A copy, not a reference, because clearing the cache below would destroy the string referred
  // to.
  std::string directory = Resolve(path);
  // Relative paths resolve elsewhere from now on.
  if (directory != current_directory_) resolved_.clear();
  current_directory_ = std::move(directory);
  AddDirectory(current_directory_);
}

void MemoryPlatform::SetKeyboardInput(std::string_view bytes) {
  auto it = devices_.find(kKeyboardPath);
  // Without a keyboard the input is dropped, not kept for one added later.
  if (it == devices_.end()) return;
  it->second.setup.input = bytes;
  it->second.input_position = 0;
}

void MemoryPlatform::SetKeyboardPresent(bool present) {
  keyboard_present_ = present;
  if (present) {
    // A keyboard that is already there keeps its input and position; only a missing one is made.
    if (devices_.count(kKeyboardPath) == 0) AddDevice(kKeyboardPath, FakeDevice::Terminal());
  } else {
    devices_.erase(kKeyboardPath);
  }
}

void MemoryPlatform::AddSerialPort(int port, std::string_view input) {
  if (port != 1 && port != 2) return;
  // Ports count from 1 and the arrays from 0, so port 2 has index 1. The check above keeps the
  // index in range.
  serial_present_[port - 1] = true;
  AddDevice(kSerialPortPaths[port - 1], FakeDevice::CharacterDevice(std::string(input)));
}

void MemoryPlatform::SetConsole(StandardHandle which, bool console) {
  console_[static_cast<int>(which)] = console;
}

// ---- Reading back.

std::optional<std::string> MemoryPlatform::FileContents(const std::string& path) const {
  auto it = files_.find(Resolve(path));
  if (it == files_.end()) return std::nullopt;
  return it->second.bytes;
}

// Points at the file's own string, without a copy. It is good only while the file stays at this
// path: Remove, Rename and Reset take the string away.
const std::string* MemoryPlatform::FileBytes(const std::string& path) const {
  auto it = files_.find(Resolve(path));
  return it == files_.end() ? nullptr : &it->second.bytes;
}

bool MemoryPlatform::HasFile(const std::string& path) const {
  return files_.count(Resolve(path)) != 0;
}

bool MemoryPlatform::HasDirectory(const std::string& path) const {
  return directories_.count(Resolve(path)) != 0;
}

std::string MemoryPlatform::DeviceOutput(const std::string& path) const {
  auto it = devices_.find(Resolve(path));
  return it == devices_.end() ? std::string() : it->second.output;
}

std::vector<std::string> MemoryPlatform::OpenPaths() const {
  std::vector<std::string> paths;
  for (const auto& [handle, open] : handles_) paths.push_back(open.path);
  return paths;
}

std::optional<SerialSettings> MemoryPlatform::serial_settings(int port) const {
  if (port != 1 && port != 2) return std::nullopt;
  return serial_settings_[port - 1];
}

// ---- Files.

MemoryPlatform::NodeKind MemoryPlatform::KindAt(const std::string& resolved) const {
  if (files_.count(resolved)) return NodeKind::kFile;
  if (directories_.count(resolved)) return NodeKind::kDirectory;
  if (devices_.count(resolved)) return NodeKind::kDevice;
  return NodeKind::kNone;
}

bool MemoryPlatform::OnReadOnlyFileSystem(const std::string& resolved) const {
  return std::any_of(read_only_mounts_.begin(), read_only_mounts_.end(),
                     [&](const std::string& mount) { return IsAtOrBelow(resolved, mount); });
}

PlatformError MemoryPlatform::MissingPathError(const std::string& resolved) const {
  if (resolved.empty()) return ErrorFromErrno(ENOENT);
  std::string dir = Parent(resolved);
  // The folder is there and only the name is missing, so the plain ENOENT is the right answer.
  if (KindAt(dir) == NodeKind::kDirectory) return ErrorFromErrno(ENOENT);
  // The system says ENOENT for a missing directory too; PosixPlatform tells
  // the two apart by looking at the directory, and so does this.
  for (;; dir = Parent(dir)) {
    // Climbs to the nearest path that exists. For "/a/b/c" with only "/a" present, "/a/b" is
    // nothing and "/a" is a directory, so the path is not found; were "/a" a file, it would be
    // ENOTDIR. The root is a directory, so the climb ends.
    NodeKind kind = KindAt(dir);
    if (kind == NodeKind::kDirectory) {
      PlatformError error = ErrorFromErrno(ENOENT);
      // Only the DOS code is exchanged; the rest of the error stays as ENOENT made it.
      error.code = DosErrorCode::kPathNotFound;
      return error;
    }
    if (kind != NodeKind::kNone) return ErrorFromErrno(ENOTDIR);
  }
}

Handle MemoryPlatform::NewHandle(const OpenHandle& open) { return NewHandle(open, open.path); }

// Takes the path apart from `open`, so that callers with a resolved path need not copy it into a
// temporary first.
Handle MemoryPlatform::NewHandle(const OpenHandle& open, std::string_view path) {
  Handle handle = kFirstHandle;
  while (handles_.count(handle)) ++handle;
  OpenHandle* made = nullptr;
  if (spare_handles_.empty()) {
    made = &handles_[handle];
  } else {
    auto node = std::move(spare_handles_.back());
    spare_handles_.pop_back();
    // A node's key can be changed only while it is outside a map. The old handle's state goes when
    // the whole record is overwritten below.
    node.key() = handle;
    made = &handles_.insert(std::move(node)).position->second;
  }
  // The path goes into the memory the node's last path left.
  std::string kept = std::move(made->path);
  *made = open;
  kept.assign(path);
  made->path = std::move(kept);
  return handle;
}

// The common way to a handle for Open, Create, OpenInFolder and redirected standard handles. It
// goes by the file's read-only mark and the read-only mounts; owner and permission bits are not
// consulted.
PlatformError MemoryPlatform::OpenResolved(const std::string& resolved, Access access, bool create,
                                           Handle* handle) {
  *handle = kNoHandle;
  if (resolved.size() > maximum_path_length_) return ErrorFromErrno(ENAMETOOLONG);

  OpenHandle open;  // its path is put in by NewHandle
  open.kind = KindAt(resolved);
  open.can_read = access != Access::kWrite;
  open.can_write = access != Access::kRead;
  switch (open.kind) {
    case NodeKind::kNone:
      // A new file needs a name and an existing parent directory; parents are not made here,
      // unlike in AddFile.
      if (!create || resolved.empty() || KindAt(Parent(resolved)) != NodeKind::kDirectory) {
        return MissingPathError(resolved);
      }
      if (OnReadOnlyFileSystem(resolved)) return ErrorFromErrno(EROFS);
      files_[resolved] = NewFile();
      open.kind = NodeKind::kFile;
      break;
    case NodeKind::kDirectory:
      // A directory can be opened for reading only, and Transfer then refuses to read its bytes.
      if (open.can_write) return ErrorFromErrno(EISDIR);
      break;
    case NodeKind::kDevice:
    case NodeKind::kStream:  // never at a path
      break;
    case NodeKind::kFile:
      if (!open.can_write) break;
      if (OnReadOnlyFileSystem(resolved)) {
        // A creation cannot fall back; an opening is retried for reading.
        if (create) return ErrorFromErrno(EROFS);
        // The handle is given after all, for reading, even when only writing was asked for. The
        // mark makes later writes fail with EROFS instead of the EBADF of a handle opened for
        // reading.
        open.can_write = false;
        open.can_read = true;
        open.write_protected = true;
      } else if (files_[resolved].read_only) {
        return ErrorFromErrno(EACCES);
      }
      break;
  }
  *handle = NewHandle(open, resolved);
  return PlatformError{};
}

PlatformError MemoryPlatform::Open(const std::string& path, Access access, Handle* handle) {
  return OpenResolved(Resolve(path), access, /*create=*/false, handle);
}

PlatformError MemoryPlatform::Create(const std::string& path, Handle* handle) {
  *handle = kNoHandle;
  const std::string& resolved = Resolve(path);
  // Anything at the path refuses the creation, a directory or device too, so an existing file is
  // never emptied.
  if (KindAt(resolved) != NodeKind::kNone) return ErrorFromErrno(EEXIST);
  return OpenResolved(resolved, Access::kWrite, /*create=*/true, handle);
}

PlatformError MemoryPlatform::Close(Handle handle) {
  auto node = handles_.extract(handle);
  if (node.empty()) return ErrorFromErrno(EBADF);
  // Up to 16 closed nodes are kept for NewHandle; more are freed here.
  if (spare_handles_.size() < 16) spare_handles_.push_back(std::move(node));
  // Closing gives up the handle's locks. Since NewHandle gives out the lowest free number, a lock
  // left behind would pass to whichever file gets that number next.
  for (auto it = locks_.begin(); it != locks_.end();) {
    it->second.shared.erase(handle);
    if (it->second.exclusive == handle) it->second.exclusive = kNoHandle;
    // Others still hold the lock, so it stays. An entry without a holder is taken out, which keeps
    // locks_ to locks really held.
    if (!it->second.shared.empty() || it->second.exclusive != kNoHandle) {
      ++it;
      continue;
    }
    auto lock = locks_.extract(it++);
    if (spare_locks_.size() < 4) spare_locks_.push_back(std::move(lock));
  }
  return PlatformError{};
}

size_t MemoryPlatform::OpenHandleCountWithoutLocks() const {
  size_t locking = 0;
  for (const auto& [inode, lock] : locks_) {
    // Counts the holders: with five handles open, two sharing one file's lock and one holding
    // another's alone, 5 - 3 = 2 are left.
    locking += lock.shared.size() + (lock.exclusive != kNoHandle ? 1 : 0);
  }
  return handles_.size() - locking;
}

std::string MemoryPlatform::InFolder(Handle folder, const std::string& name) const {
  std::string path;
  InFolder(folder, name, &path);
  return path;
}

// An empty result means that `folder` is not an open directory, and callers turn it into EBADF. A
// good handle never gives one, since a slash is put in even for an empty name.
void MemoryPlatform::InFolder(Handle folder, const std::string& name, std::string* path) const {
  path->clear();
  auto it = handles_.find(folder);
  if (it == handles_.end() || it->second.kind != NodeKind::kDirectory) return;
  // The root adds nothing, or its children would become "//name", which is no key in the maps.
  if (it->second.path != "/") path->append(it->second.path);
  path->append("/").append(name);
}

PlatformError MemoryPlatform::OpenFolder(const std::string& path, Handle* folder) {
  *folder = kNoHandle;
  const std::string& resolved = Resolve(path);
  const NodeKind kind = KindAt(resolved);
  if (kind == NodeKind::kNone) return MissingPathError(resolved);
  // Only directories pass, whereas Open takes files and devices as well.
  if (kind != NodeKind::kDirectory) return ErrorFromErrno(ENOTDIR);
  OpenHandle open;
  open.kind = NodeKind::kDirectory;
  *folder = NewHandle(open, resolved);
  return PlatformError{};
}

PlatformError MemoryPlatform::OpenInFolder(Handle folder, const std::string& name, Handle* handle) {
  *handle = kNoHandle;
  const std::string path = InFolder(folder, name);
  if (path.empty()) return ErrorFromErrno(EBADF);
  // A link is refused, not followed, as open() does with O_NOFOLLOW. It must be asked for first,
  // because OpenResolved cannot see it.
  if (link_owners_.contains(path)) return ErrorFromErrno(ELOOP);
  if (KindAt(path) == NodeKind::kDevice) return ErrorFromErrno(ENXIO);
  return OpenResolved(path, Access::kRead, /*create=*/false, handle);
}

PlatformError MemoryPlatform::CreateInFolder(Handle folder, const std::string& prefix,
                                             std::string* name, Handle* handle) {
  *handle = kNoHandle;
  // Only tests the handle: the empty name gives "/dir/", which is used for nothing else.
  const std::string folder_path = InFolder(folder, "");
  if (folder_path.empty()) return ErrorFromErrno(EBADF);
  std::string candidate;
  do {
    // The counter goes on over calls, so a name is not offered twice even after its file was
    // removed.
    const std::string number = std::to_string(next_unique_name_++);
    candidate = prefix;
    // Pads to six digits, so 42 gives "000042". The min keeps the unsigned subtraction from
    // wrapping once a number has seven digits; it is then used in full.
    candidate.append(6 - std::min<size_t>(6, number.size()), '0').append(number);
  } while (KindAt(InFolder(folder, candidate)) != NodeKind::kNone);
  const std::string path = InFolder(folder, candidate);
  if (OnReadOnlyFileSystem(path)) return ErrorFromErrno(EROFS);
  files_[path] = NewFile(0600);
  OpenHandle open;
  open.path = path;
  open.kind = NodeKind::kFile;
  open.can_write = true;
  *name = candidate;
  *handle = NewHandle(open);
  return PlatformError{};
}

PlatformError MemoryPlatform::RenameInFolder(Handle folder, const std::string& from,
                                             const std::string& to) {
  const std::string source = InFolder(folder, from);
  const std::string destination = InFolder(folder, to);
  if (source.empty()) return ErrorFromErrno(EBADF);
  // Unlike ReplaceInFolder, refuses a destination that exists. With the source missing too, the
  // check is passed over, so that Rename reports the missing source.
  if (KindAt(source) != NodeKind::kNone && KindAt(destination) != NodeKind::kNone) {
    return ErrorFromErrno(EEXIST);
  }
  return Rename(source, destination);
}

PlatformError MemoryPlatform::ReplaceInFolder(Handle folder, const std::string& from,
                                              const std::string& to) {
  const std::string source = InFolder(folder, from);
  if (source.empty()) return ErrorFromErrno(EBADF);
  // Rename itself puts the source in place of a file at the destination, so nothing is removed
  // beforehand.
  return Rename(source, InFolder(folder, to));
}

PlatformError MemoryPlatform::RemoveInFolder(Handle folder, const std::string& name) {
  const std::string path = InFolder(folder, name);
  if (path.empty()) return ErrorFromErrno(EBADF);
  return Remove(path);
}

PlatformError MemoryPlatform::MakePrivateFolder(const std::string& path) {
  const std::string& resolved = Resolve(path);
  // Success says only that something is there: an existing node, of whatever kind, keeps its owner
  // and permissions. A caller that needs a private directory has to look at its status.
  if (KindAt(resolved) != NodeKind::kNone) return PlatformError{};
  if (KindAt(Parent(resolved)) != NodeKind::kDirectory) return MissingPathError(resolved);
  if (OnReadOnlyFileSystem(resolved)) return ErrorFromErrno(EROFS);
  directories_.insert(resolved);
  // Replaces a record that SetOwner or SetPermissions left for this path earlier.
  directory_ownership_[resolved] = Ownership{effective_user_, 0700};
  return PlatformError{};
}

PlatformError MemoryPlatform::StatusAt(const std::string& resolved, FileStatus* status) {
  *status = FileStatus{};
  switch (KindAt(resolved)) {
    case NodeKind::kFile: {
      const File& file = files_[resolved];
      // Only files get an identity; for the other kinds it stays the default one.
      status->identity = FileIdentity{1, file.inode, file.bytes.size()};
      status->kind = FileKind::kRegular;
      status->owner = file.owner;
      status->permissions = file.permissions;
      status->links = file.links;
      status->birth_time = file.birth_time;
      return PlatformError{};
    }
    case NodeKind::kDirectory: {
      // A directory with no record yet gets one here with the default owner and permissions.
      const Ownership& ownership = directory_ownership_[resolved];
      status->kind = FileKind::kDirectory;
      status->owner = ownership.owner;
      status->permissions = ownership.permissions;
      status->links = 2;
      return PlatformError{};
    }
    case NodeKind::kDevice: {
      const FakeDevice& device = devices_[resolved].setup;
      // A FIFO is asked for first, so a device marked both ways counts as one.
      status->kind = device.fifo               ? FileKind::kFifo
                     : device.character_device ? FileKind::kCharacterDevice
                                               : FileKind::kBlockDevice;
      status->permissions = 0666;
      status->links = 1;
      return PlatformError{};
    }
    case NodeKind::kStream:  // only a handle is one (GetFileStatus)
    case NodeKind::kNone:
      break;
  }
  return MissingPathError(resolved);
}

PlatformError MemoryPlatform::GetFileStatus(Handle handle, FileStatus* status) {
  *status = FileStatus{};
  auto it = handles_.find(handle);
  if (it == handles_.end()) return ErrorFromErrno(EBADF);
  // A standard handle's stream has no path of its own.
  if (it->second.kind == NodeKind::kStream) {
    *status = FileStatus{};
    status->kind = FileKind::kFifo;
    status->owner = effective_user_;
    status->permissions = 0600;
    status->links = 1;
    return PlatformError{};
  }
  // Tells of what stands at the handle's path now, so a file removed since the opening gives the
  // missing path's error.
  return StatusAt(it->second.path, status);
}

PlatformError MemoryPlatform::GetStatusInFolder(Handle folder, const std::string& name,
                                                FileStatus* status) {
  *status = FileStatus{};
  // The path is built in a member so that its memory serves the next call too.
  InFolder(folder, name, &status_path_);
  if (status_path_.empty()) return ErrorFromErrno(EBADF);
  // Gives the status of the link itself, as lstat() does, even when a file is recorded at the same
  // path.
  if (const auto link = link_owners_.find(status_path_); link != link_owners_.end()) {
    status->kind = FileKind::kSymbolicLink;
    status->owner = link->second;
    status->permissions = 0777;
    status->links = 1;
    return PlatformError{};
  }
  return StatusAt(status_path_, status);
}

PlatformError MemoryPlatform::SetPermissions(Handle handle, uint32_t permissions) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return ErrorFromErrno(EBADF);
  const OpenHandle& open = it->second;
  // A stream's path is only a label, so a read-only mount must not apply to it.
  if (OnReadOnlyFileSystem(open.path) && open.kind != NodeKind::kStream) {
    return ErrorFromErrno(EROFS);
  }
  if (open.kind == NodeKind::kFile) {
    // The mask keeps the permission, set-ID and sticky bits and drops file type bits a caller may
    // pass along. Devices and streams accept the call and change nothing.
    files_[open.path].permissions = permissions & 07777;
  } else if (open.kind == NodeKind::kDirectory) {
    directory_ownership_[open.path].permissions = permissions & 07777;
  }
  return PlatformError{};
}

PlatformError MemoryPlatform::LockFile(Handle handle, LockMode mode, bool* taken) {
  *taken = false;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return ErrorFromErrno(EBADF);
  if (it->second.kind != NodeKind::kFile) {
    *taken = true;
    return PlatformError{};
  }
  // Locks go by inode, so two handles on one file meet at the same lock, and it stays with the
  // file through a Rename.
  const uint64_t inode = files_[it->second.path].inode;
  auto held = locks_.find(inode);
  if (held == locks_.end() && !spare_locks_.empty()) {
    // A lock given up before, made new.
    auto node = std::move(spare_locks_.back());
    spare_locks_.pop_back();
    node.key() = inode;
    node.mapped() = Lock{};
    held = locks_.insert(std::move(node)).position;
  }
  Lock& lock = held != locks_.end() ? held->second : locks_[inode];
  // A handle's own lock changes mode, as flock() converts it.
  lock.shared.erase(handle);
  if (lock.exclusive == handle) lock.exclusive = kNoHandle;
  // A refusal is no error: `taken` stays false. The handle's former lock is gone by then, too:
  // when 5 and 6 share and 5 asks for an exclusive one, 6 is in the way and 5 ends up with none.
  if (lock.exclusive != kNoHandle || (mode == LockMode::kExclusive && !lock.shared.empty())) {
    return PlatformError{};
  }
  if (mode == LockMode::kExclusive) {
    lock.exclusive = handle;
  } else {
    lock.shared.insert(handle);
  }
  *taken = true;
  return PlatformError{};
}

bool MemoryPlatform::EnvironmentValue(const std::string& name, std::string* value) {
  auto it = environment_.find(name);
  if (it == environment_.end()) return false;
  *value = it->second;
  return true;
}

// Rename and Remove work on files alone. A missing node passes here as well, so callers have to
// check for that first.
PlatformError MemoryPlatform::RefusedUnlessFile(NodeKind kind) {
  switch (kind) {
    case NodeKind::kDirectory:
      return ErrorFromErrno(EISDIR);
    case NodeKind::kDevice:
      return ErrorFromErrno(EPERM);
    default:
      return PlatformError{};
  }
}

PlatformError MemoryPlatform::Rename(const std::string& from, const std::string& to) {
  const std::string& source = Resolve(from);
  const std::string& destination = Resolve(to);
  // The source is judged before the destination, so when both are wrong the caller hears about the
  // source.
  if (KindAt(source) == NodeKind::kNone) return MissingPathError(source);
  if (PlatformError error = RefusedUnlessFile(KindAt(source)); !error.ok()) return error;
  if (KindAt(destination) == NodeKind::kNone) {
    if (KindAt(Parent(destination)) != NodeKind::kDirectory) return MissingPathError(destination);
  } else if (PlatformError error = RefusedUnlessFile(KindAt(destination)); !error.ok()) {
    return error;
  }
  if (OnReadOnlyFileSystem(source) || OnReadOnlyFileSystem(destination)) {
    return ErrorFromErrno(EROFS);
  }
  // Comes after the read-only check, so renaming a file to itself there still fails, though
  // nothing would change.
  if (source == destination) return PlatformError{};
  // The whole record moves, inode and all, so locks and identity go with it. A file at the
  // destination is replaced, and handles opened on that path see the moved one from now on.
  File moved = std::move(files_[source]);
  files_.erase(source);
  files_[destination] = std::move(moved);
  return PlatformError{};
}

PlatformError MemoryPlatform::Remove(const std::string& path) {
  const std::string& resolved = Resolve(path);
  if (KindAt(resolved) == NodeKind::kNone) return MissingPathError(resolved);
  if (PlatformError error = RefusedUnlessFile(KindAt(resolved)); !error.ok()) return error;
  if (OnReadOnlyFileSystem(resolved)) return ErrorFromErrno(EROFS);
  files_.erase(resolved);
  return PlatformError{};
}

// With `offset` the bytes come from or go there and the handle's position stays; without it they
// start at the position, which moves on. `in` is used for reading and `out` for writing, the other
// being null. `moved` is zero on each error, and a read that gets less than n is a success.
PlatformError MemoryPlatform::Transfer(Handle handle, bool write, std::optional<int64_t> offset,
                                       char* in, const char* out, size_t n, size_t* moved) {
  *moved = 0;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return ErrorFromErrno(EBADF);
  OpenHandle& open = it->second;
  // Tells a handle that fell back to reading on a read-only file system (EROFS) from one opened
  // for reading (EBADF).
  if (write && !open.can_write) return ErrorFromErrno(open.write_protected ? EROFS : EBADF);
  if (!write && !open.can_read) return ErrorFromErrno(EBADF);
  switch (open.kind) {
    case NodeKind::kNone:
    case NodeKind::kDirectory:
      return ErrorFromErrno(EISDIR);
    case NodeKind::kStream:
      if (offset) return ErrorFromErrno(ESPIPE);
      if (write) {
        standard_output_.append(out, n);
        *moved = n;
      } else {
        *moved = std::min(n, standard_input_.size() - standard_input_position_);
        // At the end of the input the count is zero, which is a success and means the end. The
        // position belongs to the platform, so all handles on standard input share it.
        std::memcpy(in, standard_input_.data() + standard_input_position_, *moved);
        standard_input_position_ += *moved;
      }
      break;
    case NodeKind::kDevice: {
      Device& device = devices_[open.path];
      // Only a FIFO refuses an offset. Other devices ignore it and read on from where the last
      // read stopped.
      if (device.setup.fifo && offset) return ErrorFromErrno(ESPIPE);
      if (write) {
        device.output.append(out, n);
        *moved = n;
      } else {
        *moved = std::min(n, device.setup.input.size() - device.input_position);
        std::memcpy(in, device.setup.input.data() + device.input_position, *moved);
        device.input_position += *moved;
      }
      break;
    }
    case NodeKind::kFile: {
      const int64_t at = offset ? *offset : open.position;
      if (at < 0) return ErrorFromErrno(EINVAL);
      std::string& bytes = files_[open.path].bytes;
      size_t start = static_cast<size_t>(at);
      if (write) {
        // Writing nothing must not lengthen the file, even when the position is past its end.
        if (n == 0) break;
        // A gap is filled with zeros: two bytes written at 5 into a file of 3 make it 7 long, with
        // zeros at 3 and 4.
        if (start + n > bytes.size()) bytes.resize(start + n, '\0');
        bytes.replace(start, n, out, n);
        *moved = n;
        // Mappings hold copies of the bytes, so they would go on showing the old ones without
        // this.
        ShowInMappings(open.path, start, out, n);
      } else if (start < bytes.size()) {
        *moved = std::min(n, bytes.size() - start);
        std::memcpy(in, bytes.data() + start, *moved);
      }
      break;
    }
  }
  // Streams and devices are counted too, but they read by a position of their own.
  if (!offset) open.position += static_cast<int64_t>(*moved);
  return PlatformError{};
}

PlatformError MemoryPlatform::ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                                     size_t* moved) {
  return Transfer(handle, /*write=*/false, offset, buffer, nullptr, n, moved);
}

PlatformError MemoryPlatform::WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                                      size_t* moved) {
  return Transfer(handle, /*write=*/true, offset, nullptr, buffer, n, moved);
}

PlatformError MemoryPlatform::Read(Handle handle, char* buffer, size_t n, size_t* moved) {
  return Transfer(handle, /*write=*/false, std::nullopt, buffer, nullptr, n, moved);
}

PlatformError MemoryPlatform::Write(Handle handle, const char* buffer, size_t n, size_t* moved) {
  return Transfer(handle, /*write=*/true, std::nullopt, nullptr, buffer, n, moved);
}

void MemoryPlatform::ShowInMappings(const std::string& path, size_t start, const char* bytes,
                                    size_t n) {
  for (auto& [address, mapping] : mappings_) {
    // A mapping keeps the size it was made with: of 6 bytes written at 8, one of size 10 takes the
    // first 2. A write beginning past its end is passed over, which also keeps the subtraction
    // below from wrapping.
    if (mapping.path != path || start >= mapping.size) continue;
    std::memcpy(mapping.bytes.get() + start, bytes, std::min(n, mapping.size - start));
  }
}

PlatformError MemoryPlatform::MapForReading(Handle handle, size_t limit, FileMapping* mapping) {
  return Map(handle, limit, /*writable=*/false, mapping);
}

PlatformError MemoryPlatform::MapForWriting(Handle handle, size_t limit, FileMapping* mapping) {
  return Map(handle, limit, /*writable=*/true, mapping);
}

PlatformError MemoryPlatform::Map(Handle handle, size_t limit, bool writable,
                                  FileMapping* mapping) {
  *mapping = FileMapping();
  auto it = handles_.find(handle);
  if (it == handles_.end()) return ErrorFromErrno(EBADF);
  if (it->second.kind != NodeKind::kFile) return ErrorFromErrno(ENODEV);
  // Must come before the access check: such a handle cannot write, so it would be answered with
  // EACCES.
  if (writable && it->second.write_protected) return ErrorFromErrno(EROFS);
  if (!(writable ? it->second.can_write : it->second.can_read)) return ErrorFromErrno(EACCES);
  const std::string& bytes = files_[it->second.path].bytes;
  const size_t size = std::min(bytes.size(), limit);
  // An empty file or a limit of zero is a success with the default mapping, and nothing is entered
  // in mappings_.
  if (size == 0) return PlatformError{};
  // A given-back mapping's node and bytes where they hold the size: a run
  // maps its target once.
  auto spare = std::find_if(spare_mappings_.begin(), spare_mappings_.end(),
                            [&](const auto& node) { return node.mapped().capacity >= size; });
  decltype(mappings_)::node_type node;
  if (spare != spare_mappings_.end()) {
    node = std::move(*spare);
    spare_mappings_.erase(spare);
  } else {
    Mapping made{{}, std::make_unique_for_overwrite<char[]>(size), size, size};
    // Read before the move. Moving the unique_ptr leaves the buffer where it is, so the address
    // stays right as the key.
    const char* const address = made.bytes.get();
    // A node cannot be made on its own, so the entry is put in and taken out at once. Both
    // branches then end with a loose node to fill.
    node = mappings_.extract(mappings_.emplace(address, std::move(made)).first);
  }
  Mapping& made = node.mapped();
  made.path = it->second.path;
  made.size = size;
  made.writable = writable;
  std::memcpy(made.bytes.get(), bytes.data(), size);
  *mapping = FileMapping{made.bytes.get(), size};
  // The address of the bytes is the key by which Unmap, ReadMapping and WriteMapping find the
  // mapping, so they need the start that was given out.
  node.key() = mapping->data;
  mappings_.insert(std::move(node));
  return PlatformError{};
}

void MemoryPlatform::Unmap(const FileMapping& mapping) {
  if (mapping.data == nullptr) return;
  auto it = mappings_.find(mapping.data);
  // The size must match too. A wrong one is a mistake of the calling code, so it fails the running
  // test instead of returning an error.
  if (it == mappings_.end() || it->second.size != mapping.size) {
    ADD_FAILURE() << "Unmap of a mapping that this platform did not make";
    return;
  }
  auto node = mappings_.extract(it);
  // The buffer lives on in the spare node for Map; beyond four it is freed, and the address is no
  // longer valid.
  if (spare_mappings_.size() < 4) spare_mappings_.push_back(std::move(node));
}

PlatformError MemoryPlatform::ReadMapping(const FileMapping& mapping, size_t offset, char* buffer,
                                          size_t n) {
  auto it = mappings_.find(mapping.data);
  if (it == mappings_.end() || offset + n > it->second.size) {
    ADD_FAILURE() << "ReadMapping outside a mapping that MapForReading made";
    return ErrorFromErrno(EFAULT);
  }
  // As a shared mapping does, it shows the file's bytes as they are now,
  // whoever changed them.
  auto file = files_.find(it->second.path);
  // The file may have shrunk since it was mapped. With 100 bytes mapped and 40 left, reading 20 at
  // 30 gives EIO, where a real mapping could raise SIGBUS.
  if (file == files_.end() || file->second.bytes.size() < offset + n) return ErrorFromErrno(EIO);
  std::memcpy(buffer, file->second.bytes.data() + offset, n);
  return PlatformError{};
}

PlatformError MemoryPlatform::WriteMapping(const FileMapping& mapping, size_t offset,
                                           const char* bytes, size_t n) {
  auto it = mappings_.find(mapping.data);
  if (it == mappings_.end() || offset + n > it->second.size) {
    ADD_FAILURE() << "WriteMapping outside a mapping that MapForWriting made";
    return ErrorFromErrno(EFAULT);
  }
  if (!it->second.writable) return ErrorFromErrno(EBADF);
  const std::string& path = it->second.path;
  auto file = files_.find(path);
  if (file == files_.end() || file->second.bytes.size() < offset + n) return ErrorFromErrno(EIO);
  // Replaces n bytes by n, so the file's length never changes through a mapping. ShowInMappings
  // then brings the copies up to date, this mapping's own included.
  file->second.bytes.replace(offset, n, bytes, n);
  ShowInMappings(path, offset, bytes, n);
  return PlatformError{};
}

PlatformError MemoryPlatform::GetFileIdentity(Handle handle, FileIdentity* identity) {
  *identity = FileIdentity{};
  auto it = handles_.find(handle);
  if (it == handles_.end()) return ErrorFromErrno(EBADF);
  // A handle on something other than a file is no error; it leaves the default identity.
  if (it->second.kind == NodeKind::kFile) {
    const File& file = files_[it->second.path];
    *identity = FileIdentity{1, file.inode, file.bytes.size()};
  }
  return PlatformError{};
}

PlatformError MemoryPlatform::Truncate(Handle handle, int64_t size) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return ErrorFromErrno(EBADF);
  // Asked first, since a write-protected handle cannot write and would get EINVAL below.
  if (it->second.write_protected) return ErrorFromErrno(EROFS);
  if (it->second.kind != NodeKind::kFile || !it->second.can_write || size < 0) {
    return ErrorFromErrno(EINVAL);
  }
  // Cuts the file or lengthens it with zeros. The handle's position stays, so a later write there
  // can open a gap that Transfer fills.
  files_[it->second.path].bytes.resize(static_cast<size_t>(size), '\0');
  return PlatformError{};
}

PlatformError MemoryPlatform::SyncFile(Handle handle) {
  if (handles_.count(handle) == 0) return ErrorFromErrno(EBADF);
  // Counts only syncs that succeed, of files and directories together.
  ++sync_count_;
  return PlatformError{};
}

PlatformError MemoryPlatform::SyncDirectory(const std::string& path) {
  const std::string& resolved = Resolve(path);
  const NodeKind kind = KindAt(resolved);
  if (kind == NodeKind::kNone) return MissingPathError(resolved);
  if (kind != NodeKind::kDirectory) return ErrorFromErrno(ENOTDIR);
  ++sync_count_;
  return PlatformError{};
}

PlatformError MemoryPlatform::GetDeviceInfo(Handle handle, DeviceInfo* info) {
  *info = DeviceInfo{};
  auto it = handles_.find(handle);
  if (it == handles_.end()) return ErrorFromErrno(EBADF);
  if (it->second.kind == NodeKind::kDevice) {
    const FakeDevice& device = devices_[it->second.path].setup;
    info->character_device = device.character_device;
    info->console = device.console;
  }
  return PlatformError{};
}

PlatformError MemoryPlatform::SetRawMode(Handle handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return ErrorFromErrno(EBADF);
  if (it->second.kind != NodeKind::kDevice || !devices_[it->second.path].setup.character_device) {
    return ErrorFromErrno(ENOTTY);
  }
  // Only consoles are noted for RestoreTerminals. Another character device accepts the call and
  // leaves no trace.
  if (devices_[it->second.path].setup.console) raw_terminals_.insert(it->second.path);
  return PlatformError{};
}

// ---- Devices.

PlatformError MemoryPlatform::OpenKeyboard(Handle* handle) {
  *handle = kNoHandle;
  if (!keyboard_present_) return ErrorFromErrno(ENXIO);
  *handle = NewHandle(OpenHandle{kKeyboardPath, NodeKind::kDevice, true, false, false, 0});
  return PlatformError{};
}

PlatformError MemoryPlatform::OpenSerialPort(int port, const SerialSettings& settings,
                                             Handle* handle) {
  *handle = kNoHandle;
  if (port != 1 && port != 2) return ErrorFromErrno(EINVAL);
  if (!serial_present_[port - 1]) return ErrorFromErrno(ENOENT);
  // Kept for serial_settings to give back; the last opening's settings replace earlier ones.
  serial_settings_[port - 1] = settings;
  *handle =
      NewHandle(OpenHandle{kSerialPortPaths[port - 1], NodeKind::kDevice, true, false, false, 0});
  return PlatformError{};
}

// ---- Names.

PlatformError MemoryPlatform::CurrentDirectory(std::string* path) {
  *path = current_directory_;
  return PlatformError{};
}

bool MemoryPlatform::PathExists(const std::string& path) {
  const std::string& resolved = Resolve(path);
  return !resolved.empty() && KindAt(resolved) != NodeKind::kNone;
}

PlatformError MemoryPlatform::ListDirectory(const std::string& path,
                                            std::vector<std::string>* names) {
  names->clear();
  const std::string& resolved = Resolve(path);
  NodeKind kind = KindAt(resolved);
  if (kind == NodeKind::kNone) return MissingPathError(resolved);
  if (kind != NodeKind::kDirectory) return ErrorFromErrno(ENOTDIR);
  // The set sorts the names and lists one once, even when two maps hold its path.
  std::set<std::string> found;
  auto consider = [&](const std::string& entry) {
    // Takes direct children only. The first test is for the root, which is its own parent and
    // would list itself.
    if (entry != resolved && IsAtOrBelow(entry, resolved) && Parent(entry) == resolved) {
      found.insert(entry.substr(entry.rfind('/') + 1));
    }
  };
  for (const auto& [entry, file] : files_) consider(entry);
  for (const std::string& entry : directories_) consider(entry);
  for (const auto& [entry, device] : devices_) consider(entry);
  names->assign(found.begin(), found.end());
  return PlatformError{};
}

// ---- Standard handles, the console and the process.

bool MemoryPlatform::IsConsole(StandardHandle which) { return console_[static_cast<int>(which)]; }

PlatformError MemoryPlatform::OpenStandardHandle(StandardHandle which, Handle* handle) {
  *handle = kNoHandle;
  const bool input = which == StandardHandle::kInput;
  const std::string& file = input ? standard_input_file_ : standard_output_file_;
  if (!file.empty()) {
    PlatformError error =
        OpenResolved(file, input ? Access::kRead : Access::kWrite, /*create=*/false, handle);
    // Redirected output goes on after what the file holds. The name is used as a key without
    // Resolve, here and in WriteStandardOutput, so it must be in resolved form.
    if (error.ok() && !input) handles_[*handle].position = files_[file].bytes.size();
    return error;
  }
  OpenHandle open;
  open.path = input ? kStandardInputPath : kStandardOutputPath;
  open.kind = NodeKind::kStream;
  open.can_read = input;
  open.can_write = !input;
  *handle = NewHandle(open);
  return PlatformError{};
}

bool MemoryPlatform::WriteStandardOutput(std::string_view bytes) {
  // Without a file under that name the bytes are collected in standard_output_, where writes
  // through a stream handle go too, so the two stay in order.
  auto file = files_.find(standard_output_file_);
  if (file == files_.end()) {
    standard_output_ += bytes;
  } else {
    file->second.bytes += bytes;
  }
  return true;
}

void MemoryPlatform::WaitForKey() {
  ++wait_for_key_count_;
  // Keys typed ahead are thrown away, so that only a key pressed after the call counts. With "ab"
  // typed ahead and "xy" to come, "ab" is discarded, "x" taken and "y" left.
  discarded_keys_ += type_ahead_;
  type_ahead_.clear();
  // With no key left the call returns at once, since waiting would hang the test.
  if (!keys_.empty()) {
    keys_taken_ += keys_[0];
    keys_.erase(0, 1);
  }
}

void MemoryPlatform::Pause(int milliseconds) {
  // Nobody sleeps: the clock is moved on instead, so code that measures the pause sees it pass.
  clock_ += milliseconds;
  paused_milliseconds_ += milliseconds;
}

void MemoryPlatform::StopTerminalEcho() {
  // Output that goes elsewhere than to a console has no echo to stop.
  if (IsConsole(StandardHandle::kOutput)) terminal_echo_stopped_ = true;
}

void MemoryPlatform::RestoreTerminals() {
  raw_terminals_.clear();
  terminal_echo_stopped_ = false;
  // Counts each call, also one that finds nothing to restore.
  ++restore_terminals_count_;
}

}  // namespace morvit
