// The program as a whole over the fake platform: the banner and usage text,
// the arguments and the deviation, start-up and every kind of end.

#include "driver/driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "testing/fake_run.h"

namespace morvit {
namespace {

// The first line end closes the banner line, the other two are the empty lines RunDriver prints
// after it.
const std::string kBanner = " Morvit........Written by the Morvit Data Desk, 1994\r\n\r\n\r\n";
// Nine blanks stand before the name: the eight PrintUsage writes and the one kTitle begins with.
const std::string kUsage =
    "         Morvit requires three command line arguments:\r\n\r\n"
    "         Morvit [outfile] [datafile] [deviation] <enter>\r\n\r\n";
const std::regex kLocation("[0-9A-F]{4}:[0-9A-F]{4}");

// The fatal message with its location replaced by XXXX:XXXX.
std::string WithoutLocation(const std::string& output) {
  return std::regex_replace(output, kLocation, "XXXX:XXXX");
}

// Fits only output that has gone through WithoutLocation, since the address is already masked
// here. The three blanks after MORVIT belong to the message.
std::string FatalMessage(const std::string& text) {
  return "\r\n" + text + " in module MORVIT   at address XXXX:XXXX\r\n";
}

TEST(DriverTest, FewerThanThreeArgumentsShowTheUsageText) {
  // The first element names its type because the other braced lists give the loop nothing to
  // deduce one from. The three cases are 0, 1 and 2 words, all the counts below the required
  // three.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{}, {"a.bin"}, {"a.bin", "b.dat"}}) {
    FakeRun run;
    EXPECT_EQ(run.Run(words), 2) << words.size();
    // Compared whole, so anything printed after the usage text would fail the test too.
    EXPECT_EQ(run.Output(), kBanner + kUsage) << words.size();
    EXPECT_EQ(run.platform.CountOf(CallKind::kOpen), 0u);
    EXPECT_EQ(run.platform.CountOf(CallKind::kCreate), 0u);
  }
}

// An option word is answered or refused before the program starts: the
// only calls it makes are the write of its answer.
TEST(DriverTest, OptionWordsMakeNoCallButTheirWrite) {
  const struct {
    std::vector<std::string> words;
    CallKind write;
  } kCases[] = {
      {{"--help"}, CallKind::kWriteStandardOutput},
      {{"--version"}, CallKind::kWriteStandardOutput},
      {{"target.bin", "patch.dat", "--dry-run"}, CallKind::kWriteStandardError},
      {{"target.bin", "patch.dat", "0", "--help"}, CallKind::kWriteStandardError},
  };
  for (const auto& c : kCases) {
    FakeRun run;
    // Both files are supplied so that a run that went on past the option word would have work to
    // do and show up as further calls.
    run.SetTarget("x");
    run.SetData(DataFile({"999,end"}));
    // An answered option ends with 0, a refused one with 64. The last case shows that "--help" is
    // refused even as a fourth word, a place where plain words are ignored.
    EXPECT_EQ(run.Run(c.words), c.write == CallKind::kWriteStandardOutput ? 0 : 64) << c.words[0];
    ASSERT_EQ(run.platform.calls().size(), 1u) << c.words[0];
    EXPECT_EQ(run.platform.calls()[0].kind, c.write) << c.words[0];
  }
}

TEST(DriverTest, WordsAfterTheThirdAreIgnored) {
  FakeRun run;
  run.SetTarget("x");
  run.SetData(DataFile({"999,end"}));
  EXPECT_EQ(run.Run({"target.bin", "patch.dat", "0", "extra", "words"}), 0);
}

TEST(DriverTest, DeviationTexts) {
  // A byte check record at byte 1001 is looked at 1001 - deviation.
  const struct {
    const char* text;
    int deviation;
  } kCases[] = {
      {"0", 0},     {"12abc", 12},  {"2.5", 2},     {"3.5", 4},       {"-2.5", -2},
      {"&h10", 16}, {"-&H10", 0},   {"&H-10", -16}, {"abc", 0},       {"", 0},
      {"1e2", 100}, {"-999", -999}, {"+7", 7},      {"32767", 32767},
  };
  for (const auto& c : kCases) {
    FakeRun run;
    // Long enough for the farthest probe, which deviation -999 puts at 1001 + 999 = 2000.
    run.SetTarget(std::string(40000, '\0'));
    run.SetData(DataFile({"0,probe", "3.232,0,0,0", "999,end"}));
    int status = run.Run({"target.bin", "patch.dat", c.text});
    int position = 1001 - c.deviation;
    // Of the table only 32767 comes here: 1001 - 32767 = -31766.
    if (position < 1) {
      // Moved before the first byte: refused.
      EXPECT_NE(run.Output().find("Bad record number"), std::string::npos) << c.text;
      EXPECT_EQ(status, 4) << c.text;
      continue;
    }
    EXPECT_EQ(status, 0) << c.text;
    // The blanks on both sides keep a position such as 989 from being found inside a longer
    // number.
    std::string shown = " ";
    shown.append(std::to_string(position)).append(" ");
    EXPECT_NE(run.Output().find(shown), std::string::npos) << c.text << "\n" << run.Output();
  }
}

TEST(DriverTest, DeviationOutOfRangeEndsBeforeAnyFileIsOpened) {
  // Each text misses the 16-bit range after rounding. 32767.5 lies just inside before it, but its
  // even neighbour is 32768.
  for (const char* text : {"40000", "1E39", "-32769", "32767.5"}) {
    FakeRun run;
    run.SetData(DataFile({"999,end"}));
    EXPECT_EQ(run.Run({"target.bin", "patch.dat", text}), 4) << text;
    EXPECT_EQ(WithoutLocation(run.Output()), kBanner + FatalMessage("Overflow")) << text;
    EXPECT_EQ(run.platform.CountOf(CallKind::kOpen), 0u) << text;
    // No target was set up, so a value here would mean that the run had created one.
    EXPECT_FALSE(run.Target().has_value()) << text;
  }
}

// The target is created by its opening, and removed again by the end.
TEST(DriverTest, MissingDataFileEndsAfterTheTargetWasCreated) {
  FakeRun run;
  EXPECT_EQ(run.Run(), 4);
  EXPECT_EQ(WithoutLocation(run.Output()),
            kBanner + " Reference  : target.bin\r\n" + FatalMessage("File not found"));
  EXPECT_EQ(run.platform.CountOf(CallKind::kCreate), 1u);
  EXPECT_EQ(run.Target(), std::nullopt);
  EXPECT_EQ(run.platform.wait_for_key_count(), 0);
  EXPECT_EQ(run.platform.OpenHandleCount(), 0u);
}

TEST(DriverTest, EndPromptOnlyWhenInputAndOutputAreTheConsole) {
  const struct {
    bool input_console;
    bool output_console;
    bool prompt;
  } kCases[] = {
      {true, true, true},
      {false, true, false},
      {true, false, false},
      {false, false, false},
  };
  for (const auto& c : kCases) {
    FakeRun run;
    run.platform.SetConsole(StandardHandle::kInput, c.input_console);
    run.platform.SetConsole(StandardHandle::kOutput, c.output_console);
    // Keys typed before the prompt must not answer it. They are expected among the discarded keys,
    // while "k", the key that ends the wait, is not.
    run.platform.SetTypeAhead("typed early");
    run.platform.AddKeys("k");
    EXPECT_EQ(run.Run(), 4);
    std::string out = WithoutLocation(run.Output());
    std::string message = FatalMessage("File not found");
    std::string prompt = "\r\nHit any key to return to system";
    size_t at = out.find(message);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(prompt) != std::string::npos, c.prompt) << out;
    EXPECT_EQ(run.platform.wait_for_key_count(), c.prompt ? 1 : 0);
    if (c.prompt) {
      // The message, an empty line, the prompt; after the key a line break.
      EXPECT_NE(out.find(message + prompt + "\r\n", at), std::string::npos) << out;
      EXPECT_EQ(run.platform.discarded_keys(), "typed early");
      EXPECT_GT(run.platform.paused_milliseconds(), 0);
    }
    // Checked in every case, with or without a prompt: the end must hand the terminal back as it
    // was.
    EXPECT_FALSE(run.platform.interrupt_key_ignored());
    EXPECT_TRUE(run.platform.terminals_in_raw_mode().empty());
  }
}

