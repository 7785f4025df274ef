// An in-memory Platform for tests.
//
// FakePlatform holds a small file system (files, directories, devices), the
// keyboard and the serial ports, and the standard handles, and behaves as
// PosixPlatform does over a real system: the same opening rules, the same
// errno values, turned into a PlatformError by the same ErrorFromErrno. On
// top of that a test can
//   - make a chosen call fail with a chosen errno, once or from then on, or
//     move fewer bytes than asked (Inject);
//   - look at every call made, in order (calls, CallsOf);
//   - read what was written to files, devices and standard output, and how
//     many bytes were read from and written to each path.
//
// Paths are absolute or relative to the current directory; "." and ".."
// components and repeated or trailing "/" are resolved before use, so every
// path a test reads back is in that resolved form.
//
// Test support only: the morvit executable never links it.

#ifndef MORVIT_SERVICES_PLATFORM_FAKE_PLATFORM_H_
#define MORVIT_SERVICES_PLATFORM_FAKE_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/platform/platform.h"

namespace morvit {

// The calls a FakePlatform logs. kAny is not a call: an injection of kind
// kAny counts every call that can fail (the ones returning PlatformError).
enum class CallKind {
  kAny,
  // Calls that can fail, and so can be injected.
  kOpen,
  kCreate,
  kClose,
  kReadAt,
  kWriteAt,
  kRead,
  kDeviceInfo,
  kMapForReading,
  kSetRawMode,
  kOpenKeyboard,
  kOpenSerialPort,
  kCurrentDirectory,
  kListDirectory,
  // Calls that cannot fail; logged so that tests can check their order.
  kUnmap,
  kWriteStandardOutput,
  kWaitForKey,
  kPause,
  kIgnoreInterruptKey,
  kRestoreInterruptKey,
  kStopTerminalEcho,
  kRestoreTerminals,
  kReserveWorkingMemory,
};

// "open", "write_at", ...: for failure messages.
const char* CallKindName(CallKind kind);

// One logged call.
struct FakeCall {
  CallKind kind = CallKind::kAny;
  // The path opened, created or listed, or the path behind the handle.
  // Empty for calls without one.
  std::string path;
  // The handle used, or the handle an opening returned; kNoHandle if none.
  Handle handle = kNoHandle;
  // ReadAt, WriteAt: the offset asked for. Pause: the milliseconds. -1
  // otherwise.
  int64_t offset = -1;
  // Transfers: the bytes asked for and the bytes moved.
  size_t size = 0;
  size_t moved = 0;
  // WriteAt, WriteStandardOutput: the bytes asked to be written (`moved`
  // says how many were). WaitForKey: the key taken, if any.
  std::string data;
  // What the call returned.
  PlatformError result;
};

// A failure or short transfer to inject, built by chaining:
//   fake.Inject(Injection::Fail(CallKind::kWriteAt, EIO).At(2).FromThenOn());
//   fake.Inject(Injection::Short(CallKind::kReadAt, 1).OnPath("/work/t.bin"));
// The n-th matching call made after Inject (At(n); 1 = the next one, the
// default) is affected; with FromThenOn, every matching call from that one
// on.
//
// A call matches when its kind is `kind` (or `kind` is kAny and the call can
// fail) and, when a path is set, its path (see FakeCall::path) is that path.
//
// What the affected call does:
//   - Fail, no AfterMoving: the call fails with ErrorFromErrno(posix_errno)
//     and does nothing else, except that a Close still releases its handle
//     and a WriteAt whose errno means "no room" (ErrnoMeansNoRoom) succeeds
//     having moved 0 bytes, as PosixPlatform reports a full disk.
//   - Short, or Fail with AfterMoving (ReadAt, WriteAt, Read only): the call
//     moves at most that many bytes; a Fail then fails with its errno (a
//     WriteAt with a "no room" errno still succeeds).
//   - Fail with EINTR: nothing; PosixPlatform resumes interrupted calls.
// Every injection counts each call that matches it; when several are due at
// once, the first one injected wins.
struct Injection {
  static Injection Fail(CallKind kind, int posix_errno);
  static Injection Short(CallKind kind, size_t bytes);
  Injection& At(int n) {
    nth = n;
    return *this;
  }
  Injection& OnPath(std::string p) {
    path = std::move(p);
    return *this;
  }
  Injection& FromThenOn() {
    from_then_on = true;
    return *this;
  }
  Injection& AfterMoving(size_t bytes) {
    short_transfer = bytes;
    return *this;
  }

