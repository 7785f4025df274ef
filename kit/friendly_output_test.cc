// What morvit-kit shows of bytes it did not write itself: field texts
// escaped in every report, a file that is not text refused in one message,
// and --json giving one JSON object on failure as well.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/shown_text.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

// The two header lines, source and attribution; each test appends its records and the end record.
const std::string kHeader = "Test data\r\nCopyright 1994 Morvit Data Desk\r\n";

TEST(ShownTextTest, EscapesWhatIsNotPrintableAscii) {
  const struct {
    // A std::string rather than a pointer, so that the case with an explicit length of 4 keeps its
    // NUL; a C string would end before it.
    std::string bytes;
    const char* shown;
  } kCases[] = {
      {"plain text, 1.5", "plain text, 1.5"},
      {"a\nb", "a\\x0Ab"},
      {"\x1b[2J", "\\x1B[2J"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"\x7f\x80\xff", "\\x7F\\x80\\xFF"},
      {"C:\\FIX", "C:\\\\FIX"},
      {"", ""},
  };
  // Escapes are two upper-case hex digits, and a backslash in the input is doubled so that it
  // cannot be mistaken for the start of an escape.
  for (const auto& c : kCases) EXPECT_EQ(ShownText(c.bytes), c.shown) << c.shown;
}

TEST(ShownTextTest, TellsTextFromOtherFiles) {
  // The cases mark the limits of the test for text: bytes above 0x7F are accepted as code page
  // letters, five control bytes out of seven are refused even without a NUL, and NULs count
  // neither after a Ctrl-Z nor beyond the first kTextSniffBytes bytes. The control byte literal is
  // split before "ab" because a and b are hex digits and would otherwise join the \x05 escape.
  const struct {
    const char* what;
    std::string bytes;
    bool text;
  } kCases[] = {
      {"a data file", kHeader + "999,end\r\n", true},
      {"an empty file", "", true},
      {"labels in a code page", kHeader + "1,\x8e\x99\x9a\xe1\r\n", true},
      {"a NUL byte", kHeader + std::string(1, '\0'), false},
      {"mostly control bytes",
       "\x01\x02\x03\x04\x05"
       "ab",
       false},
      {"binary after a Ctrl-Z is never read", kHeader + "999,end\r\n\x1a" + std::string(64, '\0'),
       true},
      {"a NUL past the first block", std::string(kTextSniffBytes, 'a') + std::string(1, '\0'),
       true},
  };
  for (const auto& c : kCases) EXPECT_EQ(LooksLikeText(c.bytes), c.text) << c.what;
}

