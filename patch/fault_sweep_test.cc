// A fault sweep of the whole run: for a run that meets every record kind,
// each platform call of a clean run is failed in turn (with each errno, once
// and from then on), and each transfer is cut short. Whatever fails, the
// program must end with one of its own endings, close every file, give the
// interrupt key and the terminals back, and leave the target either fully
// patched ("Done") or byte-identical to the original with no undo file
// beside it; or, when the failure also stopped the restoring, with its undo
// file beside it, from which the next run restores it.
//
// The cases branch off one clean run at the call they start from
// (forked_cases.h), so that no case makes the calls before its own again;
// each setup is a test of its own, and so a process of its own under ctest.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "testing/fake_run.h"
#include "testing/forked_cases.h"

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
  const char* test_name;
  // The data file read from the keyboard, with the console on both standard
  // handles; else a disk file with both handles redirected.
  bool console;
};

// Test names show the setup's description.
void PrintTo(const SweepSetup& setup, std::ostream* out) { *out << setup.name; }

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
  size_t calls = 0;                // every call, failing or not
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
  clean.calls = run.platform.calls().size();
  clean.writes = run.TargetWrites();
  clean.output = run.Output();
  clean.target = *run.Target();
  return clean;
}

// The clean run made once more, with `branch` called as each of its calls
// begins: the cases branch off it there, each taking its own way from that
// call on. Returns the run's status: in the parent the clean run's, checked
// here to be `clean` again; in a case's process the case's.
int RunBranching(FakeRun& run, const SweepSetup& setup, const CleanRun& clean,
                 const ForkedCases& cases, const std::function<void(CallKind)>& branch) {
  Prepare(run, setup);
  run.platform.BeforeEachCall([&](CallKind kind) {
    if (!cases.in_child()) branch(kind);
  });
  const int status = RunSetup(run, setup);
  if (!cases.in_child()) {
    SCOPED_TRACE("the clean run the cases branched off");
    EXPECT_EQ(status, 0) << run.Output();
    EXPECT_EQ(run.platform.calls().size(), clean.calls);
    EXPECT_EQ(run.Output(), clean.output);
    EXPECT_EQ(run.Target(), clean.target);
  }
  return status;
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
    {"disk files, output redirected", "DiskFiles", false},
    {"keyboard data, console", "KeyboardDataOnTheConsole", true},
};

class FaultSweepTest : public ::testing::TestWithParam<SweepSetup> {};

INSTANTIATE_TEST_SUITE_P(Setups, FaultSweepTest, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<SweepSetup>& info) {
                           return std::string(info.param.test_name);
                         });

// The sweeps over the failing calls, each setup's in parts that ctest can
// run side by side: a part takes the cases of every `parts`-th call that can
// fail, from call `part` + 1 on.
struct SweepPart {
  SweepSetup setup;
  size_t part;
  size_t parts;
  // Whether the n-th call that can fail (from 1) is this part's.
  bool Takes(size_t n) const { return (n - 1) % parts == part; }
};

void PrintTo(const SweepPart& part, std::ostream* out) {
  *out << part.setup.name << ", part " << part.part + 1 << " of " << part.parts;
}

// The keyboard on the console makes a call that can fail for every byte.
const SweepPart kParts[] = {
    {kSetups[0], 0, 1}, {kSetups[1], 0, 4}, {kSetups[1], 1, 4},
    {kSetups[1], 2, 4}, {kSetups[1], 3, 4},
};

class FaultSweepPartTest : public ::testing::TestWithParam<SweepPart> {};

INSTANTIATE_TEST_SUITE_P(Setups, FaultSweepPartTest, ::testing::ValuesIn(kParts),
                         [](const ::testing::TestParamInfo<SweepPart>& info) {
                           const SweepPart& part = info.param;
                           std::string name = part.setup.test_name;
                           if (part.parts > 1) {
                             name.append("Part").append(std::to_string(part.part + 1));
                             name.append("Of").append(std::to_string(part.parts));
                           }
                           return name;
                         });

TEST_P(FaultSweepPartTest, EveryFailingCallEndsTheRunCleanly) {
  const SweepSetup& setup = GetParam().setup;
  const CleanRun clean = RunClean(setup);
  ASSERT_EQ(clean.writes.size(), 3u);
  // The case this process takes, in a case's process.
  size_t taken_n = 0;
  int taken_errno = 0;
  std::string what;
  size_t n = 0;
  int taken_calls = 0;
  ForkedCases cases;
  FakeRun run;
  const int status = RunBranching(run, setup, clean, cases, [&](CallKind kind) {
    if (!CanFail(kind)) return;
    ++n;
    if (n > clean.failable.size() || kind != clean.failable[n - 1].kind) {
      ADD_FAILURE() << "call " << n << " (" << CallKindName(kind) << ") is not the clean run's";
      return;
    }
    if (!GetParam().Takes(n)) return;
    ++taken_calls;
    for (int posix_errno : {EIO, ENOSPC, EACCES, ENOENT}) {
      for (bool from_then_on : {false, true}) {
        const std::string name = "call " + std::to_string(n) + " (" + CallKindName(kind) +
                                 ") fails with errno " + std::to_string(posix_errno) +
                                 (from_then_on ? " from then on" : " once");
        if (!cases.Branch(name)) continue;
        taken_n = n;
        taken_errno = posix_errno;
        what = name;
        // At(1): this very call.
        Injection injection = Injection::Fail(CallKind::kAny, posix_errno);
        if (from_then_on) injection.FromThenOn();
        run.platform.Inject(injection);
        return;
      }
    }
  });
  if (cases.in_child()) {
    CheckEnd(run, setup, status, clean, what);
    const FakeCall& call = clean.failable[taken_n - 1];
    const bool target_write = call.kind == CallKind::kWriteAt && call.path == FakeRun::kTargetPath;
    if (target_write && taken_errno == ENOSPC) {
      EXPECT_EQ(status, 4) << what;
      EXPECT_NE(run.Output().find("\r\nDisk full in module"), std::string::npos) << what;
    }
    if (run.HasUndoFile()) CheckNextRunRestores(run, setup, clean, what);
    cases.Finish();
  }
  EXPECT_EQ(n, clean.failable.size());
  EXPECT_GT(taken_calls, 0);
  EXPECT_EQ(cases.branches(), 8 * taken_calls);
}

