/*
 * Plays a file system, its devices, the terminals and the clock in memory, for tests of code that
 * works through the platform interface. A test sets up files, devices and injections, runs the
 * code, then reads back contents, counts and the log. Calls that can fail go one way: Log records
 * the call, Due decides whether an injection falls on it, and the outcome goes both to the caller
 * and into the log entry. Paths are kept in the absolute form Resolve gives, so plain string
 * comparison finds them. Open handles refer to paths, so two handles on one file share its bytes.
 */
#include "services/platform/fake_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "gtest/gtest.h"

namespace morvit {
namespace {

// The first handle given out, as on DOS, where 0 to 4 are the standard
// handles; the lowest free one from there is used.
constexpr Handle kFirstHandle = 5;

// Expects a resolved path: "/a/b" gives "/a" and "/a" gives "/". The root is its own parent, so a
// loop that climbs with this needs its own reason to stop.
std::string Parent(const std::string& resolved) {
  size_t slash = resolved.rfind('/');
  if (slash == 0 || slash == std::string::npos) return "/";
  return resolved.substr(0, slash);
}

// The character after the prefix must be a slash, or "/ab" would count as lying below "/a". The
// root is handled first because it already ends in the slash that the test looks for.
bool IsAtOrBelow(const std::string& path, const std::string& directory) {
  if (directory == "/") return true;
  return path == directory ||
         (path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
          path[directory.size()] == '/');
}

}  // namespace

// The switch has no default, so that a compiler that warns about unhandled enumerators points at a
// kind added without a name. The "?" is left for a value outside the enumeration.
const char* CallKindName(CallKind kind) {
  switch (kind) {
    case CallKind::kAny:
      return "any";
    case CallKind::kOpen:
      return "open";
    case CallKind::kCreate:
      return "create";
    case CallKind::kClose:
      return "close";
    case CallKind::kReadAt:
      return "read_at";
    case CallKind::kWriteAt:
      return "write_at";
    case CallKind::kRead:
      return "read";
    case CallKind::kDeviceInfo:
      return "device_info";
    case CallKind::kMapForReading:
      return "map_for_reading";
    case CallKind::kUnmap:
      return "unmap";
    case CallKind::kSetRawMode:
      return "set_raw_mode";
    case CallKind::kOpenKeyboard:
      return "open_keyboard";
    case CallKind::kOpenSerialPort:
      return "open_serial_port";
    case CallKind::kCurrentDirectory:
      return "current_directory";
    case CallKind::kListDirectory:
      return "list_directory";
    case CallKind::kWriteStandardOutput:
      return "write_standard_output";
    case CallKind::kWaitForKey:
      return "wait_for_key";
    case CallKind::kPause:
      return "pause";
    case CallKind::kIgnoreInterruptKey:
      return "ignore_interrupt_key";
    case CallKind::kRestoreInterruptKey:
      return "restore_interrupt_key";
    case CallKind::kStopTerminalEcho:
      return "stop_terminal_echo";
    case CallKind::kRestoreTerminals:
      return "restore_terminals";
    case CallKind::kReserveWorkingMemory:
      return "reserve_working_memory";
  }
  return "?";
}

FakePlatform::FakePlatform() {
  directories_.insert("/");
  // Goes through AddDirectory so that the parents of the starting directory exist as well;
  // otherwise a file created there could be opened while its upper directories were reported
  // missing.
  AddDirectory(current_directory_);
  SetKeyboardPresent(true);
}

FakePlatform::~FakePlatform() = default;

// ---- Setting up.

std::string FakePlatform::Resolve(const std::string& path) const {
  // An empty path stays empty instead of becoming the current directory, so that opening it fails
  // with ENOENT and PathExists answers false.
  if (path.empty()) return path;
  std::string full = path[0] == '/' ? path : current_directory_ + "/" + path;
  std::vector<std::string> parts;
  size_t start = 0;
  // The bound includes full.size() so that the last component is taken too; setting start to end +
  // 1 after it ends the loop. Empty parts from doubled or trailing slashes are dropped below.
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      // With the current directory "/a/b", "../x" becomes "/a/x". A ".." at the root has nothing
      // to remove and is ignored. This works on the text alone, without asking whether the
      // directory exists.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string resolved;
  for (const std::string& part : parts) resolved += "/" + part;
  return resolved.empty() ? "/" : resolved;
}

void FakePlatform::AddDirectory(const std::string& path) {
  // Climbs towards the root and stops at the first directory already known. That is enough because
  // a directory is added together with its parents, so those of a known one are known too.
  for (std::string dir = Resolve(path); directories_.insert(dir).second; dir = Parent(dir)) {
  }
}

void FakePlatform::AddFile(const std::string& path, std::string_view bytes, bool read_only) {
  std::string resolved = Resolve(path);
  AddDirectory(Parent(resolved));
  // A file already at this path is replaced, bytes and read-only mark together. Handles open on it
  // see the new bytes, since they look the file up by path at each transfer.
  files_[resolved] = File{std::string(bytes), read_only};
}

void FakePlatform::AddDevice(const std::string& path, const FakeDevice& device) {
  std::string resolved = Resolve(path);
  AddDirectory(Parent(resolved));
  // Adding a device again starts it afresh: its input is read from the beginning and its collected
  // output is empty.
  devices_[resolved] = Device{device, 0, {}};
}

void FakePlatform::AddReadOnlyFileSystem(const std::string& mount_point) {
  std::string resolved = Resolve(mount_point);
  AddDirectory(resolved);
  read_only_mounts_.push_back(resolved);
}

void FakePlatform::SetCurrentDirectory(const std::string& path) {
  current_directory_ = Resolve(path);
  AddDirectory(current_directory_);
}

void FakePlatform::SetKeyboardInput(std::string_view bytes) {
  auto it = devices_.find(kKeyboardPath);
  // Without a keyboard there is nothing to hold the input and it is dropped, so
  // SetKeyboardPresent(true) has to come first if the keyboard was taken away.
  if (it == devices_.end()) return;
  it->second.setup.input = bytes;
  it->second.input_position = 0;
}

void FakePlatform::SetKeyboardPresent(bool present) {
  keyboard_present_ = present;
  if (present) {
    // A keyboard already present is left alone, so that calling this twice does not lose the input
    // set for it.
    if (devices_.count(kKeyboardPath) == 0) AddDevice(kKeyboardPath, FakeDevice::Terminal());
  } else {
    devices_.erase(kKeyboardPath);
  }
}

void FakePlatform::AddSerialPort(int port, std::string_view input) {
  // Ports are numbered from 1 and the arrays from 0, hence port - 1 below; a number other than 1
  // or 2 is ignored.
  if (port != 1 && port != 2) return;
  serial_present_[port - 1] = true;
  AddDevice(kSerialPortPaths[port - 1], FakeDevice::CharacterDevice(std::string(input)));
}

void FakePlatform::SetConsole(StandardHandle which, bool console) {
  console_[static_cast<int>(which)] = console;
}

// ---- Injections and the log.

void FakePlatform::Inject(const Injection& injection) {
  ArmedInjection armed{injection, 0, false};
  // Calls are logged and matched under resolved paths, so the injection's path is brought to the
  // same form. It is resolved against the directory current now, not the one current when the call
  // comes. An empty path stays empty and matches calls on every path.
  if (!armed.injection.path.empty()) armed.injection.path = Resolve(armed.injection.path);
  injections_.push_back(armed);
}

Injection Injection::Fail(CallKind kind, int posix_errno) {
  Injection injection;
  injection.kind = kind;
  injection.posix_errno = posix_errno;
  return injection;
}

// Leaves the errno alone: the call moves at most this many bytes and still succeeds. An injection
// with both a length and an errno moves the bytes first and then fails.
Injection Injection::Short(CallKind kind, size_t bytes) {
  Injection injection;
  injection.kind = kind;
  injection.short_transfer = bytes;
  return injection;
}

void FakePlatform::FailOnce(CallKind kind, int nth, int posix_errno) {
  // Counting starts when the injection is added, so nth is 1 for the next matching call, whatever
  // the log already holds. With nth 3, two calls pass, the third fails and the fourth passes
  // again.
  Inject(Injection::Fail(kind, posix_errno).At(nth));
}

void FakePlatform::FailFromThenOn(CallKind kind, int nth, int posix_errno) {
  Inject(Injection::Fail(kind, posix_errno).At(nth).FromThenOn());
}

void FakePlatform::ShortTransfer(CallKind kind, int nth, size_t bytes) {
  Inject(Injection::Short(kind, bytes).At(nth));
}

void FakePlatform::ClearInjections() { injections_.clear(); }

std::optional<Injection> FakePlatform::Due(CallKind kind, const std::string& path) {
  // A forbidden call fails with EPERM as well as failing the test in Log, so it has no effect on
  // the fake's state. It returns before the counting, and armed injections do not see it.
  if (forbidden_.count(kind)) return Injection::Fail(kind, EPERM);
  std::optional<Injection> due;
  for (ArmedInjection& armed : injections_) {
    if (armed.spent) continue;
    if (armed.injection.kind != CallKind::kAny && armed.injection.kind != kind) continue;
    if (!armed.injection.path.empty() && armed.injection.path != path) continue;
    // The loop goes on after a match so that each armed injection counts this call. If several
    // fall due together, the one added first is used, and the other one-time ones are spent with
    // it.
    ++armed.seen;
    if (armed.seen < armed.injection.nth) continue;
    if (!armed.injection.from_then_on) armed.spent = true;
    if (!due) due = armed.injection;
  }
  // An interrupted call is one the system layer repeats, so callers do not get to see EINTR. The
  // injection is counted and spent, and the call goes on as if none were due.
  if (due && due->posix_errno == EINTR) return std::nullopt;
  return due;
}

bool FakePlatform::FailedByInjection(FakeCall& call) {
  std::optional<Injection> due = Due(call.kind, call.path);
  // A short transfer without an errno is no failure. This is for calls that only succeed or fail;
  // TransferCall asks Due itself because it also needs the length.
  if (!due || due->posix_errno == 0) return false;
  call.result = ErrorFromErrno(due->posix_errno);
  return true;
}

// The entry is added before the outcome is known, so failed calls are in the log too. Callers fill
// in the result and the other fields through the returned reference.
FakeCall& FakePlatform::Log(CallKind kind, const std::string& path, Handle handle) {
  if (forbidden_.count(kind)) {
    ADD_FAILURE() << "forbidden platform call " << CallKindName(kind) << " " << path;
  }
  FakeCall call;
  call.kind = kind;
  call.path = path;
  call.handle = handle;
  calls_.push_back(call);
  return calls_.back();
}

std::vector<FakeCall> FakePlatform::CallsOf(CallKind kind) const {
  std::vector<FakeCall> result;
  for (const FakeCall& call : calls_) {
    if (call.kind == kind) result.push_back(call);
  }
  return result;
}

size_t FakePlatform::CountOf(CallKind kind) const {
  return std::count_if(calls_.begin(), calls_.end(),
                       [kind](const FakeCall& call) { return call.kind == kind; });
}

// ---- Reading back.

std::optional<std::string> FakePlatform::FileContents(const std::string& path) const {
  auto it = files_.find(Resolve(path));
  if (it == files_.end()) return std::nullopt;
  return it->second.bytes;
}

bool FakePlatform::HasFile(const std::string& path) const {
  return files_.count(Resolve(path)) != 0;
}

bool FakePlatform::HasDirectory(const std::string& path) const {
  return directories_.count(Resolve(path)) != 0;
}

std::string FakePlatform::DeviceOutput(const std::string& path) const {
  auto it = devices_.find(Resolve(path));
  // An unknown device and one that nothing was written to both give an empty string.
  return it == devices_.end() ? std::string() : it->second.output;
}

int64_t FakePlatform::BytesRead(const std::string& path) const {
  // Counts are kept by path and add up over all handles, including those closed since. They grow
  // only in Transfer, so bytes looked at through a mapping are not in them.
  auto it = bytes_read_.find(Resolve(path));
  return it == bytes_read_.end() ? 0 : it->second;
}

int64_t FakePlatform::BytesWritten(const std::string& path) const {
  auto it = bytes_written_.find(Resolve(path));
  return it == bytes_written_.end() ? 0 : it->second;
}

std::vector<std::string> FakePlatform::OpenPaths() const {
  std::vector<std::string> paths;
  // A path open through two handles is listed twice, which lets a test find a handle that was left
  // open.
  for (const auto& [handle, open] : handles_) paths.push_back(open.path);
  return paths;
}

std::optional<SerialSettings> FakePlatform::serial_settings(int port) const {
  if (port != 1 && port != 2) return std::nullopt;
  return serial_settings_[port - 1];
}

// ---- Files.

FakePlatform::NodeKind FakePlatform::KindAt(const std::string& resolved) const {
  // The order matters if a path was set up as more than one kind: a file hides a directory, and a
  // directory hides a device.
  if (files_.count(resolved)) return NodeKind::kFile;
  if (directories_.count(resolved)) return NodeKind::kDirectory;
  if (devices_.count(resolved)) return NodeKind::kDevice;
  return NodeKind::kNone;
}

bool FakePlatform::OnReadOnlyFileSystem(const std::string& resolved) const {
  return std::any_of(read_only_mounts_.begin(), read_only_mounts_.end(),
                     [&](const std::string& mount) { return IsAtOrBelow(resolved, mount); });
}

PlatformError FakePlatform::MissingPathError(const std::string& resolved) const {
  if (resolved.empty()) return ErrorFromErrno(ENOENT);
  std::string dir = Parent(resolved);
  if (KindAt(dir) == NodeKind::kDirectory) return ErrorFromErrno(ENOENT);
  // The system says ENOENT for a missing directory too; PosixPlatform tells
  // the two apart by looking at the directory, and so does this.
  for (;; dir = Parent(dir)) {
    // The nearest ancestor that exists decides. For "/a/b/c" with "/a" a directory and no "/a/b",
    // the code is kPathNotFound with errno ENOENT; with "/a" a file, it is ENOTDIR. The climb ends
    // at the root at the latest, which the constructor adds.
    NodeKind kind = KindAt(dir);
    if (kind == NodeKind::kDirectory) {
      PlatformError error = ErrorFromErrno(ENOENT);
      error.code = DosErrorCode::kPathNotFound;
      return error;
    }
    if (kind != NodeKind::kNone) return ErrorFromErrno(ENOTDIR);
  }
}

Handle FakePlatform::NewHandle(const OpenHandle& open) {
  // The lowest free number is taken, so a closed handle's number comes back: with 5 and 6 open,
  // closing 5 makes the next one 5 again.
  Handle handle = kFirstHandle;
  while (handles_.count(handle)) ++handle;
  handles_[handle] = open;
  return handle;
}

const std::string& FakePlatform::PathOf(Handle handle) const {
  // Static because the function returns a reference; a handle that is not open is logged with this
  // empty path.
  static const std::string kNone;
  auto it = handles_.find(handle);
  return it == handles_.end() ? kNone : it->second.path;
}

PlatformError FakePlatform::OpenResolved(CallKind kind, const std::string& resolved, Access access,
                                         bool create, Handle* handle) {
  *handle = kNoHandle;
  FakeCall& call = Log(kind, resolved);
  // Writes the outcome into the log entry and returns it. The handle is read when this runs, so on
  // success NewHandle has to come before it.
  auto finish = [&](const PlatformError& result) {
    call.handle = *handle;
    call.result = result;
    return result;
  };
  if (FailedByInjection(call)) return call.result;
  if (resolved.size() > maximum_path_length_) return finish(ErrorFromErrno(ENAMETOOLONG));

  OpenHandle open;
  open.path = resolved;
  open.kind = KindAt(resolved);
  open.can_read = access != Access::kWrite;
  open.can_write = access != Access::kRead;
  switch (open.kind) {
    case NodeKind::kNone:
      // A creation needs an existing parent directory and does not make one. The missing path is
      // reported before the write protection is looked at.
      if (!create || resolved.empty() || KindAt(Parent(resolved)) != NodeKind::kDirectory) {
        return finish(MissingPathError(resolved));
      }
      if (OnReadOnlyFileSystem(resolved)) return finish(ErrorFromErrno(EROFS));
      files_[resolved] = File{};
      open.kind = NodeKind::kFile;
      break;
    case NodeKind::kDirectory:
      // A directory can be opened for reading, but a transfer on that handle then fails with
      // EISDIR.
      if (open.can_write) return finish(ErrorFromErrno(EISDIR));
      break;
    case NodeKind::kDevice:
      break;
    case NodeKind::kFile:
      if (!open.can_write) break;
      if (OnReadOnlyFileSystem(resolved)) {
        // A creation cannot fall back; an opening is retried for reading.
        if (create) return finish(ErrorFromErrno(EROFS));
        // The opening succeeds for reading only, and the mark makes a later write fail with EROFS
        // instead of the EBADF of an ordinary read-only handle. This comes before the file's own
        // read-only mark, which is not looked at on such a file system.
        open.can_write = false;
        open.can_read = true;
        open.write_protected = true;
      } else if (files_[resolved].read_only) {
        return finish(ErrorFromErrno(EACCES));
      }
      break;
  }
  *handle = NewHandle(open);
  return finish(PlatformError{});
}

PlatformError FakePlatform::Open(const std::string& path, Access access, Handle* handle) {
  return OpenResolved(CallKind::kOpen, Resolve(path), access, /*create=*/false, handle);
}

PlatformError FakePlatform::Create(const std::string& path, Handle* handle) {
  return OpenResolved(CallKind::kCreate, Resolve(path), Access::kWrite, /*create=*/true, handle);
}

PlatformError FakePlatform::Close(Handle handle) {
  FakeCall& call = Log(CallKind::kClose, PathOf(handle), handle);
  // FailedByInjection is not used here, because the handle has to be released even if the close is
  // made to fail. Closing the same number again then gives EBADF, unless it was given out anew.
  std::optional<Injection> due = Due(CallKind::kClose, call.path);
  bool was_open = handles_.erase(handle) != 0;
  if (due && due->posix_errno != 0) {
    call.result = ErrorFromErrno(due->posix_errno);
  } else if (!was_open) {
    call.result = ErrorFromErrno(EBADF);
  }
  return call.result;
}

PlatformError FakePlatform::Transfer(OpenHandle& open, bool write, int64_t offset, char* in,
                                     const char* out, size_t n, size_t* moved) {
  *moved = 0;
  if (write && !open.can_write) return ErrorFromErrno(open.write_protected ? EROFS : EBADF);
  if (!write && !open.can_read) return ErrorFromErrno(EBADF);
  switch (open.kind) {
    case NodeKind::kNone:
    case NodeKind::kDirectory:
      return ErrorFromErrno(EISDIR);
    case NodeKind::kDevice: {
      // The input position belongs to the device and not to the handle, so two handles on one
      // device take turns at the same input. The offset is ignored, and writes are appended in the
      // order they come.
      Device& device = devices_[open.path];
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
      if (offset < 0) return ErrorFromErrno(EINVAL);
      std::string& bytes = files_[open.path].bytes;
      size_t start = static_cast<size_t>(offset);
      if (write) {
        // A write of no bytes past the end must not lengthen the file, so it leaves before the
        // resize.
        if (n == 0) break;
        // A gap before the write is filled with zero bytes: writing 2 bytes at 5 in a file of 3
        // gives 7 bytes, with zeros at 3 and 4.
        if (start + n > bytes.size()) bytes.resize(start + n, '\0');
        bytes.replace(start, n, out, n);
        *moved = n;
        for (auto& [address, mapping] : mappings_) {
          // A mapping shows later writes to its file but keeps its size. With 10 bytes mapped, a
          // write of 4 at 8 changes the last 2 of them; one that starts at 10 or beyond changes
          // none.
          if (mapping.path != open.path || start >= mapping.size) continue;
          std::memcpy(mapping.bytes.get() + start, out, std::min(n, mapping.size - start));
        }
      } else if (start < bytes.size()) {
        *moved = std::min(n, bytes.size() - start);
        // A read that starts at or past the end does not get here: it moves nothing and succeeds,
        // which is how the caller learns of the end of the file.
        std::memcpy(in, bytes.data() + start, *moved);
      }
      break;
    }
  }
  (write ? bytes_written_ : bytes_read_)[open.path] += static_cast<int64_t>(*moved);
  return PlatformError{};
}

PlatformError FakePlatform::TransferCall(CallKind kind, Handle handle, int64_t offset, char* in,
                                         const char* out, size_t n, size_t* moved) {
  *moved = 0;
  const bool write = kind == CallKind::kWriteAt;
  FakeCall& call = Log(kind, PathOf(handle), handle);
  call.offset = offset;
  call.size = n;
  if (write) call.data.assign(out, n);

  std::optional<Injection> due = Due(kind, call.path);
  PlatformError result;
  // An errno without a length fails the call before anything moves. With a length too, the
  // transfer below runs first and the errno is applied after it.
  if (due && due->posix_errno != 0 && !due->short_transfer) {
    result = ErrorFromErrno(due->posix_errno);
  } else if (auto it = handles_.find(handle); it == handles_.end()) {
    result = ErrorFromErrno(EBADF);
  } else {
    OpenHandle& open = it->second;
    size_t limit = due && due->short_transfer ? std::min(n, *due->short_transfer) : n;
    const bool sequential = kind == CallKind::kRead;
    // Only Read uses and advances the handle's own position; ReadAt and WriteAt leave it where it
    // was. Read passes an offset of -1, which appears in the log but is not used.
    result = Transfer(open, write, sequential ? open.position : offset, in, out, limit, moved);
    if (sequential) open.position += static_cast<int64_t>(*moved);
    // An error of the transfer itself is kept in preference to the injected one.
    if (result.ok() && due && due->posix_errno != 0) result = ErrorFromErrno(due->posix_errno);
  }
  // PosixPlatform reports a write that ran out of room as a short transfer.
  if (write && ErrnoMeansNoRoom(result.posix_errno)) result = PlatformError{};
  call.moved = *moved;
  call.result = result;
  return result;
}

PlatformError FakePlatform::ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                                   size_t* moved) {
  return TransferCall(CallKind::kReadAt, handle, offset, buffer, nullptr, n, moved);
}

