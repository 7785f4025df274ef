#include "patch/page_offset_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "patch/page_offset.h"
#include "services/console/number_format.h"

namespace morvit {

namespace {

// The text after the page of each offset 0..255 below page 10000: "" for
// 0, else "." and three decimals without their trailing zeros (".001",
// ".01", ".255").
struct OffsetText {
  char text[4];
  uint8_t length;
};

constexpr std::array<OffsetText, 256> MakeOffsetTexts() {
  std::array<OffsetText, 256> texts{};
  for (int offset = 1; offset < 256; ++offset) {
    OffsetText& t = texts[static_cast<size_t>(offset)];
    int decimals = 3;
    int digits = offset;
    while (digits % 10 == 0) {
      digits /= 10;
      --decimals;
    }
    t.text[0] = '.';
    for (int i = decimals; i >= 1; --i) {
      t.text[i] = static_cast<char>('0' + digits % 10);
      digits /= 10;
    }
    t.length = static_cast<uint8_t>(decimals + 1);
  }
  return texts;
}

constexpr std::array<OffsetText, 256> kOffsetTexts = MakeOffsetTexts();

size_t FormatInFull(float value, char* out) {
  const std::string text = FormatSingle(value);
  std::copy(text.begin(), text.end(), out);
  return text.size();
}

}  // namespace

size_t FormatPageOffsetInto(int32_t position, char* out) {
  const auto before = static_cast<uint32_t>(position - 1);
  uint32_t page = before / 256;
  uint32_t fraction = before % 256;
  char* p = out;
  *p++ = ' ';
  if (page < 10000) {
    // Below page 10000 the stored value lies within 2^-11 of the
    // three-decimal value, under half of the last printed digit: the text is
    // that value's, trailing zeros dropped.
    if (page != 0) {
      p = WriteDecimalInto(page, p);
    } else if (fraction == 0) {
      *p++ = '0';
    }
    const OffsetText& offset = kOffsetTexts[fraction];
    std::memcpy(p, offset.text, sizeof offset.text);
    return static_cast<size_t>(p - out) + offset.length;
  }
  // Seven significant digits leave two decimals, rounded from the stored
  // value. It lies within half its spacing (under 0.001 from page 8192 on)
  // of the three-decimal value, so only a third decimal of 5 can round
  // either way: by where the stored value lies against it, a value that is
  // exactly on it (.125, .375, ...) rounded up as the full path rounds it.
  // Both sides are exact in double: the value's 24 bits times 1000, and a
  // whole number below 2^24.
  const uint32_t thousandths = page * 1000 + fraction;
  bool up = fraction % 10 > 5;
  if (fraction % 10 == 5) {
    const double stored = static_cast<double>(PositionToPageOffset(position)) * 1000.0;
    const auto exact = static_cast<double>(thousandths);
    up = stored >= exact;
  }
  const uint32_t hundredths = thousandths / 10 + (up ? 1 : 0);
  page = hundredths / 100;
  fraction = hundredths % 100;
  p = WriteDecimalInto(page, p);
  if (fraction != 0) {
    *p++ = '.';
    *p++ = static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) *p++ = static_cast<char>('0' + fraction % 10);
  }
  return static_cast<size_t>(p - out);
}

size_t FormatPageOffsetValueInto(float value, int32_t position, char* out) {
  // The value is that of its position when the position converts back to
  // the very same bits.
  if (IsExactPosition(position) &&
      std::bit_cast<uint32_t>(PositionToPageOffset(position)) == std::bit_cast<uint32_t>(value)) {
    return FormatPageOffsetInto(position, out);
  }
  return FormatInFull(value, out);
}

}  // namespace morvit
