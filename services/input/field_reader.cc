#include "services/input/field_reader.h"

#include "services/numbers/plain_forms.h"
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

// Past the blanks that the byte rules pass over before a field.
const char* SkipBlanks(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p != end && *p == kBlank) ++p;
  return p;
}

// Where a field ends whose text (a number in one of the plain forms, or
// an unquoted text) ends just before `after` (nullptr: none): after the
// comma or the line end right there, when that byte and the one after a
// carriage return are among the buffered bytes. Anything else there (a
// blank after a number, a line feed, NUL, the end of the block, more of the
// number) is nullptr: the field is left to the general rules. A numeric
// field that ends so holds the number alone, which is the text the number
// scan is given.
const char* PlainFieldEnd(const char* after, const char* end) {
  if (after == nullptr || after == end) return nullptr;
  if (*after == kComma) return after + 1;
  if (*after != kCarriageReturn || after + 1 == end) return nullptr;
  return after[1] == kLineFeed ? after + 2 : after + 1;
}

// The bytes TakeCommonShort may look at: "&O", three digits, a carriage
// return and the byte after it.
constexpr ptrdiff_t kCommonShortReach = 7;

// The short integers as most are written, without a bound check: 1 to 3
// decimal digits, "&H" or "&h" and 1 or 2 hexadecimal digits, "&O", "&o" or
// "&" and 1 to 3 octal digits. Returns the byte after the digits, with
// *value set, or nullptr. Whatever follows is the caller's to judge: the
// value is ScanPlainShort's when a comma or a carriage return does (a digit
// there is a longer number, for ScanPlainShort to take).
inline const char* TakeCommonShort(const char* p, int16_t* value) {
  auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - 48u; };
  unsigned v = digit(p[0]);
  unsigned d;
  if (v < 10) {
    if ((d = digit(*++p)) < 10) {
      v = v * 10 + d;
      if ((d = digit(*++p)) < 10) {
        v = v * 10 + d;
        ++p;
      }
    }
  } else if (*p == '&') {
    ++p;
    if ((*p | 0x20) == 'h') {
      auto hex = [&](char c) {
        const unsigned decimal = digit(c);
        if (decimal < 10) return decimal;
        const unsigned letter = (static_cast<unsigned char>(c) | 0x20u) - unsigned{'a'};
        return letter < 6 ? letter + 10 : 16;
      };
      if ((v = hex(*++p)) >= 16) return nullptr;
      if ((d = hex(*++p)) < 16) {
        v = v * 16 + d;
        ++p;
      }
    } else {
      if ((*p | 0x20) == 'o') ++p;
      if ((v = digit(*p)) >= 8) return nullptr;
      if ((d = digit(*++p)) < 8) {
        v = v * 8 + d;
        if ((d = digit(*++p)) < 8) {
          v = v * 8 + d;
          ++p;
        }
      }
    }
  } else {
    return nullptr;
  }
  *value = static_cast<int16_t>(v);
  return p;
}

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

bool FieldReader::TakePlainText(std::string_view* text) {
  if (!InPlace()) return false;
  // An unquoted text that does not begin with a tab, ended by a comma or a
  // line end in the block: the value is the field without its trailing
  // blanks, as ReadTextField makes it, taken in the same pass.
  const std::string_view bytes = files_.BufferedBytes(file_number_);
  const char* const end = bytes.data() + bytes.size();
  const char* const start = SkipBlanks(bytes);
  if (start == end || *start == kQuote || *start == '\t') return false;
  const char* stop = start;
  while (stop != end && !kFieldStops.text[static_cast<unsigned char>(*stop)]) ++stop;
  const char* const next = PlainFieldEnd(stop, end);
  if (next == nullptr || static_cast<size_t>(stop - start) > kLongestText) return false;
  while (stop != start && stop[-1] == kBlank) --stop;
  *text = std::string_view(start, static_cast<size_t>(stop - start));
  files_.SkipBufferedBytes(file_number_, static_cast<size_t>(next - bytes.data()));
  return true;
}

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
  if (!InPlace()) return 0;
  // One pass over the block for all of them, the place kept in registers.
  const std::string_view bytes = files_.BufferedBytes(file_number_);
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  size_t taken = 0;
  for (; taken < count; ++taken) {
    if (end - p >= kCommonShortReach) {
      int16_t value;
      const char* const after = TakeCommonShort(p, &value);
      if (after != nullptr && (*after == kComma || *after == kCarriageReturn)) {
        destination[taken] = value;
        p = *after == kComma || after[1] != kLineFeed ? after + 1 : after + 2;
        continue;
      }
    }
    const char* start = p;
    while (start != end && *start == kBlank) ++start;
    int16_t value = 0;
    const char* const next = PlainFieldEnd(ScanPlainShort(start, end, &value), end);
    if (next == nullptr) break;
    destination[taken] = value;
    p = next;
  }
  files_.SkipBufferedBytes(file_number_, static_cast<size_t>(p - bytes.data()));
  return taken;
}

void FieldReader::ReadSingleField(float* destination) {
  if (InPlace()) {
    const std::string_view bytes = files_.BufferedBytes(file_number_);
    const char* const end = bytes.data() + bytes.size();
    const PlainPageOffset plain = ScanPlainPageOffset(SkipBlanks(bytes), end);
    const char* next = PlainFieldEnd(plain.after, end);
    if (next != nullptr) {
      files_.SkipBufferedBytes(file_number_, static_cast<size_t>(next - bytes.data()));
      *destination = plain.value;
      return;
    }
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
