#include "testing/required_component.h"

#include <gtest/gtest-spi.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace morvit {
namespace {

#if defined(_WIN32)
// The C library of Windows sets and removes variables with _putenv_s (an
// empty value removes one).
int setenv(const char* name, const char* value, int /*overwrite*/) {
  return _putenv_s(name, value);
}
int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

// Sets CI for the life of the object and puts back what was there.
class CiVariable {
 public:
  explicit CiVariable(const char* value) {
    if (const char* old = std::getenv("CI")) previous_ = old;
    if (value != nullptr) {
      setenv("CI", value, 1);
    } else {
      unsetenv("CI");
    }
  }
  ~CiVariable() {
    if (previous_) {
      setenv("CI", previous_->c_str(), 1);
    } else {
      unsetenv("CI");
    }
  }

 private:
  std::optional<std::string> previous_;
};

void NeedsAMissingComponent() { MORVIT_REQUIRE_COMPONENT(false, "frobnicator"); }

TEST(RequiredComponentTest, MissingComponentFailsUnderCiNamingIt) {
  CiVariable ci("true");
  EXPECT_FATAL_FAILURE(NeedsAMissingComponent(), "frobnicator is not installed");
}

}  // namespace
}  // namespace morvit
