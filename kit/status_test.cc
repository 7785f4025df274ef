// status in process: the summary and its exit status for each state of a
// target, and the JSON object.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

// Byte 1 'a' becomes 'X', byte 3 'c' becomes 'Y'; byte 4 'd' is checked.
const std::string kData =
    "Fix\r\nCopyright 1994 Morvit Data Desk\r\n0,check\r\n0.003,100,0,0\r\n1,first\r\n"
    "0.000,97,0,1\r\n88\r\n1,second\r\n0.002,99,0,1\r\n89\r\n999,end\r\n";

// One data file meets targets in each state. "XbYd" is patched although its check merely matches,
// because a matching check counts for neither side. "Xbcd" has one record applied and one
// original, hence partly patched. In "abc" the checked byte 4 lies past the end and reads 0, and
// that one differing record makes the target foreign. The deviation is subtracted from positions,
// so -2 moves byte 1 to byte 3, where "xxabcd" has its 'a'.
TEST(KitStatusTest, SummaryForEachStateOfTheTarget) {
  const struct {
    const char* target;
    const char* deviation;
    const char* summary;
    // The exit status carries the summary: 0 unpatched, 1 patched, 2 partly patched, 3 foreign.
    int status;
    // For a differing patch record the expected list is its identifier and then the bytes the
    // patch leaves, so 97 and 88 for the first record; the found list has the target's bytes in
    // the same order.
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
    // Status runs the real passes over a platform that holds their writes, so neither a write nor
    // a file creation may reach the fake, even where the dry run goes through to the end.
    EXPECT_EQ(fake.CountOf(CallKind::kWriteAt) + fake.CountOf(CallKind::kCreate), 0u);
  }
}

// The two statuses answer different questions: the command exits with 2 for a partly patched
// target, while morvit_status is 1, because byte 1 already holds 'X' and the run's comparison with
// 97 fails. The expected and found lists appear just for the matching check here; applied and
// original records have none.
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

// Former faults: each subcommand named another verdict than the run's.
TEST(KitVerdictTest, FormerFaults) {
  const std::string header = "Fix\r\nCopyright 1994 Morvit Data Desk\r\n";
  // Checks byte 1 ('a') and writes 'Z' after it: its identifier stays.
  const std::string offset_patch = header + "1,after\r\n0.000,97,1,1\r\n90\r\n999,end\r\n";
  // The cases share one loop though they run different subcommands. In the first, the record
  // compares byte 1 and writes 90, 'Z', to byte 2, so "aZcd" still passes the comparison: the run
  // ends with Done, yet status says patched, because JudgeRecord looks at the written bytes before
  // it looks at the match.
  const struct {
    const char* what;
    std::vector<std::string> words;
    const char* target;  // nullptr: none
    // Makes the fake's file read-only, so that the identifiers match and the run still cannot end
    // well.
    bool read_only;
    std::string data;
    int status;
    const char* shown;      // in standard output or error
    const char* not_shown;  // in neither ("" for none)
    // The largest number of line feeds allowed in both outputs together. It matters most for the
    // target of zeros, where a check for 0 can match under many deviations, and a list of them all
    // would be far longer.
    size_t most_lines;
  } kCases[] = {
      {"a patched target whose identifiers stay: patched, and morvit would apply it again",
       {"status", "target.bin", "patch.dat"},
       "aZcd",
       false,
       offset_patch,
       1,
       "applied\nmorvit would end with: Done\nsummary: patched\n",
       "unpatched",
       10},
      {"the same file on the unpatched target",
       {"status", "target.bin", "patch.dat"},
       "abcd",
       false,
       offset_patch,
       0,
       "original\nmorvit would end with: Done\nsummary: unpatched\n",
       "",
       10},
      {"a missing target is an error, not foreign",
       {"status", "target.bin", "patch.dat"},
       nullptr,
       false,
       offset_patch,
       66,
       "target.bin: no such file",
       "foreign",
       10},
      {"a wrong attribution in a file of line feeds: the run's message",
       {"status", "target.bin", "patch.dat"},
       "abcd",
       false,
       "Fix\nCopyright 1994 Morvit Data Desk\n999,end\n",
       65,
       "patch.dat: Bad data file",
       "Input past end",
       10},
      {"reverse names the same",
       {"reverse", "target.bin", "patch.dat"},
       "abcd",
       false,
       "Fix\nCopyright 1994 Morvit Data Desk\n999,end\n",
       65,
       "patch.dat: Bad data file",
       "Input past end",
       10},
      {"a target morvit cannot write is not confirmed",
       {"find-deviation", "target.bin", "patch.dat"},
       "abcd",
       true,
       offset_patch,
       3,
       "deviation 0: the identifiers match, but Morvit ends with: Path/File access error",
       "(confirmed)",
       10},
      {"a one-record file on a target of zeros: the deviation meant first, the rest counted",
       {"find-deviation", "target.bin", "patch.dat"},
       "\0\0\0\0",
       false,
       header + "0,check\r\n0.002,0,0,0\r\n999,end\r\n",
       0,
       "deviation 0: Morvit applies the patch (confirmed)\n",
       "not confirmed",
       12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    // With no target added, status must report the missing file and not judge it as empty content.
    if (c.target != nullptr) {
      // A string built from a C string stops at its first NUL, so the target of zeros would come
      // out empty. A leading NUL therefore selects four zero bytes built by count.
      const std::string target = *c.target == '\0' ? std::string(4, '\0') : c.target;
      fake.AddFile("/work/target.bin", target, c.read_only);
    }
    fake.AddFile("/work/patch.dat", c.data);
    EXPECT_EQ(RunKit(fake, c.words), c.status);
    // Both streams are joined, since a case may expect its text in the report or in an error
    // message.
    const std::string shown = fake.standard_output() + fake.standard_error();
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    // An empty string is found at position 0 of every string, so without this test the cases with
    // nothing to exclude would fail.
    if (*c.not_shown != '\0') {
      EXPECT_EQ(shown.find(c.not_shown), std::string::npos) << shown;
    }
    EXPECT_LE(static_cast<size_t>(std::count(shown.begin(), shown.end(), '\n')), c.most_lines)
        << shown;
    // No subcommand here may write into a file in place, whichever way its case ends.
    EXPECT_EQ(fake.CountOf(CallKind::kWriteAt), 0u);
  }
}

}  // namespace
}  // namespace morvit
