// The dry run over the write-holding platform ends as the real run would,
// and nothing reaches the files underneath.

#include "patch/dry_run.h"

#include <gtest/gtest.h>

#include <string>

#include "services/platform/write_holding_platform.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

TEST(DryRunTest, EndsAsTheRunWouldAndWritesNothing) {
  const std::string data =
      "Fix\r\nCopyright 1994 Morvit Data Desk\r\n1,patch\r\n0.000,97,0,2\r\n65,66\r\n999,end\r\n";
  const struct {
    const char* what;
    bool read_only;
    bool exists;
    EndReason end;
    ErrorNumber error;
    const char* after;
  } kCases[] = {
      {"applies", false, true, EndReason::kDone, ErrorNumber::kUnprintableError, "ABcdef"},
      {"read-only", true, true, EndReason::kFatalError, ErrorNumber::kPathFileAccessError, ""},
      {"missing, created empty", false, false, EndReason::kWrongFile,
       ErrorNumber::kUnprintableError, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    if (c.exists) fake.AddFile("/work/target.bin", "abcdef", c.read_only);
    fake.AddFile("/work/patch.dat", data);
    WriteHoldingPlatform holding(fake);
    const DryRunResult result = DryRun(holding, "target.bin", "patch.dat", 0);
    EXPECT_EQ(result.end, c.end) << result.output;
    if (c.end == EndReason::kFatalError) {
      EXPECT_EQ(result.error, c.error);
    }
    EXPECT_EQ(holding.HeldFile("/work/target.bin").value_or(""), c.after);
    EXPECT_EQ(fake.HasFile("/work/target.bin"), c.exists);
    EXPECT_EQ(fake.CountOf(CallKind::kWriteAt), 0u);
    EXPECT_NE(result.output.find(" Reference  : target.bin"), std::string::npos);
  }
}

}  // namespace
}  // namespace morvit
