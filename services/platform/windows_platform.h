// The platform over the Win32 API.
//
// WindowsPlatform is the one place where Morvit calls Windows. Handles are
// small numbers of its own, each standing for a Windows HANDLE. Names come
// in the services' path form and are given to Windows as wide, "\\?\"-
// prefixed paths (windows_paths.h), so that any name and any length that
// NTFS takes works. Files are opened sharing reading, writing and deletion
// with every other program, as POSIX files are; a program that opened a
// file without sharing it makes the opening fail with a sharing violation.
//
// Where Windows has no counterpart of a POSIX notion the platform gives
// what the services' checks need:
//   - owners: a file's owner is EffectiveUserId() when it is the process's
//     user (or the owner the process gives its new files, the
//     Administrators group of an elevated process), another number
//     otherwise, and the process's user where the file system keeps no
//     owners (FAT);
//   - permissions: 0600 for a file (0400 when it is read-only), 0700 for a
//     folder; who else may write is a matter of the ACL, which files made
//     private (CreateInFolder, MakePrivateFolder) get as a protected one
//     that grants their owner alone;
//   - signals: Ctrl-Break and the closing of the console window (and
//     logging off, shutting down) are SIGTERM, a request to end; Ctrl-C is
//     the interrupt key;
//   - the run's lock: LockFileEx on one byte far past any data, so that
//     the lock, mandatory on Windows, never stands in the way of the
//     program's own reads and writes through other handles;
//   - mapped reads: a copy of the bytes that the platform's own writes and
//     truncations keep up to date, since Windows refuses to cut a mapped
//     file shorter, which a rollback must be able to do.
//
// The Windows headers stay inside the .cc files of the Windows layer.

#ifndef MORVIT_SERVICES_PLATFORM_WINDOWS_PLATFORM_H_
#define MORVIT_SERVICES_PLATFORM_WINDOWS_PLATFORM_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/platform/platform.h"

namespace morvit {

class WindowsPlatform : public Platform {
 public:
  // Standard handles that are missing are given NUL, as the POSIX layer
  // gives /dev/null to closed descriptors; installs the console control
  // handler.
  WindowsPlatform();
  // Puts back what RestoreTerminals, RestoreSignals and RestoreInterruptKey
  // do, and closes the handles still open.
  ~WindowsPlatform() override;

  WindowsPlatform(const WindowsPlatform&) = delete;
  WindowsPlatform& operator=(const WindowsPlatform&) = delete;

  PlatformError Open(const std::string& path, Access access, Handle* handle) override;
  PlatformError Create(const std::string& path, Handle* handle) override;
  PlatformError Close(Handle handle) override;
  // MoveFileExW with MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH.
  PlatformError Rename(const std::string& from, const std::string& to) override;
  PlatformError Remove(const std::string& path) override;

