// The operating system as the services see it.
//
// Everything Morvit asks of the machine goes through a Platform: files opened
// by path and used through small integer handles, positioned and sequential
// transfers, device information, terminals in raw mode, the current
// directory, the standard handles, the keyboard wait and the interrupt key.
// Failures come back as a PlatformError in the terms the file service
// decides on: a DOS-style error code, an extended error and a device-failure
// class, all produced from errno by one table (ErrorFromErrno); the Win32
// error codes are first turned into the errno of the same situation
// (ErrorFromWin32).
//
// PosixPlatform (posix_platform.h) and WindowsPlatform (windows_platform.h)
// are the implementations, one per build (system_platform.h), and the only
// code in the tree that includes system headers. The tests run over the
// fakes in testing/: an in-memory platform, a forwarding layer and a
// fault-injecting layer over it (FakePlatform is the usual stack). A call added here gets
// its forwarding in forwarding_platform.h, its in-memory behaviour in
// testing/memory_platform.h and, when it can fail, a CallKind in
// testing/fault_injecting_platform.h.

#ifndef MORVIT_SERVICES_PLATFORM_PLATFORM_H_
#define MORVIT_SERVICES_PLATFORM_PLATFORM_H_

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/platform/system_errno.h"

namespace morvit {

// DOS error codes the file service tells apart. Any other failure of an
// opening carries kOtherError.
enum class DosErrorCode : int {
  kNoError = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kNoHandleFree = 4,
  kAccessDenied = 5,
  kOtherError = 31,
};

// Extended error codes that change which text a refusal gets.
enum class ExtendedErrorCode : int {
  kNone = 0,
  kSharingViolation = 32,
  kLockViolation = 33,
  kNoDirectoryEntry = 82,
};

// What kind of device failure a transfer or a closing met, in the classes a
// critical-error handler would have been told about. kNone for an ordinary
// refusal (which then carries a DosErrorCode).
enum class DeviceFailure {
  kNone,
  kWriteProtected,
  kUnknownUnit,
  kNotReady,
  kWriteFault,
  kUnknownMedia,
  kOutOfPaper,
  kGeneral,
};

// A device failure (failure != kNone) carries kOtherError as its code, so
// callers look at `failure` first. A missing directory is kPathNotFound with
// posix_errno ENOENT, the errno the system gives for it.
struct PlatformError {
  DosErrorCode code = DosErrorCode::kNoError;
  ExtendedErrorCode extended = ExtendedErrorCode::kNone;
  DeviceFailure failure = DeviceFailure::kNone;
  // The errno it came from, for tests and diagnostics; 0 for success.
  int posix_errno = 0;
  // On Windows, the Win32 error code (GetLastError) that posix_errno was
  // made from; 0 elsewhere.
  uint32_t windows_error = 0;

  bool ok() const { return code == DosErrorCode::kNoError && failure == DeviceFailure::kNone; }
};

// The one mapping from errno to the error the services see. 0 maps to
// success. Unknown values map to kOtherError with no device failure.
PlatformError ErrorFromErrno(int posix_errno);

// True for the errno values that mean "no room left" (ENOSPC, EDQUOT, EFBIG):
// a write that meets one of them is reported as a short transfer, not as an
// error, so that the file service ends it with "Disk full".
bool ErrnoMeansNoRoom(int posix_errno);

// The same for a Win32 error code: the errno POSIX gives for the same
// situation (ERROR_FILE_NOT_FOUND is ENOENT, ERROR_DISK_FULL ENOSPC),
// through ErrorFromErrno, with the code and the extended error that DOS
// gave for it where POSIX has none of its own: ERROR_PATH_NOT_FOUND is
// kPathNotFound, a sharing violation (another program holds the file open
// and lets nobody else use it) kSharingViolation, a lock violation
// kLockViolation. windows_error keeps the code. 0 maps to success; an
// unknown code to kOtherError with no device failure (posix_errno EINVAL).
PlatformError ErrorFromWin32(uint32_t windows_error);

using Handle = int;
inline constexpr Handle kNoHandle = -1;

enum class Access { kRead = 0, kWrite = 1, kReadWrite = 2 };

struct DeviceInfo {
  bool character_device = false;  // a terminal, /dev/null, a serial port...
  bool console = false;           // a terminal
};

struct TerminalSize {
  int columns = 0;  // 0 when the terminal cannot tell
  int rows = 0;
};

// Serial-port settings as written after "COM1:" (9600,N,8,1).
struct SerialSettings {
  int speed = 9600;
  char parity = 'E';  // 'N', 'E', 'O', 'M' or 'S'
  int data_bits = 7;
  int stop_bits = 1;
};

enum class StandardHandle { kInput = 0, kOutput = 1 };

// The signals that end a run, by their numbers: SIGHUP, SIGQUIT, SIGALRM
// and SIGTERM have the same ones on every POSIX system, SIGUSR1 and SIGUSR2
// those of Linux (posix_platform.cc checks them all against the system's).
enum class EndSignal : int {
  kNone = 0,
  kHangup = 1,
  kQuit = 3,
  kUser1 = 10,
  kUser2 = 12,
  kAlarm = 14,
  kTerminate = 15,
};

// A view of the first `size` bytes of an open file: read-only
// (MapForReading), or written through the platform alone (MapForWriting).
// Empty (data nullptr, size 0) when nothing is mapped.
struct FileMapping {
  const char* data = nullptr;
  size_t size = 0;
};

// Which file a handle is open on (device and inode numbers, the same for
// every name and handle of the file) and how long it is now.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
};

