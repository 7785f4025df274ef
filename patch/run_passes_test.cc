// The two-pass run, whole, over the fake platform: what it writes to the
// target, what it shows, and how it ends.

#include "patch/run_passes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "testing/fake_run.h"

namespace morvit {
namespace {

const std::string kBanner =
    " Morvit........Written by the Morvit Data Desk, 1994\r\n\r\n\r\n"
    " Reference  : target.bin\r\n";
const std::string kDataSource = " Data source: Test data     Copyright 1994 Morvit Data Desk\r\n";
const std::string kWrongFile = "\r\n Wrong file or already modified.\r\n";

std::string Blanks(int n) { return std::string(n, ' '); }

// A printed item followed by a comma in the first print zones of a line.
std::string Zoned(const std::string& item) { return item + Blanks(14 - item.size() % 14); }

// A target of `size` zero bytes with the given bytes set (1-based).
std::string Target(size_t size, std::initializer_list<std::pair<int, int>> bytes) {
  std::string target(size, '\0');
  for (auto [position, value] : bytes) target[position - 1] = static_cast<char>(value);
  return target;
}

class PatchRunTest : public ::testing::Test {
 protected:
  // Runs and checks that the target did not change.
  void ExpectRefused(int expected_status, const std::string& message) {
    std::string before = *run_.Target();
    EXPECT_EQ(run_.Run(), expected_status);
    EXPECT_NE(run_.Output().find(message), std::string::npos) << run_.Output();
    EXPECT_EQ(*run_.Target(), before);
    EXPECT_EQ(run_.platform.CountOf(CallKind::kWriteAt), 0u);
  }