PlatformError FakePlatform::WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                                    size_t* moved) {
  return TransferCall(CallKind::kWriteAt, handle, offset, nullptr, buffer, n, moved);
}

PlatformError FakePlatform::Read(Handle handle, char* buffer, size_t n, size_t* moved) {
  return TransferCall(CallKind::kRead, handle, -1, buffer, nullptr, n, moved);
}

PlatformError FakePlatform::MapForReading(Handle handle, size_t limit, FileMapping* mapping) {
  *mapping = FileMapping();
  FakeCall& call = Log(CallKind::kMapForReading, PathOf(handle), handle);
  if (FailedByInjection(call)) return call.result;
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    call.result = ErrorFromErrno(EBADF);
  } else if (it->second.kind != NodeKind::kFile) {
    call.result = ErrorFromErrno(ENODEV);
  } else if (!it->second.can_read) {
    call.result = ErrorFromErrno(EACCES);
  } else {
    const std::string& bytes = files_[it->second.path].bytes;
    const size_t size = std::min(bytes.size(), limit);
    // An empty file or a limit of 0 gives an empty mapping and no error; nothing is recorded for
    // it.
    if (size == 0) return call.result;
    Mapping made{it->second.path, std::make_unique<char[]>(size), size};
    std::memcpy(made.bytes.get(), bytes.data(), size);
    *mapping = FileMapping{made.bytes.get(), size};
    // Moving the owner does not move the bytes, so the address handed out stays valid as the key.
    // The entry is independent of the handle and lives until Unmap, even after Close.
    mappings_.emplace(mapping->data, std::move(made));
  }
  return call.result;
}

