// The print rules of the console, apart from any terminal: where each item
// lands (the fit rule), what a comma, a semicolon and a line end do, the
// control codes inside texts, and, in stream mode, the bytes that go to
// standard output instead.
//
// Besides the console cursor (the screen's), the printer keeps the display
// cursor: where the terminal's hidden cursor stands, and so where text that
// the operating system writes to the console lands. It follows the console
// cursor at line ends made by a separator or by the fit rule, at cursor
// moves, clears and control-code actions, but not after ordinary
// characters nor at the automatic wrap of a full row.

#ifndef MORVIT_SERVICES_CONSOLE_PRINTER_H_
#define MORVIT_SERVICES_CONSOLE_PRINTER_H_

#include <cstdint>
#include <functional>
#include <string_view>

#include "services/console/console.h"
#include "services/console/number_format.h"
#include "services/console/screen.h"
#include "services/console/stream_output.h"

namespace morvit {

class Printer {
 public:
  // In stream mode the screen still follows ClearScreen and MoveCursor, and
  // the fit and comma rules use the stream column with the same width.
  // `sound_bell` is run for a code 7 inside a text in screen mode.
  Printer(int width, int height, bool screen_mode, std::function<void()> sound_bell);

  void ClearScreen();
  // Raises "Illegal function call" (and moves nothing) unless
  // 1 <= row <= H and 1 <= column <= W.
  void MoveCursor(int row, int column);
  // Prints one item's text (a number's text already carries its trailing
  // blank) followed by the separator.
  void PrintItem(std::string_view text, PrintSeparator separator);
  // PrintItem for a text known to hold no byte below 32, so no control code
  // (a number's text): its bytes go to the cells or the stream in one
  // piece, without a look at each.
  void PrintPlainItem(std::string_view text, PrintSeparator separator);

  // PrintPlainItem's way for the items of a run's progress row: when the
  // text fits where the cursor (the stream column in stream mode) stands
  // and its separator is a semicolon, a line end, or a comma that moves on
  // to a zone of the same line, the fit and comma rules end no line, and
  // the text and the comma's blanks go straight into the row's cells or
  // the stream (there at most StreamOutput::kLongestInLineText bytes).
  // Returns false, having done nothing, where those rules would have more to
  // do: PrintPlainItem then does it.
  bool PrintPlainItemInLine(std::string_view text, PrintSeparator separator);
  // PrintPlainItemInLine for the text of `value` that FormatIntegerInto
  // makes and one blank after it, its digits written straight into the
  // stream in stream mode.
  bool PrintLongInLine(int32_t value, PrintSeparator separator);

  bool screen_mode() const { return screen_mode_; }
  const Screen& screen() const { return screen_; }
  StreamOutput& stream() { return stream_; }

  // 1..H and 1..W: a display cursor cannot stand in the pending wrap, so
  // it stays in column W there.
  int display_row() const { return display_row_; }
  int display_column() const { return display_column_; }

 private:
  static constexpr int kZoneWidth = 14;

  // The cells from the cursor's column to the end of the row; 0 in the
  // pending wrap and below 0 once a stream line has run past column W.
  int Room() const { return screen_.width() - Position(); }
  // The cursor's column - 1 (the stream's in stream mode).
  int Position() const { return screen_mode_ ? screen_.column() - 1 : stream_.position(); }
  // The fit rule: ends the line first when `length` cells do not fit and
  // the cursor is not already at column 1.
  // Whether an item of `size` bytes and its separator take the in-line way,
  // and the blanks a comma then writes.
  bool InLineBlanks(size_t size, PrintSeparator separator, int* blanks) const;
  void Fit(int length) {
    if (length > Room() && Position() != 0) EndLine();
  }
  void EndLine();
  // What the separator after an item does.
  void Separate(PrintSeparator separator);
  // The codes of a printed text on the screen: runs of plain codes into
  // their cells at once, each control code by WriteScreenCode.
  void WriteScreenText(std::string_view text);
  void WriteScreenCode(uint8_t code);
  void WriteBlanks(int count) {
    if (screen_mode_) {
      WriteScreenBlanks(count);
    } else {
      stream_.WriteBlanks(count);
    }
  }
  void WriteScreenBlanks(int count);
  // The in-line way's writing on the screen: the text (or that of `value`
  // and a blank), `blanks` blanks, then the line's end where `line_end`.
  // Out of line, so that the stream's in-line way stays short.
  void PutInLineOnScreen(std::string_view text, int blanks, bool line_end);
  void PutLongInLineOnScreen(int32_t value, size_t size, int blanks, bool line_end);
  void SyncDisplayCursor();

