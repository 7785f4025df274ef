/*
 * Checks the mapping from a failed platform call to a fatal error number, with no platform call
 * made. Each test walks a table of cases, builds a fresh PlatformError from the row and compares
 * the answer with the one the row expects. The first two tests both go through
 * TransferErrorNumber, which splits on whether a device failure class is set; the third asks
 * JudgeOpeningRefusal, which depends on the step as well. A change to the tables or the order of
 * checks in the judging code has to be matched by the rows here.
 */
#include "services/files/file_errors.h"

#include <gtest/gtest.h>

namespace morvit {
namespace {

using DF = DeviceFailure;
using EE = ExtendedErrorCode;
using EN = ErrorNumber;

// The failure class stays at its default here, so TransferErrorNumber decides by itself and never
// reaches the device failure table. It asks about the character device before it looks at the
// extended error: a sharing violation gives kPermissionDenied on disk but kDeviceIoError on a
// device.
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
    // The code has no influence on the result, as TransferErrorNumber reads only the failure
    // class, the extended error and the device flag.
    error.code = DosErrorCode::kAccessDenied;
    error.extended = c.extended;
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The row's values are
    // streamed to tell which one failed, the enum as an int because a scoped enum has no stream
    // output of its own.
    EXPECT_EQ(TransferErrorNumber(error, c.character_device), c.expected)
        << static_cast<int>(c.extended) << " " << c.character_device;
  }
}

// One row per class, on a disk and on a character device.
TEST(FileErrorsTest, DeviceFailures) {
  // The first two rows pin the order of checks: a sharing or lock violation wins over the class,
  // so kNotReady with kLockViolation gives kPermissionDenied instead of kDiskNotReady or
  // kDeviceTimeout. Unlike for an ordinary refusal, this holds on a character device too. The last
  // row shows that kNoDirectoryEntry has no such precedence.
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
    // Must not be kNone in any row: a set class is what makes TransferErrorNumber hand the error
    // on to DeviceFailureErrorNumber.
    error.failure = c.failure;
    error.extended = c.extended;
    EXPECT_EQ(TransferErrorNumber(error, false), c.on_disk) << static_cast<int>(c.failure);
    EXPECT_EQ(TransferErrorNumber(error, true), c.on_device) << static_cast<int>(c.failure);
  }
}

