#include "services/console/printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "services/console/number_format.h"
#include "services/runtime/program_end.h"
#include "testing/test_picture.h"

namespace morvit {
namespace {

using enum PrintSeparator;

std::string Number(int32_t value) { return FormatInteger(value) + " "; }

class ScreenPrinterTest : public ::testing::Test {
 protected:
  std::string Dump() { return printer_.screen().Dump(); }
  int Row() { return printer_.screen().row(); }
  int Column() { return printer_.screen().column(); }

  int bells_ = 0;
  Printer printer_{80, 25, true, [this] { ++bells_; }};
};

TEST_F(ScreenPrinterTest, FitRule) {
  const struct {
    int column;
    size_t length;
    int row_after, column_after;
  } kCases[] = {
      {77, 5, 6, 6},     // " 123 " in the 4 cells left: on the next row
      {76, 5, 5, 81},    // fits exactly, leaving the pending wrap
      {81, 0, 5, 81},    // an empty item always fits
      {81, 1, 6, 2},     // anything else goes to the next row
      {1, 80, 5, 81},    // a whole row
      {1, 81, 6, 2},     // longer than a row from column 1: wraps
      {2, 80, 6, 81},    // longer than the room: the line ends first
      {10, 100, 7, 21},  // longer than a row: from column 1 of the next row
  };
  for (const auto& c : kCases) {
    printer_.ClearScreen();
    printer_.MoveCursor(5, std::min(c.column, 80));
    if (c.column == 81) printer_.PrintItem("x", kSemicolon);
    printer_.PrintItem(std::string(c.length, '#'), kSemicolon);
    EXPECT_EQ(c.row_after, Row()) << c.length << " at " << c.column;
    EXPECT_EQ(c.column_after, Column()) << c.length << " at " << c.column;
  }
}

TEST_F(ScreenPrinterTest, LongTextBeginsAtColumnOneAndWraps) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('0' + i % 10);
  printer_.MoveCursor(2, 10);
  printer_.PrintItem(text, kSemicolon);
  EXPECT_EQ(Picture(80, 25, {"", "", text.substr(0, 80), text.substr(80)}), Dump());
}

TEST_F(ScreenPrinterTest, LineEndAfterAFullRowMovesDownOneRow) {
  printer_.MoveCursor(3, 1);
  printer_.PrintItem(std::string(80, 'a'), kLineEnd);
  printer_.PrintItem("b", kSemicolon);
  EXPECT_EQ(Picture(80, 25, {"", "", std::string(80, 'a'), "b"}), Dump());
}

TEST_F(ScreenPrinterTest, NumbersCarryTheirSignPositionAndOneBlank) {
  printer_.PrintItem(Number(7), kSemicolon);
  printer_.PrintItem("/", kSemicolon);
  EXPECT_EQ(Picture(80, 25, {" 7 /"}), Dump());
}

TEST_F(ScreenPrinterTest, CommaMovesToTheNextZoneOrEndsTheLine) {
  const struct {
    int column;
    int row_after, column_after;
  } kCases[] = {
      {1, 5, 15},  {2, 5, 15}, {14, 5, 15}, {15, 5, 29}, {29, 5, 43}, {43, 5, 57}, {44, 5, 57},
      {56, 5, 57}, {57, 6, 1}, {70, 6, 1},  {71, 6, 1},  {80, 6, 1},  {81, 6, 1},  // the pending
                                                                                   // wrap
  };
  for (const auto& c : kCases) {
    printer_.ClearScreen();
    printer_.MoveCursor(5, 1);
    printer_.PrintItem(std::string(80, '.'), kSemicolon);
    printer_.MoveCursor(5, std::min(c.column, 80));
    if (c.column == 81) printer_.PrintItem(".", kSemicolon);
    printer_.PrintItem("", kComma);
    EXPECT_EQ(c.row_after, Row()) << c.column;
    EXPECT_EQ(c.column_after, Column()) << c.column;
    // The blanks of the zone, and none when the line ends instead.
    std::string row5(80, '.');
    if (c.row_after == 5)
      row5.replace(c.column - 1, c.column_after - c.column, c.column_after - c.column, ' ');
    EXPECT_EQ(Picture(80, 25, {"", "", "", "", row5}), Dump()) << c.column;
  }
}

TEST_F(ScreenPrinterTest, ProgressRowLaysOutInZones) {
  printer_.MoveCursor(6, 12);
  printer_.PrintItem(Number(1), kComma);
  printer_.PrintItem(Number(3418), kComma);
  printer_.PrintItem(FormatSingle(13.089f) + " ", kLineEnd);
  EXPECT_EQ(Picture(80, 25,
                    {"", "", "", "", "",
                     std::string(11, ' ') + " 1 " + std::string(14, ' ') + " 3418 " +
                         std::string(8, ' ') + " 13.089 "}),
            Dump());
  EXPECT_EQ(7, Row());
  EXPECT_EQ(1, Column());

  // Any counter and any position leave the next item at columns 29 and 43.
  for (int32_t counter : {1, 9, 99, 999, 9999, 32767, -32768}) {
    for (int32_t position : {1, 12, 99999, 2147483647, -2147483647 - 1}) {
      printer_.MoveCursor(6, 12);
      printer_.PrintItem(Number(counter), kComma);
      EXPECT_EQ(29, Column()) << counter;
      printer_.PrintItem(Number(position), kComma);
      EXPECT_EQ(43, Column()) << counter << " " << position;
    }
  }
}

TEST_F(ScreenPrinterTest, ShorterItemLeavesTheTailOfALongerOne) {
  printer_.MoveCursor(6, 43);
  printer_.PrintItem(FormatSingle(482.063f) + " ", kSemicolon);
  printer_.MoveCursor(6, 43);
  printer_.PrintItem(Number(256), kSemicolon);
  EXPECT_EQ(Picture(80, 25, {"", "", "", "", "", std::string(42, ' ') + " 256 063 "}), Dump());
}

TEST_F(ScreenPrinterTest, LineEndsScrollRowsOneToTwentyFourOnly) {
  printer_.MoveCursor(25, 1);
  printer_.PrintItem("bottom", kSemicolon);
  printer_.MoveCursor(1, 1);
  printer_.PrintItem("first", kLineEnd);
  printer_.MoveCursor(23, 1);
  printer_.PrintItem("23", kLineEnd);
  EXPECT_EQ(24, Row());
  EXPECT_EQ(std::string("first"), Dump().substr(0, 5)) << "a line end on row 23 scrolls nothing";
  printer_.PrintItem("24", kLineEnd);
  EXPECT_EQ(24, Row());
  std::string expected = Picture(80, 25, {});
  expected.replace(81 * 21, 2, "23");
  expected.replace(81 * 22, 2, "24");
  expected.replace(81 * 24, 6, "bottom");
  EXPECT_EQ(expected, Dump());
}

TEST_F(ScreenPrinterTest, ControlCodesInsideTexts) {
  const struct {
    const char* text;
    const char* row1;
    const char* row2;
    int row_after, column_after;
    int bells;
  } kCases[] = {
      {"ab\acd", "abcd", "", 1, 5, 1},
      {"ab\tc", "ab      c", "", 1, 10, 0},
      {"ab\ncd", "ab", "cd", 2, 3, 0},
      {"ab\rcd", "ab", "cd", 2, 3, 0},
      {"abc\vX", "Xbc", "", 1, 2, 0},
      {"ab\x1c"
       "X",
       "ab X", "", 1, 5, 0},
      {"ab\x1d"
       "X",
       "aX", "", 1, 3, 0},
      {"a\x1f"
       "b",
       "a", " b", 2, 3, 0},
      {"a\n\x1e"
       "b",
       "b", "", 1, 2, 0},
      // Everything else is a glyph, the other codes below 32 included.
      {"\x01\x08\x1b\x7f\xff", "\x01\x08\x1b\x7f\xff", "", 1, 6, 0},
  };
  for (const auto& c : kCases) {
    printer_.ClearScreen();
    bells_ = 0;
    printer_.PrintItem(c.text, kSemicolon);
    EXPECT_EQ(Picture(80, 25, {c.row1, c.row2}), Dump()) << c.text;
    EXPECT_EQ(c.row_after, Row()) << c.text;
    EXPECT_EQ(c.column_after, Column()) << c.text;
    EXPECT_EQ(c.bells, bells_) << c.text;
  }
}

TEST_F(ScreenPrinterTest, FormFeedClearsAllRowsButTheLast) {
  printer_.PrintItem("top", kSemicolon);
  printer_.MoveCursor(25, 1);
  printer_.PrintItem("bottom\fX", kSemicolon);
  EXPECT_EQ(Picture(80, 25, {"X", "", "", "", "", "", "", "", "", "", "", "",      "",
                             "",  "", "", "", "", "", "", "", "", "", "", "bottom"}),
            Dump());
}

TEST_F(ScreenPrinterTest, DisplayCursorFollowsLineEndsMovesAndControlCodesOnly) {
  printer_.MoveCursor(3, 5);
  printer_.PrintItem("abc", kSemicolon);
  EXPECT_EQ(3, printer_.display_row());
  EXPECT_EQ(5, printer_.display_column()) << "not after ordinary characters";
  printer_.PrintItem(std::string(90, 'x'), kSemicolon);  // fit rule, then a wrap
  EXPECT_EQ(4, printer_.display_row());
  EXPECT_EQ(1, printer_.display_column()) << "the fit rule's line end, not the wrap";
  printer_.PrintItem("", kLineEnd);
  EXPECT_EQ(6, printer_.display_row());
  printer_.PrintItem("ab\x1c", kSemicolon);
  EXPECT_EQ(4, printer_.display_column()) << "after a control code";
  printer_.MoveCursor(9, 70);
  printer_.PrintItem("0123456789", kSemicolon);  // to the pending wrap
  printer_.PrintItem("\x1e", kSemicolon);
  EXPECT_EQ(8, printer_.display_row());
  EXPECT_EQ(80, printer_.display_column()) << "never beyond the last column";
  printer_.ClearScreen();
  EXPECT_EQ(1, printer_.display_row());
  EXPECT_EQ(1, printer_.display_column());
}

TEST_F(ScreenPrinterTest, MoveCursorRange) {
  const struct {
    int row, column;
    bool accepted;
  } kCases[] = {
      {25, 1, true}, {1, 80, true},  {1, 1, true},   {25, 80, true},
      {0, 1, false}, {26, 1, false}, {-1, 1, false}, {300, 1, false},
      {1, 0, false}, {1, 81, false}, {1, -1, false}, {1, 256, false},
  };
  for (const auto& c : kCases) {
    printer_.MoveCursor(7, 7);
    try {
      printer_.MoveCursor(c.row, c.column);
      EXPECT_TRUE(c.accepted) << c.row << "," << c.column;
      EXPECT_EQ(c.row, Row());
      EXPECT_EQ(c.column, Column());
    } catch (const FatalError& error) {
      EXPECT_FALSE(c.accepted) << c.row << "," << c.column;
      EXPECT_EQ(ErrorNumber::kIllegalFunctionCall, error.number);
      EXPECT_EQ(7, Row()) << "the cursor does not move";
      EXPECT_EQ(7, Column());
    }
  }
}

class StreamPrinterTest : public ::testing::Test {
 protected:
  std::string Take() {
    std::string bytes(printer_.stream().pending());
    printer_.stream().ClearPending();
    return bytes;
  }

