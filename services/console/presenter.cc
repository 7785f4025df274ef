#include "services/console/presenter.h"

#include <string>
#include <utility>

namespace morvit {

void Presenter::Present(const Screen& screen, int row, int column) {
  TerminalFrame next = FrameOf(screen, row, column);
  std::string bytes = TerminalDiff(shown_ ? &*shown_ : nullptr, next, utf8_);
  if (!bytes.empty()) platform_.WriteStandardOutput(bytes);
  shown_ = std::move(next);
  shown_at_ = platform_.MonotonicMilliseconds();
}

void Presenter::PresentIfDue(const Screen& screen, int row, int column) {
  if (shown_ && platform_.MonotonicMilliseconds() - shown_at_ < kIntervalMilliseconds) return;
  Present(screen, row, column);
}

void Presenter::ShowCursor() { platform_.WriteStandardOutput(kShowCursor); }

}  // namespace morvit
