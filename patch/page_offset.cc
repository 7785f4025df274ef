#include "patch/page_offset.h"

#include <bit>

#include "services/numbers/conversions.h"
#include "services/numbers/extended.h"
#include "services/numbers/plain_forms.h"
#include "services/runtime/program_end.h"

namespace morvit {
namespace {

const Extended kBytesPerPage = Extended::FromInteger(256);
const Extended kOffsetScale = Extended::FromInteger(1000);
const Extended kFirstByte = Extended::FromInteger(1);

// 32-bit integer subtraction; leaving the range is "Overflow".
int32_t Subtract32(int32_t a, int32_t b) {
  const int64_t difference = static_cast<int64_t>(a) - b;
  if (difference < INT32_MIN || difference > INT32_MAX) RaiseFatalError(ErrorNumber::kOverflow);
  return static_cast<int32_t>(difference);
}

}  // namespace

int32_t PageOffsetToPositionInFull(float value) {
  // Each operation rounds to 64 bits, in exactly this order.
  const Extended v = Extended::FromFloat(value);
  const Extended whole = FloorValue(v);
  const Extended pages = whole * kBytesPerPage;
  const Extended offset = (v - whole) * kOffsetScale;
  return RoundToLong((pages + offset) + kFirstByte);
}

float PositionToPageOffsetInFull(int32_t position) {
  const int32_t before = Subtract32(position, 1);
  const Extended page = FloorValue(LongToFloat(before) / kBytesPerPage);
  const int32_t offset = LongRemainder(before, 256);
  return (page + LongToFloat(offset) / kOffsetScale).ToFloat();
}

int32_t PageOffsetToPosition(float value) {
  // For 0 and for 2^-10 <= value < 16385, value = m * 2^-f with f between
  // 10 and 33, and every step of the full conversion is exact in 64 bits:
  // the whole pages times 256, the fraction times 1000 (at most 34 bits)
  // and the sums span at most 54 bits. Only the last rounding to a whole
  // number is left, done here in integers, ties to even.
  const auto bits = std::bit_cast<uint32_t>(value);
  if (bits == 0) return 1;
  const uint32_t biased = bits >> 23;  // the sign bit is 0 for these
  constexpr uint32_t kSmallestBiased = 127 - 10;
  constexpr uint32_t kPastLargest = 0x46800200;  // 16385.0f
  static_assert(std::bit_cast<uint32_t>(kSmallestQuickPageOffset) >> 23 == kSmallestBiased);
  static_assert(std::bit_cast<uint32_t>(kPastLargestQuickPageOffset) == kPastLargest);
  if (biased < kSmallestBiased || bits >= kPastLargest) return PageOffsetToPositionInFull(value);
  const uint64_t m = (bits & 0x7FFFFF) | 0x800000;
  const int f = 150 - static_cast<int>(biased);
  const uint64_t whole = m >> f;
  const uint64_t scaled = (m & ((uint64_t{1} << f) - 1)) * 1000;  // fraction * 1000 * 2^f
  uint64_t result = whole * 256 + 1 + (scaled >> f);
  const uint64_t rest = scaled & ((uint64_t{1} << f) - 1);
  const uint64_t half = uint64_t{1} << (f - 1);
  if (rest > half || (rest == half && (result & 1) != 0)) ++result;
  return static_cast<int32_t>(result);
}

float PositionToPageOffset(int32_t position) {
  // In the exact range the full conversion comes to the single-precision
  // value nearest (1000 * page + offset) / 1000; its one intermediate
  // rounding never decides a tie (the tests go through every position).
  // That value is rounded here from the exact quotient.
  if (!IsExactPosition(position)) return PositionToPageOffsetInFull(position);
  const auto before = static_cast<uint32_t>(position - 1);
  return NearestSingleToThousandths(before / 256 * 1000 + before % 256);
}

float AdjustForDeviation(float value, int16_t deviation) {
  const int64_t position = PositionAfterDeviation(value, deviation);
  if (position < INT32_MIN || position > INT32_MAX) RaiseFatalError(ErrorNumber::kOverflow);
  return PositionToPageOffset(static_cast<int32_t>(position));
}

}  // namespace morvit
