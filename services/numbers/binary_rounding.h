// Rounding of an exact binary value to a significand of a given width,
// to nearest with ties to even, with gradual underflow below the format's
// smallest normal exponent. The one rounding rule behind every Extended
// operation and every store to double or single precision.

#ifndef MORVIT_SERVICES_NUMBERS_BINARY_ROUNDING_H_
#define MORVIT_SERVICES_NUMBERS_BINARY_ROUNDING_H_

#include <cstdint>

namespace morvit {

// A binary floating format without sign: `precision` significand bits,
// `min_exponent` the exponent of the leading bit of its smallest normal
// value (below it the significand loses bits, as denormals do) and
// `max_exponent` that of its largest.
struct BinaryFormat {
  int precision;
  int32_t min_exponent;
  int32_t max_exponent;
};

inline constexpr BinaryFormat kExtendedFormat = {64, -16382, 16383};
inline constexpr BinaryFormat kDoubleFormat = {53, -1022, 1023};
inline constexpr BinaryFormat kSingleFormat = {24, -126, 127};

// The value significand * 2^exponent. significand is below 2^precision;
// 0 means the value rounded to zero.
struct RoundedValue {
  uint64_t significand;
  int32_t exponent;
};

// Rounds the magnitude m * 2^e, where `sticky` says that the exact value
// lies a little (less than one unit of m's last bit) above m * 2^e, to
// `format`'s precision. The result's exponent range is not checked: a
// caller compares LeadingExponent() with format.max_exponent.
// REQUIRES: m != 0 or !sticky.
RoundedValue RoundToFormat(unsigned __int128 m, bool sticky, int32_t e, const BinaryFormat& format);

// The exponent of the leading bit of a non-zero rounded value.
int32_t LeadingExponent(const RoundedValue& value);

// Number of significant bits of m (0 for 0).
int BitLength(unsigned __int128 m);

}  // namespace morvit

#endif  // MORVIT_SERVICES_NUMBERS_BINARY_ROUNDING_H_
