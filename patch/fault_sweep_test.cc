// A fault sweep of the whole run: for a run that meets every record kind,
// each platform call of a clean run is failed in turn (with each errno, once
// and from then on), and each transfer is cut short. Whatever fails, the
// program must end with one of its own endings, close every file, give the
// interrupt key and the terminals back, and leave the target either fully
// patched ("Done") or byte-identical to the original with no undo file
// beside it; or, when the failure also stopped the restoring, with its undo
// file beside it, from which the next run restores it.

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "testing/fake_run.h"

namespace morvit {
namespace {

// 64 bytes, with the identifiers the records below check.
std::string SweepTarget() {
  std::string target(64, '\0');
  for (int i = 0; i < 64; ++i) target[i] = static_cast<char>(i * 7 + 3);
  target[9] = 'A';   // byte 10
  target[19] = 'B';  // byte 20
  target[29] = 'C';  // byte 30
  target[39] = 'D';  // byte 40
  return target;
}

const std::string kSweepData = DataFile({
    "0,check",
    "0.009,65,0,1",
    "9",  // byte 10
    "1,patch",
    "0.019,66,1,3",
    "1,2,3",  // bytes 21..23
    "2,check",
    "0.029,67,0.039",  // byte 30
    "3,patch",
    "0.039,68,0.049",  // bytes 41, 42
    "1,patch",
    "0.009,65,0,1",
    "&H7F",  // byte 10 itself
    "999,end",
});

struct SweepSetup {
  const char* name;
  // The data file read from the keyboard, with the console on both standard
  // handles; else a disk file with both handles redirected.
  bool console;
};

void Prepare(FakeRun& run, const SweepSetup& setup, bool keep_target = false) {
  if (!keep_target) run.SetTarget(SweepTarget());
  if (setup.console) {
    run.platform.SetConsole(StandardHandle::kInput, true);
    run.platform.SetConsole(StandardHandle::kOutput, true);
    // The keyboard is read again in the changing pass.
    run.platform.SetKeyboardInput(kSweepData + kSweepData);
    run.platform.AddKeys("x");  // for the end prompt of a fatal end
  } else {
    run.SetData(kSweepData);
  }
}

int RunSetup(FakeRun& run, const SweepSetup& setup) {
  return run.Run({"target.bin", setup.console ? "KYBD:" : "patch.dat", "0"});
}

bool CanFail(CallKind kind) {
  return kind >= CallKind::kOpen && kind < CallKind::kWriteStandardOutput;
}

struct CleanRun {
  std::vector<FakeCall> failable;  // the calls that can fail, in order
  std::vector<FakeCall> writes;
  std::string output;
  std::string target;
};

CleanRun RunClean(const SweepSetup& setup) {
  FakeRun run;
  Prepare(run, setup);
  EXPECT_EQ(RunSetup(run, setup), 0) << run.Output();
  CleanRun clean;
  for (const FakeCall& call : run.platform.calls()) {
    if (CanFail(call.kind)) clean.failable.push_back(call);
  }
  clean.writes = run.TargetWrites();
  clean.output = run.Output();
  clean.target = *run.Target();
  return clean;
}

// Checks how a run with an injected fault ended; `what` names the fault.
// On the console the texts stand between the screen's control sequences;
// redirected, they come out as lines.
void CheckEnd(const FakeRun& run, const SweepSetup& setup, int status, const CleanRun& clean,
              const std::string& what) {
  SCOPED_TRACE(what);
  const std::string& output = run.Output();
  static const std::regex kFatalMessage(
      "\r\n([A-Za-z/ -]+) in module MORVIT   at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  std::smatch fatal;
  switch (status) {
    case 0:
      if (setup.console) {
        EXPECT_NE(output.find("Done"), std::string::npos) << output;
      } else {
        EXPECT_TRUE(output.ends_with("Done" + std::string(63, ' ') + "\r\n")) << output;
      }
      break;
    case 1:
      EXPECT_NE(output.find("Wrong file or already modified."), std::string::npos) << output;
      break;
    case 3:  // the data ended early (a keyboard that delivers no more)
      EXPECT_NE(output.find("Bad data file; aborting attempt......"), std::string::npos) << output;
      break;
    case 4:
      ASSERT_TRUE(std::regex_search(output, fatal, kFatalMessage)) << output;
      EXPECT_NE(fatal[1], "Unprintable error");
      break;
    case 143:  // SIGTERM
      EXPECT_NE(output.find("\r\nEnded by SIGTERM (a request to end)\r\n"), std::string::npos)
          << output;
      break;
    default:
      ADD_FAILURE() << "exit status " << status << "\n" << output;
  }
  EXPECT_EQ(run.platform.OpenHandleCount(), 0u);
  EXPECT_FALSE(run.platform.interrupt_key_ignored());
  EXPECT_TRUE(run.platform.terminals_in_raw_mode().empty());
  EXPECT_GE(run.platform.restore_terminals_count(), 1);

  if (status == 0) {
    EXPECT_EQ(*run.Target(), clean.target);
    EXPECT_FALSE(run.HasUndoFile());
    return;
  }
  // All or nothing: the target as it was, and nothing left beside it;
  // or, where the restoring itself was made to fail, the undo file there,
  // and the next run puts the target back from it before it goes on.
  if (!run.HasUndoFile()) {
    EXPECT_EQ(run.Target(), SweepTarget());
    return;
  }
  const bool said_so = output.find(" Restoring the target failed; its original bytes are in " +
                                   std::string(FakeRun::kUndoPath) + ".\r\n") != std::string::npos;
  // An undo file that could not be removed after nothing was written says
  // nothing; the next run plays it back all the same.
  EXPECT_TRUE(said_so || *run.Target() == SweepTarget()) << output;
}

// After a run that left its undo file: the next run, with nothing failing,
// restores the target from it and then patches it whole.
void CheckNextRunRestores(FakeRun& run, const SweepSetup& setup, const CleanRun& clean,
                          const std::string& what) {
  SCOPED_TRACE(what + ", then run again");
  run.platform.ClearInjections();
  run.platform.ClearStandardOutput();
  Prepare(run, setup, /*keep_target=*/true);
  EXPECT_EQ(RunSetup(run, setup), 0) << run.Output();
  // On the console the line is drawn in the screen's cells, not as bytes.
  if (!setup.console) {
    EXPECT_NE(run.Output().find(" Target restored from " + std::string(FakeRun::kUndoPath) +
                                ", left by a run that was stopped.\r\n"),
              std::string::npos)
        << run.Output();
  }
  EXPECT_EQ(*run.Target(), clean.target);
  EXPECT_FALSE(run.HasUndoFile());
}

const SweepSetup kSetups[] = {
    {"disk files, output redirected", false},
    {"keyboard data, console", true},
};

TEST(FaultSweepTest, EveryFailingCallEndsTheRunCleanly) {
  for (const SweepSetup& setup : kSetups) {
    SCOPED_TRACE(setup.name);
    const CleanRun clean = RunClean(setup);
    ASSERT_EQ(clean.writes.size(), 3u);
    for (size_t n = 1; n <= clean.failable.size(); ++n) {
      const CallKind kind = clean.failable[n - 1].kind;
      for (int posix_errno : {EIO, ENOSPC, EACCES, ENOENT}) {
        for (bool from_then_on : {false, true}) {
          FakeRun run;
          Prepare(run, setup);
          Injection injection =
              Injection::Fail(CallKind::kAny, posix_errno).At(static_cast<int>(n));
          if (from_then_on) injection.FromThenOn();
          run.platform.Inject(injection);
          const int status = RunSetup(run, setup);
          const std::string what = "call " + std::to_string(n) + " (" + CallKindName(kind) +
                                   ") fails with errno " + std::to_string(posix_errno) +
                                   (from_then_on ? " from then on" : " once");
          CheckEnd(run, setup, status, clean, what);
          const bool target_write =
              kind == CallKind::kWriteAt && clean.failable[n - 1].path == FakeRun::kTargetPath;
          if (target_write && posix_errno == ENOSPC) {
            EXPECT_EQ(status, 4) << what;
            EXPECT_NE(run.Output().find("\r\nDisk full in module"), std::string::npos) << what;
          }
          if (run.HasUndoFile()) CheckNextRunRestores(run, setup, clean, what);
        }
      }
    }
  }
}

TEST(FaultSweepTest, EveryShortTransferEndsTheRunCleanly) {
  for (const SweepSetup& setup : kSetups) {
    SCOPED_TRACE(setup.name);
    const CleanRun clean = RunClean(setup);
    for (size_t n = 1; n <= clean.failable.size(); ++n) {
      const CallKind kind = clean.failable[n - 1].kind;
      if (kind != CallKind::kReadAt && kind != CallKind::kWriteAt && kind != CallKind::kRead) {
        continue;
      }
      for (size_t bytes : {0, 1}) {
        FakeRun run;
        Prepare(run, setup);
        run.platform.Inject(Injection::Short(CallKind::kAny, bytes).At(static_cast<int>(n)));
        const int status = RunSetup(run, setup);
        const std::string what = "call " + std::to_string(n) + " (" + CallKindName(kind) +
                                 ") moves at most " + std::to_string(bytes) + " bytes";
        CheckEnd(run, setup, status, clean, what);
        if (kind == CallKind::kWriteAt && clean.failable[n - 1].path == FakeRun::kTargetPath &&
            bytes < clean.failable[n - 1].size) {
          EXPECT_EQ(status, 4) << what;
          EXPECT_NE(run.Output().find("\r\nDisk full in module"), std::string::npos) << what;
        }
        // A sequential read may always bring less than asked; only no
        // bytes at all mean the end of the data.
        if (kind == CallKind::kRead && bytes > 0) {
          EXPECT_EQ(status, 0) << what << "\n" << run.Output();
          EXPECT_EQ(run.Output(), clean.output) << what;
        }
        if (run.HasUndoFile()) CheckNextRunRestores(run, setup, clean, what);
      }
    }
  }
}

// SIGTERM arriving during each call of a clean run in turn: the run ends
// as a fatal end would, rolled back, or, arriving after its last safe
// point, completes.
TEST(FaultSweepTest, EveryEndSignalEndsTheRunCleanly) {
  for (const SweepSetup& setup : kSetups) {
    SCOPED_TRACE(setup.name);
    FakeRun clean_run;
    Prepare(clean_run, setup);
    ASSERT_EQ(RunSetup(clean_run, setup), 0);
    const CleanRun clean = RunClean(setup);
    std::map<CallKind, int> seen;
    int signalled = 0;
    for (const FakeCall& call : clean_run.platform.calls()) {
      const int nth = ++seen[call.kind];
      FakeRun run;
      Prepare(run, setup);
      run.platform.InjectSignal(call.kind, nth, EndSignal::kTerminate);
      const int status = RunSetup(run, setup);
      const std::string what =
          std::string("SIGTERM at ") + CallKindName(call.kind) + " #" + std::to_string(nth);
      if (status == 143) {
        ++signalled;
        CheckEnd(run, setup, status, clean, what);
      } else {
        // After the run's last safe point: done, though the end's output
        // that the signal interrupted is cut short.
        EXPECT_EQ(status, 0) << what << "\n" << run.Output();
        EXPECT_EQ(*run.Target(), clean.target) << what;
        EXPECT_FALSE(run.HasUndoFile()) << what;
        EXPECT_EQ(run.platform.OpenHandleCount(), 0u) << what;
        EXPECT_GE(run.platform.restore_terminals_count(), 1) << what;
      }
    }
    EXPECT_GT(signalled, 0);
  }
}

}  // namespace
}  // namespace morvit
