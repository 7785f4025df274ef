#include "patch/page_offset.h"

#include "services/numbers/conversions.h"
#include "services/numbers/extended.h"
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

int32_t PageOffsetToPosition(float value) {
  // Each operation rounds to 64 bits, in exactly this order.
  const Extended v = Extended::FromFloat(value);
  const Extended whole = FloorValue(v);
  const Extended pages = whole * kBytesPerPage;
  const Extended offset = (v - whole) * kOffsetScale;
  return RoundToLong((pages + offset) + kFirstByte);
}

float PositionToPageOffset(int32_t position) {
  const int32_t before = Subtract32(position, 1);
  const Extended page = FloorValue(LongToFloat(before) / kBytesPerPage);
  const int32_t offset = LongRemainder(before, 256);
  return (page + LongToFloat(offset) / kOffsetScale).ToFloat();
}

float AdjustForDeviation(float value, int16_t deviation) {
  return PositionToPageOffset(Subtract32(PageOffsetToPosition(value), deviation));
}

}  // namespace morvit
