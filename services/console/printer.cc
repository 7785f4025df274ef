/*
 * Places printed items on the screen model or, in stream mode, hands them to the stream. A general
 * item first passes the fit rule, then its text is written, then its separator acts, and each step
 * relies on the cursor the one before left. Screen texts are split into plain runs and control
 * codes, and the actions that move the display cursor end in SyncDisplayCursor.
 */
#include "services/console/printer.h"

#include <algorithm>
#include <utility>

#include "services/runtime/program_end.h"

namespace morvit {

namespace {

// The codes that WriteScreenCode does something else with than put them
// into a cell: 7, 9..13 and 28..31.
constexpr uint32_t kScreenControlCodes = (1u << 7) | (0x1Fu << 9) | (0xFu << 28);

// The cast keeps bytes from 0x80 up from turning negative, and the range test must precede the
// shift, which is undefined from 32 on. The mask must list the same codes as the switch in
// WriteScreenCode: one missing here would land in a cell as a glyph.
bool IsScreenControlCode(char c) {
  const auto code = static_cast<uint8_t>(c);
  return code < 32 && ((kScreenControlCodes >> code) & 1) != 0;
}

}  // namespace

Printer::Printer(int width, int height, bool screen_mode, std::function<void()> sound_bell)
    : screen_mode_(screen_mode),
      screen_(width, height, screen_mode),
      sound_bell_(std::move(sound_bell)) {}

void Printer::ClearScreen() {
  screen_.Clear();
  SyncDisplayCursor();
}

// A fatal message names its raise site by file and line (LocationOf): moving
// the raise below would change what a refused cursor move shows.
void Printer::MoveCursor(int row, int column) {
  if (row < 1 || row > screen_.height() || column < 1 || column > screen_.width()) {
    RaiseFatalError(ErrorNumber::kIllegalFunctionCall);
  }
  screen_.SetCursor(row, column);
  SyncDisplayCursor();
}

void Printer::PrintItem(std::string_view text, PrintSeparator separator) {
  Fit(static_cast<int>(text.size()));
  if (screen_mode_) {
    WriteScreenText(text);
  } else {
    stream_.Write(text);
  }
  Separate(separator);
}

void Printer::EndLine() {
  if (screen_mode_) {
    screen_.NewLine();
    SyncDisplayCursor();
  } else {
    stream_.NewLine();
  }
}

void Printer::WriteScreenBlanks(int count) { screen_.PutBlanks(count); }

// Applies no fit rule: the callers have checked with InLineBlanks that text and blanks stay within
// the row.
void Printer::PutInLineOnScreen(std::string_view text, int blanks, bool line_end) {
  screen_.PutChars(text);
  screen_.PutBlanks(blanks);
  if (line_end) EndLine();
}

void Printer::PutLongInLineOnScreen(int32_t value, size_t size, int blanks, bool line_end) {
  char text[kLongestInteger + 1];
  // The blank takes the extra byte of the buffer. `size` must count it: -7 gives two characters
  // and the blank, so 3.
  text[FormatIntegerInto(value, text)] = ' ';
  PutInLineOnScreen(std::string_view(text, size), blanks, line_end);
}

// "ab\tc" becomes the run "ab", a tab, and the run "c"; a leading control code just makes the
// first run empty.
void Printer::WriteScreenText(std::string_view text) {
  while (!text.empty()) {
    size_t plain = 0;
    while (plain < text.size() && !IsScreenControlCode(text[plain])) ++plain;
    screen_.PutChars(text.substr(0, plain));
    if (plain == text.size()) return;
    WriteScreenCode(static_cast<uint8_t>(text[plain]));
    text.remove_prefix(plain + 1);
  }
}

void Printer::WriteScreenCode(uint8_t code) {
  switch (code) {
    case 7:
      // Synced before the callback, so that the bell finds the display cursor up to date.
      SyncDisplayCursor();
      sound_bell_();
      return;
    case 9:
      screen_.Tab();
      break;
    case 10:
    case 13:
      screen_.NewLine();
      break;
    case 11:
      screen_.SetCursor(1, 1);
      break;
    case 12:
      screen_.ClearScrollingRegion();
      break;
    case 28:
      screen_.CursorRight();
      break;
    case 29:
      screen_.CursorLeft();
      break;
    case 30:
      screen_.CursorUp();
      break;
    case 31:
      screen_.CursorDown();
      break;
    default:
      screen_.PutChar(code);
      return;
  }
  SyncDisplayCursor();
}

void Printer::SyncDisplayCursor() {
  display_row_ = screen_.row();
  // In the pending wrap the column is W + 1, so 81 becomes 80 on an 80-column screen.
  display_column_ = std::min(screen_.column(), screen_.width());
}

}  // namespace morvit
