// Where make and reverse put the data file they made, and the rules that
// keep the writing from harming any file.
//
// Without -o, or with "-o -", the data file goes to standard output. A name
// given to -o must be one morvit itself can open as a data file (the rules
// of services/files/file_name.h: no " + , : ; < = > [ ] |, no wildcard, at
// most one "." in a name and none first, not a device name): morvit reads
// the name as the kit does, so the file written is the one it will read.
//
// What is at the name decides how the data file is written:
//   - nothing, or an ordinary file: a new file replaces it in one step
//     (ReplaceFileInFolder), with the permission bits of the file it
//     replaces, or 0666 less the umask for a new one. A file with more than
//     one name (hard links) is replaced under this name only, with a
//     warning: its other names keep the old file, whole.
//   - a character device or a named pipe: written through as it is, never
//     replaced (-o /dev/null, a FIFO that a reader waits on).
//   - a symbolic link: written through when it leads to a device or a pipe
//     (-o /dev/stdout); refused when it leads to a file or to nothing, since
//     a replacement would put a file in the link's place.
//   - a folder, a block device, anything else: refused.
// An output that is one of the inputs (the same device and inode, under
// any name; standard output too) is refused: a data file is never written
// over what it is made from. Every refusal and failure is exit status 73
// (kKitCannotWrite), and leaves the file at the name as it was.

#ifndef MORVIT_KIT_DATA_FILE_OUTPUT_H_
#define MORVIT_KIT_DATA_FILE_OUTPUT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/invocation.h"
#include "services/platform/platform.h"

namespace morvit {

struct DataFileOutput {
  bool standard_output = true;
  std::string name;  // as given to -o; empty for standard output
  std::string path;  // the path morvit opens for the name
};

// The output -o names (nothing or "-": standard output). False with
// "NAME: why" for a name morvit cannot open as a data file.
bool ChooseDataFileOutput(Platform& platform, const std::optional<std::string>& option,
                          DataFileOutput* output, std::string* error);

// For standard output: false with the reason when it is an ordinary file
// that is one of the inputs (`>> original`). The bytes are then written by
// the caller with the rest of standard output.
bool CheckStandardOutput(Platform& platform, const std::vector<FileRead>& inputs,
                         std::string* error);

// What WriteDataFile did besides writing.
struct DataFileWritten {
  // An ordinary file that morvit can be given; false for a device or a
  // pipe written through.
  bool ordinary_file = false;
  std::vector<std::string> warnings;
};

// Writes the data file to the named output (not standard output) by the
// rules above. False with "NAME: why" when it is refused or fails.
bool WriteDataFile(Platform& platform, const DataFileOutput& output, std::string_view bytes,
                   const std::vector<FileRead>& inputs, DataFileWritten* written,
                   std::string* error);

// What make and reverse do with the data file they made: for standard
// output only CheckStandardOutput (the bytes go out with the report), else
// WriteDataFile, its warnings added to the invocation's messages. Returns
// kKitOk, or kKitCannotWrite with the failure reported.
// The inputs are the files the invocation read (Invocation::files_read).
int PutDataFile(Invocation& in, const DataFileOutput& output, std::string_view bytes,
                DataFileWritten* written);

// A word of a hint "apply with: morvit TARGET DATA DEVIATION": the name of
// the input the target is a copy of, shell-quoted, or `placeholder` when
// morvit could not be given it: a name morvit refuses, standard input's
// "-", an input that was not an ordinary file (a pipe's /dev/fd/63).
std::string TargetWordForHint(const Invocation& in, const std::string& name,
                              const std::string& placeholder);

}  // namespace morvit

#endif  // MORVIT_KIT_DATA_FILE_OUTPUT_H_
