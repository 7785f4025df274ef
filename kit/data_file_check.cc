#include "kit/data_file_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "kit/kit_support.h"
#include "kit/loaded_patch.h"
#include "kit/shown_text.h"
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

// One field as the reader delivered it, and its place in the file's
// records. Kept small: a data file of a million fields holds a million of
// these, so the texts lie in one arena and the names are worked out when a
// message needs one.
struct Field {
  int64_t begin = 0;
  // The field's characters: arena_.substr(text_at, text_size); at most
  // 32,767 of them.
  uint64_t text_at : 48 = 0;
  uint64_t text_size : 16 = 0;
  int32_t record = 0;  // 0: the header
  // Its place in the record: 0 the kind, 1 the label, then the kind's
  // fields (record_fields.h), then the values. In the header: 0 the
  // source, 1 the attribution.
  uint16_t slot = 0;
};

class FieldRecorder : public FieldObserver {
 public:
  // Room for every field of `bytes` at once: each ends at a comma or a line
  // end, or at the end of the file, and growing the list by doubling would
  // hold two copies at once.
  explicit FieldRecorder(std::string_view bytes) {
    size_t ends = 1;
    for (char c : bytes) ends += c == ',' || c == '\r' || c == '\n';
    fields.reserve(ends);
    arena.reserve(bytes.size());
  }
  void OnField(int64_t begin, int64_t end, std::string_view collected) override {
    Field field;
    field.begin = begin;
    field.text_at = arena.size();
    field.text_size = collected.size();
    arena.append(collected);
    fields.push_back(field);
    if (fields.size() == 1) source_end = end;
    last_end = end;
  }
  std::vector<Field> fields;
  std::string arena;
  int64_t source_end = 0;
  int64_t last_end = 0;
};

constexpr uint16_t kKindSlot = 0;
constexpr uint16_t kLabelSlot = 1;
constexpr uint16_t kFirstFieldSlot = 2;

// The slot of a kind's field by its name; 0 when the kind has none.
uint16_t SlotOf(int16_t kind, std::string_view name) {
  const std::span<const RecordField> fields = FieldsOfKind(kind);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) return static_cast<uint16_t>(kFirstFieldSlot + i);
  }
  return 0;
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

// What the dry run on the fitting target ended with, and the verdict it
// ended at when one did.
struct RunEnd {
  int status = 0;
  std::string text;
  std::optional<RecordVerdict> last_failed;
};

