#include "services/console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_picture.h"

namespace morvit {
namespace {

// A 6 x 4 screen keeps the pictures small: rows 1-3 scroll, row 4 does not.
class ScreenTest : public ::testing::Test {
 protected:
  void Put(std::string_view text) {
    for (char c : text) screen_.PutChar(static_cast<uint8_t>(c));
  }
  Screen screen_{6, 4};
};

TEST_F(ScreenTest, FullRowLeavesPendingWrapUntilTheNextCharacter) {
  Put("abcdef");
  EXPECT_EQ(1, screen_.row());
  EXPECT_EQ(7, screen_.column());
  Put("g");
  EXPECT_EQ(Picture(6, 4, {"abcdef", "g"}), screen_.Dump());
  EXPECT_EQ(2, screen_.row());
  EXPECT_EQ(2, screen_.column());
}

TEST_F(ScreenTest, NewLineFromPendingWrapMovesDownOneRowOnly) {
  Put("abcdef");
  screen_.NewLine();
  Put("x");
  EXPECT_EQ(Picture(6, 4, {"abcdef", "x"}), screen_.Dump());
}

TEST_F(ScreenTest, LineEndsScrollAllRowsButTheLast) {
  screen_.SetCursor(4, 1);
  Put("status");
  screen_.SetCursor(1, 1);
  Put("one");
  screen_.NewLine();
  Put("two");
  screen_.NewLine();
  // Row 2 to row 3: no scrolling yet.
  EXPECT_EQ(Picture(6, 4, {"one", "two", "", "status"}), screen_.Dump());
  Put("three");
  screen_.NewLine();
  // From row 3 (H - 1) the region scrolls and the cursor stays on row 3.
  EXPECT_EQ(Picture(6, 4, {"two", "three", "", "status"}), screen_.Dump());
  EXPECT_EQ(3, screen_.row());
  EXPECT_EQ(1, screen_.column());
}

TEST_F(ScreenTest, LineEndOnTheLastRowScrollsTheRegionAndLandsAboveIt) {
  Put("top");
  screen_.SetCursor(4, 1);
  Put("abcdef");
  Put("gh");  // wraps from row 4
  EXPECT_EQ(Picture(6, 4, {"", "", "gh", "abcdef"}), screen_.Dump());
  EXPECT_EQ(3, screen_.row());
}

TEST_F(ScreenTest, PrintingBlanksNothingBeyondItsCells) {
  Put("abcdef");
  screen_.SetCursor(1, 2);
  Put("X");
  screen_.NewLine();
  EXPECT_EQ(Picture(6, 4, {"aXcdef"}), screen_.Dump());
}

TEST_F(ScreenTest, ClearingTheRegionKeepsTheLastRow) {
  Put("abc");
  screen_.SetCursor(4, 3);
  Put("zz");
  screen_.ClearScrollingRegion();
  EXPECT_EQ(Picture(6, 4, {"", "", "", "  zz"}), screen_.Dump());
  EXPECT_EQ(1, screen_.row());
  EXPECT_EQ(1, screen_.column());
  screen_.Clear();
  EXPECT_EQ(Picture(6, 4, {}), screen_.Dump());
}

TEST(ScreenTabTest, BlanksToTheNextStop) {
  const struct {
    int column;
    int row_after;
    int column_after;
  } kCases[] = {
      {1, 1, 9},   {2, 1, 9},   {8, 1, 9},  {9, 1, 17},
      {73, 1, 81}, {80, 1, 81}, {81, 2, 9},  // the pending wrap: onto the next row first
  };
  for (const auto& c : kCases) {
    Screen screen(80, 25);
    screen.SetCursor(1, c.column);
    screen.Tab();
    EXPECT_EQ(c.row_after, screen.row()) << c.column;
    EXPECT_EQ(c.column_after, screen.column()) << c.column;
  }
  // A width that is not a multiple of 8 stops at its pending wrap too.
  Screen narrow(12, 6);
  narrow.SetCursor(1, 10);
  narrow.Tab();
  EXPECT_EQ(13, narrow.column());
}

TEST(ScreenCursorCodesTest, MovesAndTheirStops) {
  enum Move { kRight, kLeft, kUp, kDown };
  const struct {
    Move move;
    int row, column;
    int row_after, column_after;
  } kCases[] = {
      {kRight, 5, 1, 5, 2},     {kRight, 5, 80, 6, 1},    {kRight, 5, 81, 6, 1},
      {kRight, 24, 80, 24, 80}, {kRight, 25, 81, 25, 81}, {kRight, 23, 80, 24, 1},
      {kLeft, 5, 2, 5, 1},      {kLeft, 5, 1, 4, 80},     {kLeft, 5, 81, 5, 80},
      {kLeft, 1, 1, 1, 1},      {kLeft, 25, 1, 25, 1},    {kLeft, 25, 9, 25, 8},
      {kLeft, 24, 1, 23, 80},   {kUp, 5, 7, 4, 7},        {kUp, 1, 7, 1, 7},
      {kUp, 25, 7, 25, 7},      {kUp, 24, 7, 23, 7},      {kDown, 5, 7, 6, 7},
      {kDown, 23, 7, 24, 7},    {kDown, 24, 7, 24, 7},    {kDown, 25, 7, 25, 7},
      {kDown, 1, 81, 2, 81},
  };
  for (const auto& c : kCases) {
    Screen screen(80, 25);
    screen.SetCursor(c.row, c.column);
    switch (c.move) {
      case kRight:
        screen.CursorRight();
        break;
      case kLeft:
        screen.CursorLeft();
        break;
      case kUp:
        screen.CursorUp();
        break;
      case kDown:
        screen.CursorDown();
        break;
    }
    EXPECT_EQ(c.row_after, screen.row())
        << "move " << c.move << " from " << c.row << "," << c.column;
    EXPECT_EQ(c.column_after, screen.column())
        << "move " << c.move << " from " << c.row << "," << c.column;
    EXPECT_EQ(Picture(80, 25, {}), screen.Dump()) << "cursor moves write nothing";
  }
}

}  // namespace
}  // namespace morvit

