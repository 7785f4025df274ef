// Part of PosixPlatform, included by posix_platform.cc alone: the signal
// handlers, what they note, and the table of terminals whose settings the
// program changed, which the job-control handlers put back and take again.
//
// The handlers only note what came and, for SIGTSTP and SIGCONT, set
// terminal settings; everything they call is async-signal-safe. The table
// is changed only with the caught signals blocked (BlockedSignals), so a
// handler never sees it half changed.

#ifndef MORVIT_SERVICES_PLATFORM_POSIX_SIGNALS_H_
#define MORVIT_SERVICES_PLATFORM_POSIX_SIGNALS_H_

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <atomic>

namespace morvit::posix {

// How the program changes a terminal, so that the change can be made again
// to whatever settings the terminal has after the process was continued.
enum class TerminalChange {
  kNoEcho,  // the screen's terminal: no echo, no flush on the interrupt key
  kRaw,     // the keyboard read as data
  kSerial,  // a serial port, set up once by its opening
};

// Makes `change` to `settings`. kSerial changes nothing.
void MakeChange(TerminalChange change, termios* settings);

// True when fd is the controlling terminal and the process is in its
// foreground.
bool IsForeground(int fd);

// tcsetattr(TCSANOW), resumed when interrupted. True on success.
bool SetTerminal(int fd, const termios& settings);

// The terminals and serial ports whose settings the program changed, each
// with its settings from before the change and a handle of its own (the
// caller's handle may be closed before the settings are put back).
class TerminalTable {
 public:
  static constexpr int kCapacity = 8;

  // Keeps `settings` as the ones from before the change of the device,
  // unless it is kept already, and makes the change unless `defer` (a
  // terminal of a process in the background: job control would stop it).
  // False when the change failed or no handle or room is left.
  // REQUIRES: the caught signals are blocked.
  bool Change(int fd, dev_t device, const termios& settings, TerminalChange change, bool defer);
  // Keeps `before` as the serial port's settings from before the first
  // change, unless kept already, and sets `settings`. False when that
  // failed or no handle or room is left. REQUIRES: as for Change.
  bool SetPort(int fd, dev_t device, const termios& before, const termios& settings);
  // Every kept device gets its settings back, latest first, and the table
  // is emptied. REQUIRES: the caught signals and SIGTTOU are blocked.
  void PutAllBack();

  // For the SIGTSTP handler: the controlling terminal's changes are undone,
  // latest first. True if the screen's terminal was among the kept ones.
  bool PutBackForStop();
  // For the SIGCONT handler: when the process is in the foreground, each
  // controlling-terminal change not in force is made again, from the
  // settings found now.
  void TakeBackAfterContinue();

 private:
  struct Entry {
    dev_t device;
    int fd;
    termios before;
    TerminalChange change;
    bool controlling;  // the process's controlling terminal
    bool in_force;     // the change is made
  };
  // The device's entry, made with `settings` as the ones from before the
  // change if there is none; nullptr when no handle or room is left.
  Entry* Kept(int fd, dev_t device, const termios& settings, TerminalChange change);

  Entry entries_[kCapacity];
  int count_ = 0;
};

// Blocks the caught signals (and SIGTTOU when asked) for its lifetime.
class BlockedSignals {
 public:
  explicit BlockedSignals(bool also_background_output = false);
  ~BlockedSignals();
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

// Installs the handlers (no SA_RESTART, so that blocked calls return) for
// the end signals (SIGHUP, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM),
// SIGTSTP, SIGCONT and SIGWINCH, and ignores SIGXFSZ, except for a signal
// that was ignored when the program started, which stays ignored. The
// job-control handlers work on `table`. Forgets a noted end signal.
void CatchSignals(TerminalTable* table);
// The actions from before CatchSignals, when it was called.
void RestoreSignals();
// True between CatchSignals(table) and RestoreSignals.
bool CatchingSignalsFor(const TerminalTable* table);

// The first end signal's number since CatchSignals, 0 for none.
int NotedEndSignal();
// True, once, if a signal has been noted since the last call.
bool TakeNotedSignal();
// Nonzero from a signal's noting until TakeNotedSignal takes it.
const std::atomic<int>* NotedSignalFlag();
// True, once, after a SIGCONT or SIGWINCH.
bool TakeScreenChange();

// Waits until fd can be read without waiting. Returns 0 then, and also when
// the wait itself fails (the read reports it) or no signals are caught;
// EINTR when a signal is noted first or comes during the wait, or an end
// signal has been noted already.
int WaitUntilReadable(int fd);

}  // namespace morvit::posix

#endif  // MORVIT_SERVICES_PLATFORM_POSIX_SIGNALS_H_