void FakePlatform::Unmap(const FileMapping& mapping) {
  Log(CallKind::kUnmap);
  // MapForReading hands out an empty mapping for an empty file, so giving one back is allowed.
  if (mapping.data == nullptr) return;
  auto it = mappings_.find(mapping.data);
  // The size must match as well as the address. A mapping already given back is no longer in the
  // map, so unmapping it again normally fails the test.
  if (it == mappings_.end() || it->second.size != mapping.size) {
    ADD_FAILURE() << "Unmap of a mapping that MapForReading did not make";
    return;
  }
  mappings_.erase(it);
}

PlatformError FakePlatform::GetDeviceInfo(Handle handle, DeviceInfo* info) {
  *info = DeviceInfo{};
  FakeCall& call = Log(CallKind::kDeviceInfo, PathOf(handle), handle);
  // The branch is empty because FailedByInjection has already put the error into call.result. A
  // file or directory passes all the branches and keeps the default info.
  if (FailedByInjection(call)) {
  } else if (auto it = handles_.find(handle); it == handles_.end()) {
    call.result = ErrorFromErrno(EBADF);
  } else if (it->second.kind == NodeKind::kDevice) {
    const FakeDevice& device = devices_[it->second.path].setup;
    info->character_device = device.character_device;
    info->console = device.console;
  }
  return call.result;
}