enum class FileKind {
  kRegular,
  kDirectory,
  kCharacterDevice,
  kBlockDevice,
  kFifo,
  kSymbolicLink,
  kOther,
};

// Who may do what with a file, besides which file it is.
struct FileStatus {
  FileIdentity identity;
  FileKind kind = FileKind::kOther;
  uint32_t owner = 0;        // the owning user's number
  uint32_t permissions = 0;  // the mode's permission bits (07777)
  uint64_t links = 0;        // the names the file has
  // When the file was made, in nanoseconds since 1970, where the file
  // system keeps it; 0 where it does not.
  int64_t birth_time = 0;
};

enum class LockMode { kShared, kExclusive };

// A platform is made once per process. The POSIX one ignores SIGPIPE from
// its construction on, so that a closed output pipe is a failed write (which
// the console ignores) and not the end of a half-done run.
class Platform {
 public:
  virtual ~Platform() = default;

  // ---- Files. Paths are in the platform's own form ("/" separators).

  // Opens an existing file. Never creates one. Sharing and locking are never
  // requested. A missing file whose directory does not exist either (or a
  // path through something that is not a directory) is kPathNotFound, a
  // missing file in an existing directory kFileNotFound. A file on a
  // read-only file system opened for writing is opened for reading only; its
  // writes then fail with DeviceFailure::kWriteProtected, as on a
  // write-protected disk.
  virtual PlatformError Open(const std::string& path, Access access, Handle* handle) = 0;
  // Creates an empty ordinary file (permissions 0666 less the umask) open for
  // writing. Fails with EEXIST when anything is at the path already, a
  // symbolic link included, wherever it points: a file created here is one
  // nobody else made. Missing directories as for Open.
  virtual PlatformError Create(const std::string& path, Handle* handle) = 0;
  // Releases the handle, also when the closing reports an error.
  virtual PlatformError Close(Handle handle) = 0;
  // Gives the file at `from` the name `to` in one step, replacing a file of
  // that name: whoever opens `to` finds either the old file or the new one
  // whole. Both names must lie on one file system.
  virtual PlatformError Rename(const std::string& from, const std::string& to) = 0;
  // Removes the file's name. A directory is not removed.
  virtual PlatformError Remove(const std::string& path) = 0;

