// PLACEHOLDER: a minimal errno table, just enough for the POSIX platform to
// link and run. The full table, covering every errno the platform can meet,
// replaces this file as a whole.

#include <cerrno>

#include "services/platform/platform.h"

namespace morvit {

PlatformError ErrorFromErrno(int posix_errno) {
  PlatformError error;
  error.posix_errno = posix_errno;
  switch (posix_errno) {
    case 0:
      break;
    case ENOENT:
      error.code = DosErrorCode::kFileNotFound;
      break;
    case ENOTDIR:
      error.code = DosErrorCode::kPathNotFound;
      break;
    case EACCES:
      error.code = DosErrorCode::kAccessDenied;
      break;
    case EROFS:
      error.failure = DeviceFailure::kWriteProtected;
      break;
    case ENOSPC:
    default:
      error.code = DosErrorCode::kOtherError;
      break;
  }
  return error;
}

bool ErrnoMeansNoRoom(int posix_errno) { return posix_errno == ENOSPC; }

}  // namespace morvit