  CallKind kind = CallKind::kAny;
  int nth = 1;
  std::string path;
  int posix_errno = 0;
  std::optional<size_t> short_transfer;
  bool from_then_on = false;
};

// A device at a path: /dev/null, a terminal, a port.
struct FakeDevice {
  // A terminal: a character device that is a console.
  static FakeDevice Terminal(std::string input = {}) { return {true, true, std::move(input)}; }
  // A character device that is not a terminal (/dev/null, a port).
  static FakeDevice CharacterDevice(std::string input = {}) {
    return {true, false, std::move(input)};
  }
  // Neither (a disk seen as a device node).
  static FakeDevice BlockDevice() { return {false, false, {}}; }

  bool character_device = true;
  bool console = false;
  // Delivered by reads, in order, whatever the offset; reads return 0
  // bytes once it is used up.
  std::string input;
};

class FakePlatform : public Platform {
 public:
  // Where OpenKeyboard and OpenSerialPort find their devices.
  static constexpr const char* kKeyboardPath = "/dev/tty";
  static constexpr const char* kSerialPortPaths[] = {"/dev/ttyS0", "/dev/ttyS1"};

  // An empty file system with the directories "/" and "/work" (the current
  // directory), the keyboard at kKeyboardPath with no keys, no serial
  // ports, standard input and output redirected (not consoles), an 80 x 25
  // terminal size, a UTF-8 locale and the clock at 0.
  FakePlatform();
  ~FakePlatform() override;

  // ---- Setting up the file system. Parent directories are added as needed.

  void AddFile(const std::string& path, std::string_view bytes, bool read_only = false);
  void AddDirectory(const std::string& path);
  void AddDevice(const std::string& path, const FakeDevice& device);
  // Everything at or below `mount_point` lies on a read-only file system:
  // opening a file there for writing gives a handle that can only read,
  // whose writes fail with EROFS; creating a file there fails with EROFS.
  void AddReadOnlyFileSystem(const std::string& mount_point);
  // The directory that relative paths and CurrentDirectory start from; it
  // is added as a directory.
  void SetCurrentDirectory(const std::string& path);
  // Scripts the bytes read from the keyboard device (OpenKeyboard).
  void SetKeyboardInput(std::string_view bytes);
  // Without a keyboard, OpenKeyboard fails with ENXIO (no controlling
  // terminal).
  void SetKeyboardPresent(bool present);
  // Makes serial port 1 or 2 present, delivering `input` when read. An
  // absent port fails to open with ENOENT.
  void AddSerialPort(int port, std::string_view input = {});

  // ---- Injections and the log.

  void Inject(const Injection& injection);
  // Shorthands: the n-th call of `kind` fails with `posix_errno`, once or
  // from then on.
  void FailOnce(CallKind kind, int nth, int posix_errno);
  void FailFromThenOn(CallKind kind, int nth, int posix_errno);
  // The n-th call of `kind` moves at most `bytes` bytes.
  void ShortTransfer(CallKind kind, int nth, size_t bytes);
  // Drops every injection, spent or not.
  void ClearInjections();
  // Every later call of `kind` is a test failure (and a call that can fail
  // fails with EPERM), for tests that use only part of the platform: a
  // stray write, say, then fails the test where it happens.
  void Forbid(CallKind kind) { forbidden_.insert(kind); }

  const std::vector<FakeCall>& calls() const { return calls_; }
  std::vector<FakeCall> CallsOf(CallKind kind) const;
  size_t CountOf(CallKind kind) const;
  void ClearCallLog() { calls_.clear(); }

  // ---- Reading back.

