#include "services/numbers/scan_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdio>
#include <random>
#include <string>

#include "services/runtime/program_end.h"
#include "testing/exact_reference.h"

namespace morvit {
namespace {

// What a scan gives: a value (compared bit for bit, so -0 differs from 0)
// or the error it ends the program with.
struct Outcome {
  bool ok;
  double value;
  ErrorNumber error;

  friend bool operator==(const Outcome& a, const Outcome& b) {
    return a.ok == b.ok &&
           (a.ok ? std::bit_cast<uint64_t>(a.value) == std::bit_cast<uint64_t>(b.value)
                 : a.error == b.error);
  }
  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    if (o.ok) return out << std::hexfloat << o.value << std::defaultfloat << " (" << o.value << ")";
    return out << "error " << static_cast<int>(o.error);
  }
};

Outcome V(double value) { return {true, value, ErrorNumber::kUnprintableError}; }
const Outcome kOverflow = {false, 0, ErrorNumber::kOverflow};
const Outcome kMismatch = {false, 0, ErrorNumber::kTypeMismatch};

Outcome Scan(std::string_view text, NumberTarget target) {
  try {
    return V(ScanNumber(text, target));
  } catch (const FatalError& error) {
    return {false, 0, error.number};
  }
}

// One row per boundary, one column per target type.
TEST(ScanNumberTest, BoundariesByTarget) {
  struct Case {
    const char* text;
    Outcome as_short;
    Outcome as_single;
    Outcome as_double;
  } cases[] = {
      // Short-integer edges.
      {"32767", V(32767), V(32767), V(32767)},
      {"32767.5", kOverflow, V(32767.5), V(32767.5)},
      {"32768", kOverflow, V(32768), V(32768)},
      {"-32768", V(-32768), V(-32768), V(-32768)},
      {"-32768.5", V(-32768), V(-32768.5), V(-32768.5)},
      {"-32769", kOverflow, V(-32769), V(-32769)},
      {"2.5", V(2), V(2.5), V(2.5)},
      {"3.5", V(4), V(3.5), V(3.5)},
      {"-0.5", V(0), V(-0.5), V(-0.5)},
      // Radix: the 16-bit reading unless the upper half is in use or "&" follows.
      {"&H7FFF", V(32767), V(32767), V(32767)},
      {"&H8000", V(-32768), V(-32768), V(-32768)},
      {"&HFFFF", V(-1), V(-1), V(-1)},
      {"&O177777", V(-1), V(-1), V(-1)},
      {"&HFFFF&", kOverflow, V(65535), V(65535)},
      {"&H10000", kOverflow, V(65536), V(65536)},
      {"&H7FFFFFFF", kOverflow, V(2147483648.0), V(2147483647)},
      {"&H80000000", kOverflow, V(-2147483648.0), V(-2147483648.0)},
      {"&HFFFFFFFF", V(-1), V(-1), V(-1)},
      {"&H-1", V(-1), V(-1), V(-1)},
      {"&H-FFFF", kOverflow, V(-65535), V(-65535)},  // FFFF0001 modulo 2^32
      {"&H-FFFFFFFF", V(1), V(1), V(1)},
      {"&H0000000000FFFFFFFF", V(-1), V(-1), V(-1)},  // leading zeros do not count
      {"&H100000000", kOverflow, kOverflow, kOverflow},
      {"&O37777777777", V(-1), V(-1), V(-1)},
      {"&O40000000000", kOverflow, kOverflow, kOverflow},
      // Single-precision edges (the value is rounded to double first).
      {"3.4028235E38", kOverflow, V(FLT_MAX), V(3.4028235E38)},
      {"3.4028236E38", kOverflow, kOverflow, V(3.4028236E38)},
      {"1E39", kOverflow, kOverflow, V(1E39)},
      {"1E-45", V(0), V(0x1p-149), V(1E-45)},
      {"1E-46", V(0), V(0), V(1E-46)},
      // Double-precision edges: the magnitude is compared with the largest double.
      {"1.7976931348623157E308", kOverflow, kOverflow, V(DBL_MAX)},
      {"1.7976931348623158E308", kOverflow, kOverflow, kOverflow},
      {"1E400", kOverflow, kOverflow, kOverflow},
      {"1E32767", kOverflow, kOverflow, kOverflow},
      {"1E99999", kOverflow, kOverflow, kOverflow},  // the exponent stops growing
      {"4.9E-324", V(0), V(0), V(0x1p-1074)},
      {"2.4703282292062328E-324", V(0), V(0), V(0x1p-1074)},
      {"2.4703282292062327E-324", V(0), V(0), V(0)},
      {"1E-400", V(0), V(0), V(0)},
      {"-1E-400", V(0), V(0), V(0)},
      {"0E99999", V(0), V(0), V(0)},
      // The 19th digit is dropped before rounding: 2^60, not 2^60 + 256.
      {"1152921504606847105", kOverflow, V(0x1p60), V(0x1p60)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.text, NumberTarget::kShort), c.as_short) << c.text;
    EXPECT_EQ(Scan(c.text, NumberTarget::kSingle), c.as_single) << c.text;
    EXPECT_EQ(Scan(c.text, NumberTarget::kDouble), c.as_double) << c.text;
  }
}

