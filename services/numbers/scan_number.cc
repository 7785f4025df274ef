#include "services/numbers/scan_number.h"

#include <cfloat>
#include <cstdint>

#include "services/numbers/conversions.h"
#include "services/numbers/extended.h"
#include "services/numbers/powers_of_ten.h"
#include "services/runtime/program_end.h"

namespace morvit {
namespace {

// The scan looks at no more than this many characters; the next one
// counts as the end of the text.
constexpr size_t kWindow = 255;

// Reads a text character by character; -1 is the end.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text.substr(0, kWindow)) {}

  int Peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1; }
  void Advance() { ++at_; }
  bool Take(char c) {
    if (Peek() != static_cast<unsigned char>(c)) return false;
    Advance();
    return true;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
bool IsDecimalDigit(int c) { return c >= '0' && c <= '9'; }

// What the scan of a number found, before the suffix and the target.
struct Scanned {
  bool radix = false;
  bool has_digits = false;
  // No point and no exponent letter (every radix number is whole).
  bool written_whole = true;
  bool too_large = false;
  // The value with its sign, before any 16- or 32-bit reading; whole
  // numbers only (radix form, or decimal without point and exponent).
  double signed_value = 0;
  // The number's value (step 3 or 4 of the scan).
  double value = 0;
};

// The radix form after "&". Blanks are not skipped anywhere in it.
Scanned ScanRadix(Cursor& outer_rest, std::string_view after_ampersand) {
  int base = 8;
  Cursor base_letter(after_ampersand);
  if (Upper(base_letter.Peek()) == 'H') {
    base = 16;
    after_ampersand.remove_prefix(1);
  } else if (Upper(base_letter.Peek()) == 'O') {
    after_ampersand.remove_prefix(1);
  }
  Cursor cursor(after_ampersand);
  const bool negative = cursor.Take('-');
  if (!negative) cursor.Take('+');

  Scanned scanned;
  scanned.radix = true;
  uint64_t magnitude = 0;
  for (;;) {
    const int c = Upper(cursor.Peek());
    int digit = -1;
    if (IsDecimalDigit(c)) digit = c - '0';
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0 || digit >= base) break;
    cursor.Advance();
    scanned.has_digits = true;
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (magnitude > 0xFFFFFFFFu) RaiseFatalError(ErrorNumber::kOverflow);
  }
  const int64_t with_sign =
      negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  const uint32_t bits = static_cast<uint32_t>(with_sign);
  scanned.signed_value = static_cast<double>(with_sign);
  if (!scanned.has_digits) {
    scanned.value = 0;
  } else if ((bits >> 16) == 0 && cursor.Peek() != '&') {
    scanned.value = static_cast<int16_t>(bits);
  } else {
    scanned.value = static_cast<int32_t>(bits);
  }
  outer_rest = cursor;
  return scanned;
}

bool IsIgnoredInDecimal(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void SkipIgnored(Cursor& cursor) {
  while (IsIgnoredInDecimal(cursor.Peek())) cursor.Advance();
}

// The decimal form: the whole number S of the first 18 significant digits
// and the power p with S * 10^p the written value.
Scanned ScanDecimal(Cursor& cursor) {
  constexpr int kKeptDigits = 18;
  Scanned scanned;
  SkipIgnored(cursor);
  bool negative = false;
  if (cursor.Take('-')) {
    negative = true;
  } else {
    cursor.Take('+');
  }

  uint64_t s = 0;
  int significant = 0;  // digits after the leading zeros, dropped ones too
  int after_point = 0;  // digits after the point, leading zeros too
  bool seen_point = false;
  for (;;) {
    SkipIgnored(cursor);
    const int c = cursor.Peek();
    if (c == '.' && !seen_point) {
      seen_point = true;
    } else if (IsDecimalDigit(c)) {
      scanned.has_digits = true;
      if (seen_point) ++after_point;
      if (c != '0' || significant > 0) {
        if (++significant <= kKeptDigits) s = s * 10 + static_cast<uint64_t>(c - '0');
      }
    } else {
      break;
    }
    cursor.Advance();
  }

  bool has_exponent = false;
  int exponent = 0;
  SkipIgnored(cursor);
  const int letter = Upper(cursor.Peek());
  if (letter == 'E' || letter == 'D') {
    has_exponent = true;
    cursor.Advance();
    SkipIgnored(cursor);
    bool exponent_negative = false;
    if (cursor.Take('-')) {
      exponent_negative = true;
    } else {
      cursor.Take('+');
    }
    for (;;) {
      SkipIgnored(cursor);
      if (!IsDecimalDigit(cursor.Peek())) break;
      exponent = exponent * 10 + (cursor.Peek() - '0');
      if (exponent > 32767) exponent = 32767;
      cursor.Advance();
    }
    if (exponent_negative) exponent = -exponent;
  }
  SkipIgnored(cursor);
  scanned.written_whole = !seen_point && !has_exponent;
  if (significant == 0) return scanned;  // zero, or no digit at all

  for (int i = significant; i < kKeptDigits; ++i) s *= 10;
  int p = significant - kKeptDigits - after_point + exponent;
  if (p < -346) p = -346;
  if (p > 314) p = 314;
  const Extended magnitude = ScaleByPowerOfTen(Extended::FromUnsigned(s), p);
  if (magnitude >= Extended::FromDouble(DBL_MAX)) {
    scanned.too_large = true;
    return scanned;
  }
  const double rounded = magnitude.ToDouble();
  // A zero never keeps a minus sign.
  scanned.value = negative && rounded != 0 ? -rounded : rounded;
  scanned.signed_value = scanned.value;
  return scanned;
}

// Step 5: a "%" or "&" suffix needs a whole number within its range.
void CheckSuffix(Cursor& cursor, const Scanned& scanned) {
  const int c = cursor.Peek();
  if (c == '!' || c == '#') {
    cursor.Advance();
    return;
  }
  if (c != '%' && c != '&') return;
  cursor.Advance();
  double low = -2147483648.0;
  double high = 2147483647.0;
  if (c == '%') {
    // A radix number may fill all 16 bits: &HFFFF% is -1.
    low = -32768;
    high = scanned.radix ? 65535 : 32767;
  }
  const bool fits = scanned.has_digits && scanned.written_whole && !scanned.too_large &&
                    scanned.signed_value >= low && scanned.signed_value <= high;
  if (!fits) RaiseFatalError(ErrorNumber::kTypeMismatch);
}

}  // namespace

double ScanNumber(std::string_view text, NumberTarget target) {
  size_t start = 0;
  while (start < text.size() &&
         (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) {
    ++start;
  }
  text.remove_prefix(start);

  Scanned scanned;
  Cursor cursor(text);
  if (cursor.Take('&')) {
    scanned = ScanRadix(cursor, text.substr(1));
  } else {
    scanned = ScanDecimal(cursor);
    // A text without any significand digit is 0; its suffix is not looked at.
    if (!scanned.has_digits) return 0;
  }
  CheckSuffix(cursor, scanned);

  if (scanned.too_large) RaiseFatalError(ErrorNumber::kOverflow);
  switch (target) {
    case NumberTarget::kDouble:
      return scanned.value;
    case NumberTarget::kSingle:
      return Extended::FromDouble(scanned.value).ToFloat();
    case NumberTarget::kShort:
      return RoundToShort(Extended::FromDouble(scanned.value));
  }
  return scanned.value;
}

}  // namespace morvit
