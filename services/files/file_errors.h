// Which fatal error a failed platform call of the file service ends with.
//
// An ordinary refusal of a read, a write or a closing is "Device I/O
// error" on a character device; on a disk file it is "Permission denied"
// for a sharing or lock violation and "Path/File access error" otherwise.
// A device failure (PlatformError::failure) is judged by the class of the
// failure, as a critical-error handler would have been told it.

#ifndef MORVIT_SERVICES_FILES_FILE_ERRORS_H_
#define MORVIT_SERVICES_FILES_FILE_ERRORS_H_

#include "services/platform/platform.h"
#include "services/runtime/error_table.h"

namespace morvit {

// True for the extended errors that make a refusal "Permission denied".
bool IsSharingOrLockViolation(const PlatformError& error);

// The error a failed read, write or closing ends with.
// REQUIRES: !error.ok()
ErrorNumber TransferErrorNumber(const PlatformError& error, bool character_device);

// The error of a device failure met by any call, an opening included.
// REQUIRES: error.failure != DeviceFailure::kNone
ErrorNumber DeviceFailureErrorNumber(const PlatformError& error, bool character_device);

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_FILE_ERRORS_H_
