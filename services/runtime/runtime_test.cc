#include "services/runtime/runtime.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/fake_platform.h"

namespace morvit {
namespace {

// How the undo actions meet each end: roll_back on every end but "Done",
// before anything of that end is written and once only, its line after
// the end's message; commit on "Done" only, and a commit that fails is a
// fatal end that is rolled back.
TEST(RuntimeTest, RollBackOnEveryEndButDoneCommitOnDone) {
  struct Case {
    const char* name;
    std::function<void()> body;
    bool commit_fails;
    int status;
    bool rolled_back;
    // The output after the end's own message; the message comes first.
    const char* message;
  };
  const Case kCases[] = {
      {"done", [] {}, false, 0, false, ""},
      {"wrong file", [] { EndProgram(EndReason::kWrongFile); }, false, 1, true, ""},
      {"bad data file", [] { EndProgram(EndReason::kBadDataFile); }, false, 3, true, ""},
      {"fatal error", [] { RaiseFatalError(ErrorNumber::kDiskFull); }, false, 4, true,
       "\r\nDisk full in module MORVIT   at address "},
      {"commit fails", [] {}, true, 4, true, "\r\nDevice I/O error in module MORVIT   at address "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    Runtime runtime(platform);
    int roll_backs = 0;
    int commits = 0;
    size_t output_at_roll_back = 0;
    int status = runtime.Run(
        [&] {
          EndActions actions;
          actions.roll_back = [&] {
            ++roll_backs;
            output_at_roll_back = platform.standard_output().size();
            return std::string(" Restored.");
          };
          actions.commit = [&] {
            ++commits;
            if (c.commit_fails) RaiseFatalError(ErrorNumber::kDeviceIoError);
          };
          return actions;
        },
        c.body);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(commits, c.status == 0 || c.commit_fails ? 1 : 0);
    EXPECT_EQ(roll_backs, c.rolled_back ? 1 : 0);
    const std::string& output = platform.standard_output();
    if (!c.rolled_back) {
      EXPECT_EQ(output, "");
      continue;
    }
    EXPECT_EQ(output_at_roll_back, 0u) << "rolled back before the end wrote anything";
    EXPECT_TRUE(output.starts_with(c.message)) << output;
    EXPECT_TRUE(output.ends_with(" Restored.\r\n")) << output;
  }
}

// Nothing to undo: no line.
TEST(RuntimeTest, EmptyRollBackLineWritesNothing) {
  FakePlatform platform;
  Runtime runtime(platform);
  int status = runtime.Run(
      [] {
        EndActions actions;
        actions.roll_back = [] { return std::string(); };
        return actions;
      },
      [] { EndProgram(EndReason::kWrongFile); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(platform.standard_output(), "");
}

}  // namespace
}  // namespace morvit
