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

// The bytes that end an unquoted field in place, or leave it to the byte
// rules, by kind: the comma, the carriage return, the line feed and NUL,
// and for a numeric field the blank too.
struct FieldStops {
  bool text[256] = {};
  bool numeric[256] = {};
  constexpr FieldStops() {
    for (int b : {kComma, kCarriageReturn, kLineFeed, kNul}) text[b] = numeric[b] = true;
    numeric[kBlank] = true;
  }
};
constexpr FieldStops kFieldStops;

}  // namespace

void FieldReader::ReadTextField(std::string* destination) {
  std::string_view t;
  if (TakePlainText(&t)) {
    destination->assign(t);
    return;
  }
  t = GatherField(FieldKind::kText);
  // Blanks, tabs and line feeds go from the start.
  size_t start = 0;
  while (start < t.size() && (t[start] == ' ' || t[start] == '\t' || t[start] == '\n')) ++start;
  t.remove_prefix(start);
  if (!t.empty() && t.front() == kQuote) {
    t.remove_prefix(1);
    size_t close = t.find(static_cast<char>(kQuote));
    if (close != std::string_view::npos) t = t.substr(0, close);
  } else {
    // Blanks go from the end; tabs stay.
    size_t length = t.size();
    while (length > 0 && t[length - 1] == kBlank) --length;
    t = t.substr(0, length);
  }
  destination->assign(t);
}

void FieldReader::SkipTextField() {
  // What ReadTextField makes of the characters raises nothing.
  std::string_view t;
  if (!TakePlainText(&t)) GatherField(FieldKind::kText);
}

void FieldReader::ReadShortField(int16_t* destination) {
  if (ReadPlainShortFields(destination, 1) == 1) return;
  *destination =
      static_cast<int16_t>(ScanNumber(GatherField(FieldKind::kNumeric), NumberTarget::kShort));
}

size_t FieldReader::ReadPlainShortFields(int16_t* destination, size_t count) {
  PlainFieldScan scan = BeginPlainScan();
  size_t taken = 0;
  while (taken < count && scan.TakeShort(&destination[taken])) ++taken;
  EndPlainScan(scan);
  return taken;
}

void FieldReader::ReadSingleField(float* destination) {
  PlainFieldScan scan = BeginPlainScan();
  if (scan.TakeSingle(destination)) {
    EndPlainScan(scan);
    return;
  }
  *destination =
      static_cast<float>(ScanNumber(GatherField(FieldKind::kNumeric), NumberTarget::kSingle));
}

std::string_view FieldReader::GatherField(FieldKind kind) {
  if (observer_ != nullptr) return GatherFieldByteByByte<true>(kind);
  if (gathering_ == Gathering::kFromBuffer) {
    std::string_view field;
    size_t consumed = 0;
    if (ScanBufferedField(files_.BufferedBytes(file_number_), kind, &field, &consumed)) {
      files_.SkipBufferedBytes(file_number_, consumed);
      return field;
    }
  }
  return GatherFieldByteByByte<false>(kind);
}

// What the byte-by-byte rules do for a field without quotes, line feeds or
// NULs, decided only where every byte they look at is in `bytes`: the end
// of the buffered bytes may be the end of the data or only of the block,
// and the two end a field differently. A field longer than a text may be
// is left to the byte rules too, which raise its error.
bool FieldReader::ScanBufferedField(std::string_view bytes, FieldKind kind, std::string_view* field,
                                    size_t* consumed) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p != end && *p == kBlank) ++p;
  if (p == end || (kind == FieldKind::kText && *p == kQuote)) return false;
  const char* const start = p;
  const bool* const stops = kind == FieldKind::kNumeric ? kFieldStops.numeric : kFieldStops.text;
  while (p != end && !stops[static_cast<unsigned char>(*p)]) ++p;
  if (p == end || *p == kLineFeed || *p == kNul) return false;
  if (static_cast<size_t>(p - start) > kLongestText) return false;
  *field = std::string_view(start, static_cast<size_t>(p - start));
  if (*p == kBlank) {
    // Blanks up to a comma or a line end belong to this field; any other
    // byte is left for the next.
    do {
      ++p;
    } while (p != end && *p == kBlank);
    if (p == end) return false;
  }
  if (*p == kComma) {
    ++p;
  } else if (*p == kCarriageReturn) {
    if (++p == end) return false;
    if (*p == kLineFeed) ++p;
  }
  *consumed = static_cast<size_t>(p - bytes.data());
  return true;
}

// The steps below follow the layout rules of the data file: how a field
// ends decides how much of what follows it is consumed with it.
template <bool kCounting>
std::string_view FieldReader::GatherFieldByteByByte(FieldKind kind) {
  std::string& collected = collected_;
  collected.clear();
  auto next = [&] {
    const int b = files_.ReadNextByte(file_number_);
    if constexpr (kCounting) {
      if (b != kEndOfData) ++delivered_;
    }
    return b;
  };
  auto unread = [&] {
    files_.UnreadByte(file_number_);
    if constexpr (kCounting) --delivered_;
  };
  auto append = [&](int b) {
    if (collected.size() == kLongestText) RaiseFatalError(ErrorNumber::kIllegalFunctionCall);
    collected.push_back(static_cast<char>(b));
  };

  int b;
  do {
    b = next();
  } while (b == kBlank);
  if (b == kEndOfData) RaiseFatalError(ErrorNumber::kInputPastEndOfFile);
  [[maybe_unused]] const int64_t begin = delivered_ - 1;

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
      unread();
    }
  }
  if (at_line_end) {
    b = next();
    if (b != kEndOfData && b != kLineFeed) unread();
  }
  if constexpr (kCounting) observer_->OnField(begin, delivered_, collected);
  return collected;
}

}  // namespace morvit
