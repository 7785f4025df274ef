// show on data files of every kind: each record's line and the bytes it
// writes as `cmp -l` lays them out, the old byte known only where the
// record names it.

#include <gtest/gtest.h>

#include <string>

#include "kit/kit.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

// The two lines that open each data file below; the records come after them.
const std::string kHeader = "Test data\r\nCopyright 1994 Morvit Data Desk\r\n";

// Positions count from 1, so 0.009 is byte 10. In the octal columns 65 and 66 read 101 and 102.
// The case moved by the deviation has its identifier at 10 - 4 = 6 but writes 3 bytes further on,
// at byte 9, so the old byte is "?". The displacement patch writes 10 - 1 = 9, octal 11, low byte
// first, into the two bytes after its identifier.
TEST(KitShowTest, ListsEachRecordAndTheBytesItWrites) {
  const struct {
    const char* what;
    // Only the records under test: the loop puts kHeader before them and the end record after
    // them, which show does not list.
    std::string records;
    const char* deviation;
    // The whole standard output, compared exactly, so the column widths count too.
    std::string out;
  } kCases[] = {
      {"a byte check writes nothing", "0,check\r\n0.009,65,0,1\r\n66\r\n", "0",
       "record 1 byte check \"check\": position 0.009, byte 10 as written, byte 10 under the "
       "deviation 0; identifier 65 (101)\n"},
      {"a byte patch: the first byte is the identifier's", "1,patch\r\n0.009,65,0,2\r\n66,200\r\n",
       "0",
       "record 1 byte patch \"patch\": position 0.009, byte 10 as written, byte 10 under the "
       "deviation 0; identifier 65 (101)\n"
       "      10 101 102\n"
       "      11   ? 310\n"},
      {"a byte patch at an offset, moved by the deviation", "1,far\r\n0.009,65,3,1\r\n7\r\n", "4",
       "record 1 byte patch \"far\": position 0.009, byte 10 as written, byte 6 under the "
       "deviation 4; identifier 65 (101)\n"
       "       9   ?   7\n"},
      {"a displacement check", "2,jump\r\n0.000,233,0.009\r\n", "0",
       "record 1 displacement check \"jump\": position 0.000, byte 1 as written, byte 1 under the "
       "deviation 0; identifier 233 (351)\n"},
      {"a displacement patch writes the distance", "3,jump\r\n0.000,233,0.009\r\n", "0",
       "record 1 displacement patch \"jump\": position 0.000, byte 1 as written, byte 1 under the "
       "deviation 0; identifier 233 (351)\n"
       "       2   ?  11\n"
       "       3   ?   0\n"},
      {"a position out of range", "0,far\r\n0.000,1,0,0\r\n", "1",
       "record 1 byte check \"far\": position 0.000, byte 1 as written, byte 0 under the "
       "deviation 1 (Bad record number); identifier 1 (001)\n"},
      {"a label escaped", "0,a\x1b[1mb\r\n0.000,1,0,0\r\n", "0",
       "record 1 byte check \"a\\x1B[1mb\": position 0.000, byte 1 as written, byte 1 under the "
       "deviation 0; identifier 1 (001)\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.AddFile("/work/patch.dat", kHeader + c.records + "999,end\r\n");
    // Status 0 holds for the position out of range as well: byte 1 under the deviation 1 becomes
    // byte 0, which show notes within the record's line and does not treat as a failure.
    EXPECT_EQ(RunKit(fake, {"show", "patch.dat", c.deviation}), 0) << fake.standard_error();
    EXPECT_EQ(fake.standard_output(), c.out);
  }
}

// The same record as the byte patch case above, with the deviation left out, which gives 0. JSON
// has the new bytes in decimal, 66 and 200 where the text has 102 and 310, and null for an old
// byte not known.
TEST(KitShowTest, JsonHasTheSameRecordsAndBytes) {
  FakePlatform fake;
  fake.AddFile("/work/patch.dat", kHeader + "1,patch\r\n0.009,65,0,2\r\n66,200\r\n999,end\r\n");
  EXPECT_EQ(RunKit(fake, {"show", "--json", "patch.dat"}), 0);
  EXPECT_EQ(fake.standard_output(),
            "{\"data\":\"patch.dat\",\"deviation\":0,\"records\":[{\"record\":1,\"kind\":1,"
            "\"kind_name\":\"byte patch\",\"label\":\"patch\",\"position_as_written\":10,"
            "\"position\":10,\"in_range\":true,\"identifier\":65,\"bytes\":["
            "{\"position\":10,\"old\":65,\"new\":66},{\"position\":11,\"old\":null,\"new\":200}]}"
            "]}\n");
}

TEST(KitShowTest, RefusesAFileMorvitDoesNotReadThrough) {
  FakePlatform fake;
  // The record announces two values, but the file ends after one.
  fake.AddFile("/work/patch.dat", kHeader + "1,patch\r\n0.009,65,0,2\r\n66\r\n");
  EXPECT_EQ(RunKit(fake, {"show", "patch.dat"}), 65);
  // RunShow returns LoadPatch's status before it adds anything to the output, so no partial list
  // appears.
  EXPECT_EQ(fake.standard_output(), "");
  EXPECT_NE(fake.standard_error().find("Input past end of file"), std::string::npos)
      << fake.standard_error();
}

}  // namespace
}  // namespace morvit
