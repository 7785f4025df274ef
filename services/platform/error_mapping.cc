// The one place where errno becomes the error the services see.
//
// The services were written against DOS: an opening fails with a DOS error
// code (2, 3, 4, 5) and an extended error that refines a refusal (32, 33,
// 82); a transfer or a closing that meets the hardware fails with a
// critical-error class. A device failure also carries kOtherError, DOS's
// answer to a call whose critical error was failed, so that a caller that
// looked only at the code would not take it for an ordinary refusal.

#include <cerrno>

#include "services/platform/platform.h"

namespace morvit {
namespace {

struct ErrnoRow {
  int posix_errno;
  DosErrorCode code;
  ExtendedErrorCode extended;
  DeviceFailure failure;
  // A write that meets this errno has run out of room: it is a short
  // transfer, not an error.
  bool no_room;
};

using D = DosErrorCode;
using E = ExtendedErrorCode;
using F = DeviceFailure;

constexpr ErrnoRow kErrnoTable[] = {
    // The name is missing in a directory that exists.
    {ENOENT, D::kFileNotFound, E::kNone, F::kNone, false},
    // A component of the path is not a directory, or the path cannot be
    // followed at all: DOS's "path not found".
    {ENOTDIR, D::kPathNotFound, E::kNone, F::kNone, false},
    {ENAMETOOLONG, D::kPathNotFound, E::kNone, F::kNone, false},
    {ELOOP, D::kPathNotFound, E::kNone, F::kNone, false},
    // The process or the system has no descriptor left.
    {EMFILE, D::kNoHandleFree, E::kNone, F::kNone, false},
    {ENFILE, D::kNoHandleFree, E::kNone, F::kNone, false},
    // Permission refused by the file's or the directory's mode.
    {EACCES, D::kAccessDenied, E::kNone, F::kNone, false},
    {EPERM, D::kAccessDenied, E::kNone, F::kNone, false},
    // A directory cannot be opened for writing, as DOS refuses to open one.
    {EISDIR, D::kAccessDenied, E::kNone, F::kNone, false},
    // A write on a handle opened for reading only: DOS refuses it as access
    // denied, which the file service turns into "Path/File access error".
    {EBADF, D::kAccessDenied, E::kNone, F::kNone, false},
    // Someone else holds the file in a way that excludes us (a running
    // program's image, a busy device): DOS's sharing violation.
    {ETXTBSY, D::kAccessDenied, E::kSharingViolation, F::kNone, false},
    {EBUSY, D::kAccessDenied, E::kSharingViolation, F::kNone, false},
    // Only a lock held by someone else makes a plain transfer on a blocking
    // descriptor report "try again" (mandatory locking): DOS's lock violation.
    {EAGAIN, D::kAccessDenied, E::kLockViolation, F::kNone, false},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, D::kAccessDenied, E::kLockViolation, F::kNone, false},
#endif
    // A creation that finds no room is DOS's "no room for a directory
    // entry"; a write that finds none is a short transfer ("Disk full").
    {ENOSPC, D::kAccessDenied, E::kNoDirectoryEntry, F::kNone, true},
    {EDQUOT, D::kAccessDenied, E::kNoDirectoryEntry, F::kNone, true},
    // The file may grow no further: for a write the same as a full disk. It
    // never comes from a creation, so outside a write it is a plain refusal.
    {EFBIG, D::kAccessDenied, E::kNone, F::kNone, true},
    // The hardware's own answers, in the classes of the critical-error
    // handler.
    {EROFS, D::kOtherError, E::kNone, F::kWriteProtected, false},
    {EIO, D::kOtherError, E::kNone, F::kGeneral, false},
    {ENXIO, D::kOtherError, E::kNone, F::kUnknownUnit, false},
    {ENODEV, D::kOtherError, E::kNone, F::kUnknownUnit, false},
    {ENOMEDIUM, D::kOtherError, E::kNone, F::kNotReady, false},
    // A device that stopped answering is not ready; on a character device
    // the file service reports it as "Device timeout".
    {ETIMEDOUT, D::kOtherError, E::kNone, F::kNotReady, false},
    {EMEDIUMTYPE, D::kOtherError, E::kNone, F::kUnknownMedia, false},
    // The reader of a pipe or socket went away (SIGPIPE is ignored): the
    // device no longer takes what is written to it.
    {EPIPE, D::kOtherError, E::kNone, F::kWriteFault, false},
};

}  // namespace

PlatformError ErrorFromErrno(int posix_errno) {
  PlatformError error;
  error.posix_errno = posix_errno;
  if (posix_errno == 0) return error;
  error.code = DosErrorCode::kOtherError;
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.posix_errno == posix_errno) {
      error.code = row.code;
      error.extended = row.extended;
      error.failure = row.failure;
      break;
    }
  }
  return error;
}

bool ErrnoMeansNoRoom(int posix_errno) {
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.posix_errno == posix_errno) return row.no_room;
  }
  return false;
}

}  // namespace morvit
