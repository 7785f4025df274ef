/*
 * Drives a Console over a recording platform whose clock, terminal size and locale the tests can
 * set, and compares the exact bytes that reach it. Each console is started before use and then
 * works either as a screen, where prints collect into frames drawn with escape sequences, or as
 * plain lines, where the text goes out as bytes. The second constructor argument and the
 * terminal's abilities decide which, and each fixture settles on one of the two. Output() gives
 * the bytes joined, while writes keeps them apart where their order or number matters.
 */
#include "services/console/console.h"

#include <gtest/gtest.h>

#include <string>

#include "services/runtime/program_end.h"
#include "testing/recording_platform.h"

namespace morvit {
namespace {

using enum PrintSeparator;

// Tries a move and reports whether the console took it. A refusal has to carry
// kIllegalFunctionCall: another error number fails the test but still returns false. The arguments
// are narrowed to int16_t, which the largest value tried here, 256, fits.
bool MoveAccepted(Console& console, int row, int column) {
  try {
    console.MoveCursor(static_cast<int16_t>(row), static_cast<int16_t>(column));
    return true;
  } catch (const FatalError& error) {
    EXPECT_EQ(ErrorNumber::kIllegalFunctionCall, error.number);
    return false;
  }
}

TEST(ConsoleStartTest, GeometryFromTheTerminal) {
  const struct {
    TerminalSize terminal;
    bool screen_mode;
    int width, height;
  } kCases[] = {
      {{80, 25}, true, 80, 25},     {{0, 0}, true, 80, 25},  {{132, 43}, true, 132, 43},
      {{300, 400}, true, 255, 255}, {{12, 6}, true, 12, 6},  {{11, 25}, false, 80, 25},
      {{80, 5}, false, 80, 25},     {{0, 24}, true, 80, 25},
  };
  // A dimension of 0 counts as unknown and gives 80 by 25, even if the other one is known, as in
  // 0x24. Sizes above 255 are cut to 255. 12 by 6 is still a screen, while 11 columns or 5 rows
  // give plain lines, with the cursor limits at 80 by 25.
  for (const auto& c : kCases) {
    RecordingPlatform platform;
    platform.terminal_size = c.terminal;
    Console console(platform, true);
    console.Start();
    const std::string label =
        std::to_string(c.terminal.columns) + "x" + std::to_string(c.terminal.rows);
    EXPECT_EQ(c.screen_mode, console.screen_mode()) << label;
    EXPECT_EQ(c.screen_mode ? 1 : 0, platform.echo_stops) << label;
    // The far corner must be accepted and one step beyond it refused in each direction, which pins
    // both limits exactly: for 300x400, row 255 passes and row 256 does not.
    EXPECT_TRUE(MoveAccepted(console, c.height, c.width)) << label;
    EXPECT_FALSE(MoveAccepted(console, c.height + 1, 1)) << label;
    EXPECT_FALSE(MoveAccepted(console, 1, c.width + 1)) << label;
  }
}

// TERM unset, "dumb" or unknown: the plain lines, as for a redirected
// output, whatever the size of the terminal.
TEST(ConsoleStartTest, TerminalThatCannotPlaceItsCursorGetsThePlainLines) {
  RecordingPlatform platform;
  platform.cursor_placeable = false;
  Console console(platform, true);
  console.Start();
  EXPECT_FALSE(console.screen_mode());
  EXPECT_EQ(0, platform.echo_stops);
  console.ClearScreen();
  console.PrintText("Verifying", kLineEnd);
  console.Finish(false);
  EXPECT_EQ("Verifying\r\n", platform.Output());
}

class ScreenConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_.Start();
    console_.ClearScreen();  // the first frame goes out at once
    // Drops the bytes of the first frame, so that a test compares just what its own calls send.
    platform_.writes.clear();
  }

  // Declared before console_, which is constructed from it and writes to it: members are built in
  // this order and destroyed in reverse.
  RecordingPlatform platform_;
  Console console_{platform_, true};
};

