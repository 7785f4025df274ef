#include "services/files/file_errors.h"

#include <gtest/gtest.h>

namespace morvit {
namespace {

using DF = DeviceFailure;
using EE = ExtendedErrorCode;
using EN = ErrorNumber;

TEST(FileErrorsTest, OrdinaryRefusals) {
  const struct {
    EE extended;
    bool character_device;
    EN expected;
  } kCases[] = {
      {EE::kNone, false, EN::kPathFileAccessError},
      {EE::kSharingViolation, false, EN::kPermissionDenied},
      {EE::kLockViolation, false, EN::kPermissionDenied},
      {EE::kNoDirectoryEntry, false, EN::kPathFileAccessError},
      {EE::kNone, true, EN::kDeviceIoError},
      {EE::kSharingViolation, true, EN::kDeviceIoError},
  };
  for (const auto& c : kCases) {
    PlatformError error;
    error.code = DosErrorCode::kAccessDenied;
    error.extended = c.extended;
    EXPECT_EQ(TransferErrorNumber(error, c.character_device), c.expected)
        << static_cast<int>(c.extended) << " " << c.character_device;
  }
}

// One row per class, on a disk and on a character device.
TEST(FileErrorsTest, DeviceFailures) {
  const struct {
    DF failure;
    EE extended;
    EN on_disk;
    EN on_device;
  } kCases[] = {
      {DF::kGeneral, EE::kSharingViolation, EN::kPermissionDenied, EN::kPermissionDenied},
      {DF::kNotReady, EE::kLockViolation, EN::kPermissionDenied, EN::kPermissionDenied},
      {DF::kWriteProtected, EE::kNone, EN::kPermissionDenied, EN::kPermissionDenied},
      {DF::kUnknownUnit, EE::kNone, EN::kDeviceUnavailable, EN::kDeviceUnavailable},
      {DF::kOutOfPaper, EE::kNone, EN::kOutOfPaper, EN::kOutOfPaper},
      {DF::kWriteFault, EE::kNone, EN::kDeviceFault, EN::kDeviceFault},
      {DF::kNotReady, EE::kNone, EN::kDiskNotReady, EN::kDeviceTimeout},
      {DF::kUnknownMedia, EE::kNone, EN::kDiskMediaError, EN::kDeviceIoError},
      {DF::kGeneral, EE::kNone, EN::kDeviceIoError, EN::kDeviceIoError},
      {DF::kGeneral, EE::kNoDirectoryEntry, EN::kDeviceIoError, EN::kDeviceIoError},
  };
  for (const auto& c : kCases) {
    PlatformError error;
    error.failure = c.failure;
    error.extended = c.extended;
    EXPECT_EQ(TransferErrorNumber(error, false), c.on_disk) << static_cast<int>(c.failure);
    EXPECT_EQ(TransferErrorNumber(error, true), c.on_device) << static_cast<int>(c.failure);
  }
}

}  // namespace
}  // namespace morvit
