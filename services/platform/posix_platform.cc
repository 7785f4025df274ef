#include "services/platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "services/platform/posix_signals.h"
#include "services/platform/terminfo_entry.h"

namespace morvit {

TransferOutcome TransferFully(size_t n, const TransferStep& step,
                              const std::function<bool()>& go_on) {
  TransferOutcome outcome;
  while (outcome.moved < n) {
    int error = 0;
    long result = step(outcome.moved, &error);
    if (result > 0) {
      outcome.moved += static_cast<size_t>(result);
    } else if (result == 0) {
      break;
    } else if (error != EINTR || (go_on && !go_on())) {
      outcome.error = error != 0 ? error : EIO;
      break;
    }
  }
  return outcome;
}

namespace {

// The data area the program's fixed data, stack and text store share: 64
// KiB, and made present at start rather than promised, so that a program
// short of memory says so before it opens anything.
constexpr size_t kWorkingMemoryBytes = size_t{64} << 10;

// True when the folder that would hold the file named by path exists.
bool ParentIsDirectory(const std::string& path) {
  std::string::size_type end = path.find_last_not_of('/');
  if (end == std::string::npos) return true;
  std::string::size_type slash = path.rfind('/', end);
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat status;
  return stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A missing file is told apart from a missing folder here, since open()
// reports both as ENOENT.
PlatformError OpeningError(const std::string& path, int error) {
  PlatformError result = ErrorFromErrno(error);
  if (error == ENOTDIR) {
    result.code = DosErrorCode::kPathNotFound;
  } else if (error == ENOENT) {
    result.code =
        ParentIsDirectory(path) ? DosErrorCode::kFileNotFound : DosErrorCode::kPathNotFound;
  }
  return result;
}

PlatformError UnitError(int error) {
  PlatformError result = ErrorFromErrno(error);
  result.failure = DeviceFailure::kUnknownUnit;
  return result;
}

std::optional<speed_t> SerialSpeed(int speed) {
  static constexpr std::pair<int, speed_t> kSpeeds[] = {
      {75, B75},       {110, B110},     {150, B150},     {300, B300},       {600, B600},
      {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},     {9600, B9600},
      {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
  };
  for (const auto& [bits_per_second, code] : kSpeeds) {
    if (bits_per_second == speed) return code;
  }
  return std::nullopt;
}

// The character-format bits of c_cflag for the settings, or nothing when the
// settings are not ones a port can take.
std::optional<tcflag_t> SerialFormat(const SerialSettings& settings) {
  tcflag_t format;
  switch (settings.data_bits) {
    case 5:
      format = CS5;
      break;
    case 6:
      format = CS6;
      break;
    case 7:
      format = CS7;
      break;
    case 8:
      format = CS8;
      break;
    default:
      return std::nullopt;
  }
  switch (settings.parity) {
    case 'N':
      break;
    case 'E':
      format |= PARENB;
      break;
    case 'O':
      format |= PARENB | PARODD;
      break;
    case 'M':
      format |= PARENB | CMSPAR | PARODD;
      break;
    case 'S':
      format |= PARENB | CMSPAR;
      break;
    default:
      return std::nullopt;
  }
  switch (settings.stop_bits) {
    case 1:
      break;
    case 2:
      format |= CSTOPB;
      break;
    default:
      return std::nullopt;
  }
  return format;
}

constexpr tcflag_t kSerialFormatMask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// The mappings the SIGBUS handler knows, with a mark it sets when one of
// their pages was gone. Only the handler and the platform's own thread
// touch them; a slot is in use while `begin` is set.
struct WatchedMapping {
  char* volatile begin;
  volatile size_t size;
  volatile sig_atomic_t faulted;
  // Made by MapForWriting: the page that takes a faulted one's place must
  // take the write that faulted.
  volatile sig_atomic_t writable;
};
WatchedMapping watched_mappings[PosixPlatform::kMaximumMappings];
size_t page_size = 4096;
struct sigaction previous_bus_action;
bool bus_handler_installed = false;

// Runs in the signal handler: only async-signal-safe calls.
void OnBusError(int signal_number, siginfo_t* info, void* /*context*/) {
  char* address = static_cast<char*>(info->si_addr);
  for (WatchedMapping& watched : watched_mappings) {
    char* begin = watched.begin;
    if (begin == nullptr || address < begin || address >= begin + watched.size) continue;
    // The mapping starts on a page boundary, so its pages are counted from
    // its start. The read or write that faulted is done again over the
    // zeros.
    char* page = begin + static_cast<size_t>(address - begin) / page_size * page_size;
    const int protection = watched.writable != 0 ? PROT_READ | PROT_WRITE : PROT_READ;
    if (mmap(page, page_size, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      watched.faulted = 1;
      return;
    }
    break;
  }
  // Not ours: the process ends by the signal, as without this handler.
  signal(signal_number, SIG_DFL);
}

void InstallBusHandler() {
  if (bus_handler_installed) return;
  long size = sysconf(_SC_PAGESIZE);
  if (size > 0) page_size = static_cast<size_t>(size);
  struct sigaction action = {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &previous_bus_action) == 0) bus_handler_installed = true;
}

WatchedMapping* WatchedMappingAt(const char* data) {
  for (WatchedMapping& watched : watched_mappings) {
    if (watched.begin == data) return &watched;
  }
  return nullptr;
}

}  // namespace

struct PosixPlatform::State {
  struct OpenFile {
    bool character_device = false;
    // Not an ordinary file: a read may wait for as long as it takes.
    bool may_wait = false;
    // Opened for reading only because the file system is read-only.
    bool write_protected = false;
  };
  PlatformError Adopt(int fd, bool write_protected, Handle* handle) {
    struct stat status;
    if (fstat(fd, &status) != 0) {
      int error = errno;
      close(fd);
      return ErrorFromErrno(error);
    }
    if (S_ISDIR(status.st_mode)) {
      close(fd);
      return ErrorFromErrno(EISDIR);
    }
    files[fd] = OpenFile{S_ISCHR(status.st_mode), !S_ISREG(status.st_mode), write_protected};
    *handle = fd;
    return {};
  }

  // After a call was interrupted by a signal: runs the hook (which may
  // throw), then tells whether the call goes on: not once an end signal is
  // noted.
  bool GoOnAfterSignal() {
    posix::TakeNotedSignal();
    if (signal_hook) signal_hook();
    return posix::NotedEndSignal() == 0;
  }

  int OpenGoingOn(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
      fd = open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR && GoOnAfterSignal());
    return fd;
  }

  // Waits until a file that may make a read wait can be read; false when
  // the read is given up for a signal.
  bool WaitToRead(const OpenFile& file, int fd) {
    if (!file.may_wait) return true;
    while (posix::WaitUntilReadable(fd) == EINTR) {
      if (!GoOnAfterSignal()) return false;
    }
    return true;
  }

  const OpenFile* Find(Handle handle) const {
    auto it = files.find(handle);
    return it == files.end() ? nullptr : &it->second;
  }

  PosixPlatformOptions options;
  std::map<Handle, OpenFile> files;
  // Handles of OpenFolder.
  std::set<Handle> folders;
  posix::TerminalTable terminals;
  std::function<void()> signal_hook;
  std::optional<struct sigaction> interrupt_action;
  std::optional<bool> locale_is_utf8;
  // Mapped with every page present; unmapped with the platform.
  struct WorkingMemoryUnmapper {
    void operator()(void* address) const { munmap(address, kWorkingMemoryBytes); }
  };
  std::unique_ptr<void, WorkingMemoryUnmapper> working_memory;
};

PosixPlatform::PosixPlatform() : PosixPlatform(PosixPlatformOptions()) {}

PosixPlatform::PosixPlatform(PosixPlatformOptions options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  // A standard handle the caller closed would be the number of the next
  // file opened, the target, which the console's output would then write
  // into. Each closed one is given /dev/null first.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

PosixPlatform::~PosixPlatform() {
  RestoreTerminals();
  RestoreSignals();
  RestoreInterruptKey();
  if (bus_handler_installed) {
    sigaction(SIGBUS, &previous_bus_action, nullptr);
    bus_handler_installed = false;
  }
  for (const auto& [fd, file] : state_->files) close(fd);
  for (const int fd : state_->folders) close(fd);
}

PlatformError PosixPlatform::Open(const std::string& path, Access access, Handle* handle) {
  *handle = kNoHandle;
  static constexpr int kAccessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY;
  int fd = state_->OpenGoingOn(path, kAccessFlags[static_cast<int>(access)] | kFlags);
  bool write_protected = false;
  if (fd < 0 && errno == EROFS && access != Access::kRead) {
    // As on a write-protected disk: the opening succeeds, the writes fail.
    fd = state_->OpenGoingOn(path, O_RDONLY | kFlags);
    write_protected = true;
  }
  if (fd < 0) return OpeningError(path, errno);
  return state_->Adopt(fd, write_protected, handle);
}

PlatformError PosixPlatform::Create(const std::string& path, Handle* handle) {
  *handle = kNoHandle;
  int fd = state_->OpenGoingOn(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return OpeningError(path, errno);
  return state_->Adopt(fd, false, handle);
}

PlatformError PosixPlatform::Close(Handle handle) {
  if (state_->files.erase(handle) == 0 && state_->folders.erase(handle) == 0) {
    return ErrorFromErrno(EBADF);
  }
  // Linux releases the descriptor even when close() fails, EINTR included,
  // so a retry could close a descriptor opened meanwhile.
  if (close(handle) != 0 && errno != EINTR) return ErrorFromErrno(errno);
  return {};
}

PlatformError PosixPlatform::Rename(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return OpeningError(to, errno);
  return {};
}

PlatformError PosixPlatform::Remove(const std::string& path) {
  if (unlink(path.c_str()) != 0) return OpeningError(path, errno);
  return {};
}

PlatformError PosixPlatform::ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                                    size_t* moved) {
  *moved = 0;
  const State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  // One reference captured: the step then fits inside the std::function
  // without a heap allocation per transfer.
  const struct {
    State* state;
    const State::OpenFile* file;
    Handle handle;
    int64_t offset;
    char* buffer;
    size_t n;
  } call{state_.get(), file, handle, offset, buffer, n};
  TransferOutcome outcome = TransferFully(
      n,
      [&call](size_t done, int* error) -> long {
        if (!call.state->WaitToRead(*call.file, call.handle)) {
          *error = EINTR;
          return -1;
        }
        ssize_t result = call.file->character_device
                             ? read(call.handle, call.buffer + done, call.n - done)
                             : pread(call.handle, call.buffer + done, call.n - done,
                                     static_cast<off_t>(call.offset + static_cast<int64_t>(done)));
        if (result < 0) *error = errno;
        return result;
      },
      [this] { return state_->GoOnAfterSignal(); });
  *moved = outcome.moved;
  if (outcome.error != 0) return ErrorFromErrno(outcome.error);
  return {};
}

PlatformError PosixPlatform::WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                                     size_t* moved) {
  *moved = 0;
  const State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  if (file->write_protected) return ErrorFromErrno(EROFS);
  // One reference captured, as for ReadAt.
  const struct {
    Handle handle;
    int64_t offset;
    const char* buffer;
    size_t n;
    bool sequential;
  } call{handle, offset, buffer, n, file->character_device};
  TransferOutcome outcome = TransferFully(
      n,
      [&call](size_t done, int* error) -> long {
        ssize_t result = call.sequential
                             ? write(call.handle, call.buffer + done, call.n - done)
                             : pwrite(call.handle, call.buffer + done, call.n - done,
                                      static_cast<off_t>(call.offset + static_cast<int64_t>(done)));
        if (result < 0) *error = errno;
        return result;
      },
      [this] { return state_->GoOnAfterSignal(); });
  *moved = outcome.moved;
  // A full disk is a short count, which the caller reports as such.
  if (outcome.error != 0 && !ErrnoMeansNoRoom(outcome.error)) {
    return ErrorFromErrno(outcome.error);
  }
  return {};
}

PlatformError PosixPlatform::Read(Handle handle, char* buffer, size_t n, size_t* moved) {
  *moved = 0;
  const State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  for (;;) {
    if (!state_->WaitToRead(*file, handle)) return ErrorFromErrno(EINTR);
    ssize_t result = read(handle, buffer, n);
    if (result >= 0) {
      *moved = static_cast<size_t>(result);
      return {};
    }
    const int error = errno;
    if (error != EINTR || !state_->GoOnAfterSignal()) return ErrorFromErrno(error);
  }
}

PlatformError PosixPlatform::Write(Handle handle, const char* buffer, size_t n, size_t* moved) {
  *moved = 0;
  const State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  if (file->write_protected) return ErrorFromErrno(EROFS);
  int error = 0;
  while (*moved < n) {
    const ssize_t result = write(handle, buffer + *moved, n - *moved);
    if (result > 0) {
      *moved += static_cast<size_t>(result);
      continue;
    }
    // A write of something that moves nothing has no room to move it.
    error = result == 0 ? ENOSPC : errno;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      pollfd room = {handle, POLLOUT, 0};
      error = poll(&room, 1, -1) >= 0 ? 0 : errno;
      if (error == 0) continue;
    }
    if (error != EINTR || !state_->GoOnAfterSignal()) break;
    error = 0;
  }
  // A full disk is a short count, as for WriteAt.
  if (error != 0 && !ErrnoMeansNoRoom(error)) return ErrorFromErrno(error);
  return {};
}

PlatformError PosixPlatform::MapForReading(Handle handle, size_t limit, FileMapping* mapping) {
  return MapWatched(handle, limit, /*writable=*/false, mapping);
}

PlatformError PosixPlatform::MapForWriting(Handle handle, size_t limit, FileMapping* mapping) {
  return MapWatched(handle, limit, /*writable=*/true, mapping);
}

PlatformError PosixPlatform::MapWatched(Handle handle, size_t limit, bool writable,
                                        FileMapping* mapping) {
  *mapping = FileMapping();
  const State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  if (writable && file->write_protected) return ErrorFromErrno(EROFS);
  struct stat status;
  if (fstat(handle, &status) != 0) return ErrorFromErrno(errno);
  if (!S_ISREG(status.st_mode)) return ErrorFromErrno(ENODEV);
  const size_t size = std::min(static_cast<size_t>(status.st_size), limit);
  if (size == 0) return {};
  WatchedMapping* slot = WatchedMappingAt(nullptr);
  if (slot == nullptr) return ErrorFromErrno(ENOMEM);
  InstallBusHandler();
  const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
  void* data = mmap(nullptr, size, protection, MAP_SHARED, handle, 0);
  if (data == MAP_FAILED) return ErrorFromErrno(errno);
  slot->size = size;
  slot->faulted = 0;
  slot->writable = writable ? 1 : 0;
  slot->begin = static_cast<char*>(data);
  *mapping = FileMapping{static_cast<const char*>(data), size};
  return {};
}

PlatformError PosixPlatform::WriteMapping(const FileMapping& mapping, size_t offset,
                                          const char* bytes, size_t n) {
  const WatchedMapping* watched = WatchedMappingAt(mapping.data);
  if (watched == nullptr || watched->writable == 0) return ErrorFromErrno(EBADF);
  // A page that faulted before is one of zeros now, which this copy would
  // go into unseen.
  if (watched->faulted != 0) return ErrorFromErrno(EIO);
  std::memcpy(const_cast<char*>(mapping.data) + offset, bytes, n);
  // The flag is read after the copy whose fault would raise it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (watched->faulted != 0) return ErrorFromErrno(EIO);
  return {};
}

void PosixPlatform::Unmap(const FileMapping& mapping) {
  if (mapping.data == nullptr) return;
  WatchedMapping* watched = WatchedMappingAt(mapping.data);
  if (watched != nullptr) watched->begin = nullptr;
  munmap(const_cast<char*>(mapping.data), mapping.size);
}

PlatformError PosixPlatform::ReadMapping(const FileMapping& mapping, size_t offset, char* buffer,
                                         size_t n) {
  std::memcpy(buffer, mapping.data + offset, n);
  const WatchedMapping* watched = WatchedMappingAt(mapping.data);
  if (watched != nullptr && watched->faulted != 0) return ErrorFromErrno(EIO);
  return {};
}

const volatile std::sig_atomic_t* PosixPlatform::MappingFaultFlag(const FileMapping& mapping) {
  const WatchedMapping* watched = WatchedMappingAt(mapping.data);
  return watched != nullptr && mapping.data != nullptr ? &watched->faulted : nullptr;
}

PlatformError PosixPlatform::OpenFolder(const std::string& path, Handle* folder) {
  *folder = kNoHandle;
  const int fd = state_->OpenGoingOn(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return OpeningError(path, errno);
  state_->folders.insert(fd);
  *folder = fd;
  return {};
}

PlatformError PosixPlatform::OpenInFolder(Handle folder, const std::string& name, Handle* handle) {
  *handle = kNoHandle;
  if (!state_->folders.contains(folder)) return ErrorFromErrno(EBADF);
  int fd;
  do {
    fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && state_->GoOnAfterSignal());
  if (fd < 0) return ErrorFromErrno(errno);
  // Only the opening must not wait; reads of an ordinary file never do.
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return state_->Adopt(fd, false, handle);
}

PlatformError PosixPlatform::CreateInFolder(Handle folder, const std::string& prefix,
                                            std::string* name, Handle* handle) {
  *handle = kNoHandle;
  if (!state_->folders.contains(folder)) return ErrorFromErrno(EBADF);
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kTries = 16;
  int error = EEXIST;
  for (int attempt = 0; attempt < kTries && error == EEXIST; ++attempt) {
    unsigned char random[8];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      // Never blocks once the system has booted; the clock and the
      // process make a name that is still unlikely to be taken.
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      uint64_t mixed = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
                       static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(attempt);
      std::memcpy(random, &mixed, sizeof random);
    }
    std::string candidate = prefix;
    for (unsigned char r : random) candidate += kLetters[r % (sizeof kLetters - 1)];
    const int fd = openat(folder, candidate.c_str(),
                          O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      *name = candidate;
      return state_->Adopt(fd, false, handle);
    }
    error = errno;
    if (error == EINTR) error = EEXIST;
  }
  return ErrorFromErrno(error);
}

PlatformError PosixPlatform::RenameInFolder(Handle folder, const std::string& from,
                                            const std::string& to) {
  if (!state_->folders.contains(folder)) return ErrorFromErrno(EBADF);
  if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return ErrorFromErrno(errno);
  // A link never replaces a name either; the old name then goes.
  if (linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return ErrorFromErrno(errno);
  unlinkat(folder, from.c_str(), 0);
  return {};
}

PlatformError PosixPlatform::ReplaceInFolder(Handle folder, const std::string& from,
                                             const std::string& to) {
  if (!state_->folders.contains(folder)) return ErrorFromErrno(EBADF);
  if (renameat(folder, from.c_str(), folder, to.c_str()) != 0) return ErrorFromErrno(errno);
  return {};
}

PlatformError PosixPlatform::RemoveInFolder(Handle folder, const std::string& name) {
  if (!state_->folders.contains(folder)) return ErrorFromErrno(EBADF);
  if (unlinkat(folder, name.c_str(), 0) != 0) return ErrorFromErrno(errno);
  return {};
}

PlatformError PosixPlatform::MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return OpeningError(path, errno);
  return {};
}

namespace {

PlatformError StatusOf(int folder, const char* name, int flags, FileStatus* status) {
  *status = FileStatus();
  struct statx found;
  if (statx(folder, name, flags, STATX_BASIC_STATS | STATX_BTIME, &found) != 0) {
    return ErrorFromErrno(errno);
  }
  status->identity = FileIdentity{makedev(found.stx_dev_major, found.stx_dev_minor), found.stx_ino,
                                  found.stx_size};
  const mode_t type = found.stx_mode & S_IFMT;
  status->kind = type == S_IFREG   ? FileKind::kRegular
                 : type == S_IFDIR ? FileKind::kDirectory
                 : type == S_IFCHR ? FileKind::kCharacterDevice
                 : type == S_IFBLK ? FileKind::kBlockDevice
                 : type == S_IFIFO ? FileKind::kFifo
                 : type == S_IFLNK ? FileKind::kSymbolicLink
                                   : FileKind::kOther;
  status->owner = found.stx_uid;
  status->permissions = found.stx_mode & 07777;
  status->links = found.stx_nlink;
  if ((found.stx_mask & STATX_BTIME) != 0) {
    status->birth_time = found.stx_btime.tv_sec * int64_t{1000000000} + found.stx_btime.tv_nsec;
  }
  return {};
}

}  // namespace

PlatformError PosixPlatform::GetFileStatus(Handle handle, FileStatus* status) {
  return StatusOf(handle, "", AT_EMPTY_PATH, status);
}

PlatformError PosixPlatform::GetStatusInFolder(Handle folder, const std::string& name,
                                               FileStatus* status) {
  *status = FileStatus();
  if (!state_->folders.contains(folder)) return ErrorFromErrno(EBADF);
  return StatusOf(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, status);
}

PlatformError PosixPlatform::SetPermissions(Handle handle, uint32_t permissions) {
  if (state_->Find(handle) == nullptr && !state_->folders.contains(handle)) {
    return ErrorFromErrno(EBADF);
  }
  int result;
  do {
    result = fchmod(handle, static_cast<mode_t>(permissions & 07777));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return ErrorFromErrno(errno);
  return {};
}

uint32_t PosixPlatform::FileCreationMask() {
  const mode_t mask = umask(077);
  umask(mask);
  return static_cast<uint32_t>(mask);
}

uint32_t PosixPlatform::EffectiveUserId() { return geteuid(); }

PlatformError PosixPlatform::LockFile(Handle handle, LockMode mode, bool* taken) {
  *taken = false;
  const int operation = (mode == LockMode::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int result;
  do {
    result = flock(handle, operation);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    *taken = true;
    return {};
  }
  if (errno == EWOULDBLOCK) return {};
  // Nothing to lock against where the file system keeps no locks.
  if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) {
    *taken = true;
    return {};
  }
  return ErrorFromErrno(errno);
}

PlatformError PosixPlatform::GetFileIdentity(Handle handle, FileIdentity* identity) {
  *identity = FileIdentity();
  struct stat status;
  if (fstat(handle, &status) != 0) return ErrorFromErrno(errno);
  *identity =
      FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                   static_cast<uint64_t>(status.st_size)};
  return {};
}

PlatformError PosixPlatform::Truncate(Handle handle, int64_t size) {
  if (state_->Find(handle) == nullptr) return ErrorFromErrno(EBADF);
  int result;
  do {
    result = ftruncate(handle, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return ErrorFromErrno(errno);
  return {};
}

PlatformError PosixPlatform::SyncFile(Handle handle) {
  if (state_->folders.contains(handle)) {
    int result;
    do {
      result = fsync(handle);
    } while (result != 0 && errno == EINTR);
    // As for SyncDirectory: some file systems cannot sync a folder.
    if (result != 0 && errno != EINVAL && errno != ENOTSUP) return ErrorFromErrno(errno);
    return {};
  }
  if (state_->Find(handle) == nullptr) return ErrorFromErrno(EBADF);
  int result;
  do {
    result = fdatasync(handle);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return ErrorFromErrno(errno);
  return {};
}

PlatformError PosixPlatform::SyncDirectory(const std::string& path) {
  int fd = state_->OpenGoingOn(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return OpeningError(path, errno);
  int result;
  do {
    result = fsync(fd);
  } while (result != 0 && errno == EINTR);
  const int error = errno;
  close(fd);
  // Some file systems cannot sync a directory at all; their entries are
  // then as durable as they get.
  if (result != 0 && error != EINVAL && error != ENOTSUP) return ErrorFromErrno(error);
  return {};
}

PlatformError PosixPlatform::GetDeviceInfo(Handle handle, DeviceInfo* info) {
  *info = DeviceInfo();
  struct stat status;
  if (fstat(handle, &status) != 0) return ErrorFromErrno(errno);
  info->character_device = S_ISCHR(status.st_mode);
  info->console = isatty(handle) == 1;
  return {};
}

PlatformError PosixPlatform::SetRawMode(Handle handle) {
  struct stat status;
  if (fstat(handle, &status) != 0) return ErrorFromErrno(errno);
  if (isatty(handle) != 1) return {};
  posix::BlockedSignals blocked;
  termios settings;
  if (tcgetattr(handle, &settings) != 0) return ErrorFromErrno(errno);
  // In the background the setting stops the process until it is in the
  // foreground, as reading the keyboard would.
  if (!state_->terminals.Change(handle, status.st_rdev, settings, posix::TerminalChange::kRaw,
                                /*defer=*/false)) {
    return ErrorFromErrno(errno);
  }
  return {};
}

PlatformError PosixPlatform::OpenKeyboard(Handle* handle) {
  *handle = kNoHandle;
  int fd = state_->OpenGoingOn(state_->options.keyboard_path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return ErrorFromErrno(errno);
  return state_->Adopt(fd, false, handle);
}

PlatformError PosixPlatform::OpenSerialPort(int port, const SerialSettings& settings,
                                            Handle* handle) {
  *handle = kNoHandle;
  if (port != 1 && port != 2) return UnitError(ENODEV);
  std::optional<speed_t> speed = SerialSpeed(settings.speed);
  std::optional<tcflag_t> format = SerialFormat(settings);
  if (!speed || !format) return UnitError(EINVAL);

  std::string path = state_->options.device_directory + "/ttyS" + std::to_string(port - 1);
  // Without O_NONBLOCK the opening would wait for the modem's carrier.
  int fd = state_->OpenGoingOn(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return UnitError(errno);
  auto fail = [fd](int error) {
    close(fd);
    return UnitError(error);
  };
  struct stat status;
  if (fstat(fd, &status) != 0) return fail(errno);
  termios port_settings;
  if (tcgetattr(fd, &port_settings) != 0) return fail(errno);
  const termios before = port_settings;
  port_settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR |
                                                  IGNCR | ICRNL | IXON | IXOFF);
  port_settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  port_settings.c_cflag &= ~(kSerialFormatMask | CRTSCTS);
  port_settings.c_cflag |= *format | CLOCAL | CREAD;
  port_settings.c_cc[VMIN] = 1;
  port_settings.c_cc[VTIME] = 0;
  if (cfsetispeed(&port_settings, *speed) != 0 || cfsetospeed(&port_settings, *speed) != 0) {
    return fail(EINVAL);
  }
  {
    posix::BlockedSignals blocked;
    // Kept before the change, so that every end puts the port back.
    if (!state_->terminals.SetPort(fd, status.st_rdev, before, port_settings)) return fail(errno);
  }
  // tcsetattr() succeeds when any of the changes took: check the ones that
  // matter.
  termios taken;
  if (tcgetattr(fd, &taken) != 0) return fail(errno);
  if ((taken.c_cflag & kSerialFormatMask) != *format || cfgetispeed(&taken) != *speed) {
    return fail(EINVAL);
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
  return state_->Adopt(fd, false, handle);
}

PlatformError PosixPlatform::CurrentDirectory(std::string* path) {
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ErrorFromErrno(errno);
    buffer.resize(buffer.size() * 2);
  }
  *path = buffer.data();
  return {};
}

bool PosixPlatform::PathExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

PlatformError PosixPlatform::ListDirectory(const std::string& path,
                                           std::vector<std::string>* names) {
  names->clear();
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) return ErrorFromErrno(errno);
  int error;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(directory);
    error = errno;
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  closedir(directory);
  if (error != 0) {
    names->clear();
    return ErrorFromErrno(error);
  }
  // In the directory's own order: no caller needs another, and sorting the
  // names of a large folder costs as much as reading them.
  return {};
}

size_t PosixPlatform::MaximumPathLength() { return PATH_MAX; }

PlatformError PosixPlatform::OpenStandardHandle(StandardHandle which, Handle* handle) {
  *handle = kNoHandle;
  const int standard = which == StandardHandle::kInput ? STDIN_FILENO : STDOUT_FILENO;
  const int fd = fcntl(standard, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (fd < 0) return ErrorFromErrno(errno);
  return state_->Adopt(fd, false, handle);
}

bool PosixPlatform::IsConsole(StandardHandle which) {
  return isatty(which == StandardHandle::kInput ? STDIN_FILENO : STDOUT_FILENO) == 1;
}

TerminalSize PosixPlatform::GetTerminalSize() {
  winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return {};
  }
  return {size.ws_col, size.ws_row};
}

namespace {

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The whole file, or nullopt when it cannot be opened or read. Terminal
// entries are a few kilobytes; anything past the limit is no entry.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  constexpr size_t kLimit = size_t{1} << 20;
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  bool failed = false;
  while (bytes.size() <= kLimit) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (failed || bytes.size() > kLimit) return std::nullopt;
  return bytes;
}

}  // namespace

bool PosixPlatform::TerminalCanPlaceCursor() {
  const std::optional<std::string> term = Environment("TERM");
  if (!term || term->empty()) return false;
  const TerminfoEnvironment environment{Environment("TERMINFO"), Environment("HOME"),
                                        Environment("TERMINFO_DIRS")};
  // The first entry found is the one the curses library would use.
  for (const std::string& path : TerminfoEntryPaths(*term, environment)) {
    if (std::optional<std::string> entry = ReadSmallFile(path)) {
      return TerminfoEntryCanPlaceCursor(*entry);
    }
  }
  return false;
}

bool PosixPlatform::LocaleIsUtf8() {
  if (!state_->locale_is_utf8) {
    // The environment's locale is only asked; the program goes on in the
    // locale it had, so that no character class changes under it.
    const char* current = setlocale(LC_CTYPE, nullptr);
    std::string previous = current != nullptr ? current : "C";
    bool utf8 = false;
    if (setlocale(LC_CTYPE, "") != nullptr) {
      const char* codeset = nl_langinfo(CODESET);
      utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    }
    setlocale(LC_CTYPE, previous.c_str());
    state_->locale_is_utf8 = utf8;
  }
  return *state_->locale_is_utf8;
}

bool PosixPlatform::WriteStandardOutput(std::string_view bytes) {
  const TransferOutcome outcome = TransferFully(
      bytes.size(),
      [bytes](size_t done, int* error) -> long {
        ssize_t result = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (result < 0) *error = errno;
        return result;
      },
      [this] { return state_->GoOnAfterSignal(); });
  // A write given up for a signal that ends the run is no failure of the
  // output itself.
  return outcome.moved == bytes.size() || outcome.error == EINTR;
}

void PosixPlatform::WriteStandardError(std::string_view bytes) {
  TransferFully(bytes.size(), [bytes](size_t done, int* error) -> long {
    ssize_t result = write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    if (result < 0) *error = errno;
    return result;
  });
}

void PosixPlatform::WaitForKey() {
  if (isatty(STDIN_FILENO) != 1) return;
  termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  posix::MakeChange(posix::TerminalChange::kRaw, &raw);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  if (!posix::SetTerminal(STDIN_FILENO, raw)) return;
  // Put back also when the signal hook throws.
  struct PutBack {
    const termios& settings;
    ~PutBack() { posix::SetTerminal(STDIN_FILENO, settings); }
  } put_back{saved};
  tcflush(STDIN_FILENO, TCIFLUSH);
  const State::OpenFile terminal{true, true, false};
  for (;;) {
    if (!state_->WaitToRead(terminal, STDIN_FILENO)) return;
    char key;
    if (read(STDIN_FILENO, &key, 1) >= 0 || errno != EINTR || !state_->GoOnAfterSignal()) return;
  }
}

void PosixPlatform::Pause(int milliseconds) {
  if (milliseconds <= 0 || posix::NotedEndSignal() != 0) return;
  timespec request = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  timespec remaining;
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR && state_->GoOnAfterSignal()) {
    request = remaining;
  }
}

int64_t PosixPlatform::MonotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

void PosixPlatform::IgnoreInterruptKey() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previous;
  if (sigaction(SIGINT, &ignore, &previous) != 0) return;
  // A second call must not take "ignored" for the action to put back.
  if (!state_->interrupt_action) state_->interrupt_action = previous;
}

void PosixPlatform::RestoreInterruptKey() {
  if (!state_->interrupt_action) return;
  sigaction(SIGINT, &*state_->interrupt_action, nullptr);
  state_->interrupt_action.reset();
}

void PosixPlatform::StopTerminalEcho() {
  struct stat status;
  if (isatty(STDOUT_FILENO) != 1 || fstat(STDOUT_FILENO, &status) != 0) return;
  posix::BlockedSignals blocked;
  termios settings;
  if (tcgetattr(STDOUT_FILENO, &settings) != 0) return;
  // A process in the background that set the terminal would be stopped at
  // once; the change waits until SIGCONT finds it in the foreground.
  const bool background = tcgetpgrp(STDOUT_FILENO) >= 0 && !posix::IsForeground(STDOUT_FILENO);
  state_->terminals.Change(STDOUT_FILENO, status.st_rdev, settings, posix::TerminalChange::kNoEcho,
                           background);
}

void PosixPlatform::RestoreTerminals() {
  // SIGTTOU blocked: a process sent to the background meanwhile puts its
  // terminal back all the same, and is not stopped at its end.
  posix::BlockedSignals blocked(/*also_background_output=*/true);
  state_->terminals.PutAllBack();
}

void PosixPlatform::CatchSignals() { posix::CatchSignals(&state_->terminals); }

void PosixPlatform::RestoreSignals() {
  if (posix::CatchingSignalsFor(&state_->terminals)) posix::RestoreSignals();
}

// The exit status is 128 + the enum's value: it must be the system's number.
static_assert(static_cast<int>(EndSignal::kHangup) == SIGHUP);
static_assert(static_cast<int>(EndSignal::kQuit) == SIGQUIT);
static_assert(static_cast<int>(EndSignal::kUser1) == SIGUSR1);
static_assert(static_cast<int>(EndSignal::kUser2) == SIGUSR2);
static_assert(static_cast<int>(EndSignal::kAlarm) == SIGALRM);
static_assert(static_cast<int>(EndSignal::kTerminate) == SIGTERM);

EndSignal PosixPlatform::NotedEndSignal() {
  switch (posix::NotedEndSignal()) {
    case SIGHUP:
      return EndSignal::kHangup;
    case SIGQUIT:
      return EndSignal::kQuit;
    case SIGUSR1:
      return EndSignal::kUser1;
    case SIGUSR2:
      return EndSignal::kUser2;
    case SIGALRM:
      return EndSignal::kAlarm;
    case SIGTERM:
      return EndSignal::kTerminate;
    default:
      return EndSignal::kNone;
  }
}

bool PosixPlatform::TakeScreenChange() { return posix::TakeScreenChange(); }

void PosixPlatform::SetSignalHook(std::function<void()> hook) {
  state_->signal_hook = std::move(hook);
}

void PosixPlatform::PollSignals() {
  if (posix::TakeNotedSignal() && state_->signal_hook) state_->signal_hook();
}

const std::atomic<int>* PosixPlatform::NotedSignalFlag() { return posix::NotedSignalFlag(); }

bool PosixPlatform::ReserveWorkingMemory() {
  if (!state_->working_memory) {
    // Every page is made present at once (MAP_POPULATE), so that the memory
    // is there and not only promised, without a fault per page.
    void* address = mmap(nullptr, kWorkingMemoryBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (address == MAP_FAILED) return false;
    state_->working_memory.reset(address);
  }
  return true;
}

bool PosixPlatform::EnvironmentHas(const std::string& name) {
  return std::getenv(name.c_str()) != nullptr;
}

bool PosixPlatform::EnvironmentValue(const std::string& name, std::string* value) {
  const char* found = std::getenv(name.c_str());
  if (found == nullptr) return false;
  *value = found;
  return true;
}

}  // namespace morvit