TEST(ScanNumberTest, DecimalForm) {
  struct Case {
    std::string text;
    double expected;
  } cases[] = {
      {"", 0},
      {"-", 0},
      {".", 0},
      {"abc", 0},
      {"E5", 0},
      {"12abc", 12},
      {"1.2.3", 1.2},
      {"+.5", 0.5},
      {"-0", 0},
      {"-0.0E5", 0},
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D2", 100},
      {"1d-2", 0.01},
      {"1E", 1},
      {"1E+", 1},
      {"1E-", 1},
      {"1EE5", 1},
      {"1.5E1.5", 15},
      {"1\t000", 1000},
      {"1 000", 1000},
      {"1\r\n000", 1000},
      {"- 1 2 . 5 e + 1", -125},
      {" \t\n42", 42},
      {"\r42", 42},
      {"0.000123", 0.000123},
      {"00000000000000000000012", 12},
      {"123456789012345678", 123456789012345678.0},
      {"+-5", 0},
      {"--5", 0},
      {"-&H10", 0},  // a digitless decimal number; the "&" is not a suffix
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.text, NumberTarget::kDouble), V(c.expected)) << c.text;
  }
}

TEST(ScanNumberTest, RadixForm) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"&H10", 16}, {"&h1f", 31},   {"&HaBc", 2748}, {"&O17", 15},   {"&o17", 15},
      {"&17", 15},  {"&H-10", -16}, {"&+17", 15},    {"&-17", -15},  {"&H", 0},
      {"&", 0},     {"&8", 0},      {"&O8", 0},      {"&178", 15},   {"&H 10", 0},
      {"&H1G", 1},  {"&H-", 0},     {"&HFFFF#", -1}, {"&H10 &", 16}, {"  &H10", 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.text, NumberTarget::kDouble), V(c.expected)) << c.text;
  }
}

TEST(ScanNumberTest, Suffixes) {
  struct Case {
    const char* text;
    Outcome expected;
  } cases[] = {
      {"12%", V(12)},
      {"12 %", V(12)},  // blanks before the suffix are ignored in the decimal form
      {"-32768%", V(-32768)},
      {"32768%", kMismatch},
      {"40000%", kMismatch},
      {"1.5%", kMismatch},
      {"12.%", kMismatch},
      {"12E%", kMismatch},  // the exponent letter counts as written
      {"1E1%", kMismatch},
      {"0%", V(0)},
      {"-0%", V(0)},
      {"%", V(0)},  // no significand digit: 0, the suffix not examined
      {"-%", V(0)},
      {".&", V(0)},
      {"40000&", V(40000)},
      {"2147483647&", V(2147483647)},
      {"-2147483648&", V(-2147483648.0)},
      {"2147483648&", kMismatch},
      {"1.0&", kMismatch},
      {"2.5!", V(2.5)},
      {"2.5#", V(2.5)},
      {"12!%", V(12)},  // everything after the suffix is ignored
      {"12x%", V(12)},
      // The suffix is checked before the too-large test.
      {"1E400%", kMismatch},
      {"1E400&", kMismatch},
      {"1E400!", kOverflow},
      {"1E400", kOverflow},
      // Radix: % takes -32768..65535 with the sign, & the 32-bit range.
      {"&H10000%", kMismatch},
      {"&H-8000%", V(-32768)},
      {"&H-8001%", kMismatch},
      {"&H7FFFFFFF&", V(2147483647)},
      {"&H80000000&", kMismatch},
      {"&HFFFFFFFF&", kMismatch},
      {"&H-80000000&", V(-2147483648.0)},
      {"&H%", kMismatch},
      {"&H&", kMismatch},
      {"&%", kMismatch},
      {"&H!", V(0)},
      {"&H10 %", V(16)},            // no blanks are skipped in the radix form
      {"&H100000000%", kOverflow},  // the radix overflow comes first
      // Former bugs.
      {"&HFFFF%", V(-1)},  // "%" was held to -32768..32767 for radix numbers too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.text, NumberTarget::kDouble), c.expected) << c.text;
  }
}

