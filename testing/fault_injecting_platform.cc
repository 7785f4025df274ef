/*
 * Stands between the program and another Platform so that tests can watch its calls and disturb
 * them. A typical call is first logged with its path, then checked against the armed injections,
 * then passed to the inner platform, and its outcome is written back into the same record. Paths
 * are remembered when a handle or mapping is made, because later calls carry only the handle or
 * mapping and injections may be limited to one path. Signals are played out in this layer alone:
 * they take effect only while catching_signals_ is set, and reach the program through the signal
 * hook, TakeScreenChange and interrupted waits.
 */
#include "testing/fault_injecting_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace morvit {

// Gives the name that Log prints when a test makes a forbidden call.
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
    case CallKind::kReadMapping:
      return "read_mapping";
    case CallKind::kMapForWriting:
      return "map_for_writing";
    case CallKind::kWriteMapping:
      return "write_mapping";
    case CallKind::kFileIdentity:
      return "file_identity";
    case CallKind::kTruncate:
      return "truncate";
    case CallKind::kSyncFile:
      return "sync_file";
    case CallKind::kSyncDirectory:
      return "sync_directory";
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
    case CallKind::kRename:
      return "rename";
    case CallKind::kRemove:
      return "remove";
    case CallKind::kOpenFolder:
      return "open_folder";
    case CallKind::kOpenInFolder:
      return "open_in_folder";
    case CallKind::kCreateInFolder:
      return "create_in_folder";
    case CallKind::kStatusInFolder:
      return "status_in_folder";
    case CallKind::kRenameInFolder:
      return "rename_in_folder";
    case CallKind::kRemoveInFolder:
      return "remove_in_folder";
    case CallKind::kMakePrivateFolder:
      return "make_private_folder";
    case CallKind::kFileStatus:
      return "file_status";
    case CallKind::kLockFile:
      return "lock_file";
    case CallKind::kWrite:
      return "write";
    case CallKind::kReplaceInFolder:
      return "replace_in_folder";
    case CallKind::kSetPermissions:
      return "set_permissions";
    case CallKind::kOpenStandardHandle:
      return "open_standard_handle";
    case CallKind::kWriteStandardOutput:
      return "write_standard_output";
    case CallKind::kWriteStandardError:
      return "write_standard_error";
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
    case CallKind::kCatchSignals:
      return "catch_signals";
    case CallKind::kRestoreSignals:
      return "restore_signals";
  }
  // Reached only by a value that no case names. The switch has no default, so a compiler that
  // checks enum switches can point out a kind that was added without a name.
  return "?";
}

// Builds a failure with the error number and leaves the other fields at their defaults; FailOnce
// and FailFromThenOn show how At and FromThenOn narrow it further.
Injection Injection::Fail(CallKind kind, int posix_errno) {
  Injection injection;
  injection.kind = kind;
  injection.posix_errno = posix_errno;
  return injection;
}

// Sets only the byte limit and no error number. TransferCall can honour both together: the bytes
// move first, and the error is reported after them.
Injection Injection::Short(CallKind kind, size_t bytes) {
  Injection injection;
  injection.kind = kind;
  injection.short_transfer = bytes;
  return injection;
}

FaultInjectingPlatform::FaultInjectingPlatform(Platform& inner, CallPaths paths)
    : ForwardingPlatform(inner), paths_(std::move(paths)) {}

FaultInjectingPlatform::~FaultInjectingPlatform() = default;

// ---- Injections.

void FaultInjectingPlatform::Inject(const Injection& injection) {
  // Starts with no calls seen and not spent, so counting begins at arming and calls already in the
  // log do not count. The path is resolved here once because Due compares it with logged paths as
  // plain text; an empty path is left empty, since it matches every path.
  ArmedInjection armed{injection, 0, false};
  if (!armed.injection.path.empty()) armed.injection.path = Resolve(armed.injection.path);
  injections_.push_back(armed);
}

// The count starts at 1: with nth 2 the first matching call passes, the second fails, and the
// injection is then spent.
void FaultInjectingPlatform::FailOnce(CallKind kind, int nth, int posix_errno) {
  Inject(Injection::Fail(kind, posix_errno).At(nth));
}

// Such an injection is never marked spent, so with nth 3 the third matching call and those after
// it fail until ClearInjections.
void FaultInjectingPlatform::FailFromThenOn(CallKind kind, int nth, int posix_errno) {
  Inject(Injection::Fail(kind, posix_errno).At(nth).FromThenOn());
}

