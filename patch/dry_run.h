// A whole run of the two passes with nothing written: the run's own pass
// logic over a platform that keeps the target's writes in memory
// (services/platform/write_holding_platform.h), its screen output kept and
// its end caught. What it ends with is what `morvit TARGET DATA DEVIATION`
// would end with on the same files; the bytes the target would have after it
// are the held file's.

#ifndef MORVIT_PATCH_DRY_RUN_H_
#define MORVIT_PATCH_DRY_RUN_H_

#include <cstdint>
#include <string>

#include "patch/record_verdict.h"
#include "services/platform/write_holding_platform.h"
#include "services/runtime/program_end.h"

namespace morvit {

struct DryRunResult {
  // kDone, kWrongFile, kBadDataFile or kFatalError.
  EndReason end = EndReason::kDone;
  // The fatal error, for kFatalError.
  ErrorNumber error = ErrorNumber::kUnprintableError;
  // The printed lines of the run, as with standard output redirected.
  std::string output;

  bool done() const { return end == EndReason::kDone; }
};

// Runs both passes over `platform`; names and deviation as morvit takes
// them. The platform keeps the writes, so a second dry run on it finds the
// target as the first one left it.
// `observer`, if given, hears each record's verdict of the verifying pass.
DryRunResult DryRun(WriteHoldingPlatform& platform, const std::string& target_name,
                    const std::string& data_name, int16_t deviation,
                    RecordObserver* observer = nullptr);

// The verifying pass alone, as PatchRun::Survey makes it: every record's
// verdict to `observer`, past each refusal a later record can be read
// after. kDone when it read the end record; otherwise how the reading
// ended (kBadDataFile, kWrongFile at an unknown kind, kFatalError).
DryRunResult SurveyRun(WriteHoldingPlatform& platform, const std::string& target_name,
                       const std::string& data_name, int16_t deviation, RecordObserver& observer);

// What a run's end says, in a few words: "Done", "Wrong file or already
// modified", "Bad data file", or the fatal error's text.
std::string DescribeEnd(const DryRunResult& result);

}  // namespace morvit

#endif  // MORVIT_PATCH_DRY_RUN_H_