// At most 255 characters are looked at, counted after the leading blanks
// (decimal) or after "&" and its base letter (radix).
TEST(ScanNumberTest, TheScanWindowIs255Characters) {
  struct Case {
    std::string text;
    Outcome expected;
  } cases[] = {
      {std::string(254, '0') + "7", V(7)},
      {std::string(255, '0') + "7", V(0)},
      {std::string(300, ' ') + std::string(254, '0') + "7", V(7)},
      {std::string(251, '0') + "1.5%", kMismatch},
      {std::string(252, '0') + "1.5%", V(1.5)},  // the suffix is the 256th character
      {std::string(253, '0') + "1.5", V(1)},
      {"1" + std::string(254, '0'), V(1e254)},
      {"1" + std::string(300, '0'), V(1e254)},
      {"&H" + std::string(254, '0') + "F", V(15)},
      {"&H" + std::string(255, '0') + "F", V(0)},
      {"&" + std::string(254, '0') + "7", V(7)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.text, NumberTarget::kDouble), c.expected) << c.text.size();
  }
}

// 64-bit rounding of the product, then rounding to double, can differ from
// a single correct rounding of the written value; the scan gives the former.
TEST(ScanNumberTest, RoundsThrough64BitProducts) {
  struct Case {
    const char* text;
    double scanned;
    double correctly_rounded;
  } cases[] = {
      // The 64-bit product lands on a double midpoint: rounded twice.
      {"9551044855E17", 9.5510448549999993e+26, 9.5510448550000007e+26},
      // The 64-bit power 10^128 carries its own rounding error.
      {"676E128", 6.7600000000000005e+130, 6.7599999999999995e+130},
      {"8567867497874867E-84", 8.5678674978748675e-69, 8.5678674978748665e-69},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.text, NumberTarget::kDouble), V(c.scanned)) << c.text;
    EXPECT_EQ(std::strtod(c.text, nullptr), c.correctly_rounded) << c.text;
  }
}

Outcome ScanInFull(std::string_view text, NumberTarget target) {
  try {
    return V(ScanNumberInFull(text, target));
  } catch (const FatalError& error) {
    return {false, 0, error.number};
  }
}

// The shortcut for plain numbers (sign, digits, one point) must give what
// the full scan gives, value and error alike, for every target.
void ExpectShortcutAgrees(const std::string& text) {
  for (NumberTarget target : {NumberTarget::kShort, NumberTarget::kSingle, NumberTarget::kDouble}) {
    ASSERT_EQ(Scan(text, target), ScanInFull(text, target))
        << '"' << text << "\" as target " << static_cast<int>(target);
  }
}

