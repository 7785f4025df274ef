// The terminal bytes checked end to end: frames drawn into a real terminal
// emulator, whose cells must then read as the frames' glyphs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/console/console.h"
#include "services/console/cp437.h"
#include "services/console/number_format.h"
#include "services/console/printer.h"
#include "services/console/screen.h"
#include "services/console/terminal_diff.h"
#include "testing/recording_platform.h"
#include "testing/required_component.h"
#include "testing/tmux_session.h"

namespace morvit {
namespace {

std::vector<std::string> ExpectedRows(const Screen& screen, bool utf8) {
  std::vector<std::string> rows;
  for (int r = 1; r <= screen.height(); ++r) {
    std::string row;
    for (int c = 1; c <= screen.width(); ++c) row += Cp437Glyph(screen.cell(r, c).code, utf8);
    rows.push_back(row);
  }
  return rows;
}

void Put(Screen* screen, int row, int column, std::string_view text) {
  screen->SetCursor(row, column);
  for (char c : text) screen->PutChar(static_cast<uint8_t>(c));
}

TEST(TerminalDiffTmuxTest, TerminalShowsTheFrames) {
  MORVIT_REQUIRE_COMPONENT(TmuxSession::Available(), "tmux");

  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "ASCII");
    // First frame: text, every code 0-255 as a glyph (eight rows of 32),
    // and the last cell of the first and the last row written, which must
    // neither wrap nor scroll.
    Screen screen(80, 25);
    Put(&screen, 1, 1, " Morvit");
    Put(&screen, 1, 80, "#");
    for (int code = 0; code < 256; ++code) {
      Put(&screen, 3 + code / 32, 5 + 2 * (code % 32), std::string(1, static_cast<char>(code)));
    }
    Put(&screen, 25, 70, "last row .#");
    TerminalFrame first = FrameOf(screen, 12, 1);

    // Second frame: the region scrolled by a line end on row 24, a shorter
    // item over a longer one, and a cell changed in the middle of a row.
    Put(&screen, 20, 43, " 482.063 ");
    screen.SetCursor(24, 1);
    screen.NewLine();
    Put(&screen, 19, 43, " 256 ");
    Put(&screen, 5, 40, "\xdb");
    TerminalFrame second = FrameOf(screen, 19, 48);

    TmuxSession tmux;
    tmux.WriteFile("frames", TerminalDiff(nullptr, first, utf8) +
                                 TerminalDiff(&first, second, utf8) + kShowCursor);
    ASSERT_TRUE(tmux.Start("cat frames", {.fill = '~'}));
    ASSERT_EQ(0, tmux.WaitForExit());

    std::vector<std::string> shown = tmux.Screen();
    std::vector<std::string> expected = ExpectedRows(screen, utf8);
    ASSERT_EQ(expected.size(), shown.size());
    for (size_t row = 0; row < expected.size(); ++row) {
      EXPECT_EQ(expected[row], shown[row]) << "row " << row + 1;
    }
    EXPECT_EQ((TmuxCursor{19, 48, true}), tmux.Cursor());
  }
}

// A console run as the program makes one (banner, scrolling, a progress
// row rewritten many times, texts with glyphs, the normal end), with the
// clock moving so that only some states are drawn. The terminal must end
// up showing the same cells as a printer given the same calls.
TEST(TerminalDiffTmuxTest, ConsoleOutputShowsTheModel) {
  MORVIT_REQUIRE_COMPONENT(TmuxSession::Available(), "tmux");
  using enum PrintSeparator;

  RecordingPlatform platform;
  Console console(platform, true);
  console.Start();
  Printer model(80, 25, true, [] {});
  auto text = [&](std::string_view item, PrintSeparator separator) {
    console.PrintText(item, separator);
    model.PrintItem(item, separator);
  };
  auto move = [&](int row, int column) {
    console.MoveCursor(static_cast<int16_t>(row), static_cast<int16_t>(column));
    model.MoveCursor(row, column);
  };
  console.ClearScreen();
  model.ClearScreen();
  text(" Morvit", kLineEnd);
  text("\xc9\xcd\xcd\xbb \x01 caf\x82", kLineEnd);
  move(25, 1);
  text("row 25 stays", kSemicolon);
  move(6, 1);
  for (int32_t record = 1; record <= 300; ++record) {
    platform.now += 7;
    move(6, 12);
    console.PrintLong(record, kComma);
    model.PrintItem(FormatInteger(record) + " ", kComma);
    console.PrintSingle(static_cast<float>(record) / 7, kLineEnd);
    model.PrintItem(FormatSingle(static_cast<float>(record) / 7) + " ", kLineEnd);
  }
  move(20, 1);
  for (int line = 0; line < 8; ++line) text("line " + std::to_string(line), kLineEnd);
  text(std::string(85, '='), kSemicolon);
  console.Finish(false);

  TmuxSession tmux;
  tmux.WriteFile("output", platform.Output());
  ASSERT_TRUE(tmux.Start("cat output", {.fill = '~'}));
  ASSERT_EQ(0, tmux.WaitForExit());
  std::vector<std::string> shown = tmux.Screen();
  std::vector<std::string> expected = ExpectedRows(model.screen(), true);
  for (size_t row = 0; row < expected.size(); ++row) {
    EXPECT_EQ(expected[row], shown[row]) << "row " << row + 1;
  }
  EXPECT_EQ((TmuxCursor{model.screen().row(), model.screen().column(), true}), tmux.Cursor());
}

}  // namespace
}  // namespace morvit
