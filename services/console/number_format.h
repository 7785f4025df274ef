// How numbers are written as text on the console: a sign position ("-" or
// a blank), then the digits. Printing a number adds one blank after this
// text (the console does that, not these functions).

#ifndef MORVIT_SERVICES_CONSOLE_NUMBER_FORMAT_H_
#define MORVIT_SERVICES_CONSOLE_NUMBER_FORMAT_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace morvit {

// " 12", "-5", " 0", "-2147483648": at most 11 characters. A short integer
// is widened with its sign.
std::string FormatInteger(int32_t value);
// The longest text of FormatInteger.
inline constexpr size_t kLongestInteger = 11;
// Writes FormatInteger(value) to `out`, which has room for kLongestInteger
// characters, and returns its length.
inline size_t FormatIntegerInto(int32_t value, char* out);
// Writes the decimal digits of `value` (no sign, no leading zeros; "0" for
// 0) to `out`, which has room for 10, and returns the end of them. Inline,
// two digits at a time: the progress row writes three numbers a record.
inline char* WriteDecimalInto(uint32_t value, char* out);

// The text of a single-precision value, at most 13 characters: at most
// seven significant digits, in fixed form (" 13.089", " .001", "-.5",
// " 1234567") while that needs at most seven digits before the point and no
// digit beyond the seventh decimal place, otherwise in exponent form
// (" 1E+07", " 1.234568E-02").
//
// The digits are those of the exact stored value: it is first written
// with 16 significant digits (rounded to nearest, ties to even), and the
// eighth of those alone decides whether the seventh goes up (5 or more:
// up, with carry), so halves of the printed digit round away from zero
// and 0.01, stored as 0.0099999997..., prints " .01".
//
// Zero of either sign is " 0". Infinities and NaNs cannot arise in the
// program (the arithmetic traps them); they print as " INF", "-INF" and
// " NAN" so that nothing undefined happens should one ever get here.
std::string FormatSingle(float value);
// The same text, its digits always taken from the exact decimal expansion:
// FormatSingle takes them from integers for the values a run prints, and
// the tests hold the two together.
std::string FormatSingleInFull(float value);

// The decimal form of a finite positive value: value = 0.d1d2...dn x
// 10^exponent, d1 not 0, trailing zeros dropped.
struct DecimalDigits {
  std::string digits;  // '1'..'9' first, no trailing '0'
  int exponent = 0;
};

// The exact value of `magnitude` (finite, greater than 0) rounded to at most
// `significant` digits, to nearest with ties to even. Exposed for tests.
DecimalDigits RoundedDecimal(float magnitude, int significant);

// Every digit of the exact value of `magnitude` (finite, greater than 0),
// trailing zeros included, with the exponent as above. ExactDecimal works
// in 128-bit integers where the value fits them; ExactDecimalInFull
// multiplies out digit vectors for every value, and the tests hold the two
// together.
DecimalDigits ExactDecimal(float magnitude);
DecimalDigits ExactDecimalInFull(float magnitude);

namespace number_format_internal {

// "00" to "99".
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
// 10^n for n = 1..9, and 0 in the place of 10^0 so that 0 has one digit.
inline constexpr uint32_t kPowersOfTen[] = {0,      10,      100,      1000,      10000,
                                            100000, 1000000, 10000000, 100000000, 1000000000};

// The number of decimal digits, from the bit length: log10(2) is about
// 1233 / 4096, so the guess is the count or one below it.
inline int DecimalLength(uint32_t value) {
  const int bits = 32 - std::countl_zero(value | 1);
  const int guess = (bits * 1233) >> 12;
  return guess + (value >= kPowersOfTen[guess] ? 1 : 0);
}

}  // namespace number_format_internal

inline char* WriteDecimalInto(uint32_t value, char* out) {
  using number_format_internal::kDigitPairs;
  char* const end = out + number_format_internal::DecimalLength(value);
  char* p = end;
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(p - 2, kDigitPairs + 2 * value, 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return end;
}

inline size_t FormatIntegerInto(int32_t value, char* out) {
  // Negated as unsigned, so that -2147483648 keeps its full magnitude.
  const uint32_t magnitude =
      value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  out[0] = value < 0 ? '-' : ' ';
  return static_cast<size_t>(WriteDecimalInto(magnitude, out + 1) - out);
}

}  // namespace morvit

#endif  // MORVIT_SERVICES_CONSOLE_NUMBER_FORMAT_H_
