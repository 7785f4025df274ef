// End-to-end tests of the morvit executable. In a real terminal emulator
// (tmux, 80 x 25) the whole screen is compared cell by cell with the
// picture a run must leave, with the cursor, the exit status and the
// terminal's settings; with standard output redirected, the bytes written
// are compared. The target's bytes are checked after every run.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testing/fifo_writer.h"
#include "testing/required_component.h"
#include "testing/scratch_directory.h"
#include "testing/tmux_session.h"

namespace morvit {
namespace {

constexpr int kWidth = 80;
constexpr int kHeight = 25;

// ---- Fixtures.

// Eight bytes: a near call (232) whose distance is still 0, a no-op (144)
// and the letters A to D.
const std::string kTarget(
    "\xE8\x00\x00\x90"
    "ABCD",
    8);
// kTarget after kData with the deviation 2: the distance 7 after the call,
// x and y over B and C.
const std::string kPatched(
    "\xE8\x07\x00\x90"
    "AxyD",
    8);

std::string DataFile(std::initializer_list<std::string_view> lines,
                     std::string_view attribution = "Copyright 1994 Morvit Data Desk") {
  std::string text = "Test fix 1.0\r\n" + std::string(attribution) + "\r\n";
  for (std::string_view line : lines) text += std::string(line) + "\r\n";
  return text;
}

// Every record kind. The positions lie 2 bytes behind the target's, for a
// deviation of 2.
const std::string kData = DataFile({
    "0,check A",
    "0.006,65,0,1",
    "1",  //
    "1,patch B C",
    "0.007,66,0,2",
    "120,121",  //
    "3,jump",
    "0.002,232,0.009",  //
    "2,check the no-op",
    "0.005,144,0.002",  //
    "999,end",
});
// A byte patch, then a displacement patch whose identifier (99) is wrong.
const std::string kWrongDisplacementData = DataFile({
    "1,patch B C",
    "0.007,66,0,2",
    "120,121",
    "3,jump",
    "0.005,99,0.009",
    "999,end",
});
// A byte patch, then a byte 40,000 bytes on, far past the target's end.
const std::string kFarPastTheEndData = DataFile({
    "1,patch B C",
    "0.007,66,0,2",
    "120,121",
    "1,far past the end",
    "156.064,0,0,1",
    "68",
    "999,end",
});
const std::string kBadAttributionData = DataFile({"999,end"}, "Copyright 2001 Morvit Data Desk");
const std::string kDataWithoutEnd = DataFile({
    "0,check A",
    "0.006,65,0,1",
    "1",  //
    "1,patch B C",
    "0.007,66,0,2",
    "120,121",  //
    "3,jump",
    "0.002,232,0.009",  //
    "2,check the no-op",
    "0.005,144,0.002",
});

std::string Binary() {
  const char* binary = std::getenv("MORVIT_BINARY");
  return binary != nullptr ? binary : "";
}

std::string Quote(std::string_view text) { return TmuxSession::ShellQuote(text); }

// The program with these words after its name, as a shell command line.
std::string Command(const std::vector<std::string>& words) {
  std::string command = Quote(Binary());
  for (const std::string& word : words) command.append(" ").append(Quote(word));
  return command;
}

// The location part of a fatal message depends on the build: every
// " at address " followed by 4 and 4 upper-case hexadecimal digits gets
// XXXX:XXXX in their place. Anything else is left, to show in a failure.
std::string MaskLocations(std::string text) {
  constexpr std::string_view kAt = " at address ";
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  for (size_t at = text.find(kAt); at != std::string::npos; at = text.find(kAt, at + 1)) {
    size_t digits = at + kAt.size();
    if (digits + 9 > text.size()) break;
    bool located = text[digits + 4] == ':';
    for (size_t i : {0, 1, 2, 3, 5, 6, 7, 8}) located = located && hex(text[digits + i]);
    if (located) text.replace(digits, 9, "XXXX:XXXX");
  }
  return text;
}

// ---- Expected output.

// A row from items placed at their columns (1-based), blanks between.
std::string At(std::initializer_list<std::pair<int, std::string_view>> items) {
  std::string row;
  for (const auto& [column, text] : items) {
    row.resize(static_cast<size_t>(column - 1), ' ');
    row += text;
  }
  return row;
}

// Rows 1 to 25; rows left out are blank. Each row is padded to 80 cells.
using Picture = std::array<std::string, kHeight>;

const std::string kBannerRow = " Morvit........Written by the Morvit Data Desk, 1994";
const std::string kReferenceRow = " Reference  : target.bin";
const std::string kDataSourceRow = " Data source: Test fix 1.0  Copyright 1994 Morvit Data Desk";
const std::string kFileNotFound = "File not found in module MORVIT   at address XXXX:XXXX";
const std::string kOverflow = "Overflow in module MORVIT   at address XXXX:XXXX";
const std::string kPastEnd = "Input past end of file in module MORVIT   at address XXXX:XXXX";
const std::string kDiskFull = "Disk full in module MORVIT   at address XXXX:XXXX";
const std::string kPrompt = "Hit any key to return to system";

const Picture kUsageScreen = {
    kBannerRow, "",
    "",         "         Morvit requires three command line arguments:",
    "",         "         Morvit [outfile] [datafile] [deviation] <enter>",
};
const Picture kDoneScreen = {
    kBannerRow, "", "", kReferenceRow, kDataSourceRow,
    " Done",  // "Done" and 63 blanks over the last record's counter
};
const Picture kAlreadyPatchedScreen = {
    kBannerRow,
    "",
    "",
    kReferenceRow,
    kDataSourceRow,
    At({{1, " Verifying"}, {12, " 2 "}, {29, " 6 "}, {43, " .005 "}}),
    "",
    " Error @ identifier: .007 / 66 / 2 ",
    "",
    " Wrong file or already modified.",
};
const Picture kWrongDisplacementScreen = {
    kBannerRow,
    "",
    "",
    kReferenceRow,
    kDataSourceRow,
    At({{1, " Verifying"}, {12, " 2 "}, {29, " 4 "}, {43, " .005 "}}),
    "",
    " Error @ identifier: .005 / 99 / 2 ",
    "",
    " Wrong file or already modified.",
};
const Picture kBadDataScreen = {
    kBannerRow, "", "", kReferenceRow, "", " Bad data file; aborting attempt......",
};

// Standard output, in stream mode.
const std::string kBannerLines = kBannerRow + "\r\n\r\n\r\n";
const std::string kUsageLines = kBannerLines +
                                "         Morvit requires three command line arguments:\r\n\r\n"
                                "         Morvit [outfile] [datafile] [deviation] <enter>\r\n\r\n";
const std::string kRunHead =
    kBannerLines + kReferenceRow + "\r\n" + kDataSourceRow + "\r\nVerifying\r\n";
// One record's progress line: the counter, the byte position and the
// page.offset value, the first two reaching to the next 14-column zone.
std::string Progress(std::string_view counter, std::string_view position,
                     std::string_view page_offset) {
  return At({{1, counter}, {15, position}, {29, page_offset}}) + "\r\n";
}
// The end record's counter: no line end, the next print starts in zone 2.
std::string EndRecord(std::string_view counter) { return At({{1, counter}, {15, ""}}); }
const std::string kRefusal = "\a\r\n";  // the bell, then the empty line before the error line

std::vector<std::string> Padded(const Picture& picture) {
  std::vector<std::string> rows;
  for (const std::string& row : picture) {
    EXPECT_LE(row.size(), static_cast<size_t>(kWidth)) << row;
    rows.push_back(row + std::string(kWidth - std::min<size_t>(row.size(), kWidth), ' '));
  }
  return rows;
}

// Compares the pane with the picture cell by cell; `what` names the case.
void ExpectScreen(TmuxSession& tmux, const Picture& picture, const std::string& what) {
  std::vector<std::string> shown = tmux.Screen();
  for (std::string& row : shown) row = MaskLocations(row);
  std::vector<std::string> expected = Padded(picture);
  ASSERT_EQ(expected.size(), shown.size()) << what;
  bool same = true;
  for (int row = 0; row < kHeight; ++row) {
    EXPECT_EQ(expected[row], shown[row]) << what << ", row " << row + 1;
    same = same && expected[row] == shown[row];
  }
  if (!same) ADD_FAILURE() << what << ", the whole screen:\n" << tmux.ScreenText();
}

class MorvitEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Binary().empty()) GTEST_SKIP() << "MORVIT_BINARY is not set; run the tests through ctest";
  }
};