  Printer printer_{80, 25, false, [] { ADD_FAILURE() << "no bell sounds in stream mode"; }};
};

TEST_F(StreamPrinterTest, LineEndsAreCrLfAndNothingWraps) {
  printer_.PrintItem("Verifying", kLineEnd);
  printer_.PrintItem("a\rb\nc", kSemicolon);
  EXPECT_EQ(2, printer_.stream().column());
  printer_.PrintItem(std::string(100, 'x'), kSemicolon);  // the fit rule's CR LF, then whole
  printer_.PrintItem(Number(5), kLineEnd);                // no room below 0: CR LF first
  EXPECT_EQ("Verifying\r\na\r\nb\r\nc\r\n" + std::string(100, 'x') + "\r\n 5 \r\n", Take());
}

TEST_F(StreamPrinterTest, ControlCodesAreBytesAndMoveTheColumn) {
  const struct {
    std::string text;
    int column_after;
  } kCases[] = {
      {"a\tb", 10},
      {"\t", 9},
      {"12345678\t", 17},
      {"abc\v", 1},
      {"abc\f", 1},
      {"a\ab", 4},
      {"a\x1c\x1d\x1e\x1f", 6},
      {std::string(300, 'y'), 45},
      {std::string(255, 'y'), 0},  // the column is kept in eight bits
  };
  for (const auto& c : kCases) {
    printer_.PrintItem("", kLineEnd);
    Take();
    printer_.PrintItem(c.text, kSemicolon);
    EXPECT_EQ(c.column_after, printer_.stream().column()) << c.text;
    EXPECT_EQ(c.text, Take());
  }
}

TEST_F(StreamPrinterTest, ZonesUseTheStreamColumn) {
  const struct {
    size_t length;  // of the item before the comma
    std::string blanks;
  } kCases[] = {
      {3, std::string(11, ' ')},
      {14, std::string(14, ' ')},
      {55, " "},
      {56, "\r\n"},
      {90, "\r\n"},
      // Past column 256 the column starts again at 1: a zone fits again.
      {256 + 3, std::string(11, ' ')},
  };
  for (const auto& c : kCases) {
    printer_.PrintItem("", kLineEnd);
    Take();
    printer_.PrintItem(std::string(c.length, 'z'), kComma);
    EXPECT_EQ(std::string(c.length, 'z') + c.blanks, Take()) << c.length;
  }
}

TEST_F(StreamPrinterTest, ClearAndMovesWriteNothing) {
  printer_.PrintItem("abc", kSemicolon);
  Take();
  printer_.ClearScreen();
  printer_.MoveCursor(25, 80);
  EXPECT_EQ("", Take());
  EXPECT_EQ(4, printer_.stream().column());
  EXPECT_EQ(Picture(80, 25, {}), printer_.screen().Dump()) << "prints do not reach the screen";
  EXPECT_THROW(printer_.MoveCursor(26, 1), FatalError);
}

// A plain text printed without the look for control codes lands as
// PrintItem puts it, in both modes: generated runs of items of every length
// up to more than a row, with every separator, from every column.
TEST(PlainItemTest, LandsAsPrintItemPutsIt) {
  std::mt19937 random(1994);
  for (const bool screen_mode : {true, false}) {
    Printer plain(80, 25, screen_mode, [] {});
    Printer reference(80, 25, screen_mode, [] {});
    for (int item = 0; item < 5000; ++item) {
      const size_t length = random() % 8 == 0 ? random() % 200 : random() % 16;
      std::string text;
      for (size_t k = 0; k < length; ++k) text += static_cast<char>(32 + random() % 224);
      const auto separator = static_cast<PrintSeparator>(random() % 3);
      plain.PrintPlainItem(text, separator);
      reference.PrintItem(text, separator);
      ASSERT_EQ(plain.screen().Dump(), reference.screen().Dump()) << item;
      ASSERT_EQ(plain.screen().column(), reference.screen().column()) << item;
      ASSERT_EQ(plain.screen().row(), reference.screen().row()) << item;
      ASSERT_EQ(plain.stream().pending(), reference.stream().pending()) << item;
      ASSERT_EQ(plain.stream().column(), reference.stream().column()) << item;
    }
  }
}

// The stream's short way for progress row items gives the bytes and the
// column of the general rules wherever it takes an item: on every width,
// from every stream column (the line's end and the column's wrap past 255
// included), for every length it takes and one more, with every separator.
// Where it declines, it must have written nothing.
TEST(PlainItemTest, InLineWayWritesWhatTheGeneralRulesWrite) {
  using Length = std::string::size_type;
  const std::string digits = " 1234567.890123456";
  for (int width = 2; width <= 255; ++width) {
    Printer quick(width, 25, false, [] {});
    Printer general(width, 25, false, [] {});
    for (int position = 0; position <= 255; ++position) {
      for (Length length = 0; length <= StreamOutput::kLongestInLineText + 1; ++length) {
        for (const auto separator : {kComma, kSemicolon, kLineEnd}) {
          for (Printer* printer : {&quick, &general}) {
            printer->PrintItem("", kLineEnd);
            printer->stream().ClearPending();
            printer->PrintItem(std::string(static_cast<Length>(position), 'x'), kSemicolon);
          }
          const std::string text = digits.substr(0, length);
          const std::string before(quick.stream().pending());
          if (!quick.PrintPlainItemInLine(text, separator)) {
            ASSERT_EQ(before, quick.stream().pending()) << width << " " << position;
            quick.PrintPlainItem(text, separator);
          }
          general.PrintItem(text, separator);
          ASSERT_EQ(general.stream().pending(), quick.stream().pending())
              << "width " << width << ", position " << position << ", length " << length
              << ", separator " << static_cast<int>(separator);
          ASSERT_EQ(general.stream().column(), quick.stream().column())
              << "width " << width << ", position " << position << ", length " << length;
        }
      }
    }
  }
}

// The same for a number's short way, its digits made in the stream: every
// digit count and both signs, against the general rules for its text.
TEST(PlainItemTest, InLineNumbersWriteWhatTheGeneralRulesWrite) {
  const int32_t kValues[] = {
      0,      7,      -7,      42,       -99,       100,        9999,
      -12345, 654321, 1000000, -9999999, 123456789, 2147483647, -2147483647 - 1};
  for (int width = 2; width <= 255; width += 7) {
    Printer quick(width, 25, false, [] {});
    Printer general(width, 25, false, [] {});
    for (int position = 0; position <= 255; ++position) {
      for (const int32_t value : kValues) {
        for (const auto separator : {kComma, kSemicolon, kLineEnd}) {
          for (Printer* printer : {&quick, &general}) {
            printer->PrintItem("", kLineEnd);
            printer->stream().ClearPending();
            printer->PrintItem(std::string(static_cast<size_t>(position), 'x'), kSemicolon);
          }
          const std::string text = FormatInteger(value) + " ";
          const std::string before(quick.stream().pending());
          if (!quick.PrintLongInLine(value, separator)) {
            ASSERT_EQ(before, quick.stream().pending()) << width << " " << position;
            quick.PrintPlainItem(text, separator);
          }
          general.PrintItem(text, separator);
          ASSERT_EQ(general.stream().pending(), quick.stream().pending())
              << "width " << width << ", position " << position << ", value " << value
              << ", separator " << static_cast<int>(separator);
          ASSERT_EQ(general.stream().column(), quick.stream().column())
              << "width " << width << ", position " << position << ", value " << value;
        }
      }
    }
  }
}

// On the screen the short ways leave the cells, the cursor and the display
// cursor as the general rules do: on narrow and wide screens, from every
// column of a middle row and of the last two (whose line ends scroll, or do
// not), the pending wrap included, for texts that fit, just fit and do not,
// numbers of every digit count, and every separator. Where a short way
// declines, it must have changed nothing.
TEST(PlainItemTest, InLineWaysOnTheScreenWriteWhatTheGeneralRulesWrite) {
  const std::string digits = " 1234567.890123456789012345678901234567890";
  const int32_t kValues[] = {0, -7, 42, 100, -12345, 1000000, 2147483647, -2147483647 - 1};
  for (const int width : {2, 13, 14, 15, 28, 29, 40, 80}) {
    for (const int row : {3, 24, 25}) {
      Printer quick(width, 25, true, [] {});
      Printer general(width, 25, true, [] {});
      // The items: texts of every length up to one past the row, then the
      // numbers' texts.
      std::vector<std::string> texts;
      for (size_t length = 0; length <= std::min<size_t>(digits.size(), width + 1); ++length) {
        texts.push_back(digits.substr(0, length));
      }
      const size_t numbers_from = texts.size();
      for (const int32_t value : kValues) texts.push_back(FormatInteger(value) + " ");
      for (int column = 1; column <= width + 1; ++column) {
        for (size_t item = 0; item < texts.size(); ++item) {
          for (const auto separator : {kComma, kSemicolon, kLineEnd}) {
            for (Printer* printer : {&quick, &general}) {
              printer->ClearScreen();
              printer->PrintItem("rows above", kLineEnd);
              printer->MoveCursor(row, std::min(column, width));
              // The pending wrap: a character in column W.
              if (column == width + 1) printer->PrintItem("w", kSemicolon);
            }
            const std::string before = quick.screen().Dump();
            const int column_before = quick.screen().column();
            const std::string& text = texts[item];
            const bool number = item >= numbers_from;
            const bool taken = number
                                   ? quick.PrintLongInLine(kValues[item - numbers_from], separator)
                                   : quick.PrintPlainItemInLine(text, separator);
            if (!taken) {
              ASSERT_EQ(before, quick.screen().Dump());
              ASSERT_EQ(column_before, quick.screen().column());
              quick.PrintPlainItem(text, separator);
            }
            general.PrintItem(text, separator);
            const std::string where = "width " + std::to_string(width) + ", row " +
                                      std::to_string(row) + ", column " + std::to_string(column) +
                                      ", text \"" + text + "\", separator " +
                                      std::to_string(static_cast<int>(separator));
            ASSERT_EQ(general.screen().Dump(), quick.screen().Dump()) << where;
            ASSERT_EQ(general.screen().row(), quick.screen().row()) << where;
            ASSERT_EQ(general.screen().column(), quick.screen().column()) << where;
            ASSERT_EQ(general.display_row(), quick.display_row()) << where;
            ASSERT_EQ(general.display_column(), quick.display_column()) << where;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvit
