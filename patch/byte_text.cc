#include "patch/byte_text.h"

#include "services/runtime/program_end.h"

namespace morvit {

int16_t CharCode(std::string_view text) {
  if (text.empty()) RaiseFatalError(ErrorNumber::kIllegalFunctionCall);
  return static_cast<unsigned char>(text[0]);
}

std::string CharText(int16_t code) {
  if (code < 0 || code > 255) RaiseFatalError(ErrorNumber::kIllegalFunctionCall);
  return std::string(1, static_cast<char>(code));
}

std::string ShortText(int16_t value) {
  const uint16_t bits = static_cast<uint16_t>(value);
  return std::string{static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

}  // namespace morvit