// Former faults: check printed these texts raw, a line feed splitting the
// report and an escape code reaching the terminal; a binary file gave pages
// of reports instead of one message.
TEST(KitFriendlyOutputTest, ReportsShowFieldTextEscaped) {
  // The first case is only a warning and leaves the status 0; its place 4:7 is the fourth line,
  // just after the six characters "0.000,". In the second the quotes let the line feed into the
  // field, where it replaces the space the attribution has in kHeader, so the header is refused
  // with status 3.
  const struct {
    const char* what;
    std::string data;
    int status;
    const char* out;  // standard output, or its first line
  } kCases[] = {
      {"an escape code in a number field", kHeader + "0,check\r\n0.000,\x1b[2J,0,0\r\n999,end\r\n",
       0,
       "patch.dat:4:7: warning: record 1 identifier: \"\\x1B[2J\" is not a number as Morvit "
       "reads numbers: read as 0\n"},
      {"a line feed in the attribution",
       "Test\r\n\"Copyright 1994\nMorvit Data Desk\"\r\n999,end\r\n", 3,
       "patch.dat:2:1: error: header attribution: the attribution \"Copyright 1994\\x0AMorvit "
       "Data Desk\" must begin"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.AddFile("/work/patch.dat", c.data);
    EXPECT_EQ(RunKit(fake, {"check", "patch.dat"}), c.status);
    // Only the beginning is compared, as more of the report may follow; the next check then
    // searches the whole output for a raw escape byte.
    EXPECT_TRUE(fake.standard_output().starts_with(c.out)) << fake.standard_output();
    EXPECT_EQ(fake.standard_output().find('\x1b'), std::string::npos);
  }
}

TEST(KitFriendlyOutputTest, AFileThatIsNotTextIsNotADataFile) {
  // The literal is split after \x7f because E is a hex digit and would be read into the escape.
  // The length 7 counts that byte, the three letters and the three bytes after them.
  const std::string binary = std::string(
                                 "\x7f"
                                 "ELF\x02\x01\x01",
                                 7) +
                             std::string(200, '\0');
  // Every subcommand here that reads a data file is given the same binary one. Where a target
  // comes first it exists, so the data file is the only possible cause of failure.
  const std::vector<std::vector<std::string>> kCalls = {
      {"check", "prog.bin"},
      {"show", "prog.bin"},
      {"status", "target.com", "prog.bin"},
      {"find-deviation", "target.com", "prog.bin"},
      {"reverse", "target.com", "prog.bin"},
  };
  for (const auto& words : kCalls) {
    SCOPED_TRACE(words[0]);
    FakePlatform fake;
    fake.AddFile("/work/prog.bin", binary);
    fake.AddFile("/work/target.com", "abc");
    EXPECT_EQ(RunKit(fake, words), 65);
    // Nothing may reach standard output before the refusal, and the exact match on standard error
    // allows one message and no more.
    EXPECT_EQ(fake.standard_output(), "");
    EXPECT_EQ(fake.standard_error(), "morvit-kit: prog.bin: not a data file (it is not text)\n");
  }
}

TEST(KitFriendlyOutputTest, JsonOnFailureIsOneObject) {
  // Status 66 stands for a file that cannot be read and 64 for wrong usage. The --json flag has to
  // take effect even beside an unknown option or an unknown subcommand. Where the expected text
  // stops at the opening quote, the wording of the message is left free.
  const struct {
    std::vector<std::string> words;
    int status;
    const char* out;
  } kCases[] = {
      {{"check", "--json", "missing.dat"}, 66, "{\"error\":\"/work/missing.dat: "},
      {{"check", "--json", "patch.dat", "99999"}, 64, "{\"error\":\""},
      {{"show", "--json", "--frobnicate", "patch.dat"}, 64, "{\"error\":\""},
      {{"nonsense", "--json"}, 64, "{\"error\":\"unknown subcommand nonsense"},
      {{"status", "--json", "missing.com", "patch.dat"}, 66, "{\"error\":\"missing.com: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words[0] + " " + c.words.back());
    FakePlatform fake;
    // The data file is present and valid in every case, so a failure comes from the words alone:
    // in the last one only missing.com is absent.
    fake.AddFile("/work/patch.dat", kHeader + "999,end\r\n");
    EXPECT_EQ(RunKit(fake, c.words), c.status);
    const std::string& out = fake.standard_output();
    EXPECT_TRUE(out.starts_with(c.out)) << out;
    // The status closes the object and must equal the exit status, so a missing file ends with
    // "status":66.
    const std::string tail = ",\"status\":" + std::to_string(c.status) + "}\n";
    EXPECT_TRUE(out.ends_with(tail)) << out;
    // The first line feed must also be the last character, which keeps the object on one line.
    // Empty output would slip through here, npos being equal to size() - 1, but the checks above
    // fail on it.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  }
}

TEST(KitFriendlyOutputTest, EachHelpListsOptionsAndExitStatuses) {
  for (const char* name : {"make", "check", "show", "status", "find-deviation", "reverse"}) {
    // No files are added, so help has to be answered without reading a target or a data file.
    FakePlatform fake;
    EXPECT_EQ(RunKit(fake, {name, "--help"}), 0);
    const std::string& out = fake.standard_output();
    EXPECT_TRUE(out.starts_with(std::string("usage: morvit-kit ") + name)) << out;
    EXPECT_NE(out.find("--json"), std::string::npos) << out;
    EXPECT_NE(out.find("exit status: 0"), std::string::npos) << out;
    EXPECT_NE(out.find("64 usage"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace morvit
