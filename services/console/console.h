// The console: a character-cell screen with a cursor, and the print calls
// the driver and the patch engine use on it.
//
// Output goes one of two ways, fixed when the console starts. In screen
// mode (standard output is a terminal) the print calls write into a model
// of the screen's cells, which a presenter brings to the terminal with only
// the cells that changed. In stream mode (standard output redirected) the
// printed text goes to standard output as bytes with CR LF line ends, and
// the screen model only follows the clearing and the cursor moves.

#ifndef MORVIT_SERVICES_CONSOLE_CONSOLE_H_
#define MORVIT_SERVICES_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "services/platform/platform.h"

namespace morvit {

// What follows a printed item.
enum class PrintSeparator {
  kComma,      // on to the next 14-column print zone
  kSemicolon,  // nothing
  kLineEnd,    // end of the line
};

class Console {
 public:
  // `screen_mode` comes from the console-output flag found at start-up.
  Console(Platform& platform, bool screen_mode);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The start-up action: takes the screen's size and the display cursor.
  // Every call below but screen_mode comes after it.
  void Start();
  // The end action. After a normal end the display cursor is shown at the
  // console cursor; after a fatal end it stays where the operating system's
  // own output left it. Brings the terminal up to date (screen mode) or
  // flushes the buffered bytes (stream mode) first.
  void Finish(bool after_fatal_error);
  // Called before the operating system writes to the console directly (the
  // fatal message, the end prompt): brings the terminal up to date and puts
  // its cursor at the display cursor, or flushes the stream.
  void PrepareForDirectOutput();

  // Draws the whole screen again, within the terminal's size now: after a
  // stop and continue, or a change of the terminal's size. Screen mode
  // only.
  void Redraw();

  void ClearScreen();
  // Raises "Illegal function call" for a row outside 1..H or a column
  // outside 1..W.
  void MoveCursor(int16_t row, int16_t column);
  void PrintText(std::string_view text, PrintSeparator separator);
  // PrintText for a text known to hold no byte below 32, such as a number's
  // text with its trailing blank: the same output, without a look for
  // control codes in it.
  void PrintPlainText(std::string_view text, PrintSeparator separator);
  void PrintShort(int16_t value, PrintSeparator separator);
  void PrintLong(int32_t value, PrintSeparator separator);
  void PrintSingle(float value, PrintSeparator separator);
  void SoundBell();
  // Shows keys typed as data at the cursor, as printed text (so a carriage
  // return ends the line), at once. Screen mode only: with standard output
  // redirected the terminal's own echo shows them.
  void EchoTypedKeys(std::string_view keys);

  bool screen_mode() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_CONSOLE_CONSOLE_H_
