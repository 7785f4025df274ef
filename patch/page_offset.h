// Page.offset positions: 256-byte pages and a three-digit decimal offset
// within the page (13.089 is page 13, byte 89 of it), and their conversion
// to and from byte positions (1 is the first byte of the target). Both
// conversions run in the extended arithmetic of services/numbers, every
// intermediate result rounded to a 64-bit significand.

#ifndef MORVIT_PATCH_PAGE_OFFSET_H_
#define MORVIT_PATCH_PAGE_OFFSET_H_

#include <cstdint>

namespace morvit {

// floor(v) * 256 + (v - floor(v)) * 1000 + 1, in extended arithmetic,
// rounded to the nearest 32-bit integer. Raises "Overflow" past 32 bits.
int32_t PageOffsetToPosition(float value);
// The page.offset value of a byte position, stored as single precision:
// floor((n - 1) / 256) + ((n - 1) rem 256) / 1000. Raises "Overflow" when
// n - 1 leaves the 32-bit range.
float PositionToPageOffset(int32_t position);

// PageOffsetToPosition takes the values from kSmallestQuickPageOffset up
// to, not including, kPastLargestQuickPageOffset in integers, and never
// raises for them.
inline constexpr float kSmallestQuickPageOffset = 0x1p-10f;
inline constexpr float kPastLargestQuickPageOffset = 16385.0f;

// The deviation rule: the byte position that a page.offset value names
// once the deviation is applied, `deviation` bytes before the place it
// names as written. In 64 bits, so that the subtraction itself cannot fail;
// the run refuses what lies outside the exact positions (below).
inline int64_t PositionAfterDeviation(float value, int16_t deviation) {
  return int64_t{PageOffsetToPosition(value)} - deviation;
}

// The same place as a page.offset value again:
// PositionToPageOffset(PositionAfterDeviation(value, deviation)). Raises
// "Overflow" when that position leaves the 32-bit range. Inside the exact
// positions the value converts back to the same position, so the run keeps
// the position and converts only what it shows.
float AdjustForDeviation(float value, int16_t deviation);

// The same two conversions step by step in the extended arithmetic, for
// every value. PageOffsetToPosition and PositionToPageOffset take shortcuts
// in integers where they are sure to give the same results; the tests hold
// them to these.
int32_t PageOffsetToPositionInFull(float value);
float PositionToPageOffsetInFull(int32_t position);

// The byte positions that survive the round trip position -> page.offset
// -> position unchanged.
inline constexpr int64_t kFirstExactPosition = 1;
inline constexpr int64_t kLastExactPosition = 4194305;
inline bool IsExactPosition(int64_t position) {
  return position >= kFirstExactPosition && position <= kLastExactPosition;
}

}  // namespace morvit

#endif  // MORVIT_PATCH_PAGE_OFFSET_H_
