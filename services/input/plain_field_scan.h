// The in-place reading of fields from the bytes the file service has
// buffered, one field after another in one pass: the fields that lie with
// everything that ends them in those bytes, in the plain forms of
// services/numbers/plain_forms.h (numbers) or unquoted (texts). Each take
// either reads its field as the field reader's byte rules would, or reads
// nothing and says so; it never raises, and its caller then reads that
// field through the field reader, which raises its errors there.
//
// Inline, so that the place stays in registers from field to field; only
// the rarer short forms are read out of line.

#ifndef MORVIT_SERVICES_INPUT_PLAIN_FIELD_SCAN_H_
#define MORVIT_SERVICES_INPUT_PLAIN_FIELD_SCAN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/numbers/plain_forms.h"

namespace morvit {

class PlainFieldScan {
 public:
  // Over `bytes`, the buffered bytes of the file from the next on.
  explicit PlainFieldScan(std::string_view bytes)
      : begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  // Each takes the next field and returns true, or takes nothing and
  // returns false.
  [[gnu::always_inline]] bool TakeShort(int16_t* value);
  bool TakeSingle(float* value);
  // An unquoted text that does not begin with a tab, without its trailing
  // blanks, as the field reader makes its value.
  bool TakeText(std::string_view* value);

  // The byte position that a page.offset field here names, taking nothing:
  // page * 256 + offset + 1 where its text is the canonical one and its
  // three decimals are an offset (at most 255), the position its value
  // converts to. A guess only, for fetching ahead: the field's end is not
  // looked at.
  bool PeekPagePosition(int32_t* position) const {
    // The canonical text only: 1 to 5 digits, the point, 3 digits.
    const char* p = SkipBlanks(p_);
    if (end_ - p < 9) return false;
    uint32_t page = 0;
    const char* const digits = p;
    while (p != digits + 5 && static_cast<unsigned char>(*p - '0') < 10)
      page = page * 10 + (*p++ - '0');
    if (p == digits || *p != '.') return false;
    uint32_t offset = 0;
    for (int i = 1; i <= 3; ++i) {
      if (static_cast<unsigned char>(p[i] - '0') >= 10) return false;
      offset = offset * 10 + (p[i] - '0');
    }
    if (offset > 255) return false;
    *position = static_cast<int32_t>(page * 256 + offset + 1);
    return true;
  }

  // Fields may be taken on trial: Rewind(Mark()) puts back what was taken
  // since the mark. (A copy would do as well, but a whole copy made just
  // after a take waits for the take's stores to land.)
  const char* Mark() const { return p_; }
  void Rewind(const char* mark) { p_ = mark; }
  // The bytes the fields taken so far consumed.
  size_t consumed() const { return static_cast<size_t>(p_ - begin_); }

 private:
  static constexpr char kBlank = ' ';
  static constexpr char kComma = ',';
  static constexpr char kCarriageReturn = '\r';
  static constexpr char kLineFeed = '\n';
  static constexpr size_t kLongestText = 32767;
  // The bytes TakeCommonShort may look at: "&O", three digits, a carriage
  // return and the byte after it.
  static constexpr ptrdiff_t kCommonShortReach = 7;

  const char* SkipBlanks(const char* p) const {
    while (p != end_ && *p == kBlank) ++p;
    return p;
  }
  // Where a field ends whose text (a number in one of the plain forms, or
  // an unquoted text) ends just before `after` (nullptr: none): after the
  // comma or the line end right there, when that byte and the one after a
  // carriage return are in reach. Anything else there (a blank after a
  // number, a line feed, NUL, the end of the bytes, more of the number) is
  // nullptr: the field is left to the byte rules. A numeric field that ends
  // so holds the number alone, which is the text the number scan is given.
  const char* FieldEnd(const char* after) const {
    if (after == nullptr || after == end_) return nullptr;
    if (*after == kComma) return after + 1;
    if (*after != kCarriageReturn || after + 1 == end_) return nullptr;
    return after[1] == kLineFeed ? after + 2 : after + 1;
  }
  // The first byte from `p` on that is one of kTextStops, or end_.
  const char* FindTextStop(const char* p) const;
  [[gnu::always_inline]] static const char* TakeCommonShort(const char* p, int16_t* value);
  // TakeShort past the common forms.
  bool TakeOtherShort(int16_t* value);
  // The bytes that end an unquoted text here, or leave it to the byte
  // rules: the comma, the carriage return, the line feed and NUL.
  static constexpr std::array<bool, 256> kTextStops = [] {
    std::array<bool, 256> stops{};
    for (unsigned char b : {kComma, kCarriageReturn, kLineFeed, '\0'}) stops[b] = true;
    return stops;
  }();

  const char* begin_;
  const char* p_;
  const char* end_;
};

// ---- Implementation details.

// The short integers as most are written, without a bound check: 1 to 3
// decimal digits, "&H" or "&h" and 1 or 2 hexadecimal digits, "&O", "&o" or
// "&" and 1 to 3 octal digits. Returns the byte after the digits, with
// *value set, or nullptr. Whatever follows is the caller's to judge: the
// value is ScanPlainShort's when a comma or a carriage return does (a digit
// there is a longer number, for ScanPlainShort to take).
[[gnu::always_inline]] inline const char* PlainFieldScan::TakeCommonShort(const char* p,
                                                                          int16_t* value) {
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

[[gnu::always_inline]] inline bool PlainFieldScan::TakeShort(int16_t* value) {
  if (end_ - p_ >= kCommonShortReach) {
    int16_t common;
    const char* const after = TakeCommonShort(p_, &common);
    if (after != nullptr && (*after == kComma || *after == kCarriageReturn)) {
      *value = common;
      p_ = *after == kComma || after[1] != kLineFeed ? after + 1 : after + 2;
      return true;
    }
  }
  return TakeOtherShort(value);
}

inline bool PlainFieldScan::TakeSingle(float* value) {
  const PlainPageOffset plain = ScanPlainPageOffset(SkipBlanks(p_), end_);
  const char* const next = FieldEnd(plain.after);
  if (next == nullptr) return false;
  *value = plain.value;
  p_ = next;
  return true;
}

inline const char* PlainFieldScan::FindTextStop(const char* p) const {
  // A byte at a time: a run's labels are a dozen bytes or so, too short
  // for a word at a time to pay.
  while (p != end_ && !kTextStops[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

inline bool PlainFieldScan::TakeText(std::string_view* value) {
  const char* const start = SkipBlanks(p_);
  if (start == end_ || *start == '"' || *start == '\t') return false;
  const char* const stop = FindTextStop(start);
  const char* const next = FieldEnd(stop);
  if (next == nullptr || static_cast<size_t>(stop - start) > kLongestText) return false;
  const char* end = stop;
  while (end != start && end[-1] == kBlank) --end;
  *value = std::string_view(start, static_cast<size_t>(end - start));
  p_ = next;
  return true;
}

}  // namespace morvit

#endif  // MORVIT_SERVICES_INPUT_PLAIN_FIELD_SCAN_H_
