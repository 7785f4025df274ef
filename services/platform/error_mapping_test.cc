/*
 * Checks the errno table and the Win32 table case by case through the functions that read them.
 * The first test spells out each expected field; the second takes its expectations from
 * ErrorFromErrno, so it shows that both systems agree and leans on the first for the values
 * themselves.
 */
#include <cerrno>
#include <cstdint>

#include "gtest/gtest.h"
#include "services/platform/platform.h"

namespace morvit {
namespace {

using D = DosErrorCode;
using E = ExtendedErrorCode;
using F = DeviceFailure;

// The expected mapping is written out again here, so a row changed in the table fails until both
// agree. Where EWOULDBLOCK equals EAGAIN, its case meets the same row a second time and expects
// the same result. The values -1 and 100000 match no row and must fall through to kOtherError with
// no device failure.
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
    // The errno is streamed into each check because the loop reports the same source line for
    // every case.
    EXPECT_EQ(error.code, c.code) << c.posix_errno;
    EXPECT_EQ(error.extended, c.extended) << c.posix_errno;
    EXPECT_EQ(error.failure, c.failure) << c.posix_errno;
    EXPECT_EQ(error.posix_errno, c.posix_errno) << c.posix_errno;
    // Zero alone is a success. ENOSPC is an error here too, although a write that meets it is
    // taken for a short transfer; that is what the next check covers.
    EXPECT_EQ(error.ok(), c.posix_errno == 0) << c.posix_errno;
    EXPECT_EQ(ErrnoMeansNoRoom(c.posix_errno), c.no_room) << c.posix_errno;
  }
}

// Each Win32 code gives the error that POSIX gives for the same situation,
// so that both systems end a run with the same text.
TEST(ErrorMappingTest, Win32CodesGiveTheErrorsOfTheSameSituationsOnPosix) {
  struct Case {
    uint32_t windows_error;
    const char* situation;
    PlatformError posix;  // what the POSIX layer reports for it
  };
  PlatformError missing_folder = ErrorFromErrno(ENOENT);
  // ErrorFromErrno(ENOENT) says kFileNotFound. The Win32 row for 3 overrides the code and leaves
  // ENOENT as the errno, and this builds the same pair.
  missing_folder.code = D::kPathNotFound;
  const Case cases[] = {
      {2, "a missing file", ErrorFromErrno(ENOENT)},
      {3, "a missing folder", missing_folder},
      {5, "access denied", ErrorFromErrno(EACCES)},
      {4, "no handle left", ErrorFromErrno(EMFILE)},
      {32, "a file another program holds open", ErrorFromErrno(EBUSY)},
      {33, "bytes another program locked", ErrorFromErrno(EAGAIN)},
      {39, "a full disk", ErrorFromErrno(ENOSPC)},
      {112, "a full disk", ErrorFromErrno(ENOSPC)},
      {1295, "a full disk quota", ErrorFromErrno(EDQUOT)},
      {19, "a write-protected disk", ErrorFromErrno(EROFS)},
      {21, "a drive without a medium", ErrorFromErrno(ENOMEDIUM)},
      {80, "a name taken", ErrorFromErrno(EEXIST)},
      {183, "a name taken", ErrorFromErrno(EEXIST)},
      {109, "a pipe whose reader went away", ErrorFromErrno(EPIPE)},
      {267, "not a folder", ErrorFromErrno(ENOTDIR)},
      {681, "a symbolic link where none may be", ErrorFromErrno(ELOOP)},
      {23, "a bad sector", ErrorFromErrno(EIO)},
      {1460, "a device that did not answer", ErrorFromErrno(ETIMEDOUT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const PlatformError error = ErrorFromWin32(c.windows_error);
    EXPECT_EQ(error.code, c.posix.code) << c.windows_error;
    EXPECT_EQ(error.extended, c.posix.extended) << c.windows_error;
    EXPECT_EQ(error.failure, c.posix.failure) << c.windows_error;
    EXPECT_EQ(error.posix_errno, c.posix.posix_errno) << c.windows_error;
    // The expected error was made from an errno and carries no Win32 code of the case, so the
    // number is compared with the input.
    EXPECT_EQ(error.windows_error, c.windows_error);
    // For 39, 112 and 1295 both sides must be true, so that a full disk or quota reported by
    // Windows also counts as running out of room.
    EXPECT_EQ(ErrnoMeansNoRoom(error.posix_errno), ErrnoMeansNoRoom(c.posix.posix_errno))
        << c.windows_error;
  }
  EXPECT_TRUE(ErrorFromWin32(0).ok());
  // No row has this number. The fallback goes through EINVAL, sets kOtherError and keeps the Win32
  // number, so that an unlisted error can still be identified.
  const PlatformError unknown = ErrorFromWin32(99999);
  EXPECT_EQ(unknown.code, D::kOtherError);
  EXPECT_EQ(unknown.failure, F::kNone);
  EXPECT_EQ(unknown.windows_error, 99999u);
}

}  // namespace
}  // namespace morvit
