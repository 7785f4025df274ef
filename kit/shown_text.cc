/*
 * Turns file bytes into printable text and judges whether a file is text at all; both functions go
 * through unsigned char, so bytes from 0x80 up compare as large values and never as negative ones.
 */
#include "kit/shown_text.h"

namespace morvit {

std::string ShownText(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\') {
      shown.append("\\\\");
    } else if (b >= 0x20 && b < 0x7F) {
      shown.push_back(c);
    } else {
      shown.append("\\x");
      shown.push_back(kHex[b >> 4]);
      shown.push_back(kHex[b & 15]);
    }
  }
  return shown;
}

bool LooksLikeText(std::string_view bytes) {
  constexpr char kCtrlZ = 26;
  bytes = bytes.substr(0, kTextSniffBytes);
  // Without a Ctrl-Z, find gives npos and substr keeps everything.
  bytes = bytes.substr(0, bytes.find(kCtrlZ));
  size_t printing = 0;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0) return false;
    if ((b >= 0x20 && b != 0x7F) || b == '\r' || b == '\n' || b == '\t') ++printing;
  }
  // An exact half is enough, and an empty slice passes as 0 >= 0.
  return printing * 2 >= bytes.size();
}

}  // namespace morvit
