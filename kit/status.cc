// morvit-kit status TARGET DATA [DEVIATION]: the dry run. Each record's
// verdict on the target, and a summary that is "unpatched" exactly when
// morvit would reach "Done": the run's own pass logic decides it, over a
// platform that holds every write in memory.

#include <cstdio>

#include "kit/json.h"
#include "kit/kit_support.h"
#include "kit/loaded_patch.h"
#include "kit/patch_plan.h"
#include "kit/subcommands.h"
#include "patch/dry_run.h"
#include "services/platform/write_holding_platform.h"

namespace morvit {

namespace {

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

std::string BytesText(const std::vector<int>& bytes) {
  constexpr size_t kShown = 16;
  std::string text;
  for (size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    if (i > 0) text += ' ';
    text += std::to_string(bytes[i]);
  }
  if (bytes.size() > kShown) text += " ...";
  return text;
}

struct Verdict {
  std::string word;  // original, applied, differs, out of range, matches
  std::vector<int> expected;
  std::vector<int> found;
};

Verdict JudgeRecord(const PatchPlan& plan, const PlannedRecord& record, const TargetBytes& target,
                    int16_t deviation) {
  Verdict verdict;
  if (!record.ValidUnder(deviation)) {
    verdict.word = "out of range";
    return verdict;
  }
  const int identifier = record.data->record.identifier;
  const int found_identifier = target.At(record.position - deviation);
  if (record.IsCheck()) {
    verdict.word = found_identifier == identifier ? "matches" : "differs";
    verdict.expected = {identifier};
    verdict.found = {found_identifier};
    return verdict;
  }
  if (RecordApplied(plan, record, target, deviation)) {
    verdict.word = "applied";
    return verdict;
  }
  if (found_identifier == identifier) {
    verdict.word = "original";
    return verdict;
  }
  verdict.word = "differs";
  verdict.expected.push_back(identifier);
  verdict.found.push_back(found_identifier);
  for (size_t i = 0; i < record.written.size(); ++i) {
    const int64_t position = record.first_write + static_cast<int64_t>(i);
    verdict.expected.push_back(plan.final_bytes.at(position));
    verdict.found.push_back(target.At(position - deviation));
  }
  return verdict;
}

}  // namespace

int RunStatus(Invocation& in) {
  const std::string& target_name = in.arguments.operands[0];
  const std::string& data_name = in.arguments.operands[1];
  int16_t deviation = 0;
  if (!TakeDeviation(in, 2, &deviation)) return kKitUsage;
  std::string error;
  std::string target_path;
  std::string data_path;
  if (!ResolveFileName(in.platform, target_name, &target_path, &error) ||
      !ResolveFileName(in.platform, data_name, &data_path, &error)) {
    return in.Fail(kKitCannotRead, error);
  }

  LoadedPatch loaded;
  if (const int status = LoadPatch(in, data_name, &loaded); status != kKitOk) return status;
  const PatchPlan& plan = loaded.plan;

  TargetReadLock lock(in.platform);
  if (!lock.Take(target_path, &error)) return in.Fail(kKitInUse, error);
  std::string target_bytes;
  if (in.platform.PathExists(target_path) &&
      !ReadInputFile(in.platform, target_path, &target_bytes, &error)) {
    return in.Fail(kKitCannotRead, error);
  }
  WriteHoldingPlatform holding(in.platform);
  const DryRunResult run = DryRun(holding, target_name, data_name, deviation);
  if (run.end == EndReason::kTargetInUse) {
    return in.Fail(kKitInUse, target_path + ": in use by a run of morvit; try again when it ends");
  }
  // The data file reads through, so a fatal end other than a position out
  // of range is the target's: a folder or file that cannot be used.
  if (run.end == EndReason::kFatalError && run.error != ErrorNumber::kBadRecordNumber) {
    return in.Fail(kKitCannotRead, target_name + ": " + DescribeEnd(run));
  }

  const TargetBytes target(target_bytes);
  std::vector<std::string> json_records;
  std::string table;
  int applied = 0;
  int original = 0;
  int bad = 0;
  for (const PlannedRecord& record : plan.records) {
    const Verdict verdict = JudgeRecord(plan, record, target, deviation);
    applied += verdict.word == "applied";
    original += verdict.word == "original";
    bad += verdict.word == "differs" || verdict.word == "out of range";
    const Record& fields = record.data->record;
    const int64_t position = record.position - deviation;
    const bool in_range = verdict.word != "out of range";
    if (in.json) {
      JsonObject item;
      item.Add("record", record.data->number)
          .Add("kind", fields.kind)
          .Add("kind_name", KindName(fields.kind))
          .Add("label", fields.label)
          .Add("position", position)
          .Add("position_hex", HexText(position))
          .Add("page_offset", in_range ? PageOffsetText(position) : "")
          .Add("verdict", verdict.word);
      if (!verdict.expected.empty()) {
        std::vector<int64_t> expected(verdict.expected.begin(), verdict.expected.end());
        std::vector<int64_t> found(verdict.found.begin(), verdict.found.end());
        item.AddRaw("expected", JsonNumbers(expected)).AddRaw("found", JsonNumbers(found));
      }
      json_records.push_back(item.Text());
      continue;
    }
    char line[160];
    std::snprintf(line, sizeof line, "%6d  %-18s  %9lld  %9s  %11s  ", record.data->number,
                  KindName(fields.kind), static_cast<long long>(position),
                  HexText(position).c_str(), in_range ? PageOffsetText(position).c_str() : "-");
    table += line + verdict.word;
    if (verdict.word == "differs") {
      table +=
          " (expected " + BytesText(verdict.expected) + ", found " + BytesText(verdict.found) + ")";
    }
    table += "\n";
  }

  std::string summary;
  int status;
  if (run.done()) {
    summary = "unpatched";
    status = kKitOk;
  } else if (FullyPatched(plan, target, deviation)) {
    summary = "patched";
    status = kKitPatched;
  } else if (bad == 0 && applied > 0 && original > 0) {
    summary = "partly patched";
    status = kKitPartlyPatched;
  } else {
    summary = "foreign";
    status = kKitForeign;
  }

  if (in.json) {
    JsonObject json;
    json.Add("target", target_name)
        .Add("data", data_name)
        .Add("deviation", deviation)
        .AddRaw("records", JsonArray(json_records))
        .Add("morvit", DescribeEnd(run))
        .Add("summary", summary);
    in.out += json.Text() + "\n";
  } else {
    in.out += "record  kind                 position        hex  page.offset  verdict\n";
    in.out += table;
    in.out += "morvit would end with: " + DescribeEnd(run) + "\n";
    in.out += "summary: " + summary + "\n";
  }
  return status;
}

}  // namespace morvit
