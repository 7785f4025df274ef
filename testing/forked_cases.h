// Test support: the cases of a sweep branched off one run instead of each
// run again from its beginning.
//
// A sweep that fails each call of a run in turn makes, for the n-th call,
// the same first n - 1 calls as the clean run did. Branching makes those
// once: the clean run goes on, and at each call a case starts from, the
// process forks. The child takes the case from there (it arms the case's
// injection and runs on to the end), checks how the run ended and ends;
// the parent waits for it, reports the child's test failures as its own,
// and goes on with the clean run to the next call.
//
//   ForkedCases cases;
//   run.platform.BeforeEachCall([&](CallKind kind) {
//     if (cases.in_child()) return;
//     if (cases.Branch("call 3 fails")) run.platform.Inject(...At(1));
//   });
//   const int status = run.Run();
//   if (cases.in_child()) {
//     EXPECT_EQ(status, 4);  // the case's checks
//     cases.Finish(std::to_string(status));
//   }
//   EXPECT_EQ(status, 0);  // the clean run's
//
// In the child every test failure is held and handed to the parent, which
// reports each at the file and line it was found with its message (and the
// child's traces). A child that does not end through Finish (killed by a
// signal, say, or a sanitizer's report) fails the test, named by the case.
// The children run one at a time; POSIX only.

#ifndef MORVIT_TESTING_FORKED_CASES_H_
#define MORVIT_TESTING_FORKED_CASES_H_

#include <memory>
#include <string>

namespace testing {
class ScopedFakeTestPartResultReporter;
class TestPartResultArray;
}  // namespace testing

namespace morvit {

class ForkedCases {
 public:
  ForkedCases();
  // In a child: Finish().
  ~ForkedCases();
  ForkedCases(const ForkedCases&) = delete;
  ForkedCases& operator=(const ForkedCases&) = delete;

  // Forks for the case named `what`. In the child: true, its test failures
  // held from now on. In the parent: waits for the child to end, reports
  // its failures, then false. Called in a child, it forks no more and
  // returns false.
  bool Branch(const std::string& what);
  bool in_child() const { return child_; }
  // In the child: hands the failures held and `outcome`, a word on how
  // the case ended, to the parent and ends the process.
  [[noreturn]] void Finish(const std::string& outcome = {});
  // The children that the parent waited for.
  int branches() const { return branches_; }
  // In the parent: the outcome the last child gave Finish.
  const std::string& outcome() const { return outcome_; }

 private:
  bool child_ = false;
  int to_parent_ = -1;
  int branches_ = 0;
  std::string outcome_;
  std::unique_ptr<testing::TestPartResultArray> held_;
  std::unique_ptr<testing::ScopedFakeTestPartResultReporter> holder_;
};

}  // namespace morvit

#endif  // MORVIT_TESTING_FORKED_CASES_H_