// Only TransferCall and WriteStandardOutput apply the byte limit. For a kind that goes through
// FailedByInjection, the injection is counted and used up but the call proceeds in full.
void FaultInjectingPlatform::ShortTransfer(CallKind kind, int nth, size_t bytes) {
  Inject(Injection::Short(kind, bytes).At(nth));
}

// Drops what is still to come. The log, the byte counters, the forbidden kinds and any signal
// already noted stay as they are.
void FaultInjectingPlatform::ClearInjections() {
  injections_.clear();
  signal_injections_.clear();
}

// A signal of EndSignal::kNone stands for a change of the screen rather than a request to end;
// NoteInjectedSignals tells the two apart.
void FaultInjectingPlatform::InjectSignal(CallKind kind, int nth, EndSignal signal) {
  signal_injections_.push_back(SignalInjection{kind, nth, signal});
}

namespace {

// An opening waits only for a named pipe's other end, which the platform
// underneath has none of.
constexpr CallKind kCallsThatCanWait[] = {CallKind::kRead, CallKind::kWriteStandardOutput,
                                          CallKind::kWaitForKey, CallKind::kPause};

// Splits the kinds by where their signals are counted: Log does it for calls that cannot wait,
// GoesOnAfterSignals for those that can. A kind handled in both places would count each call
// twice.
bool CanWait(CallKind kind) {
  return std::find(std::begin(kCallsThatCanWait), std::end(kCallsThatCanWait), kind) !=
         std::end(kCallsThatCanWait);
}

}  // namespace

// Advances the signal counters for one call of this kind and tells whether a signal arrived at
// exactly this call.
bool FaultInjectingPlatform::NoteInjectedSignals(CallKind kind) {
  bool arrived = false;
  for (SignalInjection& injection : signal_injections_) {
    // The order of these tests matters: seen goes up even while signals are not being caught. An
    // injection whose nth call comes before CatchSignals is therefore used up without effect, not
    // put off until later.
    if (injection.kind != kind || ++injection.seen != injection.nth || !catching_signals_) continue;
    arrived = true;
    signal_noted_ = true;
    if (injection.signal == EndSignal::kNone) {
      screen_changed_ = true;
    } else if (noted_end_signal_ == EndSignal::kNone) {
      // The first end signal wins; later ones still count as arrived but do not replace it until
      // CatchSignals clears it.
      noted_end_signal_ = injection.signal;
    }
  }
  return arrived;
}

// Tells a call that can wait whether to go ahead, after running the signal hook if there is
// something to react to. A screen change alone runs the hook and lets the call continue; a noted
// end signal makes it give up.
bool FaultInjectingPlatform::GoesOnAfterSignals(CallKind kind) {
  const bool arrived = NoteInjectedSignals(kind);
  // As PosixPlatform's waits do, a read, a pause or a wait for a key gives
  // up at once once an end signal is noted.
  const bool gives_up_before_waiting =
      kind == CallKind::kRead || kind == CallKind::kPause || kind == CallKind::kWaitForKey;
  // A write to standard output is not in the list above, so an end signal noted at an earlier call
  // does not stop it; it takes a signal arriving at that very write.
  if (!arrived && !(gives_up_before_waiting && noted_end_signal_ != EndSignal::kNone)) {
    return true;
  }
  // Cleared before the hook runs, so that PollSignals, called from the hook or after it, does not
  // run the hook again for the same signal.
  signal_noted_ = false;
  if (signal_hook_) signal_hook_();
  return noted_end_signal_ == EndSignal::kNone;
}

// Finds the injection to apply to this call and advances the counter of each one that matches. It
// must be asked once per call: a second question would count the call twice.
std::optional<Injection> FaultInjectingPlatform::Due(CallKind kind, const std::string& path,
                                                     bool reached_by_any) {
  // Forbidden kinds are refused before any injection is looked at, so these calls leave the
  // injection counters untouched.
  if (forbidden_.count(kind)) return Injection::Fail(kind, EPERM);
  std::optional<Injection> due;
  for (ArmedInjection& armed : injections_) {
    if (armed.spent) continue;
    // WriteStandardOutput passes false for reached_by_any, so an injection for kAny neither counts
    // nor breaks the program's output.
    const bool by_any = armed.injection.kind == CallKind::kAny && reached_by_any;
    if (!by_any && armed.injection.kind != kind) continue;
    // A call on an unknown handle has an empty path, so an injection limited to a path passes it
    // by without counting it.
    if (!armed.injection.path.empty() && armed.injection.path != path) continue;
    ++armed.seen;
    // With nth 3, seen becomes 1 and 2 on the first two matching calls and both are skipped; the
    // third call makes it 3 and the injection is due.
    if (armed.seen < armed.injection.nth) continue;
    if (!armed.injection.from_then_on) armed.spent = true;
    // The injection armed first wins, but the loop runs on so that the others still count this
    // call. One that reaches its nth here is spent too, although its own error is not reported.
    if (!due) due = armed.injection;
  }
  // An injected EINTR uses up its turn, yet the call goes ahead as if nothing had been injected.
  if (due && due->posix_errno == EINTR) return std::nullopt;
  return due;
}

