// A fast first sieve for find-deviation: which of the 65,536 deviations
// could pass the verifying pass on a target, and under which the target
// already holds every byte the patch writes. It is built from the run's
// own verdicts of one survey, under a deviation where every record is in
// range: every position moves with the deviation by the same amount, so
// what earlier records write onto a later record's identifier is the same
// under each deviation in range, and only the comparisons with the
// target's bytes differ. Each deviation then costs a few byte compares.
// find-deviation shows only what a dry run or a survey at the deviation
// then says; a test holds this sieve to the run over generated files.

#ifndef MORVIT_KIT_DEVIATION_PREFILTER_H_
#define MORVIT_KIT_DEVIATION_PREFILTER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "patch/record_verdict.h"

namespace morvit {

inline constexpr int32_t kLowestDeviation = -32768;
inline constexpr int32_t kHighestDeviation = 32767;

// The deviations under which every record is in range: [*lowest, *highest],
// empty when *lowest > *highest.
void DeviationsInRangeOfAll(const std::vector<RecordVerdict>& verdicts, int32_t* lowest,
                            int32_t* highest);

class DeviationPrefilter {
 public:
  // `verdicts`: a survey's under `surveyed`, a deviation under which every
  // record is in range.
  DeviationPrefilter(const std::vector<RecordVerdict>& verdicts, int32_t surveyed);

  // The deviations under which every record is in range.
  int32_t lowest() const { return lowest_; }
  int32_t highest() const { return highest_; }

  // Whether the record's identifier passes on `target` under `deviation`.
  bool RecordPasses(size_t record, const std::string& target, int32_t deviation) const;
  // Whether every record passes under `deviation`.
  bool Passes(const std::string& target, int32_t deviation) const;
  // How many records pass under `deviation`.
  int Matching(const std::string& target, int32_t deviation) const;
  // The target holds every byte the patch leaves and every check's
  // identifier, under `deviation`: the patch is in place. False for a patch
  // that writes nothing.
  bool Patched(const std::string& target, int32_t deviation) const;

 private:
  struct Entry {
    int64_t position = 0;  // as written
    int identifier = 0;
    bool byte_record = false;
    bool check = false;  // writes nothing
    bool written_before = false;
    int planned_byte = 0;
    int32_t lowest = 0;
    int32_t highest = 0;
  };
  std::vector<Entry> entries_;
  // Every byte the changing pass leaves written, by position as written.
  std::map<int64_t, uint8_t> final_bytes_;
  int32_t lowest_ = kLowestDeviation;
  int32_t highest_ = kHighestDeviation;
};

}  // namespace morvit

#endif  // MORVIT_KIT_DEVIATION_PREFILTER_H_
