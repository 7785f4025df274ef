// morvit-kit reverse ORIGINAL DATA [DEVIATION] [-o UNDO]: the data file that
// turns the target DATA patched back into ORIGINAL. Its identifiers are the
// patched bytes, so morvit applies it only to a target that DATA patched.

#include <map>

#include "kit/data_file_output.h"
#include "kit/data_file_writer.h"
#include "kit/json.h"
#include "kit/kit_support.h"
#include "kit/loaded_patch.h"
#include "kit/patch_builder.h"
#include "kit/subcommands.h"
#include "patch/dry_run.h"
#include "services/platform/write_holding_platform.h"

namespace morvit {

namespace {

// LoadPatch and the dry run both take the target under this name. HoldFile must put the original's
// bytes there before the dry run, and HeldFile gives the patched bytes back after it.
constexpr const char* kHeldOriginal = "/morvit-kit-reverse/original";

// The first byte that two writing records both write, as "records A and B
// both write byte P", or nothing: the run's verdicts say what each writes.
std::optional<std::string> OverlappingWrites(const std::vector<RecordVerdict>& verdicts) {
  // Maps each byte position to the record that writes it first. The positions have the deviation
  // applied, so the message names bytes of the target itself.
  std::map<int64_t, int> writer;
  for (const RecordVerdict& record : verdicts) {
    for (size_t i = 0; i < record.writes.size(); ++i) {
      const int64_t position = record.first_write + static_cast<int64_t>(i);
      // An existing entry is left alone, so `found` names the earlier writer: record 1 writing
      // bytes 10 and 11 and record 2 writing byte 11 give "records 1 and 2 both write byte 11".
      auto [found, inserted] = writer.try_emplace(position, record.number);
      if (!inserted && found->second != record.number) {
        return "records " + std::to_string(found->second) + " and " +
               std::to_string(record.number) + " both write byte " + std::to_string(position);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Patches a held copy of the original in a dry run, then builds the data file that leads from the
// patched bytes back to the original. Each failing step ends the run with its own status.
int RunReverse(Invocation& in) {
  const std::string& original_name = in.arguments.operands[0];
  const std::string& data_name = in.arguments.operands[1];
  int16_t deviation = 0;
  if (!TakeDeviation(in, 2, &deviation)) return kKitUsage;
  std::string error;
  std::string original;
  // Taken before the original is read, so a target in use ends with kKitInUse; the lock object
  // lives until the function returns.
  TargetReadLock lock(in.platform);
  if (!lock.Take(original_name, &error)) return in.Fail(kKitInUse, error);
  if (!ReadInputFile(in.platform, original_name, &original, &error)) {
    return in.Fail(kKitCannotRead, error);
  }
  LoadedPatch loaded;
  if (const int status = LoadPatch(in, data_name, kHeldOriginal, &original, deviation, &loaded);
      status != kKitOk) {
    return status;
  }
  if (auto overlap = OverlappingWrites(loaded.verdicts)) {
    return in.Fail(kKitRefused, "no undo file made: " + *overlap +
                                    ", so the bytes before the patch cannot be told");
  }

  WriteHoldingPlatform holding(in.platform);
  holding.HoldFile(kHeldOriginal, original);
  VerdictList heard;
  // The passes run against the held copy, so their writes change that copy and not the file named
  // ORIGINAL. Unless the run ends as done, the held bytes are not taken as the patched file.
  const DryRunResult run = DryRun(holding, kHeldOriginal, data_name, deviation, &heard);
  if (!run.done()) {
    return in.Fail(kKitRefused, "no undo file made: Morvit does not apply " + data_name + " to " +
                                    original_name + ": " + DescribeRunEnd(run, heard.verdicts()));
  }
  const std::string patched = *holding.HeldFile(kHeldOriginal);
  // A write past the end lengthens the held copy: an original of 4 bytes with a write to byte 6
  // comes back as 6 bytes.
  if (patched.size() > original.size()) {
    return in.Fail(kKitRefused, "no undo file made: the patch grows the file from " +
                                    std::to_string(original.size()) + " to " +
                                    std::to_string(patched.size()) +
                                    " bytes, and a data file cannot make it shorter");
  }

  PatchRequest request;
  request.source = "undo " + loaded.header.source;
  // A double quote anywhere in the source text makes the whole text give way to one built from the
  // data file's name.
  if (request.source.find('"') != std::string::npos) request.source = "undo of " + data_name;
  request.checks = kDefaultChecks;
  request.deviation = deviation;
  request.label = "undo";
  BuiltPatch built;
  // The patched bytes are the starting side and the original is the goal, which is why the
  // arguments stand in this order.
  if (!BuildPatch(in.platform, patched, original, request, &built, &error)) {
    return in.Fail(kKitRefused, "no undo file made: " + error);
  }
  DataFileOutput output;
  // The output is chosen only once the undo is built, so a refusal above never gets as far as
  // touching it.
  if (!ChooseDataFileOutput(in.platform, in.arguments.Value("-o"), &output, &error)) {
    return in.Fail(kKitCannotWrite, error);
  }
  DataFileWritten written;
  if (const int status = PutDataFile(in, output, built.text, &written); status != kKitOk) {
    return status;
  }
  std::string summary = output.name + ": " + std::to_string(built.patch_records) +
                        " records undo " + std::to_string(built.changed_bytes) + " changed bytes";
  // The suggested command needs a file name to pass to morvit, and it repeats the deviation the
  // undo was built with.
  if (written.ordinary_file) {
    summary +=
        "; apply with: morvit TARGET " + ShellQuoted(output.name) + " " + std::to_string(deviation);
  }
  ReportMadePatch(in,
                  JsonObject()
                      .Add("original", original_name)
                      .Add("data", data_name)
                      .Add("deviation", deviation),
                  "undo",
                  output.standard_output ? std::nullopt : std::optional<std::string>(output.name),
                  built, summary);
  return kKitOk;
}

}  // namespace morvit