PlatformError FakePlatform::SetRawMode(Handle handle) {
  FakeCall& call = Log(CallKind::kSetRawMode, PathOf(handle), handle);
  if (FailedByInjection(call)) {
  } else if (auto it = handles_.find(handle); it == handles_.end()) {
    call.result = ErrorFromErrno(EBADF);
  } else if (it->second.kind != NodeKind::kDevice ||
             !devices_[it->second.path].setup.character_device) {
    call.result = ErrorFromErrno(ENOTTY);
  } else if (devices_[it->second.path].setup.console) {
    // A character device that is no console, such as a serial line, accepts the call but is not
    // recorded. The entry is kept by path, so closing the handle does not remove it;
    // RestoreTerminals does.
    raw_terminals_.insert(it->second.path);
  }
  return call.result;
}

// ---- Devices.

PlatformError FakePlatform::OpenKeyboard(Handle* handle) {
  *handle = kNoHandle;
  FakeCall& call = Log(CallKind::kOpenKeyboard, kKeyboardPath);
  if (FailedByInjection(call)) {
  } else if (!keyboard_present_) {
    call.result = ErrorFromErrno(ENXIO);
  } else {
    *handle = NewHandle(OpenHandle{kKeyboardPath, NodeKind::kDevice, true, false, false, 0});
  }
  call.handle = *handle;
  return call.result;
}

