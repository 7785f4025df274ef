// The number forms a data file is mostly made of, read from the front of
// the buffered bytes in plain integers: short integers (byte values, kinds,
// counts) and page.offset values written with three decimals. Each scan
// gives exactly what ScanNumber gives for the text it takes, with the same
// target; it takes only texts for which that holds and for which ScanNumber
// raises nothing, and leaves every other text, the odd forms and the errors,
// to ScanNumber. The tests go through every text each scan takes.

#ifndef MORVIT_SERVICES_NUMBERS_PLAIN_FORMS_H_
#define MORVIT_SERVICES_NUMBERS_PLAIN_FORMS_H_

#include <cstddef>
#include <cstdint>

namespace morvit {

// A short integer at `p` (before `end`) in one of these forms: an optional
// sign and 1 to 5 decimal digits with a value in -32768..32767; "&H" or
// "&h" and 1 to 4 hexadecimal digits in either case; "&O", "&o" or "&"
// alone and 1 to 6 octal digits with a value below 2^16. Returns the byte
// after the digits, with *value = ScanNumber(the text up to there, kShort)
// (for the radix forms the 16-bit reading, which holds only when no "&"
// follows: the caller looks at what follows). Returns nullptr, leaving
// *value alone, when no such number stands at `p`, or when the digits go on
// past the form's limit.
inline const char* ScanPlainShort(const char* p, const char* end, int16_t* value);

// A page.offset value as such values are written: a whole number of 1 to
// 5 digits up to 16384 without a leading zero (or the one digit 0), a point
// and three digits up to 255. `after`: the byte after the third decimal,
// or nullptr for any other text and when a fourth decimal follows; then
// `value` = ScanNumber(the text up to there, kSingle) and `thousandths` =
// the whole number times 1000 plus the decimals. Returned whole, so that no
// caller's variable has its address taken.
struct PlainPageOffset {
  const char* after = nullptr;
  float value = 0;
  uint32_t thousandths = 0;
};
inline PlainPageOffset ScanPlainPageOffset(const char* p, const char* end);

// The single-precision value nearest thousandths / 1000, ties to even.
inline float NearestSingleToThousandths(uint32_t thousandths) {
  // The quotient in double precision is rounded once, and lands on a point
  // halfway between two single-precision values only where the exact
  // quotient lies there: it differs from such a point by at least a
  // thousandth of the points' spacing, far more than half a double's step.
  // So rounding it to single precision gives the single nearest the exact
  // quotient.
  return static_cast<float>(static_cast<double>(thousandths) / 1000.0);
}

// ---- Implementation details.

namespace plain_forms_internal {
// ScanPlainShort after the "&": the byte after the digits (nullptr: none)
// and the value. Returned whole, so that no caller's variable has its
// address taken.
struct RadixShort {
  const char* after;
  int16_t value;
};
RadixShort ScanPlainRadixShort(const char* p, const char* end);

// The value of a decimal digit, or 10 and more for any other byte.
inline unsigned DecimalDigit(char c) { return static_cast<unsigned char>(c) - unsigned{'0'}; }

// The rest of a page.offset text from the byte after its whole number, at
// least four bytes before `end`: the point, three decimals up to 255 and no
// fourth.
inline PlainPageOffset PageOffsetFromPoint(const char* point, const char* end, uint32_t whole) {
  if (*point != '.') return {};
  const unsigned d0 = DecimalDigit(point[1]);
  const unsigned d1 = DecimalDigit(point[2]);
  const unsigned d2 = DecimalDigit(point[3]);
  if (d0 >= 10 || d1 >= 10 || d2 >= 10) return {};
  const char* const after = point + 4;
  if (after != end && DecimalDigit(*after) < 10) return {};
  const uint32_t decimals = d0 * 100 + d1 * 10 + d2;
  if (decimals > 255) return {};
  const uint32_t thousandths = whole * 1000 + decimals;
  return {after, NearestSingleToThousandths(thousandths), thousandths};
}

// The longest text the page.offset scan takes ("16384.255") and the byte
// after it.
constexpr ptrdiff_t kPageOffsetReach = 10;

// ScanPlainPageOffset with fewer bytes in reach.
PlainPageOffset ScanPlainPageOffsetNearEnd(const char* p, const char* end);
}  // namespace plain_forms_internal

// Inline, as every record has a page.offset value or two.
inline PlainPageOffset ScanPlainPageOffset(const char* p, const char* end) {
  using namespace plain_forms_internal;
  if (end - p < kPageOffsetReach) return ScanPlainPageOffsetNearEnd(p, end);
  // Every byte the scan may look at is in reach: no bound checks.
  uint32_t whole = DecimalDigit(*p);
  if (whole >= 10) return {};
  const char* point = p + 1;
  if (whole != 0) {
    for (unsigned d; point != p + 5 && (d = DecimalDigit(*point)) < 10; ++point) {
      whole = whole * 10 + d;
    }
  }
  // A sixth digit, or a digit after a leading zero, is not a point.
  if (whole > 16384) return {};
  return PageOffsetFromPoint(point, end, whole);
}

// Inline, as the byte values of a data file all come this way.
inline const char* ScanPlainShort(const char* p, const char* end, int16_t* value) {
  if (p == end) return nullptr;
  if (*p == '&') {
    const plain_forms_internal::RadixShort radix =
        plain_forms_internal::ScanPlainRadixShort(p + 1, end);
    if (radix.after != nullptr) *value = radix.value;
    return radix.after;
  }
  const bool negative = *p == '-';
  if (negative || *p == '+') ++p;
  const char* const first = p;
  const char* const limit = end - p > 5 ? p + 5 : end;
  uint32_t magnitude = 0;
  for (uint32_t digit; p != limit && (digit = static_cast<unsigned char>(*p) - 48u) < 10; ++p) {
    magnitude = magnitude * 10 + digit;
  }
  if (p == first || (p != end && static_cast<unsigned char>(*p) - 48u < 10)) return nullptr;
  if (magnitude > 32767u + negative) return nullptr;
  *value = static_cast<int16_t>(negative ? -static_cast<int32_t>(magnitude)
                                         : static_cast<int32_t>(magnitude));
  return p;
}

}  // namespace morvit

#endif  // MORVIT_SERVICES_NUMBERS_PLAIN_FORMS_H_