  // One transfer of up to n bytes at the 0-based offset; the offset is
  // ignored for character devices. *moved receives the bytes moved, fewer
  // than n at the end of a file or, for writes, when there is no room
  // (ErrnoMeansNoRoom). Interrupted calls are resumed; partial transfers are
  // continued until n bytes moved, the end of the file, or an error.
  virtual PlatformError ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                               size_t* moved) = 0;
  virtual PlatformError WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                                size_t* moved) = 0;
  // One sequential read of up to n bytes from the handle's own position.
  // *moved is 0 at the end of the data. A single call: a short count is not
  // the end of the data.
  virtual PlatformError Read(Handle handle, char* buffer, size_t n, size_t* moved) = 0;
  // Writes n bytes at the handle's own position (for a pipe, a device or
  // standard output, where there is no other), continued as WriteAt is:
  // *moved is short only when there is no room (ErrnoMeansNoRoom). A handle
  // whose output waits (a full pipe, one set not to wait) is waited for.
  virtual PlatformError Write(Handle handle, const char* buffer, size_t n, size_t* moved) = 0;

  // Maps the first min(file size, limit) bytes of an ordinary file opened
  // for reading, read-only and shared with the file: whatever WriteAt writes
  // into that range, through any handle, shows in the mapping at once. Bytes
  // written past the mapped end do not; the mapping keeps its size. An empty
  // file gives an empty mapping. Fails for character devices and anything
  // else that cannot be mapped. The file must not be cut shorter while it is
  // mapped. The mapping outlives the handle until Unmap.
  virtual PlatformError MapForReading(Handle handle, size_t limit, FileMapping* mapping) = 0;
  // Gives back a mapping MapForReading or MapForWriting made; an empty one
  // is ignored.
  virtual void Unmap(const FileMapping& mapping) = 0;
  // Copies n bytes of the mapping from `offset` on into the buffer.
  // REQUIRES: offset + n <= mapping.size. When the file was cut shorter
  // than that meanwhile (by another process) the bytes are gone: the call
  // fails with EIO, a device failure, instead of ending the process, and
  // the buffer's contents are unspecified.
  virtual PlatformError ReadMapping(const FileMapping& mapping, size_t offset, char* buffer,
                                    size_t n) = 0;
  // Where ReadMapping of this mapping does no more than copy its bytes from
  // `data` and then fail when a flag raised by a faulting read is nonzero:
  // that flag, so that a caller reading often may copy the bytes itself and
  // call ReadMapping only once the flag reads nonzero (to get its failure).
  // Null where ReadMapping must be called for every read: the default, and
  // what a layer gives that watches, changes or fails the reads (a
  // ForwardingPlatform gives null unless it forwards this on purpose).
  virtual const volatile std::sig_atomic_t* MappingFaultFlag(const FileMapping& /*mapping*/) {
    return nullptr;
  }

  // Maps the first min(file size, limit) bytes of an ordinary file opened
  // for writing, shared with the file, for WriteMapping: a write through
  // it changes the file as WriteAt at the same place would, and shows in
  // every mapping of the file and to every read, without a system call of
  // its own. For a run that makes many small writes into few pages, where
  // a system call a write would cost more than the copies. The mapping
  // keeps its size; Unmap gives it back, and it outlives the handle until
  // then. Its `data` is never written through directly. Fails (ENODEV, the
  // default) where writes go through WriteAt alone; a layer that watches,
  // changes or fails the writes does not forward it (a ForwardingPlatform
  // fails it unless it forwards it on purpose).
  virtual PlatformError MapForWriting(Handle /*handle*/, size_t /*limit*/, FileMapping* mapping) {
    *mapping = FileMapping();
    return ErrorFromErrno(ENODEV);
  }
  // Copies n bytes into a mapping MapForWriting made, from `offset` on.
  // REQUIRES: offset + n <= mapping.size. Fails with EIO when a page of
  // the range could not be written: the file cut shorter meanwhile, or a
  // disk with no room for a page that had none. The bytes may then have
  // been written in part, and the mapping is not to be written again: a
  // write made again through WriteAt tells what the failure was.
  virtual PlatformError WriteMapping(const FileMapping& /*mapping*/, size_t /*offset*/,
                                     const char* /*bytes*/, size_t /*n*/) {
    return ErrorFromErrno(EBADF);
  }

  // ---- Files in one folder, named relative to it. The folder is opened
  // once and every later call goes through that handle, so that a folder
  // renamed or replaced meanwhile is not the one used. Close releases it;
  // SyncFile syncs its entries.

  // Opens the folder at `path` (following symbolic links to it).
  virtual PlatformError OpenFolder(const std::string& path, Handle* folder) = 0;
  // Opens `name` in the folder for reading, without following a symbolic
  // link (ELOOP) and without waiting for a FIFO or a device to be ready.
  virtual PlatformError OpenInFolder(Handle folder, const std::string& name, Handle* handle) = 0;
  // Creates a new file open for writing, readable and writable by its
  // owner alone (0600), named `prefix` and a few random characters that no
  // file in the folder has; *name receives the name.
  virtual PlatformError CreateInFolder(Handle folder, const std::string& prefix, std::string* name,
                                       Handle* handle) = 0;
  // The status of `name` in the folder, found without opening it and
  // without following a symbolic link (which is kSymbolicLink).
  virtual PlatformError GetStatusInFolder(Handle folder, const std::string& name,
                                          FileStatus* status) = 0;
  // Renames `from` to `to` in one step. Never replaces a file: EEXIST when
  // something is named `to` already.
  virtual PlatformError RenameInFolder(Handle folder, const std::string& from,
                                       const std::string& to) = 0;
  // Renames `from` to `to` in one step, replacing a file named `to`:
  // whoever opens `to` finds either the old file or the new one whole. A
  // symbolic link at `to` is replaced itself, not what it points to.
  virtual PlatformError ReplaceInFolder(Handle folder, const std::string& from,
                                        const std::string& to) = 0;
  // Removes the name `name` (never a directory); a symbolic link is
  // removed itself, not what it points to.
  virtual PlatformError RemoveInFolder(Handle folder, const std::string& name) = 0;
  // Makes the folder at `path`, open to its owner alone (0700); one that
  // exists already is no error, whoever made it.
  virtual PlatformError MakePrivateFolder(const std::string& path) = 0;

  // ---- Who the file and the process are.

  virtual PlatformError GetFileStatus(Handle handle, FileStatus* status) = 0;
  // Sets the permission bits (07777) of the file behind the handle.
  virtual PlatformError SetPermissions(Handle handle, uint32_t permissions) = 0;
  // The permission bits a file made by Create does not get (the umask).
  virtual uint32_t FileCreationMask() = 0;
  // The user the process acts as (its effective user).
  virtual uint32_t EffectiveUserId() = 0;
  // Takes an advisory lock on the whole file behind the handle, without
  // waiting: *taken is false when another handle holds a lock that
  // conflicts (exclusive with any, shared with exclusive). The lock is held
  // until the handle is closed; other handles of the same process conflict
  // as another process's would. A file system that keeps no locks takes
  // every one.
  virtual PlatformError LockFile(Handle handle, LockMode mode, bool* taken) = 0;

  // ---- Keeping a file's changes, and undoing them.

  // The identity and the current size of the file behind the handle.
  virtual PlatformError GetFileIdentity(Handle handle, FileIdentity* identity) = 0;
  // Cuts the file to `size` bytes, or lengthens it with zero bytes. The
  // handle must be open for writing.
  virtual PlatformError Truncate(Handle handle, int64_t size) = 0;
  // Returns once the file's bytes and size are on the storage device, so
  // that they survive a crash of the system or a loss of power. Given a
  // folder's handle (OpenFolder), the same for its entries.
  virtual PlatformError SyncFile(Handle handle) = 0;
  // The same for a directory's entries: the names created, renamed or
  // removed in it.
  virtual PlatformError SyncDirectory(const std::string& path) = 0;

  virtual PlatformError GetDeviceInfo(Handle handle, DeviceInfo* info) = 0;
  // Puts a terminal into raw mode: no line editing, no signals, no CR/LF
  // translation. Echo stays as it was. RestoreTerminals puts it back.
  virtual PlatformError SetRawMode(Handle handle) = 0;

  // ---- Devices.

  // The terminal the program runs on, for reading keys as data.
  virtual PlatformError OpenKeyboard(Handle* handle) = 0;
  // Serial port 1 or 2, opened for reading and set up from the settings.
  virtual PlatformError OpenSerialPort(int port, const SerialSettings& settings,
                                       Handle* handle) = 0;

  // ---- Names.

  virtual PlatformError CurrentDirectory(std::string* path) = 0;
  // True when something (file, directory, device) exists at the path.
  virtual bool PathExists(const std::string& path) = 0;
  // The names in a directory, "." and ".." left out, in no set order.
  virtual PlatformError ListDirectory(const std::string& path, std::vector<std::string>* names) = 0;
  // The longest path the file system takes (PATH_MAX).
  virtual size_t MaximumPathLength() = 0;

  // ---- Standard handles and the console.

  // True when the standard handle is a terminal.
  virtual bool IsConsole(StandardHandle which) = 0;
  // A handle of its own on standard input (for Read) or standard output
  // (for Write), sharing the standard handle's position; closing it leaves
  // the standard handle open. What is behind it may be anything: a pipe, a
  // terminal, a file (GetFileStatus tells which).
  virtual PlatformError OpenStandardHandle(StandardHandle which, Handle* handle) = 0;
  // The size of the terminal on standard output.
  virtual TerminalSize GetTerminalSize() = 0;
  // True when TERM names a terminal that the terminal description database
  // (terminfo) knows and that can place its cursor (the cup capability).
  // False for TERM unset, empty or "dumb", and for a type without an entry.
  virtual bool TerminalCanPlaceCursor() = 0;
  // True when the character set of the locale is UTF-8.
  virtual bool LocaleIsUtf8() = 0;
  // Writes bytes to standard output at once. Returns false when not every
  // byte could be written (a full device, a closed pipe, an I/O error); the
  // caller goes on as if they had been.
  virtual bool WriteStandardOutput(std::string_view bytes) = 0;
  // Writes bytes to standard error at once. Failures are ignored.
  virtual void WriteStandardError(std::string_view bytes) = 0;
  // Throws away keys typed so far, then waits for one key on the console
  // without echo, with the terminal in raw mode for the wait only.
  virtual void WaitForKey() = 0;
  virtual void Pause(int milliseconds) = 0;
  virtual int64_t MonotonicMilliseconds() = 0;

  // ---- The process.

  // The interrupt key (SIGINT) neither stops nor changes the run until
  // RestoreInterruptKey.
  virtual void IgnoreInterruptKey() = 0;
  virtual void RestoreInterruptKey() = 0;
  // While the program draws its screen on the terminal of standard output:
  // keys typed there are not echoed into the picture, and the interrupt key
  // throws away no output on its way to the terminal. Nothing when standard
  // output is not a terminal. RestoreTerminals puts it back.
  virtual void StopTerminalEcho() = 0;
  // Every terminal and serial port that SetRawMode, StopTerminalEcho or
  // OpenSerialPort changed gets its settings back exactly.
  virtual void RestoreTerminals() = 0;

  // ---- Signals.

  // From CatchSignals to RestoreSignals the end signals (SIGHUP, SIGQUIT,
  // SIGTERM, SIGUSR1, SIGUSR2, SIGALRM) no longer end the process: each is
  // noted, and a call waiting on a device, a pipe or the terminal returns.
  // SIGTSTP puts the terminal that StopTerminalEcho or SetRawMode changed
  // back (and shows its cursor after StopTerminalEcho) before the process
  // stops; SIGCONT changes it again, unless the process now runs in the
  // background. SIGCONT and SIGWINCH are noted as screen changes. SIGXFSZ
  // is ignored: a write past the file size limit fails with EFBIG.
  virtual void CatchSignals() = 0;
  virtual void RestoreSignals() = 0;
  // The first end signal noted since CatchSignals; kNone before one.
  virtual EndSignal NotedEndSignal() = 0;
  // True once after each noted SIGCONT or SIGWINCH: the terminal's picture
  // may be lost, or its size changed.
  virtual bool TakeScreenChange() = 0;
  // `hook` runs once a signal has been noted: at the next PollSignals, or
  // at once in a call that the signal interrupted, before that call goes
  // on. It may throw to abandon the call. When it returns and an end
  // signal has been noted, the interrupted call gives up instead of going
  // on: a transfer fails with EINTR (having moved what it moved),
  // WaitForKey and Pause return.
  virtual void SetSignalHook(std::function<void()> hook) = 0;
  // Runs the hook if a signal has been noted since it last ran.
  virtual void PollSignals() = 0;
  // Where the platform notes that a signal has come: nonzero from the
  // signal's arrival until PollSignals (or an interrupted call) has taken
  // it, so that a caller polling often can skip PollSignals while it reads 0
  // (SignalPoll, signal_poll.h). Null when the platform keeps no such flag:
  // PollSignals must then be called every time. A layer that overrides
  // PollSignals overrides this too.
  virtual const std::atomic<int>* NotedSignalFlag() { return nullptr; }
  // Reserves the memory the program needs to run; false when it cannot.
  virtual bool ReserveWorkingMemory() = 0;
  // True when the process was started with the environment variable set
  // (to any value, the empty one included).
  virtual bool EnvironmentHas(const std::string& name) = 0;
  // The environment variable's value; false when it is not set.
  virtual bool EnvironmentValue(const std::string& name, std::string* value) = 0;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_PLATFORM_PLATFORM_H_