PlatformError FakePlatform::OpenSerialPort(int port, const SerialSettings& settings,
                                           Handle* handle) {
  *handle = kNoHandle;
  // Checked before the log entry is made, since the path is looked up by port - 1; a bad number is
  // logged with an empty path.
  const bool valid = port == 1 || port == 2;
  FakeCall& call =
      Log(CallKind::kOpenSerialPort, valid ? kSerialPortPaths[port - 1] : std::string());
  if (FailedByInjection(call)) {
  } else if (!valid) {
    call.result = ErrorFromErrno(EINVAL);
  } else if (!serial_present_[port - 1]) {
    call.result = ErrorFromErrno(ENOENT);
  } else {
    // Settings are stored only when the opening succeeds, so a failed attempt leaves those of the
    // last successful one.
    serial_settings_[port - 1] = settings;
    *handle = NewHandle(OpenHandle{call.path, NodeKind::kDevice, true, false, false, 0});
  }
  call.handle = *handle;
  return call.result;
}

// ---- Names.

PlatformError FakePlatform::CurrentDirectory(std::string* path) {
  FakeCall& call = Log(CallKind::kCurrentDirectory);
  if (FailedByInjection(call)) return call.result;
  *path = current_directory_;
  return call.result;
}

// Neither logged nor open to injections, so a test that counts calls does not see these questions.
bool FakePlatform::PathExists(const std::string& path) {
  std::string resolved = Resolve(path);
  return !resolved.empty() && KindAt(resolved) != NodeKind::kNone;
}