// Serves the calls that either fail whole or go through. On true the error is already in
// call.result, so the caller returns that and leaves the inner platform alone.
bool FaultInjectingPlatform::FailedByInjection(FakeCall& call) {
  std::optional<Injection> due = Due(call.kind, call.path);
  if (!due || due->posix_errno == 0) return false;
  call.result = ErrorFromErrno(due->posix_errno);
  return true;
}

// ---- The log and the counters.

FakeCall& FaultInjectingPlatform::Log(CallKind kind, const std::string& path, Handle handle) {
  // Runs before the record is added, so the hook sees the log as it was before this call.
  if (before_each_call_) before_each_call_(kind);
  // Marks the running test as failed without stopping it. The call itself is then refused with
  // EPERM, but only where the method goes on to ask Due.
  if (forbidden_.count(kind)) {
    ADD_FAILURE() << "forbidden platform call " << CallKindName(kind) << " " << path;
  }
  FakeCall call;
  call.kind = kind;
  call.path = path;
  call.handle = handle;
  calls_.push_back(call);
  // Kinds that can wait are left to GoesOnAfterSignals, which also has to decide whether the wait
  // is given up.
  if (!CanWait(kind)) NoteInjectedSignals(kind);
  return calls_.back();
}

// Returns copies in call order, so the result does not change as more calls are logged. The kind
// is compared exactly: kAny is no wildcard here.
std::vector<FakeCall> FaultInjectingPlatform::CallsOf(CallKind kind) const {
  std::vector<FakeCall> result;
  for (const FakeCall& call : calls_) {
    if (call.kind == kind) result.push_back(call);
  }
  return result;
}

size_t FaultInjectingPlatform::CountOf(CallKind kind) const {
  return std::count_if(calls_.begin(), calls_.end(),
                       [kind](const FakeCall& call) { return call.kind == kind; });
}

// Sums the bytes that moved, through handles and through mappings alike, over all openings of the
// path. A path never read gives 0.
int64_t FaultInjectingPlatform::BytesRead(const std::string& path) const {
  auto it = bytes_read_.find(Resolve(path));
  return it == bytes_read_.end() ? 0 : it->second;
}

// Counts what moved, not what was asked for: a write of 10 bytes cut short at 4 adds 4. Text sent
// through WriteStandardOutput is not included.
int64_t FaultInjectingPlatform::BytesWritten(const std::string& path) const {
  auto it = bytes_written_.find(Resolve(path));
  return it == bytes_written_.end() ? 0 : it->second;
}

// Without a resolver the path is taken as written, and two spellings of one file then count as two
// paths.
std::string FaultInjectingPlatform::Resolve(const std::string& path) const {
  return paths_.resolve ? paths_.resolve(path) : path;
}

// A handle that is unknown or already closed gives the shared empty string, so the returned
// reference is valid in both cases.
const std::string& FaultInjectingPlatform::PathOf(Handle handle) const {
  static const std::string kNone;
  auto it = open_paths_.find(handle);
  return it == open_paths_.end() ? kNone : it->second;
}

// ---- Files.

PlatformError FaultInjectingPlatform::Opened(FakeCall& call, const PlatformError& result,
                                             Handle handle) {
  // Ends an opening that reached the inner platform. For calls made in a folder, the record held
  // the folder's handle until now and gets the new one here; an opening failed by injection never
  // comes this far and keeps the folder's.
  call.handle = handle;
  call.result = result;
  // call.path must be final by now, because later calls on this handle are logged and matched
  // under it.
  if (result.ok() && handle != kNoHandle) open_paths_[handle] = call.path;
  return result;
}

// Shows the order the other openings follow: the output is emptied first so that an injected
// failure leaves no stale handle, and the call is logged before anything can refuse it, so failed
// attempts are in the log too.
PlatformError FaultInjectingPlatform::Open(const std::string& path, Access access, Handle* handle) {
  *handle = kNoHandle;
  FakeCall& call = Log(CallKind::kOpen, Resolve(path));
  if (FailedByInjection(call)) return call.result;
  PlatformError result = inner().Open(path, access, handle);
  return Opened(call, result, *handle);
}

