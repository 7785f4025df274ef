// The fatal errors Morvit can end with: their numbers and texts, side by
// side in one table (error_table.cc). Keep the enum and the table in step.

#ifndef MORVIT_SERVICES_RUNTIME_ERROR_TABLE_H_
#define MORVIT_SERVICES_RUNTIME_ERROR_TABLE_H_

#include <string_view>
#include <vector>

namespace morvit {

enum class ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kUnprintableError = 255,
};

// The text of an error number; "Unprintable error" for a number the table
// does not hold.
std::string_view ErrorText(ErrorNumber number);

// Every number the table holds, in its order.
std::vector<ErrorNumber> ErrorNumbers();

}  // namespace morvit

#endif  // MORVIT_SERVICES_RUNTIME_ERROR_TABLE_H_