TEST_F(ScreenConsoleTest, FirstOperationClearsTheTerminalAndHidesTheCursor) {
  // A separate console, because the fixture's has already drawn its first frame.
  RecordingPlatform platform;
  Console console(platform, true);
  console.Start();
  EXPECT_EQ("", platform.Output()) << "nothing before the screen is touched";
  console.ClearScreen();
  EXPECT_EQ("\x1b[?25l\x1b[m\x1b[H\x1b[2J", platform.Output());
}

TEST_F(ScreenConsoleTest, PrintingIsShownAtMostEveryInterval) {
  platform_.now += 10;
  console_.PrintText("ab", kSemicolon);
  EXPECT_EQ("", platform_.Output());
  platform_.now += 25;
  console_.PrintText("c", kSemicolon);
  // After 10 ms nothing is due; after 35 ms the 30 ms interval has passed and both prints go out
  // in one frame. Automatic wrapping is off while cells are drawn. The last sequence returns to
  // 1;1 because a print ending in a semicolon leaves the display cursor where it was.
  EXPECT_EQ("\x1b[?7l\x1b[1;1Habc\x1b[?7h\x1b[1;1H", platform_.Output());
}

// Prints many to a millisecond read the clock at only some of them: each
// presentation still comes within a few prints of its due time, and no
// sooner.
TEST_F(ScreenConsoleTest, DensePrintingIsShownSoonAfterEachInterval) {
  constexpr int kPrintsPerMillisecond = 1000;
  constexpr int kLatestPrint = 32;  // Presenter::kLongestStride
  const int64_t start = platform_.now;
  int64_t shown_at = start;
  int presentations = 0;
  for (int print = 1; print <= 100 * kPrintsPerMillisecond; ++print) {
    const int64_t now = start + print / kPrintsPerMillisecond;
    platform_.now = now;
    // A print that presents the frame adds to writes, so comparing the count before and after
    // tells which prints did.
    const size_t writes = platform_.writes.size();
    console_.PrintText(print % 2 == 0 ? "x" : "y", kSemicolon);
    if (platform_.writes.size() == writes) {
      const int64_t due = shown_at + 30;
      // Counts the prints made since the frame fell due. With 1000 prints to a millisecond and a
      // frame due at 30, print 30000 counts as 0 and print 30031 as 31, the last one allowed to
      // pass without a presentation.
      const int64_t prints_since_due =
          now < due ? 0 : (now - due) * kPrintsPerMillisecond + print % kPrintsPerMillisecond;
      ASSERT_LT(prints_since_due, kLatestPrint) << "not shown by print " << print;
      continue;
    }
    ASSERT_GE(now - shown_at, 30) << "shown early, at print " << print;
    shown_at = now;
    ++presentations;
  }
  // The run lasts 100 ms, so frames fall due near 30, 60 and 90, and the next would come after the
  // end.
  EXPECT_EQ(presentations, 3);
}

TEST_F(ScreenConsoleTest, BellComesAfterWhatWasPrintedBeforeIt) {
  console_.PrintText("ab", kLineEnd);
  console_.SoundBell();
  // The bell forces the pending frame out first, as a write of its own, although no time has
  // passed. The size is asserted because the next lines index into writes.
  ASSERT_EQ(2u, platform_.writes.size());
  EXPECT_EQ("\x1b[?7l\x1b[1;1Hab\x1b[?7h\x1b[2;1H", platform_.writes[0]);
  EXPECT_EQ("\a", platform_.writes[1]);
  console_.PrintText("\a", kSemicolon);
  EXPECT_EQ("\a", platform_.writes.back()) << "a code 7 in a text sounds too";
}

