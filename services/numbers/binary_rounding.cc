#include "services/numbers/binary_rounding.h"

namespace morvit {

int BitLength(unsigned __int128 m) {
  const uint64_t high = static_cast<uint64_t>(m >> 64);
  if (high != 0) return 128 - __builtin_clzll(high);
  const uint64_t low = static_cast<uint64_t>(m);
  return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

int32_t LeadingExponent(const RoundedValue& value) {
  return value.exponent + BitLength(value.significand) - 1;
}

RoundedValue RoundToFormat(unsigned __int128 m, bool sticky, int32_t e,
                           const BinaryFormat& format) {
  if (m == 0) return {0, 0};
  const int length = BitLength(m);
  const int64_t leading = static_cast<int64_t>(e) + length - 1;
  // Below the smallest normal exponent the last kept bit stays where the
  // smallest denormal's is, so fewer bits are kept.
  int64_t keep = format.precision;
  if (leading < format.min_exponent) keep -= format.min_exponent - leading;
  const int64_t drop = length - keep;
  if (drop <= 0) {
    // Every bit of m is kept; a sticky part lies below m's last bit, less
    // than half a unit of the result, so it rounds away.
    return {static_cast<uint64_t>(m), e};
  }

  unsigned __int128 quotient = 0;
  bool above_half = false;
  bool at_half = false;
  if (drop > 128) {
    // m < 2^128 <= half a unit of the last kept bit.
  } else {
    const int shift = static_cast<int>(drop);
    quotient = shift == 128 ? 0 : m >> shift;
    const unsigned __int128 mask = shift == 128 ? ~static_cast<unsigned __int128>(0)
                                                : (static_cast<unsigned __int128>(1) << shift) - 1;
    const unsigned __int128 rest = m & mask;
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    above_half = rest > half || (rest == half && sticky);
    at_half = rest == half && !sticky;
  }
  if (above_half || (at_half && (quotient & 1) != 0)) ++quotient;

  int32_t exponent = static_cast<int32_t>(e + drop);
  // A carry out of the top bit leaves a power of two: one bit fewer.
  if (quotient >> format.precision != 0) {
    quotient >>= 1;
    ++exponent;
  }
  if (quotient == 0) return {0, 0};
  return {static_cast<uint64_t>(quotient), exponent};
}

}  // namespace morvit
