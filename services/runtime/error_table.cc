/*
 * Turns fatal error numbers into their texts and lists the numbers known, both by walking one
 * constant table from the top. The lookup compares numbers and does not index, because the enum's
 * values have gaps, such as the one from 7 to 13. The texts are string literals, so a returned
 * view stays valid for the whole run.
 */
#include "services/runtime/error_table.h"

#include <iterator>

namespace morvit {

namespace {

struct ErrorEntry {
  ErrorNumber number;
  std::string_view text;
};

// Keep in step with the ErrorNumber enum.
constexpr ErrorEntry kErrorTable[] = {
    {ErrorNumber::kIllegalFunctionCall, "Illegal function call"},
    {ErrorNumber::kOverflow, "Overflow"},
    {ErrorNumber::kOutOfMemory, "Out of memory"},
    {ErrorNumber::kTypeMismatch, "Type mismatch"},
    {ErrorNumber::kOutOfStringSpace, "Out of string space"},
    {ErrorNumber::kDeviceTimeout, "Device timeout"},
    {ErrorNumber::kDeviceFault, "Device fault"},
    {ErrorNumber::kOutOfPaper, "Out of paper"},
    {ErrorNumber::kBadFileNameOrNumber, "Bad file name or number"},
    {ErrorNumber::kFileNotFound, "File not found"},
    {ErrorNumber::kBadFileMode, "Bad file mode"},
    {ErrorNumber::kFileAlreadyOpen, "File already open"},
    {ErrorNumber::kDeviceIoError, "Device I/O error"},
    {ErrorNumber::kDiskFull, "Disk full"},
    {ErrorNumber::kInputPastEndOfFile, "Input past end of file"},
    {ErrorNumber::kBadRecordNumber, "Bad record number"},
    {ErrorNumber::kBadFileName, "Bad file name"},
    {ErrorNumber::kTooManyFiles, "Too many files"},
    {ErrorNumber::kDeviceUnavailable, "Device unavailable"},
    {ErrorNumber::kPermissionDenied, "Permission denied"},
    {ErrorNumber::kDiskNotReady, "Disk not ready"},
    {ErrorNumber::kDiskMediaError, "Disk-media error"},
    {ErrorNumber::kPathFileAccessError, "Path/File access error"},
    {ErrorNumber::kPathNotFound, "Path not found"},
    {ErrorNumber::kUnprintableError, "Unprintable error"},
};

}  // namespace

std::string_view ErrorText(ErrorNumber number) {
  for (const ErrorEntry& entry : kErrorTable) {
    if (entry.number == number) return entry.text;
  }
  // A cast can produce a number with no entry, such as 26. It gets the same text as the entry for
  // 255, so the text alone does not tell the two apart.
  return "Unprintable error";
}

std::vector<ErrorNumber> ErrorNumbers() {
  std::vector<ErrorNumber> numbers;
  // Table order, which is ascending as the entries stand: 5 first, 255 last.
  for (const ErrorEntry& entry : kErrorTable) numbers.push_back(entry.number);
  return numbers;
}

}  // namespace morvit
