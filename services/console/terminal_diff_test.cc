/*
 * Pins the exact bytes TerminalDiff returns for small frames. Each test draws on a 10 by 4 Screen
 * and compares the result with a literal string; a TerminalFrame holds its own copy of the cells,
 * so one taken earlier keeps the older picture while drawing goes on.
 */
#include "services/console/terminal_diff.h"

#include <gtest/gtest.h>

#include <string>

namespace morvit {
namespace {

constexpr char kFirst[] = "\x1b[?25l\x1b[m\x1b[H\x1b[2J";

class TerminalDiffTest : public ::testing::Test {
 protected:
  void Put(int row, int column, std::string_view text) {
    screen_.SetCursor(row, column);
    for (char c : text) screen_.PutChar(static_cast<uint8_t>(c));
  }
  TerminalFrame Frame(int row = 1, int column = 1) { return FrameOf(screen_, row, column); }

  Screen screen_{10, 4};
};

TEST_F(TerminalDiffTest, FirstFrameClearsAndDrawsWhatIsNotBlank) {
  EXPECT_EQ(std::string(kFirst), TerminalDiff(nullptr, Frame(), true));
  EXPECT_EQ(std::string(kFirst) + "\x1b[4;1H", TerminalDiff(nullptr, Frame(4, 1), true));
  // "ab" needs no move because the clear leaves the cursor at row 1, column 1.
  Put(1, 1, "ab");
  Put(3, 9, "yz");
  EXPECT_EQ(std::string(kFirst) + "\x1b[?7lab\x1b[3;9Hyz\x1b[?7h\x1b[2;5H",
            TerminalDiff(nullptr, Frame(2, 5), true));
}

TEST_F(TerminalDiffTest, OnlyChangesAreSent) {
  Put(2, 1, "abcdefghij");
  // Every diff below starts from this frame, so the changed cells add up from one check to the
  // next.
  TerminalFrame before = Frame(2, 1);
  EXPECT_EQ("", TerminalDiff(&before, Frame(2, 1), true));
  EXPECT_EQ("\x1b[3;4H", TerminalDiff(&before, Frame(3, 4), true)) << "the cursor alone";

  Put(2, 3, "C");
  EXPECT_EQ("\x1b[?7l\x1b[2;3HC\x1b[?7h\x1b[2;1H", TerminalDiff(&before, Frame(2, 1), true));
  Put(2, 6, "F");  // two cells apart: cheaper to rewrite the cells between
  // After C the cursor is at column 4, so d and e are sent again; F leaves it at column 7, where
  // the frame wants it, and no move follows.
  EXPECT_EQ("\x1b[?7l\x1b[2;3HCdeF\x1b[?7h", TerminalDiff(&before, Frame(2, 7), true));
  Put(2, 10, "J");  // after the last column the cursor is not trusted
  Put(3, 1, "k");
  // From column 7 to 10 is a gap of 3, the longest that is still rewritten.
  EXPECT_EQ("\x1b[?7l\x1b[2;3HCdeFghiJ\x1b[3;1Hk\x1b[?7h\x1b[4;1H",
            TerminalDiff(&before, Frame(4, 1), true));
}

TEST_F(TerminalDiffTest, GlyphsInUtf8OrAscii) {
  TerminalFrame before = Frame();
  Put(1, 1, "\x03\xb0");
  // With a previous frame of the same size the cursor's place counts as unknown, so even row 1,
  // column 1 gets a move.
  EXPECT_EQ("\x1b[?7l\x1b[1;1H\u2665\u2591\x1b[?7h\x1b[1;1H", TerminalDiff(&before, Frame(), true));
  EXPECT_EQ("\x1b[?7l\x1b[1;1H*#\x1b[?7h\x1b[1;1H", TerminalDiff(&before, Frame(), false));
}

TEST_F(TerminalDiffTest, AnotherSizeStartsAFirstFrame) {
  TerminalFrame before = Frame();
  Screen larger(12, 4);
  EXPECT_EQ(std::string(kFirst), TerminalDiff(&before, FrameOf(larger, 1, 1), true));
}

}  // namespace
}  // namespace morvit