class Checker {
 public:
  // `verdicts`: the run's on a target the file fits, under `deviation`;
  // `end`: what the run ends with there.
  Checker(const std::string& bytes, const DataFile& data, FieldRecorder& recorder,
          const std::vector<RecordVerdict>& verdicts, int16_t deviation, RunEnd end)
      : bytes_(bytes),
        data_(data),
        fields_(std::move(recorder.fields)),
        arena_(std::move(recorder.arena)),
        source_end_(recorder.source_end),
        last_end_(recorder.last_end),
        verdicts_(verdicts),
        deviation_(deviation),
        end_(std::move(end)) {
    NameFields();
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
    // The run's end decides; an end no error above explains is one itself,
    // at the record the run ended at when it names one.
    report.status = end_.status;
    if (end_.status != 0 && report.errors == 0) {
      const std::string message = "Morvit ends with: " + end_.text;
      const Field* kind = end_.last_failed ? Find(end_.last_failed->number, kKindSlot) : nullptr;
      if (kind != nullptr) {
        AddAt(*kind, true, end_.status, message);
      } else {
        Add(true, end_.status, data_end_, 0, "", message);
      }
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

  // Gives each field its record and slot, in the order the run reads them,
  // and notes the field the reading would have taken next.
  void NameFields() {
    size_t next = 0;
    auto take = [&](int32_t record, uint16_t slot) {
      if (next == fields_.size()) {
        pending_record_ = record;
        pending_slot_ = slot;
        return false;
      }
      fields_[next].record = record;
      fields_[next].slot = slot;
      if (slot == kKindSlot && record > 0) first_field_.resize(static_cast<size_t>(record) + 1, 0);
      if (slot == kKindSlot && record > 0) first_field_[static_cast<size_t>(record)] = next;
      ++next;
      return true;
    };
    first_field_.push_back(0);
    if (!take(0, 0) || !take(0, 1)) return;
    int32_t n = 0;
    for (const DataRecord& entry : data_.records) {
      const Record& record = entry.record;
      n = entry.number;
      if (!take(n, kKindSlot) || !take(n, kLabelSlot)) return;
      const auto kind_fields = static_cast<uint16_t>(FieldsOfKind(record.kind).size());
      for (uint16_t i = 0; i < kind_fields; ++i) {
        if (!take(n, kFirstFieldSlot + i)) return;
      }
      for (int i = 0; record.IsByteRecord() && i < record.count; ++i) {
        if (!take(n, static_cast<uint16_t>(kFirstFieldSlot + kind_fields + i))) return;
      }
    }
    // A head whose label could not be read has no record of its own.
    if (take(n + 1, kKindSlot)) take(n + 1, kLabelSlot);
  }

  int16_t KindOf(int32_t record) const {
    if (record < 1 || record > static_cast<int32_t>(data_.records.size())) return kEndRecord;
    return data_.records[static_cast<size_t>(record - 1)].record.kind;
  }
  std::string NameOf(int32_t record, uint16_t slot) const {
    if (record == 0) return slot == 0 ? "source" : "attribution";
    if (slot == kKindSlot) return "kind";
    if (slot == kLabelSlot) return "label";
    const std::span<const RecordField> fields = FieldsOfKind(KindOf(record));
    const size_t index = slot - kFirstFieldSlot;
    if (index < fields.size()) return std::string(fields[index].name);
    std::string name = "value ";
    name.append(std::to_string(index - fields.size() + 1));
    return name;
  }
  std::string NameOf(const Field& field) const { return NameOf(field.record, field.slot); }
  bool IsNumeric(const Field& field) const { return field.record > 0 && field.slot != kLabelSlot; }
  bool IsSingle(const Field& field) const {
    if (field.record == 0 || field.slot < kFirstFieldSlot) return false;
    const std::span<const RecordField> fields = FieldsOfKind(KindOf(field.record));
    const size_t index = field.slot - kFirstFieldSlot;
    return index < fields.size() && fields[index].single != nullptr;
  }
  std::string_view Collected(const Field& field) const {
    return std::string_view(arena_).substr(field.text_at, field.text_size);
  }
  // The field's text as a message shows it: trimmed, and escaped.
  std::string TextOf(const Field& field) const { return ShownText(Trimmed(Collected(field))); }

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
    Add(error, status, field.begin, field.record, NameOf(field), std::move(message));
  }
  // The field of `record` at `slot`, or null when the reading did not get
  // that far.
  const Field* Find(int32_t record, uint16_t slot) const {
    if (record < 1 || static_cast<size_t>(record) >= first_field_.size()) return nullptr;
    const size_t index = first_field_[static_cast<size_t>(record)] + slot;
    if (index >= fields_.size()) return nullptr;
    const Field& field = fields_[index];
    return field.record == record && field.slot == slot ? &field : nullptr;
  }
  const Field* Find(int32_t record, std::string_view name) const {
    const uint16_t slot = SlotOf(KindOf(record), name);
    return slot == 0 ? nullptr : Find(record, slot);
  }
  // Value `i` (from 1) of a byte record.
  const Field* FindValue(int32_t record, int i) const {
    const auto kind_fields = static_cast<int>(FieldsOfKind(KindOf(record)).size());
    return Find(record, static_cast<uint16_t>(kFirstFieldSlot + kind_fields + i - 1));
  }
  // The record whose fields hold the offset (0: the header).
  int RecordAt(int64_t offset) const {
    auto after = std::upper_bound(fields_.begin(), fields_.end(), offset,
                                  [](int64_t o, const Field& f) { return o < f.begin; });
    return after == fields_.begin() ? 0 : (after - 1)->record;
  }

  void CheckHeader() {
    if (fields_.size() < 2 || data_.attribution_valid) return;
    const Field& source = fields_[0];
    const Field& attribution = fields_[1];
    const int64_t end = source_end_;
    const auto source_text =
        bytes_.substr(static_cast<size_t>(source.begin), static_cast<size_t>(end - source.begin));
    if (end > 0 && bytes_[static_cast<size_t>(end - 1)] == ',' &&
        source_text.find_first_of("\r\n") == std::string::npos) {
      Add(true, 3, end - 1, 0, "source",
          "an unquoted comma in the source text ends it early, so the attribution is read as \"" +
              ShownText(data_.header.attribution) + "\": quote the source text");
      return;
    }
    AddAt(attribution, true, 3,
          "the attribution \"" + ShownText(data_.header.attribution) +
              "\" must begin with \"Copyright 199\" and end with \" Morvit Data Desk\"");
  }

  void CheckRecords() {
    for (const Field& field : fields_) {
      if (!IsNumeric(field)) continue;
      const std::string_view collected = Collected(field);
      const std::string text = Trimmed(collected);
      const bool single = IsSingle(field);
      if (text.empty()) {
        AddAt(field, false, 0, "an empty " + NameOf(field) + " field, read as 0");
      } else if (!IsPlainNumber(text)) {
        std::string value = "0";
        try {
          value = ValueText(
              ScanNumber(collected, single ? NumberTarget::kSingle : NumberTarget::kShort));
        } catch (const FatalError&) {
        }
        std::string message = "\"" + ShownText(text);
        message += "\" is not a number as Morvit reads numbers: read as ";
        message += value;
        AddAt(field, false, 0, std::move(message));
      }
      if (single) CheckOffsetText(field, text);
    }
    for (const DataRecord& entry : data_.records) {
      const Record& record = entry.record;
      const int n = entry.number;
      if (!record.IsByteRecord() && !record.IsDisplacementRecord()) {
        if (!record.IsEnd()) {
          if (const Field* kind = Find(n, kKindSlot)) {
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
        if (const Field* value = FindValue(n, static_cast<int>(i) + 1)) {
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
    // The first record whose identifier names each byte: the fitting
    // target holds its identifier there.
    std::unordered_map<int32_t, int32_t> first_naming;
    for (const RecordVerdict& verdict : verdicts_) {
      if (verdict.in_range) first_naming.try_emplace(verdict.position, verdict.number);
    }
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
      const auto first = first_naming.find(verdict.position);
      const int32_t first_number =
          first == first_naming.end() || first->second >= n ? 0 : first->second;
      AddAt(*identifier, true, 1,
            "identifier " + std::to_string(record.identifier) + " on byte " +
                std::to_string(verdict.position) + ", where record " +
                std::to_string(first_number) + " needs " + std::to_string(verdict.target_byte) +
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
            NameOf(field) + " " + TextOf(field) + " is beyond the 32-bit range (Overflow)");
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
          static_cast<float>(ScanNumber(Collected(field), NumberTarget::kSingle)));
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
    if (number == ErrorNumber::kIllegalFunctionCall) {
      // The reader gives up on a field before it delivers it: the field
      // after the last one read is the one too long.
      std::string message = "the ";
      message.append(NameOf(pending_record_, pending_slot_));
      message.append(" is longer than 32,767 characters (Illegal function call)");
      Add(true, 4, fields_.empty() ? 0 : last_end_, pending_record_,
          NameOf(pending_record_, pending_slot_), std::move(message));
      return;
    }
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
               last.slot == kKindSlot && last.record > static_cast<int>(data_.records.size())) {
      record = last.record;
      int kind = 0;
      try {
        kind = static_cast<int>(ScanNumber(Collected(last), NumberTarget::kShort));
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
    if (fields.empty()) return Find(entry.number, kLabelSlot) != nullptr;
    if (Find(entry.number, fields.back().name) == nullptr) return false;
    if (!record.IsByteRecord()) return true;
    return record.count <= 0 || FindValue(entry.number, record.count) != nullptr;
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
      const int64_t after_end = last_end_;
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
  const std::string arena_;
  const int64_t source_end_;
  const int64_t last_end_;
  // The index in fields_ of each record's kind.
  std::vector<size_t> first_field_;
  // The field the reading would have taken after the last one it read.
  int32_t pending_record_ = 0;
  uint16_t pending_slot_ = 0;
  int64_t data_end_ = 0;
  std::vector<int64_t> line_starts_;
  std::vector<Found> found_;
  const std::vector<RecordVerdict>& verdicts_;
  const int16_t deviation_;
  const RunEnd end_;
};

constexpr const char* kFittingTarget = "/morvit-kit-check/target";

// Builds, from a survey on an empty target, a target that holds at each
// byte a record compares with the target's the identifier of the first
// record naming it: the file fits it, unless the records themselves
// disagree. Keeps no verdicts.
class FittingTargetBuilder : public RecordObserver {
 public:
  void OnRecord(const RecordVerdict& verdict) override {
    const int identifier = verdict.record.identifier;
    if (!verdict.in_range || identifier < 0 || identifier > 255) return;
    if (verdict.written_before && !verdict.record.IsByteRecord()) return;
    const auto index = static_cast<size_t>(verdict.position - 1);
    if (index >= bytes.size()) {
      bytes.resize(index + 1, '\0');
      set_.resize(index + 1, false);
    }
    if (set_[index]) return;
    set_[index] = true;
    bytes[index] = static_cast<char>(identifier);
  }
  std::string bytes;

 private:
  std::vector<bool> set_;
};

// Keeps the last verdict it hears that does not pass: the one a run that
// fails in its verifying pass ends at.
class LastFailedVerdict : public RecordObserver {
 public:
  void OnRecord(const RecordVerdict& verdict) override {
    if (!verdict.passes()) last = verdict;
  }
  std::optional<RecordVerdict> last;
};

}  // namespace

CheckReport CheckDataFile(Platform& platform, const std::string& name, const std::string& bytes,
                          int16_t deviation) {
  Files files(platform);
  FieldRecorder recorder(bytes);
  const DataFile data = ReadDataFile(files, name, &recorder);
  FittingTargetBuilder fitting;
  {
    WriteHoldingPlatform holding(platform);
    holding.HoldFile(kFittingTarget, "");
    SurveyRun(holding, kFittingTarget, name, deviation, fitting);
  }
  VerdictList heard;
  {
    WriteHoldingPlatform holding(platform);
    holding.HoldFile(kFittingTarget, fitting.bytes);
    SurveyRun(holding, kFittingTarget, name, deviation, heard);
  }
  WriteHoldingPlatform holding(platform);
  holding.HoldFile(kFittingTarget, std::move(fitting.bytes));
  LastFailedVerdict failed;
  const DryRunResult run = DryRun(holding, kFittingTarget, name, deviation, &failed);
  RunEnd end{ExitStatus(run.end), DescribeEnd(run), std::nullopt};
  // The verdict the run ended at, when it ended in its verifying pass there.
  if (failed.last && (run.end == EndReason::kWrongFile ||
                      (run.end == EndReason::kFatalError && failed.last->error == run.error))) {
    end.last_failed = std::move(failed.last);
  }
  return Checker(bytes, data, recorder, heard.verdicts(), deviation, std::move(end)).Run();
}

}  // namespace morvit
