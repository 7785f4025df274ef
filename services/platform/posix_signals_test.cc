// The POSIX platform's signals: what is noted, which calls give up, what
// the hook sees, and what is put back. The signals are real ones, sent to
// this process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "services/platform/forwarding_platform.h"
#include "services/platform/posix_platform.h"
#include "services/platform/signal_poll.h"

namespace morvit {
namespace {

// Both ends of a pipe, closed at the end of the scope.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(ends), 0); }
  ~Pipe() {
    for (int fd : ends) {
      if (fd >= 0) close(fd);
    }
  }
  std::string ReadPath() const { return "/proc/self/fd/" + std::to_string(ends[0]); }
};

struct EndThrown {};

// A read waiting on a pipe with nothing to read gives up for an end
// signal: the hook runs first and may throw; when it returns, the read
// fails with EINTR. A signal noted before the read makes it give up
// without waiting (it would wait for ever), as does one sent by another
// process while the read waits.
TEST(PosixSignalsTest, EndSignalEndsAWaitingRead) {
  struct Case {
    const char* name;
    bool sent_by_another_process;
    bool hook_throws;
  };
  const Case kCases[] = {
      {"noted before the read, hook returns", false, false},
      {"noted before the read, hook throws", false, true},
      {"sent while the read waits, hook returns", true, false},
      {"sent while the read waits, hook throws", true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Pipe pipe;
    PosixPlatform platform;
    Handle handle;
    ASSERT_TRUE(platform.Open(pipe.ReadPath(), Access::kRead, &handle).ok());
    platform.CatchSignals();
    int hook_runs = 0;
    platform.SetSignalHook([&] {
      ++hook_runs;
      if (c.hook_throws) throw EndThrown();
    });
    pid_t sender = -1;
    if (c.sent_by_another_process) {
      const pid_t reader = getpid();
      sender = fork();
      ASSERT_GE(sender, 0);
      if (sender == 0) {
        kill(reader, SIGTERM);
        _exit(0);
      }
    } else {
      raise(SIGTERM);
    }
    char byte;
    size_t moved = 7;
    bool thrown = false;
    PlatformError error;
    try {
      error = platform.Read(handle, &byte, 1, &moved);
    } catch (const EndThrown&) {
      thrown = true;
    }
    if (sender > 0) waitpid(sender, nullptr, 0);
    EXPECT_EQ(thrown, c.hook_throws);
    EXPECT_EQ(hook_runs, 1);
    EXPECT_EQ(platform.NotedEndSignal(), EndSignal::kTerminate);
    if (!c.hook_throws) {
      EXPECT_EQ(error.posix_errno, EINTR);
      EXPECT_EQ(moved, 0u);
      // Later waits give up at once too.
      EXPECT_EQ(platform.Read(handle, &byte, 1, &moved).posix_errno, EINTR);
    }
    platform.RestoreSignals();
  }
}

TEST(PosixSignalsTest, EachSignalIsNotedAsWhatItIs) {
  const struct {
    int signal;
    EndSignal noted;
    bool screen_change;
  } kCases[] = {
      {SIGHUP, EndSignal::kHangup, false},     {SIGQUIT, EndSignal::kQuit, false},
      {SIGTERM, EndSignal::kTerminate, false}, {SIGUSR1, EndSignal::kUser1, false},
      {SIGUSR2, EndSignal::kUser2, false},     {SIGALRM, EndSignal::kAlarm, false},
      {SIGWINCH, EndSignal::kNone, true},      {SIGCONT, EndSignal::kNone, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.signal);
    PosixPlatform platform;
    platform.CatchSignals();
    int hook_runs = 0;
    platform.SetSignalHook([&] { ++hook_runs; });
    raise(c.signal);
    EXPECT_EQ(platform.NotedEndSignal(), c.noted);
    platform.PollSignals();
    platform.PollSignals();
    EXPECT_EQ(hook_runs, 1) << "once a signal";
    EXPECT_EQ(platform.TakeScreenChange(), c.screen_change);
    EXPECT_FALSE(platform.TakeScreenChange());
  }
}

// A safe point's poll, through a layer, reads the platform's flag: it runs
// nothing before a signal comes and the hook once for each noted one.
TEST(PosixSignalsTest, SignalPollRunsTheHookOnceForEachNotedSignal) {
  PosixPlatform platform;
  ForwardingPlatform layer(platform);
  platform.CatchSignals();
  int hook_runs = 0;
  platform.SetSignalHook([&] { ++hook_runs; });
  SignalPoll poll(layer);
  poll();
  EXPECT_EQ(hook_runs, 0);
  raise(SIGWINCH);
  poll();
  poll();
  EXPECT_EQ(hook_runs, 1);
  raise(SIGUSR2);
  poll();
  EXPECT_EQ(hook_runs, 2);
  EXPECT_EQ(platform.NotedEndSignal(), EndSignal::kUser2);
}

// The first end signal is the one kept; a signal ignored when the program
// started stays ignored (as under nohup); SIGXFSZ is ignored while the
// signals are caught; RestoreSignals puts the actions from before back.
TEST(PosixSignalsTest, WhatIsCaughtAndWhatIsPutBack) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction hangup_before;
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &hangup_before), 0);
  struct sigaction alarm_before;
  ASSERT_EQ(sigaction(SIGALRM, &ignore, &alarm_before), 0);
  struct sigaction quit_before;
  ASSERT_EQ(sigaction(SIGQUIT, nullptr, &quit_before), 0);
  struct sigaction by_default = {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  struct sigaction file_size_before;
  ASSERT_EQ(sigaction(SIGXFSZ, &by_default, &file_size_before), 0);
  {
    PosixPlatform platform;
    platform.CatchSignals();
    raise(SIGHUP);
    raise(SIGALRM);
    EXPECT_EQ(platform.NotedEndSignal(), EndSignal::kNone) << "ignored from the start";
    struct sigaction now;
    ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    raise(SIGQUIT);
    raise(SIGTERM);
    EXPECT_EQ(platform.NotedEndSignal(), EndSignal::kQuit);
    platform.RestoreSignals();
    ASSERT_EQ(sigaction(SIGQUIT, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, quit_before.sa_handler);
    ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    for (int signal : {SIGHUP, SIGALRM}) {
      ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
      EXPECT_EQ(now.sa_handler, SIG_IGN) << signal;
    }
    // A new catch forgets the signal noted before.
    platform.CatchSignals();
    EXPECT_EQ(platform.NotedEndSignal(), EndSignal::kNone);
  }
  // The platform's end puts them back too.
  for (int signal : {SIGTERM, SIGXFSZ}) {
    struct sigaction now;
    ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
  }
  sigaction(SIGHUP, &hangup_before, nullptr);
  sigaction(SIGALRM, &alarm_before, nullptr);
  sigaction(SIGXFSZ, &file_size_before, nullptr);
}

TEST(TransferFullyTest, InterruptedStepGoesOnOnlyWhenAllowed) {
  for (bool allowed : {true, false}) {
    int calls = 0;
    TransferOutcome outcome = TransferFully(
        4,
        [&](size_t, int* error) -> long {
          ++calls;
          if (calls == 2) {
            *error = EINTR;
            return -1;
          }
          return 2;
        },
        [&] { return allowed; });
    EXPECT_EQ(outcome.moved, allowed ? 4u : 2u) << allowed;
    EXPECT_EQ(outcome.error, allowed ? 0 : EINTR) << allowed;
  }
}

}  // namespace
}  // namespace morvit
