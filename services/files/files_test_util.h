// Test helpers of the file service's tests.

#ifndef MORVIT_SERVICES_FILES_FILES_TEST_UTIL_H_
#define MORVIT_SERVICES_FILES_FILES_TEST_UTIL_H_

#include <functional>
#include <string>

#include "services/runtime/error_table.h"
#include "services/runtime/program_end.h"

namespace morvit {

inline constexpr const char* kNothingRaised = "(nothing raised)";

// The text of the fatal error the action raises, or kNothingRaised. Texts
// rather than numbers, so that a failing row shows what it met.
inline std::string RaisedBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const FatalError& error) {
    return std::string(ErrorText(error.number));
  }
  return kNothingRaised;
}

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_FILES_TEST_UTIL_H_
