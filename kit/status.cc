// morvit-kit status TARGET DATA [DEVIATION]: two facts about a target. Its
// content, record by record (original, applied, differs, out of range; a
// check matches or differs) and summed up from the bytes alone (unpatched,
// patched, partly patched, foreign); and what morvit would do, from a dry
// run of the real passes. The records' comparisons are the run's own: a
// survey (patch/dry_run.h) hands each record's verdict over.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "kit/json.h"
#include "kit/kit_support.h"
#include "kit/loaded_patch.h"
#include "kit/subcommands.h"
#include "patch/dry_run.h"
#include "services/platform/byte_overlay.h"
#include "services/platform/write_holding_platform.h"

namespace morvit {

namespace {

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

// The target's bytes where the records write, read as the run reads the
// target: through a mapping of the file (positioned reads where it cannot
// be mapped), so that only the pages the patch touches are read.
class TargetBytes {
 public:
  explicit TargetBytes(Platform& platform) : platform_(platform) {}
  ~TargetBytes() {
    platform_.Unmap(mapping_);
    if (handle_ != kNoHandle) platform_.Close(handle_);
  }
  TargetBytes(const TargetBytes&) = delete;
  TargetBytes& operator=(const TargetBytes&) = delete;

  // False, with "NAME: what went wrong", when the file cannot be read.
  bool Open(const std::string& path, const std::string& name, std::string* error) {
    PlatformError failure = platform_.Open(path, Access::kRead, &handle_);
    FileIdentity identity;
    if (failure.ok()) failure = platform_.GetFileIdentity(handle_, &identity);
    if (!failure.ok()) {
      *error = name + ": " + DescribePlatformError(failure);
      return false;
    }
    size_ = static_cast<int64_t>(identity.size);
    if (!platform_.MapForReading(handle_, static_cast<size_t>(size_), &mapping_).ok()) {
      mapping_ = {};
    }
    return true;
  }
  // The byte at `position` (from 1); 0 past the end, as the run reads it.
  int At(int64_t position) const {
    if (position < 1 || position > size_) return 0;
    char byte = 0;
    size_t moved = 0;
    const auto offset = static_cast<size_t>(position - 1);
    if (offset < mapping_.size) {
      if (!platform_.ReadMapping(mapping_, offset, &byte, 1).ok()) return 0;
    } else if (!platform_.ReadAt(handle_, position - 1, &byte, 1, &moved).ok() || moved != 1) {
      return 0;
    }
    return static_cast<unsigned char>(byte);
  }

 private:
  Platform& platform_;
  Handle handle_ = kNoHandle;
  int64_t size_ = 0;
  FileMapping mapping_;
};

// The bytes the whole patch leaves where its records write: at each
// position, the last record's byte there. Kept as runs of bytes, as the
// records write them, so that a large patch costs what it writes.
class PatchedBytes {
 public:
  explicit PatchedBytes(const std::vector<RecordVerdict>& records) {
    for (const RecordVerdict& record : records) {
      // Nothing is looked up before the first byte.
      std::string_view writes = record.writes;
      int64_t first = record.first_write;
      if (first < 1) {
        const auto skipped =
            static_cast<size_t>(std::min<int64_t>(1 - first, static_cast<int64_t>(writes.size())));
        writes.remove_prefix(skipped);
        first += static_cast<int64_t>(skipped);
      }
      bytes_.Write(static_cast<uint64_t>(first), writes);
    }
  }
  // The patch's byte at `position`, if a record writes there.
  std::optional<uint8_t> Find(int64_t position) const {
    if (position < 1) return std::nullopt;
    return bytes_.ByteAt(static_cast<uint64_t>(position));
  }
  // REQUIRES: a record writes at `position`.
  int At(int64_t position) const { return *Find(position); }

 private:
  ByteOverlay bytes_;
};

// The run's last verdict alone: all that tells which record ended it.
class LastVerdict : public RecordObserver {
 public:
  void OnRecord(const RecordVerdict& verdict) override { last_.assign(1, verdict); }
  const std::vector<RecordVerdict>& verdicts() const { return last_; }

