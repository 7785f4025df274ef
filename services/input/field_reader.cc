#include "services/input/field_reader.h"

#include "services/numbers/scan_number.h"
#include "services/runtime/program_end.h"

namespace morvit {

namespace {

constexpr int kBlank = ' ';
constexpr int kComma = ',';
constexpr int kQuote = '"';
constexpr int kCarriageReturn = '\r';
constexpr int kLineFeed = '\n';
constexpr int kNul = 0;
constexpr size_t kLongestText = 32767;

}  // namespace

void FieldReader::BeginReadingStatement(int file_number) { file_number_ = file_number; }

void FieldReader::EndReadingStatement() { file_number_ = 0; }

void FieldReader::ReadTextField(std::string* destination) {
  std::string collected = GatherField(FieldKind::kText);
  std::string_view t = collected;
  size_t start = t.find_first_not_of(" \t\n");
  t.remove_prefix(start == std::string_view::npos ? t.size() : start);
  if (!t.empty() && t.front() == kQuote) {
    t.remove_prefix(1);
    size_t close = t.find(static_cast<char>(kQuote));
    if (close != std::string_view::npos) t = t.substr(0, close);
  } else {
    size_t end = t.find_last_not_of(' ');
    t = t.substr(0, end == std::string_view::npos ? 0 : end + 1);
  }
  destination->assign(t);
}

void FieldReader::ReadShortField(int16_t* destination) {
  *destination =
      static_cast<int16_t>(ScanNumber(GatherField(FieldKind::kNumeric), NumberTarget::kShort));
}

void FieldReader::ReadSingleField(float* destination) {
  *destination =
      static_cast<float>(ScanNumber(GatherField(FieldKind::kNumeric), NumberTarget::kSingle));
}

// The steps below follow the layout rules of the data file: how a field
// ends decides how much of what follows it is consumed with it.
std::string FieldReader::GatherField(FieldKind kind) {
  std::string collected;
  auto next = [&] { return files_.ReadNextByte(file_number_); };
  auto append = [&](int b) {
    if (collected.size() == kLongestText) RaiseFatalError(ErrorNumber::kIllegalFunctionCall);
    collected.push_back(static_cast<char>(b));
  };

  int b;
  do {
    b = next();
  } while (b == kBlank);
  if (b == kEndOfData) RaiseFatalError(ErrorNumber::kInputPastEndOfFile);

  bool quoted = false;
  bool at_line_end = false;
  int ended_at = kEndOfData;  // the separator, closing quote or end of data
  if (b == kQuote && kind == FieldKind::kText) {
    quoted = true;
    append(b);
    b = next();
  }
  while (b != kEndOfData) {
    if (!quoted && b == kCarriageReturn) {
      at_line_end = true;
      break;
    }
    if (!quoted && b == kLineFeed) {
      // A line feed alone does not end a field; a carriage return right
      // after it is dropped without ending it either.
      if (kind == FieldKind::kNumeric) append(b);
      b = next();
      if (b == kCarriageReturn) b = next();
      continue;
    }
    bool separator =
        quoted ? b == kQuote : (b == kComma || (kind == FieldKind::kNumeric && b == kBlank));
    if (separator) {
      ended_at = b;
      break;
    }
    if (b != kNul) append(b);
    b = next();
  }

  if (!at_line_end && ended_at != kComma) {
    // Pass over blanks: a comma or line end after them belongs to this field.
    do {
      b = next();
    } while (b == kBlank);
    if (b == kCarriageReturn) {
      at_line_end = true;
    } else if (b != kEndOfData && b != kComma) {
      files_.UnreadByte(file_number_);
    }
  }
  if (at_line_end) {
    b = next();
    if (b != kEndOfData && b != kLineFeed) files_.UnreadByte(file_number_);
  }
  return collected;
}

}  // namespace morvit
