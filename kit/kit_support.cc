/*
 * Turns arguments and file names into values the subcommands can use, and failures into one-line
 * messages. The fallible helpers return false and put a message in `*error`, headed by the name,
 * path or argument concerned. Thrown fatal errors get their words from DescribeFatalError,
 * platform errors from DescribePlatformError. A TargetReadLock is taken before its target is read
 * and must outlive that reading, because its destructor closes the handle that carries the lock.
 */
#include "kit/kit_support.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "kit/kit_messages.h"
#include "patch/deviation_argument.h"
#include "services/files/file_name.h"
#include "services/platform/whole_file.h"

namespace morvit {

// The assignment comes after the call that may throw, so `*deviation` keeps its old value on
// failure. Exceptions other than FatalError pass through to the caller.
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
    // Device names are turned away before the name is normalised or looked up, so no path is ever
    // produced for one.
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

// Positions count from 1 but pages and offsets from 0, hence the - 1 in both halves. Position 3418
// gives 3417 / 256 = 13 and remainder 89, so "13.089"; 256 gives "0.255" and 257 "1.000".
std::string PageOffsetText(int64_t position) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>((position - 1) / 256),
                static_cast<long long>((position - 1) % 256));
  return text;
}

// The sign is written apart because %llX takes an unsigned number: -10 becomes "-0xA", not sixteen
// digits of two's complement.
std::string HexText(int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%s0x%llX", value < 0 ? "-" : "",
                static_cast<unsigned long long>(value < 0 ? -value : value));
  return text;
}

namespace {

// The causes a kit message names, by errno. Kept beside each other so that
// one errno never gets two texts.
struct ErrnoText {
  int posix_errno;
  const char* text;
};

// ENOENT has no row, since the DOS code decides between a missing file and a missing folder before
// this table is searched.
constexpr ErrnoText kErrnoTexts[] = {
    {ENOSPC, "no room left on the device"},
    {EDQUOT, "no room left on the device (the disk quota is used up)"},
    {EFBIG, "the file would grow larger than the system allows"},
    {ENAMETOOLONG, "name too long"},
    {EPIPE, "the reader went away (a pipe closed at its other end)"},
    {EISDIR, "is a folder"},
    {ENOTDIR, "a part of the path is not a folder"},
    {ELOOP, "too many symbolic links, or a symbolic link where none may be"},
    {EROFS, "read-only file system"},
    {EACCES, "permission denied"},
    {EPERM, "operation not permitted"},
    {EEXIST, "already exists"},
    {EXDEV, "on another file system"},
    {EBUSY, "busy"},
    {ETXTBSY, "the file of a running program"},
    {EMFILE, "too many open files"},
    {ENFILE, "too many open files on the system"},
    {EIO, "input/output error (a device failure)"},
    {ENXIO, "no such device"},
    {ENODEV, "no such device"},
    {ENOMEDIUM, "no medium in the drive"},
    {ETIMEDOUT, "the device did not answer in time"},
    {EINTR, "interrupted by a signal"},
    {ENOMEM, "out of memory"},
    {ESPIPE, "has no positions (a pipe or a socket)"},
    {EAGAIN, "locked by another program, or busy for now"},
    {EBADF, "not open for this"},
    {EINVAL, "cannot be used this way"},
    {EOVERFLOW, "too large"},
    {ENOTSUP, "not supported by the file system"},
    {ESTALE, "stale file handle (a network file system)"},
    {ENOTEMPTY, "folder not empty"},
};

}  // namespace

// Goes from the most exact source to the least: missing names, Windows violations, the errno
// table, the device failure, then the DOS code. The first that fits wins, so moving a step changes
// the texts.
std::string DescribePlatformError(const PlatformError& error) {
  if (error.ok()) return "no error";
  // A missing name: the file itself, or a folder on the way to it.
  if (error.posix_errno == ENOENT || error.posix_errno == 0) {
    if (error.code == DosErrorCode::kPathNotFound) return "no such folder";
    if (error.code == DosErrorCode::kFileNotFound) return "no such file";
  }
  // Windows tells a file that another program holds open, and lets no one
  // else use, from other kinds of busy.
  if (error.windows_error != 0 && error.extended == ExtendedErrorCode::kSharingViolation) {
    return "open in another program, which lets no other program use it";
  }
  // Both Windows checks must stay ahead of the table, or an errno that has a row there would hide
  // the more exact cause.
  if (error.windows_error != 0 && error.extended == ExtendedErrorCode::kLockViolation) {
    return "locked by another program";
  }
  for (const ErrnoText& row : kErrnoTexts) {
    if (row.posix_errno == error.posix_errno) return row.text;
  }
  // Reached only when the errno has no row. kNone leaves the switch and lets the DOS code speak.
  switch (error.failure) {
    case DeviceFailure::kNone:
      break;
    case DeviceFailure::kWriteProtected:
      return "write-protected";
    case DeviceFailure::kUnknownUnit:
      return "no such device";
    case DeviceFailure::kNotReady:
      return "the device is not ready";
    case DeviceFailure::kWriteFault:
      return "the device refused the write";
    case DeviceFailure::kUnknownMedia:
      return "unknown medium";
    case DeviceFailure::kOutOfPaper:
      return "out of paper";
    case DeviceFailure::kGeneral:
      return "device failure";
  }
  switch (error.code) {
    // An errno of 0 or ENOENT has already been answered above for these two codes; here they serve
    // other errnos without a row.
    case DosErrorCode::kFileNotFound:
      return "no such file";
    case DosErrorCode::kPathNotFound:
      return "no such folder";
    case DosErrorCode::kNoHandleFree:
      return "too many open files";
    case DosErrorCode::kAccessDenied:
      return "permission denied";
    default:
      break;
  }
  // The number is kept so that an unlisted errno can still be looked up: 12345 gives "cannot be
  // used (error 12345)".
  return "cannot be used (error " + std::to_string(error.posix_errno) + ")";
}

std::string ShellQuoted(const std::string& word) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./:@%+,=";
  // An empty word must be quoted, or the shell would drop the argument altogether.
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's.dat becomes 'it'\''s.dat'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string DescribeFatalError(const FatalError& error) {
  return std::string(ErrorText(error.number));
}

TargetReadLock::~TargetReadLock() {
  if (handle_ != kNoHandle) platform_.Close(handle_);
}

// Only a lock that is plainly refused gives false. One object keeps one handle, so each target
// needs its own.
bool TargetReadLock::Take(const std::string& path, std::string* error) {
  if (handle_ != kNoHandle || !platform_.Open(path, Access::kRead, &handle_).ok()) return true;
  bool taken = false;
  // A lock call that itself fails does not stop the caller; the refusal needs a call that
  // succeeded and left `taken` false.
  if (platform_.LockFile(handle_, LockMode::kShared, &taken).ok() && !taken) {
    *error = path + ": " + std::string(kTargetInUseByRun);
    return false;
  }
  return true;
}

bool ReadInputFile(Platform& platform, const std::string& name, std::string* bytes,
                   std::string* error) {
  FileStatus found;
  const PlatformError failure = ReadWholeFile(platform, name, bytes, &found);
  if (failure.ok()) return true;
  // The table's text for EINVAL, "cannot be used this way", would not tell the user that the kind
  // of file is the cause, so `found` is consulted first.
  if (failure.posix_errno == EINVAL && found.kind == FileKind::kCharacterDevice) {
    *error = name + ": a character device, which has no whole to read";
  } else {
    *error = name + ": " + DescribePlatformError(failure);
  }
  return false;
}

}  // namespace morvit
