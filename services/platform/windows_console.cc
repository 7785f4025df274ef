/*
 * Turns console control events into a noted signal that the program can poll or wait for, and
 * keeps console and port settings so they can be put back. Windows calls the handler on a thread
 * of its own, so the flags shared with the program are atomic, and an event object wakes a wait
 * that is under way. InstallControlHandler makes that event and must come before any wait;
 * StartCatching then begins a fresh run. ConsoleSettings stores each original once and restores it
 * on PutAllBack or destruction.
 */
#include "services/platform/windows_console.h"

#include <atomic>

namespace morvit::windows {
namespace {

// Must not be 0, which means in noted_end_signal that none has come.
constexpr int kTerminate = 15;

std::atomic<bool> interrupt_ignored{false};
std::atomic<bool> catching{false};
// Holds the first end signal until the next StartCatching; taking signal_noted does not clear it.
std::atomic<int> noted_end_signal{0};
std::atomic<bool> signal_noted{false};
HANDLE signal_event = nullptr;

BOOL WINAPI ControlHandler(DWORD event) { return OnControlEvent(event, true) ? TRUE : FALSE; }

// The exchange succeeds only from 0, so a second signal does not replace the first. The flags are
// set before the event, so a thread it wakes finds them already set.
void Note(int signal) {
  int none = 0;
  noted_end_signal.compare_exchange_strong(none, signal);
  signal_noted = true;
  if (signal_event != nullptr) SetEvent(signal_event);
}

}  // namespace

void InstallControlHandler() {
  // Manual reset: the event stays set until ResetEvent, whoever has waited on it. A second install
  // uses the same event again.
  if (signal_event == nullptr) signal_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(ControlHandler, TRUE);
}

void RemoveControlHandler() { SetConsoleCtrlHandler(ControlHandler, FALSE); }

// True tells Windows the event is dealt with; false passes it to the next handler, in the end the
// default one. `wait` false lets a caller get the answer for a closing event without blocking.
bool OnControlEvent(DWORD event, bool wait) {
  switch (event) {
    case CTRL_C_EVENT:
      // Taken and dropped while ignored; otherwise Windows' default ends
      // the process, as SIGINT's default does.
      return interrupt_ignored.load();
    case CTRL_BREAK_EVENT:
      if (!catching.load()) return false;
      Note(kTerminate);
      return true;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (!catching.load()) return false;
      Note(kTerminate);
      // Windows ends the process as soon as this returns: the run rolls
      // back and ends meanwhile, which ends this thread with the process.
      if (wait) Sleep(INFINITE);
      return true;
    default:
      return false;
  }
}

void SetInterruptIgnored(bool ignored) { interrupt_ignored = ignored; }

// Clears the old state before `catching` is set, so that a signal arriving right after is not
// wiped out.
void StartCatching() {
  noted_end_signal = 0;
  signal_noted = false;
  if (signal_event != nullptr) ResetEvent(signal_event);
  catching = true;
}

// Leaves a noted signal in place, so NotedEndSignal still answers afterwards.
void StopCatching() { catching = false; }

int NotedEndSignal() { return noted_end_signal.load(); }

bool TakeNotedSignal() {
  if (!signal_noted.exchange(false)) return false;
  // Set again by a signal noted since: then it is there for the next take.
  if (signal_event != nullptr && noted_end_signal.load() == 0) ResetEvent(signal_event);
  return true;
}

HANDLE SignalEvent() { return signal_event; }

WaitResult WaitForHandleOrSignal(HANDLE handle, DWORD milliseconds) {
  if (signal_noted.load() || noted_end_signal.load() != 0) return WaitResult::kSignal;
  // The event is made with the handler, before any wait.
  HANDLE handles[2] = {signal_event, handle};
  const DWORD count = handle != nullptr ? 2 : 1;
  const DWORD result = WaitForMultipleObjects(count, handles, FALSE, milliseconds);
  if (result == WAIT_TIMEOUT) return WaitResult::kTimeout;
  if (result == WAIT_OBJECT_0) return WaitResult::kSignal;
  if (result == WAIT_OBJECT_0 + 1) return WaitResult::kReady;
  return WaitResult::kFailed;
}

ConsoleSettings::~ConsoleSettings() { PutAllBack(); }

// Only the first call for a side stores the mode, so later changes do not overwrite the original.
// If it cannot be stored, the console is left unchanged.
bool ConsoleSettings::SetMode(Side side, HANDLE console, DWORD mode) {
  bool kept = false;
  for (const Mode& m : modes_) kept = kept || m.side == side;
  if (!kept) {
    DWORD before;
    if (!GetConsoleMode(console, &before)) return false;
    // A duplicate of our own keeps the restore working after the caller closes its handle.
    HANDLE own;
    if (!DuplicateHandle(GetCurrentProcess(), console, GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return false;
    }
    modes_.push_back(Mode{side, own, before});
  }
  return SetConsoleMode(console, mode) != FALSE;
}

bool ConsoleSettings::SetOutputCodePage(UINT code_page) {
  // 0 means that nothing is kept yet.
  if (code_page_before_ == 0) code_page_before_ = GetConsoleOutputCP();
  return SetConsoleOutputCP(code_page) != FALSE;
}

// Only records `before`; the port itself is not touched. A number already kept succeeds and its
// first settings stay.
bool ConsoleSettings::KeepPort(int number, HANDLE port, const DCB& before) {
  for (const Port& p : ports_) {
    if (p.number == number) return true;
  }
  HANDLE own;
  if (!DuplicateHandle(GetCurrentProcess(), port, GetCurrentProcess(), &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  ports_.push_back(Port{number, own, before});
  return true;
}

// Emptying the lists and zeroing the code page makes a second call, such as the destructor's, do
// nothing, so no handle is closed twice.
void ConsoleSettings::PutAllBack() {
  for (auto it = ports_.rbegin(); it != ports_.rend(); ++it) {
    SetCommState(it->own, &it->before);
    CloseHandle(it->own);
  }
  ports_.clear();
  for (auto it = modes_.rbegin(); it != modes_.rend(); ++it) {
    SetConsoleMode(it->own, it->before);
    CloseHandle(it->own);
  }
  modes_.clear();
  if (code_page_before_ != 0) {
    SetConsoleOutputCP(code_page_before_);
    code_page_before_ = 0;
  }
}

}  // namespace morvit::windows
