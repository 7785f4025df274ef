#include "driver/last_shown_line.h"

#include <algorithm>

namespace morvit {

bool LineShowsAnything(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > ' ' && byte != 0x7F;
  });
}

bool LastShownLine::WriteStandardOutput(std::string_view bytes) {
  // Only the last line of this write that shows anything is copied: a run
  // writes a progress line for every record.
  std::string_view shown;
  bool found = false;
  size_t begin = 0;
  for (size_t end; (end = bytes.find('\n', begin)) != std::string_view::npos; begin = end + 1) {
    const std::string_view piece = bytes.substr(begin, end - begin);
    if (begin == 0 && !unfinished_.empty()) {
      AddToUnfinished(piece);
      if (LineShowsAnything(unfinished_)) last_ = unfinished_;
      unfinished_.clear();
    } else if (LineShowsAnything(piece)) {
      shown = piece;
      found = true;
    }
  }
  if (found) last_.assign(shown.substr(0, kLongestKept));
  AddToUnfinished(bytes.substr(begin));
  return ForwardingPlatform::WriteStandardOutput(bytes);
}

std::string LastShownLine::line() const {
  return LineShowsAnything(unfinished_) ? unfinished_ : last_;
}

void LastShownLine::AddToUnfinished(std::string_view bytes) {
  const size_t room = kLongestKept - std::min(kLongestKept, unfinished_.size());
  unfinished_.append(bytes.substr(0, room));
}

}  // namespace morvit
