#include <cerrno>

#include "gtest/gtest.h"
#include "services/platform/platform.h"

namespace morvit {
namespace {

using D = DosErrorCode;
using E = ExtendedErrorCode;
using F = DeviceFailure;

TEST(ErrorMappingTest, EveryErrnoTheServicesTellApart) {
  struct Case {
    int posix_errno;
    D code;
    E extended;
    F failure;
    bool no_room;
  } cases[] = {
      {0, D::kNoError, E::kNone, F::kNone, false},
      {ENOENT, D::kFileNotFound, E::kNone, F::kNone, false},
      {ENOTDIR, D::kPathNotFound, E::kNone, F::kNone, false},
      {ENAMETOOLONG, D::kPathNotFound, E::kNone, F::kNone, false},
      {ELOOP, D::kPathNotFound, E::kNone, F::kNone, false},
      {EMFILE, D::kNoHandleFree, E::kNone, F::kNone, false},
      {ENFILE, D::kNoHandleFree, E::kNone, F::kNone, false},
      {EACCES, D::kAccessDenied, E::kNone, F::kNone, false},
      {EPERM, D::kAccessDenied, E::kNone, F::kNone, false},
      {EISDIR, D::kAccessDenied, E::kNone, F::kNone, false},
      {EBADF, D::kAccessDenied, E::kNone, F::kNone, false},
      {ETXTBSY, D::kAccessDenied, E::kSharingViolation, F::kNone, false},
      {EBUSY, D::kAccessDenied, E::kSharingViolation, F::kNone, false},
      {EAGAIN, D::kAccessDenied, E::kLockViolation, F::kNone, false},
      {EWOULDBLOCK, D::kAccessDenied, E::kLockViolation, F::kNone, false},
      {ENOSPC, D::kAccessDenied, E::kNoDirectoryEntry, F::kNone, true},
      {EDQUOT, D::kAccessDenied, E::kNoDirectoryEntry, F::kNone, true},
      {EFBIG, D::kAccessDenied, E::kNone, F::kNone, true},
      {EROFS, D::kOtherError, E::kNone, F::kWriteProtected, false},
      {EIO, D::kOtherError, E::kNone, F::kGeneral, false},
      {ENXIO, D::kOtherError, E::kNone, F::kUnknownUnit, false},
      {ENODEV, D::kOtherError, E::kNone, F::kUnknownUnit, false},
      {ENOMEDIUM, D::kOtherError, E::kNone, F::kNotReady, false},
      {ETIMEDOUT, D::kOtherError, E::kNone, F::kNotReady, false},
      {EMEDIUMTYPE, D::kOtherError, E::kNone, F::kUnknownMedia, false},
      {EPIPE, D::kOtherError, E::kNone, F::kWriteFault, false},
      // Anything else is a plain failure of no particular kind.
      {EINVAL, D::kOtherError, E::kNone, F::kNone, false},
      {ENOTTY, D::kOtherError, E::kNone, F::kNone, false},
      {ENOMEM, D::kOtherError, E::kNone, F::kNone, false},
      {EINTR, D::kOtherError, E::kNone, F::kNone, false},
      {-1, D::kOtherError, E::kNone, F::kNone, false},
      {100000, D::kOtherError, E::kNone, F::kNone, false},
  };
  for (const Case& c : cases) {
    PlatformError error = ErrorFromErrno(c.posix_errno);
    EXPECT_EQ(error.code, c.code) << c.posix_errno;
    EXPECT_EQ(error.extended, c.extended) << c.posix_errno;
    EXPECT_EQ(error.failure, c.failure) << c.posix_errno;
    EXPECT_EQ(error.posix_errno, c.posix_errno) << c.posix_errno;
    EXPECT_EQ(error.ok(), c.posix_errno == 0) << c.posix_errno;
    EXPECT_EQ(ErrnoMeansNoRoom(c.posix_errno), c.no_room) << c.posix_errno;
  }
}

}  // namespace
}  // namespace morvit
