// The dry run over the write-holding platform ends as the real run would,
// and nothing reaches the files underneath.

#include "patch/dry_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/platform/write_holding_platform.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

// One data file meets three states of the target, so the differing ends come from the target
// alone.
TEST(DryRunTest, EndsAsTheRunWouldAndWritesNothing) {
  // 0.000 is position 1, where 97 ('a') must stand; offset 0 then puts 65 and 66 there, which
  // turns "abcdef" into "ABcdef".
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
    // The error means something only for a fatal end; the other rows just fill the column.
    if (c.end == EndReason::kFatalError) {
      EXPECT_EQ(result.error, c.error);
    }
    // With value_or, a target that is not held and one held empty both compare equal to "".
    EXPECT_EQ(holding.HeldFile("/work/target.bin").value_or(""), c.after);
    // The missing target is created only in the held files, so underneath it must still be absent.
    EXPECT_EQ(fake.HasFile("/work/target.bin"), c.exists);
    EXPECT_EQ(fake.CountOf(CallKind::kWriteAt), 0u);
    EXPECT_NE(result.output.find(" Reference  : target.bin"), std::string::npos);
  }
}

struct VerdictList : RecordObserver {
  void OnRecord(const RecordVerdict& verdict) override { verdicts.push_back(verdict); }
  std::vector<RecordVerdict> verdicts;
};

// The run's verdicts: the dry run hears up to the refusal that ends it, the
// survey every record, each with what it compared and what it would write.
TEST(DryRunTest, ObserverHearsEachVerdictAndTheSurveyGoesOn) {
  // The records sit at positions 1, far out of range, 5 and 2. The first would write positions 2
  // and 3, which sets up the overlap the last one depends on.
  const std::string data =
      "Fix\r\nCopyright 1994 Morvit Data Desk\r\n"
      "1,mismatch\r\n0.000,120,1,2\r\n65,66\r\n"  // byte 1 holds 'a'
      "0,far\r\n16384.001,0,0,0\r\n"              // past the exact positions
      "1,bad value\r\n0.004,101,0,1\r\n300\r\n"
      "3,jump\r\n0.001,65,0.009\r\n"  // its identifier byte written by record 1
      "999,end\r\n";
  FakePlatform fake;
  fake.AddFile("/work/target.bin", "abcdef");
  fake.AddFile("/work/patch.dat", data);

  VerdictList heard;
  WriteHoldingPlatform dry(fake);
  // The first record wants 120 but finds 97, so the run ends there and the later records are never
  // heard.
  EXPECT_EQ(DryRun(dry, "target.bin", "patch.dat", 0, &heard).end, EndReason::kWrongFile);
  ASSERT_EQ(heard.verdicts.size(), 1u);
  EXPECT_FALSE(heard.verdicts[0].passes());
  EXPECT_EQ(heard.verdicts[0].target_byte, 'a');

  VerdictList surveyed;
  // A fresh holding platform keeps anything held by the dry run out of the survey.
  WriteHoldingPlatform survey(fake);
  // kDone here means only that the end record was reached, not that the records passed.
  EXPECT_EQ(SurveyRun(survey, "target.bin", "patch.dat", 0, surveyed).end, EndReason::kDone);
  ASSERT_EQ(surveyed.verdicts.size(), 4u);
  const RecordVerdict& mismatch = surveyed.verdicts[0];
  EXPECT_FALSE(mismatch.matches);
  // The writes are worked out even for a refused record: position 1 plus offset 1 is 2.
  EXPECT_EQ(mismatch.first_write, 2);
  EXPECT_EQ(mismatch.writes, "AB");
  const RecordVerdict& far = surveyed.verdicts[1];
  EXPECT_FALSE(far.in_range);
  EXPECT_EQ(far.error, ErrorNumber::kBadRecordNumber);
  EXPECT_EQ(far.position_as_written, 4194307);
  const RecordVerdict& bad_value = surveyed.verdicts[2];
  // Position 5 does hold 101 ('e'), so the identifier matches; the refusal comes from the value
  // 300, which does not fit a byte.
  EXPECT_TRUE(bad_value.matches);
  EXPECT_EQ(bad_value.error, ErrorNumber::kIllegalFunctionCall);
  const RecordVerdict& jump = surveyed.verdicts[3];
  // Position 2 holds 'b' in the file, but record 1 plans 'A' (65) there, and the identifier is
  // compared with that planned byte.
  EXPECT_TRUE(jump.written_before);
  EXPECT_EQ(jump.planned_byte, 'A');
  EXPECT_TRUE(jump.passes());
  EXPECT_EQ(jump.first_write, 3);
  // The jump goes from position 2 to 10, a displacement of 8, low byte first. The explicit length
  // keeps the zero byte in the expected text.
  EXPECT_EQ(jump.writes, std::string("\x08\x00", 2));
  EXPECT_EQ(fake.FileContents("/work/target.bin"), "abcdef");
}

}  // namespace
}  // namespace morvit
