// The bytes that bring a terminal from showing one frame to showing the
// next: a pure function, so that tests can feed its output to a terminal
// emulator and compare the emulator's cells with the frame.
//
// Only plain ECMA-48 sequences are used, understood by every terminal of
// the last decades: CUP (ESC [ row ; column H) to move, ED (ESC [ 2 J) to
// clear, DECAWM off (ESC [ ? 7 l) while cells are drawn so that writing
// the last column of a row never wraps or scrolls, and on again after, and
// DECTCEM (ESC [ ? 25 l) to hide the cursor. The normal screen is used,
// never the alternate one, so the last picture stays after the program.

#ifndef MORVIT_SERVICES_CONSOLE_TERMINAL_DIFF_H_
#define MORVIT_SERVICES_CONSOLE_TERMINAL_DIFF_H_

#include <string>
#include <vector>

#include "services/console/screen.h"

namespace morvit {

struct TerminalFrame {
  int width = 0;
  int height = 0;
  std::vector<Cell> cells;  // row by row
  // Where the terminal's cursor is left, 1-based, within the frame.
  int cursor_row = 1;
  int cursor_column = 1;
};

// The frame showing `screen` with the terminal's cursor at (row, column).
TerminalFrame FrameOf(const Screen& screen, int cursor_row, int cursor_column);

// The bytes that turn a terminal showing `last` into one showing `next`,
// each cell as its code page 437 glyph (UTF-8 when `utf8`, the ASCII
// stand-in otherwise), the cursor left at next's cursor. With no `last`
// (or one of another size) the terminal's contents are unknown: the
// cursor is hidden, the colours reset, the screen cleared and every cell
// that is not blank drawn. Otherwise only the cells that differ are sent,
// and nothing at all when the frames and cursors are equal. The cursor's
// visibility is not touched after the first frame.
std::string TerminalDiff(const TerminalFrame* last, const TerminalFrame& next, bool utf8);

// Shows the terminal's cursor again.
inline constexpr char kShowCursor[] = "\x1b[?25h";

}  // namespace morvit

#endif  // MORVIT_SERVICES_CONSOLE_TERMINAL_DIFF_H_