PlatformError FaultInjectingPlatform::Create(const std::string& path, Handle* handle) {
  *handle = kNoHandle;
  FakeCall& call = Log(CallKind::kCreate, Resolve(path));
  if (FailedByInjection(call)) return call.result;
  PlatformError result = inner().Create(path, handle);
  return Opened(call, result, *handle);
}

PlatformError FaultInjectingPlatform::Close(Handle handle) {
  FakeCall& call = Log(CallKind::kClose, PathOf(handle), handle);
  // Due is asked directly instead of FailedByInjection, because here an injected error must not
  // keep the inner platform from closing the handle. The error is laid over the real result
  // further down.
  std::optional<Injection> due = Due(CallKind::kClose, call.path);
  // A failed closing still releases the handle, as close() does.
  call.result = inner().Close(handle);
  // Forgotten even when closing fails, since the same handle value may be given out again for
  // another file.
  open_paths_.erase(handle);
  if (due && due->posix_errno != 0) call.result = ErrorFromErrno(due->posix_errno);
  return call.result;
}

// The path logged is the name the file had before.
PlatformError FaultInjectingPlatform::Rename(const std::string& from, const std::string& to) {
  FakeCall& call = Log(CallKind::kRename, Resolve(from));
  // The record has one path field, so the new name travels in data. An injection limited to a path
  // is matched against the old name only.
  call.data = Resolve(to);
  if (FailedByInjection(call)) return call.result;
  call.result = inner().Rename(from, to);
  return call.result;
}

PlatformError FaultInjectingPlatform::Remove(const std::string& path) {
  FakeCall& call = Log(CallKind::kRemove, Resolve(path));
  if (FailedByInjection(call)) return call.result;
  call.result = inner().Remove(path);
  return call.result;
}

// Builds the path from the one remembered for the folder's handle. The root is treated apart to
// avoid a double slash: "/work" and "a" give "/work/a", while "/" and "a" give "/a".
std::string FaultInjectingPlatform::InFolder(Handle folder, const std::string& name) const {
  const std::string& path = PathOf(folder);
  return path == "/" ? "/" + name : path + "/" + name;
}

PlatformError FaultInjectingPlatform::OpenFolder(const std::string& path, Handle* folder) {
  *folder = kNoHandle;
  FakeCall& call = Log(CallKind::kOpenFolder, Resolve(path));
  if (FailedByInjection(call)) return call.result;
  PlatformError result = inner().OpenFolder(path, folder);
  return Opened(call, result, *folder);
}

PlatformError FaultInjectingPlatform::OpenInFolder(Handle folder, const std::string& name,
                                                   Handle* handle) {
  *handle = kNoHandle;
  FakeCall& call = Log(CallKind::kOpenInFolder, InFolder(folder, name), folder);
  if (FailedByInjection(call)) return call.result;
  PlatformError result = inner().OpenInFolder(folder, name, handle);
  return Opened(call, result, *handle);
}

// The final name is not known until the inner platform has chosen it, so an injection limited to a
// path has to name the folder and the prefix, such as "/work/tmp" for the prefix "tmp" in "/work".
PlatformError FaultInjectingPlatform::CreateInFolder(Handle folder, const std::string& prefix,
                                                     std::string* name, Handle* handle) {
  *handle = kNoHandle;
  FakeCall& call = Log(CallKind::kCreateInFolder, InFolder(folder, prefix), folder);
  if (FailedByInjection(call)) return call.result;
  PlatformError result = inner().CreateInFolder(folder, prefix, name, handle);
  // Replaces the prefix path by the real one before Opened stores it, so later calls on the handle
  // are logged under the file's actual name.
  if (result.ok()) call.path = InFolder(folder, *name);
  return Opened(call, result, *handle);
}

PlatformError FaultInjectingPlatform::GetStatusInFolder(Handle folder, const std::string& name,
                                                        FileStatus* status) {
  *status = FileStatus{};
  FakeCall& call = Log(CallKind::kStatusInFolder, InFolder(folder, name), folder);
  if (FailedByInjection(call)) return call.result;
  call.result = inner().GetStatusInFolder(folder, name, status);
  return call.result;
}

PlatformError FaultInjectingPlatform::RenameInFolder(Handle folder, const std::string& from,
                                                     const std::string& to) {
  FakeCall& call = Log(CallKind::kRenameInFolder, InFolder(folder, from), folder);
  call.data = InFolder(folder, to);
  if (FailedByInjection(call)) return call.result;
  call.result = inner().RenameInFolder(folder, from, to);
  return call.result;
}

