/*
 * Converts by rounding in extended precision first and checking the integer range afterwards, so a
 * value slightly outside the range is accepted if it rounds back into it.
 */
#include "services/numbers/conversions.h"

#include "services/numbers/scan_number.h"
#include "services/runtime/program_end.h"

namespace morvit {
namespace {

int64_t RoundWithin(const Extended& x, int64_t low, int64_t high) {
  int64_t whole = 0;
  // ToInt64 fails for values beyond 64 bits, and only after it succeeds does whole hold something
  // to compare with the limits.
  if (!x.RoundToWhole().ToInt64(&whole) || whole < low || whole > high) {
    RaiseFatalError(ErrorNumber::kOverflow);
  }
  return whole;
}

}  // namespace

double ValueOfText(std::string_view text) { return ScanNumber(text, NumberTarget::kDouble); }

int16_t RoundToShort(const Extended& x) {
  return static_cast<int16_t>(RoundWithin(x, -32768, 32767));
}

int32_t RoundToLong(const Extended& x) {
  return static_cast<int32_t>(RoundWithin(x, INT32_MIN, INT32_MAX));
}

Extended FloorValue(const Extended& x) { return x.Floor(); }

Extended LongToFloat(int32_t n) { return Extended::FromInteger(n); }

int32_t LongRemainder(int32_t a, int32_t b) {
  if (b == 0) RaiseFatalError(ErrorNumber::kOverflow);
  // INT32_MIN % -1 is undefined in C++; its remainder is 0.
  if (b == -1) return 0;
  return a % b;
}

}  // namespace morvit
