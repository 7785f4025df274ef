// Part of WindowsPlatform, included by the Windows layer's .cc files alone:
// the console control handler, what it notes, and the console settings the
// program changed, kept to be put back.
//
// The handler runs in a thread of its own that Windows starts for each
// event, so what it notes is atomic, and an event object wakes whatever
// the program's thread waits on.

#ifndef MORVIT_SERVICES_PLATFORM_WINDOWS_CONSOLE_H_
#define MORVIT_SERVICES_PLATFORM_WINDOWS_CONSOLE_H_

#include <windows.h>

#include <vector>

namespace morvit::windows {

// Installs the handler for the life of the process's platform.
void InstallControlHandler();
void RemoveControlHandler();
// What the handler does with an event; `wait`: for the closing of the
// console, wait while the program's thread ends the run (Windows ends the
// process when the handler returns).
bool OnControlEvent(DWORD event, bool wait);

void SetInterruptIgnored(bool ignored);
// From StartCatching to StopCatching, Ctrl-Break and the console's closing
// are noted as SIGTERM instead of ending the process. StartCatching
// forgets a noted one.
void StartCatching();
void StopCatching();

// The first end signal's number (15) since StartCatching, 0 for none.
int NotedEndSignal();
// True, once, if a signal has been noted since the last call.
bool TakeNotedSignal();
// Set while a noted signal is not taken yet (manual reset).
HANDLE SignalEvent();

enum class WaitResult { kReady, kSignal, kTimeout, kFailed };
// Waits until `handle` is signalled (input there, for a console) or a
// signal is noted, at most `milliseconds` (INFINITE for no limit).
WaitResult WaitForHandleOrSignal(HANDLE handle, DWORD milliseconds);

// The console and serial-port settings the program changed, each with a
// handle of its own and the settings from before the first change.
class ConsoleSettings {
 public:
  ~ConsoleSettings();
  // The console's two sides, which every handle of theirs shares.
  enum class Side { kInput, kOutput };
  // Keeps the mode of the console's side, unless kept already, and sets
  // `mode` through the handle.
  bool SetMode(Side side, HANDLE console, DWORD mode);
  // Keeps the console's output code page, unless kept already, and sets
  // `code_page`.
  bool SetOutputCodePage(UINT code_page);
  // Keeps the settings of serial port `number` from before, unless kept
  // already.
  bool KeepPort(int number, HANDLE port, const DCB& before);
  // Everything kept gets its settings back, latest first.
  void PutAllBack();

 private:
  struct Mode {
    Side side;
    HANDLE own;
    DWORD before;
  };
  struct Port {
    int number;
    HANDLE own;
    DCB before;
  };
  std::vector<Mode> modes_;
  std::vector<Port> ports_;
  UINT code_page_before_ = 0;
};

}  // namespace morvit::windows

#endif  // MORVIT_SERVICES_PLATFORM_WINDOWS_CONSOLE_H_
