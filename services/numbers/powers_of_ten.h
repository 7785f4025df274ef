// The powers-of-ten table of the decimal scan and the scaling of a whole
// number by a power of ten through it. Each power is 10^k rounded to the
// nearest 64-bit significand (ties to even), held as constants.

#ifndef MORVIT_SERVICES_NUMBERS_POWERS_OF_TEN_H_
#define MORVIT_SERVICES_NUMBERS_POWERS_OF_TEN_H_

#include "services/numbers/extended.h"

namespace morvit {

// True for the exponents the table holds: 1 to 7, 8 to 56 in steps of 8,
// 64 to 320 in steps of 64, and the same negated.
bool IsTabledPowerOfTen(int exponent);

// 10^exponent rounded to 64 bits. REQUIRES: IsTabledPowerOfTen(exponent).
const Extended& PowerOfTen(int exponent);

// value * 10^p in 64-bit steps: |p| written in octal with digits d0
// (units), d1 (eights), d2 (sixty-fours), the value is multiplied in that
// order by 10^(+-d0), 10^(+-8*d1) and 10^(+-64*d2), a factor whose digit is
// 0 left out, every product rounded to 64 bits.
// REQUIRES: -383 <= p <= 383.
Extended ScaleByPowerOfTen(const Extended& value, int p);

}  // namespace morvit

#endif  // MORVIT_SERVICES_NUMBERS_POWERS_OF_TEN_H_
