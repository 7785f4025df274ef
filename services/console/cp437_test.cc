/*
 * Checks the glyph lookups against hand-picked codes and then against rules that hold over the
 * whole range. The picked cases catch a wrong entry, and the sweeps catch repeats, control
 * characters and disagreement between the lookups.
 */
#include "services/console/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace morvit {
namespace {

TEST(Cp437Test, Glyphs) {
  const struct {
    uint8_t code;
    char32_t point;
    const char* utf8;
    char ascii;
  } kCases[] = {
      {0x00, 0x0020, " ", ' '},      {0x01, 0x263A, "\u263a", 'o'}, {0x07, 0x2022, "\u2022", '*'},
      {0x0A, 0x25D9, "\u25d9", '#'}, {0x1A, 0x2192, "\u2192", '>'}, {0x1F, 0x25BC, "\u25bc", 'v'},
      {0x20, 0x0020, " ", ' '},      {0x41, 0x0041, "A", 'A'},      {0x7E, 0x007E, "~", '~'},
      {0x7F, 0x2302, "\u2302", '^'}, {0x80, 0x00C7, "\u00c7", 'C'}, {0x9E, 0x20A7, "\u20a7", 'P'},
      {0xB3, 0x2502, "\u2502", '|'}, {0xC4, 0x2500, "\u2500", '-'}, {0xCD, 0x2550, "\u2550", '='},
      {0xDB, 0x2588, "\u2588", '#'}, {0xE1, 0x00DF, "\u00df", 'B'}, {0xE3, 0x03C0, "\u03c0", 'p'},
      {0xFE, 0x25A0, "\u25a0", '#'}, {0xFF, 0x0020, " ", ' '},
  };
  for (const auto& c : kCases) {
    // The braces widen the code to int, since a uint8_t would be printed as a character in the
    // failure message.
    EXPECT_EQ(c.point, Cp437CodePoint(c.code)) << int{c.code};
    EXPECT_EQ(c.utf8, Cp437Utf8(c.code)) << int{c.code};
    EXPECT_EQ(c.utf8, Cp437Glyph(c.code, true)) << int{c.code};
    EXPECT_EQ(std::string(1, c.ascii), Cp437Glyph(c.code, false)) << int{c.code};
  }
}

TEST(Cp437Test, EveryCodeHasItsOwnPrintableGlyph) {
  std::set<char32_t> seen;
  // Leaves out 0 and 255, which share the blank of code 0x20 and would count as repeats.
  for (int code = 1; code < 255; ++code) {
    char32_t point = Cp437CodePoint(static_cast<uint8_t>(code));
    // Shuts out the control ranges below 0x20 and from 0x7F to 0x9F, which a terminal could act on
    // instead of showing.
    EXPECT_TRUE(point >= 0x20 && point != 0x7F && (point < 0x80 || point >= 0xA0)) << code;
    EXPECT_TRUE(seen.insert(point).second) << "code " << code << " repeats a glyph";
    char ascii = Cp437Ascii(static_cast<uint8_t>(code));
    EXPECT_TRUE(ascii >= 0x20 && ascii <= 0x7E) << code;
  }
}

// The presenter passes over printable ASCII without asking, and asks for
// the locale only where a frame holds a code whose glyphs differ.
TEST(Cp437Test, GlyphsDifferWhereTheTwoGlyphsDoAndNeverForPrintableAscii) {
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<uint8_t>(code);
    EXPECT_EQ(Cp437Glyph(c, true) != Cp437Glyph(c, false), Cp437GlyphsDiffer(c)) << code;
    if (code >= 0x20 && code <= 0x7E) {
      // The comparison above would also pass if both glyphs of a letter were wrong in different
      // ways, so printable ASCII is checked on its own.
      EXPECT_FALSE(Cp437GlyphsDiffer(c)) << code;
    }
  }
}

}  // namespace
}  // namespace morvit