TEST(ScanNumberTest, PlainNumbersScanAsTheFullScanDoes) {
  // Every whole number a short field holds, and beyond both of its ends.
  for (int n = -40000; n <= 40000; ++n) ExpectShortcutAgrees(std::to_string(n));
  // Page.offset texts: every offset of the first and last pages, and some
  // offsets of every page in reach.
  auto page_offset = [](int page, int offset) {
    std::string text = std::to_string(offset);
    return std::to_string(page) + "." + std::string(3 - text.size(), '0') + text;
  };
  for (int page = 0; page <= 16384; ++page) {
    const bool every_offset = page < 64 || page > 16320;
    for (int offset = 0; offset < 1000; offset += every_offset ? 1 : 37) {
      ExpectShortcutAgrees(page_offset(page, offset));
    }
  }
  const char* const rows[] = {
      "",
      "-",
      "+",
      ".",
      "-.",
      "0",
      "-0",
      "+0",
      "00",
      "0.",
      ".0",
      "-0.000",
      "000123",
      "1.",
      ".5",
      "-.5",
      "+.5",
      "2.5",
      "3.5",
      "-2.5",
      "-0.5",
      "0.5",
      "0.49999999999999999",
      "32767.5",
      "-32768.5",
      "-32768.49",
      "32767.49999",
      "1.2.3",
      "12abc",
      "1E3",
      "1 2",
      "16777217",
      "16777216.5",
      "9007199254740993",
      "123456789012345678",
      "1234567890123456789",
      "999999999999999999",
      "0.00000000000000000001",
      "0.000000000000000000001",
      "1152921504606847105",
      "&HFF",
      "12%",
      "7!",
  };
  for (const char* text : rows) ExpectShortcutAgrees(text);
  // Generated: a sign or none, leading zeros, 1 to 20 digits, a point
  // anywhere or none.
  std::mt19937_64 random(1994);
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    const int sign = static_cast<int>(random() % 4);
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    text.append(random() % 4 == 0 ? random() % 3 : 0, '0');
    const int digits = 1 + static_cast<int>(random() % 20);
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
    if (random() % 4 != 0) text.insert(text.size() - random() % (digits + 1), 1, '.');
    ExpectShortcutAgrees(text);
  }
}

// The shortcut for byte values, over its whole reach and one step past it:
// every whole number of up to five digits with each sign and with leading
// zeros, and every radix number of up to 17 bits in each spelling.
TEST(ScanNumberTest, SmallWholeNumbersScanAsTheFullScanDoes) {
  for (int n = 0; n <= 100000; ++n) {
    const std::string digits = std::to_string(n);
    for (const char* sign : {"", "-", "+"}) {
      ExpectShortcutAgrees(sign + digits);
      if (n % 7 == 0) ExpectShortcutAgrees(sign + ("000" + digits));
    }
  }
  char text[32];
  for (unsigned v = 0; v <= 0x1FFFF; ++v) {
    for (const char* form : {"&H%X", "&h%x", "&H%04x", "&O%o", "&o%o", "&%o", "&O0000%o"}) {
      std::snprintf(text, sizeof text, form, v);
      ExpectShortcutAgrees(text);
    }
  }
  const char* const rows[] = {
      "&",
      "&H",
      "&O",
      "&h",
      "&G",
      "&8",
      "&O8",
      "&HG",
      "&H-1",
      "&H+1",
      "&HFF&",
      "&HFF%",
      "&H 1",
      "&HFFFF",
      "&H10000",
      "&177777",
      "&O177777",
      "&200000",
      "99999",
      "-99999",
      "100000",
      "32768",
      "-32768",
      "-32769",
      "0000000000000001",
      "00000000000000001",
      "&H00000000000001",
      "&H000000000000001",
      "1a",
      "-",
      "+",
      "--1",
      "+-1",
      "1-",
      "1 ",
      " 1",
  };
  for (const char* row : rows) ExpectShortcutAgrees(row);
}

// Generated 18-digit numbers with exponents over the whole range, against
// the slow reference of the same 64-bit steps.
TEST(ScanNumberTest, MatchesReferenceOnGeneratedNumbers) {
  std::mt19937_64 random(2718);
  for (int i = 0; i < 3000; ++i) {
    const uint64_t s = 100000000000000000ull + random() % 900000000000000000ull;
    const int p = static_cast<int>(random() % (314 + 346 + 1)) - 346;
    const std::string text = std::to_string(s) + "E" + std::to_string(p);
    const Extended magnitude = reference::ScaleByPowerOfTen(s, p);
    const Outcome expected =
        magnitude >= Extended::FromDouble(DBL_MAX) ? kOverflow : V(magnitude.ToDouble());
    EXPECT_EQ(Scan(text, NumberTarget::kDouble), expected) << text;
  }
}

}  // namespace
}  // namespace morvit
