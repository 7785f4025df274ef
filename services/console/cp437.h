// How a cell's character code looks on the terminal: the glyph of the PC's
// code page 437 for each of the 256 codes, the graphics of codes 1-31 and
// 127 included, as UTF-8; or, for a terminal whose locale is not UTF-8, a
// plain ASCII character that stands for it. Codes 0 and 255 show as blanks.

#ifndef MORVIT_SERVICES_CONSOLE_CP437_H_
#define MORVIT_SERVICES_CONSOLE_CP437_H_

#include <cstdint>
#include <string_view>

namespace morvit {

// The Unicode code point of the glyph of `code`.
char32_t Cp437CodePoint(uint8_t code);
// That glyph in UTF-8 (one to three bytes).
std::string_view Cp437Utf8(uint8_t code);
// One printable ASCII character (0x20-0x7E) for `code`: the code itself for
// 0x20-0x7E, a look-alike otherwise ('C' for a C with cedilla, '+' for box
// corners, '#' for shades and blocks, '^' for an up arrow).
char Cp437Ascii(uint8_t code);
// The bytes that show `code` on a terminal: Cp437Utf8 or Cp437Ascii.
std::string_view Cp437Glyph(uint8_t code, bool utf8);
// Whether the two glyphs of `code` differ: false for the printable ASCII
// codes and for 0 and 255, which show as blanks either way.
bool Cp437GlyphsDiffer(uint8_t code);

}  // namespace morvit

#endif  // MORVIT_SERVICES_CONSOLE_CP437_H_
