#include "services/numbers/extended.h"

#include <bit>

#include "services/numbers/binary_rounding.h"
#include "services/runtime/program_end.h"

namespace morvit {
namespace {

using u128 = unsigned __int128;

// The biased exponent and stored fraction of an IEEE 754 value (no sign),
// from a value already rounded to `format`. Raises "Overflow" when the
// value lies beyond the format's largest finite value.
uint64_t EncodeMagnitude(const RoundedValue& value, const BinaryFormat& format) {
  if (value.significand == 0) return 0;
  const int32_t leading = LeadingExponent(value);
  if (leading > format.max_exponent) RaiseFatalError(ErrorNumber::kOverflow);
  const int fraction_bits = format.precision - 1;
  const int32_t last_denormal_bit = format.min_exponent - fraction_bits;
  if (leading < format.min_exponent) {
    // Denormal: the stored fraction is the significand counted in units
    // of the smallest denormal; rounding never left a bit below it.
    return value.significand << (value.exponent - last_denormal_bit);
  }
  const int length = BitLength(value.significand);
  const uint64_t full = value.significand << (format.precision - length);
  const uint64_t biased = static_cast<uint64_t>(int64_t{leading} - format.min_exponent + 1);
  return (biased << fraction_bits) | (full & ((uint64_t{1} << fraction_bits) - 1));
}

// Compares magnitudes: negative, zero or positive as |a| <, ==, > |b|.
int CompareMagnitude(const Extended& a, const Extended& b) {
  if (a.IsZero() || b.IsZero()) return (a.IsZero() ? 0 : 1) - (b.IsZero() ? 0 : 1);
  if (a.exponent() != b.exponent()) return a.exponent() < b.exponent() ? -1 : 1;
  if (a.significand() != b.significand()) return a.significand() < b.significand() ? -1 : 1;
  return 0;
}

// Adds a and b when `subtract` is false, else a - b.
Extended AddSigned(const Extended& a, const Extended& b, bool subtract) {
  const bool b_negative = b.IsNegative() != subtract;
  if (b.IsZero()) {
    if (a.IsZero()) {
      return Extended::FromParts(a.IsNegative() && b_negative, 0, 0);
    }
    return a;
  }
  if (a.IsZero()) return Extended::FromParts(b_negative, b.significand(), b.exponent());

  const bool a_larger = CompareMagnitude(a, b) >= 0;
  const Extended& large = a_larger ? a : b;
  const Extended& small = a_larger ? b : a;
  const bool large_negative = a_larger ? a.IsNegative() : b_negative;
  const bool same_sign = a.IsNegative() == b_negative;

  // 62 spare bits below the larger significand: an alignment shift up to
  // 62 loses nothing, and beyond it the lost bits sit so far below the
  // rounding position that jamming them into the last bit is exact enough.
  constexpr int kSpare = 62;
  const u128 large_bits = static_cast<u128>(large.significand()) << kSpare;
  u128 small_bits = static_cast<u128>(small.significand()) << kSpare;
  const int64_t distance = static_cast<int64_t>(large.exponent()) - small.exponent();
  if (distance >= 128) {
    small_bits = 1;
  } else if (distance > 0) {
    const u128 lost = small_bits & ((static_cast<u128>(1) << distance) - 1);
    small_bits = (small_bits >> distance) | (lost != 0 ? 1 : 0);
  }
  const int32_t exponent = large.exponent() - kSpare;
  if (same_sign) return Extended::FromParts(large_negative, large_bits + small_bits, exponent);
  const u128 difference = large_bits - small_bits;
  // An exact zero difference is +0 when rounding to nearest.
  return Extended::FromParts(difference == 0 ? false : large_negative, difference, exponent);
}

}  // namespace

Extended Extended::FromParts(bool negative, u128 significand, int32_t exponent, bool sticky) {
  const RoundedValue rounded = RoundToFormat(significand, sticky, exponent, kExtendedFormat);
  if (rounded.significand == 0) return Extended(negative, 0, 0);
  if (LeadingExponent(rounded) > kExtendedFormat.max_exponent) {
    RaiseFatalError(ErrorNumber::kOverflow);
  }
  const int shift = 64 - BitLength(rounded.significand);
  return Extended(negative, rounded.significand << shift, rounded.exponent - shift);
}

Extended Extended::FromDouble(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int32_t biased = static_cast<int32_t>((bits >> 52) & 0x7ff);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0x7ff) RaiseFatalError(ErrorNumber::kOverflow);
  if (biased == 0) return FromParts(negative, fraction, -1074);
  return FromParts(negative, fraction | (uint64_t{1} << 52), biased - 1075);
}

Extended Extended::FromFloat(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const int32_t biased = static_cast<int32_t>((bits >> 23) & 0xff);
  const uint32_t fraction = bits & ((uint32_t{1} << 23) - 1);
  if (biased == 0xff) RaiseFatalError(ErrorNumber::kOverflow);
  if (biased == 0) return FromParts(negative, fraction, -149);
  return FromParts(negative, fraction | (uint32_t{1} << 23), biased - 150);
}

