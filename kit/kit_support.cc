#include "kit/kit_support.h"

#include <cstdio>

#include "patch/deviation_argument.h"
#include "services/files/file_name.h"
#include "services/platform/whole_file.h"

namespace morvit {

bool ParseDeviation(const std::string& argument, int16_t* deviation, std::string* error) {
  try {
    *deviation = DeviationOfArgument(argument);
    return true;
  } catch (const FatalError& failure) {
    *error = "deviation " + argument + ": " + DescribeFatalError(failure) +
             " (a whole number from -32768 to 32767)";
    return false;
  }
}

bool ResolveFileName(Platform& platform, const std::string& name, std::string* path,
                     std::string* error) {
  try {
    DeviceName device;
    if (ParseDeviceName(name, &device)) {
      *error = name + ": a device; name a file";
      return false;
    }
    *path = FindExistingSpelling(NormaliseFileName(name, platform), platform);
    return true;
  } catch (const FatalError& failure) {
    *error = name + ": " + DescribeFatalError(failure);
    return false;
  }
}

std::string PageOffsetText(int64_t position) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>((position - 1) / 256),
                static_cast<long long>((position - 1) % 256));
  return text;
}

std::string HexText(int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%s0x%llX", value < 0 ? "-" : "",
                static_cast<unsigned long long>(value < 0 ? -value : value));
  return text;
}

std::string DescribePlatformError(const PlatformError& error) {
  if (error.failure != DeviceFailure::kNone) return "device failure";
  switch (error.code) {
    case DosErrorCode::kNoError:
      return "no error";
    case DosErrorCode::kFileNotFound:
      return "no such file";
    case DosErrorCode::kPathNotFound:
      return "no such folder";
    case DosErrorCode::kNoHandleFree:
      return "too many open files";
    case DosErrorCode::kAccessDenied:
      return "permission denied, or not a file";
    case DosErrorCode::kOtherError:
      break;
  }
  return "cannot be used (error " + std::to_string(error.posix_errno) + ")";
}

std::string DescribeFatalError(const FatalError& error) {
  return std::string(ErrorText(error.number));
}

TargetReadLock::~TargetReadLock() {
  if (handle_ != kNoHandle) platform_.Close(handle_);
}

bool TargetReadLock::Take(const std::string& path, std::string* error) {
  if (handle_ != kNoHandle || !platform_.Open(path, Access::kRead, &handle_).ok()) return true;
  bool taken = false;
  if (platform_.LockFile(handle_, LockMode::kShared, &taken).ok() && !taken) {
    *error = path + ": in use by a run of morvit; try again when it ends";
    return false;
  }
  return true;
}

bool ReadInputFile(Platform& platform, const std::string& name, std::string* bytes,
                   std::string* error) {
  const PlatformError failure = ReadWholeFile(platform, name, bytes);
  if (failure.ok()) return true;
  *error = name + ": " + DescribePlatformError(failure);
  return false;
}

bool WriteOutputFile(Platform& platform, const std::string& name, const std::string& bytes,
                     std::string* error) {
  const PlatformError failure = WriteFileAtomically(platform, name, bytes);
  if (failure.ok()) return true;
  *error = name + ": cannot be written: " + DescribePlatformError(failure);
  return false;
}

std::optional<std::string> DataFileTrouble(const DataFile& data) {
  if (!data.opened && data.failure) return DescribeFatalError(*data.failure);
  if (!data.attribution_valid && !data.failure) {
    return "the attribution is not the one Morvit accepts (Bad data file)";
  }
  if (data.failure) {
    if (data.records.empty()) return DescribeFatalError(*data.failure) + " in the header";
    return DescribeFatalError(*data.failure) + " in record " +
           std::to_string(data.records.back().number);
  }
  if (!data.attribution_valid) return "the attribution is not the one Morvit accepts";
  if (data.unknown_kind) {
    return "record " + std::to_string(data.records.back().number) + " has the unknown kind " +
           std::to_string(data.records.back().record.kind);
  }
  return std::nullopt;
}

}  // namespace morvit
