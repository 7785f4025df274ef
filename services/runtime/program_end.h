// The ways the program's own logic ends it: RaiseFatalError, through
// which every failing service ends the program with an error text,
// EndProgram, through which the driver and the patch engine end it after
// their own message, and EndOnSignal, through which a noted end signal
// (SIGHUP, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM) ends the run at a
// safe point. Neither returns: both throw, and the Runtime (runtime.h)
// catches what they throw at the top of the program, writes the fatal
// message where one is due, runs the end actions and picks the exit status.
// Nothing between a raise and the Runtime catches these.

#ifndef MORVIT_SERVICES_RUNTIME_PROGRAM_END_H_
#define MORVIT_SERVICES_RUNTIME_PROGRAM_END_H_

#include <cstdint>

#include "services/platform/platform.h"
#include "services/runtime/error_table.h"

namespace morvit {

// Why the program ended; each reason but the last has its own exit status.
enum class EndReason : int {
  kDone = 0,         // both passes complete, "Done" shown
  kWrongFile = 1,    // " Wrong file or already modified."
  kUsage = 2,        // fewer than three arguments
  kBadDataFile = 3,  // " Bad data file; aborting attempt......"
  kFatalError = 4,   // a fatal message
  kStartUpFailure = 5,
  // An undo file beside the target that is not the target's: a refusal
  // with a line of its own, no fatal message, and the fatal error's status.
  kForeignUndoFile = 6,
  // Another run holds the target: refused with a line of its own, having
  // read and written nothing, with the fatal error's status.
  kTargetInUse = 7,
};

inline int ExitStatus(EndReason reason) {
  return reason == EndReason::kForeignUndoFile || reason == EndReason::kTargetInUse
             ? static_cast<int>(EndReason::kFatalError)
             : static_cast<int>(reason);
}

// A run ended by a signal exits with 128 and the signal's number, as a
// shell reports a command the signal killed.
inline int SignalExitStatus(EndSignal signal) { return 128 + static_cast<int>(signal); }

// Where a fatal error was raised: the source file and line of the call.
// Taken by default arguments, so every raise site names itself without
// writing anything (std::source_location does the same, but not with every
// compiler the tree is built with).
struct RaiseSite {
  const char* file;
  int line;
  static constexpr RaiseSite Here(const char* file = __builtin_FILE(),
                                  int line = __builtin_LINE()) {
    return RaiseSite{file, line};
  }
};

// Thrown by RaiseFatalError.
struct FatalError {
  ErrorNumber number;
  RaiseSite where;
};

// Thrown by EndProgram.
struct NormalEnd {
  EndReason reason;
};

// Ends the program with the fatal message of `number`. `where` identifies
// the place that raised it; the message shows it as a location.
[[noreturn]] void RaiseFatalError(ErrorNumber number, RaiseSite where = RaiseSite::Here());

// Ends the program normally, writing nothing.
[[noreturn]] void EndProgram(EndReason reason);

// Thrown by EndOnSignal.
struct SignalEnd {
  EndSignal signal;
};

// Ends the run because of `signal`, as a fatal error would end it.
[[noreturn]] void EndOnSignal(EndSignal signal);

// The two 16-bit values of the location shown in a fatal message: the same
// for the same raise site in every run of the same build.
struct FailureLocation {
  uint16_t base;
  uint16_t offset;
};
FailureLocation LocationOf(const RaiseSite& where);

}  // namespace morvit

#endif  // MORVIT_SERVICES_RUNTIME_PROGRAM_END_H_
