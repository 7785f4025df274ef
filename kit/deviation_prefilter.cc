/*
 * Condenses one survey's verdicts into an entry per record and a map of the bytes finally written,
 * both keyed by position as written. Each query subtracts the deviation it is asked about to find
 * the byte in the target, so one object serves every deviation and nothing changes after
 * construction.
 */
#include "kit/deviation_prefilter.h"

#include <algorithm>

namespace morvit {

namespace {

// A position outside the target reads as 0, and so compares equal to an identifier of 0.
int ByteAt(const std::string& bytes, int64_t position) {
  if (position < 1 || position > static_cast<int64_t>(bytes.size())) return 0;
  return static_cast<unsigned char>(bytes[static_cast<size_t>(position - 1)]);
}

}  // namespace

// Intersects the records' own ranges, starting from the widest; with no verdicts that widest range
// is the result.
void DeviationsInRangeOfAll(const std::vector<RecordVerdict>& verdicts, int32_t* lowest,
                            int32_t* highest) {
  *lowest = kLowestDeviation;
  *highest = kHighestDeviation;
  for (const RecordVerdict& verdict : verdicts) {
    int32_t low = 0;
    int32_t high = 0;
    DeviationsInRange(verdict, &low, &high);
    *lowest = std::max(*lowest, low);
    *highest = std::min(*highest, high);
  }
}

DeviationPrefilter::DeviationPrefilter(const std::vector<RecordVerdict>& verdicts,
                                       int32_t surveyed) {
  DeviationsInRangeOfAll(verdicts, &lowest_, &highest_);
  for (const RecordVerdict& verdict : verdicts) {
    Entry& entry = entries_.emplace_back();
    entry.position = verdict.position_as_written;
    entry.identifier = verdict.record.identifier;
    entry.byte_record = verdict.record.IsByteRecord();
    entry.check = verdict.writes.empty();
    entry.written_before = verdict.written_before;
    entry.planned_byte = verdict.planned_byte;
    DeviationsInRange(verdict, &entry.lowest, &entry.highest);
    for (size_t i = 0; i < verdict.writes.size(); ++i) {
      // Adding `surveyed` turns the survey's position back into the one as written: first_write
      // 100 under deviation 5 is stored at 105, and a query under 3 looks at 102. Where records
      // overlap, the later assignment wins, so verdicts must come in the order the records write.
      final_bytes_[verdict.first_write + surveyed + static_cast<int64_t>(i)] =
          static_cast<uint8_t>(verdict.writes[i]);
    }
  }
}

bool DeviationPrefilter::RecordPasses(size_t record, const std::string& target,
                                      int32_t deviation) const {
  const Entry& entry = entries_[record];
  // Tested against the record's own range, not the common one, because Matching also asks about
  // deviations where other records are out of range.
  if (deviation < entry.lowest || deviation > entry.highest) return false;
  // The byte an earlier record writes there is the same under every
  // deviation in range.
  if (entry.written_before && entry.planned_byte != entry.identifier) return false;
  // A displacement is compared with the target's byte only where no
  // earlier record writes; a byte record always.
  if (entry.written_before && !entry.byte_record) return true;
  return ByteAt(target, entry.position - deviation) == entry.identifier;
}

bool DeviationPrefilter::Passes(const std::string& target, int32_t deviation) const {
  if (deviation < lowest_ || deviation > highest_) return false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!RecordPasses(i, target, deviation)) return false;
  }
  return true;
}

int DeviationPrefilter::Matching(const std::string& target, int32_t deviation) const {
  int matching = 0;
  // Adds 1 for each record that passes and does not stop at a failure, unlike Passes.
  for (size_t i = 0; i < entries_.size(); ++i) matching += RecordPasses(i, target, deviation);
  return matching;
}

bool DeviationPrefilter::Patched(const std::string& target, int32_t deviation) const {
  if (final_bytes_.empty() || deviation < lowest_ || deviation > highest_) return false;
  for (const Entry& entry : entries_) {
    // Only checks are compared by identifier here; a record that writes may have replaced its
    // identifier, so its bytes are judged through final_bytes_ below.
    if (entry.check && ByteAt(target, entry.position - deviation) != entry.identifier) {
      return false;
    }
  }
  for (const auto& [position, byte] : final_bytes_) {
    if (ByteAt(target, position - deviation) != byte) return false;
  }
  return true;
}

}  // namespace morvit
