// Test support: for tests that drive a real component of the machine (tmux
// for the screen tests). Without the component such a test cannot run, and
// it says so by name. Under CI (CI=true in the environment) the missing
// component fails the test instead of skipping it: a machine set up wrongly
// must not pass with its end-to-end tests left out in silence.
//
//   MORVIT_REQUIRE_COMPONENT(TmuxSession::Available(), "tmux");

#ifndef MORVIT_TESTING_REQUIRED_COMPONENT_H_
#define MORVIT_TESTING_REQUIRED_COMPONENT_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace morvit {

// True when the tests run under CI, which sets CI=true.
inline bool UnderContinuousIntegration() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace morvit

// Skips (fails under CI) the current test, SetUp included, when
// `available` is false. `name` says what is missing.
#define MORVIT_REQUIRE_COMPONENT(available, name)                               \
  do {                                                                          \
    if (!(available)) {                                                         \
      if (::morvit::UnderContinuousIntegration()) {                             \
        GTEST_FAIL() << (name) << " is not installed, and under CI every test " \
                     << "must run";                                             \
      }                                                                         \
      GTEST_SKIP() << (name) << " is not installed; this test needs it to run"; \
    }                                                                           \
  } while (false)

#endif  // MORVIT_TESTING_REQUIRED_COMPONENT_H_
