// How the file service opens a name under a file number: a device name by
// the device table, a disk file for byte access (read-write, else
// write-only, else read-only; created empty when missing) or for
// sequential reading, and a later sequential opening of a name from the
// copy its first opening kept. Which error a refused step ends with is
// file_errors.h's to say.

#ifndef MORVIT_SERVICES_FILES_FILE_OPENING_H_
#define MORVIT_SERVICES_FILES_FILE_OPENING_H_

#include <set>
#include <string>

#include "services/files/file_errors.h"
#include "services/files/file_name.h"
#include "services/files/file_table.h"
#include "services/files/files.h"
#include "services/files/sequential_reading.h"
#include "services/files/target_undo.h"
#include "services/platform/platform.h"

namespace morvit {

// Opens the file at `path` for byte access, creating it empty when it is
// missing (*created then true); raises the error of the refusal otherwise.
// *writable is false for a file that could be opened for reading only.
Handle OpenForByteAccess(Platform& platform, const std::string& path, bool* created,
                         bool* writable);
// Opens the file at `path` for reading; raises the error of the refusal.
Handle OpenForReading(Platform& platform, const std::string& path);

class FileOpening {
 public:
  FileOpening(Platform& platform, FileTable& table, SequentialReading& reading, TargetUndo& undo)
      : platform_(platform), table_(table), reading_(reading), undo_(undo) {}

  // Opens the name under the number (see Files::OpenFile). Nothing is left
  // open when it raises.
  void Open(const std::string& name, int file_number, FileMode mode);

 private:
  void OpenDevice(const DeviceName& device, int file_number, FileMode mode);
  // Raises the error of a step that failed after the record was added,
  // once the record is closed again.
  [[noreturn]] void CloseAndRaise(int file_number, OpeningStep step, const PlatformError& error);

  Platform& platform_;
  FileTable& table_;
  SequentialReading& reading_;
  TargetUndo& undo_;
  // The byte-access paths whose undo file has been looked for in this run.
  std::set<std::string> looked_for_undo_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_FILE_OPENING_H_
