/*
 * Records a non-fatal gtest failure naming the user and the call, then returns an error.
 */
#include "testing/refusing_platform.h"

#include <gtest/gtest.h>

namespace morvit {

PlatformError RefusingPlatform::Refuse(const char* call) const {
  ADD_FAILURE() << user_ << " called Platform::" << call;
  PlatformError error;
  error.code = DosErrorCode::kOtherError;
  return error;
}

}  // namespace morvit