  PlatformError ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                       size_t* moved) override;
  PlatformError WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                        size_t* moved) override;
  // A pipe, the console and a serial port are waited on in steps, so that
  // a request to end is seen while the read waits.
  PlatformError Read(Handle handle, char* buffer, size_t n, size_t* moved) override;
  PlatformError Write(Handle handle, const char* buffer, size_t n, size_t* moved) override;

  // A copy of the bytes (see above); ENODEV for anything but a file on a
  // disk.
  static constexpr int kMaximumMappings = 8;
  PlatformError MapForReading(Handle handle, size_t limit, FileMapping* mapping) override;
  void Unmap(const FileMapping& mapping) override;
  PlatformError ReadMapping(const FileMapping& mapping, size_t offset, char* buffer,
                            size_t n) override;

  // The folder is opened without sharing its deletion, so that nobody can
  // rename or remove it while it is open: its path then keeps naming it.
  PlatformError OpenFolder(const std::string& path, Handle* folder) override;
  PlatformError OpenInFolder(Handle folder, const std::string& name, Handle* handle) override;
  // The random characters come from BCryptGenRandom.
  PlatformError CreateInFolder(Handle folder, const std::string& prefix, std::string* name,
                               Handle* handle) override;
  PlatformError GetStatusInFolder(Handle folder, const std::string& name,
                                  FileStatus* status) override;
  PlatformError RenameInFolder(Handle folder, const std::string& from,
                               const std::string& to) override;
  PlatformError ReplaceInFolder(Handle folder, const std::string& from,
                                const std::string& to) override;
  PlatformError RemoveInFolder(Handle folder, const std::string& name) override;
  PlatformError MakePrivateFolder(const std::string& path) override;
  // The identity is the volume's serial number and the file's index; the
  // birth time is left unknown (0), as creation times do not tell files
  // apart on Windows (see the .cc file).
  PlatformError GetFileStatus(Handle handle, FileStatus* status) override;
  // Without a write bit the file is made read-only, with one writable.
  PlatformError SetPermissions(Handle handle, uint32_t permissions) override;
  uint32_t FileCreationMask() override;
  uint32_t EffectiveUserId() override;
  PlatformError LockFile(Handle handle, LockMode mode, bool* taken) override;
  PlatformError GetFileIdentity(Handle handle, FileIdentity* identity) override;
  PlatformError Truncate(Handle handle, int64_t size) override;
  // FlushFileBuffers. A folder's entries need nothing: NTFS journals them,
  // and every rename here is made with MOVEFILE_WRITE_THROUGH.
  PlatformError SyncFile(Handle handle) override;
  PlatformError SyncDirectory(const std::string& path) override;

  PlatformError GetDeviceInfo(Handle handle, DeviceInfo* info) override;
  // The console's input without line editing, echo or Ctrl-C processing:
  // keys arrive as typed, Enter as a carriage return.
  PlatformError SetRawMode(Handle handle) override;

  // CONIN$, read key by key.
  PlatformError OpenKeyboard(Handle* handle) override;
  // \\.\COM1 or \\.\COM2, without flow control; its settings are put back
  // by RestoreTerminals.
  PlatformError OpenSerialPort(int port, const SerialSettings& settings, Handle* handle) override;

  PlatformError CurrentDirectory(std::string* path) override;
  bool PathExists(const std::string& path) override;
  PlatformError ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  size_t MaximumPathLength() override;

  bool IsConsole(StandardHandle which) override;
  PlatformError OpenStandardHandle(StandardHandle which, Handle* handle) override;
  TerminalSize GetTerminalSize() override;
  // True when standard output is a console that takes virtual-terminal
  // sequences (ENABLE_VIRTUAL_TERMINAL_PROCESSING, which this turns on
  // until RestoreTerminals), unless TERM is "dumb".
  bool TerminalCanPlaceCursor() override;
  // On the console: its output code page is set to UTF-8 until
  // RestoreTerminals, and the answer is yes. Elsewhere: whether the ANSI
  // code page is UTF-8.
  bool LocaleIsUtf8() override;
  bool WriteStandardOutput(std::string_view bytes) override;
  void WriteStandardError(std::string_view bytes) override;
  void WaitForKey() override;
  void Pause(int milliseconds) override;
  int64_t MonotonicMilliseconds() override;

  // Ctrl-C, which the console sends as CTRL_C_EVENT.
  void IgnoreInterruptKey() override;
  void RestoreInterruptKey() override;
  // A console echoes only what a program reads: nothing to stop.
  void StopTerminalEcho() override;
  void RestoreTerminals() override;
  // Ctrl-Break, the closing of the console and the end of the session are
  // noted as SIGTERM. For the closing, Windows ends the process once the
  // handler returns (at the latest after 5 seconds): the handler waits
  // while the run ends itself.
  void CatchSignals() override;
  void RestoreSignals() override;
  EndSignal NotedEndSignal() override;
  // True once after the console's window changed its size.
  bool TakeScreenChange() override;
  void SetSignalHook(std::function<void()> hook) override;
  void PollSignals() override;
  bool ReserveWorkingMemory() override;
  bool EnvironmentHas(const std::string& name) override;
  // Values that are Windows paths ("C:\Users\me") come in the services'
  // form ("/C:/Users/me"); without XDG_STATE_HOME, the state folder's base
  // is LOCALAPPDATA, where Windows programs keep such state.
  bool EnvironmentValue(const std::string& name, std::string* value) override;

  // What the console control handler does with an event (CTRL_C_EVENT = 0,
  // CTRL_BREAK_EVENT = 1, CTRL_CLOSE_EVENT = 2, ...): true when it took
  // the event, false to leave it to Windows' default (the end of the
  // process). Waits for nothing; for the tests.
  static bool HandleControlEvent(unsigned long event);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_PLATFORM_WINDOWS_PLATFORM_H_
