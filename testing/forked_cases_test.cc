/*
 * Runs small sweeps through ForkedCases and checks both sides of each fork. The child must start
 * from the parent's state and keep its changes to itself; the parent must come back with the
 * child's outcome and failures. Most tests have the same shape: Branch is true only in the child,
 * which ends in Finish, so the lines after the branch run in the parent alone. Ends other than
 * Finish are tried too, such as a signal or an exit.
 */
#include "testing/forked_cases.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

namespace morvit {
namespace {

TEST(ForkedCasesTest, EachCaseGoesOnFromTheParentsStateInItsOwnProcess) {
  ForkedCases cases;
  int state = 1;
  std::string outcomes;
  for (int i = 0; i < 3; ++i) {
    state *= 10;
    if (cases.Branch("case " + std::to_string(i))) {
      // What the parent had when it branched, and no more.
      EXPECT_EQ(state, i == 0 ? 10 : i == 1 ? 100 : 1000);
      // Written in the child's copy of memory only. Were it shared, the parent's next turn would
      // make -10 of it instead of 100.
      state = -1;
      cases.Finish(std::to_string(state + i));
    }
    outcomes += cases.outcome() + " ";
  }
  EXPECT_FALSE(cases.in_child());
  EXPECT_EQ(state, 1000);
  // Each child adds its i to -1, which gives -1, 0 and 1 in the order of the forks.
  EXPECT_EQ(outcomes, "-1 0 1 ");
  EXPECT_EQ(cases.branches(), 3);
}

TEST(ForkedCasesTest, ACaseBranchesNoFurther) {
  ForkedCases cases;
  if (cases.Branch("the case")) {
    const bool branched = cases.Branch("within the case");
    cases.Finish(branched ? "branched" : "not branched");
  }
  EXPECT_EQ(cases.outcome(), "not branched");
  EXPECT_EQ(cases.branches(), 1);
}

TEST(ForkedCasesTest, TheFailuresOfACaseAreReportedWhereTheyWereFound) {
  testing::TestPartResultArray results;
  {
    // Stands outside the scope of `cases`, so that it catches what the parent reports while it
    // waits in Branch.
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    ForkedCases cases;
    if (cases.Branch("the case")) {
      SCOPED_TRACE("in the case");
      ADD_FAILURE_AT("somewhere_test.cc", 123) << "first finding";
      EXPECT_EQ(1, 2) << "second finding";
      cases.Finish();
    }
  }
  ASSERT_EQ(results.size(), 2);
  EXPECT_STREQ(results.GetTestPartResult(0).file_name(), "somewhere_test.cc");
  EXPECT_EQ(results.GetTestPartResult(0).line_number(), 123);
  EXPECT_TRUE(results.GetTestPartResult(0).nonfatally_failed());
  EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("first finding"),
            std::string::npos);
  EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("in the case"),
            std::string::npos);
  EXPECT_NE(std::string(results.GetTestPartResult(1).file_name()).find("forked_cases_test.cc"),
            std::string::npos);
  EXPECT_NE(std::string(results.GetTestPartResult(1).message()).find("second finding"),
            std::string::npos);
}

// The ways a case's process can end other than with findings handed over.
TEST(ForkedCasesTest, ACaseThatEndsBadlyFailsTheTestNamingTheCase) {
  struct Case {
    const char* name;
    std::function<void(ForkedCases&)> in_case;
    const char* reported;
  } const kCases[] = {
      {"killed", [](ForkedCases&) { raise(SIGKILL); },
       "killed: the case's process was killed by signal 9"},
      {"ended", [](ForkedCases&) { _exit(3); }, "ended: the case's process ended with status 3"},
      {"left its scope",
       [](ForkedCases&) {
         // The scope's end finishes the case, findings handed over.
         ADD_FAILURE() << "found before the case's scope ended";
       },
       "found before the case's scope ended"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Passes only on exactly one nonfatal failure that contains the text, so a child must not be
    // reported twice.
    EXPECT_NONFATAL_FAILURE(
        {
          ForkedCases cases;
          if (cases.Branch(c.name)) c.in_case(cases);
        },
        c.reported);
  }
}

TEST(ForkedCasesTest, FinishOutsideACaseIsAMistake) {
  ForkedCases cases;
  // The death test runs the statement in a process of its own, so the abort does not end this one.
  EXPECT_DEATH(cases.Finish(), "Finish called outside a case's process");
}

}  // namespace
}  // namespace morvit
