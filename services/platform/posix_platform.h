// The platform over POSIX system calls.
//
// PosixPlatform is the one place where Morvit calls the operating system.
// Handles are file descriptors. Disk files are read and written at explicit
// offsets (pread and pwrite); character devices (terminals, /dev/null, serial
// ports) are read and written sequentially and the offset is ignored, as a
// DOS device ignores the file pointer. Terminals put into raw mode get their
// settings back from RestoreTerminals or, at the latest, from the destructor.
//
// The system headers stay inside posix_platform.cc: the state that needs
// their types lives behind a pointer, so code that makes the platform does
// not see them.

#ifndef MORVIT_SERVICES_PLATFORM_POSIX_PLATFORM_H_
#define MORVIT_SERVICES_PLATFORM_POSIX_PLATFORM_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "services/platform/platform.h"

namespace morvit {

// What a transfer loop achieved: the bytes moved and the errno that stopped
// it, 0 when all bytes moved or the data ended.
struct TransferOutcome {
  size_t moved = 0;
  int error = 0;
};

// One system call of a transfer. It is told how many bytes have moved so far
// and returns how many more it moved, 0 at the end of the data, or -1 with
// *error set to the errno.
using TransferStep = std::function<long(size_t done, int* error)>;

// Calls step until n bytes have moved, a step returns 0 or a step fails. An
// interrupted step (EINTR) is called again, unless `go_on` is given and
// returns false; any other failure ends the loop with the bytes moved up to
// then.
TransferOutcome TransferFully(size_t n, const TransferStep& step,
                              const std::function<bool()>& go_on = nullptr);

struct PosixPlatformOptions {
  // The folder holding the serial ports ttyS0 (port 1) and ttyS1 (port 2).
  std::string device_directory = "/dev";
  // The terminal that OpenKeyboard opens.
  std::string keyboard_path = "/dev/tty";
};

class PosixPlatform : public Platform {
 public:
  // Sets SIGPIPE to be ignored for the rest of the process.
  PosixPlatform();
  explicit PosixPlatform(PosixPlatformOptions options);
  // Puts back the terminals, the signals and the interrupt key as
  // RestoreTerminals, RestoreSignals and RestoreInterruptKey do, and closes
  // the handles still open.
  ~PosixPlatform() override;

  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  // Open, Create, OpenKeyboard and OpenSerialPort open with O_CLOEXEC and
  // O_NOCTTY and never block or lock. A directory is refused (EISDIR).
  PlatformError Open(const std::string& path, Access access, Handle* handle) override;
  PlatformError Create(const std::string& path, Handle* handle) override;
  // Only handles this platform opened are closed; any other is EBADF.
  PlatformError Close(Handle handle) override;
  PlatformError Rename(const std::string& from, const std::string& to) override;
  PlatformError Remove(const std::string& path) override;

