#include "kit/data_file_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "kit/kit_support.h"
#include "kit/loaded_patch.h"
#include "patch/data_file.h"
#include "patch/dry_run.h"
#include "patch/page_offset.h"
#include "patch/record_fields.h"
#include "services/files/files.h"
#include "services/numbers/scan_number.h"
#include "services/platform/write_holding_platform.h"

namespace morvit {

namespace {

constexpr char kCtrlZ = 26;
// Line feeds without carriage returns reported one by one before the rest
// are counted in one warning.
constexpr int kLineFeedsShown = 5;

struct Span {
  int64_t begin = 0;
  int64_t end = 0;
  std::string collected;
};

class SpanRecorder : public FieldObserver {
 public:
  void OnField(int64_t begin, int64_t end, std::string_view collected) override {
    spans.push_back(Span{begin, end, std::string(collected)});
  }
  std::vector<Span> spans;
};

// A field of the file: its place, its record and its name there.
struct Field {
  const Span* span = nullptr;
  int record = 0;
  std::string name;
  bool numeric = false;
  bool single = false;  // a page.offset value
};

std::vector<Field> NameFields(const std::vector<Span>& spans, const DataFile& data) {
  std::vector<Field> fields;
  size_t next = 0;
  auto take = [&](int record, std::string name, bool numeric, bool single) {
    if (next == spans.size()) return false;
    fields.push_back(Field{&spans[next++], record, std::move(name), numeric, single});
    return true;
  };
  if (!take(0, "source", false, false) || !take(0, "attribution", false, false)) return fields;
  int n = 0;
  for (const DataRecord& entry : data.records) {
    const Record& record = entry.record;
    n = entry.number;
    if (!take(n, "kind", true, false) || !take(n, "label", false, false)) break;
    bool whole = true;
    for (const RecordField& field : FieldsOfKind(record.kind)) {
      whole = whole && take(n, std::string(field.name), true, field.single != nullptr);
    }
    if (!whole) break;
    for (int i = 1; record.IsByteRecord() && i <= record.count; ++i) {
      if (!take(n, "value " + std::to_string(i), true, false)) break;
    }
  }
  // A head whose label could not be read has no record of its own.
  take(n + 1, "kind", true, false);
  return fields;
}

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// A number written as the number syntax means it, with nothing after it
// but a type suffix: 12, -3, 1.5, 1E3, &HFF, &O17, &17, 12%.
bool IsPlainNumber(std::string_view t) {
  size_t i = 0;
  auto digits = [&](auto is_digit) {
    const size_t start = i;
    while (i < t.size() && is_digit(static_cast<unsigned char>(t[i]))) ++i;
    return i > start;
  };
  auto sign = [&] {
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  };
  if (!t.empty() && t[0] == '&') {
    i = 1;
    bool hex = false;
    if (i < t.size() && (t[i] == 'H' || t[i] == 'h')) {
      hex = true;
      ++i;
    } else if (i < t.size() && (t[i] == 'O' || t[i] == 'o')) {
      ++i;
    }
    sign();
    const bool any = hex ? digits([](unsigned char c) { return std::isxdigit(c) != 0; })
                         : digits([](unsigned char c) { return c >= '0' && c <= '7'; });
    if (!any) return false;
    if (i < t.size() && (t[i] == '%' || t[i] == '&')) ++i;
    return i == t.size();
  }
  sign();
  auto decimal = [](unsigned char c) { return std::isdigit(c) != 0; };
  bool any = digits(decimal);
  if (i < t.size() && t[i] == '.') {
    ++i;
    any |= digits(decimal);
  }
  if (!any) return false;
  if (i < t.size() && std::strchr("eEdD", t[i]) != nullptr) {
    ++i;
    sign();
    if (!digits(decimal)) return false;
  }
  if (i < t.size() && std::strchr("%&!#", t[i]) != nullptr) ++i;
  return i == t.size();
}

std::string ValueText(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

class Checker {
 public:
  // `verdicts`: the run's on a target the file fits, under `deviation`;
  // `status`: what the run ends with there.
  Checker(const std::string& bytes, const DataFile& data, const std::vector<Span>& spans,
          const std::vector<RecordVerdict>& verdicts, int16_t deviation, int status,
          std::string run_end)
      : bytes_(bytes),
        data_(data),
        fields_(NameFields(spans, data)),
        verdicts_(verdicts),
        deviation_(deviation),
        status_(status),
        run_end_(std::move(run_end)) {
    const size_t z = bytes_.find(kCtrlZ);
    data_end_ = static_cast<int64_t>(z == std::string::npos ? bytes_.size() : z);
    line_starts_.push_back(0);
    for (size_t i = 0; i < bytes_.size(); ++i) {
      const bool breaks = bytes_[i] == '\n' ||
                          (bytes_[i] == '\r' && (i + 1 == bytes_.size() || bytes_[i + 1] != '\n'));
      if (breaks) line_starts_.push_back(static_cast<int64_t>(i) + 1);
    }
  }

  CheckReport Run() {
    CheckHeader();
    CheckRecords();
    CheckVerdicts();
    CheckFailure();
    CheckBytes();
    std::stable_sort(found_.begin(), found_.end(),
                     [](const Found& a, const Found& b) { return a.offset < b.offset; });
    CheckReport report;
    for (const Found& f : found_) {
      report.problems.push_back(f.problem);
      if (f.problem.error) {
        ++report.errors;
      } else {
        ++report.warnings;
      }
    }
    // The run's end decides; an end no error above explains is one itself.
    report.status = status_;
    if (status_ != 0 && report.errors == 0) {
      Add(true, status_, data_end_, 0, "", "Morvit ends with: " + run_end_);
      report.problems.push_back(found_.back().problem);
      ++report.errors;
    }
    return report;
  }

 private:
  struct Found {
    int64_t offset;
    Problem problem;
  };

  void Add(bool error, int status, int64_t offset, int record, std::string field,
           std::string message) {
    Problem problem;
    problem.error = error;
    problem.status = error ? status : 0;
    auto line = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    problem.line = line - line_starts_.begin();
    problem.column = offset - *(line - 1) + 1;
    problem.record = record;
    problem.field = std::move(field);
    problem.message = std::move(message);
    found_.push_back(Found{offset, std::move(problem)});
  }
  void AddAt(const Field& field, bool error, int status, std::string message) {
    Add(error, status, field.span->begin, field.record, field.name, std::move(message));
  }
  std::string TextOf(const Field& field) const { return Trimmed(field.span->collected); }
  const Field* Find(int record, std::string_view name) const {
    for (const Field& field : fields_) {
      if (field.record == record && field.name == name) return &field;
    }
    return nullptr;
  }
  // The record whose fields hold the offset (0: the header).
  int RecordAt(int64_t offset) const {
    int record = 0;
    for (const Field& field : fields_) {
      if (field.span->begin > offset) break;
      record = field.record;
    }
    return record;
  }

  void CheckHeader() {
    if (fields_.size() < 2 || data_.attribution_valid) return;
    const Field& source = fields_[0];
    const Field& attribution = fields_[1];
    const int64_t end = source.span->end;
    const auto source_text = bytes_.substr(static_cast<size_t>(source.span->begin),
                                           static_cast<size_t>(end - source.span->begin));
    if (end > 0 && bytes_[static_cast<size_t>(end - 1)] == ',' &&
        source_text.find_first_of("\r\n") == std::string::npos) {
      Add(true, 3, end - 1, 0, "source",
          "an unquoted comma in the source text ends it early, so the attribution is read as \"" +
              data_.header.attribution + "\": quote the source text");
      return;
    }
    AddAt(attribution, true, 3,
          "the attribution \"" + data_.header.attribution +
              "\" must begin with \"Copyright 199\" and end with \" Morvit Data Desk\"");
  }

  void CheckRecords() {
    for (const Field& field : fields_) {
      if (!field.numeric) continue;
      const std::string text = TextOf(field);
      if (text.empty()) {
        AddAt(field, false, 0, "an empty " + field.name + " field, read as 0");
      } else if (!IsPlainNumber(text)) {
        std::string value = "0";
        try {
          value = ValueText(ScanNumber(
              field.span->collected, field.single ? NumberTarget::kSingle : NumberTarget::kShort));
        } catch (const FatalError&) {
        }
        std::string message = "\"" + text;
        message += "\" is not a number as Morvit reads numbers: read as ";
        message += value;
        AddAt(field, false, 0, std::move(message));
      }
      if (field.single) CheckOffsetText(field, text);
    }
    for (const DataRecord& entry : data_.records) {
      const Record& record = entry.record;
      const int n = entry.number;
      if (!record.IsByteRecord() && !record.IsDisplacementRecord()) {
        if (!record.IsEnd()) {
          if (const Field* kind = Find(n, "kind")) {
            AddAt(*kind, true, 1,
                  "unknown kind " + std::to_string(record.kind) +
                      ": Morvit refuses the file there (Wrong file or already modified)");
          }
        }
        continue;
      }
      const Field* identifier = Find(n, "identifier");
      const Field* position = Find(n, "position");
      if (identifier == nullptr || position == nullptr) continue;
      // A record cut short by a failure has only some of its fields.
      if (Find(n, FieldsOfKind(record.kind).back().name) == nullptr) continue;
      if (record.identifier < 0 || record.identifier > 255) {
        AddAt(*identifier, true, 1,
              "identifier " + std::to_string(record.identifier) +
                  " is not a byte value (0 to 255): no target can match it");
      }
      for (size_t i = 0; i < entry.values.size(); ++i) {
        if (entry.values[i] >= 0 && entry.values[i] <= 255) continue;
        if (const Field* value = Find(n, "value " + std::to_string(i + 1))) {
          AddAt(*value, true, 4,
                "value " + std::to_string(entry.values[i]) +
                    " is not a byte value (0 to 255) (Illegal function call)");
        }
      }
      if (!CheckConversion(*position, record.position)) continue;
      if (record.IsDisplacementRecord()) {
        const Field* target = Find(n, "target");
        if (!CheckConversion(*target, record.target)) continue;
        const int64_t distance =
            int64_t{PageOffsetToPosition(record.target)} - PageOffsetToPosition(record.position);
        if (distance < -32768 || distance > 32767) {
          AddAt(*target, false, 0,
                "the distance " + std::to_string(distance) +
                    " does not fit in 16 bits: Morvit writes its low 16 bits, " +
                    std::to_string(static_cast<int16_t>(static_cast<uint16_t>(distance))));
        }
      }
    }
  }

  // The run's verdicts on a target the file fits, under the deviation
  // checked: what no target can make pass is an error.
  void CheckVerdicts() {
    for (const RecordVerdict& verdict : verdicts_) {
      if (verdict.unknown_kind) continue;
      const int n = verdict.number;
      const Record& record = verdict.record;
      if (verdict.error == ErrorNumber::kBadRecordNumber) {
        CheckRange(verdict);
        continue;
      }
      if (verdict.matches || record.identifier < 0 || record.identifier > 255) continue;
      const Field* identifier = Find(n, "identifier");
      if (identifier == nullptr) continue;
      if (verdict.written_before && verdict.planned_byte != record.identifier) {
        AddAt(*identifier, true, 1,
              "an earlier record writes " + std::to_string(verdict.planned_byte) +
                  " onto this identifier's byte, not " + std::to_string(record.identifier) +
                  ": Morvit refuses every target (Wrong file or already modified)");
        continue;
      }
      // The fitting target holds the identifier of the first record that
      // names the byte; this one needs another.
      int first = 0;
      for (const RecordVerdict& earlier : verdicts_) {
        if (earlier.number >= n) break;
        if (earlier.in_range && earlier.position == verdict.position) {
          first = earlier.number;
          break;
        }
      }
      AddAt(*identifier, true, 1,
            "identifier " + std::to_string(record.identifier) + " on byte " +
                std::to_string(verdict.position) + ", where record " + std::to_string(first) +
                " needs " + std::to_string(verdict.target_byte) +
                ": no target holds both (Wrong file or already modified)");
    }
  }

  // A position the deviation moves out of range, or a byte patch's writes
  // before the first byte: "Bad record number" under this deviation, with
  // the deviations that would read the record.
  void CheckRange(const RecordVerdict& verdict) {
    const int n = verdict.number;
    const Record& record = verdict.record;
    const Field* field = nullptr;
    std::string what;
    const int64_t position = verdict.position_as_written - deviation_;
    const int64_t target = verdict.target_as_written - deviation_;
    if (!IsExactPosition(position)) {
      field = Find(n, "position");
      what = "position " + (field ? TextOf(*field) : std::string()) + " (byte " +
             std::to_string(position) + ") lies outside bytes 1 to 4,194,305";
    } else if (record.IsDisplacementRecord() && !IsExactPosition(target)) {
      field = Find(n, "target");
      what = "target " + (field ? TextOf(*field) : std::string()) + " (byte " +
             std::to_string(target) + ") lies outside bytes 1 to 4,194,305";
    } else {
      field = Find(n, "offset");
      what = "offset " + std::to_string(record.offset) + " puts the values before the first byte";
    }
    if (field == nullptr) return;
    int32_t low = 0;
    int32_t high = 0;
    DeviationsInRange(verdict, &low, &high);
    std::string hint = low > high    ? "no deviation from -32768 to 32767 reads it"
                       : low == high ? "the deviation " + std::to_string(low) + " would read it"
                                     : "deviations from " + std::to_string(low) + " to " +
                                           std::to_string(high) + " would read it";
    AddAt(*field, true, 4,
          what + " under the deviation " + std::to_string(deviation_) + " (Bad record number); " +
              hint);
  }

  // False, with an error, when the value does not convert to a position in
  // 32 bits, as the run converts it.
  bool CheckConversion(const Field& field, float value) {
    try {
      PageOffsetToPosition(value);
      return true;
    } catch (const FatalError&) {
      AddAt(field, true, 4,
            field.name + " " + TextOf(field) + " is beyond the 32-bit range (Overflow)");
      return false;
    }
  }

  void CheckOffsetText(const Field& field, const std::string& text) {
    const size_t point = text.find('.');
    if (point == std::string::npos || !IsPlainNumber(text)) return;
    std::string decimals;
    for (size_t i = point + 1; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
         ++i) {
      decimals += text[i];
    }
    decimals = (decimals + "000").substr(0, 3);
    const int offset = std::stoi(decimals);
    if (offset <= 255) return;
    try {
      const int32_t position = PageOffsetToPosition(
          static_cast<float>(ScanNumber(field.span->collected, NumberTarget::kSingle)));
      AddAt(field, false, 0,
            "offset " + decimals + " in " + text + " is above 255: it names byte " +
                std::to_string(position) + ", page.offset " + PageOffsetText(position));
    } catch (const FatalError&) {
    }
  }

  void CheckFailure() {
    if (!data_.failure || !data_.opened) return;
    const ErrorNumber number = data_.failure->number;
    const std::string text(ErrorText(number));
    if (number != ErrorNumber::kInputPastEndOfFile) {
      if (fields_.empty()) return;
      const Field& field = fields_.back();
      std::string why = text;
      if (number == ErrorNumber::kOverflow) why = "too large for its field (Overflow)";
      if (number == ErrorNumber::kTypeMismatch) {
        why = "has a type suffix that does not fit it (Type mismatch)";
      }
      AddAt(field, true, 4, "\"" + TextOf(field) + "\" " + why);
      return;
    }
    std::string message;
    int record = 0;
    if (fields_.size() < 2) {
      message = "the file ends inside the header (Input past end of file)";
    } else if (const Field& last = fields_.back();
               last.name == "kind" && last.record > static_cast<int>(data_.records.size())) {
      record = last.record;
      int kind = 0;
      try {
        kind = static_cast<int>(ScanNumber(last.span->collected, NumberTarget::kShort));
      } catch (const FatalError&) {
      }
      message = kind == kEndRecord
                    ? "the end record has no label: Morvit reads one after 999 (write 999,end) "
                      "(Input past end of file)"
                    : "the file ends after a kind, without its label (Input past end of file)";
    } else if (data_.records.empty()) {
      message = "the file has no records and no end record (999,end) (Input past end of file)";
    } else if (RecordComplete(data_.records.back())) {
      record = data_.records.back().number;
      message = "the end record (999,end) is missing (Input past end of file)";
    } else {
      record = data_.records.back().number;
      message = "record " + std::to_string(record) +
                " is cut short and the end record (999,end) is missing (Input past end of file)";
    }
    Add(true, 4, data_end_, record, "", message);
  }

  // Every field of the record was read.
  bool RecordComplete(const DataRecord& entry) const {
    const Record& record = entry.record;
    const std::span<const RecordField> fields = FieldsOfKind(record.kind);
    if (fields.empty()) return Find(entry.number, "label") != nullptr;
    if (Find(entry.number, fields.back().name) == nullptr) return false;
    if (!record.IsByteRecord()) return true;
    return record.count <= 0 || Find(entry.number, "value " + std::to_string(record.count));
  }

  void CheckBytes() {
    int shown = 0;
    int more = 0;
    for (int64_t i = 0; i < data_end_; ++i) {
      if (bytes_[static_cast<size_t>(i)] != '\n' ||
          (i > 0 && bytes_[static_cast<size_t>(i - 1)] == '\r')) {
        continue;
      }
      if (shown < kLineFeedsShown) {
        Add(false, 0, i, RecordAt(i), "",
            "a line feed without a carriage return does not end a field: the lines run together");
        ++shown;
      } else {
        ++more;
      }
    }
    if (more > 0) {
      Add(false, 0, data_end_, 0, "",
          std::to_string(more) + " more line feeds without carriage returns");
    }
    if (data_.complete && !fields_.empty()) {
      const int64_t after_end = fields_.back().span->end;
      for (int64_t i = after_end; i < data_end_; ++i) {
        if (std::strchr(" \t\r\n", bytes_[static_cast<size_t>(i)]) == nullptr) {
          Add(false, 0, i, fields_.back().record, "", "text after the end record is never read");
          break;
        }
      }
    }
    if (data_end_ + 1 < static_cast<int64_t>(bytes_.size())) {
      Add(false, 0, data_end_, RecordAt(data_end_), "",
          "a Ctrl-Z ends the file for Morvit here: the " +
              std::to_string(bytes_.size() - static_cast<size_t>(data_end_) - 1) +
              " bytes after it are never read");
    }
  }

  const std::string& bytes_;
  const DataFile& data_;
  std::vector<Field> fields_;
  int64_t data_end_ = 0;
  std::vector<int64_t> line_starts_;
  std::vector<Found> found_;
  const std::vector<RecordVerdict>& verdicts_;
  const int16_t deviation_;
  const int status_;
  const std::string run_end_;
};

constexpr const char* kFittingTarget = "/morvit-kit-check/target";

// A target that holds, at each byte a record compares with the target's,
// the identifier of the first record naming it: the file fits it, unless
// the records themselves disagree. From a survey on an empty target.
std::string FittingTarget(const std::vector<RecordVerdict>& verdicts) {
  std::string bytes;
  std::vector<bool> set;
  for (const RecordVerdict& verdict : verdicts) {
    const int identifier = verdict.record.identifier;
    if (!verdict.in_range || identifier < 0 || identifier > 255) continue;
    if (verdict.written_before && !verdict.record.IsByteRecord()) continue;
    const auto index = static_cast<size_t>(verdict.position - 1);
    if (index >= bytes.size()) {
      bytes.resize(index + 1, '\0');
      set.resize(index + 1, false);
    }
    if (set[index]) continue;
    set[index] = true;
    bytes[index] = static_cast<char>(identifier);
  }
  return bytes;
}

std::vector<RecordVerdict> Survey(Platform& platform, const std::string& name,
                                  const std::string& target, int16_t deviation) {
  WriteHoldingPlatform holding(platform);
  holding.HoldFile(kFittingTarget, target);
  VerdictList heard;
  SurveyRun(holding, kFittingTarget, name, deviation, heard);
  return std::move(heard.verdicts());
}

}  // namespace

CheckReport CheckDataFile(Platform& platform, const std::string& name, const std::string& bytes,
                          int16_t deviation) {
  Files files(platform);
  SpanRecorder recorder;
  const DataFile data = ReadDataFile(files, name, &recorder);
  const std::string target = FittingTarget(Survey(platform, name, "", deviation));
  const std::vector<RecordVerdict> verdicts = Survey(platform, name, target, deviation);
  WriteHoldingPlatform holding(platform);
  holding.HoldFile(kFittingTarget, target);
  const DryRunResult run = DryRun(holding, kFittingTarget, name, deviation);
  return Checker(bytes, data, recorder.spans, verdicts, deviation, ExitStatus(run.end),
                 DescribeEnd(run))
      .Run();
}

}  // namespace morvit
