// How signals meet the Runtime: an end signal ends the body at the call it
// interrupts or at the next safe point, as a fatal end with its own line
// and status and without the end prompt; during the end prompt it only
// cuts the wait short; a screen change redraws while the body runs.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "services/runtime/runtime.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

constexpr char kFile[] = "/work/data";

TEST(RuntimeSignalsTest, EndSignalEndsTheRunAsAFatalEndWould) {
  struct Case {
    const char* name;
    CallKind at;  // the call the signal comes during
    EndSignal signal;
    int status;
    const char* line;
  };
  const Case kCases[] = {
      {"SIGTERM during a waiting read", CallKind::kRead, EndSignal::kTerminate, 143,
       "\r\nEnded by SIGTERM (a request to end)\r\n"},
      {"SIGHUP during a waiting read", CallKind::kRead, EndSignal::kHangup, 129,
       "\r\nEnded by SIGHUP (the terminal hung up)\r\n"},
      {"SIGQUIT during a waiting read", CallKind::kRead, EndSignal::kQuit, 131,
       "\r\nEnded by SIGQUIT (the quit key)\r\n"},
      {"SIGUSR1 during a waiting read", CallKind::kRead, EndSignal::kUser1, 138,
       "\r\nEnded by SIGUSR1 (a user signal)\r\n"},
      {"SIGUSR2 during a waiting read", CallKind::kRead, EndSignal::kUser2, 140,
       "\r\nEnded by SIGUSR2 (a user signal)\r\n"},
      {"SIGALRM during a waiting read", CallKind::kRead, EndSignal::kAlarm, 142,
       "\r\nEnded by SIGALRM (a timer ran out)\r\n"},
      // A write to a disk file is not interrupted: it is made, and the
      // next safe point ends the run.
      {"SIGTERM during a write", CallKind::kWriteAt, EndSignal::kTerminate, 143,
       "\r\nEnded by SIGTERM (a request to end)\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    // Both console flags: a fatal end would wait for a key.
    platform.SetConsole(StandardHandle::kInput, true);
    platform.SetConsole(StandardHandle::kOutput, true);
    platform.AddFile(kFile, "abc");
    platform.InjectSignal(c.at, 1, c.signal);
    Runtime runtime(platform);
    std::string output_at_roll_back = "(not rolled back)";
    bool went_on = false;
    int status = runtime.Run(
        [&] {
          EndActions actions;
          actions.roll_back = [&] {
            output_at_roll_back = platform.standard_output();
            return std::string(" Restored.");
          };
          return actions;
        },
        [&] {
          Handle handle;
          ASSERT_TRUE(platform.Open(kFile, Access::kReadWrite, &handle).ok());
          char byte;
          size_t moved;
          platform.Read(handle, &byte, 1, &moved);
          platform.WriteAt(handle, 0, "x", 1, &moved);
          platform.PollSignals();
          went_on = true;
        });
    EXPECT_EQ(status, c.status);
    EXPECT_FALSE(went_on);
    EXPECT_EQ(output_at_roll_back, "");
    EXPECT_EQ(platform.standard_output(), c.line + std::string(" Restored.\r\n"));
    EXPECT_EQ(platform.FileContents(kFile), c.at == CallKind::kRead ? "abc" : "xbc");
    EXPECT_EQ(platform.CountOf(CallKind::kWaitForKey), 0u) << "nothing awaited";
    EXPECT_EQ(platform.CountOf(CallKind::kRestoreTerminals), 1u);
    EXPECT_EQ(platform.CountOf(CallKind::kRestoreSignals), 1u);
  }
}

// A signal that came before the body began ends it before its first step.
TEST(RuntimeSignalsTest, SignalBeforeTheBodyEndsItAtOnce) {
  FakePlatform platform;
  platform.InjectSignal(CallKind::kIgnoreInterruptKey, 1, EndSignal::kHangup);
  Runtime runtime(platform);
  bool body_ran = false;
  int status = runtime.Run([] { return EndActions(); }, [&] { body_ran = true; });
  EXPECT_EQ(status, 129);
  EXPECT_FALSE(body_ran);
}

// The end prompt: the pause and the wait give up, the line break after
// the prompt is written, and the fatal end keeps its status.
TEST(RuntimeSignalsTest, EndSignalDuringTheEndPromptEndsTheWait) {
  for (CallKind at : {CallKind::kPause, CallKind::kWaitForKey}) {
    SCOPED_TRACE(CallKindName(at));
    FakePlatform platform;
    platform.SetConsole(StandardHandle::kInput, true);
    platform.SetConsole(StandardHandle::kOutput, true);
    platform.AddKeys("k");
    platform.InjectSignal(at, 1, EndSignal::kTerminate);
    Runtime runtime(platform);
    int status = runtime.Run([] { return EndActions(); },
                             [] { RaiseFatalError(ErrorNumber::kFileNotFound); });
    EXPECT_EQ(status, 4);
    EXPECT_EQ(platform.keys_left(), 1u) << "no key taken";
    EXPECT_TRUE(platform.standard_output().ends_with("Hit any key to return to system\r\n"))
        << platform.standard_output();
    EXPECT_EQ(platform.CountOf(CallKind::kRestoreTerminals), 1u);
  }
}

// A screen change redraws the console while the body runs, and not during
// the end, whose output a redraw would wipe.
TEST(RuntimeSignalsTest, ScreenChangeRedrawsOnlyWhileTheBodyRuns) {
  FakePlatform platform;
  platform.SetConsole(StandardHandle::kInput, true);
  platform.SetConsole(StandardHandle::kOutput, true);
  platform.AddKeys("k");
  platform.InjectSignal(CallKind::kPause, 1, EndSignal::kNone);
  platform.InjectSignal(CallKind::kWaitForKey, 1, EndSignal::kNone);
  Runtime runtime(platform);
  int redraws = 0;
  int status = runtime.Run(
      [&] {
        EndActions actions;
        actions.redraw_console = [&] { ++redraws; };
        return actions;
      },
      [&] {
        platform.Pause(1);
        EXPECT_EQ(redraws, 1);
        RaiseFatalError(ErrorNumber::kFileNotFound);
      });
  EXPECT_EQ(status, 4);
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(platform.keys_left(), 0u) << "the wait went on after the screen change";
}

}  // namespace
}  // namespace morvit
