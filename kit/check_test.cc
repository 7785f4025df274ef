// check on a table of broken data files: each report's line, column and
// text, and the status morvit would end with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/kit.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

// Takes two lines, so the first record's kind stands at 3:1 and its position at 4:1 in the cases
// built on it.
const std::string kHeader = "Test data\r\nCopyright 1994 Morvit Data Desk\r\n";

// One whole data file and what check must say of it.
struct Case {
  const char* what;
  // Holds the header too, so that a case can spoil it.
  std::string data;
  // In this table 3 goes with a bad attribution, 1 with a file refused as wrong or already
  // modified, and 4 with a fatal error. Warnings alone leave it 0.
  int status;
  // Each report, in order: "LINE:COLUMN: error|warning: ..." up to the end
  // of its text or any prefix of it.
  std::vector<std::string> reports;
};

// Reports come in file order, not in the order the checker finds them. Where two share a place,
// the one found first stays first: with a Ctrl-Z at 3:1, the missing records are reported before
// the Ctrl-Z itself.
TEST(KitCheckTest, ReportsEachProblemWithItsPlace) {
  const Case kCases[] = {
      {"a clean file", kHeader + "1,patch\r\n13.089,232,1,2\r\n16,0\r\n999,end\r\n", 0, {}},
      {"the attribution",
       "Test data\r\nCopyright 2001 Morvit Data Desk\r\n999,end\r\n",
       3,
       {"2:1: error: header attribution: the attribution \"Copyright 2001 Morvit Data Desk\" must "
        "begin with \"Copyright 199\""}},
      {"an unquoted comma in the source",
       "Fix 1.0, second try\r\nCopyright 1994 Morvit Data Desk\r\n999,end\r\n",
       3,
       {"1:8: error: header source: an unquoted comma in the source text ends it early, so the "
        "attribution is read as \"second try\"",
        "2:1: warning: record 1 kind: \"Copyright\" is not a number as Morvit reads numbers: read "
        "as 0",
        "3:5: warning: record 1 identifier: \"end\" is not a number",
        "4:1: error: record 1: record 1 is cut short and the end record (999,end) is missing"}},
      {"a value outside 0..255",
       kHeader + "1,patch\r\n0.000,0,0,2\r\n16,300\r\n999,end\r\n",
       4,
       {"5:4: error: record 1 value 2: value 300 is not a byte value (0 to 255) (Illegal function "
        "call)"}},
      {"a number too large",
       kHeader + "1,patch\r\n0.000,70000,0,0\r\n999,end\r\n",
       4,
       {"4:7: error: record 1 identifier: \"70000\" too large for its field (Overflow)"}},
      {"a type suffix that does not fit",
       kHeader + "1,patch\r\n0.000,1.5%,0,0\r\n999,end\r\n",
       4,
       {"4:7: error: record 1 identifier: \"1.5%\" has a type suffix that does not fit it (Type "
        "mismatch)"}},
      {"no end record",
       kHeader + "0,check\r\n0.000,0,0,0\r\n",
       4,
       {"5:1: error: record 1: the end record (999,end) is missing (Input past end of file)"}},
      {"an end record without its label",
       kHeader + "999\r\n",
       4,
       {"4:1: error: record 1: the end record has no label: Morvit reads one after 999"}},
      {"a record cut short",
       kHeader + "1,patch\r\n0.000,0,0,3\r\n1,2\r\n",
       4,
       {"6:1: error: record 1: record 1 is cut short and the end record (999,end) is missing"}},
      {"an unknown kind",
       kHeader + "5,five\r\n999,end\r\n",
       1,
       {"3:1: error: record 1 kind: unknown kind 5: Morvit refuses the file there"}},
      {"an identifier no byte can match",
       kHeader + "0,check\r\n0.000,256,0,0\r\n999,end\r\n",
       1,
       {"4:7: error: record 1 identifier: identifier 256 is not a byte value"}},
      {"an identifier on a byte an earlier record writes",
       kHeader + "1,write\r\n0.000,0,1,1\r\n7\r\n0,check it\r\n0.001,0,0,0\r\n999,end\r\n",
       1,
       {"7:7: error: record 2 identifier: an earlier record writes 7 onto this identifier's byte, "
        "not 0: Morvit refuses every target"}},
      {"a position no deviation makes valid",
       kHeader + "0,check\r\n20000.000,0,0,0\r\n999,end\r\n",
       4,
       {"4:1: error: record 1 position: position 20000.000 (byte 5120001) lies outside bytes 1 to "
        "4,194,305 under the deviation 0 (Bad record number); no deviation from -32768 to 32767 "
        "reads it"}},
      {"line feeds alone",
       "Test data\nCopyright 1994 Morvit Data Desk\n999,end\n",
       3,
       {"1:10: warning: header: a line feed without a carriage return does not end a field",
        "2:32: warning: header: a line feed",
        "3:5: error: header attribution: the attribution \"end\" must begin with",
        "3:8: warning: header: a line feed",
        "4:1: error: header: the file has no records and no end record"}},
      {"a text where a number belongs",
       kHeader + "0,check\r\n0.000,0x10,0,0\r\n999,end\r\n",
       0,
       {"4:7: warning: record 1 identifier: \"0x10\" is not a number as Morvit reads numbers: read "
        "as 0"}},
      {"an empty field from a comma at a line end",
       kHeader + "0,check\r\n0.000,0,0,0,\r\n999,end\r\n",
       4,
       {"4:13: warning: record 2 kind: an empty kind field, read as 0",
        "5:5: warning: record 2 position: \"end\" is not a number as Morvit reads numbers",
        "6:1: error: record 2: record 2 is cut short"}},
      {"an offset above 255",
       kHeader + "0,check\r\n12.345,0,0,0\r\n999,end\r\n",
       0,
       {"4:1: warning: record 1 position: offset 345 in 12.345 is above 255: it names byte 3418, "
        "page.offset 13.089"}},
      {"a displacement that wraps",
       kHeader + "3,far jump\r\n0.000,0,200.000\r\n999,end\r\n",
       0,
       {"4:9: warning: record 1 target: the distance 51200 does not fit in 16 bits: Morvit writes "
        "its low 16 bits, -14336"}},
      {"text after the end record",
       kHeader + "999,end\r\n1,forgotten\r\n",
       0,
       {"4:1: warning: record 1: text after the end record is never read"}},
      {"a Ctrl-Z inside",
       kHeader + "999,end\r\n\x1A" + "more\r\n",
       0,
       {"4:1: warning: record 1: a Ctrl-Z ends the file for Morvit here: the 6 bytes after it are "
        "never read"}},
      {"a Ctrl-Z before the end record",
       kHeader + "\x1A" + "999,end\r\n",
       4,
       {"3:1: error: header: the file has no records",
        "3:1: warning: header: a Ctrl-Z ends the file"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A new platform for each case, so that output and files do not carry over.
    FakePlatform fake;
    fake.AddFile("/work/patch.dat", c.data);
    // No deviation is given, so the file is judged under 0.
    EXPECT_EQ(RunKit(fake, {"check", "patch.dat"}), c.status);
    std::vector<std::string> lines;
    const std::string& out = fake.standard_output();
    // Relies on lines ending in a newline, as RunCheck writes them; empty output gives no lines.
    for (size_t start = 0; start < out.size();) {
      const size_t end = out.find('\n', start);
      lines.push_back(out.substr(start, end - start));
      start = end + 1;
    }
    // The one extra line is the summary. An exact count also catches reports nobody expected, and
    // the assertion must stop the test here because the loop below indexes lines by the expected
    // reports.
    ASSERT_EQ(lines.size(), c.reports.size() + 1) << out;
    for (size_t i = 0; i < c.reports.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with("patch.dat:" + c.reports[i])) << lines[i];
    }
  }
}

// Former faults: check called these files clean while `morvit T DATA 0`
// ended with "Bad record number" on every target. The file is judged for
// the deviation given, and its status is the run's on a target it fits.
TEST(KitCheckTest, JudgesTheFileForTheDeviationGiven) {
  // The deviation is subtracted from a position, so a negative one moves it up: -1.000 is byte
  // -255, and -256 brings it to byte 1. Position 16384.001 is byte 4194307, not 4194306, because
  // the nearest float lies almost two offsets past the page's start; deviation 2 brings it to
  // 4194305, the last byte allowed.
  const struct {
    const char* what;
    std::string records;
    // Text, since it is passed as a command-line word.
    const char* deviation;
    int status;
    const char* report;  // the first line, or "" for a clean file
  } kCases[] = {
      {"a position before the file", "0,check\r\n-1.000,0,0,0\r\n", "0", 4,
       "4:1: error: record 1 position: position -1.000 (byte -255) lies outside bytes 1 to "
       "4,194,305 under the deviation 0 (Bad record number); deviations from -32768 to -256 would "
       "read it"},
      {"a position past the last exact one", "0,check\r\n16384.001,0,0,0\r\n", "0", 4,
       "4:1: error: record 1 position: position 16384.001 (byte 4194307) lies outside bytes 1 to "
       "4,194,305 under the deviation 0 (Bad record number); deviations from 2 to 32767 would read "
       "it"},
      {"the same position under a deviation that reads it", "0,check\r\n16384.001,0,0,0\r\n", "2",
       0, ""},
      {"a byte patch writing before the file", "1,patch\r\n0.000,0,-200,1\r\n7\r\n", "0", 4,
       "4:9: error: record 1 offset: offset -200 puts the values before the first byte under the "
       "deviation 0 (Bad record number); deviations from -32768 to -200 would read it"},
      {"a byte check's values before the file: no write", "0,check\r\n0.000,0,-200,1\r\n7\r\n", "0",
       0, ""},
      {"a displacement target moved before the file", "2,check\r\n0.009,0,0.000\r\n", "1", 4,
       "4:9: error: record 1 target: target 0.000 (byte 0) lies outside bytes 1 to 4,194,305 "
       "under the deviation 1 (Bad record number); deviations from -32768 to 0 would read it"},
      {"two identifiers on one byte", "0,one\r\n0.004,1,0,0\r\n0,other\r\n0.004,2,0,0\r\n", "0", 1,
       "6:7: error: record 2 identifier: identifier 2 on byte 5, where record 1 needs 1: no target "
       "holds both (Wrong file or already modified)"},
      {"a target that grows", "1,grow\r\n100.000,0,5000,2\r\n1,2\r\n", "0", 0, ""},
  };
  // The growing target is clean because writing past the end is allowed: the record compares byte
  // 25601 and writes from 30601. Of two identifiers on byte 5 the fitting target holds the first,
  // so the second record is the one blamed.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.AddFile("/work/patch.dat", kHeader + c.records + "999,end\r\n");
    EXPECT_EQ(RunKit(fake, {"check", "patch.dat", c.deviation}), c.status);
    const std::string& out = fake.standard_output();
    if (*c.report == '\0') {
      // Compared whole, so a stray warning fails the case too.
      EXPECT_EQ(out, "patch.dat: 0 errors, 0 warnings\n");
    } else {
      // Only the start of the output is compared; further reports and the summary are left
      // unchecked here.
      EXPECT_TRUE(out.starts_with(std::string("patch.dat:") + c.report)) << out;
    }
  }
}

// Compares the whole output, which pins the order of the keys, the single line and the absence of
// the text report.
TEST(KitCheckTest, JsonNamesTheSameReports) {
  FakePlatform fake;
  fake.AddFile("/work/patch.dat", kHeader + "5,five\r\n999,end\r\n");
  // The option stands before the file name, yet the name must still be taken as the first operand.
  EXPECT_EQ(RunKit(fake, {"check", "--json", "patch.dat"}), 1);
  EXPECT_EQ(fake.standard_output(),
            "{\"data\":\"patch.dat\",\"deviation\":0,\"status\":1,\"errors\":1,\"warnings\":0,"
            "\"problems\":[{"
            "\"severity\":\"error\",\"line\":3,\"column\":1,\"record\":1,\"field\":\"kind\","
            "\"message\":\"unknown kind 5: Morvit refuses the file there (Wrong file or already "
            "modified)\"}]}\n");
}

}  // namespace
}  // namespace morvit