class MorvitScreenTest : public MorvitEndToEndTest {
 protected:
  void SetUp() override {
    MorvitEndToEndTest::SetUp();
    if (IsSkipped()) return;
    MORVIT_REQUIRE_COMPONENT(TmuxSession::Available(), "tmux");
  }

  // Runs the command in a pane filled with '~', between two `stty -g`
  // snapshots of the terminal's settings ("before" and "after").
  static bool Start(TmuxSession& tmux, const std::string& command) {
    return tmux.Start("stty -g > before; " + command + "; status=$?; stty -g > after; exit $status",
                      {.fill = '~'});
  }

  static void ExpectSettingsPutBack(TmuxSession& tmux, const std::string& what) {
    EXPECT_FALSE(tmux.ReadFile("before").empty()) << what;
    EXPECT_EQ(tmux.ReadFile("before"), tmux.ReadFile("after")) << what;
  }
};

// The files of a case: the target and the patch data file as the run finds
// them (nothing: no such file).
struct RunFiles {
  std::optional<std::string> target = kTarget;
  std::optional<std::string> data = kData;
};

void WriteFiles(const RunFiles& files, const auto& directory) {
  if (files.target) directory.WriteFile("target.bin", *files.target);
  if (files.data) directory.WriteFile("patch.dat", *files.data);
}