// Logged as a kind of its own: an injection for kRenameInFolder or kRename does not touch it.
PlatformError FaultInjectingPlatform::ReplaceInFolder(Handle folder, const std::string& from,
                                                      const std::string& to) {
  FakeCall& call = Log(CallKind::kReplaceInFolder, InFolder(folder, from), folder);
  call.data = InFolder(folder, to);
  if (FailedByInjection(call)) return call.result;
  call.result = inner().ReplaceInFolder(folder, from, to);
  return call.result;
}

PlatformError FaultInjectingPlatform::RemoveInFolder(Handle folder, const std::string& name) {
  FakeCall& call = Log(CallKind::kRemoveInFolder, InFolder(folder, name), folder);
  if (FailedByInjection(call)) return call.result;
  call.result = inner().RemoveInFolder(folder, name);
  return call.result;
}

PlatformError FaultInjectingPlatform::MakePrivateFolder(const std::string& path) {
  FakeCall& call = Log(CallKind::kMakePrivateFolder, Resolve(path));
  if (FailedByInjection(call)) return call.result;
  call.result = inner().MakePrivateFolder(path);
  return call.result;
}

PlatformError FaultInjectingPlatform::GetFileStatus(Handle handle, FileStatus* status) {
  *status = FileStatus{};
  FakeCall& call = Log(CallKind::kFileStatus, PathOf(handle), handle);
  if (FailedByInjection(call)) return call.result;
  call.result = inner().GetFileStatus(handle, status);
  return call.result;
}

PlatformError FaultInjectingPlatform::SetPermissions(Handle handle, uint32_t permissions) {
  FakeCall& call = Log(CallKind::kSetPermissions, PathOf(handle), handle);
  // The permissions are recorded in offset, where a test can read them back.
  call.offset = permissions;
  if (FailedByInjection(call)) return call.result;
  call.result = inner().SetPermissions(handle, permissions);
  return call.result;
}

PlatformError FaultInjectingPlatform::LockFile(Handle handle, LockMode mode, bool* taken) {
  *taken = false;
  FakeCall& call = Log(CallKind::kLockFile, PathOf(handle), handle);
  if (FailedByInjection(call)) {
    // An injected EWOULDBLOCK plays a lock held by someone else. That is an answer and not an
    // error: the call succeeds and taken stays false. Other injected errors are returned as they
    // are.
    if (call.result.posix_errno != EWOULDBLOCK) return call.result;
    call.result = PlatformError{};
    return call.result;
  }
  call.result = inner().LockFile(handle, mode, taken);
  return call.result;
}

// Common body of the four transfers by handle. Reads pass a null out and writes a null in; the
// kind decides which of the two is used and which byte counter grows.
PlatformError FaultInjectingPlatform::TransferCall(CallKind kind, Handle handle, int64_t offset,
                                                   char* in, const char* out, size_t n,
                                                   size_t* moved) {
  *moved = 0;
  const bool write = kind == CallKind::kWriteAt || kind == CallKind::kWrite;
  FakeCall& call = Log(kind, PathOf(handle), handle);
  call.offset = offset;
  call.size = n;
  // Keeps all the bytes the caller offered, even if fewer are written; moved in the same record
  // tells how many went through.
  if (write) call.data.assign(out, n);

  // Asked before the signals are looked at, so a read that a signal interrupts still counts toward
  // its injections.
  std::optional<Injection> due = Due(kind, call.path);
  // Path and index are copied because the signal hook below may make platform calls of its own,
  // which add records; the reference to this one might not outlive that.
  const std::string path = call.path;
  const size_t index = calls_.size() - 1;
  PlatformError result;
  // Of the four kinds only kRead can be interrupted. It then reports EINTR with nothing moved, and
  // the inner platform is not asked.
  if (kind == CallKind::kRead && !GoesOnAfterSignals(kind)) {
    result = ErrorFromErrno(EINTR);
  } else if (due && due->posix_errno != 0 && !due->short_transfer) {
    result = ErrorFromErrno(due->posix_errno);
  } else {
    // The limit can only shrink the transfer: asked for 10 bytes with a limit of 4 it moves at
    // most 4, asked for 3 it still tries all 3.
    size_t limit = due && due->short_transfer ? std::min(n, *due->short_transfer) : n;
    switch (kind) {
      case CallKind::kWriteAt:
        result = inner().WriteAt(handle, offset, out, limit, moved);
        break;
      case CallKind::kWrite:
        result = inner().Write(handle, out, limit, moved);
        break;
      case CallKind::kReadAt:
        result = inner().ReadAt(handle, offset, in, limit, moved);
        break;
      default:
        result = inner().Read(handle, in, limit, moved);
        break;
    }
    if (result.ok()) {
      (write ? bytes_written_ : bytes_read_)[path] += static_cast<int64_t>(*moved);
      // Comes after the counting, so bytes that moved before the injected error are still in the
      // byte counters.
      if (due && due->posix_errno != 0) result = ErrorFromErrno(due->posix_errno);
    }
  }
  // PosixPlatform reports a write that ran out of room as a short transfer.
  if (write && ErrnoMeansNoRoom(result.posix_errno)) result = PlatformError{};
  // After the step above, a write that found no room is logged as a success whose moved is below
  // size, which is how a test can recognise it.
  calls_[index].moved = *moved;
  calls_[index].result = result;
  return result;
}

