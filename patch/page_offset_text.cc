#include "patch/page_offset_text.h"

#include <algorithm>
#include <string>

#include "patch/page_offset.h"
#include "services/console/number_format.h"

namespace morvit {

namespace {

// Writes `value` in decimal, no sign; returns the end.
char* WriteDecimal(uint32_t value, char* out) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

size_t FormatInFull(int32_t position, char* out) {
  const std::string text = FormatSingle(PositionToPageOffset(position));
  std::copy(text.begin(), text.end(), out);
  return text.size();
}

}  // namespace

size_t FormatPageOffsetInto(int32_t position, char* out) {
  const auto before = static_cast<uint32_t>(position - 1);
  uint32_t page = before / 256;
  uint32_t fraction = before % 256;
  int decimals = 3;
  if (page >= 10000) {
    // Seven significant digits leave two decimals, rounded from the stored
    // value. It lies within half its spacing (under 0.001 from page 8192 on)
    // of the three-decimal value, so only a third decimal of 5 can round
    // either way: that one takes the full path.
    if (fraction % 10 == 5) return FormatInFull(position, out);
    const uint32_t hundredths = page * 100 + fraction / 10 + (fraction % 10 > 5 ? 1 : 0);
    page = hundredths / 100;
    fraction = hundredths % 100;
    decimals = 2;
  }
  // Below page 10000 the stored value lies within 2^-11 of the
  // three-decimal value, under half of the last printed digit: the text is
  // that value's, trailing zeros dropped.
  char* p = out;
  *p++ = ' ';
  if (page != 0) p = WriteDecimal(page, p);
  if (fraction != 0) {
    while (fraction % 10 == 0) {
      fraction /= 10;
      --decimals;
    }
    *p++ = '.';
    char* digits_end = p + decimals;
    for (char* d = digits_end; d != p;) {
      *--d = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    p = digits_end;
  } else if (page == 0) {
    *p++ = '0';
  }
  return static_cast<size_t>(p - out);
}

}  // namespace morvit
