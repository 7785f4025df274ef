// Floating values to integers and back, in the extended arithmetic of
// extended.h. Out-of-range results raise "Overflow".

#ifndef MORVIT_SERVICES_NUMBERS_CONVERSIONS_H_
#define MORVIT_SERVICES_NUMBERS_CONVERSIONS_H_

#include <cstdint>
#include <string_view>

#include "services/numbers/extended.h"

namespace morvit {

// ScanNumber(text, double precision).
double ValueOfText(std::string_view text);
// Rounded to the nearest whole number, ties to even.
int16_t RoundToShort(const Extended& x);
int32_t RoundToLong(const Extended& x);
// The largest whole number not above x.
Extended FloorValue(const Extended& x);
Extended LongToFloat(int32_t n);
// a - b * trunc(a / b): the sign of a. REQUIRES: b != 0.
int32_t LongRemainder(int32_t a, int32_t b);

}  // namespace morvit

#endif  // MORVIT_SERVICES_NUMBERS_CONVERSIONS_H_
