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
  const size_t last_feed = bytes.rfind('\n');
  if (last_feed == std::string_view::npos) {
    AddToUnfinished(bytes);
    return ForwardingPlatform::WriteStandardOutput(bytes);
  }
  // The line left unfinished by the writes before ends at the first line
  // feed; the lines after it are judged on their own.
  size_t first_own = 0;
  if (!unfinished_.empty()) {
    const size_t first_feed = bytes.find('\n');
    AddToUnfinished(bytes.substr(0, first_feed));
    if (LineShowsAnything(unfinished_)) last_ = unfinished_;
    unfinished_.clear();
    first_own = first_feed + 1;
  }
  // Of those, only the last that shows anything is kept: found from the
  // end, since a run writes a progress line for every record and almost
  // every write's last line shows one.
  for (size_t end = last_feed;;) {
    const size_t previous = end == 0 ? std::string_view::npos : bytes.rfind('\n', end - 1);
    const size_t begin = previous == std::string_view::npos ? 0 : previous + 1;
    if (begin < first_own) break;
    const std::string_view piece = bytes.substr(begin, end - begin);
    if (LineShowsAnything(piece)) {
      last_.assign(piece.substr(0, kLongestKept));
      break;
    }
    if (previous == std::string_view::npos) break;
    end = previous;
  }
  AddToUnfinished(bytes.substr(last_feed + 1));
  return ForwardingPlatform::WriteStandardOutput(bytes);
}

std::string_view LastShownLine::line() const {
  return LineShowsAnything(unfinished_) ? unfinished_ : last_;
}

void LastShownLine::AddToUnfinished(std::string_view bytes) {
  const size_t room = kLongestKept - std::min(kLongestKept, unfinished_.size());
  unfinished_.append(bytes.substr(0, room));
}

}  // namespace morvit
