#include "services/console/cp437.h"

#include <array>
#include <string>

namespace morvit {
namespace {

// Codes 0x00-0x1F: the PC's graphics for the control codes (0 shows blank).
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Codes 0x80-0xFF (0xFF, a no-break space, shows blank).
constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0020,  // F8
};

// ASCII stand-ins for 0x00-0x1F, then 0x7F, then 0x80-0xFF.
constexpr char kLowAscii[] = " oo*****#o#mf***><|!PS-|^v><L-^v";
static_assert(sizeof kLowAscii == 32 + 1);
constexpr char kDelAscii = '^';
constexpr char kHighAscii[] =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--%%!<>"   // A0
    "###|++++++|+++++"   // B0
    "++++-++++++++=++"   // C0
    "+++++++++++#####"   // D0
    "aBGpSsutFTOd8fen"   // E0
    "=+><||/~o..vn2# ";  // F0
static_assert(sizeof kHighAscii == 128 + 1);

// Covers points below 0x10000, which is enough for the tables above. 0xC7 takes two bytes, C3 87,
// and 0x263A takes three: E2 from the top four bits, then 98 and BA from six bits each.
std::string EncodeUtf8(char32_t point) {
  std::string bytes;
  if (point < 0x80) {
    bytes += static_cast<char>(point);
  } else if (point < 0x800) {
    bytes += static_cast<char>(0xC0 | (point >> 6));
    bytes += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    bytes += static_cast<char>(0xE0 | (point >> 12));
    bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (point & 0x3F));
  }
  return bytes;
}

struct Tables {
  std::array<std::string, 256> utf8;
  std::array<char, 256> ascii;
  Tables() {
    for (int code = 0; code < 256; ++code) {
      utf8[code] = EncodeUtf8(Cp437CodePoint(static_cast<uint8_t>(code)));
      // The tests run upwards, so each branch can rely on the ones before it. Code 0x9E reaches
      // the last and reads kHighAscii[0x1E], a 'P'.
      ascii[code] = code < 0x20    ? kLowAscii[code]
                    : code < 0x7F  ? static_cast<char>(code)
                    : code == 0x7F ? kDelAscii
                                   : kHighAscii[code - 0x80];
    }
  }
};

const Tables& GetTables() {
  // Built on the first call and kept, so it is ready even for a caller that runs during static
  // initialization.
  static const Tables tables;
  return tables;
}

}  // namespace

char32_t Cp437CodePoint(uint8_t code) {
  if (code < 0x20) return kLow[code];
  if (code < 0x7F) return code;
  // This code lies between the two tables and belongs to neither, so it has to be caught before
  // the subtraction below, which would give -1.
  if (code == 0x7F) return 0x2302;
  return kHigh[code - 0x80];
}

std::string_view Cp437Utf8(uint8_t code) { return GetTables().utf8[code]; }

char Cp437Ascii(uint8_t code) { return GetTables().ascii[code]; }

bool Cp437GlyphsDiffer(uint8_t code) {
  // A presentation asks for each of its cells until one differs.
  static const std::array<bool, 256> kDiffer = [] {
    const Tables& tables = GetTables();
    std::array<bool, 256> differ{};
    for (size_t c = 0; c < differ.size(); ++c) {
      // Compares bytes, with an explicit length of 1 because the ASCII entries have no NUL after
      // them. A glyph of two or three bytes always differs; codes 0 and 255 are a single blank on
      // both sides and do not.
      differ[c] = tables.utf8[c] != std::string_view(&tables.ascii[c], 1);
    }
    return differ;
  }();
  return kDiffer[code];
}

std::string_view Cp437Glyph(uint8_t code, bool utf8) {
  const Tables& tables = GetTables();
  // Both branches give views into the static tables, so neither refers to a temporary string.
  return utf8 ? std::string_view(tables.utf8[code]) : std::string_view(&tables.ascii[code], 1);
}

}  // namespace morvit
