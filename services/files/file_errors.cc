#include "services/files/file_errors.h"

namespace morvit {

bool IsSharingOrLockViolation(const PlatformError& error) {
  return error.extended == ExtendedErrorCode::kSharingViolation ||
         error.extended == ExtendedErrorCode::kLockViolation;
}

ErrorNumber TransferErrorNumber(const PlatformError& error, bool character_device) {
  if (error.failure != DeviceFailure::kNone) {
    return DeviceFailureErrorNumber(error, character_device);
  }
  if (character_device) return ErrorNumber::kDeviceIoError;
  return IsSharingOrLockViolation(error) ? ErrorNumber::kPermissionDenied
                                         : ErrorNumber::kPathFileAccessError;
}

ErrorNumber DeviceFailureErrorNumber(const PlatformError& error, bool character_device) {
  // The first class that fits wins, in this order.
  if (IsSharingOrLockViolation(error)) return ErrorNumber::kPermissionDenied;
  switch (error.failure) {
    case DeviceFailure::kWriteProtected:
      return ErrorNumber::kPermissionDenied;
    case DeviceFailure::kUnknownUnit:
      return ErrorNumber::kDeviceUnavailable;
    case DeviceFailure::kOutOfPaper:
      return ErrorNumber::kOutOfPaper;
    case DeviceFailure::kWriteFault:
      return ErrorNumber::kDeviceFault;
    case DeviceFailure::kNotReady:
      return character_device ? ErrorNumber::kDeviceTimeout : ErrorNumber::kDiskNotReady;
    case DeviceFailure::kUnknownMedia:
      if (!character_device) return ErrorNumber::kDiskMediaError;
      break;
    case DeviceFailure::kNone:
    case DeviceFailure::kGeneral:
      break;
  }
  return ErrorNumber::kDeviceIoError;
}

}  // namespace morvit
