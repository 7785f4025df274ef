/*
 * Runs a patch data file against a target in memory and turns the outcome into an exit status and
 * messages. LoadPatch reads the data file, has the run's own logic survey the target through a
 * write-holding platform, and copies what a VerdictList heard into the LoadedPatch; SurveyTrouble
 * then judges that filled structure. The remaining functions word results for the subcommands,
 * adding to the output and errors of the Invocation they share.
 */
#include "kit/loaded_patch.h"

#include "kit/json.h"
#include "kit/kit_messages.h"
#include "kit/kit_support.h"
#include "kit/shown_text.h"
#include "services/platform/write_holding_platform.h"

namespace morvit {

const char* KindName(int16_t kind) {
  switch (kind) {
    case kByteCheckRecord:
      return "byte check";
    case kBytePatchRecord:
      return "byte patch";
    case kDisplacementCheckRecord:
      return "displacement check";
    case kDisplacementPatchRecord:
      return "displacement patch";
  }
  return "unknown";
}

// A missing operand is no failure: the deviation set to 0 at the start stands and the result is
// true.
bool TakeDeviation(Invocation& in, size_t index, int16_t* deviation) {
  *deviation = 0;
  if (in.arguments.operands.size() <= index) return true;
  std::string error;
  if (ParseDeviation(in.arguments.operands[index], deviation, &error)) return true;
  in.Fail(kKitUsage, error);
  return false;
}

int RefuseIfNotText(Invocation& in, const std::string& name, const std::string& bytes) {
  if (LooksLikeText(bytes)) return kKitOk;
  return in.Fail(kKitRefused, name + ": " + std::string(kNotADataFile));
}

int LoadPatch(Invocation& in, const std::string& data_name, const std::string& target_path,
              const std::string* target_bytes, int16_t deviation, LoadedPatch* loaded) {
  // Read more than once (surveys and dry runs), a data file must be a file.
  std::string path;
  std::string bytes;
  std::string error;
  if (!ResolveFileName(in.platform, data_name, &path, &error) ||
      !ReadInputFile(in.platform, path, &bytes, &error)) {
    return in.Fail(kKitCannotRead, error);
  }
  // The bytes read here serve only this test; the survey below is given the name and reads the
  // data file for itself.
  if (const int status = RefuseIfNotText(in, data_name, bytes); status != kKitOk) return status;
  WriteHoldingPlatform holding(in.platform);
  if (target_bytes != nullptr) {
    holding.HoldFile(target_path, *target_bytes);
  } else {
    holding.ReadUnderneath(target_path);
  }
  VerdictList heard;
  loaded->deviation = deviation;
  // The verdicts are moved out of the observer afterwards, so the header and verdicts must be
  // taken only once the survey has returned.
  loaded->survey = SurveyRun(holding, target_path, data_name, deviation, heard);
  loaded->header = heard.header();
  loaded->verdicts = std::move(heard.verdicts());
  // SurveyTrouble reads the survey and the verdicts from `loaded`, so all fields must be filled
  // before this call.
  if (const std::optional<std::string> trouble = SurveyTrouble(*loaded)) {
    return in.Fail(kKitRefused, data_name + ": " + *trouble);
  }
  // A survey can reach the end record and still hold failed verdicts, so each one is looked at
  // even though the survey is done.
  for (const RecordVerdict& verdict : loaded->verdicts) {
    if (verdict.error == ErrorNumber::kIllegalFunctionCall) {
      return in.Fail(kKitRefused, data_name + ": record " + std::to_string(verdict.number) +
                                      ": a value outside 0..255 (Illegal function call)");
    }
  }
  return kKitOk;
}

std::optional<std::string> SurveyTrouble(const LoadedPatch& loaded) {
  const DryRunResult& survey = loaded.survey;
  if (survey.done()) return std::nullopt;
  // An unknown kind is tested first because the kind says more than the general wording of the
  // end, which follows in brackets.
  if (!loaded.verdicts.empty() && loaded.verdicts.back().unknown_kind) {
    const RecordVerdict& last = loaded.verdicts.back();
    return "record " + std::to_string(last.number) + " has the unknown kind " +
           std::to_string(last.record.kind) + " (" + DescribeEnd(survey) + ")";
  }
  std::string trouble = DescribeEnd(survey);
  if (survey.end == EndReason::kFatalError && !loaded.verdicts.empty()) {
    trouble += " after record " + std::to_string(loaded.verdicts.back().number);
  }
  return trouble;
}

// A fatal error is pinned on the last record only when that record's verdict carries the same
// error number; otherwise the text names no record.
std::string DescribeRunEnd(const DryRunResult& run, const std::vector<RecordVerdict>& heard) {
  std::string text = DescribeEnd(run);
  // The run's verdict that ended it is the last one heard, when it failed.
  if (!run.done() && !heard.empty() && !heard.back().passes() &&
      (run.end == EndReason::kWrongFile ||
       (run.end == EndReason::kFatalError && heard.back().error == run.error))) {
    text += " (record " + std::to_string(heard.back().number) + ")";
  }
  return text;
}

void ReportMadePatch(Invocation& in, JsonObject json, const char* file_key,
                     const std::optional<std::string>& output, const BuiltPatch& built,
                     const std::string& summary) {
  if (!in.json) {
    // Without --json and without a written file, the data file's text is itself the output, so the
    // summary is left out to keep it usable as a data file.
    in.out += output ? summary + "\n" : built.text;
    return;
  }
  if (output) {
    json.Add(file_key, *output);
  } else {
    json.AddNull(file_key).Add("text", built.text);
  }
  json.Add("patch_records", built.patch_records)
      .Add("check_records", built.check_records)
      .Add("changed_bytes", built.changed_bytes);
  in.out += json.Text() + "\n";
}

}  // namespace morvit