  // The bytes of the file, or nullopt when there is no file at the path.
  std::optional<std::string> FileContents(const std::string& path) const;
  bool HasFile(const std::string& path) const;
  bool HasDirectory(const std::string& path) const;
  // The bytes written to the device so far.
  std::string DeviceOutput(const std::string& path) const;
  // Bytes moved by ReadAt/Read and by WriteAt on handles of the path.
  int64_t BytesRead(const std::string& path) const;
  int64_t BytesWritten(const std::string& path) const;
  // Handles still open, and the paths behind them (one entry per handle).
  size_t OpenHandleCount() const { return handles_.size(); }
  std::vector<std::string> OpenPaths() const;
  bool IsOpen(Handle handle) const { return handles_.count(handle) != 0; }
  // Mappings made by MapForReading and not given back by Unmap.
  size_t MappingCount() const { return mappings_.size(); }
  // The settings of the last opening of serial port 1 or 2.
  std::optional<SerialSettings> serial_settings(int port) const;

  // ---- Standard handles, the console and the process.

  void SetConsole(StandardHandle which, bool console);
  void SetTerminalSize(TerminalSize size) { terminal_size_ = size; }
  void SetLocaleUtf8(bool utf8) { locale_utf8_ = utf8; }
  void SetReserveWorkingMemoryResult(bool result) { reserve_result_ = result; }
  void SetMaximumPathLength(size_t length) { maximum_path_length_ = length; }
  void SetClock(int64_t milliseconds) { clock_ = milliseconds; }
  void AdvanceClock(int64_t milliseconds) { clock_ += milliseconds; }
  // Keys typed before a WaitForKey: each wait throws them away.
  void SetTypeAhead(std::string_view keys) { type_ahead_ = keys; }
  // Keys pressed during waits: each WaitForKey takes one.
  void AddKeys(std::string_view keys) { keys_ += keys; }

  const std::string& standard_output() const { return standard_output_; }
  void ClearStandardOutput() { standard_output_.clear(); }
  int wait_for_key_count() const { return wait_for_key_count_; }
  // Keys a WaitForKey threw away, and keys it took, in order.
  const std::string& discarded_keys() const { return discarded_keys_; }
  const std::string& keys_taken() const { return keys_taken_; }
  // Keys scripted by AddKeys and not taken yet.
  size_t keys_left() const { return keys_.size(); }
  // Total time passed to Pause.
  int64_t paused_milliseconds() const { return paused_milliseconds_; }
  // Between IgnoreInterruptKey and RestoreInterruptKey.
  bool interrupt_key_ignored() const { return interrupt_key_ignored_; }
  // Terminals that SetRawMode changed and RestoreTerminals has not put back.
  std::set<std::string> terminals_in_raw_mode() const { return raw_terminals_; }
  int restore_terminals_count() const { return restore_terminals_count_; }
  // Between StopTerminalEcho (with standard output a console) and
  // RestoreTerminals.
  bool terminal_echo_stopped() const { return terminal_echo_stopped_; }

  // ---- Platform.

