// A second, plain reading of a patch data file against a target, for the
// run fuzzer to hold the program's run against: one pass through the
// records, applying each patch record to a copy of the target as it comes
// and checking each identifier against the copy as it stands then (and
// byte records against the untouched target too). Fields are read with the
// field reader, which has a fuzz target of its own; everything above the
// fields is written again here, as simply as it goes.

#ifndef MORVIT_FUZZ_REFERENCE_RUN_H_
#define MORVIT_FUZZ_REFERENCE_RUN_H_

#include <cstdint>
#include <set>
#include <string>

#include "services/runtime/program_end.h"

namespace morvit {

struct ReferenceOutcome {
  EndReason end = EndReason::kDone;
  ErrorNumber error = ErrorNumber::kUnprintableError;  // for kFatalError
  // kDone: the target with every patch record applied.
  std::string result;
  // The byte positions (1 = the first byte) that patch records name for
  // their writes, up to where the reading stopped.
  std::set<int64_t> named;
};

ReferenceOutcome ReferenceRun(const std::string& target, const std::string& data,
                              int16_t deviation);

}  // namespace morvit

#endif  // MORVIT_FUZZ_REFERENCE_RUN_H_
