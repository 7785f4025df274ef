#include "services/numbers/plain_forms.h"

#include <cstddef>

namespace morvit {
namespace {

// The value of a decimal digit, or 10 and more for any other byte.
inline unsigned DecimalDigit(char c) { return static_cast<unsigned char>(c) - unsigned{'0'}; }

// The value of a hexadecimal digit in either case, or 16 and more.
inline unsigned HexDigit(char c) {
  const unsigned decimal = DecimalDigit(c);
  if (decimal < 10) return decimal;
  // Bit 5 makes capitals small; only letters land in a..f then.
  const unsigned letter = (static_cast<unsigned char>(c) | 0x20u) - unsigned{'a'};
  return letter < 6 ? letter + 10 : 16;
}

// Digits of the base from `p`, at most `longest` of them: the byte after
// them, or nullptr when there are none or more follow.
template <unsigned kBase>
const char* RadixDigits(const char* p, const char* end, ptrdiff_t longest, uint32_t* magnitude) {
  const char* const first = p;
  const char* const limit = end - p > longest ? p + longest : end;
  auto digit = [](char c) { return kBase == 16 ? HexDigit(c) : DecimalDigit(c); };
  uint32_t v = 0;
  for (unsigned d; p != limit && (d = digit(*p)) < kBase; ++p) v = v * kBase + d;
  if (p == first || (p != end && digit(*p) < kBase)) return nullptr;
  *magnitude = v;
  return p;
}

}  // namespace

namespace plain_forms_internal {

RadixShort ScanPlainRadixShort(const char* p, const char* end) {
  uint32_t magnitude = 0;
  const char* after = nullptr;
  if (p != end && (*p | 0x20) == 'h') {
    after = RadixDigits<16>(p + 1, end, 4, &magnitude);
  } else {
    if (p != end && (*p | 0x20) == 'o') ++p;
    after = RadixDigits<8>(p, end, 6, &magnitude);
    if (magnitude > 0xFFFF) return {nullptr, 0};
  }
  // Without a "&" after it, a radix number of 16 bits reads as a 16-bit
  // two's complement number: &HFFFF is -1.
  return {after, static_cast<int16_t>(static_cast<uint16_t>(magnitude))};
}

}  // namespace plain_forms_internal

namespace {

// The rest of a page.offset text from the byte after its whole number, at
// least four bytes before `end`: the point, three decimals up to 255 and no
// fourth.
PlainPageOffset PageOffsetFromPoint(const char* point, const char* end, uint32_t whole) {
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

// The longest text the scan takes ("16384.255") and the byte after it.
constexpr ptrdiff_t kPageOffsetReach = 10;

}  // namespace

PlainPageOffset ScanPlainPageOffset(const char* p, const char* end) {
  if (end - p >= kPageOffsetReach) {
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
  uint32_t whole = 0;
  const char* const point = RadixDigits<10>(p, end, 5, &whole);
  if (point == nullptr || whole > 16384 || (*p == '0' && point - p > 1)) return {};
  if (end - point < 4) return {};
  return PageOffsetFromPoint(point, end, whole);
}

float NearestSingleToThousandths(uint32_t thousandths) {
  // The quotient in double precision is rounded once, and lands on a point
  // halfway between two single-precision values only where the exact
  // quotient lies there: it differs from such a point by at least a
  // thousandth of the points' spacing, far more than half a double's step.
  // So rounding it to single precision gives the single nearest the exact
  // quotient.
  return static_cast<float>(static_cast<double>(thousandths) / 1000.0);
}

}  // namespace morvit
