// The console's output when standard output is redirected: the printed
// bytes, held until the console flushes them, and the column of the next
// byte on the current line.

#ifndef MORVIT_SERVICES_CONSOLE_STREAM_OUTPUT_H_
#define MORVIT_SERVICES_CONSOLE_STREAM_OUTPUT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace morvit {

class StreamOutput {
 public:
  // Writes one byte of an item's text. CR and LF each become CR LF; every
  // other byte, control codes included, is written as it is.
  void Put(uint8_t code);
  // Writes the bytes of `text` as Put would, one by one; runs of bytes
  // without CR, LF, tab, 11 or 12 go in one piece.
  void Write(std::string_view text);
  // Writes `count` blanks.
  void WriteBlanks(int count);
  // Writes CR LF.
  void NewLine();

  // The column of the next byte, counted modulo 256 like the byte it is
  // kept in (column 255 is followed by 0, then 1): 1 at the start of a
  // line and after the bytes 11 and 12; after a tab the next of 9, 17, ...
  int column() const { return static_cast<uint8_t>(position_ + 1); }
  // column() - 1 in the same eight bits: 0..255, never negative, so a line
  // that has run far past the right margin leaves no room.
  int position() const { return position_; }

  // The bytes written since the last ClearPending.
  const std::string& pending() const { return pending_; }
  // Forgets the pending bytes once they are written, keeping the buffer's
  // memory for the next ones.
  void ClearPending() { pending_.clear(); }

 private:
  uint8_t position_ = 0;
  std::string pending_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_CONSOLE_STREAM_OUTPUT_H_
