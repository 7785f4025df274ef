// Test support: a Platform layer that logs every call, counts the bytes
// moved per path, and makes chosen calls fail or move fewer bytes.
//
// FaultInjectingPlatform sits over any Platform (usually a MemoryPlatform;
// FakePlatform in fake_platform.h is the two together) and forwards each
// call to it, except where an injection says otherwise:
//   - a chosen call fails with a chosen errno, once or from then on, or
//     moves fewer bytes than asked (Inject);
//   - every call made is logged, in order (calls, CallsOf);
//   - the bytes read from and written to each path are counted.
// A call is named by its path: the path opened, created or listed, or the
// path behind the handle it uses, in the form the `resolve` function of
// CallPaths gives (the platform underneath should resolve paths the same
// way).

#ifndef MORVIT_TESTING_FAULT_INJECTING_PLATFORM_H_
#define MORVIT_TESTING_FAULT_INJECTING_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/platform/forwarding_platform.h"
#include "services/platform/platform.h"

namespace morvit {

// The calls a FaultInjectingPlatform logs. kAny is not a call: an injection
// of kind kAny counts every call that can fail (the ones returning
// PlatformError). WriteStandardOutput can fail too, but only an injection
// of its own kind reaches it: its failure ends nothing.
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
  kReadMapping,
  kMapForWriting,
  kWriteMapping,
  kFileIdentity,
  kTruncate,
  kSyncFile,
  kSyncDirectory,
  kSetRawMode,
  kOpenKeyboard,
  kOpenSerialPort,
  kCurrentDirectory,
  kListDirectory,
  kRename,
  kRemove,
  kOpenFolder,
  kOpenInFolder,
  kCreateInFolder,
  kStatusInFolder,
  kRenameInFolder,
  kRemoveInFolder,
  kMakePrivateFolder,
  kFileStatus,
  kLockFile,
  kWrite,
  kReplaceInFolder,
  kSetPermissions,
  kOpenStandardHandle,
  // Fails only by an injection of this kind (it returns false).
  kWriteStandardOutput,
  // Calls that cannot fail; logged so that tests can check their order.
  kUnmap,
  kWriteStandardError,
  kWaitForKey,
  kPause,
  kIgnoreInterruptKey,
  kRestoreInterruptKey,
  kStopTerminalEcho,
  kRestoreTerminals,
  kReserveWorkingMemory,
  kCatchSignals,
  kRestoreSignals,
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
  // says how many were). WaitForKey: the key taken, if any (filled in by
  // FakePlatform, which can see the keys).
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
//     and a WriteAt or Write whose errno means "no room" (ErrnoMeansNoRoom)
//     succeeds having moved 0 bytes, as PosixPlatform reports a full disk.
//   - Short, or Fail with AfterMoving (ReadAt, WriteAt, Read, Write only):
//     the call moves at most that many bytes; a Fail then fails with its
//     errno (a WriteAt or Write with a "no room" errno still succeeds).
//   - WriteStandardOutput: a Fail writes nothing, a Short the first bytes
//     only; either returns false.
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

// How the layer names the paths of calls.
struct CallPaths {
  // The stored form of a path a test or the code gives; unchanged when
  // empty.
  std::function<std::string(const std::string&)> resolve;
  // The paths behind the handles of OpenKeyboard and OpenSerialPort.
  std::string keyboard = "/dev/tty";
  std::string serial_ports[2] = {"/dev/ttyS0", "/dev/ttyS1"};
  // The paths behind the handles of OpenStandardHandle.
  std::string standard_input = "/dev/stdin";
  std::string standard_output = "/dev/stdout";
};

class FaultInjectingPlatform : public ForwardingPlatform {
 public:
  explicit FaultInjectingPlatform(Platform& inner, CallPaths paths = {});
  ~FaultInjectingPlatform() override;

  // ---- Injections.

