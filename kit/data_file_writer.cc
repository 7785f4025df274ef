/*
 * Turns the difference between two byte strings into the text of a data file. ChangedRuns finds
 * the differing stretches, RecordRuns joins and splits them to suit a record's limits, and
 * ChooseCheckPositions picks places outside the runs it is given. The caller builds WrittenRecords
 * from these, and DataFileText prints them below a source field prepared by SourceField. Positions
 * count from 1 throughout, so string indexes are one lower, and nothing is kept between calls.
 */
#include "kit/data_file_writer.h"

#include <algorithm>
#include <array>

#include "kit/kit_support.h"

namespace morvit {

namespace {

constexpr std::string_view kAttribution = "Copyright 1994 Morvit Data Desk";
constexpr int kValuesPerLine = 16;

// The cast through unsigned char keeps the result within 0 to 255, so it can index the frequency
// table; a plain char could turn 0xFF into -1.
int ByteAt(std::string_view bytes, int64_t position) {
  if (position < 1 || position > static_cast<int64_t>(bytes.size())) return 0;
  return static_cast<unsigned char>(bytes[static_cast<size_t>(position - 1)]);
}

}  // namespace

std::vector<ByteRun> ChangedRuns(std::string_view before, std::string_view after) {
  std::vector<ByteRun> runs;
  for (size_t i = 0; i < after.size(); ++i) {
    // The length test must come first, as it keeps before[i] inside the string. Bytes that only
    // `before` has at its end give no run.
    const bool changed = i >= before.size() || before[i] != after[i];
    if (!changed) continue;
    const auto position = static_cast<int64_t>(i) + 1;
    // A run grows only while the next changed byte touches it: "abcdef" to "aXYdeZ" gives "XY" at
    // 2 and "Z" at 6.
    if (runs.empty() ||
        runs.back().position + static_cast<int64_t>(runs.back().bytes.size()) != position) {
      runs.push_back(ByteRun{position, {}});
    }
    runs.back().bytes.push_back(after[i]);
  }
  return runs;
}

std::vector<ByteRun> RecordRuns(const std::vector<ByteRun>& changed, std::string_view after) {
  std::vector<ByteRun> merged;
  for (const ByteRun& run : changed) {
    if (!merged.empty()) {
      ByteRun& last = merged.back();
      const int64_t end = last.position + static_cast<int64_t>(last.bytes.size());
      // `end` is the position just past the last run, so the difference is the number of unchanged
      // bytes between. A run of 3 bytes at 10 ends at 13: a next run at 21 leaves 8 and is joined,
      // one at 22 leaves 9 and is not.
      if (run.position - end <= kMergeGap) {
        last.bytes.append(
            after.substr(static_cast<size_t>(end - 1), static_cast<size_t>(run.position - end)));
        last.bytes += run.bytes;
        continue;
      }
    }
    merged.push_back(run);
  }
  std::vector<ByteRun> pieces;
  for (const ByteRun& run : merged) {
    // Splitting follows merging, since a merge can push a run past the limit. 70000 bytes become
    // pieces of 32767, 32767 and 4466.
    for (size_t start = 0; start < run.bytes.size(); start += kLongestRun) {
      pieces.push_back(ByteRun{run.position + static_cast<int64_t>(start),
                               run.bytes.substr(start, kLongestRun)});
    }
  }
  return pieces;
}

std::vector<int64_t> ChooseCheckPositions(std::string_view before, const std::vector<ByteRun>& runs,
                                          int count, int64_t last_position) {
  std::vector<int64_t> chosen;
  const int64_t last = std::min<int64_t>(static_cast<int64_t>(before.size()), last_position);
  if (count <= 0 || last < 1) return chosen;
  std::array<int64_t, 256> frequency{};
  for (char c : before) ++frequency[static_cast<unsigned char>(c)];

  size_t next_run = 0;  // runs are in increasing order of position
  for (int part = 0; part < count; ++part) {
    // The parts meet without gap or overlap: 10 positions in 4 parts give 1-2, 3-5, 6-7 and 8-10.
    // With fewer positions than parts some parts are empty and add nothing.
    const int64_t first_in_part = 1 + last * part / count;
    const int64_t last_in_part = last * (part + 1) / count;
    int64_t best = 0;
    for (int64_t p = first_in_part; p <= last_in_part; ++p) {
      while (next_run < runs.size() &&
             runs[next_run].position + static_cast<int64_t>(runs[next_run].bytes.size()) <= p) {
        ++next_run;
      }
      if (next_run < runs.size() && runs[next_run].position <= p) {
        // Jumps to the run's last byte, and the loop's ++p then leaves it. next_run stays on this
        // run, so a run reaching into the next part is skipped there too.
        p = runs[next_run].position + static_cast<int64_t>(runs[next_run].bytes.size()) - 1;
        continue;
      }
      // The strict comparison keeps the earliest of equally rare bytes; 0 can mean "none yet"
      // because positions start at 1.
      if (best == 0 || frequency[ByteAt(before, p)] < frequency[ByteAt(before, best)]) best = p;
    }
    if (best != 0) chosen.push_back(best);
  }
  return chosen;
}

bool SourceField(const std::string& source, std::string* field, std::string* error) {
  for (char c : source) {
    if (c == '\0' || c == '\x1A') {
      *error = "the source text holds a NUL or Ctrl-Z byte, which no data file can carry";
      return false;
    }
  }
  const bool needs_quotes =
      !source.empty() &&
      (source.find_first_of(",\r\n") != std::string::npos || source.front() == ' ' ||
       source.front() == '\t' || source.back() == ' ' || source.front() == '"');
  if (!needs_quotes) {
    *field = source;
    return true;
  }
  // A quotation mark inside a text that needs no quoting was already let through unchanged: 5"
  // disk is accepted, 5", disk is refused.
  if (source.find('"') != std::string::npos) {
    *error = "the source text needs quotation marks and holds one itself";
    return false;
  }
  *field = "\"" + source + "\"";
  return true;
}

std::string DataFileText(const std::string& source_field,
                         const std::vector<WrittenRecord>& records) {
  std::string text = source_field + "\r\n" + std::string(kAttribution) + "\r\n";
  for (const WrittenRecord& record : records) {
    text += std::to_string(record.kind) + "," + record.label + "\r\n";
    text += PageOffsetText(record.position) + "," + std::to_string(record.identifier) + ",0," +
            std::to_string(record.values.size()) + "\r\n";
    for (size_t i = 0; i < record.values.size(); ++i) {
      text += std::to_string(static_cast<unsigned char>(record.values[i]));
      // The line also ends after the last value, so 18 values make lines of 16 and 2. A record
      // without values gets no value line.
      text += (i + 1) % kValuesPerLine == 0 || i + 1 == record.values.size() ? "\r\n" : ",";
    }
  }
  return text + "999,end\r\n";
}

}  // namespace morvit
