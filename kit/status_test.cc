// status in process: the summary and its exit status for each state of a
// target, and the JSON object.

#include <gtest/gtest.h>

#include <string>

#include "kit/kit.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

// Byte 1 'a' becomes 'X', byte 3 'c' becomes 'Y'; byte 4 'd' is checked.
const std::string kData =
    "Fix\r\nCopyright 1994 Morvit Data Desk\r\n0,check\r\n0.003,100,0,0\r\n1,first\r\n"
    "0.000,97,0,1\r\n88\r\n1,second\r\n0.002,99,0,1\r\n89\r\n999,end\r\n";

TEST(KitStatusTest, SummaryForEachStateOfTheTarget) {
  const struct {
    const char* target;
    const char* deviation;
    const char* summary;
    int status;
    const char* verdicts;  // a part of the table
  } kCases[] = {
      {"abcd", "0", "unpatched", 0, "original"},
      {"XbYd", "0", "patched", 1, "applied"},
      {"Xbcd", "0", "partly patched", 2, "applied"},
      {"zzzz", "0", "foreign", 3, "differs (expected 97 88, found 122 122)"},
      {"abc", "0", "foreign", 3, "differs (expected 100, found 0)"},
      // Under the deviation 2 the first record's byte lies before the file.
      {"cdab", "2", "foreign", 3, "out of range"},
      {"xxabcd", "-2", "unpatched", 0, "original"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    FakePlatform fake;
    fake.AddFile("/work/target.bin", c.target);
    fake.AddFile("/work/patch.dat", kData);
    EXPECT_EQ(RunKit(fake, {"status", "target.bin", "patch.dat", c.deviation}), c.status);
    const std::string& out = fake.standard_output();
    EXPECT_NE(out.find(std::string("summary: ") + c.summary + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(c.verdicts), std::string::npos) << out;
    EXPECT_EQ(fake.FileContents("/work/target.bin"), c.target);
    EXPECT_EQ(fake.CountOf(CallKind::kWriteAt) + fake.CountOf(CallKind::kCreate), 0u);
  }
}

TEST(KitStatusTest, JsonObject) {
  FakePlatform fake;
  fake.AddFile("/work/target.bin", "Xbcd");
  fake.AddFile("/work/patch.dat", kData);
  EXPECT_EQ(RunKit(fake, {"status", "--json", "target.bin", "patch.dat", "0"}), 2);
  EXPECT_EQ(
      fake.standard_output(),
      "{\"target\":\"target.bin\",\"data\":\"patch.dat\",\"deviation\":0,\"records\":["
      "{\"record\":1,\"kind\":0,\"kind_name\":\"byte check\",\"label\":\"check\",\"position\":4,"
      "\"position_hex\":\"0x4\",\"page_offset\":\"0.003\",\"verdict\":\"matches\",\"expected\":["
      "100],\"found\":[100]},"
      "{\"record\":2,\"kind\":1,\"kind_name\":\"byte patch\",\"label\":\"first\",\"position\":1,"
      "\"position_hex\":\"0x1\",\"page_offset\":\"0.000\",\"verdict\":\"applied\"},"
      "{\"record\":3,\"kind\":1,\"kind_name\":\"byte patch\",\"label\":\"second\",\"position\":3,"
      "\"position_hex\":\"0x3\",\"page_offset\":\"0.002\",\"verdict\":\"original\"}],"
      "\"morvit\":\"Wrong file or already modified\",\"morvit_status\":1,\"summary\":\"partly "
      "patched\"}\n");
}

}  // namespace
}  // namespace morvit
