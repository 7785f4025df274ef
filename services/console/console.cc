#include "services/console/console.h"

#include <algorithm>
#include <optional>
#include <string>

#include "services/console/number_format.h"
#include "services/console/presenter.h"
#include "services/console/printer.h"
#include "services/platform/signal_poll.h"

namespace morvit {
namespace {

// What the layout of the program's screens assumes, and what is used when
// the terminal cannot tell its size or output is redirected.
constexpr int kDefaultWidth = 80;
constexpr int kDefaultHeight = 25;
// The cursor's row and column are kept in eight bits.
constexpr int kLargestSide = 255;
// Below this the program's screens do not fit at all (the progress row is
// row 6 and its first item starts in column 12): such a terminal gets the
// plain lines of stream mode instead.
constexpr int kSmallestWidth = 12;
constexpr int kSmallestHeight = 6;
// Stream bytes are held back until this many are waiting, or until a
// flush point (the bell, direct output, the end).
constexpr size_t kStreamBufferSize = 65536;

}  // namespace

class Console::Impl {
 public:
  // The printer is made at Start, once the screen's size and the mode are
  // known: made here too, it would be made twice on every run.
  Impl(Platform& platform, bool screen_mode)
      : platform_(platform), poll_signals_(platform), asked_screen_mode_(screen_mode) {}

  void Start() {
    bool screen_mode = asked_screen_mode_;
    int width = kDefaultWidth;
    int height = kDefaultHeight;
    // A terminal that cannot place its cursor (TERM unset, "dumb", or a
    // type the terminal description database does not know) gets the
    // plain lines, as a redirected output does.
    if (screen_mode && !platform_.TerminalCanPlaceCursor()) screen_mode = false;
    if (screen_mode) {
      TerminalSize size = platform_.GetTerminalSize();
      if (size.columns > 0 && size.rows > 0) {
        width = std::min(size.columns, kLargestSide);
        height = std::min(size.rows, kLargestSide);
      }
      if (width < kSmallestWidth || height < kSmallestHeight) {
        screen_mode = false;
        width = kDefaultWidth;
        height = kDefaultHeight;
      }
    }
    // The console cursor starts at row 1, column 1: asking the terminal
    // where its cursor stands means a query and a wait for the answer, and
    // the driver's first call is ClearScreen, which puts it there anyway.
    printer_.emplace(width, height, screen_mode, [this] { SoundBell(); });
    if (screen_mode) {
      presenter_.emplace(platform_);
      // The terminal's echo of a key typed during the run would stay in
      // the picture: the presenter draws only the cells the model changes.
      platform_.StopTerminalEcho();
    }
  }

  void Finish(bool after_fatal_error) {
    if (!printer_) return;  // never started: nothing was printed
    if (!ScreenShown()) {
      FlushStream();
      return;
    }
    const Screen& screen = printer_->screen();
    if (after_fatal_error) {
      // The fatal message and the prompt have put the cursor below
      // themselves; it stays there. (Had nothing prepared for them, this
      // brings the terminal up to date first.)
      presenter_->Present(screen, printer_->display_row(), printer_->display_column());
    } else {
      presenter_->Present(screen, screen.row(), std::min(screen.column(), screen.width()));
    }
    presenter_->ShowCursor();
  }

  void PrepareForDirectOutput() {
    if (!printer_) return;
    if (ScreenShown()) {
      presenter_->Present(printer_->screen(), printer_->display_row(), printer_->display_column());
    } else {
      FlushStream();
    }
  }

  void Redraw() {
    if (!presenter_) return;
    presenter_->Resize(platform_.GetTerminalSize());
    if (ScreenShown()) {
      presenter_->Present(printer_->screen(), printer_->display_row(), printer_->display_column());
    }
  }

  void ClearScreen() {
    BeforeScreenOperation();
    printer_->ClearScreen();
    AfterOperation();
  }

  void MoveCursor(int16_t row, int16_t column) {
    BeforeScreenOperation();
    printer_->MoveCursor(row, column);
    AfterOperation();
  }

  void Print(std::string_view text, PrintSeparator separator) {
    BeforeScreenOperation();
    printer_->PrintItem(text, separator);
    AfterOperation();
  }

  void PrintPlain(std::string_view text, PrintSeparator separator) {
    // The most frequent items take the printer's short way and then the
    // same safe point.
    if (printer_->PrintPlainItemInLine(text, separator)) {
      AfterInLineOperation();
      return;
    }
    PrintPlainByTheRules(text, separator);
  }

