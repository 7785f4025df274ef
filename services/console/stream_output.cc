#include "services/console/stream_output.h"

#include <algorithm>

namespace morvit {

namespace {

// The bytes that move the column other than by one: CR, LF, tab, 11, 12.
constexpr uint32_t kColumnMovers =
    (1u << '\r') | (1u << '\n') | (1u << '\t') | (1u << 11) | (1u << 12);

bool MovesColumnItsOwnWay(char c) {
  const auto code = static_cast<uint8_t>(c);
  return code < 32 && ((kColumnMovers >> code) & 1) != 0;
}

// The buffer's first size: the console flushes once 64 KiB are waiting,
// so the buffer holds that and the item that went past it (longer items
// grow it). Made whole at once, it is copied never, and only the pages
// written are ever touched.
constexpr size_t kFirstCapacity = 72 * 1024;

}  // namespace

StreamOutput::StreamOutput()
    : buffer_(std::make_unique_for_overwrite<char[]>(kFirstCapacity)), capacity_(kFirstCapacity) {}

void StreamOutput::Grow(size_t count) {
  const size_t capacity = std::max(size_ + count, 2 * capacity_);
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  std::memcpy(grown.get(), buffer_.get(), size_);
  buffer_ = std::move(grown);
  capacity_ = capacity;
}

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
  *Room(1) = static_cast<char>(code);
  ++size_;
}

void StreamOutput::Write(std::string_view text) {
  while (!text.empty()) {
    size_t plain = 0;
    while (plain < text.size() && !MovesColumnItsOwnWay(text[plain])) ++plain;
    std::memcpy(Room(plain), text.data(), plain);
    size_ += plain;
    position_ = static_cast<uint8_t>(position_ + plain);
    if (plain == text.size()) return;
    Put(static_cast<uint8_t>(text[plain]));
    text.remove_prefix(plain + 1);
  }
}

}  // namespace morvit
