// The progress row's page.offset item, made from the byte position in
// integers: the text that FormatSingle gives the page.offset value of the
// position, without converting the position to a single-precision value and
// writing out its digits. A byte record shows the page.offset value of its
// position, a displacement record the value as written.

#ifndef MORVIT_PATCH_PAGE_OFFSET_TEXT_H_
#define MORVIT_PATCH_PAGE_OFFSET_TEXT_H_

#include <cstddef>
#include <cstdint>

namespace morvit {

// The longest text FormatPageOffsetInto writes (" 16383.25": the sign
// position, five digits, the point and two decimals; the fall-back can
// write up to 13).
inline constexpr size_t kLongestPageOffsetText = 13;

// Writes FormatSingle(PositionToPageOffset(position)) to `out`, which has
// room for kLongestPageOffsetText characters, and returns its length.
// REQUIRES: IsExactPosition(position).
size_t FormatPageOffsetInto(int32_t position, char* out);

// Writes FormatSingle(value) to `out`, which has room for
// kLongestPageOffsetText characters, and returns its length: in integers,
// as above, when `value` is the page.offset value of an exact position,
// else through FormatSingle. `position` is PageOffsetToPosition(value),
// which a run has converted already.
size_t FormatPageOffsetValueInto(float value, int32_t position, char* out);

}  // namespace morvit

#endif  // MORVIT_PATCH_PAGE_OFFSET_TEXT_H_
