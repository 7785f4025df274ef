// How a run's body ending becomes the run's end, the same for the program
// (Runtime::Run) and for a dry run (patch/dry_run): the body runs; however
// it ends (returning, EndProgram, RaiseFatalError, an end signal, running
// out of memory) is caught; "Done" keeps the changes (commit), and a commit
// that fails turns it into a fatal end; every other end undoes them
// (roll_back), before the end writes anything of its own. What follows (the
// messages, closing the files, the console) is the caller's.

#ifndef MORVIT_SERVICES_RUNTIME_RUN_SETTLING_H_
#define MORVIT_SERVICES_RUNTIME_RUN_SETTLING_H_

#include <functional>
#include <string>

#include "services/platform/platform.h"
#include "services/runtime/program_end.h"

namespace morvit {

struct SettledRun {
  EndReason reason = EndReason::kDone;
  // For a fatal end not ended by a signal: the error and where it came from.
  FatalError fatal{ErrorNumber::kUnprintableError, RaiseSite::Here()};
  // For an end by a signal (reason kFatalError).
  EndSignal signal = EndSignal::kNone;
  // What roll_back returned; "" when it did not run or had nothing to say.
  std::string roll_back_line;

  bool done() const { return reason == EndReason::kDone; }
};

// `commit` and `roll_back` may be empty (nothing to keep or undo).
// roll_back never raises; commit may raise a fatal error.
SettledRun SettleRun(const std::function<void()>& body, const std::function<void()>& commit,
                     const std::function<std::string()>& roll_back);

}  // namespace morvit

#endif  // MORVIT_SERVICES_RUNTIME_RUN_SETTLING_H_