PlatformError FakePlatform::ListDirectory(const std::string& path,
                                          std::vector<std::string>* names) {
  names->clear();
  std::string resolved = Resolve(path);
  FakeCall& call = Log(CallKind::kListDirectory, resolved);
  if (FailedByInjection(call)) return call.result;
  NodeKind kind = KindAt(resolved);
  if (kind == NodeKind::kNone) {
    call.result = MissingPathError(resolved);
    return call.result;
  }
  if (kind != NodeKind::kDirectory) {
    call.result = ErrorFromErrno(ENOTDIR);
    return call.result;
  }
  std::set<std::string> found;
  auto consider = [&](const std::string& entry) {
    // Only direct entries count: for "/a", "/a/b" gives "b" and "/a/b/c" gives nothing. The first
    // condition keeps the root out of its own listing, as it is its own parent.
    if (entry != resolved && IsAtOrBelow(entry, resolved) && Parent(entry) == resolved) {
      found.insert(entry.substr(entry.rfind('/') + 1));
    }
  };
  for (const auto& [entry, file] : files_) consider(entry);
  for (const std::string& entry : directories_) consider(entry);
  for (const auto& [entry, device] : devices_) consider(entry);
  // The set gives the names in byte order and once each, so the listing does not depend on the
  // order of setting up.
  names->assign(found.begin(), found.end());
  return call.result;
}