  void Inject(const Injection& injection);
  // Shorthands: the n-th call of `kind` fails with `posix_errno`, once or
  // from then on.
  void FailOnce(CallKind kind, int nth, int posix_errno);
  void FailFromThenOn(CallKind kind, int nth, int posix_errno);
  // The n-th call of `kind` moves at most `bytes` bytes.
  void ShortTransfer(CallKind kind, int nth, size_t bytes);
  // Drops every injection, spent or not.
  void ClearInjections();
  // A signal arrives at the n-th call of `kind` made from now on: an end
  // signal, or with kNone a screen change (SIGCONT, SIGWINCH). Nothing
  // happens unless CatchSignals was called. A call that can wait (Read,
  // WriteStandardOutput, WaitForKey, Pause) is interrupted, as
  // PosixPlatform's are: the signal hook runs first, and when it returns
  // with an end signal noted the call gives up (fails with EINTR, or does
  // nothing). Any other call goes on as usual, the signal left for the next
  // PollSignals.
  void InjectSignal(CallKind kind, int nth, EndSignal signal);
  // Every later call of `kind` is a test failure (and a call that can fail
  // fails with EPERM), for tests that use only part of the platform: a
  // stray write, say, then fails the test where it happens.
  void Forbid(CallKind kind) { forbidden_.insert(kind); }
  // Runs `hook` as each call begins, with the call's kind, before the call
  // is logged or counted against any injection: an injection the hook makes
  // with At(1), or a signal it injects at the first call of this kind, is
  // due at this very call. For sweeps that branch off one run at each of
  // its calls (forked_cases.h).
  void BeforeEachCall(std::function<void(CallKind)> hook) { before_each_call_ = std::move(hook); }

  // ---- The log and the counters.

  const std::vector<FakeCall>& calls() const { return calls_; }
  std::vector<FakeCall> CallsOf(CallKind kind) const;
  size_t CountOf(CallKind kind) const;
  void ClearCallLog() { calls_.clear(); }
  // Bytes moved by ReadAt/Read and by WriteAt on handles of the path.
  int64_t BytesRead(const std::string& path) const;
  int64_t BytesWritten(const std::string& path) const;

  // ---- Platform.