namespace morvit {
namespace {

TEST(ScreenPutCharsTest, IsPutCharForEachCode) {
  // From several cursors of a 6 x 4 screen: inside a row, up to its end,
  // across the pending wrap, and through the scrolling of the last rows.
  const struct {
    int row, column;
    std::string codes;
  } kCases[] = {
      {1, 1, "abc"},
      {1, 4, "abc"},
      {1, 5, "abcd"},
      {1, 7, "ab"},
      {2, 2, "abcdefghijklmnop"},
      {3, 6, "xyz"},
      {4, 1, "abcdefgh"},
      {4, 7, ""},
      // Four cells are made at once: runs of four, five and six in a row.
      {1, 1, "abcd"},
      {2, 2, "\x01\xff\x80 q"},
      {3, 1, "\xb0\xb1\xb2\xdb\x07\x1b"},
  };
  for (const auto& c : kCases) {
    Screen one_by_one(6, 4);
    Screen at_once(6, 4);
    for (Screen* screen : {&one_by_one, &at_once}) {
      for (int i = 0; i < 24; ++i) screen->PutChar(static_cast<uint8_t>('A' + i));
      screen->SetCursor(c.row, c.column);
    }
    for (char code : c.codes) one_by_one.PutChar(static_cast<uint8_t>(code));
    at_once.PutChars(c.codes);
    EXPECT_EQ(at_once.Dump(), one_by_one.Dump()) << c.row << "," << c.column << " " << c.codes;
    EXPECT_EQ(at_once.row(), one_by_one.row()) << c.codes;
    EXPECT_EQ(at_once.column(), one_by_one.column()) << c.codes;
  }
}

// Blanks from the same cursors, and runs of them across rows and the
// scrolling of the last ones.
TEST(ScreenPutCharsTest, PutBlanksIsPutCharOfBlanks) {
  const struct {
    int row, column, count;
  } kCases[] = {
      {1, 1, 0}, {1, 1, 4}, {1, 2, 5}, {1, 5, 2}, {1, 7, 1}, {2, 3, 9}, {4, 1, 14}, {3, 6, -2},
  };
  for (const auto& c : kCases) {
    Screen one_by_one(6, 4);
    Screen at_once(6, 4);
    for (Screen* screen : {&one_by_one, &at_once}) {
      for (int i = 0; i < 24; ++i) screen->PutChar(static_cast<uint8_t>('A' + i));
      screen->SetCursor(c.row, c.column);
    }
    for (int i = 0; i < c.count; ++i) one_by_one.PutChar(' ');
    at_once.PutBlanks(c.count);
    EXPECT_EQ(at_once.cells(), one_by_one.cells()) << c.row << "," << c.column << " " << c.count;
    EXPECT_EQ(at_once.row(), one_by_one.row()) << c.count;
    EXPECT_EQ(at_once.column(), one_by_one.column()) << c.count;
  }
}

}  // namespace
}  // namespace morvit
