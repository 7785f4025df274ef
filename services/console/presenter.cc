/*
 * Keeps a terminal in step with the screen model by writing only the difference between two
 * frames. Present cuts the new frame to the terminal's size, compares it with the one in shown_,
 * writes the bytes and then stores the new frame as the next base. An empty shown_ means that the
 * terminal's content is unknown, so everything is drawn again. The timed path ends in Present too,
 * after retuning how often the clock is read.
 */
#include "services/console/presenter.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "services/console/cp437.h"

namespace morvit {

TerminalFrame Presenter::VisibleFrame(const Screen& screen, int row, int column) const {
  TerminalFrame frame = FrameOf(screen, row, column);
  const int width = visible_.columns > 0 ? std::min(visible_.columns, frame.width) : frame.width;
  const int height = visible_.rows > 0 ? std::min(visible_.rows, frame.height) : frame.height;
  if (width == frame.width && height == frame.height) return frame;
  // The cursor is clamped as well: (25, 70) becomes (20, 60) on a terminal of 20 rows and 60
  // columns.
  TerminalFrame visible{width, height, {}, std::min(row, height), std::min(column, width)};
  visible.cells.reserve(static_cast<size_t>(width) * height);
  for (int r = 0; r < height; ++r) {
    auto start = frame.cells.begin() + static_cast<ptrdiff_t>(r) * frame.width;
    visible.cells.insert(visible.cells.end(), start, start + width);
  }
  return visible;
}

void Presenter::Present(const Screen& screen, int row, int column) {
  if (writing_) {
    stale_ = true;
    return;
  }
  TerminalFrame next = VisibleFrame(screen, row, column);
  // The difference needs the old frame, so it is taken before shown_ is reset.
  std::string bytes = TerminalDiff(shown_ ? &*shown_ : nullptr, next, DrawInUtf8(next));
  // Unknown until every byte is out: a write abandoned half-way (an end
  // signal) leaves the next presentation to draw everything.
  shown_.reset();
  stale_ = false;
  writing_ = true;
  // A destructor clears the flag, so a write that throws cannot leave every later Present
  // returning at the guard above.
  struct Written {
    bool& writing;
    ~Written() { writing = false; }
  } written{writing_};
  if (!bytes.empty()) platform_.WriteStandardOutput(bytes);
  if (!stale_) shown_ = std::move(next);
  shown_at_ = platform_.MonotonicMilliseconds();
}

bool Presenter::DrawInUtf8(const TerminalFrame& frame) {
  if (utf8_) return *utf8_;
  for (const Cell& cell : frame.cells) {
    // Printable ASCII, most of a run's screen, looks the same either way:
    // only the other codes are asked about.
    if (cell.code >= 0x20 && cell.code <= 0x7E) continue;
    if (Cp437GlyphsDiffer(cell.code)) {
      // Only this answer is kept; a frame without such codes leaves the question open for the next
      // one.
      utf8_ = platform_.LocaleIsUtf8();
      return *utf8_;
    }
  }
  return false;
}

void Presenter::Resize(TerminalSize size) {
  visible_ = size;
  shown_.reset();
  stale_ = true;
}

void Presenter::PresentIfDueByTheClock(const Screen& screen, int row, int column) {
  if (shown_) {
    const int64_t now = platform_.MonotonicMilliseconds();
    AdaptStride(now);
    if (now - shown_at_ < kIntervalMilliseconds) return;
  }
  Present(screen, row, column);
}

void Presenter::AdaptStride(int64_t now) {
  calls_since_tick_ += calls_;
  calls_ = 0;
  // Within the same millisecond the calls just add up, which also keeps the divisor below from
  // being zero.
  if (now <= tick_at_) return;
  // About four readings in each millisecond the calls took.
  const int64_t per_quarter = calls_since_tick_ / (4 * (now - tick_at_));
  // 80 calls in 2 ms give 80 / 8 = 10; 4 calls in 2 ms give 0, raised to 1.
  stride_ = std::clamp<int64_t>(per_quarter, 1, kLongestStride);
  calls_since_tick_ = 0;
  tick_at_ = now;
}

void Presenter::ShowCursor() { platform_.WriteStandardOutput(kShowCursor); }

}  // namespace morvit
