/*
 * Compares two byte strings, writes the difference as data file text, and tries that text in
 * memory before reporting success. BuildPatch turns the changes into runs, refuses those the
 * format cannot name or a second run could not detect, and puts check records ahead of patch
 * records. It then reads the text back for its source field and hands it to ProvePatch, which
 * applies it twice on a write-holding platform. The caller's BuiltPatch is filled before these
 * last tests, so it counts only when the result is true.
 */
#include "kit/patch_builder.h"

#include <algorithm>
#include <vector>

#include "kit/data_file_writer.h"
#include "patch/data_file.h"
#include "patch/dry_run.h"
#include "patch/page_offset.h"
#include "services/files/files.h"
#include "services/platform/write_holding_platform.h"

namespace morvit {

namespace {

// Where the proof holds its files: names morvit takes, in a folder that the
// holding platform alone knows.
constexpr const char* kProofTarget = "/morvit-kit-proof/target";
constexpr const char* kProofData = "/morvit-kit-proof/patch";

// Positions count from 1, and a byte outside the file reads as 0: for "abc", position 3 gives 99
// and position 4 gives 0. The cast keeps bytes above 127 from turning negative.
int ByteAt(std::string_view bytes, int64_t position) {
  if (position < 1 || position > static_cast<int64_t>(bytes.size())) return 0;
  return static_cast<unsigned char>(bytes[static_cast<size_t>(position - 1)]);
}

}  // namespace

bool ProvePatch(Platform& platform, std::string_view target, std::string_view data_text,
                int16_t deviation, std::string_view expected, std::string* error) {
  WriteHoldingPlatform holding(platform);
  holding.HoldFile(kProofTarget, std::string(target));
  holding.HoldFile(kProofData, std::string(data_text));
  const DryRunResult first = DryRun(holding, kProofTarget, kProofData, deviation);
  if (!first.done()) {
    *error = "Morvit would not apply it: " + DescribeEnd(first);
    return false;
  }
  if (holding.HeldFile(kProofTarget) != expected) {
    *error = "Morvit would not give the wanted bytes with it";
    return false;
  }
  // This run uses the same holding platform, so it meets the bytes the first run left. Any end
  // other than done counts as the wanted refusal.
  const DryRunResult second = DryRun(holding, kProofTarget, kProofData, deviation);
  if (second.done()) {
    *error = "Morvit would apply it a second time to the changed file";
    return false;
  }
  return true;
}

bool BuildPatch(Platform& platform, std::string_view before, std::string_view after,
                const PatchRequest& request, BuiltPatch* built, std::string* error) {
  if (after.size() < before.size()) {
    *error = "the new file is shorter (" + std::to_string(after.size()) + " bytes, not " +
             std::to_string(before.size()) + "): a data file cannot make a file shorter";
    return false;
  }
  std::string source_field;
  if (!SourceField(request.source, &source_field, error)) return false;
  const std::vector<ByteRun> changed = ChangedRuns(before, after);
  if (changed.empty()) {
    *error = "the files are identical: there is nothing to patch";
    return false;
  }
  const std::vector<ByteRun> runs = RecordRuns(changed, after);
  // Positions as the file writes them must survive page.offset exactly.
  const int64_t last_nameable = kLastExactPosition - request.deviation;
  // A position is written with the deviation added, so the limits move the other way: with
  // deviation 10 the last byte that can be named is 4194295, written as 4194305.
  const int64_t first_nameable = kFirstExactPosition - request.deviation;
  // Every changed byte must lie where a data file can name it exactly,
  // though a record's values could reach further.
  const ByteRun& last_run = changed.back();
  const int64_t last_changed = last_run.position + static_cast<int64_t>(last_run.bytes.size()) - 1;
  if (last_changed > last_nameable || runs.front().position < first_nameable) {
    // For one change from 101 to 4194400 under deviation 0, this names 4194306, the first byte
    // past the limit, rather than the start of the change.
    const int64_t where = last_changed > last_nameable
                              ? std::max(last_nameable + 1, changed.front().position)
                              : runs.front().position;
    *error = "a change at byte " + std::to_string(where) +
             ", beyond the last position a data file names exactly (4,194,305)";
    return false;
  }
  // A patch record's identifier is the old byte at its first position. A second run can be refused
  // only if at least one of those bytes is different after the patch; going from "abc" to "abc"
  // plus two zeros leaves the identifier at position 4 equal to 0 both before and after.
  bool some_identifier_changes = false;
  for (const ByteRun& run : runs) {
    if (ByteAt(before, run.position) != static_cast<unsigned char>(run.bytes[0])) {
      some_identifier_changes = true;
    }
  }
  if (!some_identifier_changes) {
    *error =
        "the new file only adds zero bytes at the end: a second run could not tell the changed "
        "file from the first";
    return false;
  }

  std::vector<WrittenRecord> records;
  // Checks are chosen clear of the runs, whose merged gaps are rewritten too. The minimum matters
  // for a negative deviation, where last_nameable rises above the last exact position.
  const std::vector<int64_t> checks = ChooseCheckPositions(
      before, runs, request.checks, std::min(last_nameable, kLastExactPosition));
  for (size_t i = 0; i < checks.size(); ++i) {
    // The position is written with the deviation added, but the identifier is read at the place
    // without it: under deviation 10, byte 31 is written as 41 and the run takes the 10 off again.
    records.push_back(WrittenRecord{0,
                                    "check " + std::to_string(i + 1),
                                    checks[i] + request.deviation,
                                    ByteAt(before, checks[i]),
                                    {}});
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    records.push_back(WrittenRecord{1, request.label + " " + std::to_string(i + 1),
                                    runs[i].position + request.deviation,
                                    ByteAt(before, runs[i].position), runs[i].bytes});
  }
  built->text = DataFileText(source_field, records);
  built->patch_records = static_cast<int>(runs.size());
  built->check_records = static_cast<int>(checks.size());
  built->changed_bytes = 0;
  // Counts the changes before merging, so a record writing "baaab" over "aaaaa" adds 2 and not 5.
  for (const ByteRun& run : changed) built->changed_bytes += static_cast<int64_t>(run.bytes.size());

  // The header must read back as the source asked for.
  WriteHoldingPlatform holding(platform);
  holding.HoldFile(kProofData, built->text);
  Files files(holding);
  const DataFile read_back = ReadDataFile(files, kProofData);
  // Applying the patch would not show a source text that reads back differently, so the header is
  // compared on its own.
  if (!read_back.ReadsThrough() || read_back.header.source != request.source) {
    *error = "the source text does not read back as given";
    return false;
  }
  return ProvePatch(platform, before, built->text, request.deviation, after, error);
}

}  // namespace morvit
