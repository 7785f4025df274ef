#include "patch/byte_text.h"

#include "services/runtime/program_end.h"

namespace morvit {

int16_t CharCode(std::string_view text) {
  if (text.empty()) RaiseFatalError(ErrorNumber::kIllegalFunctionCall);
  return static_cast<unsigned char>(text[0]);
}

// Out of line, so that CharByte stays small where it is inlined.
void RaiseIllegalCode() { RaiseFatalError(ErrorNumber::kIllegalFunctionCall); }

std::string CharText(int16_t code) { return std::string(1, static_cast<char>(CharByte(code))); }

std::string ShortText(int16_t value) {
  const std::array<char, 2> bytes = ShortBytes(value);
  return std::string(bytes.data(), bytes.size());
}

}  // namespace morvit
