#include "services/platform/posix_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

namespace morvit::posix {
namespace {

// What CatchSignals makes of each signal it takes over.
enum class Treatment { kEnd, kStop, kContinue, kScreenChange, kIgnored };
struct TakenSignal {
  int signal;
  Treatment treatment;
};
constexpr TakenSignal kTakenSignals[] = {
    {SIGHUP, Treatment::kEnd},
    {SIGQUIT, Treatment::kEnd},
    {SIGTERM, Treatment::kEnd},
    {SIGUSR1, Treatment::kEnd},
    {SIGUSR2, Treatment::kEnd},
    {SIGALRM, Treatment::kEnd},
    {SIGTSTP, Treatment::kStop},
    {SIGCONT, Treatment::kContinue},
    {SIGWINCH, Treatment::kScreenChange},
    // A write past the file size limit (ulimit -f) then fails with EFBIG,
    // a full disk to the file service, instead of ending the process with
    // the target half-changed.
    {SIGXFSZ, Treatment::kIgnored},
};
constexpr char kShowCursor[] = "\x1b[?25h";

volatile sig_atomic_t noted_end_signal = 0;
// Atomic rather than volatile so that others can read it where they poll
// (NotedSignalFlag); lock-free, so a handler may set it.
std::atomic<int> signal_noted{0};
static_assert(std::atomic<int>::is_always_lock_free);
volatile sig_atomic_t screen_changed = 0;
// The table the job-control handlers work on; set while signals are caught.
TerminalTable* volatile job_control_table = nullptr;

struct SavedAction {
  bool saved = false;
  struct sigaction action;
};
SavedAction saved_actions[std::size(kTakenSignals)];

// The signals that get a handler.
sigset_t CaughtSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const TakenSignal& taken : kTakenSignals) {
    if (taken.treatment != Treatment::kIgnored) sigaddset(&set, taken.signal);
  }
  return set;
}

void OnEndSignal(int signal) {
  if (noted_end_signal == 0) noted_end_signal = signal;
  signal_noted.store(1, std::memory_order_relaxed);
}

void OnScreenChange(int) {
  screen_changed = 1;
  signal_noted.store(1, std::memory_order_relaxed);
}

void OnContinue(int) {
  const int saved_errno = errno;
  if (TerminalTable* table = job_control_table) table->TakeBackAfterContinue();
  screen_changed = 1;
  signal_noted.store(1, std::memory_order_relaxed);
  errno = saved_errno;
}

void InstallHandler(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  // No SA_RESTART: a read waiting on a pipe or a terminal must return.
  action.sa_flags = 0;
  action.sa_mask = CaughtSet();
  sigaction(signal, &action, nullptr);
}

// Puts the terminal back, then stops the process as SIGTSTP's default
// action would, and puts this handler back once the process goes on
// (SIGCONT's own handler takes the terminal again).
void OnStop(int) {
  const int saved_errno = errno;
  if (TerminalTable* table = job_control_table; table != nullptr && table->PutBackForStop()) {
    ssize_t ignored = write(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
    (void)ignored;
  }
  struct sigaction stop = {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t only_stop;
  sigemptyset(&only_stop);
  sigaddset(&only_stop, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only_stop, nullptr);
  // Stopped here until SIGCONT.
  InstallHandler(SIGTSTP, OnStop);
  errno = saved_errno;
}

}  // namespace

bool IsForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

void MakeChange(TerminalChange change, termios* settings) {
  switch (change) {
    case TerminalChange::kNoEcho:
      // The terminal's echo would land at its cursor, among the cells
      // drawn, where nothing draws over it again. NOFLSH: the interrupt
      // key (which the program ignores) must not drop drawing on its way.
      settings->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
      settings->c_lflag |= NOFLSH;
      break;
    case TerminalChange::kRaw:
      // Keys as typed: no line editing, no signal keys, no flow control
      // keys, no CR/LF translation and all eight bits, one byte per read as
      // it arrives.
      settings->c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON);
      settings->c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN);
      settings->c_cc[VMIN] = 1;
      settings->c_cc[VTIME] = 0;
      break;
    case TerminalChange::kSerial:
      break;
  }
}