  FakeRun run_;
};

TEST_F(PatchRunTest, AppliesEveryRecordKindAndShowsEachRecord) {
  run_.SetTarget(Target(8192, {{3417, 232}, {5221, 232}, {100, 7}, {200, 9}}));
  run_.SetData(
      DataFile({"0,check", "0.099,7,0,2", "1,2", "1,first patch", "13.088,232,1,2", "16,0",
                "2,check", "0.199,9,25.010", "3,second patch", "20.100,232,25.010", "999,end"}));
  EXPECT_EQ(run_.Run(), 0);

  auto record = [](int counter, int position, const std::string& page_offset) {
    auto item = [](int value) {
      return std::string(" ").append(std::to_string(value)).append(" ");
    };
    return Zoned(item(counter)) + Zoned(item(position)) + " " + page_offset + " \r\n";
  };
  std::string expected =
      kBanner + kDataSource + "Verifying\r\n" + record(1, 100, ".099") + record(2, 3417, "13.088") +
      record(3, 200, ".199") + record(4, 5221, "20.1") + " 5 " + Blanks(11) + "Changing    \r\n" +
      record(6, 100, ".099") + record(7, 3417, "13.088") + record(8, 200, ".199") +
      record(9, 5221, "20.1") + " 10 " + Blanks(10) + "\r\nDone" + Blanks(63) + "\r\n";
  EXPECT_EQ(run_.Output(), expected);

  std::string patched = Target(8192, {{3417, 232},
                                      {3418, 16},
                                      {3419, 0},
                                      {5221, 232},
                                      {5222, 0xA6},
                                      {5223, 0x04},
                                      {100, 7},
                                      {200, 9}});
  EXPECT_EQ(*run_.Target(), patched);
  // One write per patch record, all in the changing pass.
  EXPECT_EQ(run_.TargetWrites().size(), 2u);
  EXPECT_FALSE(run_.HasUndoFile());
}

TEST_F(PatchRunTest, ByteRecordsWriteFromPositionPlusOffset) {
  const struct {
    const char* record;
    std::string expected;
  } kCases[] = {
      {"0.009,5,0,2", Target(20, {{10, 1}, {11, 2}})},  // over the identifier
      {"0.009,5,1,2", Target(20, {{10, 5}, {11, 1}, {12, 2}})},
      {"0.009,5,-3,2", Target(20, {{7, 1}, {8, 2}, {10, 5}})},
      {"0.009,5,12,2", Target(20, {{10, 5}}) + std::string(1, '\0') + "\x01\x02"},  // grows
  };
  for (const auto& c : kCases) {
    FakeRun run;
    run.SetTarget(Target(20, {{10, 5}}));
    run.SetData(DataFile({"1,patch", c.record, "1,2", "999,end"}));
    EXPECT_EQ(run.Run(), 0) << c.record;
    EXPECT_EQ(*run.Target(), c.expected) << c.record;
  }
}

// A record's values come in batches of those read ahead in plain forms,
// and one at a time where a value needs the general rules; either way each
// is taken in its turn, and the first bad one stops the run there.
TEST_F(PatchRunTest, ValuesReadAheadAndOneAtATimeAreTakenInTheirTurn) {
  const struct {
    const char* why;
    // Of the 70 values 1..70, those written otherwise: by index from 0.
    std::vector<std::pair<size_t, std::string>> changed;
    int status;
    const char* message;
  } kCases[] = {
      {"plain values past a batch", {}, 0, "Done"},
      {"general forms inside and after the first batch", {{1, "2.0"}, {65, "66.4"}}, 0, "Done"},
      {"a bad value after the first batch", {{66, "300"}}, 4, "\r\nIllegal function call in "},
      {"a bad value in the first batch", {{1, "-1"}}, 4, "\r\nIllegal function call in "},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> values;
    for (int i = 1; i <= 70; ++i) values.push_back(std::to_string(i));
    for (const auto& [index, text] : c.changed) values[index] = text;
    std::string line;
    for (const std::string& value : values) line += (line.empty() ? "" : ",") + value;
    FakeRun run;
    const std::string target = Target(100, {{10, 5}});
    run.SetTarget(target);
    run.SetData(DataFile({"1,patch", "0.009,5,0,70", line, "999,end"}));
    EXPECT_EQ(run.Run(), c.status) << c.why;
    EXPECT_NE(run.Output().find(c.message), std::string::npos) << c.why << "\n" << run.Output();
    std::string expected = target;
    for (int i = 0; i < 70; ++i) expected[static_cast<size_t>(9 + i)] = static_cast<char>(i + 1);
    EXPECT_EQ(*run.Target(), c.status == 0 ? expected : target) << c.why;
  }
}

TEST_F(PatchRunTest, CountsOfZeroOrLessReadNoValues) {
  // With count 0 or -4 the next field is the next record's kind.
  for (const char* count : {"0", "-4"}) {
    FakeRun run;
    run.SetTarget(Target(20, {{10, 5}}));
    run.SetData(DataFile({"1,patch", std::string("0.009,5,0,") + count, "999,end"}));
    EXPECT_EQ(run.Run(), 0) << count;
    EXPECT_EQ(*run.Target(), Target(20, {{10, 5}})) << count;
  }
  // Count 0 still compares the identifier.
  run_.SetTarget(Target(20, {{10, 5}}));
  run_.SetData(DataFile({"1,patch", "0.009,6,0,0", "999,end"}));
  ExpectRefused(1, " Error @ identifier: .009 / 6 / 1 \r\n" + std::string("\r\n") +
                       " Wrong file or already modified.");
}

TEST_F(PatchRunTest, FirstRecordTheEndRecord) {
  run_.SetTarget("abc");
  run_.SetData(DataFile({"999,end"}));
  EXPECT_EQ(run_.Run(), 0);
  EXPECT_EQ(run_.Output(), kBanner + kDataSource + "Verifying\r\n 1 " + Blanks(11) +
                               "Changing    \r\n 2 " + Blanks(11) + "\r\nDone" + Blanks(63) +
                               "\r\n");
  EXPECT_EQ(run_.platform.CountOf(CallKind::kReadAt), 0u);
}

TEST_F(PatchRunTest, CounterRunsOnThroughTheChangingPass) {
  std::initializer_list<std::string> records = {
      "0,a", "0.000,0,0,0", "0,b",    "0.001,0,0,0", "0,c", "0.002,0,0,0", "0,d", "0.003,0,0,0",
      "0,e", "0.004,0,0,0", "0,f",    "0.005,0,0,0", "0,g", "0.006,0,0,0", "0,h", "0.007,0,0,0",
      "0,i", "0.008,0,0,0", "999,end"};
  run_.SetTarget(Target(20, {}));
  run_.SetData(DataFile(records));
  EXPECT_EQ(run_.Run(), 0);
  std::string out = run_.Output();
  size_t changing = out.find("Changing");
  ASSERT_NE(changing, std::string::npos);
  EXPECT_NE(out.find(" 10 "), std::string::npos);
  EXPECT_LT(out.find(" 10 "), changing);
  EXPECT_NE(out.find(" 11 ", changing), std::string::npos);
  EXPECT_NE(out.find(" 20 ", changing), std::string::npos);
  EXPECT_EQ(out.find(" 21 "), std::string::npos);
}

TEST_F(PatchRunTest, UnknownKindShowsThePreviousRecordsPositionAndIdentifier) {
  run_.SetTarget(Target(20, {{10, 5}}));
  run_.SetData(DataFile({"0,check", "0.009,5,0,0", "5,what", "999,end"}));
  // The bell comes before the message.
  ExpectRefused(1,
                " 2 " + Blanks(11) + "\a\r\n Error @ identifier: .009 / 5 / 2 \r\n" + kWrongFile);

  FakeRun first;
  first.SetTarget("x");
  first.SetData(DataFile({"5,what"}));
  EXPECT_EQ(first.Run(), 1);
  EXPECT_NE(first.Output().find(" Error @ identifier: 0 / 0 / 1 \r\n" + kWrongFile),
            std::string::npos)
      << first.Output();
}

TEST_F(PatchRunTest, RefusalsEndWithTheirMessageAndLeaveTheTarget) {
  const struct {
    std::string data;
    int status;
    std::string message;
  } kCases[] = {
      // A byte value outside 0..255 is refused in the verifying pass, also
      // in a check record.
      {DataFile({"0,check", "0.009,5,0,1", "300", "999,end"}), 4, "\r\nIllegal function call in "},
      {DataFile({"1,patch", "0.009,5,0,1", "-1", "999,end"}), 4, "\r\nIllegal function call in "},
      // No end record, and an end record without its label.
      {DataFile({"1,patch", "0.009,5,1,1", "7"}), 4, "\r\nInput past end of file in "},
      {DataFile({"1,patch", "0.009,5,1,1", "7"}) + "999", 4, "\r\nInput past end of file in "},
      // The attribution.
      {DataFile({"999,end"}, "Test data", "Copyright 1994"), 3,
       "\r\n\r\n Bad data file; aborting attempt......\r\n"},
      {DataFile({"999,end"}, "Test data", " Morvit Data Desk"), 3, " Bad data file; aborting"},
      {DataFile({"999,end"}, "Test data", "copyright 1994 Morvit Data Desk"), 3,
       " Bad data file; aborting"},
      // An identifier that does not match.
      {DataFile({"1,patch", "0.009,6,1,1", "7", "999,end"}), 1, kWrongFile},
      {DataFile({"1,patch", "0.009,256,1,1", "7", "999,end"}), 1, kWrongFile},
  };
  for (const auto& c : kCases) {
    FakeRun run;
    run.SetTarget(Target(20, {{10, 5}}));
    run.SetData(c.data);
    EXPECT_EQ(run.Run(), c.status) << c.data;
    EXPECT_NE(run.Output().find(c.message), std::string::npos) << c.data << run.Output();
    EXPECT_EQ(*run.Target(), Target(20, {{10, 5}})) << c.data;
    EXPECT_EQ(run.platform.OpenHandleCount(), 0u) << c.data;
  }
}

TEST_F(PatchRunTest, AlreadyPatchedTargetIsRefusedInTheVerifyingPass) {
  run_.SetTarget(Target(20, {{10, 5}}));
  run_.SetData(DataFile({"1,patch", "0.009,5,0,2", "6,7", "999,end"}));
  ASSERT_EQ(run_.Run(), 0);
  std::string once = *run_.Target();
  run_.platform.ClearStandardOutput();
  run_.platform.ClearCallLog();
  ExpectRefused(1, kWrongFile);
  EXPECT_EQ(run_.Output().find("Changing"), std::string::npos);
  EXPECT_EQ(*run_.Target(), once);
}

// A refused run leaves no target of its own making behind.
TEST_F(PatchRunTest, MissingTargetIsCreatedEmptyAndRemovedWhenRefused) {
  run_.SetData(DataFile({"1,patch", "0.009,5,0,1", "7", "999,end"}));
  EXPECT_EQ(run_.Run(), 1);
  EXPECT_EQ(run_.platform.CountOf(CallKind::kCreate), 1u);
  EXPECT_EQ(run_.Target(), std::nullopt);
  EXPECT_TRUE(run_.Output().ends_with(kWrongFile)) << run_.Output();
}

TEST_F(PatchRunTest, ReadOnlyTargetStopsAtTheFirstWriteWithNothingWritten) {
  run_.SetTarget(Target(20, {{10, 5}}), /*read_only=*/true);
  run_.SetData(DataFile({"1,patch", "0.009,5,0,1", "7", "999,end"}));
  EXPECT_EQ(run_.Run(), 4);
  EXPECT_NE(run_.Output().find("Changing"), std::string::npos);
  EXPECT_NE(run_.Output().find("\r\nPath/File access error in module MORVIT   at address "),
            std::string::npos);
  EXPECT_EQ(*run_.Target(), Target(20, {{10, 5}}));
}

TEST_F(PatchRunTest, DisplacementsWrapToTheirLow16Bits) {
  // From byte 1 to byte 40001: 40000 is 0x9C40, written as -25536.
  run_.SetTarget(Target(40010, {{1, 0xE9}}));
  run_.SetData(DataFile({"3,far", "0,233,156.064", "999,end"}));
  EXPECT_EQ(run_.Run(), 0);
  EXPECT_EQ(run_.Target()->substr(0, 3), "\xE9\x40\x9C");
}

TEST_F(PatchRunTest, DeviationMovesEveryPosition) {
  // 13.089 is byte 3418; with a deviation of 16 the record looks at 3402.
  // A byte record shows the adjusted page.offset value, a displacement
  // record the one it read.
  run_.SetTarget(Target(4000, {{3402, 9}, {3418, 1}}));
  run_.SetData(DataFile({"0,check", "13.089,9,0,0", "3,jump", "13.089,9,13.105", "999,end"}));
  EXPECT_EQ(run_.Run("16"), 0);
  EXPECT_NE(run_.Output().find(Zoned(" 3402 ") + " 13.073 \r\n"), std::string::npos)
      << run_.Output();
  EXPECT_NE(run_.Output().find(Zoned(" 3402 ") + " 13.089 \r\n"), std::string::npos);
  // The displacement between two positions does not depend on the deviation.
  EXPECT_EQ(run_.Target()->substr(3402, 2), std::string("\x10\x00", 2));
}

TEST_F(PatchRunTest, FailingDiskDuringTheChangingPassRestoresTheTarget) {
  const std::string original = Target(20, {{10, 5}, {15, 6}});
  run_.SetTarget(original);
  run_.SetData(DataFile({"1,a", "0.009,5,1,1", "7", "1,b", "0.014,6,1,1", "8", "999,end"}));
  run_.platform.Inject(Injection::Short(CallKind::kWriteAt, 0).OnPath(FakeRun::kTargetPath).At(2));
  EXPECT_EQ(run_.Run(), 4);
  EXPECT_NE(run_.Output().find("\r\nDisk full in module MORVIT"), std::string::npos);
  EXPECT_TRUE(run_.Output().ends_with("\r\n" + std::string(kRestoredLine) + "\r\n"))
      << run_.Output();
  EXPECT_EQ(*run_.Target(), original);
  EXPECT_FALSE(run_.HasUndoFile());
  EXPECT_EQ(run_.platform.OpenHandleCount(), 0u);
}

// A position refused before the target is read there: nothing follows the
// record's counter but the message.
const std::string kRefusedBeforeTheRead = " 2 " + Blanks(11) + "\r\nBad record number in ";

// Former faults of the run as first defined, each now refused before
// anything is written.
TEST_F(PatchRunTest, RefusesInTheVerifyingPassWhatWouldStopTheChangingPassHalfWay) {
  const struct {
    const char* why;
    std::string data;
    std::string deviation;
    int status;
    std::string message;
  } kCases[] = {
      {"a displacement patch whose identifier does not match",
       DataFile({"1,a", "0.009,5,1,1", "7", "3,b", "0.014,99,0.100", "999,end"}), "0", 1,
       " Error @ identifier: .014 / 99 / 2 \r\n" + kWrongFile},
      {"a displacement check whose identifier does not match",
       DataFile({"1,a", "0.009,5,1,1", "7", "2,b", "0.014,99,0.100", "999,end"}), "0", 1,
       " Error @ identifier: .014 / 99 / 2 \r\n" + kWrongFile},
      {"a byte patch that overwrites a later record's identifier",
       DataFile({"1,a", "0.009,5,0,6", "1,1,1,1,1,1", "1,b", "0.014,6,1,1", "8", "999,end"}), "0",
       1, " Error @ identifier: .014 / 6 / 2 \r\n" + kWrongFile},
      {"a displacement that overwrites a later record's identifier",
       DataFile({"3,a", "0.013,4,0.100", "0,b", "0.014,6,0,0", "999,end"}), "0", 1,
       " Error @ identifier: .014 / 6 / 2 \r\n" + kWrongFile},
      {"a byte patch across a 256-byte boundary that overwrites a later identifier",
       DataFile({"1,a", "0.255,0,0,2", "1,1", "0,b", "1.000,0,0,0", "999,end"}), "0", 1,
       " Error @ identifier: 1 / 0 / 2 \r\n" + kWrongFile},
      {"a write before the first byte",
       DataFile({"1,a", "0.009,5,1,1", "7", "1,b", "0.001,0,-3,2", "1,2", "999,end"}), "0", 4,
       "\r\nBad record number in "},
      {"a deviation that moves a position below the first byte",
       DataFile({"1,a", "0.009,5,1,1", "7", "0,b", "0.000,0,0,0", "999,end"}), "1", 4,
       kRefusedBeforeTheRead},
      {"a position past the exact range",
       DataFile({"1,a", "0.009,5,1,1", "7", "0,b", "16384.001,0,0,0", "999,end"}), "0", 4,
       kRefusedBeforeTheRead},
      {"a displacement target below the first byte",
       DataFile({"1,a", "0.009,5,1,1", "7", "2,b", "0.014,6,0.000", "999,end"}), "1", 4,
       kRefusedBeforeTheRead},
      // Found by fuzzing: both positions of a displacement record are
      // adjusted before either is checked, so an adjustment that overflows
      // wins over a position out of range.
      {"a displacement position past the range whose target overflows",
       DataFile({"1,a", "0.009,5,1,1", "7", "2,b", "16384.001,0,1E9", "999,end"}), "0", 4,
       "\r\nOverflow in "},
  };
  for (const auto& c : kCases) {
    FakeRun run;
    // With the deviation of 1 the bytes the records name lie one earlier.
    int shift = c.deviation == "1" ? 1 : 0;
    std::string target = Target(40, {{10 - shift, 5}, {14 - shift, 4}, {15 - shift, 6}});
    run.SetTarget(target);
    run.SetData(c.data);
    EXPECT_EQ(run.Run(c.deviation), c.status) << c.why;
    EXPECT_NE(run.Output().find(c.message), std::string::npos) << c.why << "\n" << run.Output();
    EXPECT_EQ(run.Output().find("Changing"), std::string::npos) << c.why;
    EXPECT_EQ(*run.Target(), target) << c.why;
  }
}

// A byte check writes nothing, so values it names before the first byte
// stop nothing; the same values on a byte patch are refused above.
TEST_F(PatchRunTest, ByteCheckValuesBeforeTheFirstByteAreNoWrite) {
  const std::string target = Target(40, {{1, 7}, {10, 5}});
  run_.SetTarget(target);
  run_.SetData(
      DataFile({"0,check", "0.000,7,-1,1", "7", "0,far", "0.009,5,-200,2", "1,2", "999,end"}));
  EXPECT_EQ(run_.Run(), 0) << run_.Output();
  EXPECT_EQ(*run_.Target(), target);
}

TEST_F(PatchRunTest, ByteRecordMayCreateTheIdentifierALaterDisplacementChecks) {
  run_.SetTarget(Target(40, {{10, 5}}));
  run_.SetData(DataFile({"1,a", "0.009,5,4,1", "233", "3,b", "0.013,233,0.099", "999,end"}));
  EXPECT_EQ(run_.Run(), 0);
  EXPECT_EQ(*run_.Target(), Target(40, {{10, 5}, {14, 233}, {15, 86}}));
}

TEST_F(PatchRunTest, CountOf32767EndsAfterTheLastValue) {
  std::string values;
  for (int i = 0; i < 32767; ++i) values += (i ? ",1" : "1");
  run_.SetTarget(Target(10, {{1, 5}}));
  run_.SetData(DataFile({"1,long", "0.000,5,1,32767", values, "999,end"}));
  EXPECT_EQ(run_.Run(), 0);
  std::string expected = std::string("\x05").append(32767, '\x01');
  EXPECT_EQ(*run_.Target(), expected);
}

TEST_F(PatchRunTest, RecordCounterCountsPast32767) {
  std::string data = DataFile({});
  for (int i = 0; i < 16400; ++i) data += "0,r\r\n0.000,0,0,0\r\n";
  data += "999,end\r\n";
  run_.SetTarget(Target(4, {}));
  run_.SetData(data);
  EXPECT_EQ(run_.Run(), 0);
  EXPECT_NE(run_.Output().find(" 32802 "), std::string::npos);
}

TEST_F(PatchRunTest, AttributionFailingInTheChangingPass) {
  // A keyboard is read again in the changing pass, so its header can differ.
  std::string first = DataFile({"999,end"});
  std::string second = DataFile({"999,end"}, "Test data", "Copyright 1994");
  run_.platform.SetKeyboardInput(first + second);
  run_.SetTarget("x");
  EXPECT_EQ(run_.Run({"target.bin", "KYBD:", "0"}), 3);
  EXPECT_NE(run_.Output().find("Verifying\r\n 1 " + Blanks(11) +
                               "\r\n Bad data file; aborting attempt......\r\n"),
            std::string::npos)
      << run_.Output();
}

// Found by the fault sweep: a keyboard read again in the changing pass
// could deliver other records than the verifying pass checked (here cut
// short or changed), and the changing pass wrote them unchecked.
TEST_F(PatchRunTest, ChangingPassReadingOtherFieldsThanVerifiedEndsBeforeItsNextWrite) {
  const std::string verified = DataFile({"1,a", "0.009,5,0,1", "7", "1,b", "0.019,6,0,2", "&H7F,1",
                                         "3,c", "0.029,8,0.039", "999,end"});
  const struct {
    std::string changing;
    const char* why;
  } kCases[] = {
      {DataFile({"1,a", "0.009,5,0,1", "7", "1,b", "0.019,6,0,2", "&H7,1"}), "a value cut short"},
      {DataFile({"1,a", "0.009,5,0,1", "7", "1,b", "0.019,6,1,2"}), "another offset"},
      {DataFile({"1,a", "0.009,5,0,1", "7", "999,end"}), "an early end record"},
      {DataFile({"1,a", "0.009,5,0,1", "7", "5,b"}), "another kind"},
      {DataFile({"1,a", "0.009,5,0,1", "7", "1,b", "0.019,6,0,2", "&H7F,1", "3,c", "0.029,8,0.03"}),
       "a displacement target cut short"},
  };
  // The writes of the records before the difference are undone.
  const std::string target = Target(40, {{10, 5}, {20, 6}, {30, 8}});
  for (const auto& c : kCases) {
    FakeRun run;
    run.SetTarget(target);
    run.platform.SetKeyboardInput(verified + c.changing);
    EXPECT_EQ(run.Run({"target.bin", "KYBD:", "0"}), 4) << c.why;
    EXPECT_NE(run.Output().find("\r\nDevice I/O error in "), std::string::npos) << c.why << "\n"
                                                                                << run.Output();
    EXPECT_FALSE(run.TargetWrites().empty()) << c.why;
    EXPECT_NE(run.Output().find(kRestoredLine), std::string::npos) << c.why;
    EXPECT_EQ(*run.Target(), target) << c.why;
    EXPECT_FALSE(run.HasUndoFile()) << c.why;
  }
}

}  // namespace
}  // namespace morvit