  PlatformError ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                       size_t* moved) override;
  PlatformError WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                        size_t* moved) override;
  PlatformError Read(Handle handle, char* buffer, size_t n, size_t* moved) override;
  // write() from the descriptor's own position; EAGAIN (a descriptor set
  // not to wait, shared with whoever set it) waits in poll() for room.
  PlatformError Write(Handle handle, const char* buffer, size_t n, size_t* moved) override;

  // A shared read-only mmap; ENODEV for anything but an ordinary file. The
  // first mapping installs a handler of SIGBUS, the signal a read of a
  // mapped page past the end of a cut file raises: a page of zeros takes
  // the missing page's place and the mapping is marked, so that
  // ReadMapping fails with EIO. A SIGBUS outside the mappings still ends
  // the process. At most kMaximumMappings mappings at once (ENOMEM).
  static constexpr int kMaximumMappings = 8;
  PlatformError MapForReading(Handle handle, size_t limit, FileMapping* mapping) override;
  void Unmap(const FileMapping& mapping) override;
  PlatformError ReadMapping(const FileMapping& mapping, size_t offset, char* buffer,
                            size_t n) override;
  // The mark of a watched mapping.
  const volatile std::sig_atomic_t* MappingFaultFlag(const FileMapping& mapping) override;
  // A shared read-write mmap, watched as a reading one is: a write into a
  // page the file system cannot give (the file cut shorter, no room for a
  // page of a sparse file) raises SIGBUS, a page of zeros of the process's
  // own takes the page's place, and WriteMapping fails with EIO. The same
  // limits and failures as MapForReading, and EACCES for a handle open for
  // reading only.
  PlatformError MapForWriting(Handle handle, size_t limit, FileMapping* mapping) override;
  PlatformError WriteMapping(const FileMapping& mapping, size_t offset, const char* bytes,
                             size_t n) override;

  PlatformError OpenFolder(const std::string& path, Handle* folder) override;
  PlatformError OpenInFolder(Handle folder, const std::string& name, Handle* handle) override;
  // The random characters come from getrandom(); EEXIST for one name makes
  // another try, up to a few.
  PlatformError CreateInFolder(Handle folder, const std::string& prefix, std::string* name,
                               Handle* handle) override;
  PlatformError GetStatusInFolder(Handle folder, const std::string& name,
                                  FileStatus* status) override;
  // renameat2(RENAME_NOREPLACE); where the file system lacks it, a new
  // hard link and the removal of the old name.
  PlatformError RenameInFolder(Handle folder, const std::string& from,
                               const std::string& to) override;
  // renameat().
  PlatformError ReplaceInFolder(Handle folder, const std::string& from,
                                const std::string& to) override;
  PlatformError RemoveInFolder(Handle folder, const std::string& name) override;
  PlatformError MakePrivateFolder(const std::string& path) override;
  // statx(), for the birth time.
  PlatformError GetFileStatus(Handle handle, FileStatus* status) override;
  // fchmod().
  PlatformError SetPermissions(Handle handle, uint32_t permissions) override;
  // umask() read and set back at once: the program has one thread.
  uint32_t FileCreationMask() override;
  uint32_t EffectiveUserId() override;
  // flock(): a lock of the open file description, whatever the access the
  // handle has.
  PlatformError LockFile(Handle handle, LockMode mode, bool* taken) override;
  PlatformError GetFileIdentity(Handle handle, FileIdentity* identity) override;
  PlatformError Truncate(Handle handle, int64_t size) override;
  // fdatasync(): the bytes and the size, without the times, which nothing
  // here needs back after a crash.
  PlatformError SyncFile(Handle handle) override;
  PlatformError SyncDirectory(const std::string& path) override;

  PlatformError GetDeviceInfo(Handle handle, DeviceInfo* info) override;
  // Keys then arrive as typed: Enter as a carriage return, Ctrl-C, Ctrl-S and
  // Ctrl-Z as bytes. Output processing is left alone. The settings a
  // terminal had before its first SetRawMode are the ones restored, however
  // many handles or calls change it. Anything that is not a terminal is left
  // as it is, with success.
  PlatformError SetRawMode(Handle handle) override;

  PlatformError OpenKeyboard(Handle* handle) override;
  // Fails with DeviceFailure::kUnknownUnit for a port other than 1 or 2, a
  // port that does not exist or is not a terminal, and settings the port
  // cannot take. The port ignores modem control lines (CLOCAL) and delivers
  // bytes as they come.
  PlatformError OpenSerialPort(int port, const SerialSettings& settings, Handle* handle) override;

  PlatformError CurrentDirectory(std::string* path) override;
  // A dangling symbolic link exists: something is there.
  bool PathExists(const std::string& path) override;
  // The names come in byte order.
  PlatformError ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  size_t MaximumPathLength() override;

  bool IsConsole(StandardHandle which) override;
  // A duplicate of descriptor 0 or 1, above the standard ones.
  PlatformError OpenStandardHandle(StandardHandle which, Handle* handle) override;
  TerminalSize GetTerminalSize() override;
  bool TerminalCanPlaceCursor() override;
  bool LocaleIsUtf8() override;
  bool WriteStandardOutput(std::string_view bytes) override;
  void WriteStandardError(std::string_view bytes) override;
  // Returns at once when standard input is not a terminal. The wait also ends
  // at the end of the input or on a failing read.
  void WaitForKey() override;
  void Pause(int milliseconds) override;
  int64_t MonotonicMilliseconds() override;

  void IgnoreInterruptKey() override;
  void RestoreInterruptKey() override;
  // In the background the terminal is changed once SIGCONT finds the
  // process in the foreground.
  void StopTerminalEcho() override;
  void RestoreTerminals() override;
  // Signals ignored when the program started stay ignored.
  void CatchSignals() override;
  void RestoreSignals() override;
  EndSignal NotedEndSignal() override;
  bool TakeScreenChange() override;
  void SetSignalHook(std::function<void()> hook) override;
  void PollSignals() override;
  const std::atomic<int>* NotedSignalFlag() override;
  // Reserves a block of working memory once and keeps it for the life of the
  // platform.
  bool ReserveWorkingMemory() override;
  bool EnvironmentHas(const std::string& name) override;
  bool EnvironmentValue(const std::string& name, std::string* value) override;

 private:
  // MapForReading and MapForWriting.
  PlatformError MapWatched(Handle handle, size_t limit, bool writable, FileMapping* mapping);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_PLATFORM_POSIX_PLATFORM_H_
