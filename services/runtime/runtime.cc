#include "services/runtime/runtime.h"

#include <cstdio>
#include <new>
#include <string>

#include "services/runtime/run_settling.h"

namespace morvit {

namespace {

constexpr std::string_view kModuleName = "MORVIT  ";
constexpr std::string_view kEndPrompt = "Hit any key to return to system";
// Keys typed before this pause is over do not end the wait.
constexpr int kEndPromptPauseMilliseconds = 200;

std::string HexDigits(uint16_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::string FatalMessage(const FatalError& error) {
  FailureLocation location = LocationOf(error.where);
  const std::string_view text = ErrorText(error.number);
  std::string message;
  // The line ends, the text, " in module ", the module's name,
  // " at address " and the 9 characters of the address, in one allocation.
  message.reserve(2 + text.size() + 11 + kModuleName.size() + 12 + 9 + 2);
  message += "\r\n";
  message += text;
  message += " in ";
  message += "module ";
  message += kModuleName;
  message += " at address ";
  message += HexDigits(location.base);
  message += ":";
  message += HexDigits(location.offset);
  message += "\r\n";
  return message;
}

std::string_view EndPromptText() { return kEndPrompt; }

std::string_view SignalText(EndSignal signal) {
  switch (signal) {
    case EndSignal::kHangup:
      return "Ended by SIGHUP (the terminal hung up)";
    case EndSignal::kQuit:
      return "Ended by SIGQUIT (the quit key)";
    case EndSignal::kUser1:
      return "Ended by SIGUSR1 (a user signal)";
    case EndSignal::kUser2:
      return "Ended by SIGUSR2 (a user signal)";
    case EndSignal::kAlarm:
      return "Ended by SIGALRM (a timer ran out)";
    case EndSignal::kTerminate:
    case EndSignal::kNone:
      break;
  }
  return "Ended by SIGTERM (a request to end)";
}

std::string SignalMessage(EndSignal signal) {
  std::string message = "\r\n";
  message += SignalText(signal);
  message += "\r\n";
  return message;
}

void Runtime::WriteFatalMessage(const FatalError& error) {
  platform_.WriteStandardOutput(FatalMessage(error));
}

void Runtime::WriteEndPrompt() {
  platform_.WriteStandardOutput("\r\n");
  platform_.WriteStandardOutput(kEndPrompt);
  platform_.Pause(kEndPromptPauseMilliseconds);
  platform_.WaitForKey();
  platform_.WriteStandardOutput("\r\n");
}

bool Runtime::CloseFiles(const EndActions& actions, FatalError* first) {
  if (!actions.close_files) return false;
  bool failed = false;
  // Each failing closing drops its file before it raises, so this ends.
  for (;;) {
    try {
      actions.close_files();
      return failed;
    } catch (const FatalError& error) {
      if (!failed && first != nullptr) *first = error;
      failed = true;
      if (actions.before_direct_output) actions.before_direct_output();
      WriteFatalMessage(error);
    }
  }
}

void Runtime::PutBack(const EndActions& actions, bool after_fatal_error) {
  if (actions.finish_console) actions.finish_console(after_fatal_error);
  if (interrupt_key_ignored_) platform_.RestoreInterruptKey();
  platform_.RestoreTerminals();
  platform_.RestoreSignals();
  platform_.SetSignalHook(nullptr);
}

void Runtime::OnSignal(const EndActions& actions) {
  // Once the body is over, the end's own output is on the terminal, which
  // a redraw of the screen would wipe; and nothing ends an end half-way.
  if (!running_body_) return;
  if (platform_.TakeScreenChange() && actions.redraw_console) actions.redraw_console();
  if (EndSignal signal = platform_.NotedEndSignal(); signal != EndSignal::kNone) {
    running_body_ = false;
    EndOnSignal(signal);
  }
}

void Runtime::RollBack(const EndActions& actions) {
  if (rolled_back_ || !actions.roll_back) return;
  rolled_back_ = true;
  roll_back_line_ = actions.roll_back();
}

bool Runtime::WriteRollBackLine(const EndActions& actions) {
  if (roll_back_line_.empty()) return false;
  if (actions.before_direct_output) actions.before_direct_output();
  platform_.WriteStandardOutput(roll_back_line_ + "\r\n");
  roll_back_line_.clear();
  return true;
}

int Runtime::Run(const std::function<EndActions()>& make_actions,
                 const std::function<void()>& body) {
  end_ = RunEnd{};
  // The working memory comes first: a program that cannot have it writes
  // its start-up failure and ends with nothing to put back.
  if (!platform_.ReserveWorkingMemory()) {
    platform_.WriteStandardOutput("\r\nOut of memory\r\n");
    console_output_ = platform_.IsConsole(StandardHandle::kOutput);
    end_ = {EndReason::kStartUpFailure, std::string(ErrorText(ErrorNumber::kOutOfMemory))};
    return ExitStatus(EndReason::kStartUpFailure);
  }
  // Caught before the console changes the terminal, so that no signal can
  // leave it changed.
  platform_.CatchSignals();
  console_input_ = platform_.IsConsole(StandardHandle::kInput);
  console_output_ = platform_.IsConsole(StandardHandle::kOutput);
  EndActions actions = make_actions();
  platform_.SetSignalHook([this, &actions] { OnSignal(actions); });
  if (actions.start_console) actions.start_console();
  // From here on the interrupt key neither stops nor changes the run: a run
  // stopped half-way would leave a half-changed target.
  platform_.IgnoreInterruptKey();
  interrupt_key_ignored_ = true;

  // The body's end settled as every run's is: kept on "Done", undone on
  // every other end before anything of the end is written.
  const SettledRun settled = SettleRun(
      [&] {
        running_body_ = true;
        // A signal noted before the hook was set ends the run here.
        platform_.PollSignals();
        body();
        running_body_ = false;
      },
      [&] {
        running_body_ = false;
        if (actions.commit) actions.commit();
      },
      [&] {
        running_body_ = false;
        RollBack(actions);
        return roll_back_line_;
      });
  running_body_ = false;
  FatalError fatal = settled.fatal;
  const EndReason reason = settled.reason;
  // A signal ends the run as a fatal error would, with its own message.
  const EndSignal signal = settled.signal;

  if (reason != EndReason::kFatalError) {
    // A closing that fails turns a normal end into a fatal one.
    const bool close_failed = CloseFiles(actions, &fatal);
    if (close_failed) RollBack(actions);
    end_.reason = close_failed ? EndReason::kFatalError : reason;
    if (close_failed) {
      end_.text = ErrorText(fatal.number);
    } else if (reason == EndReason::kTargetInUse) {
      // Refused with the line the roll-back brings, and nothing before it.
      end_.text = roll_back_line_.substr(0, roll_back_line_.find("\r\n"));
    }
    // A line written after the console's own output leaves the cursor
    // where that line ended, as a fatal message does.
    const bool line_written = WriteRollBackLine(actions);
    PutBack(actions, /*after_fatal_error=*/close_failed || line_written);
    return ExitStatus(close_failed ? EndReason::kFatalError : reason);
  }

  end_.reason = EndReason::kFatalError;
  end_.text = signal != EndSignal::kNone ? SignalText(signal) : ErrorText(fatal.number);
  if (actions.before_direct_output) actions.before_direct_output();
  if (signal != EndSignal::kNone) {
    platform_.WriteStandardOutput(SignalMessage(signal));
  } else {
    WriteFatalMessage(fatal);
  }
  WriteRollBackLine(actions);
  CloseFiles(actions);
  // After a signal nobody may be there to press a key, or the program was
  // asked to end now: nothing is awaited.
  if (signal == EndSignal::kNone && console_input_ && console_output_) {
    if (actions.before_direct_output) actions.before_direct_output();
    WriteEndPrompt();
  }
  PutBack(actions, /*after_fatal_error=*/true);
  return signal != EndSignal::kNone ? SignalExitStatus(signal) : ExitStatus(EndReason::kFatalError);
}

}  // namespace morvit
