// A data file reduced to what the verifying pass compares and what the
// changing pass writes, in positions as the file writes them (before the
// deviation). Every position of a record moves with the deviation by the
// same amount, so what earlier records write onto a later record's
// identifier, and so every comparison the verifying pass makes with a
// planned byte, is the same under every deviation; only the comparisons with
// the target's bytes and the range checks depend on it. That lets one plan
// answer for all 65,536 deviations at a few byte compares each.

#ifndef MORVIT_KIT_PATCH_PLAN_H_
#define MORVIT_KIT_PATCH_PLAN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "patch/data_file.h"

namespace morvit {

inline constexpr int32_t kLowestDeviation = -32768;
inline constexpr int32_t kHighestDeviation = 32767;

struct PlannedRecord {
  const DataRecord* data = nullptr;
  // The identifier's position as written, converted; the displacement's
  // target likewise.
  int64_t position = 0;
  int64_t target = 0;
  // Writes in the changing pass (kind 1 with values, kind 3).
  bool writes = false;
  // The bytes it writes, from `first_write` on (as written).
  int64_t first_write = 0;
  std::string written;
  // The verifying pass compares the identifier with the target's byte
  // (byte records always; displacement records where no earlier record
  // writes onto it).
  bool compares_target = true;
  // The byte an earlier record writes onto the identifier, if any: the
  // verifying pass compares the identifier with it too.
  std::optional<uint8_t> planned_identifier_byte;
  // The deviations under which all of its positions are valid (empty when
  // lowest > highest).
  int32_t lowest = kLowestDeviation;
  int32_t highest = kHighestDeviation;

  bool ValidUnder(int32_t deviation) const { return deviation >= lowest && deviation <= highest; }
  bool IsCheck() const { return !writes; }
};

struct PatchPlan {
  std::vector<PlannedRecord> records;
  // Every byte the changing pass leaves written, by position as written.
  std::unordered_map<int64_t, uint8_t> final_bytes;
  // Why no deviation can pass, whatever the target (a value outside
  // 0..255, a position beyond 32 bits, an identifier that differs from the
  // byte an earlier record writes onto it), or nothing.
  std::optional<std::string> fails_everywhere;
  // The record that fails everywhere, 0 for none.
  int failing_record = 0;
  // The deviations under which every position is valid.
  int32_t lowest = kLowestDeviation;
  int32_t highest = kHighestDeviation;
};

// REQUIRES: data.ReadsThrough(), and `data` outlives the plan.
PatchPlan PlanPatch(const DataFile& data);

// The target's bytes as the run reads them: position 1 is the first, and
// every position past the end (or below 1) reads 0.
class TargetBytes {
 public:
  explicit TargetBytes(std::string_view bytes) : bytes_(bytes) {}
  int At(int64_t position) const {
    if (position < 1 || position > static_cast<int64_t>(bytes_.size())) return 0;
    return static_cast<unsigned char>(bytes_[static_cast<size_t>(position - 1)]);
  }

 private:
  std::string_view bytes_;
};

// The verifying pass's comparison of one record's identifier under a
// deviation: true when it passes (its positions valid included).
bool IdentifierPasses(const PlannedRecord& record, const TargetBytes& target, int32_t deviation);

// True when the verifying pass passes on the target under the deviation.
bool VerifyingPassPasses(const PatchPlan& plan, const TargetBytes& target, int32_t deviation);

// True when the target already holds every byte the patch writes and every
// check record's identifier, under the deviation: running the patch would
// change nothing. False for a patch that writes nothing.
bool FullyPatched(const PatchPlan& plan, const TargetBytes& target, int32_t deviation);

// True when the target holds, at the record's write positions, the bytes the
// whole patch leaves there.
bool RecordApplied(const PatchPlan& plan, const PlannedRecord& record, const TargetBytes& target,
                   int32_t deviation);

}  // namespace morvit

#endif  // MORVIT_KIT_PATCH_PLAN_H_
