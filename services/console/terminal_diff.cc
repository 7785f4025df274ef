#include "services/console/terminal_diff.h"

#include <cstring>

#include "services/console/cp437.h"

namespace morvit {
namespace {

constexpr char kAutoWrapOff[] = "\x1b[?7l";
constexpr char kAutoWrapOn[] = "\x1b[?7h";
// Hide the cursor, default colours, home, clear the whole screen.
constexpr char kStartFirstFrame[] = "\x1b[?25l\x1b[m\x1b[H\x1b[2J";

// Rows are compared as bytes: a cell is its two bytes and nothing more.
static_assert(sizeof(Cell) == 2);

// Rewriting a few unchanged cells is shorter than a cursor move over them.
constexpr int kLongestGapToRewrite = 3;

void AppendMove(int row, int column, std::string* out) {
  *out += "\x1b[";
  *out += std::to_string(row);
  *out += ';';
  *out += std::to_string(column);
  *out += 'H';
}

}  // namespace

TerminalFrame FrameOf(const Screen& screen, int cursor_row, int cursor_column) {
  return TerminalFrame{screen.width(), screen.height(), screen.cells(), cursor_row, cursor_column};
}

std::string TerminalDiff(const TerminalFrame* last, const TerminalFrame& next, bool utf8) {
  std::string out;
  const bool first = last == nullptr || last->width != next.width || last->height != next.height;
  // What the terminal shows before: after the clear of a first frame, blanks.
  const std::vector<Cell> blank(next.cells.size());
  const std::vector<Cell>& before = first ? blank : last->cells;
  if (first) out += kStartFirstFrame;

  // Where the terminal's cursor is known to stand; 0 when unknown (after a
  // cell in the last column, where terminals differ).
  int at_row = first ? 1 : 0;
  int at_column = 1;
  bool drawn = false;
  auto draw = [&](int row, int column) {
    const Cell& cell = next.cells[(row - 1) * next.width + (column - 1)];
    // Every cell has the normal attribute: the terminal's default colours.
    out += Cp437Glyph(cell.code, utf8);
    at_row = column == next.width ? 0 : row;
    at_column = column + 1;
  };
  for (int row = 1; row <= next.height; ++row) {
    // Most rows are as they were: a run changes its progress row and little
    // else between two presentations.
    const size_t row_start = static_cast<size_t>(row - 1) * next.width;
    if (std::memcmp(next.cells.data() + row_start, before.data() + row_start,
                    next.width * sizeof(Cell)) == 0) {
      continue;
    }
    for (int column = 1; column <= next.width; ++column) {
      size_t index = (row - 1) * next.width + (column - 1);
      if (next.cells[index] == before[index]) continue;
      if (!drawn) out += kAutoWrapOff;
      drawn = true;
      if (at_row == row && column > at_column && column - at_column <= kLongestGapToRewrite) {
        for (int gap = at_column; gap < column; ++gap) draw(row, gap);
      } else if (at_row != row || at_column != column) {
        AppendMove(row, column, &out);
      }
      draw(row, column);
    }
  }
  if (drawn) out += kAutoWrapOn;

  bool cursor_placed = !first && !drawn && last->cursor_row == next.cursor_row &&
                       last->cursor_column == next.cursor_column;
  if (!cursor_placed && !(at_row == next.cursor_row && at_column == next.cursor_column)) {
    AppendMove(next.cursor_row, next.cursor_column, &out);
  }
  return out;
}

}  // namespace morvit