 private:
  std::vector<RecordVerdict> last_;
};

struct Verdict {
  std::string word;  // original, applied, differs, out of range, matches
  std::vector<int> expected;
  std::vector<int> found;
};

// The content verdict of one record, from the run's comparison and the
// bytes the whole patch leaves where the record writes.
Verdict JudgeRecord(const RecordVerdict& run, const PatchedBytes& final_bytes,
                    const TargetBytes& target) {
  Verdict verdict;
  if (!run.in_range || run.error == ErrorNumber::kBadRecordNumber) {
    verdict.word = "out of range";
    return verdict;
  }
  const int identifier = run.record.identifier;
  // The byte the comparison failed on: the target's, or the one an earlier
  // record writes there.
  const int found = run.target_byte != identifier ? run.target_byte : run.planned_byte;
  if (run.writes.empty()) {
    // A check whose byte the patch writes holds the patch's byte once the
    // patch is in: that is its applied state.
    const std::optional<uint8_t> patched = final_bytes.Find(run.position);
    if (run.matches) {
      verdict.word = "matches";
      verdict.expected = {identifier};
      verdict.found = {found};
    } else if (patched && target.At(run.position) == *patched) {
      verdict.word = "applied";
    } else {
      verdict.word = "differs";
      verdict.expected = {identifier};
      verdict.found = {found};
    }
    return verdict;
  }
  bool applied = true;
  for (size_t i = 0; i < run.writes.size(); ++i) {
    const int64_t position = run.first_write + static_cast<int64_t>(i);
    applied = applied && target.At(position) == final_bytes.At(position);
  }
  if (applied) {
    verdict.word = "applied";
    return verdict;
  }
  if (run.matches) {
    verdict.word = "original";
    return verdict;
  }
  verdict.word = "differs";
  verdict.expected.push_back(identifier);
  verdict.found.push_back(found);
  for (size_t i = 0; i < run.writes.size(); ++i) {
    const int64_t position = run.first_write + static_cast<int64_t>(i);
    verdict.expected.push_back(final_bytes.At(position));
    verdict.found.push_back(target.At(position));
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
  TargetReadLock lock(in.platform);
  if (!lock.Take(target_path, &error)) return in.Fail(kKitInUse, error);
  // morvit would create a missing target empty; there is no content to
  // tell, so it is an error here.
  TargetBytes target(in.platform);
  if (!target.Open(target_path, target_name, &error)) return in.Fail(kKitCannotRead, error);
  LoadedPatch loaded;
  if (const int status = LoadPatch(in, data_name, target_path, nullptr, deviation, &loaded);
      status != kKitOk) {
    return status;
  }

  // What morvit would do: the real passes on the real file, writes held.
  WriteHoldingPlatform holding(in.platform);
  holding.KeepNoStandardOutput();
  LastVerdict heard;
  const DryRunResult run = DryRun(holding, target_name, data_name, deviation, &heard);
  if (run.end == EndReason::kTargetInUse) {
    return in.Fail(kKitInUse, target_path + ": in use by a run of morvit; try again when it ends");
  }
  const std::string morvit = DescribeRunEnd(run, heard.verdicts());

  const PatchedBytes final_bytes(loaded.verdicts);
  std::vector<std::string> json_records;
  std::string table;
  int applied = 0;
  int original = 0;
  int bad = 0;
  for (const RecordVerdict& record : loaded.verdicts) {
    const Verdict verdict = JudgeRecord(record, final_bytes, target);
    applied += verdict.word == "applied";
    original += verdict.word == "original";
    bad += verdict.word == "differs" || verdict.word == "out of range";
    const Record& fields = record.record;
    const int64_t position = record.position_as_written - deviation;
    const bool in_range = verdict.word != "out of range";
    if (in.json) {
      JsonObject item;
      item.Add("record", record.number)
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
    std::snprintf(line, sizeof line, "%6d  %-18s  %9lld  %9s  %11s  ", record.number,
                  KindName(fields.kind), static_cast<long long>(position),
                  HexText(position).c_str(), in_range ? PageOffsetText(position).c_str() : "-");
    table += line + verdict.word;
    if (verdict.word == "differs") {
      table +=
          " (expected " + BytesText(verdict.expected) + ", found " + BytesText(verdict.found) + ")";
    }
    table += "\n";
  }

  // The content alone: a check that matches says nothing either way.
  std::string summary;
  int status;
  if (bad > 0) {
    summary = "foreign";
    status = kKitForeign;
  } else if (applied == 0) {
    summary = "unpatched";
    status = kKitOk;
  } else if (original == 0) {
    summary = "patched";
    status = kKitPatched;
  } else {
    summary = "partly patched";
    status = kKitPartlyPatched;
  }

  if (in.json) {
    JsonObject json;
    json.Add("target", target_name)
        .Add("data", data_name)
        .Add("deviation", deviation)
        .AddRaw("records", JsonArray(json_records))
        .Add("morvit", DescribeEnd(run))
        .Add("morvit_status", ExitStatus(run.end))
        .Add("summary", summary);
    in.out += json.Text() + "\n";
  } else {
    in.out += "record  kind                 position        hex  page.offset  verdict\n";
    in.out += table;
    in.out += "morvit would end with: " + morvit + "\n";
    in.out += "summary: " + summary + "\n";
  }
  return status;
}

}  // namespace morvit