PlatformError FaultInjectingPlatform::ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                                             size_t* moved) {
  return TransferCall(CallKind::kReadAt, handle, offset, buffer, nullptr, n, moved);
}

PlatformError FaultInjectingPlatform::WriteAt(Handle handle, int64_t offset, const char* buffer,
                                              size_t n, size_t* moved) {
  return TransferCall(CallKind::kWriteAt, handle, offset, nullptr, buffer, n, moved);
}

PlatformError FaultInjectingPlatform::Read(Handle handle, char* buffer, size_t n, size_t* moved) {
  // The offset of -1 marks in the log a transfer that names no position, as with Write below.
  return TransferCall(CallKind::kRead, handle, -1, buffer, nullptr, n, moved);
}

PlatformError FaultInjectingPlatform::Write(Handle handle, const char* buffer, size_t n,
                                            size_t* moved) {
  return TransferCall(CallKind::kWrite, handle, -1, nullptr, buffer, n, moved);
}

PlatformError FaultInjectingPlatform::MapForReading(Handle handle, size_t limit,
                                                    FileMapping* mapping) {
  *mapping = FileMapping();
  FakeCall& call = Log(CallKind::kMapForReading, PathOf(handle), handle);
  if (FailedByInjection(call)) return call.result;
  call.result = inner().MapForReading(handle, limit, mapping);
  // Later calls on the mapping carry no handle, so its path is kept under the address of its data.
  // A mapping without data is not remembered and is logged with an empty path.
  if (mapping->data != nullptr) mapping_paths_[mapping->data] = call.path;
  return call.result;
}

PlatformError FaultInjectingPlatform::MapForWriting(Handle handle, size_t limit,
                                                    FileMapping* mapping) {
  *mapping = FileMapping();
  FakeCall& call = Log(CallKind::kMapForWriting, PathOf(handle), handle);
  if (FailedByInjection(call)) return call.result;
  call.result = inner().MapForWriting(handle, limit, mapping);
  if (mapping->data != nullptr) mapping_paths_[mapping->data] = call.path;
  return call.result;
}

PlatformError FaultInjectingPlatform::WriteMapping(const FileMapping& mapping, size_t offset,
                                                   const char* bytes, size_t n) {
  auto it = mapping_paths_.find(mapping.data);
  FakeCall& call =
      Log(CallKind::kWriteMapping, it == mapping_paths_.end() ? std::string() : it->second);
  call.offset = static_cast<int64_t>(offset);
  call.size = n;
  call.data.assign(bytes, n);
  // Writing to a mapping is all or nothing: an injected error stops it before any byte is written,
  // and a byte limit alone has no effect.
  if (FailedByInjection(call)) return call.result;
  call.result = inner().WriteMapping(mapping, offset, bytes, n);
  if (call.result.ok()) {
    call.moved = n;
    bytes_written_[call.path] += static_cast<int64_t>(n);
  }
  return call.result;
}

void FaultInjectingPlatform::Unmap(const FileMapping& mapping) {
  auto it = mapping_paths_.find(mapping.data);
  // Logged before the entry is erased, as the path comes from that entry. No injection is asked
  // for, since the call has no result to fail with.
  Log(CallKind::kUnmap, it == mapping_paths_.end() ? std::string() : it->second);
  // Forgotten because a later mapping may be placed at the same address for a different file.
  if (it != mapping_paths_.end()) mapping_paths_.erase(it);
  inner().Unmap(mapping);
}

PlatformError FaultInjectingPlatform::ReadMapping(const FileMapping& mapping, size_t offset,
                                                  char* buffer, size_t n) {
  auto it = mapping_paths_.find(mapping.data);
  FakeCall& call =
      Log(CallKind::kReadMapping, it == mapping_paths_.end() ? std::string() : it->second);
  call.offset = static_cast<int64_t>(offset);
  call.size = n;
  if (FailedByInjection(call)) return call.result;
  call.result = inner().ReadMapping(mapping, offset, buffer, n);
  if (call.result.ok()) {
    call.moved = n;
    // Reads through a mapping count with those by handle, so BytesRead does not depend on which
    // way the program chose.
    bytes_read_[call.path] += static_cast<int64_t>(n);
  }
  return call.result;
}

