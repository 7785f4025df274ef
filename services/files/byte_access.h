// Byte access to a file open under a number: reads served from the
// file's mapping where it reaches and from positioned read calls past it,
// and writes that each go to the file at once, as one positioned write
// call.

#ifndef MORVIT_SERVICES_FILES_BYTE_ACCESS_H_
#define MORVIT_SERVICES_FILES_BYTE_ACCESS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "services/files/file_table.h"
#include "services/files/target_undo.h"
#include "services/platform/platform.h"
#include "services/platform/signal_poll.h"

namespace morvit {

class ByteAccess {
 public:
  ByteAccess(Platform& platform, FileTable& table, TargetUndo& undo)
      : platform_(platform), poll_signals_(platform), table_(table), undo_(undo) {}

  // Replaces the text's bytes by the file's bytes from `position` on (1 is
  // the first byte); bytes past the end of the file read as 0.
  void ReadBytesAt(int file_number, int32_t position, std::string* text);
  // Writes the text at `position`. A write the file takes only part of
  // closes the file, then raises "Disk full" (or "Device I/O error" on a
  // character device, which a terminal short of one byte is not).
  void WriteBytesAt(int file_number, int32_t position, std::string_view text);

 private:
  Platform& platform_;
  SignalPoll poll_signals_;
  FileTable& table_;
  TargetUndo& undo_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_BYTE_ACCESS_H_