TEST_F(ScreenConsoleTest, DirectOutputLandsAtTheDisplayCursor) {
  console_.MoveCursor(6, 12);
  console_.PrintText("abc", kSemicolon);  // leaves the display cursor at 6,12
  console_.PrepareForDirectOutput();
  EXPECT_EQ("\x1b[?7l\x1b[6;12Habc\x1b[?7h\x1b[6;12H", platform_.Output());
  platform_.writes.clear();
  console_.Finish(true);
  // The message is taken to have moved the cursor already, so Finish(true) only makes it visible
  // and sends no position.
  EXPECT_EQ("\x1b[?25h", platform_.Output()) << "the cursor stays below the message";
}

TEST_F(ScreenConsoleTest, NormalEndShowsTheCursorAtTheConsoleCursor) {
  console_.MoveCursor(6, 12);
  console_.PrintText("abc", kSemicolon);
  // Unlike direct output, a normal end wants the cursor at column 15, after the text. Drawing has
  // just left it there, so no position is sent between the wrap and the show sequences.
  console_.Finish(false);
  EXPECT_EQ("\x1b[?7l\x1b[6;12Habc\x1b[?7h\x1b[?25h", platform_.Output())
      << "the drawing left the cursor after abc";
}

// A window made smaller gets the whole screen anew, cut at its edges: a
// row longer than the window would otherwise wrap onto the next, and rows
// below it scroll it. Made larger again, it gets the whole screen.
TEST_F(ScreenConsoleTest, RedrawFitsTheTerminalsSizeNow) {
  console_.PrintText("abcdefghijklmnop", kLineEnd);
  console_.MoveCursor(7, 1);
  console_.PrintText("x", kLineEnd);
  // Sends the pending frame now, so that after the clear below only the bytes of Redraw remain.
  console_.PrepareForDirectOutput();
  platform_.writes.clear();
  platform_.terminal_size = {10, 5};
  console_.Redraw();
  EXPECT_EQ("\x1b[?25l\x1b[m\x1b[H\x1b[2J\x1b[?7labcdefghij\x1b[?7h\x1b[5;1H", platform_.Output())
      << "row 7 and the cursor's row 8 lie outside: the cursor on the last row";
  platform_.writes.clear();
  platform_.terminal_size = {80, 25};
  // The text cut off at column 10 and the x on row 7 come back, so the narrow redraw must not have
  // altered the stored screen.
  console_.Redraw();
  EXPECT_EQ("\x1b[?25l\x1b[m\x1b[H\x1b[2J\x1b[?7labcdefghijklmnop\x1b[7;1Hx\x1b[?7h\x1b[8;1H",
            platform_.Output());
}

TEST(ConsoleTest, RedrawBeforeTheScreenIsTouchedWritesNothing) {
  RecordingPlatform platform;
  Console console(platform, true);
  console.Start();
  console.Redraw();
  EXPECT_EQ("", platform.Output());
}

TEST_F(ScreenConsoleTest, TypedKeysAreShownAtOnceAtTheCursor) {
  console_.MoveCursor(7, 1);
  console_.EchoTypedKeys("1,");
  EXPECT_EQ("\x1b[?7l\x1b[7;1H1,\x1b[?7h\x1b[7;1H", platform_.Output());
  platform_.writes.clear();
  console_.EchoTypedKeys("\r");  // Enter ends the line
  // No cell changed, so the frame is a bare cursor move, without the wrap sequences.
  EXPECT_EQ("\x1b[8;1H", platform_.Output());
}

TEST_F(ScreenConsoleTest, GlyphsFollowTheLocale) {
  for (bool utf8 : {true, false}) {
    RecordingPlatform platform;
    // Set before anything is printed, since the console asks for the locale when it first needs
    // it.
    platform.utf8 = utf8;
    Console console(platform, true);
    console.Start();
    console.PrintText("\x01\xc9", kSemicolon);
    console.Finish(false);
    EXPECT_NE(std::string::npos, platform.Output().find(utf8 ? "\u263a\u2554" : "o+")) << utf8;
  }
}