const std::vector<std::string> kRun = {"target.bin", "patch.dat", "2"};

// ---- Stream mode: standard output to a file, standard input from /dev/null.

TEST_F(MorvitEndToEndTest, StreamModeWritesTheLinesOfEveryEnd) {
  struct Case {
    const char* what;
    RunFiles files;
    std::vector<std::string> words;
    std::string output;  // the location of a fatal message masked
    int status;
    std::optional<std::string> target_after;
    // Standard error: every end but "Done" says why, in one line, as
    // standard output shows it.
    std::string errors;
    // The file size limit the run is started with, in blocks of `ulimit -f`
    // (512 or 1024 bytes, as the shell counts them); 0 for none.
    int file_size_blocks = 0;
  };
  const std::string kUsageNotice =
      "morvit: Morvit requires three command line arguments (status 2)\n";
  const Case cases[] = {
      {"no arguments", {}, {}, kUsageLines, 2, kTarget, kUsageNotice},
      {"one argument", {}, {"target.bin"}, kUsageLines, 2, kTarget, kUsageNotice},
      {"two arguments", {}, {"target.bin", "patch.dat"}, kUsageLines, 2, kTarget, kUsageNotice},
      {"done",
       {},
       kRun,
       kRunHead + Progress(" 1 ", " 5 ", " .004 ") + Progress(" 2 ", " 6 ", " .005 ") +
           Progress(" 3 ", " 1 ", " .002 ") + Progress(" 4 ", " 4 ", " .005 ") + EndRecord(" 5 ") +
           "Changing    \r\n" + Progress(" 6 ", " 5 ", " .004 ") +
           Progress(" 7 ", " 6 ", " .005 ") + Progress(" 8 ", " 1 ", " .002 ") +
           Progress(" 9 ", " 4 ", " .005 ") + EndRecord(" 10 ") +
           // "Done" and its 63 blanks do not fit after the counter.
           "\r\nDone" + std::string(63, ' ') + "\r\n",
       0,
       kPatched,
       ""},
      {"already patched",
       {.target = kPatched},
       kRun,
       kRunHead + Progress(" 1 ", " 5 ", " .004 ") + Progress(" 2 ", " 6 ", " .005 ") + kRefusal +
           " Error @ identifier: .007 / 66 / 2 \r\n\r\n Wrong file or already modified.\r\n",
       1,
       kPatched,
       "morvit: Wrong file or already modified (status 1)\n"},
      {"wrong displacement identifier, refused before any write",
       {.data = kWrongDisplacementData},
       kRun,
       kRunHead + Progress(" 1 ", " 6 ", " .005 ") + Progress(" 2 ", " 4 ", " .005 ") + kRefusal +
           " Error @ identifier: .005 / 99 / 2 \r\n\r\n Wrong file or already modified.\r\n",
       1,
       kTarget,
       "morvit: Wrong file or already modified (status 1)\n"},
      {"bad attribution",
       {.data = kBadAttributionData},
       kRun,
       kBannerLines + kReferenceRow + "\r\n\r\n Bad data file; aborting attempt......\r\n",
       3,
       kTarget,
       "morvit: Bad data file; aborting attempt (status 3)\n"},
      {"missing patch data file",
       {.data = std::nullopt},
       kRun,
       kBannerLines + kReferenceRow + "\r\n\r\n" + kFileNotFound + "\r\n",
       4,
       kTarget,
       "morvit: File not found (status 4)\n"},
      {"missing end record",
       {.data = kDataWithoutEnd},
       kRun,
       kRunHead + Progress(" 1 ", " 5 ", " .004 ") + Progress(" 2 ", " 6 ", " .005 ") +
           Progress(" 3 ", " 1 ", " .002 ") + Progress(" 4 ", " 4 ", " .005 ") + "\r\n" + kPastEnd +
           "\r\n",
       4,
       kTarget,
       "morvit: Input past end of file (status 4)\n"},
      {"deviation 40000: no file opened",
       {.target = std::nullopt},
       {"target.bin", "patch.dat", "40000"},
       kBannerLines + "\r\n" + kOverflow + "\r\n",
       4,
       std::nullopt,
       "morvit: Overflow (status 4)\n"},
      {"deviation 1E39: no file opened",
       {.target = std::nullopt},
       {"target.bin", "patch.dat", "1E39"},
       kBannerLines + "\r\n" + kOverflow + "\r\n",
       4,
       std::nullopt,
       "morvit: Overflow (status 4)\n"},
      // The write past the limit fails (EFBIG) instead of ending the
      // process half-way (SIGXFSZ), and the first record's bytes are undone.
      // The notice names the error, not the line that follows it.
      {"a write past the file size limit",
       {.data = kFarPastTheEndData},
       kRun,
       kRunHead + Progress(" 1 ", " 6 ", " .005 ") + Progress(" 2 ", " 39999 ", " 156.062 ") +
           EndRecord(" 3 ") + "Changing    \r\n" + Progress(" 4 ", " 6 ", " .005 ") +
           Progress(" 5 ", " 39999 ", " 156.062 ") + "\r\n" + kDiskFull +
           "\r\n Target restored: the changes of this run are undone.\r\n",
       4,
       kTarget,
       "morvit: Disk full (status 4)\n",
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    WriteFiles(c.files, scratch);
    std::string limit;
    if (c.file_size_blocks > 0) {
      limit.append("ulimit -f ").append(std::to_string(c.file_size_blocks)).append(" && ");
    }
    // Nothing can be awaited: standard input is empty.
    int status = scratch.Run(limit + Command(c.words) + " </dev/null >out 2>errors");
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(c.output, MaskLocations(scratch.ReadFile("out").value_or("(none)")));
    EXPECT_EQ(c.errors, scratch.ReadFile("errors").value_or("(none)"));
    EXPECT_EQ(c.target_after, scratch.ReadFile("target.bin"));
    EXPECT_FALSE(std::filesystem::exists(scratch.PathOf("target.bin.morvit-undo")));
  }
}

// The refusals that an undo file or another run brings: the line standard
// output shows is the notice's reason too. An undo file the run cannot
// trust, and a target that another process holds locked (as a run does).
TEST_F(MorvitEndToEndTest, UndoFileAndLockRefusalsAreNoticed) {
  MORVIT_REQUIRE_COMPONENT(std::system("command -v flock >/dev/null") == 0, "flock");
  const struct {
    const char* what;
    bool locked;  // the run under `flock target.bin`
    const char* line_after_path;
    bool read_data;  // the refusal comes after the verifying pass began
  } kCases[] = {
      {"an undo file not of this target", false,
       ".morvit-undo is not an undo file of this target; left alone.", true},
      {"a target in use", true, " is in use by another run; nothing was done.", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    WriteFiles({}, scratch);
    if (!c.locked) {
      scratch.WriteFile("target.bin.morvit-undo", "my notes\n");
      std::filesystem::permissions(
          scratch.PathOf("target.bin.morvit-undo"),
          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    const std::string command = (c.locked ? "flock target.bin " : "") + Command(kRun);
    EXPECT_EQ(4, scratch.Run(command + " </dev/null >out 2>errors"));
    // The name as the program forms it: the current folder's real path.
    const std::string target = std::filesystem::canonical(scratch.PathOf("target.bin")).string();
    const std::string line = " " + target + c.line_after_path;
    EXPECT_EQ((c.read_data ? kRunHead : kBannerLines + kReferenceRow + "\r\n") + line + "\r\n",
              scratch.ReadFile("out").value_or("(none)"));
    std::string reason = line.substr(1);
    reason.pop_back();  // the full stop
    EXPECT_EQ("morvit: " + reason + " (status 4)\n", scratch.ReadFile("errors").value_or("(none)"));
    EXPECT_EQ(kTarget, scratch.ReadFile("target.bin"));
  }
}

// Words beginning with "--": a lone --help or --version is answered on
// standard output; any other, in any place, ends the program with one line
// on standard error and status 64. None of them shows the banner or opens
// a file: the missing target is not created, as a run would create it.
// Words with one dash keep their old reading.
TEST_F(MorvitEndToEndTest, OptionWordsEndTheProgramBeforeAnythingIsOpened) {
  const std::string kDryRunHint = "for a dry run: morvit-kit status TARGET DATAFILE DEVIATION";
  auto unknown = [&](std::string_view word) {
    return std::string("morvit: unknown option ")
        .append(word)
        .append("; nothing was done (")
        .append(kDryRunHint)
        .append(")\n");
  };
  auto alone = [&](std::string_view word) {
    return std::string("morvit: ")
        .append(word)
        .append(" must be the only word; nothing was done (")
        .append(kDryRunHint)
        .append(")\n");
  };
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string output;  // for --help: the start of it
    std::string errors;
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: morvit TARGET DATAFILE DEVIATION\n", ""},
      {{"--version"}, 0, "morvit 1.0.0\n", ""},
      // Once read as the deviation 0, or ignored after the third word.
      {{"target.bin", "patch.dat", "--dry-run"}, 64, "", unknown("--dry-run")},
      {{"target.bin", "patch.dat", "0", "--dry-run"}, 64, "", unknown("--dry-run")},
      {{"--dry-run", "target.bin", "patch.dat", "0"}, 64, "", unknown("--dry-run")},
      // Not the usage text: the word is named.
      {{"--dry-run"}, 64, "", unknown("--dry-run")},
      {{"--"}, 64, "", unknown("--")},
      {{"--HELP"}, 64, "", unknown("--HELP")},
      {{"--help=all"}, 64, "", unknown("--help=all")},
      {{"--help", "target.bin"}, 64, "", alone("--help")},
      {{"target.bin", "patch.dat", "0", "--version"}, 64, "", alone("--version")},
      // The first such word is named.
      {{"--version", "--help"}, 64, "", alone("--version")},
      {{"target.bin", "--x", "--dry-run"}, 64, "", unknown("--x")},
      // A control character in the word cannot break the line.
      {{"--a\nb"}, 64, "", unknown("--a?b")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    WriteFiles({.target = std::nullopt}, scratch);
    EXPECT_EQ(c.status, scratch.Run(Command(c.words) + " </dev/null >out 2>errors"));
    const std::string out = scratch.ReadFile("out").value_or("(none)");
    if (c.words == std::vector<std::string>{"--help"}) {
      EXPECT_TRUE(out.starts_with(c.output)) << out;
      EXPECT_NE(out.find("morvit-kit status TARGET DATAFILE DEVIATION"), std::string::npos) << out;
      EXPECT_TRUE(out.ends_with(".\n")) << out;
    } else {
      EXPECT_EQ(c.output, out);
    }
    EXPECT_EQ(c.errors, scratch.ReadFile("errors").value_or("(none)"));
    EXPECT_FALSE(scratch.ReadFile("target.bin").has_value()) << "the target was opened";
  }
  // One dash: the fourth word is ignored, as it always was.
  ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path().empty());
  WriteFiles({}, scratch);
  EXPECT_EQ(0, scratch.Run(Command({"target.bin", "patch.dat", "2", "-n"}) + " </dev/null >out"));
  EXPECT_EQ(kPatched, scratch.ReadFile("target.bin"));
}

// A standard output that takes nothing (a full device) changes nothing
// but the output: the same status and target as with a working one, and
// one line on standard error before the end's own notice, if any.
TEST_F(MorvitEndToEndTest, FullStandardOutputIsReportedOnceAndChangesNothingElse) {
  const struct {
    const char* what;
    RunFiles files;
    std::vector<std::string> words;
  } kCases[] = {
      {"usage", {}, {}},
      {"done", {}, kRun},
      {"already patched", {.target = kPatched}, kRun},
      {"bad attribution", {.data = kBadAttributionData}, kRun},
      {"missing patch data file", {.data = std::nullopt}, kRun},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory working, full;
    ASSERT_FALSE(working.path().empty());
    ASSERT_FALSE(full.path().empty());
    WriteFiles(c.files, working);
    WriteFiles(c.files, full);
    const int expected = working.Run(Command(c.words) + " </dev/null >out 2>errors");
    EXPECT_EQ(expected, full.Run(Command(c.words) + " </dev/null >/dev/full 2>errors"));
    EXPECT_EQ(working.ReadFile("target.bin"), full.ReadFile("target.bin"));
    const std::string notice = working.ReadFile("errors").value_or("(none)");
    EXPECT_EQ(expected == 0, notice.empty()) << notice;
    EXPECT_EQ("morvit: standard output could not be written\n" + notice,
              full.ReadFile("errors").value_or("(none)"));
  }
}

// With standard output closed, the target would be opened as its handle
// and the progress output flushed into it: enough records that the output
// is flushed during the run, and the same target as with a working output.
TEST_F(MorvitEndToEndTest, ClosedStandardHandlesAreNotTakenForFiles) {
  std::string data = "Many records\r\nCopyright 1994 Morvit Data Desk\r\n";
  for (int i = 0; i < 4000; ++i) data += "0,check\r\n0.000,0,0,0\r\n";
  data += "1,patch\r\n0.001,0,0,1\r\n7\r\n999,end\r\n";
  const RunFiles files = {.target = std::string(16, '\0'), .data = data};
  const std::vector<std::string> words = {"target.bin", "patch.dat", "0"};
  for (const char* closing : {" >&-", " <&- >&- 2>&-"}) {
    SCOPED_TRACE(closing);
    ScratchDirectory working, closed;
    ASSERT_FALSE(working.path().empty());
    ASSERT_FALSE(closed.path().empty());
    WriteFiles(files, working);
    WriteFiles(files, closed);
    EXPECT_EQ(0, working.Run(Command(words) + " </dev/null >out 2>errors"));
    EXPECT_EQ(0, closed.Run(Command(words) + closing));
    EXPECT_EQ(working.ReadFile("target.bin"), closed.ReadFile("target.bin"));
    EXPECT_EQ(data, closed.ReadFile("patch.dat"));
  }
}

// ---- Screen mode.

TEST_F(MorvitScreenTest, ShowsTheScreenOfEveryNormalEnd) {
  struct Case {
    const char* what;
    RunFiles files;
    std::vector<std::string> words;
    Picture screen;
    TmuxCursor cursor;
    int status;
    std::string target_after;
  };
  const Case cases[] = {
      {"no arguments", {}, {}, kUsageScreen, {8, 1, true}, 2, kTarget},
      {"one argument", {}, {"target.bin"}, kUsageScreen, {8, 1, true}, 2, kTarget},
      {"two arguments", {}, {"target.bin", "patch.dat"}, kUsageScreen, {8, 1, true}, 2, kTarget},
      {"done", {}, kRun, kDoneScreen, {7, 1, true}, 0, kPatched},
      {"already patched",
       {.target = kPatched},
       kRun,
       kAlreadyPatchedScreen,
       {11, 1, true},
       1,
       kPatched},
      {"wrong displacement identifier, refused before any write",
       {.data = kWrongDisplacementData},
       kRun,
       kWrongDisplacementScreen,
       {11, 1, true},
       1,
       kTarget},
      {"bad attribution",
       {.data = kBadAttributionData},
       kRun,
       kBadDataScreen,
       {7, 1, true},
       3,
       kTarget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TmuxSession tmux;
    WriteFiles(c.files, tmux);
    ASSERT_TRUE(Start(tmux, Command(c.words)));
    EXPECT_EQ(c.status, tmux.WaitForExit());
    ExpectScreen(tmux, c.screen, c.what);
    EXPECT_EQ(c.cursor, tmux.Cursor());
    EXPECT_EQ(c.target_after, tmux.ReadFile("target.bin"));
    ExpectSettingsPutBack(tmux, c.what);
  }
}

// A terminal that cannot place its cursor gets the plain lines of a
// redirected output: the pass words stay on the screen, where the screen
// form would have overwritten them on row 6.
TEST_F(MorvitScreenTest, TerminalThatCannotPlaceItsCursorGetsThePlainLines) {
  const struct {
    const char* what;
    std::string prefix;
  } kCases[] = {
      {"TERM unset", "env -u TERM "},
      {"dumb", "TERM=dumb "},
      {"unknown to the database", "TERM=no-such-terminal "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TmuxSession tmux;
    WriteFiles({}, tmux);
    ASSERT_TRUE(tmux.Start(c.prefix + Command(kRun)));
    EXPECT_EQ(0, tmux.WaitForExit());
    const std::vector<std::string> rows = tmux.Screen();
    auto shown = [&rows](std::string_view text) {
      return std::any_of(rows.begin(), rows.end(), [text](const std::string& row) {
        return row.find(text) != std::string::npos;
      });
    };
    EXPECT_TRUE(shown("Verifying")) << ::testing::PrintToString(rows);
    EXPECT_TRUE(shown("Changing")) << ::testing::PrintToString(rows);
    EXPECT_TRUE(shown("Done")) << ::testing::PrintToString(rows);
    EXPECT_EQ(kPatched, tmux.ReadFile("target.bin"));
  }
}

// A fatal end on the console: the message below the display cursor's row,
// an empty line, the prompt; one key (not echoed, and the interrupt key is
// just a key there) ends the wait with a line break.
TEST_F(MorvitScreenTest, FatalEndPromptsAndWaitsForAKey) {
  struct Case {
    const char* what;
    RunFiles files;
    std::vector<std::string> words;
    Picture screen;  // with the prompt, which stays after the key
    int prompt_row;
    const char* key;  // a tmux key name
    std::optional<std::string> target_after;
  };
  const Case cases[] = {
      {"missing patch data file",
       {.data = std::nullopt},
       kRun,
       {kBannerRow, "", "", kReferenceRow, "", kFileNotFound, "", kPrompt},
       8,
       "q",
       kTarget},
      {"missing end record",
       {.data = kDataWithoutEnd},
       kRun,
       {kBannerRow, "", "", kReferenceRow, kDataSourceRow,
        At({{1, " Verifying"}, {12, " 4 "}, {29, " 4 "}, {43, " .005 "}}), "", kPastEnd, "",
        kPrompt},
       10,
       "Enter",
       kTarget},
      {"deviation 40000: no file opened",
       {.target = std::nullopt},
       {"target.bin", "patch.dat", "40000"},
       {kBannerRow, "", "", "", kOverflow, "", kPrompt},
       7,
       "C-c",
       std::nullopt},
      {"deviation 1E39: no file opened",
       {.target = std::nullopt},
       {"target.bin", "patch.dat", "1E39"},
       {kBannerRow, "", "", "", kOverflow, "", kPrompt},
       7,
       "x",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TmuxSession tmux;
    WriteFiles(c.files, tmux);
    ASSERT_TRUE(Start(tmux, Command(c.words)));
    ASSERT_TRUE(tmux.WaitForText(kPrompt)) << tmux.ScreenText();
    // The cursor stays hidden while the program waits.
    EXPECT_EQ((TmuxCursor{c.prompt_row, static_cast<int>(kPrompt.size()) + 1, false}),
              tmux.Cursor());
    EXPECT_FALSE(tmux.WaitForExit(300).has_value()) << "it must wait for a key";
    tmux.SendKey(c.key);
    EXPECT_EQ(4, tmux.WaitForExit());
    ExpectScreen(tmux, c.screen, c.what);
    EXPECT_EQ((TmuxCursor{c.prompt_row + 1, 1, true}), tmux.Cursor());
    if (c.target_after) {
      EXPECT_EQ(*c.target_after, tmux.ReadFile("target.bin"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(tmux.directory() + "/target.bin"));
    }
    ExpectSettingsPutBack(tmux, c.what);
  }
}

TEST_F(MorvitScreenTest, FatalEndWithInputRedirectedDoesNotPrompt) {
  TmuxSession tmux;
  tmux.WriteFile("target.bin", kTarget);
  ASSERT_TRUE(Start(tmux, Command(kRun) + " </dev/null"));
  EXPECT_EQ(4, tmux.WaitForExit()) << "nothing awaited";
  ExpectScreen(tmux, {kBannerRow, "", "", kReferenceRow, "", kFileNotFound}, "input redirected");
  EXPECT_EQ((TmuxCursor{7, 1, true}), tmux.Cursor());
  EXPECT_EQ(kTarget, tmux.ReadFile("target.bin"));
  ExpectSettingsPutBack(tmux, "input redirected");
}

// A run that reads its patch data file from a named pipe, so that the run
// is surely going on while `during` acts: it has started and read part of
// the data, and it waits for the rest. Returns the exit status.
std::optional<int> RunFromPipe(TmuxSession& tmux, const std::string& command,
                               const std::function<void()>& during) {
  tmux.WriteFile("target.bin", kTarget);
  FifoWriter data(tmux.directory() + "/patch.dat");
  EXPECT_TRUE(data.made());
  if (!tmux.Start(command, {.fill = '~'}) || !data.Open()) return std::nullopt;
  // The header and the first records, then check records until the screen
  // shows the verifying pass (it is drawn as records come in).
  size_t split = kData.find("3,jump");
  data.Write(kData.substr(0, split));
  const std::string check = "0,check A again\r\n0.006,65,0,0\r\n";
  for (int i = 0; i < 200 && !tmux.WaitForText(" Verifying", 50); ++i) data.Write(check);
  during();
  for (int i = 0; i < 5; ++i) data.Write(check);
  data.Write(kData.substr(split));
  data.Close();
  return tmux.WaitForExit();
}

// A patch data file that comes slowly through a named pipe: while the run
// waits for the writer, and then for each part of the data, the screen
// shows where it stands, the rows printed so far and the progress row as
// far as the data has come. (The picture was drawn only as printing went
// on, and printing stops while the run waits: a run waiting for its data
// showed an empty screen, or a "Data source:" row without its text.)
TEST_F(MorvitScreenTest, SlowDataThroughAPipeShowsWhereTheRunStands) {
  TmuxSession tmux;
  tmux.WriteFile("target.bin", kTarget);
  FifoWriter data(tmux.directory() + "/patch.dat");
  ASSERT_TRUE(data.made());
  ASSERT_TRUE(Start(tmux, "sh -c " + Quote("echo $$ > pid; exec \"$0\" target.bin patch.dat 2") +
                              " " + Quote(Binary())));
  auto shows = [&](const Picture& picture) {
    const std::vector<std::string> expected = Padded(picture);
    return tmux.WaitForScreen(
        [&](const std::vector<std::string>& rows) { return rows == expected; }, 3000);
  };
  // No writer yet: the opening of the pipe waits.
  EXPECT_TRUE(shows({kBannerRow, "", "", kReferenceRow})) << tmux.ScreenText();
  ASSERT_TRUE(data.Open());
  const int pid = std::atoi(tmux.ReadFile("pid").c_str());
  // The header alone, then the first record: each time the run has done
  // all it can with what came, and waits for more.
  const size_t first_record = kData.find("0,check A");
  const size_t second_record = kData.find("1,patch B C");
  ASSERT_TRUE(data.Write(kData.substr(0, first_record)));
  ASSERT_TRUE(data.WaitUntilReaderWaits(pid));
  EXPECT_TRUE(shows({kBannerRow, "", "", kReferenceRow, kDataSourceRow, " Verifying"}))
      << tmux.ScreenText();
  ASSERT_TRUE(data.Write(kData.substr(first_record, second_record - first_record)));
  ASSERT_TRUE(data.WaitUntilReaderWaits(pid));
  EXPECT_TRUE(shows({kBannerRow, "", "", kReferenceRow, kDataSourceRow,
                     At({{1, " Verifying"}, {12, " 1 "}, {29, " 5 "}, {43, " .004 "}})}))
      << tmux.ScreenText();
  ASSERT_TRUE(data.Write(kData.substr(second_record)));
  data.Close();
  EXPECT_EQ(0, tmux.WaitForExit());
  ExpectScreen(tmux, kDoneScreen, "slow data");
  EXPECT_EQ(kPatched, tmux.ReadFile("target.bin"));
  ExpectSettingsPutBack(tmux, "slow data");
}

// A break request neither stops nor changes the run.
TEST_F(MorvitScreenTest, InterruptSignalDoesNotStopTheRun) {
  TmuxSession tmux;
  // The shell that records the pid becomes the program.
  std::string command = "exec sh -c " + Quote("echo $$ > pid; exec \"$0\" target.bin patch.dat 2") +
                        " " + Quote(Binary());
  std::optional<int> status = RunFromPipe(tmux, command, [&] {
    ASSERT_FALSE(tmux.ReadFile("pid").empty());
    ASSERT_EQ(0, std::system(("kill -INT " + tmux.ReadFile("pid")).c_str()));
  });
  EXPECT_EQ(0, status);
  ExpectScreen(tmux, kDoneScreen, "interrupted");
  EXPECT_EQ(kPatched, tmux.ReadFile("target.bin"));
}

// Former bugs.

// Keys typed during a run, the interrupt key among them, were echoed by
// the terminal into the picture the program draws ("^C" stayed on the
// screen).
TEST_F(MorvitScreenTest, KeysTypedDuringARunDoNotShow) {
  TmuxSession tmux;
  std::optional<int> status = RunFromPipe(tmux, "exec " + Command(kRun), [&] {
    tmux.SendKeys("abc");
    tmux.SendKey("C-c");
    tmux.SendKey("Enter");
    // tmux hands the keys to the terminal after send-keys returns. The run
    // waits for the rest of its data meanwhile, so waiting here cannot let
    // it end first; a key that came only after its end would be echoed, as
    // the terminal's own settings are back by then.
    tmux.Cursor();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  EXPECT_EQ(0, status);
  ExpectScreen(tmux, kDoneScreen, "keys typed");
  EXPECT_EQ((TmuxCursor{7, 1, true}), tmux.Cursor());
  EXPECT_EQ(kPatched, tmux.ReadFile("target.bin"));
}

// A patch data file typed at the keyboard (read in each pass): the screen
// stayed blank while the program waited for the keys, as it was drawn
// only when printing went on. The keys are shown as they are typed, at the
// cursor, among the run's own rows.
TEST_F(MorvitScreenTest, PatchDataTypedAtTheKeyboard) {
  TmuxSession tmux;
  tmux.WriteFile("target.bin", kTarget);
  ASSERT_TRUE(Start(tmux, Command({"target.bin", "KYBD:", "2"})));
  auto type_data = [&] {
    for (size_t start = 0, end; (end = kData.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      tmux.SendKeys(kData.substr(start, end - start));
      // The keyboard is read raw: Enter gives a carriage return, and
      // the line feed after it (without which the reader, looking for
      // one, would wait for the next key) comes from Ctrl-J.
      tmux.SendKey("Enter");
      tmux.SendKey("C-j");
    }
  };
  ASSERT_TRUE(tmux.WaitForText(kReferenceRow)) << "shown before a key is typed\n"
                                               << tmux.ScreenText();
  type_data();
  // The end record's counter of the verifying pass.
  ASSERT_TRUE(tmux.WaitForScreen([&](const std::vector<std::string>& rows) {
    return rows[5].starts_with(At({{1, " Verifying"}, {12, " 5 "}}));
  })) << tmux.ScreenText();
  EXPECT_NE(tmux.ScreenText().find("999,end"), std::string::npos) << "typed keys shown\n"
                                                                  << tmux.ScreenText();
  type_data();
  EXPECT_EQ(0, tmux.WaitForExit());
  std::vector<std::string> rows = tmux.Screen();
  EXPECT_EQ(rows[0].substr(0, kBannerRow.size()), kBannerRow);
  EXPECT_TRUE(rows[5].starts_with(" Done" + std::string(63, ' '))) << tmux.ScreenText();
  EXPECT_EQ((TmuxCursor{7, 1, true}), tmux.Cursor());
  EXPECT_EQ(kPatched, tmux.ReadFile("target.bin"));
  ExpectSettingsPutBack(tmux, "typed");
}

}  // namespace
}  // namespace morvit
