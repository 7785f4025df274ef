// The problems of a patch data file, each with its line, column and record:
// errors, which stop morvit, and warnings, for what morvit reads without
// complaint but probably not as meant. The file is read by the record
// reader, as the run reads it, with an observer that notes where each field
// lies; the warnings look at the fields' text and the bytes around them.

#ifndef MORVIT_KIT_DATA_FILE_CHECK_H_
#define MORVIT_KIT_DATA_FILE_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "services/platform/platform.h"

namespace morvit {

struct Problem {
  bool error = false;
  int64_t line = 0;    // from 1; a line ends at a line feed, or at a carriage return alone
  int64_t column = 0;  // from 1, in bytes
  int record = 0;      // 0: the header
  std::string field;   // "kind", "position", "value 3", ...; empty when not at a field
  std::string message;
  // For errors: the exit status morvit would end with (1, 3 or 4).
  int status = 0;
};

struct CheckReport {
  std::vector<Problem> problems;  // in the order of the file
  int errors = 0;
  int warnings = 0;
  // The status morvit ends with on a target the file fits: 0 when it
  // applies the file.
  int status = 0;
};

// `name` as morvit takes it; `bytes` the file it names, read whole for the
// text around the fields. The file is judged under `deviation`: its errors
// are what would stop `morvit TARGET name deviation` on a target that the
// file fits (one holding every identifier), and the status is the one that
// run ends with.
CheckReport CheckDataFile(Platform& platform, const std::string& name, const std::string& bytes,
                          int16_t deviation);

}  // namespace morvit

#endif  // MORVIT_KIT_DATA_FILE_CHECK_H_
