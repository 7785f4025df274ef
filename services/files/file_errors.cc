#include "services/files/file_errors.h"

#include <optional>

namespace morvit {
namespace {

using EN = ErrorNumber;
using Next = OpeningVerdict::Next;

// ---- Device failures, by class. A sharing or lock violation comes first,
// whatever the class.

struct DeviceFailureRow {
  DeviceFailure failure;
  ErrorNumber on_disk;
  ErrorNumber on_character_device;
};

constexpr DeviceFailureRow kDeviceFailureRows[] = {
    {DeviceFailure::kWriteProtected, EN::kPermissionDenied, EN::kPermissionDenied},
    {DeviceFailure::kUnknownUnit, EN::kDeviceUnavailable, EN::kDeviceUnavailable},
    {DeviceFailure::kOutOfPaper, EN::kOutOfPaper, EN::kOutOfPaper},
    {DeviceFailure::kWriteFault, EN::kDeviceFault, EN::kDeviceFault},
    {DeviceFailure::kNotReady, EN::kDiskNotReady, EN::kDeviceTimeout},
    {DeviceFailure::kUnknownMedia, EN::kDiskMediaError, EN::kDeviceIoError},
    {DeviceFailure::kGeneral, EN::kDeviceIoError, EN::kDeviceIoError},
};

// ---- Openings.

// How a step's refusals are judged.
enum class Judgement {
  // A device failure by its class (on a disk or on a character device, as
  // the step says), an ordinary refusal by the step's rows.
  kDeviceFailureThenRows,
  // Every failure, device failures included, by the step's rows.
  kRowsOnly,
  // As a failed transfer on a disk file.
  kAsDiskTransfer,
};

struct StepRule {
  OpeningStep step;
  Judgement judgement;
  bool character_device;
};

constexpr StepRule kStepRules[] = {
    {OpeningStep::kOpenForByteAccess, Judgement::kDeviceFailureThenRows, false},
    {OpeningStep::kCreate, Judgement::kDeviceFailureThenRows, false},
    {OpeningStep::kCloseAfterCreate, Judgement::kAsDiskTransfer, false},
    {OpeningStep::kReopenAfterCreate, Judgement::kDeviceFailureThenRows, false},
    {OpeningStep::kOpenForReading, Judgement::kDeviceFailureThenRows, false},
    {OpeningStep::kDeviceInfo, Judgement::kAsDiskTransfer, false},
    // A terminal that cannot be had, or set up, is no device to read.
    {OpeningStep::kOpenKeyboard, Judgement::kRowsOnly, true},
    {OpeningStep::kOpenSerialPort, Judgement::kDeviceFailureThenRows, true},
    {OpeningStep::kSetRawMode, Judgement::kRowsOnly, true},
};

// Which extended errors a row takes.
enum class Extended { kAny, kSharingOrLock, kNoDirectoryEntry };

// A row matches a refusal with its code (any when empty) and its extended
// error. The first row of the step that matches wins.
struct OpeningRow {
  OpeningStep step;
  std::optional<DosErrorCode> code;
  Extended extended;
  OpeningVerdict verdict;
};

using D = DosErrorCode;
using S = OpeningStep;
constexpr std::nullopt_t kAnyCode = std::nullopt;
constexpr Extended kAnyExtended = Extended::kAny;
constexpr Extended kSharingOrLock = Extended::kSharingOrLock;

constexpr OpeningVerdict Raise(ErrorNumber number) { return {Next::kRaise, number}; }
constexpr OpeningVerdict TryNext(ErrorNumber number) { return {Next::kTryNextAccess, number}; }
constexpr OpeningVerdict kCreateIt{Next::kCreate, EN::kUnprintableError};

// clang-format off
const OpeningRow kOpeningRows[] = {
    // Read-write first; a file that will not be opened so is tried
    // write-only, then read-only (and is refused at its first write).
    {S::kOpenForByteAccess, D::kAccessDenied, kSharingOrLock, TryNext(EN::kPermissionDenied)},
    {S::kOpenForByteAccess, D::kAccessDenied, kAnyExtended, TryNext(EN::kPathFileAccessError)},
    {S::kOpenForByteAccess, D::kPathNotFound, kAnyExtended, Raise(EN::kPathNotFound)},
    {S::kOpenForByteAccess, D::kFileNotFound, kAnyExtended, kCreateIt},
    {S::kOpenForByteAccess, kAnyCode, kAnyExtended, Raise(EN::kPathFileAccessError)},

    // No directory entry left: the directory is full.
    {S::kCreate, D::kAccessDenied, Extended::kNoDirectoryEntry, Raise(EN::kTooManyFiles)},
    {S::kCreate, D::kAccessDenied, kAnyExtended, Raise(EN::kPathFileAccessError)},
    {S::kCreate, D::kFileNotFound, kAnyExtended, Raise(EN::kFileNotFound)},
    {S::kCreate, kAnyCode, kAnyExtended, Raise(EN::kPathFileAccessError)},

    {S::kReopenAfterCreate, D::kAccessDenied, kSharingOrLock, TryNext(EN::kPermissionDenied)},
    {S::kReopenAfterCreate, D::kAccessDenied, kAnyExtended, TryNext(EN::kPathFileAccessError)},
    {S::kReopenAfterCreate, D::kFileNotFound, kAnyExtended, Raise(EN::kFileNotFound)},
    {S::kReopenAfterCreate, kAnyCode, kAnyExtended, Raise(EN::kPathFileAccessError)},

    {S::kOpenForReading, D::kPathNotFound, kAnyExtended, Raise(EN::kPathNotFound)},
    {S::kOpenForReading, D::kAccessDenied, kSharingOrLock, Raise(EN::kPermissionDenied)},
    {S::kOpenForReading, D::kAccessDenied, kAnyExtended, Raise(EN::kPathFileAccessError)},
    {S::kOpenForReading, kAnyCode, kAnyExtended, Raise(EN::kFileNotFound)},

    {S::kOpenKeyboard, kAnyCode, kAnyExtended, Raise(EN::kDeviceUnavailable)},

    {S::kOpenSerialPort, D::kAccessDenied, kAnyExtended, Raise(EN::kPermissionDenied)},
    {S::kOpenSerialPort, kAnyCode, kAnyExtended, Raise(EN::kDeviceUnavailable)},

    {S::kSetRawMode, kAnyCode, kAnyExtended, Raise(EN::kDeviceIoError)},
};
// clang-format on

bool Matches(Extended extended, const PlatformError& error) {
  switch (extended) {
    case Extended::kAny:
      return true;
    case Extended::kSharingOrLock:
      return IsSharingOrLockViolation(error);
    case Extended::kNoDirectoryEntry:
      return error.extended == ExtendedErrorCode::kNoDirectoryEntry;
  }
  return false;
}

}  // namespace

bool IsSharingOrLockViolation(const PlatformError& error) {
  return error.extended == ExtendedErrorCode::kSharingViolation ||
         error.extended == ExtendedErrorCode::kLockViolation;
}

ErrorNumber TransferErrorNumber(const PlatformError& error, bool character_device) {
  if (error.failure != DeviceFailure::kNone) {
    return DeviceFailureErrorNumber(error, character_device);
  }
  if (character_device) return EN::kDeviceIoError;
  return IsSharingOrLockViolation(error) ? EN::kPermissionDenied : EN::kPathFileAccessError;
}

ErrorNumber DeviceFailureErrorNumber(const PlatformError& error, bool character_device) {
  if (IsSharingOrLockViolation(error)) return EN::kPermissionDenied;
  for (const DeviceFailureRow& row : kDeviceFailureRows) {
    if (row.failure == error.failure) {
      return character_device ? row.on_character_device : row.on_disk;
    }
  }
  return EN::kDeviceIoError;
}

ErrorNumber ShortWriteErrorNumber(bool character_device) {
  return character_device ? EN::kDeviceIoError : EN::kDiskFull;
}

OpeningVerdict JudgeOpeningRefusal(OpeningStep step, const PlatformError& error) {
  const StepRule* rule = nullptr;
  for (const StepRule& r : kStepRules) {
    if (r.step == step) rule = &r;
  }
  if (rule == nullptr) return {Next::kRaise, EN::kUnprintableError};
  switch (rule->judgement) {
    case Judgement::kAsDiskTransfer:
      return {Next::kRaise, TransferErrorNumber(error, false)};
    case Judgement::kDeviceFailureThenRows:
      if (error.failure != DeviceFailure::kNone) {
        return {Next::kRaise, DeviceFailureErrorNumber(error, rule->character_device)};
      }
      break;
    case Judgement::kRowsOnly:
      break;
  }
  for (const OpeningRow& row : kOpeningRows) {
    if (row.step != step) continue;
    if (row.code && *row.code != error.code) continue;
    if (!Matches(row.extended, error)) continue;
    return row.verdict;
  }
  return {Next::kRaise, EN::kUnprintableError};
}

}  // namespace morvit
