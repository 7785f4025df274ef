// A standard output that fails (a closed pipe, a full device, an I/O
// error, a short write) changes nothing but the output: every run ends as
// it would, with the same status and the same target, and standard error
// gets one line saying so (before the end's notice, which is unchanged).

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "services/runtime/output_failure_report.h"
#include "testing/fake_run.h"

namespace morvit {
namespace {

// Writes 9 after the identifier 5 at the first byte.
const std::string kData = DataFile({"1,patch", "0.000,5,1,1", "9", "999,end"});

struct RunCase {
  const char* what;
  std::optional<std::string> target;
  std::optional<std::string> data;
  bool on_terminal;  // screen mode, and the end prompt after a fatal error
};

struct RunResult {
  int status;
  std::optional<std::string> target;
  int key_waits;
  std::string errors;
};

RunResult RunWith(const RunCase& c, const std::optional<Injection>& failure) {
  FakeRun run;
  if (c.target) run.SetTarget(*c.target);
  if (c.data) run.SetData(*c.data);
  run.platform.SetConsole(StandardHandle::kInput, c.on_terminal);
  run.platform.SetConsole(StandardHandle::kOutput, c.on_terminal);
  run.platform.AddKeys("k");
  if (failure) run.platform.Inject(*failure);
  const int status = run.Run();
  return {status, run.Target(), run.platform.wait_for_key_count(), run.platform.standard_error()};
}

TEST(OutputFailureTest, EveryEndIsUnchangedAndReportedOnce) {
  const RunCase kRuns[] = {
      {"done", std::string("\x05\x06"), kData, false},
      {"done on a terminal", std::string("\x05\x06"), kData, true},
      {"wrong file", std::string("\x07\x06"), kData, false},
      {"missing data file", std::string("\x05\x06"), std::nullopt, false},
      {"missing data file on a terminal", std::string("\x05\x06"), std::nullopt, true},
  };
  const struct {
    const char* what;
    Injection failure;
  } kFailures[] = {
      {"closed pipe", Injection::Fail(CallKind::kWriteStandardOutput, EPIPE).FromThenOn()},
      {"full device", Injection::Fail(CallKind::kWriteStandardOutput, ENOSPC).FromThenOn()},
      {"one I/O error, then none", Injection::Fail(CallKind::kWriteStandardOutput, EIO)},
      {"short writes", Injection::Short(CallKind::kWriteStandardOutput, 1).FromThenOn()},
  };
  for (const RunCase& run : kRuns) {
    // Off the terminal every end but "Done" has its notice.
    const RunResult expected = RunWith(run, std::nullopt);
    EXPECT_EQ(expected.errors.empty(), expected.status == 0 || run.on_terminal) << run.what;
    for (const auto& f : kFailures) {
      SCOPED_TRACE(std::string(run.what) + ", " + f.what);
      const RunResult got = RunWith(run, f.failure);
      EXPECT_EQ(got.status, expected.status);
      EXPECT_EQ(got.target, expected.target);
      EXPECT_EQ(got.key_waits, expected.key_waits);
      EXPECT_EQ(got.errors, std::string(kOutputFailureNotice) + expected.errors);
    }
  }
}

}  // namespace
}  // namespace morvit
