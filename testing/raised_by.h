// The fatal error a piece of code raises, for tests that expect one.

#ifndef MORVIT_TESTING_RAISED_BY_H_
#define MORVIT_TESTING_RAISED_BY_H_

#include <gtest/gtest.h>

#include <functional>

#include "services/runtime/program_end.h"

namespace morvit {

// The number of the fatal error `action` raises. When it raises none, the
// test fails here and the result is ErrorNumber::kUnprintableError.
inline ErrorNumber RaisedBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const FatalError& error) {
    return error.number;
  }
  ADD_FAILURE() << "nothing was raised";
  return ErrorNumber::kUnprintableError;
}

}  // namespace morvit

#endif  // MORVIT_TESTING_RAISED_BY_H_
