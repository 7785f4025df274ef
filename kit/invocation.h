// What every subcommand of morvit-kit works with: the platform, its parsed
// words, whether --json was given, and the text it has for standard output
// and standard error; and the exit statuses, one table for all of them.

#ifndef MORVIT_KIT_INVOCATION_H_
#define MORVIT_KIT_INVOCATION_H_

#include <string>
#include <vector>

#include "kit/arguments.h"
#include "kit/shown_text.h"
#include "services/platform/platform.h"

namespace morvit {

// Exit statuses. `check` ends with the status morvit would end with (0, 1,
// 3 or 4), the others as listed; 64 and up mean the same for all.
enum KitStatus : int {
  kKitOk = 0,
  // status: the summary. find-deviation: 1 when the target is already patched
  // under some deviation but none applies the patch, 3 when neither.
  kKitPatched = 1,
  kKitPartlyPatched = 2,
  kKitForeign = 3,
  kKitUsage = 64,        // bad words on the command line
  kKitRefused = 65,      // a data file that cannot be used, a patch that cannot be made
  kKitCannotRead = 66,   // an input file that cannot be read
  kKitCannotWrite = 73,  // the output file cannot be written
  kKitInUse = 75,        // a run of morvit is changing the target: try again later
};

// Every status above, for whoever lists them.
inline constexpr KitStatus kKitStatuses[] = {kKitOk,         kKitPatched,     kKitPartlyPatched,
                                             kKitForeign,    kKitUsage,       kKitRefused,
                                             kKitCannotRead, kKitCannotWrite, kKitInUse};

// A file the subcommand opened, and what it is: an output that is one of
// these is refused (data_file_output.h).
struct FileRead {
  std::string name;  // the name it was opened by
  FileStatus status;
};

struct Invocation {
  Platform& platform;
  Arguments arguments;
  bool json = false;
  std::string out;
  std::string err;
  // Every file opened through `platform` so far, one entry per file
  // (kit.cc records them); null when nobody records.
  const std::vector<FileRead>* files_read = nullptr;
  // The message of the last failure, for --json.
  std::string error;

  // Adds "morvit-kit: MESSAGE" to standard error, the message escaped
  // (shown_text.h); returns `status`.
  int Fail(int status, const std::string& message) {
    error = ShownText(message);
    err += "morvit-kit: " + error + "\n";
    return status;
  }
  void Warn(const std::string& message) { err += "morvit-kit: warning: " + message + "\n"; }
};

}  // namespace morvit

#endif  // MORVIT_KIT_INVOCATION_H_