// ---- Standard handles, the console and the process.

bool FakePlatform::IsConsole(StandardHandle which) { return console_[static_cast<int>(which)]; }

void FakePlatform::WriteStandardOutput(std::string_view bytes) {
  Log(CallKind::kWriteStandardOutput).data = bytes;
  standard_output_ += bytes;
}

void FakePlatform::WaitForKey() {
  FakeCall& call = Log(CallKind::kWaitForKey);
  ++wait_for_key_count_;
  // Keys typed before the wait are thrown away and do not end it; only a key from keys_ does. With
  // none left the call returns at once, so a test cannot hang here.
  discarded_keys_ += type_ahead_;
  type_ahead_.clear();
  if (!keys_.empty()) {
    call.data = keys_.substr(0, 1);
    keys_taken_ += keys_[0];
    keys_.erase(0, 1);
  }
}

void FakePlatform::Pause(int milliseconds) {
  Log(CallKind::kPause).offset = milliseconds;
  // No time really passes: the fake clock jumps ahead, and the sum of all pauses is kept for the
  // test.
  clock_ += milliseconds;
  paused_milliseconds_ += milliseconds;
}

void FakePlatform::IgnoreInterruptKey() {
  Log(CallKind::kIgnoreInterruptKey);
  interrupt_key_ignored_ = true;
}

void FakePlatform::RestoreInterruptKey() {
  Log(CallKind::kRestoreInterruptKey);
  interrupt_key_ignored_ = false;
}

void FakePlatform::StopTerminalEcho() {
  Log(CallKind::kStopTerminalEcho);
  // The call is logged either way, but echo is stopped only if standard output is set up as a
  // console.
  if (IsConsole(StandardHandle::kOutput)) terminal_echo_stopped_ = true;
}

void FakePlatform::RestoreTerminals() {
  Log(CallKind::kRestoreTerminals);
  // Undoes both SetRawMode and StopTerminalEcho, for every terminal at once, and does so however
  // often it is called.
  raw_terminals_.clear();
  terminal_echo_stopped_ = false;
  ++restore_terminals_count_;
}

bool FakePlatform::ReserveWorkingMemory() {
  Log(CallKind::kReserveWorkingMemory);
  return reserve_result_;
}

}  // namespace morvit
