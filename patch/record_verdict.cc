#include "patch/record_verdict.h"

#include <algorithm>

#include "patch/page_offset.h"

namespace morvit {

namespace {

constexpr int64_t kLowestDeviation = -32768;
constexpr int64_t kHighestDeviation = 32767;

// Narrows [low, high] to the deviations d that keep position - d within
// [first, last].
void KeepWithin(int64_t position, int64_t first, int64_t last, int64_t* low, int64_t* high) {
  *low = std::max(*low, position - last);
  *high = std::min(*high, position - first);
}

}  // namespace

void DeviationsInRange(const RecordVerdict& verdict, int32_t* lowest, int32_t* highest) {
  int64_t low = kLowestDeviation;
  int64_t high = kHighestDeviation;
  const Record& record = verdict.record;
  KeepWithin(verdict.position_as_written, kFirstExactPosition, kLastExactPosition, &low, &high);
  if (record.IsDisplacementRecord()) {
    KeepWithin(verdict.target_as_written, kFirstExactPosition, kLastExactPosition, &low, &high);
  } else if (record.Writes() && record.count > 0) {
    // The first write is the lowest; the run sets no upper bound on writes.
    KeepWithin(verdict.position_as_written + record.offset, kFirstExactPosition, INT64_MAX / 2,
               &low, &high);
  }
  *lowest = static_cast<int32_t>(std::clamp(low, kLowestDeviation, kHighestDeviation + 1));
  *highest = static_cast<int32_t>(std::clamp(high, kLowestDeviation - 1, kHighestDeviation));
}

}  // namespace morvit