Extended Extended::FromInteger(int64_t value) {
  // The magnitude of INT64_MIN is 2^63, which fits the unsigned form.
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return FromParts(value < 0, magnitude, 0);
}

Extended Extended::FromUnsigned(uint64_t value) { return FromParts(false, value, 0); }

double Extended::ToDouble() const {
  const RoundedValue rounded = RoundToFormat(significand_, false, exponent_, kDoubleFormat);
  const uint64_t sign = negative_ ? uint64_t{1} << 63 : 0;
  return std::bit_cast<double>(sign | EncodeMagnitude(rounded, kDoubleFormat));
}

float Extended::ToFloat() const {
  const RoundedValue rounded = RoundToFormat(significand_, false, exponent_, kSingleFormat);
  const uint32_t sign = negative_ ? uint32_t{1} << 31 : 0;
  return std::bit_cast<float>(sign |
                              static_cast<uint32_t>(EncodeMagnitude(rounded, kSingleFormat)));
}

Extended Extended::Floor() const {
  if (IsZero() || exponent_ >= 0) return *this;
  if (exponent_ <= -64) {
    // |value| < 1.
    return negative_ ? FromInteger(-1) : Extended();
  }
  const int fraction_bits = -exponent_;
  const uint64_t fraction_mask = (uint64_t{1} << fraction_bits) - 1;
  u128 whole = significand_ >> fraction_bits;
  if (negative_ && (significand_ & fraction_mask) != 0) ++whole;
  return FromParts(negative_, whole, 0);
}

Extended Extended::RoundToWhole() const {
  if (IsZero() || exponent_ >= 0) return *this;
  // A format whose denormals end at the units bit rounds to whole numbers.
  constexpr BinaryFormat kWholeNumbers = {64, 63, kExtendedFormat.max_exponent};
  const RoundedValue whole = RoundToFormat(significand_, false, exponent_, kWholeNumbers);
  return FromParts(negative_, whole.significand, whole.exponent);
}

bool Extended::ToInt64(int64_t* out) const {
  if (IsZero()) {
    *out = 0;
    return true;
  }
  if (exponent_ > 0 || exponent_ <= -64) return false;
  const int fraction_bits = -exponent_;
  if (fraction_bits > 0 && (significand_ & ((uint64_t{1} << fraction_bits) - 1)) != 0) {
    return false;
  }
  const uint64_t magnitude = exponent_ == 0 ? significand_ : significand_ >> fraction_bits;
  const uint64_t limit = negative_ ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  *out =
      negative_ ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

Extended Extended::operator-() const { return Extended(!negative_, significand_, exponent_); }

Extended operator+(const Extended& a, const Extended& b) { return AddSigned(a, b, false); }

Extended operator-(const Extended& a, const Extended& b) { return AddSigned(a, b, true); }

Extended operator*(const Extended& a, const Extended& b) {
  const bool negative = a.IsNegative() != b.IsNegative();
  if (a.IsZero() || b.IsZero()) return Extended::FromParts(negative, 0, 0);
  const u128 product = static_cast<u128>(a.significand()) * b.significand();
  return Extended::FromParts(negative, product, a.exponent() + b.exponent());
}

Extended operator/(const Extended& a, const Extended& b) {
  if (b.IsZero()) RaiseFatalError(ErrorNumber::kOverflow);
  const bool negative = a.IsNegative() != b.IsNegative();
  if (a.IsZero()) return Extended::FromParts(negative, 0, 0);
  // Both significands lie in [2^63, 2^64), so the quotient of a's shifted
  // up by 64 bits has 64 or 65 bits; one more bit when it has 64 leaves at
  // least one bit below the 64 kept, and the remainder tells the rest.
  const u128 numerator = static_cast<u128>(a.significand()) << 64;
  u128 quotient = numerator / b.significand();
  u128 remainder = numerator % b.significand();
  int32_t exponent = a.exponent() - b.exponent() - 64;
  if ((quotient >> 64) == 0) {
    remainder <<= 1;
    quotient <<= 1;
    if (remainder >= b.significand()) {
      quotient |= 1;
      remainder -= b.significand();
    }
    --exponent;
  }
  return Extended::FromParts(negative, quotient, exponent, remainder != 0);
}

bool operator==(const Extended& a, const Extended& b) {
  if (a.IsZero() && b.IsZero()) return true;
  return a.IsNegative() == b.IsNegative() && CompareMagnitude(a, b) == 0;
}

bool operator<(const Extended& a, const Extended& b) {
  if (a.IsZero() && b.IsZero()) return false;
  if (a.IsNegative() != b.IsNegative()) return a.IsNegative();
  const int order = CompareMagnitude(a, b);
  return a.IsNegative() ? order > 0 : order < 0;
}

}  // namespace morvit