PlatformError FaultInjectingPlatform::GetFileIdentity(Handle handle, FileIdentity* identity) {
  *identity = FileIdentity{};
  FakeCall& call = Log(CallKind::kFileIdentity, PathOf(handle), handle);
  if (FailedByInjection(call)) return call.result;
  call.result = inner().GetFileIdentity(handle, identity);
  return call.result;
}

PlatformError FaultInjectingPlatform::Truncate(Handle handle, int64_t size) {
  FakeCall& call = Log(CallKind::kTruncate, PathOf(handle), handle);
  // The record's offset holds the requested new size.
  call.offset = size;
  if (FailedByInjection(call)) return call.result;
  call.result = inner().Truncate(handle, size);
  return call.result;
}

PlatformError FaultInjectingPlatform::SyncFile(Handle handle) {
  FakeCall& call = Log(CallKind::kSyncFile, PathOf(handle), handle);
  if (FailedByInjection(call)) return call.result;
  call.result = inner().SyncFile(handle);
  return call.result;
}

PlatformError FaultInjectingPlatform::SyncDirectory(const std::string& path) {
  FakeCall& call = Log(CallKind::kSyncDirectory, Resolve(path));
  if (FailedByInjection(call)) return call.result;
  call.result = inner().SyncDirectory(path);
  return call.result;
}

PlatformError FaultInjectingPlatform::GetDeviceInfo(Handle handle, DeviceInfo* info) {
  *info = DeviceInfo{};
  FakeCall& call = Log(CallKind::kDeviceInfo, PathOf(handle), handle);
  if (FailedByInjection(call)) return call.result;
  call.result = inner().GetDeviceInfo(handle, info);
  return call.result;
}

PlatformError FaultInjectingPlatform::SetRawMode(Handle handle) {
  FakeCall& call = Log(CallKind::kSetRawMode, PathOf(handle), handle);
  if (FailedByInjection(call)) return call.result;
  call.result = inner().SetRawMode(handle);
  return call.result;
}

// ---- Devices.

PlatformError FaultInjectingPlatform::OpenKeyboard(Handle* handle) {
  *handle = kNoHandle;
  // Devices are logged under the names given in paths_, which lets an injection pick one out by
  // path.
  FakeCall& call = Log(CallKind::kOpenKeyboard, paths_.keyboard);
  if (FailedByInjection(call)) return call.result;
  PlatformError result = inner().OpenKeyboard(handle);
  return Opened(call, result, *handle);
}

PlatformError FaultInjectingPlatform::OpenSerialPort(int port, const SerialSettings& settings,
                                                     Handle* handle) {
  *handle = kNoHandle;
  // Guards the index below, where ports 1 and 2 use entries 0 and 1. Any other number is logged
  // with an empty path and still handed on, so the inner platform decides what to answer.
  const bool valid = port == 1 || port == 2;
  FakeCall& call =
      Log(CallKind::kOpenSerialPort, valid ? paths_.serial_ports[port - 1] : std::string());
  if (FailedByInjection(call)) return call.result;
  PlatformError result = inner().OpenSerialPort(port, settings, handle);
  return Opened(call, result, *handle);
}

// ---- Names.

PlatformError FaultInjectingPlatform::CurrentDirectory(std::string* path) {
  FakeCall& call = Log(CallKind::kCurrentDirectory);
  if (FailedByInjection(call)) return call.result;
  call.result = inner().CurrentDirectory(path);
  return call.result;
}

PlatformError FaultInjectingPlatform::ListDirectory(const std::string& path,
                                                    std::vector<std::string>* names) {
  // Emptied before the injection check, so a failed listing leaves no names from an earlier one.
  names->clear();
  FakeCall& call = Log(CallKind::kListDirectory, Resolve(path));
  if (FailedByInjection(call)) return call.result;
  call.result = inner().ListDirectory(path, names);
  return call.result;
}

// ---- Standard handles, the console and the process.

PlatformError FaultInjectingPlatform::OpenStandardHandle(StandardHandle which, Handle* handle) {
  *handle = kNoHandle;
  FakeCall& call =
      Log(CallKind::kOpenStandardHandle,
          which == StandardHandle::kInput ? paths_.standard_input : paths_.standard_output);
  if (FailedByInjection(call)) return call.result;
  PlatformError result = inner().OpenStandardHandle(which, handle);
  return Opened(call, result, *handle);
}