  const bool screen_mode_;
  Screen screen_;
  StreamOutput stream_;
  std::function<void()> sound_bell_;
  int display_row_ = 1;
  int display_column_ = 1;
};

// The print calls of a run's progress row come here hundreds of thousands
// of times: inline, so that a number's way to the stream is a few steps.

inline void Printer::PrintPlainItem(std::string_view text, PrintSeparator separator) {
  Fit(static_cast<int>(text.size()));
  if (screen_mode_) {
    screen_.PutChars(text);
  } else {
    stream_.WritePlain(text);
  }
  Separate(separator);
}

inline bool Printer::InLineBlanks(size_t size, PrintSeparator separator, int* blanks) const {
  int position = 0;
  if (!screen_mode_) [[likely]] {
    if (size > StreamOutput::kLongestInLineText) return false;
    position = stream_.position();
  } else {
    if (size > static_cast<size_t>(screen_.width())) return false;
    position = screen_.column() - 1;
  }
  // Ending at or before column W (at most 255), the text fits, and the
  // stream's column does not count past 255.
  const int after = position + static_cast<int>(size);
  const int room_after = screen_.width() - after;
  if (room_after < 0) return false;
  *blanks = 0;
  if (separator == PrintSeparator::kComma) {
    *blanks = kZoneWidth - after % kZoneWidth;
    if (*blanks + kZoneWidth > room_after) return false;
  }
  return true;
}

inline bool Printer::PrintPlainItemInLine(std::string_view text, PrintSeparator separator) {
  int blanks = 0;
  if (!InLineBlanks(text.size(), separator, &blanks)) return false;
  if (screen_mode_) {
    PutInLineOnScreen(text, blanks, separator == PrintSeparator::kLineEnd);
  } else {
    stream_.AppendInLine(text, blanks, separator == PrintSeparator::kLineEnd);
  }
  return true;
}

inline bool Printer::PrintLongInLine(int32_t value, PrintSeparator separator) {
  // The sign's place, the digits and the blank.
  const uint32_t magnitude =
      value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  const auto size = static_cast<size_t>(number_format_internal::DecimalLength(magnitude)) + 2;
  int blanks = 0;
  if (!InLineBlanks(size, separator, &blanks)) return false;
  if (screen_mode_) {
    PutLongInLineOnScreen(value, size, blanks, separator == PrintSeparator::kLineEnd);
  } else {
    stream_.AppendIntegerInLine(value < 0, magnitude, size, blanks,
                                separator == PrintSeparator::kLineEnd);
  }
  return true;
}

inline void Printer::Separate(PrintSeparator separator) {
  switch (separator) {
    case PrintSeparator::kSemicolon:
      break;
    case PrintSeparator::kLineEnd:
      EndLine();
      break;
    case PrintSeparator::kComma: {
      const int blanks = kZoneWidth - Position() % kZoneWidth;
      if (blanks + kZoneWidth <= Room()) {
        WriteBlanks(blanks);
      } else {
        // Too close to the right margin for another zone: the line ends
        // (unless the cursor already is at column 1, possible only on a
        // screen narrower than two zones) and the next item starts there.
        Fit(blanks + kZoneWidth);
      }
      break;
    }
  }
}

}  // namespace morvit

#endif  // MORVIT_SERVICES_CONSOLE_PRINTER_H_
