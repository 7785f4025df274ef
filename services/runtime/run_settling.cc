/*
 * Runs a body, records in one result how it ended, then commits or rolls back by that result.
 */
#include "services/runtime/run_settling.h"

#include <new>

namespace morvit {

SettledRun SettleRun(const std::function<void()>& body, const std::function<void()>& commit,
                     const std::function<std::string()>& roll_back) {
  SettledRun run;
  try {
    body();
  } catch (const SignalEnd& end) {
    run.reason = EndReason::kFatalError;
    run.signal = end.signal;
  } catch (const NormalEnd& end) {
    run.reason = end.reason;
  } catch (const FatalError& error) {
    run.reason = EndReason::kFatalError;
    run.fatal = error;
  } catch (const std::bad_alloc&) {
    run.reason = EndReason::kFatalError;
    // bad_alloc carries no raise site, so the location recorded is this line.
    run.fatal = FatalError{ErrorNumber::kOutOfMemory, RaiseSite::Here()};
  }
  if (run.done() && commit) {
    try {
      commit();
    } catch (const FatalError& error) {
      // This makes done() false, so the roll-back below also runs after a failed commit.
      run.reason = EndReason::kFatalError;
      run.fatal = error;
    }
  }
  if (!run.done() && roll_back) run.roll_back_line = roll_back();
  return run;
}

}  // namespace morvit