// Reports failure through a bool, so the error number is kept only in the log. Signals come first:
// a write given up for one never reaches Due and does not count toward its injections.
bool FaultInjectingPlatform::WriteStandardOutput(std::string_view bytes) {
  FakeCall& call = Log(CallKind::kWriteStandardOutput);
  call.data = bytes;
  call.size = bytes.size();
  // As in PosixPlatform, a write given up for an end signal is no failure.
  if (!GoesOnAfterSignals(CallKind::kWriteStandardOutput)) return true;
  const std::optional<Injection> due =
      Due(CallKind::kWriteStandardOutput, call.path, /*reached_by_any=*/false);
  if (!due) {
    call.moved = bytes.size();
    return inner().WriteStandardOutput(bytes);
  }
  // An injection without a byte limit writes nothing. With a limit of 4, the first 4 of 10 bytes
  // reach the inner platform and the call still returns false.
  const size_t written = due->short_transfer ? std::min(bytes.size(), *due->short_transfer) : 0;
  if (written > 0) inner().WriteStandardOutput(bytes.substr(0, written));
  call.moved = written;
  // An injection that names no error, such as one from ShortTransfer, is logged as a full device.
  call.result = ErrorFromErrno(due->posix_errno != 0 ? due->posix_errno : ENOSPC);
  return false;
}

void FaultInjectingPlatform::WriteStandardError(std::string_view bytes) {
  // Standard error has no way to report a failure, so no injection is looked up and the text is
  // always passed on.
  Log(CallKind::kWriteStandardError).data = bytes;
  inner().WriteStandardError(bytes);
}

// Returns at once, without a key, when an end signal has been noted; the caller has to check for
// the signal itself. The attempt is logged either way.
void FaultInjectingPlatform::WaitForKey() {
  Log(CallKind::kWaitForKey);
  if (GoesOnAfterSignals(CallKind::kWaitForKey)) inner().WaitForKey();
}

void FaultInjectingPlatform::Pause(int milliseconds) {
  // The length of the pause goes into offset, and is logged even if an end signal keeps the pause
  // from happening.
  Log(CallKind::kPause).offset = milliseconds;
  if (GoesOnAfterSignals(CallKind::kPause)) inner().Pause(milliseconds);
}

// From here to ReserveWorkingMemory, calls are logged and passed on without asking for injections.
// Forbidding one of these kinds fails the test but does not hold the call back.
void FaultInjectingPlatform::IgnoreInterruptKey() {
  Log(CallKind::kIgnoreInterruptKey);
  inner().IgnoreInterruptKey();
}

void FaultInjectingPlatform::RestoreInterruptKey() {
  Log(CallKind::kRestoreInterruptKey);
  inner().RestoreInterruptKey();
}

void FaultInjectingPlatform::StopTerminalEcho() {
  Log(CallKind::kStopTerminalEcho);
  inner().StopTerminalEcho();
}

void FaultInjectingPlatform::RestoreTerminals() {
  Log(CallKind::kRestoreTerminals);
  inner().RestoreTerminals();
}

bool FaultInjectingPlatform::ReserveWorkingMemory() {
  Log(CallKind::kReserveWorkingMemory);
  return inner().ReserveWorkingMemory();
}

// ---- Signals: kept here, where they are injected; the platform underneath
// is not told.

void FaultInjectingPlatform::CatchSignals() {
  // A signal injected at this very call has no effect, as the state is cleared after logging. The
  // counts kept by the signal injections are not reset.
  Log(CallKind::kCatchSignals);
  catching_signals_ = true;
  signal_noted_ = false;
  screen_changed_ = false;
  noted_end_signal_ = EndSignal::kNone;
}

void FaultInjectingPlatform::RestoreSignals() {
  // Logged while signals are still being caught, so one injected at this call is noted. An end
  // signal already noted stays noted until the next CatchSignals.
  Log(CallKind::kRestoreSignals);
  catching_signals_ = false;
}

// Reading clears the flag, so several changes between two calls are reported as one.
bool FaultInjectingPlatform::TakeScreenChange() {
  const bool changed = screen_changed_;
  screen_changed_ = false;
  return changed;
}

// Delivers signals noted at calls that cannot wait. However many have arrived since the last time,
// the hook runs once, and the flag is cleared first so that a hook which polls again does not
// start itself anew.
void FaultInjectingPlatform::PollSignals() {
  if (!signal_noted_) return;
  signal_noted_ = false;
  if (signal_hook_) signal_hook_();
}

}  // namespace morvit