TEST(DriverTest, InterruptKeyIsIgnoredFromBeforeTheFirstFileToTheEnd) {
  FakeRun run;
  run.SetTarget("x");
  run.SetData(DataFile({"999,end"}));
  EXPECT_EQ(run.Run(), 0);
  const std::vector<FakeCall>& calls = run.platform.calls();
  // Gives the index of the first call of a kind, or of the last one when `last` is true, and -1
  // when there is none.
  auto index_of = [&](CallKind kind, bool last) {
    int found = -1;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].kind == kind && (last || found < 0)) found = static_cast<int>(i);
    }
    return found;
  };
  int ignored = index_of(CallKind::kIgnoreInterruptKey, false);
  int restored = index_of(CallKind::kRestoreInterruptKey, true);
  // Without this check a missing call, index -1, would pass the "less than" comparison below.
  ASSERT_GE(ignored, 0);
  ASSERT_GE(restored, 0);
  EXPECT_LT(ignored, index_of(CallKind::kOpen, false));
  EXPECT_GT(restored, index_of(CallKind::kClose, true));
  EXPECT_FALSE(run.platform.interrupt_key_ignored());
}

// The memory is reserved before the banner is shown and before the interrupt key is ignored, so
// the output is the bare message and neither that call nor an opening is counted.
TEST(DriverTest, StartUpFailureWritesOnlyItsText) {
  FakeRun run;
  run.platform.SetReserveWorkingMemoryResult(false);
  EXPECT_EQ(run.Run(), 5);
  EXPECT_EQ(run.Output(), "\r\nOut of memory\r\n");
  EXPECT_EQ(run.platform.CountOf(CallKind::kIgnoreInterruptKey), 0u);
  EXPECT_EQ(run.platform.CountOf(CallKind::kOpen), 0u);
}