bool SetTerminal(int fd, const termios& settings) {
  int result;
  do {
    result = tcsetattr(fd, TCSANOW, &settings);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

TerminalTable::Entry* TerminalTable::Kept(int fd, dev_t device, const termios& settings,
                                          TerminalChange change) {
  for (int i = 0; i < count_; ++i) {
    if (entries_[i].device == device) return &entries_[i];
  }
  if (count_ == kCapacity) return nullptr;
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return nullptr;
  entries_[count_] = Entry{device, own, settings, change, tcgetpgrp(fd) >= 0, false};
  return &entries_[count_++];
}

bool TerminalTable::Change(int fd, dev_t device, const termios& settings, TerminalChange change,
                           bool defer) {
  Entry* entry = Kept(fd, device, settings, change);
  if (entry == nullptr) return false;
  if (defer) return true;
  termios changed = settings;
  MakeChange(change, &changed);
  if (!SetTerminal(fd, changed)) return false;
  entry->in_force = true;
  return true;
}

bool TerminalTable::SetPort(int fd, dev_t device, const termios& before, const termios& settings) {
  Entry* entry = Kept(fd, device, before, TerminalChange::kSerial);
  if (entry == nullptr) return false;
  entry->in_force = true;
  return SetTerminal(fd, settings);
}

void TerminalTable::PutAllBack() {
  for (int i = count_ - 1; i >= 0; --i) {
    if (entries_[i].in_force) SetTerminal(entries_[i].fd, entries_[i].before);
    close(entries_[i].fd);
  }
  count_ = 0;
}

bool TerminalTable::PutBackForStop() {
  bool screen = false;
  for (int i = count_ - 1; i >= 0; --i) {
    Entry& entry = entries_[i];
    if (!entry.controlling) continue;
    if (entry.change == TerminalChange::kNoEcho) screen = true;
    // In the background (stopped and sent on without SIGTSTP) the setting
    // would stop the process inside this handler.
    if (!entry.in_force || !IsForeground(entry.fd)) continue;
    tcsetattr(entry.fd, TCSANOW, &entry.before);
    entry.in_force = false;
  }
  return screen;
}

void TerminalTable::TakeBackAfterContinue() {
  for (int i = 0; i < count_; ++i) {
    Entry& entry = entries_[i];
    if (!entry.controlling || entry.in_force || !IsForeground(entry.fd)) continue;
    termios now;
    if (tcgetattr(entry.fd, &now) != 0) continue;
    termios changed = now;
    MakeChange(entry.change, &changed);
    if (tcsetattr(entry.fd, TCSANOW, &changed) != 0) continue;
    entry.before = now;
    entry.in_force = true;
  }
}

BlockedSignals::BlockedSignals(bool also_background_output) {
  sigset_t set = CaughtSet();
  if (also_background_output) sigaddset(&set, SIGTTOU);
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

BlockedSignals::~BlockedSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void CatchSignals(TerminalTable* table) {
  BlockedSignals blocked;
  noted_end_signal = 0;
  signal_noted.store(0, std::memory_order_relaxed);
  screen_changed = 0;
  job_control_table = table;
  for (size_t i = 0; i < std::size(kTakenSignals); ++i) {
    const int signal = kTakenSignals[i].signal;
    struct sigaction previous;
    if (sigaction(signal, nullptr, &previous) != 0) continue;
    // Ignored from the start (nohup, a background job of a shell without
    // job control): the caller meant it to be.
    if (previous.sa_handler == SIG_IGN) continue;
    if (!saved_actions[i].saved) saved_actions[i] = SavedAction{true, previous};
    switch (kTakenSignals[i].treatment) {
      case Treatment::kEnd:
        InstallHandler(signal, OnEndSignal);
        break;
      case Treatment::kStop:
        InstallHandler(signal, OnStop);
        break;
      case Treatment::kContinue:
        InstallHandler(signal, OnContinue);
        break;
      case Treatment::kScreenChange:
        InstallHandler(signal, OnScreenChange);
        break;
      case Treatment::kIgnored:
        InstallHandler(signal, SIG_IGN);
        break;
    }
  }
}

void RestoreSignals() {
  BlockedSignals blocked;
  for (size_t i = 0; i < std::size(kTakenSignals); ++i) {
    if (!saved_actions[i].saved) continue;
    sigaction(kTakenSignals[i].signal, &saved_actions[i].action, nullptr);
    saved_actions[i].saved = false;
  }
  job_control_table = nullptr;
}

bool CatchingSignalsFor(const TerminalTable* table) { return job_control_table == table; }

int NotedEndSignal() { return noted_end_signal; }

bool TakeNotedSignal() {
  if (signal_noted.load(std::memory_order_relaxed) == 0) return false;
  signal_noted.store(0, std::memory_order_relaxed);
  return true;
}

const std::atomic<int>* NotedSignalFlag() { return &signal_noted; }

bool TakeScreenChange() {
  if (screen_changed == 0) return false;
  screen_changed = 0;
  return true;
}

int WaitUntilReadable(int fd) {
  if (job_control_table == nullptr) return 0;
  // Blocked from the look at the flags until ppoll unblocks them, so that a
  // signal coming in between cannot be missed and leave the wait endless.
  BlockedSignals blocked;
  if (signal_noted.load(std::memory_order_relaxed) != 0 || noted_end_signal != 0) return EINTR;
  pollfd wanted = {fd, POLLIN, 0};
  if (ppoll(&wanted, 1, nullptr, &blocked.previous()) < 0 && errno == EINTR) return EINTR;
  return 0;
}

}  // namespace morvit::posix