TEST_P(FaultSweepPartTest, EveryShortTransferEndsTheRunCleanly) {
  const SweepSetup& setup = GetParam().setup;
  const CleanRun clean = RunClean(setup);
  size_t taken_n = 0;
  size_t taken_bytes = 0;
  std::string what;
  size_t n = 0;
  int transfers = 0;
  ForkedCases cases;
  FakeRun run;
  const int status = RunBranching(run, setup, clean, cases, [&](CallKind kind) {
    if (!CanFail(kind)) return;
    ++n;
    if (kind != CallKind::kReadAt && kind != CallKind::kWriteAt && kind != CallKind::kRead) {
      return;
    }
    if (!GetParam().Takes(n)) return;
    ++transfers;
    for (size_t bytes : {0, 1}) {
      const std::string name = "call " + std::to_string(n) + " (" + CallKindName(kind) +
                               ") moves at most " + std::to_string(bytes) + " bytes";
      if (!cases.Branch(name)) continue;
      taken_n = n;
      taken_bytes = bytes;
      what = name;
      run.platform.Inject(Injection::Short(CallKind::kAny, bytes));
      return;
    }
  });
  if (cases.in_child()) {
    CheckEnd(run, setup, status, clean, what);
    const FakeCall& call = clean.failable[taken_n - 1];
    if (call.kind == CallKind::kWriteAt && call.path == FakeRun::kTargetPath &&
        taken_bytes < call.size) {
      EXPECT_EQ(status, 4) << what;
      EXPECT_NE(run.Output().find("\r\nDisk full in module"), std::string::npos) << what;
    }
    // A sequential read may always bring less than asked; only no bytes at
    // all mean the end of the data.
    if (call.kind == CallKind::kRead && taken_bytes > 0) {
      EXPECT_EQ(status, 0) << what << "\n" << run.Output();
      EXPECT_EQ(run.Output(), clean.output) << what;
    }
    if (run.HasUndoFile()) CheckNextRunRestores(run, setup, clean, what);
    cases.Finish();
  }
  EXPECT_EQ(n, clean.failable.size());
  EXPECT_GT(transfers, 0);
  EXPECT_EQ(cases.branches(), 2 * transfers);
}

// SIGTERM arriving during each call of a clean run in turn: the run ends
// as a fatal end would, rolled back, or, arriving after its last safe
// point, completes.
TEST_P(FaultSweepTest, EveryEndSignalEndsTheRunCleanly) {
  const SweepSetup& setup = GetParam();
  const CleanRun clean = RunClean(setup);
  std::string what;
  std::map<CallKind, int> seen;
  int signalled = 0;
  ForkedCases cases;
  FakeRun run;
  const int status = RunBranching(run, setup, clean, cases, [&](CallKind kind) {
    const int nth = ++seen[kind];
    const std::string name =
        std::string("SIGTERM at ") + CallKindName(kind) + " #" + std::to_string(nth);
    if (cases.Branch(name)) {
      what = name;
      // The first call of its kind from now on: this one.
      run.platform.InjectSignal(kind, 1, EndSignal::kTerminate);
    } else if (cases.outcome() == "ended by the signal") {
      ++signalled;
    }
  });
  if (cases.in_child()) {
    if (status == 143) {
      CheckEnd(run, setup, status, clean, what);
      cases.Finish("ended by the signal");
    }
    // After the run's last safe point: done, though the end's output that
    // the signal interrupted is cut short.
    EXPECT_EQ(status, 0) << what << "\n" << run.Output();
    EXPECT_EQ(*run.Target(), clean.target) << what;
    EXPECT_FALSE(run.HasUndoFile()) << what;
    EXPECT_EQ(run.platform.OpenHandleCount(), 0u) << what;
    EXPECT_GE(run.platform.restore_terminals_count(), 1) << what;
    cases.Finish("done");
  }
  EXPECT_EQ(cases.branches(), static_cast<int>(clean.calls));
  EXPECT_GT(signalled, 0);
}

}  // namespace
}  // namespace morvit
