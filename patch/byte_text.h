// The conversions between bytes and texts around the run's reads and
// writes of the target: the byte a read found, the byte a value writes,
// and the two bytes of a displacement.

#ifndef MORVIT_PATCH_BYTE_TEXT_H_
#define MORVIT_PATCH_BYTE_TEXT_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvit {

// The code (0..255) of the first character. Raises "Illegal function call"
// for an empty text.
int16_t CharCode(std::string_view text);
// The one-character text of a code. Raises "Illegal function call" for a
// code outside 0..255.
std::string CharText(int16_t code);
// CharText(code)[0], without making the text.
inline uint8_t CharByte(int16_t code);
// Two characters: the low byte of the value, then the high byte.
std::string ShortText(int16_t value);
// The same two characters, without making the text.
inline std::array<char, 2> ShortBytes(int16_t value) {
  const auto bits = static_cast<uint16_t>(value);
  return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

// Raises "Illegal function call".
[[noreturn]] void RaiseIllegalCode();

inline uint8_t CharByte(int16_t code) {
  if (code < 0 || code > 255) RaiseIllegalCode();
  return static_cast<uint8_t>(code);
}

}  // namespace morvit

#endif  // MORVIT_PATCH_BYTE_TEXT_H_
