// Which fatal error a failed platform call of the file service ends with:
// every choice from a PlatformError to an ErrorNumber, for transfers,
// closings and each step of an opening, made here from tables.
//
// An ordinary refusal of a read, a write or a closing is "Device I/O
// error" on a character device; on a disk file it is "Permission denied"
// for a sharing or lock violation and "Path/File access error" otherwise.
// A device failure (PlatformError::failure) is judged by the class of the
// failure, as a critical-error handler would have been told it. A refused
// step of an opening is judged by the step and the refusal's DOS error
// code; some refusals are not the end of the opening but send it on to
// the next access mode, or to creating the file.

#ifndef MORVIT_SERVICES_FILES_FILE_ERRORS_H_
#define MORVIT_SERVICES_FILES_FILE_ERRORS_H_

#include <cstddef>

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

// The error of a write that moved fewer bytes than it was given, without
// an error (a full disk).
ErrorNumber ShortWriteErrorNumber(bool character_device);

// The platform calls of an opening whose refusals are told apart.
enum class OpeningStep {
  // The target, opened for byte access in one of its access modes.
  kOpenForByteAccess,
  // A missing target, created empty, then closed and opened again in the
  // same access mode.
  kCreate,
  kCloseAfterCreate,
  kReopenAfterCreate,
  // A data file, opened for sequential reading (the first opening of its
  // name, or a later one that reads past what the first read).
  kOpenForReading,
  // The device information of any opened file.
  kDeviceInfo,
  // The devices.
  kOpenKeyboard,
  kOpenSerialPort,
  // The raw mode of a terminal being opened.
  kSetRawMode,
};

// What an opening does after a refused step.
struct OpeningVerdict {
  enum class Next {
    kRaise,          // ends with `number`
    kTryNextAccess,  // goes on with the next access mode; ends with `number` when none is left
    kCreate,         // the file is missing: creates it
  };
  Next next = Next::kRaise;
  ErrorNumber number = ErrorNumber::kUnprintableError;

  bool operator==(const OpeningVerdict&) const = default;
};

// REQUIRES: !error.ok()
OpeningVerdict JudgeOpeningRefusal(OpeningStep step, const PlatformError& error);

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_FILE_ERRORS_H_