  PlatformError Open(const std::string& path, Access access, Handle* handle) override;
  PlatformError Create(const std::string& path, Handle* handle) override;
  PlatformError Close(Handle handle) override;
  PlatformError Rename(const std::string& from, const std::string& to) override;
  PlatformError Remove(const std::string& path) override;
  PlatformError ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                       size_t* moved) override;
  PlatformError WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                        size_t* moved) override;
  PlatformError Read(Handle handle, char* buffer, size_t n, size_t* moved) override;
  PlatformError Write(Handle handle, const char* buffer, size_t n, size_t* moved) override;
  PlatformError MapForReading(Handle handle, size_t limit, FileMapping* mapping) override;
  void Unmap(const FileMapping& mapping) override;
  // Logged with the mapped file's path, the offset and the size.
  PlatformError ReadMapping(const FileMapping& mapping, size_t offset, char* buffer,
                            size_t n) override;
  // Forwarded, unlike a plain ForwardingPlatform, so that writes through a
  // mapping can be watched and failed too. WriteMapping is logged as
  // ReadMapping is, with its bytes as data, and counted in BytesWritten.
  PlatformError MapForWriting(Handle handle, size_t limit, FileMapping* mapping) override;
  PlatformError WriteMapping(const FileMapping& mapping, size_t offset, const char* bytes,
                             size_t n) override;
  PlatformError GetFileIdentity(Handle handle, FileIdentity* identity) override;
  // The calls in a folder are logged with the path of the name in it
  // ("/work/t.bin.morvit-undo"); CreateInFolder with the name it made,
  // RenameInFolder and ReplaceInFolder with the old name's (and the new
  // one's as data).
  PlatformError OpenFolder(const std::string& path, Handle* folder) override;
  PlatformError OpenInFolder(Handle folder, const std::string& name, Handle* handle) override;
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
  PlatformError GetFileStatus(Handle handle, FileStatus* status) override;
  // Logged with the permissions as the offset.
  PlatformError SetPermissions(Handle handle, uint32_t permissions) override;
  // An injected EWOULDBLOCK is a lock held by someone else: the call
  // succeeds, not taking it.
  PlatformError LockFile(Handle handle, LockMode mode, bool* taken) override;
  // Logged with the size as the offset.
  PlatformError Truncate(Handle handle, int64_t size) override;
  PlatformError SyncFile(Handle handle) override;
  PlatformError SyncDirectory(const std::string& path) override;
  PlatformError GetDeviceInfo(Handle handle, DeviceInfo* info) override;
  PlatformError SetRawMode(Handle handle) override;
  PlatformError OpenKeyboard(Handle* handle) override;
  PlatformError OpenSerialPort(int port, const SerialSettings& settings, Handle* handle) override;
  PlatformError CurrentDirectory(std::string* path) override;
  PlatformError ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  // Logged with the path of CallPaths for the handle.
  PlatformError OpenStandardHandle(StandardHandle which, Handle* handle) override;
  bool WriteStandardOutput(std::string_view bytes) override;
  void WriteStandardError(std::string_view bytes) override;
  void WaitForKey() override;
  void Pause(int milliseconds) override;
  void IgnoreInterruptKey() override;
  void RestoreInterruptKey() override;
  void StopTerminalEcho() override;
  void RestoreTerminals() override;
  bool ReserveWorkingMemory() override;
  void CatchSignals() override;
  void RestoreSignals() override;
  EndSignal NotedEndSignal() override { return noted_end_signal_; }
  bool TakeScreenChange() override;
  void SetSignalHook(std::function<void()> hook) override { signal_hook_ = std::move(hook); }
  void PollSignals() override;
  // The injected signals are noted here, not in a flag: every poll looks.
  const std::atomic<int>* NotedSignalFlag() override { return nullptr; }

 protected:
  // Appends a call to the log. A forbidden kind fails the test here. A
  // signal injected at a call that cannot wait arrives here.
  FakeCall& Log(CallKind kind, const std::string& path = {}, Handle handle = kNoHandle);
  // The logged call at `index` (0 is the first).
  FakeCall& LoggedCall(size_t index) { return calls_[index]; }

 private:
  struct ArmedInjection {
    Injection injection;
    int seen = 0;
    bool spent = false;
  };

  std::string Resolve(const std::string& path) const;
  const std::string& PathOf(Handle handle) const;
  // The path of `name` in the folder open as `folder`.
  std::string InFolder(Handle folder, const std::string& name) const;
  // Counts the call against the injections; returns the one due, if any.
  // `reached_by_any`: whether an injection of kind kAny counts the call.
  std::optional<Injection> Due(CallKind kind, const std::string& path, bool reached_by_any = true);
  // Counts the logged call against the injections; when one makes it fail,
  // sets the call's result and returns true.
  bool FailedByInjection(FakeCall& call);
  // The end of an opening that the platform underneath did.
  PlatformError Opened(FakeCall& call, const PlatformError& result, Handle handle);
  PlatformError TransferCall(CallKind kind, Handle handle, int64_t offset, char* in,
                             const char* out, size_t n, size_t* moved);
  // Counts the call against the signal injections and notes the signals
  // due; true if one was.
  bool NoteInjectedSignals(CallKind kind);
  // For a call that can wait: delivers the signal injected at it, if any.
  // False when the call gives up for it. May throw (the hook).
  bool GoesOnAfterSignals(CallKind kind);

  CallPaths paths_;
  // The path behind each handle that an opening returned and no Close
  // released.
  std::map<Handle, std::string> open_paths_;
  // The path behind each mapping that MapForReading or MapForWriting made.
  std::map<const char*, std::string> mapping_paths_;
  std::set<CallKind> forbidden_;
  std::vector<ArmedInjection> injections_;
  std::vector<FakeCall> calls_;
  std::map<std::string, int64_t> bytes_read_;
  std::map<std::string, int64_t> bytes_written_;

  struct SignalInjection {
    CallKind kind;
    int nth;
    EndSignal signal;
    int seen = 0;
  };
  std::vector<SignalInjection> signal_injections_;
  bool catching_signals_ = false;
  bool signal_noted_ = false;
  bool screen_changed_ = false;
  EndSignal noted_end_signal_ = EndSignal::kNone;
  std::function<void()> signal_hook_;
  std::function<void(CallKind)> before_each_call_;
};

}  // namespace morvit

#endif  // MORVIT_TESTING_FAULT_INJECTING_PLATFORM_H_
