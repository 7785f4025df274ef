// What the verifying pass finds for each record, handed to an observer as
// the pass goes: the tools that judge a data file or a target take their
// verdicts from the run this way rather than working the rules out again.

#ifndef MORVIT_PATCH_RECORD_VERDICT_H_
#define MORVIT_PATCH_RECORD_VERDICT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "patch/record.h"
#include "services/runtime/error_table.h"

namespace morvit {

struct RecordVerdict {
  // The record's number in the file: 1 for the first.
  int32_t number = 0;
  // Its head and fields as read (the label only when read from the text).
  Record record;
  // The record's kind is none of the four the run knows: the run refuses
  // the file there, and nothing below is set.
  bool unknown_kind = false;

  // The identifier's position and a displacement's target as the file
  // writes them, before the deviation.
  int64_t position_as_written = 0;
  int64_t target_as_written = 0;
  // The fatal error the record meets in the verifying pass: "Bad record
  // number" for a position the deviation moves outside the exact positions
  // or a byte patch's write before the first byte, "Illegal function call"
  // for a value outside 0..255.
  std::optional<ErrorNumber> error;
  // Its identifier's position lies within the exact positions (and a
  // displacement's target too): the fields below the next are set.
  bool in_range = false;

  // The identifier's byte after the deviation.
  int32_t position = 0;
  // The target's byte there (0 past its end).
  int target_byte = 0;
  // An earlier record writes that byte; `planned_byte` is then the byte it
  // leaves there, else the target's byte.
  bool written_before = false;
  int planned_byte = 0;
  // The identifier passes every comparison the verifying pass makes: with
  // the target's byte (byte records) and with the planned byte (all kinds).
  bool matches = false;
  // The bytes the changing pass writes, from `first_write` on: empty for a
  // check and for a record refused before its values were read.
  int64_t first_write = 0;
  std::string writes;

  // The verifying pass goes on after this record.
  bool passes() const { return !unknown_kind && !error && matches; }
};

// The deviations from -32768 to 32767 under which the verifying pass finds
// every position the record names in range (the identifier's, a
// displacement's target, a byte patch's writes): [*lowest, *highest],
// empty when *lowest > *highest. The verdict's positions as written and
// its fields are all it looks at, so it answers for every deviation at
// once. REQUIRES: a known kind.
void DeviationsInRange(const RecordVerdict& verdict, int32_t* lowest, int32_t* highest);

class RecordObserver {
 public:
  virtual ~RecordObserver() = default;
  // The data file's header, as the verifying pass reads it (before the
  // attribution is checked).
  virtual void OnHeader(const Header& /*header*/) {}
  // Once for each record the verifying pass judges, in the file's order,
  // before the run acts on the verdict: a refusal or a fatal error then
  // ends the run (a survey goes on where it can; see PatchRun::Survey).
  virtual void OnRecord(const RecordVerdict& verdict) = 0;
};

}  // namespace morvit

#endif  // MORVIT_PATCH_RECORD_VERDICT_H_
