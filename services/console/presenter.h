// Shows the screen model on the terminal. The presenter remembers the
// frame it sent last and sends only the cells that changed since, so that
// drawing costs little however often the model changes.
//
// It sets no scrolling region and leaves auto-wrap on after every
// presentation, so text that the operating system writes afterwards (the
// bell, a fatal message, a prompt) gets the terminal's own line handling
// from the cursor it was left at: a line feed on the last row scrolls the
// whole screen. Cells written that way are not known to the presenter; the
// program writes no more through the console after them.

#ifndef MORVIT_SERVICES_CONSOLE_PRESENTER_H_
#define MORVIT_SERVICES_CONSOLE_PRESENTER_H_

#include <cstdint>
#include <optional>

#include "services/console/screen.h"
#include "services/console/terminal_diff.h"
#include "services/platform/platform.h"

namespace morvit {

class Presenter {
 public:
  // Between two presentations made by PresentIfDue at least this much
  // time passes; a run printing thousands of records is then not held up
  // by the terminal, and the picture still looks live.
  static constexpr int64_t kIntervalMilliseconds = 30;

  // Glyphs are drawn in UTF-8 where the locale's character set is UTF-8,
  // as ASCII stand-ins otherwise. The locale is asked when a frame first
  // holds a code whose glyphs differ: loading it costs more than a whole
  // short run's drawing, and a run's screen is mostly plain ASCII.
  explicit Presenter(Platform& platform) : platform_(platform) {}

  // Brings the terminal up to date with `screen` and leaves its cursor,
  // hidden, at (row, column); auto-wrap is on afterwards. The first call
  // clears the terminal and draws everything.
  void Present(const Screen& screen, int row, int column);
  // Present, unless the last presentation is less than the interval ago.
  // While calls come many to a millisecond, the clock is read at only
  // every few of them (about four times a millisecond, at least every
  // kLongestStride-th call), so a presentation may come that many calls
  // late; while they come slower, at every call.
  void PresentIfDue(const Screen& screen, int row, int column) {
    if (shown_ && ++calls_ < stride_) return;
    PresentIfDueByTheClock(screen, row, column);
  }
  // Shows the terminal's cursor where it stands.
  void ShowCursor();
  // Forgets what the terminal shows: after a stop and continue it may show
  // anything, and after a change of its size rows may be cut or moved. The
  // next presentation draws everything, within `size` (the terminal's size
  // now; 0 when unknown: the screen's own), the cells beyond it left out
  // rather than wrapped onto other rows.
  void Resize(TerminalSize size);

 private:
  // Reading the clock costs as much as printing a number (a dense run
  // calls PresentIfDue over a million times); this bounds how late a
  // presentation can be when the calls slow down all at once.
  static constexpr int64_t kLongestStride = 32;

  // The frame of `screen` within the terminal's size.
  TerminalFrame VisibleFrame(const Screen& screen, int row, int column) const;
  // Sets how many calls go by between readings from the rate at which
  // they came since the clock last moved on, with `now` just read.
  void AdaptStride(int64_t now);
  // PresentIfDue when its turn to read the clock has come.
  void PresentIfDueByTheClock(const Screen& screen, int row, int column);

  // Whether to draw `frame`'s glyphs in UTF-8: false where no cell's glyphs
  // differ, the locale's answer (asked once) where one does.
  bool DrawInUtf8(const TerminalFrame& frame);

  Platform& platform_;
  std::optional<bool> utf8_;
  std::optional<TerminalFrame> shown_;
  int64_t shown_at_ = 0;
  TerminalSize visible_;
  // A presentation is being written; a Present or Resize that a signal
  // brings meanwhile makes the next presentation draw everything.
  bool writing_ = false;
  bool stale_ = false;
  // PresentIfDue reads the clock at every stride_-th call.
  int64_t stride_ = 1;
  int64_t calls_ = 0;             // since the clock was last read
  int64_t calls_since_tick_ = 0;  // since the reading last changed
  int64_t tick_at_ = 0;           // that reading
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_CONSOLE_PRESENTER_H_
