// The one place where errno becomes the error the services see.
//
// The services were written against DOS: an opening fails with a DOS error
// code (2, 3, 4, 5) and an extended error that refines a refusal (32, 33,
// 82); a transfer or a closing that meets the hardware fails with a
// critical-error class. A device failure also carries kOtherError, DOS's
// answer to a call whose critical error was failed, so that a caller that
// looked only at the code would not take it for an ordinary refusal.

#include <cerrno>
#include <cstdint>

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

// Win32 error codes by their numbers (winerror.h), so that the table is the
// same in every build and is tested in every build.
struct Win32Row {
  uint32_t windows_error;
  // The errno POSIX gives for the same situation.
  int posix_errno;
  // Where DOS told the situation apart and POSIX does not: the code or the
  // extended error the row gives instead of the errno's.
  DosErrorCode code = DosErrorCode::kNoError;
  ExtendedErrorCode extended = ExtendedErrorCode::kNone;
};

constexpr Win32Row kWin32Table[] = {
    {1, EINVAL},  // ERROR_INVALID_FUNCTION: not for this kind of file
    {2, ENOENT},  // ERROR_FILE_NOT_FOUND
    // ERROR_PATH_NOT_FOUND: a folder of the path is missing; POSIX says
    // ENOENT for both, and the POSIX layer tells them apart as DOS did.
    {3, ENOENT, D::kPathNotFound},
    {4, EMFILE},                     // ERROR_TOO_MANY_OPEN_FILES
    {5, EACCES},                     // ERROR_ACCESS_DENIED
    {6, EBADF},                      // ERROR_INVALID_HANDLE
    {8, ENOMEM},                     // ERROR_NOT_ENOUGH_MEMORY
    {14, ENOMEM},                    // ERROR_OUTOFMEMORY
    {15, ENOENT, D::kPathNotFound},  // ERROR_INVALID_DRIVE
    {17, EXDEV},                     // ERROR_NOT_SAME_DEVICE
    {19, EROFS},                     // ERROR_WRITE_PROTECT
    {20, ENODEV},                    // ERROR_BAD_UNIT
    {21, ENOMEDIUM},                 // ERROR_NOT_READY: no disk in the drive
    {23, EIO},                       // ERROR_CRC
    {25, EIO},                       // ERROR_SEEK
    {27, EIO},                       // ERROR_SECTOR_NOT_FOUND
    {29, EIO},                       // ERROR_WRITE_FAULT
    {30, EIO},                       // ERROR_READ_FAULT
    {31, EIO},                       // ERROR_GEN_FAILURE
    // ERROR_SHARING_VIOLATION: another program has the file open and lets
    // nobody else use it, as a running program's image is on POSIX (EBUSY,
    // ETXTBSY): DOS's sharing violation.
    {32, EBUSY, D::kNoError, E::kSharingViolation},
    // ERROR_LOCK_VIOLATION: another program locked the bytes.
    {33, EAGAIN, D::kNoError, E::kLockViolation},
    {36, ENOLCK},  // ERROR_SHARING_BUFFER_EXCEEDED
    // ERROR_HANDLE_EOF: a read takes it for the end of the data, before
    // it comes here; anything else that meets it failed a transfer.
    {38, EIO},
    {39, ENOSPC},                     // ERROR_HANDLE_DISK_FULL
    {50, ENOTSUP},                    // ERROR_NOT_SUPPORTED
    {53, ENOENT, D::kPathNotFound},   // ERROR_BAD_NETPATH
    {55, ENODEV},                     // ERROR_DEV_NOT_EXIST
    {67, ENOENT, D::kPathNotFound},   // ERROR_BAD_NET_NAME
    {80, EEXIST},                     // ERROR_FILE_EXISTS
    {87, EINVAL},                     // ERROR_INVALID_PARAMETER
    {109, EPIPE},                     // ERROR_BROKEN_PIPE: the reader went away
    {112, ENOSPC},                    // ERROR_DISK_FULL
    {121, ETIMEDOUT},                 // ERROR_SEM_TIMEOUT
    {123, ENOENT, D::kPathNotFound},  // ERROR_INVALID_NAME
    {131, EINVAL},                    // ERROR_NEGATIVE_SEEK
    {145, ENOTEMPTY},                 // ERROR_DIR_NOT_EMPTY
    {161, ENOENT, D::kPathNotFound},  // ERROR_BAD_PATHNAME
    {183, EEXIST},                    // ERROR_ALREADY_EXISTS
    {206, ENAMETOOLONG},              // ERROR_FILENAME_EXCED_RANGE
    {223, EFBIG},                     // ERROR_FILE_TOO_LARGE
    {232, EPIPE},                     // ERROR_NO_DATA: the pipe is being closed
    {267, ENOTDIR},                   // ERROR_DIRECTORY: not a folder
    {303, EACCES},                    // ERROR_DELETE_PENDING
    {681, ELOOP},                     // ERROR_STOPPED_ON_SYMLINK
    {995, EINTR},                     // ERROR_OPERATION_ABORTED: given up
    {1112, ENOMEDIUM},                // ERROR_NO_MEDIA_IN_DRIVE
    {1117, EIO},                      // ERROR_IO_DEVICE
    {1167, ENXIO},                    // ERROR_DEVICE_NOT_CONNECTED
    {1224, EBUSY},                    // ERROR_USER_MAPPED_FILE
    {1295, EDQUOT},                   // ERROR_DISK_QUOTA_EXCEEDED
    {1314, EPERM},                    // ERROR_PRIVILEGE_NOT_HELD
    {1392, EIO},                      // ERROR_FILE_CORRUPT
    {1393, EIO},                      // ERROR_DISK_CORRUPT
    {1450, ENOMEM},                   // ERROR_NO_SYSTEM_RESOURCES
    {1460, ETIMEDOUT},                // ERROR_TIMEOUT
    {1785, EMEDIUMTYPE},              // ERROR_UNRECOGNIZED_MEDIA
    {1921, ELOOP},                    // ERROR_CANT_RESOLVE_FILENAME
};

}  // namespace

PlatformError ErrorFromWin32(uint32_t windows_error) {
  if (windows_error == 0) return {};
  for (const Win32Row& row : kWin32Table) {
    if (row.windows_error != windows_error) continue;
    PlatformError error = ErrorFromErrno(row.posix_errno);
    if (row.code != DosErrorCode::kNoError) error.code = row.code;
    if (row.extended != ExtendedErrorCode::kNone) error.extended = row.extended;
    error.windows_error = windows_error;
    return error;
  }
  PlatformError error = ErrorFromErrno(EINVAL);
  error.code = DosErrorCode::kOtherError;
  error.windows_error = windows_error;
  return error;
}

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
