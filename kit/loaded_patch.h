// What status, find-deviation and reverse begin with: the deviation
// operand, and the run's verdicts on every record of the data file under
// one deviation (a survey, patch/dry_run.h), or the failure each of them
// reports the same way, in the run's own words.

#ifndef MORVIT_KIT_LOADED_PATCH_H_
#define MORVIT_KIT_LOADED_PATCH_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/invocation.h"
#include "kit/json.h"
#include "kit/patch_builder.h"
#include "patch/dry_run.h"
#include "patch/record.h"
#include "patch/record_verdict.h"

namespace morvit {

// Every verdict of one survey of a target, and the data file's header.
struct LoadedPatch {
  int16_t deviation = 0;
  Header header;
  std::vector<RecordVerdict> verdicts;
  // How the survey ended: kDone when it read the end record.
  DryRunResult survey;
};

// "byte check", "byte patch", "displacement check", "displacement patch" or
// "unknown".
const char* KindName(int16_t kind);

// The deviation from operand `index`, 0 when there is none. False, with the
// message added, when morvit would refuse it.
bool TakeDeviation(Invocation& in, size_t index, int16_t* deviation);

// Surveys the data file `data_name` under `deviation` on a target holding
// `target_bytes` (at `target_path`, as the file service names it), or, when
// `target_bytes` is null, on the file at `target_path` itself, read as the
// run reads it. Returns kKitOk, or the status of the failure it has
// reported: a data file that cannot be read (66), one that is not text, that
// the run does not read through or that fails under every deviation (65: a
// value outside 0..255).
int LoadPatch(Invocation& in, const std::string& data_name, const std::string& target_path,
              const std::string* target_bytes, int16_t deviation, LoadedPatch* loaded);

// "NAME: not a data file" (65) for a file that is not text (shown_text.h);
// kKitOk otherwise.
int RefuseIfNotText(Invocation& in, const std::string& name, const std::string& bytes);

// Why the survey stopped before the end record, in the run's words, or
// nothing when it read through: "Bad data file", "record 3 has the unknown
// kind 5 (Wrong file or already modified)", "Input past end of file after
// record 2".
std::optional<std::string> SurveyTrouble(const LoadedPatch& loaded);

// "Done", or how a run ends, in the run's words; with the record that ends
// it when the run's verdicts name one.
std::string DescribeRunEnd(const DryRunResult& run, const std::vector<RecordVerdict>& heard);

// Keeps every verdict it hears, and the header.
class VerdictList : public RecordObserver {
 public:
  void OnHeader(const Header& header) override { header_ = header; }
  void OnRecord(const RecordVerdict& verdict) override { verdicts_.push_back(verdict); }
  const Header& header() const { return header_; }
  std::vector<RecordVerdict>& verdicts() { return verdicts_; }

 private:
  Header header_;
  std::vector<RecordVerdict> verdicts_;
};

// What make and reverse print once the data file is made and, with -o,
// written: `json` holds the subcommand's own fields; `file_key` names the
// field of the file written; `summary` is the line for -o without --json.
void ReportMadePatch(Invocation& in, JsonObject json, const char* file_key,
                     const std::optional<std::string>& output, const BuiltPatch& built,
                     const std::string& summary);

}  // namespace morvit

#endif  // MORVIT_KIT_LOADED_PATCH_H_
