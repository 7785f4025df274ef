/*
 * Works out from a data file alone which deviations each record allows and which bytes the whole
 * patch leaves, then answers questions about a given target and deviation. PlanPatch goes through
 * the records once, in order, keeping the bytes written so far in final_bytes, so that later
 * records are judged against earlier writes. The other functions only read the finished plan,
 * which lets one plan serve many deviations. Positions in the plan are as written in the data
 * file; subtracting the deviation gives the place in the target.
 */
#include "kit/patch_plan.h"

#include <algorithm>

#include "patch/byte_text.h"
#include "patch/page_offset.h"

namespace morvit {

namespace {

// Narrows [lowest, highest] to the deviations d that keep position - d
// within [first, last].
void KeepWithin(int64_t position, int64_t first, int64_t last, int32_t* lowest, int32_t* highest) {
  // Solving first <= position - d <= last for d gives position - last <= d <= position - first:
  // position 100 within 1..50 allows 50..99. The clamps below let a bound go one step outside the
  // valid deviations, enough to make the range empty while still fitting the 32-bit type.
  const int64_t low = std::max<int64_t>(*lowest, position - last);
  const int64_t high = std::min<int64_t>(*highest, position - first);
  *lowest = static_cast<int32_t>(std::clamp<int64_t>(low, kLowestDeviation, kHighestDeviation + 1));
  *highest =
      static_cast<int32_t>(std::clamp<int64_t>(high, kLowestDeviation - 1, kHighestDeviation));
}

}  // namespace

PatchPlan PlanPatch(const DataFile& data) {
  PatchPlan plan;
  // What the records read so far write, by position as written.
  std::unordered_map<int64_t, uint8_t>& planned = plan.final_bytes;
  // Keeps only the first failure; planning goes on after it, so later records still get their
  // entries.
  auto fail = [&plan](const DataRecord& record, std::string why) {
    if (!plan.fails_everywhere) {
      plan.fails_everywhere = std::move(why);
      plan.failing_record = record.number;
    }
  };

  for (const DataRecord& entry : data.records) {
    const Record& record = entry.record;
    if (record.IsEnd()) break;
    PlannedRecord& planned_record = plan.records.emplace_back();
    // Points into `data`, which must therefore outlive the plan and keep its records in place.
    planned_record.data = &entry;
    try {
      planned_record.position = PageOffsetToPosition(record.position);
      if (record.IsDisplacementRecord())
        planned_record.target = PageOffsetToPosition(record.target);
    } catch (const FatalError&) {
      fail(entry, "a position beyond the 32-bit range (Overflow)");
      // An empty range makes this record invalid under every deviation. The `continue` skips the
      // narrowing of the plan's own range, so it is fails_everywhere that rules out the plan as a
      // whole.
      planned_record.lowest = kHighestDeviation + 1;
      continue;
    }
    KeepWithin(planned_record.position, kFirstExactPosition, kLastExactPosition,
               &planned_record.lowest, &planned_record.highest);
    // Looked up before this record's own writes are added, so only earlier records count. If one
    // of them writes 98 at position 10, a later record there with identifier 98 agrees and one
    // with 97 fails whatever the target holds.
    auto found = planned.find(planned_record.position);
    if (found != planned.end()) planned_record.planned_identifier_byte = found->second;
    if (planned_record.planned_identifier_byte &&
        *planned_record.planned_identifier_byte != record.identifier) {
      fail(entry, "its identifier differs from the byte an earlier record writes there");
    }

    if (record.IsByteRecord()) {
      // A negative offset can put the first write before the identifier: position 5 with offset -3
      // starts at 2, which leaves less room for a positive deviation. The upper limit of 2^40 is
      // too large to restrict anything.
      if (record.count > 0) {
        // Every write position must be 1 or more: the first one is the
        // lowest.
        KeepWithin(planned_record.position + record.offset, kFirstExactPosition, int64_t{1} << 40,
                   &planned_record.lowest, &planned_record.highest);
      }
      planned_record.first_write = planned_record.position + record.offset;
      for (int16_t value : entry.values) {
        if (value < 0 || value > 255) {
          fail(entry, "a value outside 0..255 (Illegal function call)");
          break;
        }
        planned_record.written.push_back(static_cast<char>(value));
      }
      planned_record.writes = record.Writes() && !entry.values.empty();
    } else {
      KeepWithin(planned_record.target, kFirstExactPosition, kLastExactPosition,
                 &planned_record.lowest, &planned_record.highest);
      // When an earlier record has written the identifier byte, that byte settles the comparison
      // and the target's own is not consulted.
      planned_record.compares_target = !planned_record.planned_identifier_byte.has_value();
      planned_record.first_write = planned_record.position + 1;
      // The deviation shifts both positions alike and cancels out, so these bytes hold for every
      // deviation. The difference wraps to 16 bits: from 10 to 40010 is 40000, stored as -25536.
      const auto displacement = static_cast<int16_t>(static_cast<uint16_t>(
          static_cast<uint32_t>(planned_record.target - planned_record.position)));
      planned_record.written = ShortText(displacement);
      planned_record.writes = record.Writes();
    }
    if (planned_record.writes) {
      for (size_t i = 0; i < planned_record.written.size(); ++i) {
        // A later record replaces the byte of an earlier one at the same position, so the map ends
        // with what the target holds after the whole patch.
        planned[planned_record.first_write + static_cast<int64_t>(i)] =
            static_cast<uint8_t>(planned_record.written[i]);
      }
    }
    // The plan's range is the overlap of the records' ranges and may end up empty, with lowest
    // above highest; no deviation then passes the range tests below.
    plan.lowest = std::max(plan.lowest, planned_record.lowest);
    plan.highest = std::min(plan.highest, planned_record.highest);
  }
  return plan;
}

bool IdentifierPasses(const PlannedRecord& record, const TargetBytes& target, int32_t deviation) {
  if (!record.ValidUnder(deviation)) return false;
  const int identifier = record.data->record.identifier;
  if (record.planned_identifier_byte && *record.planned_identifier_byte != identifier) {
    return false;
  }
  return !record.compares_target || target.At(record.position - deviation) == identifier;
}

// The range test comes first and spares the walk through the records for a deviation that at least
// one of them cannot take.
bool VerifyingPassPasses(const PatchPlan& plan, const TargetBytes& target, int32_t deviation) {
  if (plan.fails_everywhere || deviation < plan.lowest || deviation > plan.highest) return false;
  for (const PlannedRecord& record : plan.records) {
    if (!IdentifierPasses(record, target, deviation)) return false;
  }
  return true;
}

bool FullyPatched(const PatchPlan& plan, const TargetBytes& target, int32_t deviation) {
  // A plan that writes nothing is not reported as patched, since the loop over final_bytes would
  // otherwise pass with nothing compared.
  if (plan.fails_everywhere || plan.final_bytes.empty() || deviation < plan.lowest ||
      deviation > plan.highest) {
    return false;
  }
  for (const PlannedRecord& record : plan.records) {
    if (record.IsCheck() &&
        target.At(record.position - deviation) != record.data->record.identifier) {
      return false;
    }
  }
  for (const auto& [position, byte] : plan.final_bytes) {
    if (target.At(position - deviation) != byte) return false;
  }
  return true;
}

bool RecordApplied(const PatchPlan& plan, const PlannedRecord& record, const TargetBytes& target,
                   int32_t deviation) {
  if (!record.writes || !record.ValidUnder(deviation)) return false;
  for (size_t i = 0; i < record.written.size(); ++i) {
    const int64_t position = record.first_write + static_cast<int64_t>(i);
    // Compares with the final bytes, not the record's own: if record 1 writes 1,2 at position 1
    // and record 2 writes 3,4 at position 2, record 1 counts as applied when position 2 holds 3.
    // The record must belong to this plan, as `at` throws for a position the plan does not write.
    if (target.At(position - deviation) != plan.final_bytes.at(position)) return false;
  }
  return true;
}

}  // namespace morvit
