// The fatal error a piece of code raises, for tests that expect one.

#ifndef MORVIT_TESTING_RAISED_BY_H_
#define MORVIT_TESTING_RAISED_BY_H_

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "services/runtime/error_table.h"
#include "services/runtime/program_end.h"

namespace morvit {

// The number of the fatal error `action` raises, or nullopt when it raises
// none.
inline std::optional<ErrorNumber> RaisedOrNot(const std::function<void()>& action) {
  try {
    action();
  } catch (const FatalError& error) {
    return error.number;
  }
  return std::nullopt;
}

// The number of the fatal error `action` raises. When it raises none, the
// test fails here and the result is ErrorNumber::kUnprintableError.
inline ErrorNumber RaisedBy(const std::function<void()>& action) {
  std::optional<ErrorNumber> number = RaisedOrNot(action);
  if (number) return *number;
  ADD_FAILURE() << "nothing was raised";
  return ErrorNumber::kUnprintableError;
}

inline constexpr const char* kNothingRaised = "(nothing raised)";

// The text of the fatal error `action` raises, or kNothingRaised: for
// tables whose rows may raise nothing, and whose failures should show the
// message met rather than a number.
inline std::string RaisedTextBy(const std::function<void()>& action) {
  std::optional<ErrorNumber> number = RaisedOrNot(action);
  return number ? std::string(ErrorText(*number)) : kNothingRaised;
}

}  // namespace morvit

#endif  // MORVIT_TESTING_RAISED_BY_H_
