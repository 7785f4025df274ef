#include "services/console/stream_output.h"

namespace morvit {

void StreamOutput::Put(uint8_t code) {
  switch (code) {
    case '\r':
    case '\n':
      NewLine();
      return;
    case '\t':
      position_ = static_cast<uint8_t>((position_ / 8 + 1) * 8);
      break;
    case 11:
    case 12:
      position_ = 0;
      break;
    default:
      ++position_;
      break;
  }
  pending_ += static_cast<char>(code);
}

namespace {

// The bytes that move the column other than by one.
bool MovesColumnItsOwnWay(char c) {
  return c == '\r' || c == '\n' || c == '\t' || c == 11 || c == 12;
}

}  // namespace

void StreamOutput::Write(std::string_view text) {
  while (!text.empty()) {
    size_t plain = 0;
    while (plain < text.size() && !MovesColumnItsOwnWay(text[plain])) ++plain;
    pending_.append(text.data(), plain);
    // The column counts modulo 256 as each Put would leave it.
    position_ = static_cast<uint8_t>(position_ + plain);
    if (plain == text.size()) return;
    Put(static_cast<uint8_t>(text[plain]));
    text.remove_prefix(plain + 1);
  }
}

void StreamOutput::WriteBlanks(int count) {
  if (count <= 0) return;
  pending_.append(static_cast<size_t>(count), ' ');
  position_ = static_cast<uint8_t>(position_ + static_cast<unsigned>(count));
}

void StreamOutput::NewLine() {
  pending_ += "\r\n";
  position_ = 0;
}

}  // namespace morvit