// The locale is asked only once a code whose glyphs differ is shown, and
// then once.
TEST_F(ScreenConsoleTest, TheLocaleIsAskedWhenAGlyphDependsOnIt) {
  RecordingPlatform platform;
  Console console(platform, true);
  console.Start();
  console.PrintText("plain 0123", kLineEnd);
  console.ClearScreen();
  EXPECT_EQ(platform.locale_queries, 0);
  console.PrintText("\xc9", kSemicolon);
  console.ClearScreen();
  console.PrintText("\x01", kSemicolon);
  console.Finish(false);
  // Two codes whose glyphs differ, with a clear between them, still make a single query.
  EXPECT_EQ(platform.locale_queries, 1);
}

TEST(ConsoleTest, EndsWithoutTouchingAnUntouchedTerminal) {
  RecordingPlatform platform;
  Console console(platform, true);
  console.Start();
  console.PrepareForDirectOutput();
  console.Finish(true);
  // A second end is allowed. Neither sends the show-cursor sequence, because the cursor was never
  // hidden.
  console.Finish(false);
  EXPECT_EQ("", platform.Output());
}

class StreamConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { console_.Start(); }

  RecordingPlatform platform_;
  Console console_{platform_, false};
};

TEST_F(StreamConsoleTest, ProgressLinesAsBytes) {
  EXPECT_FALSE(console_.screen_mode());
  console_.ClearScreen();
  console_.MoveCursor(6, 1);
  console_.PrintText("Verifying", kLineEnd);
  console_.MoveCursor(6, 12);
  console_.PrintShort(1, kComma);
  console_.PrintLong(3418, kComma);
  console_.PrintSingle(13.089f, kLineEnd);
  console_.PrintShort(7, kSemicolon);
  console_.PrintText("/", kSemicolon);
  EXPECT_EQ("", platform_.Output()) << "held until a flush point";
  console_.Finish(false);
  // The cursor moves leave no bytes and do not affect the padding. A comma fills to the next
  // multiple of 14 columns, counted from the start of the line: " 1 " takes 3 and gets 11 blanks,
  // " 3418 " takes 6 and gets 8.
  EXPECT_EQ("Verifying\r\n 1 " + std::string(11, ' ') + " 3418 " + std::string(8, ' ') +
                " 13.089 \r\n 7 /",
            platform_.Output());
}

TEST_F(StreamConsoleTest, BellAndDirectOutputComeInOrder) {
  console_.PrintText("a", kSemicolon);
  console_.SoundBell();
  console_.PrintText("b\a", kSemicolon);  // written as a byte, not sounded
  console_.PrepareForDirectOutput();
  console_.Finish(true);
  // SoundBell flushes the "a" and then writes its own byte, whereas the code 7 inside a text stays
  // in the buffer with the "b". Finish(true) finds nothing left and adds no fourth write.
  ASSERT_EQ(3u, platform_.writes.size());
  EXPECT_EQ("a", platform_.writes[0]);
  EXPECT_EQ("\a", platform_.writes[1]);
  EXPECT_EQ("b\a", platform_.writes[2]);
}

TEST_F(StreamConsoleTest, TypedKeysAreLeftToTheTerminalsEcho) {
  // Plain lines leave the terminal's echo running, so writing the keys here would show them twice.
  console_.EchoTypedKeys("1,\r");
  console_.Finish(false);
  EXPECT_EQ("", platform_.Output());
}

TEST_F(StreamConsoleTest, LargeOutputIsNotHeldBackWhole) {
  for (int i = 0; i < 20000; ++i) console_.PrintLong(i, kLineEnd);
  // The lines come to 168,890 bytes, and part of them must have gone out before Finish. The
  // comparison below then shows that the early writes neither lost nor repeated anything.
  EXPECT_FALSE(platform_.writes.empty());
  console_.Finish(false);
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected.append(" ").append(std::to_string(i)).append(" \r\n");
  EXPECT_EQ(expected, platform_.Output());
}

}  // namespace
}  // namespace morvit
