// The two ways the program's own logic ends it: RaiseFatalError, through
// which every failing service ends the program with an error text, and
// EndProgram, through which the driver and the patch engine end it after
// their own message. Neither returns: both throw, and the Runtime
// (runtime.h) catches what they throw at the top of the program, writes
// the fatal message where one is due, runs the end actions and picks the
// exit status. Nothing between a raise and the Runtime catches these.

#ifndef MORVIT_SERVICES_RUNTIME_PROGRAM_END_H_
#define MORVIT_SERVICES_RUNTIME_PROGRAM_END_H_

#include <cstdint>

#include "services/runtime/error_table.h"

namespace morvit {

// Why the program ended; each reason has its own exit status.
enum class EndReason : int {
  kDone = 0,          // both passes complete, "Done" shown
  kWrongFile = 1,     // " Wrong file or already modified."
  kUsage = 2,         // fewer than three arguments
  kBadDataFile = 3,   // " Bad data file; aborting attempt......"
  kFatalError = 4,    // a fatal message
  kStartUpFailure = 5,
};

inline int ExitStatus(EndReason reason) { return static_cast<int>(reason); }

// The source file and line of a call, taken where Current() is a default
// argument. Built on the compiler builtins rather than std::source_location,
// which clang 14 cannot provide with the GNU C++ library.
struct RaiseSite {
  const char* file_name = "";
  int line = 0;

  static constexpr RaiseSite Current(const char* file_name = __builtin_FILE(),
                                     int line = __builtin_LINE()) {
    return RaiseSite{file_name, line};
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
[[noreturn]] void RaiseFatalError(ErrorNumber number, RaiseSite where = RaiseSite::Current());

// Ends the program normally, writing nothing.
[[noreturn]] void EndProgram(EndReason reason);

// The two 16-bit values of the location shown in a fatal message: the same
// for the same raise site in every run of the same build.
struct FailureLocation {
  uint16_t base;
  uint16_t offset;
};
FailureLocation LocationOf(const RaiseSite& where);

}  // namespace morvit

#endif  // MORVIT_SERVICES_RUNTIME_PROGRAM_END_H_