TEST(DriverTest, ClosingThatFailsAtANormalEndBecomesAFatalEnd) {
  // The refusal ends with both files open; closing one fails.
  FakeRun run;
  run.SetTarget(std::string(20, '\0'));
  // The target holds only zero bytes, so the 7 in the record cannot match and the run is refused.
  // That alone would end with status 1; the failing close turns it into 4.
  run.SetData(DataFile({"0,probe", "0.001,7,0,0", "999,end"}));
  run.platform.Inject(Injection::Fail(CallKind::kClose, EIO).OnPath(FakeRun::kDataPath));
  EXPECT_EQ(run.Run(), 4);
  std::string out = WithoutLocation(run.Output());
  EXPECT_NE(out.find(" Wrong file or already modified.\r\n" + FatalMessage("Device I/O error")),
            std::string::npos)
      << out;
  // A close that reports an error must still leave no handle open, the target's included.
  EXPECT_EQ(run.platform.OpenHandleCount(), 0u);
}

TEST(DriverTest, FatalErrorWhileClosingAfterAFatalErrorShowsBoth) {
  FakeRun run;
  run.SetTarget(std::string(20, '\0'));
  // The 300 stands where a patch byte is expected and is too large for one, which raises the first
  // fatal error. The injected close failure then raises the second.
  run.SetData(DataFile({"0,probe", "0.001,0,0,1", "300", "999,end"}));
  run.platform.Inject(Injection::Fail(CallKind::kClose, EIO).OnPath(FakeRun::kDataPath));
  EXPECT_EQ(run.Run(), 4);
  // The two messages must follow each other directly, the original error first.
  EXPECT_NE(WithoutLocation(run.Output())
                .find(FatalMessage("Illegal function call") + FatalMessage("Device I/O error")),
            std::string::npos)
      << run.Output();
  EXPECT_EQ(run.platform.OpenHandleCount(), 0u);
}

// With standard output redirected every end but "Done" gets its notice on
// standard error, naming the reason that decided the status; on a
// terminal none.
TEST(DriverTest, EndNoticeNamesTheReasonOfTheStatus) {
  struct Case {
    const char* what;
    std::string target;
    std::string data;
    // Called after the files are set and before the run. A case with nothing to change still
    // passes an empty lambda, because calling an empty std::function throws.
    std::function<void(FakeRun&)> set_up;
    int status;
    std::string notice;
  };
  const std::string kProbeData = DataFile({"0,probe", "0.001,7,0,0", "999,end"});
  const Case kCases[] = {
      {"done", std::string(20, '\0'), DataFile({"999,end"}), [](FakeRun&) {}, 0, ""},
      {"refused on a terminal", std::string(20, '\0'), kProbeData,
       [](FakeRun& run) { run.platform.SetConsole(StandardHandle::kOutput, true); }, 1, ""},
      {"start-up failure", "", "",
       [](FakeRun& run) { run.platform.SetReserveWorkingMemoryResult(false); }, 5,
       "morvit: Out of memory (status 5)\n"},
      // The closing's error, not the refusal shown before it, decides.
      {"a closing that fails at a refusal", std::string(20, '\0'), kProbeData,
       [](FakeRun& run) {
         run.platform.Inject(Injection::Fail(CallKind::kClose, EIO).OnPath(FakeRun::kDataPath));
       },
       4, "morvit: Device I/O error (status 4)\n"},
      {"a closing that fails after a fatal error", std::string(20, '\0'),
       DataFile({"0,probe", "0.001,0,0,1", "300", "999,end"}),
       [](FakeRun& run) {
         // Unlike at a refusal, the first error keeps the notice here: the close failure is shown
         // on the screen, but the reason named stays "Illegal function call".
         run.platform.Inject(Injection::Fail(CallKind::kClose, EIO).OnPath(FakeRun::kDataPath));
       },
       4, "morvit: Illegal function call (status 4)\n"},
      {"an undo file that is not the target's", std::string(20, '\0'), kProbeData,
       [](FakeRun& run) { run.platform.AddFile(FakeRun::kUndoPath, "my notes\n"); }, 4,
       "morvit: /work/target.bin.morvit-undo is not an undo file of this target; left alone "
       "(status 4)\n"},
  };
  for (const Case& c : kCases) {
    FakeRun run;
    run.SetTarget(c.target);
    run.SetData(c.data);
    c.set_up(run);
    EXPECT_EQ(run.Run(), c.status) << c.what;
    EXPECT_EQ(run.platform.standard_error(), c.notice) << c.what << "\n" << run.Output();
  }
}

TEST(DriverTest, TheSameRaiseSiteShowsTheSameLocation) {
  std::string first;
  for (int i = 0; i < 2; ++i) {
    FakeRun run;
    // The deviation overflows before any file is opened, so the run needs neither a target nor
    // data.
    run.Run({"t", "d", "40000"});
    std::smatch match;
    // Kept in a named string because `match` holds iterators into it.
    std::string out = run.Output();
    ASSERT_TRUE(std::regex_search(out, match, kLocation)) << out;
    if (i == 0) first = match.str();
    EXPECT_EQ(match.str(), first);
  }
}

}  // namespace
}  // namespace morvit