  // PrintPlain's short way for a number, its digits made in the stream or
  // in the row's cells.
  bool PrintLongInLine(int32_t value, PrintSeparator separator) {
    if (!printer_->PrintLongInLine(value, separator)) return false;
    AfterInLineOperation();
    return true;
  }

  // PrintLong past the short way: a number's text is a sign position,
  // digits, a point, "E" and a sign, so plain. Out of line, so that
  // PrintLong's short way saves no registers for it.
  [[gnu::noinline]] void PrintLongByTheRules(int32_t value, PrintSeparator separator) {
    char text[kLongestInteger + 1];
    const size_t length = FormatIntegerInto(value, text);
    text[length] = ' ';
    PrintPlain(std::string_view(text, length + 1), separator);
  }

  // Out of line, so that the short ways above need none of its registers.
  [[gnu::noinline]] void PrintPlainByTheRules(std::string_view text, PrintSeparator separator) {
    BeforeScreenOperation();
    printer_->PrintPlainItem(text, separator);
    AfterOperation();
  }

  void SoundBell() {
    // The bell goes through the operating system like any other direct
    // output, after everything printed before it.
    PrepareForDirectOutput();
    platform_.WriteStandardOutput("\a");
  }

  void EchoTypedKeys(std::string_view keys) {
    if (!presenter_) return;
    Print(keys, PrintSeparator::kSemicolon);
    PrepareForDirectOutput();
  }

  bool screen_mode() const { return printer_ ? printer_->screen_mode() : asked_screen_mode_; }

 private:
  // True once screen mode has touched the screen: from then on the
  // terminal shows the model (the first presentation clears it).
  bool ScreenShown() const { return presenter_ && touched_; }

  void BeforeScreenOperation() {
    if (presenter_) touched_ = true;
  }

  void AfterOperation() {
    // A safe point: a signal noted meanwhile is acted on (it may end the
    // run, or redraw the screen) before the next operation.
    if (presenter_) {
      poll_signals_();
      presenter_->PresentIfDue(printer_->screen(), printer_->display_row(),
                               printer_->display_column());
    } else {
      AfterStreamOperation();
    }
  }

  // What an operation on the screen does around it, after the printer's
  // short way did the operation itself.
  void AfterInLineOperation() {
    if (presenter_) {
      BeforeScreenOperation();
      AfterOperation();
    } else {
      AfterStreamOperation();
    }
  }

  // AfterOperation without a presenter.
  void AfterStreamOperation() {
    poll_signals_();
    if (printer_->stream().pending().size() >= kStreamBufferSize) FlushStream();
  }

  [[gnu::noinline]] void FlushStream() {
    if (printer_->screen_mode() || printer_->stream().pending().empty()) return;
    platform_.WriteStandardOutput(printer_->stream().pending());
    printer_->stream().ClearPending();
  }

  Platform& platform_;
  SignalPoll poll_signals_;
  const bool asked_screen_mode_;
  std::optional<Printer> printer_;  // from Start on
  std::optional<Presenter> presenter_;
  bool touched_ = false;
};

Console::Console(Platform& platform, bool screen_mode)
    : impl_(std::make_unique<Impl>(platform, screen_mode)) {}
Console::~Console() = default;

void Console::Start() { impl_->Start(); }
void Console::Finish(bool after_fatal_error) { impl_->Finish(after_fatal_error); }
void Console::PrepareForDirectOutput() { impl_->PrepareForDirectOutput(); }
void Console::EchoTypedKeys(std::string_view keys) { impl_->EchoTypedKeys(keys); }
void Console::Redraw() { impl_->Redraw(); }
void Console::ClearScreen() { impl_->ClearScreen(); }
void Console::MoveCursor(int16_t row, int16_t column) { impl_->MoveCursor(row, column); }
void Console::PrintText(std::string_view text, PrintSeparator separator) {
  impl_->Print(text, separator);
}
void Console::PrintPlainText(std::string_view text, PrintSeparator separator) {
  impl_->PrintPlain(text, separator);
}
void Console::PrintShort(int16_t value, PrintSeparator separator) { PrintLong(value, separator); }
void Console::PrintLong(int32_t value, PrintSeparator separator) {
  if (impl_->PrintLongInLine(value, separator)) return;
  impl_->PrintLongByTheRules(value, separator);
}
void Console::PrintSingle(float value, PrintSeparator separator) {
  std::string text = FormatSingle(value);
  text += ' ';
  impl_->PrintPlain(text, separator);
}
void Console::SoundBell() { impl_->SoundBell(); }
bool Console::screen_mode() const { return impl_->screen_mode(); }

}  // namespace morvit
