// Start-up and the ends of the program.
//
// Runtime::Run makes the start-up checks and preparations, runs the
// program's body, and turns however the body ended (returning, EndProgram,
// RaiseFatalError, or running out of memory) into the end it calls for:
// the changes to the target undone on every end but "Done" and kept on that
// one, the fatal message (or the line naming the end signal that ended the
// run) and end prompt where due, the end actions of the
// file and console services, the interrupt key and terminals put back, and
// the exit status.

#ifndef MORVIT_SERVICES_RUNTIME_RUNTIME_H_
#define MORVIT_SERVICES_RUNTIME_RUNTIME_H_

#include <functional>
#include <string>
#include <string_view>

#include "services/platform/platform.h"
#include "services/runtime/program_end.h"

namespace morvit {

// What a service hooks into the start and the ends of the program.
struct EndActions {
  // Runs at start-up, after the console flags are known.
  std::function<void()> start_console;
  // Undoes what the run changed in the target (written bytes, its size, a
  // target it created). Runs once on every end other than "Done", before
  // that end writes anything of its own (the fatal message included), and
  // never raises. Returns the line to show after the end's message, without
  // a line break, or "" when there was nothing to undo.
  std::function<std::string()> roll_back;
  // Makes the run's changes to the target durable and drops what would undo
  // them. Runs on the "Done" end, after "Done" is shown. May raise a fatal
  // error, which then ends the program as a fatal end, rolled back.
  std::function<void()> commit;
  // Runs before the fatal message and the end prompt are written.
  std::function<void()> before_direct_output;
  // Closes all files. May raise a fatal error of its own: the failing file
  // is then already dropped, and the action is run again for the rest.
  std::function<void()> close_files;
  // Puts the console back; true after a fatal end.
  std::function<void(bool)> finish_console;
  // Draws the whole screen again: the terminal was given back and taken
  // again (a stop and continue), or its size changed. Runs only while the
  // program's body runs.
  std::function<void()> redraw_console;
};

// How a run ended, for whoever tells it again elsewhere (the line a
// script gets on standard error). `text` is the text of the end where the
// runtime showed it itself: a fatal error's text, the line naming the end
// signal, the line of a refusal that the end writes (a target in use).
// It is "" where the program's body showed its own reason (a mismatch, a
// bad data file, the usage text, an undo file left alone), and for "Done".
struct RunEnd {
  EndReason reason = EndReason::kDone;
  std::string text;
};

class Runtime {
 public:
  explicit Runtime(Platform& platform) : platform_(platform) {}

  // The console flags, known from the start of Run on.
  bool console_input() const { return console_input_; }
  bool console_output() const { return console_output_; }
  // How the last Run ended; known once it has returned.
  const RunEnd& end() const { return end_; }

  // Start-up, `body`, and the end. `make_actions` runs once the console
  // flags are known and returns the services' actions. Returns the exit
  // status.
  int Run(const std::function<EndActions()>& make_actions, const std::function<void()>& body);

 private:
  void WriteFatalMessage(const FatalError& error);
  void WriteEndPrompt();
  // Runs close_files until every file is closed, writing the message of
  // each closing that fails. Returns true if one failed; `first` then
  // holds the first failure.
  bool CloseFiles(const EndActions& actions, FatalError* first = nullptr);
  void PutBack(const EndActions& actions, bool after_fatal_error);
  // The signal hook: while the body runs, a screen change redraws the
  // console and an end signal ends the run (EndOnSignal).
  void OnSignal(const EndActions& actions);
  // Every end other than "Done" passes through here, before it writes its
  // message: runs roll_back the first time only and keeps its line.
  void RollBack(const EndActions& actions);
  // Writes the line RollBack kept, if any; true if there was one.
  bool WriteRollBackLine(const EndActions& actions);

  Platform& platform_;
  bool console_input_ = false;
  bool console_output_ = false;
  bool interrupt_key_ignored_ = false;
  bool running_body_ = false;
  bool rolled_back_ = false;
  std::string roll_back_line_;
  RunEnd end_;
};

// The signals that end a run, each with a line of its own.
inline constexpr EndSignal kEndSignals[] = {EndSignal::kHangup, EndSignal::kQuit,
                                            EndSignal::kUser1,  EndSignal::kUser2,
                                            EndSignal::kAlarm,  EndSignal::kTerminate};

// The prompt after a fatal message when the terminal is both standard
// input and output.
std::string_view EndPromptText();

// The line that says which signal ended the run, CR LF at both ends.
std::string SignalMessage(EndSignal signal);
// Its text alone.
std::string_view SignalText(EndSignal signal);

// The pieces of the fatal message for `error`, CR LF included at both ends.
std::string FatalMessage(const FatalError& error);

}  // namespace morvit

#endif  // MORVIT_SERVICES_RUNTIME_RUNTIME_H_
