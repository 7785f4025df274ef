#include "services/runtime/run_settling.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

namespace morvit {
namespace {

// Every way a body can end, and what the settling makes of it: the changes
// kept on "Done" alone, undone on every other end, a failing commit a
// fatal end that is undone too.
TEST(RunSettlingTest, EachEndIsKeptOrUndone) {
  struct Case {
    const char* name;
    std::function<void()> body;
    bool commit_fails;
    EndReason reason;
    ErrorNumber error;
    EndSignal signal;
    // Whether commit was called, not whether it succeeded: the failing commit's row expects both
    // this and rolled_back to be true.
    bool committed;
    bool rolled_back;
  };
  const Case kCases[] = {
      {"returns", [] {}, false, EndReason::kDone, ErrorNumber::kUnprintableError, EndSignal::kNone,
       true, false},
      {"ends normally", [] { EndProgram(EndReason::kWrongFile); }, false, EndReason::kWrongFile,
       ErrorNumber::kUnprintableError, EndSignal::kNone, false, true},
      {"raises", [] { RaiseFatalError(ErrorNumber::kDiskFull); }, false, EndReason::kFatalError,
       ErrorNumber::kDiskFull, EndSignal::kNone, false, true},
      {"a signal", [] { EndOnSignal(EndSignal::kTerminate); }, false, EndReason::kFatalError,
       ErrorNumber::kUnprintableError, EndSignal::kTerminate, false, true},
      {"no memory", [] { throw std::bad_alloc(); }, false, EndReason::kFatalError,
       ErrorNumber::kOutOfMemory, EndSignal::kNone, false, true},
      {"the commit fails", [] {}, true, EndReason::kFatalError, ErrorNumber::kDeviceIoError,
       EndSignal::kNone, true, true},
  };
  for (const Case& c : kCases) {
    bool committed = false;
    bool rolled_back = false;
    const SettledRun run = SettleRun(
        c.body,
        [&] {
          // Noted before the raise, which would otherwise skip it.
          committed = true;
          if (c.commit_fails) RaiseFatalError(ErrorNumber::kDeviceIoError);
        },
        [&] {
          rolled_back = true;
          return std::string(" undone");
        });
    EXPECT_EQ(run.reason, c.reason) << c.name;
    // The error is compared only for fatal ends without a signal; in the other rows the error
    // column is a filler that nothing reads.
    if (c.reason == EndReason::kFatalError && c.signal == EndSignal::kNone) {
      EXPECT_EQ(run.fatal.number, c.error) << c.name;
    }
    EXPECT_EQ(run.signal, c.signal) << c.name;
    EXPECT_EQ(committed, c.committed) << c.name;
    EXPECT_EQ(rolled_back, c.rolled_back) << c.name;
    // The roll-back's text must arrive unchanged, and the line must stay empty when no roll-back
    // ran.
    EXPECT_EQ(run.roll_back_line, c.rolled_back ? " undone" : "") << c.name;
  }
}

}  // namespace
}  // namespace morvit
