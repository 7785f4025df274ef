#include "services/numbers/plain_forms.h"

#include <cstddef>

namespace morvit {
namespace {

using plain_forms_internal::DecimalDigit;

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

namespace plain_forms_internal {

PlainPageOffset ScanPlainPageOffsetNearEnd(const char* p, const char* end) {
  uint32_t whole = 0;
  const char* const point = RadixDigits<10>(p, end, 5, &whole);
  if (point == nullptr || whole > 16384 || (*p == '0' && point - p > 1)) return {};
  if (end - point < 4) return {};
  return PageOffsetFromPoint(point, end, whole);
}

}  // namespace plain_forms_internal

}  // namespace morvit
