#include "testing/required_component.h"

#include <gtest/gtest-spi.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace morvit {
namespace {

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