// Every step of an opening, with the refusals it tells apart. A verdict to
// go on says which error the opening ends with when no access mode is left.
TEST(FileErrorsTest, OpeningRefusals) {
  using D = DosErrorCode;
  using S = OpeningStep;
  using N = OpeningVerdict::Next;
  // The number is only a filler, since a missing file is to be created and no error is raised.
  const OpeningVerdict kCreate{N::kCreate, EN::kUnprintableError};
  auto raise = [](EN number) { return OpeningVerdict{N::kRaise, number}; };
  auto next = [](EN number) { return OpeningVerdict{N::kTryNextAccess, number}; };
  const struct {
    S step;
    D code;
    EE extended;
    // Where a step judges device failures first, a class other than kNone settles the verdict
    // before the code is read. With kNone the first matching row of the step decides: kCreate with
    // kAccessDenied and kSharingViolation passes over the kNoDirectoryEntry row and ends at
    // kPathFileAccessError.
    DF failure;
    OpeningVerdict expected;
  } kCases[] = {
      {S::kOpenForByteAccess, D::kAccessDenied, EE::kNone, DF::kNone,
       next(EN::kPathFileAccessError)},
      {S::kOpenForByteAccess, D::kAccessDenied, EE::kSharingViolation, DF::kNone,
       next(EN::kPermissionDenied)},
      {S::kOpenForByteAccess, D::kAccessDenied, EE::kLockViolation, DF::kNone,
       next(EN::kPermissionDenied)},
      {S::kOpenForByteAccess, D::kPathNotFound, EE::kNone, DF::kNone, raise(EN::kPathNotFound)},
      {S::kOpenForByteAccess, D::kFileNotFound, EE::kNone, DF::kNone, kCreate},
      {S::kOpenForByteAccess, D::kNoHandleFree, EE::kNone, DF::kNone,
       raise(EN::kPathFileAccessError)},
      {S::kOpenForByteAccess, D::kOtherError, EE::kNone, DF::kNotReady, raise(EN::kDiskNotReady)},

      {S::kCreate, D::kAccessDenied, EE::kNoDirectoryEntry, DF::kNone, raise(EN::kTooManyFiles)},
      {S::kCreate, D::kAccessDenied, EE::kSharingViolation, DF::kNone,
       raise(EN::kPathFileAccessError)},
      {S::kCreate, D::kFileNotFound, EE::kNone, DF::kNone, raise(EN::kFileNotFound)},
      {S::kCreate, D::kPathNotFound, EE::kNone, DF::kNone, raise(EN::kPathFileAccessError)},
      {S::kCreate, D::kOtherError, EE::kNone, DF::kWriteProtected, raise(EN::kPermissionDenied)},

      {S::kCloseAfterCreate, D::kOtherError, EE::kNone, DF::kNone, raise(EN::kPathFileAccessError)},
      {S::kCloseAfterCreate, D::kOtherError, EE::kNone, DF::kWriteFault, raise(EN::kDeviceFault)},

      {S::kReopenAfterCreate, D::kAccessDenied, EE::kNone, DF::kNone,
       next(EN::kPathFileAccessError)},
      {S::kReopenAfterCreate, D::kAccessDenied, EE::kLockViolation, DF::kNone,
       next(EN::kPermissionDenied)},
      {S::kReopenAfterCreate, D::kFileNotFound, EE::kNone, DF::kNone, raise(EN::kFileNotFound)},
      // Unlike the first opening, a missing directory now is no "Path not
      // found": the directory was there a moment ago.
      {S::kReopenAfterCreate, D::kPathNotFound, EE::kNone, DF::kNone,
       raise(EN::kPathFileAccessError)},

      {S::kOpenForReading, D::kPathNotFound, EE::kNone, DF::kNone, raise(EN::kPathNotFound)},
      {S::kOpenForReading, D::kAccessDenied, EE::kNone, DF::kNone, raise(EN::kPathFileAccessError)},
      {S::kOpenForReading, D::kAccessDenied, EE::kSharingViolation, DF::kNone,
       raise(EN::kPermissionDenied)},
      {S::kOpenForReading, D::kFileNotFound, EE::kNone, DF::kNone, raise(EN::kFileNotFound)},
      {S::kOpenForReading, D::kNoHandleFree, EE::kNone, DF::kNone, raise(EN::kFileNotFound)},
      {S::kOpenForReading, D::kOtherError, EE::kNone, DF::kUnknownMedia,
       raise(EN::kDiskMediaError)},

      {S::kDeviceInfo, D::kOtherError, EE::kNone, DF::kNone, raise(EN::kPathFileAccessError)},
      {S::kDeviceInfo, D::kOtherError, EE::kNone, DF::kNotReady, raise(EN::kDiskNotReady)},

      // A keyboard or raw mode that cannot be had is judged the same
      // whatever the failure's class.
      {S::kOpenKeyboard, D::kFileNotFound, EE::kNone, DF::kNone, raise(EN::kDeviceUnavailable)},
      {S::kOpenKeyboard, D::kOtherError, EE::kNone, DF::kNotReady, raise(EN::kDeviceUnavailable)},
      {S::kSetRawMode, D::kAccessDenied, EE::kNone, DF::kNone, raise(EN::kDeviceIoError)},
      {S::kSetRawMode, D::kOtherError, EE::kNone, DF::kWriteProtected, raise(EN::kDeviceIoError)},

      {S::kOpenSerialPort, D::kAccessDenied, EE::kNone, DF::kNone, raise(EN::kPermissionDenied)},
      {S::kOpenSerialPort, D::kFileNotFound, EE::kNone, DF::kNone, raise(EN::kDeviceUnavailable)},
      // A port's device failures are a character device's.
      {S::kOpenSerialPort, D::kOtherError, EE::kNone, DF::kNotReady, raise(EN::kDeviceTimeout)},
  };
  for (const auto& c : kCases) {
    PlatformError error;
    error.code = c.code;
    error.extended = c.extended;
    error.failure = c.failure;
    const OpeningVerdict verdict = JudgeOpeningRefusal(c.step, error);
    EXPECT_EQ(verdict.next, c.expected.next)
        << static_cast<int>(c.step) << " " << static_cast<int>(c.code);
    // A verdict to create the file carries no meaningful number, so only the other two kinds have
    // theirs compared.
    if (c.expected.next != N::kCreate) {
      EXPECT_EQ(verdict.number, c.expected.number)
          << static_cast<int>(c.step) << " " << static_cast<int>(c.code);
    }
  }
}

}  // namespace
}  // namespace morvit
