#include "services/numbers/scan_number.h"

#include <bit>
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

// The shortcut for the commonest fields of all, the byte values: a whole
// number of at most five digits (an optional sign, leading zeros aside) or a
// radix number of at most 16 bits without sign, and nothing else in the
// text. Such a value is its own result for every target, the 16-bit reading
// of the radix form included (no "&" can follow: the text ends). Returns
// false for any other text and for a short target out of range.
bool ScanSmallWhole(std::string_view text, NumberTarget target, double* value) {
  constexpr size_t kLongestSmall = 16;
  const size_t n = text.size();
  if (n == 0 || n > kLongestSmall) return false;
  uint32_t v = 0;
  size_t i = 0;
  if (text[0] == '&') {
    uint32_t base = 8;
    i = 1;
    // Only 'H' and 'h' (or 'O' and 'o') become 'h' (or 'o') with bit 5 set.
    if (i < n && (text[i] | 0x20) == 'h') {
      base = 16;
      ++i;
    } else if (i < n && (text[i] | 0x20) == 'o') {
      ++i;
    }
    if (i == n) return false;
    for (; i < n; ++i) {
      const int c = static_cast<unsigned char>(text[i]);
      const int lower = c | 0x20;
      uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (base == 16 && lower >= 'a' && lower <= 'f') {
        digit = static_cast<uint32_t>(lower - 'a' + 10);
      } else {
        return false;
      }
      if (digit >= base) return false;
      v = v * base + digit;
      if (v > 0xFFFF) return false;
    }
    *value = static_cast<int16_t>(static_cast<uint16_t>(v));
    return true;
  }
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == n) return false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    if (v > 99999) return false;
  }
  if (target == NumberTarget::kShort && v > (negative ? 32768u : 32767u)) return false;
  // A zero never keeps a minus sign.
  *value = v == 0 ? 0 : negative ? -static_cast<double>(v) : static_cast<double>(v);
  return true;
}

// The shortcut for the texts a data file is made of: an optional sign and
// digits with at most one point, nothing else. It does what the full scan
// does for them (S padded to 18 digits, the same table powers, every product
// rounded to 64 bits, the result rounded to double and then to the target),
// but in plain integers: every value on the way lies far inside the normal
// range of each format, so no step needs the general rounding. Returns false,
// leaving the text to the full scan, for any other text, for more than 18
// significant or 20 decimal digits, and for a short integer out of range.
bool ScanPlainNumber(std::string_view text, NumberTarget target, double* value) {
  constexpr int kKeptDigits = 18;
  constexpr size_t kLongestPlain = 64;
  if (text.size() > kLongestPlain) return false;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint64_t s = 0;
  int significant = 0;
  int after_point = 0;
  bool seen_point = false;
  bool has_digits = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    has_digits = true;
    if (seen_point) ++after_point;
    if (c != '0' || significant > 0) {
      ++significant;
      s = s * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  if (!has_digits || significant > kKeptDigits || after_point > 20) return false;
  if (significant == 0) {
    *value = 0;  // a zero never keeps a minus sign
    return true;
  }

  for (int k = significant; k < kKeptDigits; ++k) s *= 10;
  // S * 10^p with p = significant - 18 - after_point, between -57 and 0:
  // the factors 10^-(|p| mod 8) and 10^-(8 * (|p| / 8)), in this order.
  const int magnitude = kKeptDigits + after_point - significant;
  const int shift = __builtin_clzll(s);
  uint64_t m = s << shift;
  int32_t e = -shift;
  for (int factor : {magnitude % 8, magnitude / 8 * 8}) {
    if (factor == 0) continue;
    const Extended& power = PowerOfTen(-factor);
    const unsigned __int128 product = static_cast<unsigned __int128>(m) * power.significand();
    const int drop = (product >> 127) != 0 ? 64 : 63;
    unsigned __int128 kept = product >> drop;
    const unsigned __int128 rest = product & ((static_cast<unsigned __int128>(1) << drop) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (drop - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    e += power.exponent() + drop;
    if ((kept >> 64) != 0) {
      kept >>= 1;
      ++e;
    }
    m = static_cast<uint64_t>(kept);
  }

  // `bits` (its top bit at width - 1) to `keep` bits, to nearest, ties to
  // even; a carry out of the top leaves a power of two, one bit fewer.
  auto round_to = [](uint64_t bits, int width, int keep, int32_t* exponent) {
    const int drop = width - keep;
    const uint64_t half = uint64_t{1} << (drop - 1);
    uint64_t kept = bits >> drop;
    const uint64_t rest = bits & ((half << 1) - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    *exponent += drop;
    if ((kept >> keep) != 0) {
      kept >>= 1;
      ++*exponent;
    }
    return kept;
  };
  int32_t exponent = e;
  uint64_t q = round_to(m, 64, 53, &exponent);  // the double is q * 2^exponent
  switch (target) {
    case NumberTarget::kDouble:
      break;
    case NumberTarget::kSingle: {
      // 24 of the 53 bits, put back in the double's place.
      q = round_to(q, 53, 24, &exponent) << 29;
      exponent -= 29;
      break;
    }
    case NumberTarget::kShort: {
      // The nearest whole number, ties to even; the value is below 10^18.
      if (exponent >= 0) return false;
      uint64_t whole = 0;
      if (exponent > -64) {
        const int fraction = -exponent;
        whole = q >> fraction;
        const uint64_t rest = q & ((uint64_t{1} << fraction) - 1);
        const uint64_t half = uint64_t{1} << (fraction - 1);
        if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
      }
      if (whole > (negative ? 32768u : 32767u)) return false;
      *value = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
      if (whole == 0) *value = 0;
      return true;
    }
  }
  const auto biased = static_cast<uint64_t>(int64_t{exponent} + 52 + 1023);
  const uint64_t bits =
      (uint64_t{negative} << 63) | (biased << 52) | (q & ((uint64_t{1} << 52) - 1));
  *value = std::bit_cast<double>(bits);
  return true;
}

}  // namespace

double ScanNumber(std::string_view text, NumberTarget target) {
  size_t start = 0;
  while (start < text.size() &&
         (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) {
    ++start;
  }
  text.remove_prefix(start);
  double value = 0;
  if (ScanSmallWhole(text, target, &value)) return value;
  if (ScanPlainNumber(text, target, &value)) return value;
  return ScanNumberInFull(text, target);
}

double ScanNumberInFull(std::string_view text, NumberTarget target) {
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
      // A whole number in range is its own nearest short integer.
      if (scanned.value >= -32768 && scanned.value <= 32767 &&
          scanned.value == static_cast<int32_t>(scanned.value)) {
        return scanned.value == 0 ? 0 : scanned.value;
      }
      return RoundToShort(Extended::FromDouble(scanned.value));
  }
  return scanned.value;
}

}  // namespace morvit
