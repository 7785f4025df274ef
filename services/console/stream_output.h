// The console's output when standard output is redirected: the printed
// bytes, held until the console flushes them, and the column of the next
// byte on the current line.

#ifndef MORVIT_SERVICES_CONSOLE_STREAM_OUTPUT_H_
#define MORVIT_SERVICES_CONSOLE_STREAM_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "services/console/number_format.h"

namespace morvit {

class StreamOutput {
 public:
  StreamOutput();

  // Writes one byte of an item's text. CR and LF each become CR LF; every
  // other byte, control codes included, is written as it is.
  void Put(uint8_t code);
  // Writes the bytes of `text` as Put would, one by one; runs of bytes
  // without CR, LF, tab, 11 or 12 go in one piece.
  void Write(std::string_view text);
  // Write for a text known to hold no byte below 32 (a number's text), in
  // one copy without a look at its bytes.
  void WritePlain(std::string_view text) {
    std::memcpy(Room(text.size()), text.data(), text.size());
    size_ += text.size();
    // The column counts modulo 256 as each Put would leave it.
    position_ = static_cast<uint8_t>(position_ + text.size());
  }
  // Writes `count` blanks.
  void WriteBlanks(int count) {
    if (count <= 0) return;
    const auto n = static_cast<size_t>(count);
    if (n <= kBlanksInLine) {
      std::memcpy(Room(kBlanksInLine), kBlanks, kBlanksInLine);
    } else {
      std::memset(Room(n), ' ', n);
    }
    size_ += n;
    position_ = static_cast<uint8_t>(position_ + n);
  }
  // The longest text AppendInLine takes.
  static constexpr size_t kLongestInLineText = 16;
  // Writes `text` (at most kLongestInLineText bytes, none below 32), then
  // `blanks` blanks (0..14), then CR LF if `line_end`, as WritePlain,
  // WriteBlanks and NewLine would, by fixed-size copies: the bytes of a
  // progress row item without a call to the library's copy. The caller has
  // checked that the column cannot pass 255 (where it would count on from 0).
  void AppendInLine(std::string_view text, int blanks, bool line_end) {
    const size_t n = text.size();
    char* const out = Room(kLongestInLineText + kBlanksInLine + 2);
    CopyShort(out, text.data(), n);
    std::memcpy(out + n, kBlanks, kBlanksInLine);
    Advance(out, n, blanks, line_end);
  }
  // AppendInLine for the text FormatIntegerInto makes of a number of
  // `magnitude`, negative or not, and a blank after it: `size` bytes in all,
  // its digits written in place.
  void AppendIntegerInLine(bool negative, uint32_t magnitude, size_t size, int blanks,
                           bool line_end) {
    char* const out = Room(kLongestInLineText + kBlanksInLine + 2);
    out[0] = negative ? '-' : ' ';
    WriteDecimalInto(magnitude, out + 1);
    std::memcpy(out + size - 1, kBlanks, kBlanksInLine);
    Advance(out, size, blanks, line_end);
  }
  // Writes CR LF.
  void NewLine() {
    std::memcpy(Room(2), "\r\n", 2);
    size_ += 2;
    position_ = 0;
  }

  // The column of the next byte, counted modulo 256 like the byte it is
  // kept in (column 255 is followed by 0, then 1): 1 at the start of a
  // line and after the bytes 11 and 12; after a tab the next of 9, 17, ...
  int column() const { return static_cast<uint8_t>(position_ + 1); }
  // column() - 1 in the same eight bits: 0..255, never negative, so a line
  // that has run far past the right margin leaves no room.
  int position() const { return position_; }

  // The bytes written since the last ClearPending; valid until the next
  // write.
  std::string_view pending() const { return {buffer_.get(), size_}; }
  // Forgets the pending bytes once they are written, keeping the buffer's
  // memory for the next ones.
  void ClearPending() { size_ = 0; }

 private:
  // The widest comma's blanks (14), copied as 16 at once.
  static constexpr size_t kBlanksInLine = 16;
  static constexpr char kBlanks[kBlanksInLine] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

  // After an in-line item of n bytes at `out` with blanks written past it:
  // keeps `blanks` of them, then CR LF if `line_end`.
  void Advance(char* out, size_t n, int blanks, bool line_end) {
    const size_t end = n + static_cast<size_t>(blanks);
    out[end] = '\r';
    out[end + 1] = '\n';
    if (line_end) {
      size_ += end + 2;
      position_ = 0;
    } else {
      size_ += end;
      position_ = static_cast<uint8_t>(position_ + end);
    }
  }
  // Copies n <= 16 bytes by two overlapping copies of a fixed size.
  static void CopyShort(char* out, const char* from, size_t n) {
    if (n >= 8) {
      std::memcpy(out, from, 8);
      std::memcpy(out + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(out, from, 4);
      std::memcpy(out + n - 4, from + n - 4, 4);
    } else if (n > 0) {
      out[0] = from[0];
      out[n / 2] = from[n / 2];
      out[n - 1] = from[n - 1];
    }
  }

  // Where the next `count` bytes go; the buffer grows when they do not fit.
  char* Room(size_t count) {
    if (capacity_ - size_ < count) Grow(count);
    return buffer_.get() + size_;
  }
  void Grow(size_t count);

  uint8_t position_ = 0;
  // Held in a buffer of its own rather than a string: a string's append
  // checks and copies more than the few bytes of an item need.
  std::unique_ptr<char[]> buffer_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_CONSOLE_STREAM_OUTPUT_H_
