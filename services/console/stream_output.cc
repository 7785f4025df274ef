#include "services/console/stream_output.h"

#include <utility>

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

void StreamOutput::NewLine() {
  pending_ += "\r\n";
  position_ = 0;
}

std::string StreamOutput::TakePending() {
  std::string bytes = std::move(pending_);
  pending_.clear();
  return bytes;
}

}  // namespace morvit
