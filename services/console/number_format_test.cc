#include "services/console/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace morvit {
namespace {

TEST(FormatIntegerTest, Table) {
  const struct {
    int32_t value;
    const char* text;
  } kCases[] = {
      {1, " 1"},
      {12, " 12"},
      {3418, " 3418"},
      {-5, "-5"},
      {0, " 0"},
      {32767, " 32767"},
      {-32768, "-32768"},
      {2147483647, " 2147483647"},
      {std::numeric_limits<int32_t>::min(), "-2147483648"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.text, FormatInteger(c.value)) << c.value;
}

TEST(FormatSingleTest, Table) {
  const struct {
    float value;
    const char* text;
  } kCases[] = {
      {1.0f, " 1"},
      {12.0f, " 12"},
      {13.089f, " 13.089"},
      {0.001f, " .001"},
      {-5.0f, "-5"},
      {0.5f, " .5"},
      {-0.5f, "-.5"},
      {255.999f, " 255.999"},
      {2.0f / 3.0f, " .6666667"},
      {1.0000001f, " 1"},
      {1234567.0f, " 1234567"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {10000005.0f, " 1.000001E+07"},
      {0.1234567f, " .1234567"},
      {0.01234567f, " 1.234567E-02"},
      {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"},
      // Zero of either sign.
      {0.0f, " 0"},
      {-0.0f, " 0"},
      // The eighth digit carries: 0.0099999997... and 9999999.5.
      {0.01f, " .01"},
      {9999999.5f, " 1E+07"},
      {-9999999.0f, "-9999999"},
      // From page 10000 on only two decimals are left.
      {16383.255f, " 16383.25"},
      {10000.001f, " 10000"},
      {255.0f, " 255"},
      // The edges of fixed form: seven places, seven whole digits.
      {0.1f, " .1"},
      {1e-7f, " .0000001"},
      {1.5e-8f, " 1.5E-08"},
      {9999999.0f, " 9999999"},
      {-1.234567e-2f, "-1.234567E-02"},
      // The extremes of the type: the longest text has 13 characters.
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::min(), " 1.175494E-38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {-1.234568e-12f, "-1.234568E-12"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.text, FormatSingle(c.value)) << c.value;
}

TEST(FormatSingleTest, NotFiniteValuesDoNotCrash) {
  EXPECT_EQ(" INF", FormatSingle(std::numeric_limits<float>::infinity()));
  EXPECT_EQ("-INF", FormatSingle(-std::numeric_limits<float>::infinity()));
  EXPECT_EQ(" NAN", FormatSingle(std::numeric_limits<float>::quiet_NaN()));
}

// A slow reference that takes its 16 digits from the C library's exact
// conversion of the value widened to double, and applies the eighth-digit
// rule and the choice of form with plain integer arithmetic.
std::string ReferenceFormatSingle(float value) {
  if (value == 0) return " 0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15e", std::fabs(static_cast<double>(value)));
  // buffer: d.ddddddddddddddde[+-]xx
  std::string mantissa = std::string(1, buffer[0]) + std::string(buffer + 2, 15);
  int exponent = std::atoi(buffer + 18) + 1;
  int64_t first8 = std::stoll(mantissa.substr(0, 8));
  int64_t seven = (first8 + 5) / 10;
  if (seven == 10000000) {
    seven = 1000000;
    ++exponent;
  }
  std::string digits = std::to_string(seven);
  while (digits.back() == '0') digits.pop_back();
  int n = static_cast<int>(digits.size());

  std::string text = value < 0 ? "-" : " ";
  if (exponent <= 7 && exponent - n >= -7) {
    // Fixed form: place the digits in a wide field of zeros around a point.
    std::string field(20, '0');
    field.replace(10 - exponent, n, digits);
    std::string whole = field.substr(0, 10), fraction = field.substr(10);
    whole.erase(0, whole.find_first_not_of('0'));
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return text + whole + (fraction.empty() ? "" : "." + fraction);
  }
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%+03d", exponent - 1);
  text += digits[0];
  if (n > 1) text.append(".").append(digits, 1);
  return text + tail;
}

TEST(FormatSingleTest, AgreesWithReferenceOnGeneratedValues) {
  std::mt19937 random(20260101);
  std::uniform_int_distribution<uint32_t> any_bits;
  for (int i = 0; i < 100000; ++i) {
    float value = std::bit_cast<float>(any_bits(random));
    if (!std::isfinite(value)) continue;
    ASSERT_EQ(ReferenceFormatSingle(value), FormatSingle(value))
        << std::hexfloat << value << " bits " << std::bit_cast<uint32_t>(value);
  }
  // Page.offset values as the run prints them, and their neighbours.
  for (int page = 0; page < 70000; page += 29) {
    for (int offset = 0; offset < 256; offset += 17) {
      float value = static_cast<float>(page + offset / 1000.0);
      for (float v : {value, std::nextafter(value, 0.0f), std::nextafter(value, 1e9f)}) {
        ASSERT_EQ(ReferenceFormatSingle(v), FormatSingle(v)) << page << "." << offset;
      }
    }
  }
}

TEST(RoundedDecimalTest, SixteenDigitsOfTheStoredValue) {
  const struct {
    float value;
    const char* digits;
    int exponent;
  } kCases[] = {
      {0.01f, "9999999776482582", -2},    {13.089f, "1308899974822998", 2},
      {16383.255f, "163832548828125", 5}, {1.0f, "1", 1},
      {10000005.0f, "10000005", 8},       {0.5f, "5", 0},
      {1e-7f, "1000000011686097", -6},
  };
  for (const auto& c : kCases) {
    DecimalDigits d = RoundedDecimal(c.value, 16);
    EXPECT_EQ(c.digits, d.digits) << c.value;
    EXPECT_EQ(c.exponent, d.exponent) << c.value;
  }
}

// The 128-bit digits against the digit vectors: every page.offset value a
// run prints (in steps), both edges of the 128-bit range, and bit patterns
// spread over all finite positive values.
TEST(RoundedDecimalTest, ExactDigitsAgreeWithTheDigitVectors) {
  auto expect_same = [](float value) {
    const DecimalDigits fast = ExactDecimal(value);
    const DecimalDigits full = ExactDecimalInFull(value);
    ASSERT_EQ(fast.digits, full.digits) << std::hexfloat << value;
    ASSERT_EQ(fast.exponent, full.exponent) << std::hexfloat << value;
  };
  for (int page = 0; page <= 16384; page += 3) {
    for (int offset = 0; offset < 256; offset += page < 300 ? 1 : 17) {
      const float value = static_cast<float>(page + offset / 1000.0);
      if (value > 0) expect_same(value);
    }
  }
  // Exponents of two around -44 and 103, with the smallest and largest
  // significands, and the denormals' edge.
  for (int e = -50; e <= 110; ++e) {
    for (float m : {0x1p23f, 0x1.fffffep23f, 0x1.8p23f}) {
      const float value = std::ldexp(m, e);
      if (std::isfinite(value)) expect_same(value);
    }
  }
  expect_same(std::numeric_limits<float>::denorm_min());
  expect_same(std::numeric_limits<float>::min());
  expect_same(std::numeric_limits<float>::max());
  std::mt19937 random(1308);
  for (int i = 0; i < 20000; ++i) {
    const float value = std::bit_cast<float>(static_cast<uint32_t>(random()) & 0x7FFFFFFF);
    if (std::isfinite(value) && value > 0) expect_same(value);
  }
}

// The digits from integers against the exact expansion: in every binade the
// integers take (2^-4 to 2^24) evenly spaced significands with both ends,
// every page.offset value of the first and last pages and a step through
// the others with their neighbours, and bit patterns over all values.
TEST(FormatSingleTest, IntegerDigitsAgreeWithTheExactExpansion) {
  auto expect_same = [](float value) {
    ASSERT_EQ(FormatSingleInFull(value), FormatSingle(value))
        << std::hexfloat << value << " bits " << std::bit_cast<uint32_t>(value);
  };
  for (int e = -30; e <= 3; ++e) {
    for (uint32_t m = 0x800000; m <= 0xFFFFFF; m += m >= 0xFFFF00 || m < 0x800100 ? 1 : 251) {
      const float value = std::ldexp(static_cast<float>(m), e);
      expect_same(value);
      expect_same(-value);
    }
  }
  for (int page = 0; page <= 16384; ++page) {
    const bool every_offset = page < 64 || page > 16320;
    for (int offset = 0; offset < 256; offset += every_offset ? 1 : 23) {
      const auto value = static_cast<float>(page + offset / 1000.0);
      for (float v : {value, std::nextafter(value, 0.0f), std::nextafter(value, 1e9f)}) {
        expect_same(v);
      }
    }
  }
  std::mt19937 random(1994);
  for (int i = 0; i < 200000; ++i) {
    const float value = std::bit_cast<float>(static_cast<uint32_t>(random()));
    if (std::isfinite(value)) expect_same(value);
  }
}

TEST(FormatIntegerTest, FixedBufferAgreesWithTheDecimalText) {
  auto expect_same = [](int32_t value) {
    char text[kLongestInteger];
    const int64_t wide = value;
    const std::string expected =
        std::string(wide < 0 ? "-" : " ").append(std::to_string(wide < 0 ? -wide : wide));
    ASSERT_EQ(expected, std::string(text, FormatIntegerInto(value, text))) << value;
    ASSERT_EQ(expected, FormatInteger(value)) << value;
  };
  for (int32_t v = -70000; v <= 70000; ++v) expect_same(v);
  // Both sides of every power of two and of ten within the range.
  for (int64_t power = 1; power <= int64_t{1} << 31; power *= 2) {
    for (int64_t v : {power, power - 1, power + 1, -power, -power - 1, -power + 1}) {
      if (v >= INT32_MIN && v <= INT32_MAX) expect_same(static_cast<int32_t>(v));
    }
  }
  for (int64_t power = 1; power <= 1000000000; power *= 10) {
    for (int64_t v : {power, power - 1, -power, -power + 1}) expect_same(static_cast<int32_t>(v));
  }
  expect_same(INT32_MAX);
  expect_same(INT32_MIN);
}
}  // namespace
}  // namespace morvit
