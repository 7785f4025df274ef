// A second, plain reading of a patch data file against a target, for the
// run fuzzer to hold the program's run against: one pass through the
// records, applying each patch record to the target as it comes and
// checking each identifier against the target as it stands then (and byte
// records against the untouched target too). Fields are read with the
// field reader, which has a fuzz target of its own; everything above the
// fields is written again here, as simply as it goes.
//
// The changes are kept as the bytes written over the untouched target, not
// as a changed copy of it: a record may write up to 4 MiB past the end of a
// target of a few hundred bytes.

#ifndef MORVIT_FUZZ_REFERENCE_RUN_H_
#define MORVIT_FUZZ_REFERENCE_RUN_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "services/runtime/program_end.h"

namespace morvit {

struct ReferenceOutcome {
  EndReason end = EndReason::kDone;
  ErrorNumber error = ErrorNumber::kUnprintableError;  // for kFatalError
  // The bytes that patch records write, by position (1 = the first byte),
  // up to where the reading stopped; the last write to a position counts.
  std::map<int64_t, char> written;

  // Returns true iff `bytes` is `target` with every write applied: as long
  // as the target or its last written byte, whichever lies further, with
  // zeros in the gap between the two.
  bool IsResult(const std::string& target, std::string_view bytes) const;
};

ReferenceOutcome ReferenceRun(const std::string& target, std::string_view data, int16_t deviation);

}  // namespace morvit

#endif  // MORVIT_FUZZ_REFERENCE_RUN_H_