  PlatformError Open(const std::string& path, Access access, Handle* handle) override;
  PlatformError Create(const std::string& path, Handle* handle) override;
  PlatformError Close(Handle handle) override;
  PlatformError ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                       size_t* moved) override;
  PlatformError WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                        size_t* moved) override;
  PlatformError Read(Handle handle, char* buffer, size_t n, size_t* moved) override;
  // A copy of the file's first bytes that every later write to the file
  // keeps up to date, as a shared mapping would be. Devices fail with
  // ENODEV, handles that cannot read with EACCES. Unmap of a mapping this
  // fake did not make is a test failure.
  PlatformError MapForReading(Handle handle, size_t limit, FileMapping* mapping) override;
  void Unmap(const FileMapping& mapping) override;
  PlatformError GetDeviceInfo(Handle handle, DeviceInfo* info) override;
  // Character devices that are not terminals are left alone and succeed;
  // anything that is not a character device fails with ENOTTY.
  PlatformError SetRawMode(Handle handle) override;
  PlatformError OpenKeyboard(Handle* handle) override;
  PlatformError OpenSerialPort(int port, const SerialSettings& settings, Handle* handle) override;
  PlatformError CurrentDirectory(std::string* path) override;
  bool PathExists(const std::string& path) override;
  PlatformError ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  size_t MaximumPathLength() override { return maximum_path_length_; }
  bool IsConsole(StandardHandle which) override;
  TerminalSize GetTerminalSize() override { return terminal_size_; }
  bool LocaleIsUtf8() override { return locale_utf8_; }
  void WriteStandardOutput(std::string_view bytes) override;
  void WaitForKey() override;
  void Pause(int milliseconds) override;
  int64_t MonotonicMilliseconds() override { return clock_; }
  void IgnoreInterruptKey() override;
  void RestoreInterruptKey() override;
  void StopTerminalEcho() override;
  void RestoreTerminals() override;
  bool ReserveWorkingMemory() override;

 private:
  struct File {
    std::string bytes;
    bool read_only = false;
  };
  struct Device {
    FakeDevice setup;
    size_t input_position = 0;
    std::string output;
  };
  enum class NodeKind { kNone, kFile, kDirectory, kDevice };
  struct OpenHandle {
    std::string path;
    NodeKind kind = NodeKind::kNone;
    bool can_read = false;
    bool can_write = false;
    // Opened for writing on a read-only file system: writes fail with
    // EROFS instead of EBADF.
    bool write_protected = false;
    int64_t position = 0;  // for Read
  };
  struct ArmedInjection {
    Injection injection;
    int seen = 0;
    bool spent = false;
  };

  std::string Resolve(const std::string& path) const;
  NodeKind KindAt(const std::string& resolved) const;
  bool OnReadOnlyFileSystem(const std::string& resolved) const;
  // The error for a missing path: kPathNotFound when its directory is
  // missing or not a directory, kFileNotFound otherwise.
  PlatformError MissingPathError(const std::string& resolved) const;
  Handle NewHandle(const OpenHandle& open);
  PlatformError OpenResolved(CallKind kind, const std::string& resolved, Access access, bool create,
                             Handle* handle);
  // Counts the call against the injections; returns the one due, if any.
  std::optional<Injection> Due(CallKind kind, const std::string& path);
  // Counts the logged call against the injections; when one makes it fail,
  // sets the call's result and returns true.
  bool FailedByInjection(FakeCall& call);
  const std::string& PathOf(Handle handle) const;
  FakeCall& Log(CallKind kind, const std::string& path = {}, Handle handle = kNoHandle);
  // Moves up to n bytes between the handle's file or device and the buffer
  // (`in` for reads, `out` for writes).
  PlatformError Transfer(OpenHandle& open, bool write, int64_t offset, char* in, const char* out,
                         size_t n, size_t* moved);
  PlatformError TransferCall(CallKind kind, Handle handle, int64_t offset, char* in,
                             const char* out, size_t n, size_t* moved);

  std::map<std::string, File> files_;
  std::set<std::string> directories_;
  std::map<std::string, Device> devices_;
  std::vector<std::string> read_only_mounts_;
  std::string current_directory_ = "/work";
  bool keyboard_present_ = true;
  bool serial_present_[2] = {false, false};
  std::optional<SerialSettings> serial_settings_[2];

  std::map<Handle, OpenHandle> handles_;
  struct Mapping {
    std::string path;
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
  };
  // By the address of their bytes.
  std::map<const char*, Mapping> mappings_;
  std::set<CallKind> forbidden_;
  std::vector<ArmedInjection> injections_;
  std::vector<FakeCall> calls_;
  std::map<std::string, int64_t> bytes_read_;
  std::map<std::string, int64_t> bytes_written_;

  bool console_[2] = {false, false};
  TerminalSize terminal_size_{80, 25};
  bool locale_utf8_ = true;
  bool reserve_result_ = true;
  size_t maximum_path_length_ = 4096;
  int64_t clock_ = 0;
  std::string type_ahead_;
  std::string keys_;
  std::string standard_output_;
  int wait_for_key_count_ = 0;
  std::string discarded_keys_;
  std::string keys_taken_;
  int64_t paused_milliseconds_ = 0;
  bool interrupt_key_ignored_ = false;
  std::set<std::string> raw_terminals_;
  int restore_terminals_count_ = 0;
  bool terminal_echo_stopped_ = false;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_PLATFORM_FAKE_PLATFORM_H_
