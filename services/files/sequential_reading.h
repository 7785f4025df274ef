// Sequential reading of a file open under a number: a regular file in
// 64 KiB blocks and any other disk file, pipe or FIFO in 512-byte blocks,
// with Ctrl-Z ending its data, a character device a read call at a time, and the copy kept of what
// the first opening of a name read, which serves every later opening of the name.
//
// The bytes of the current block are lent to a ByteCursor, through which
// the file service hands them out inline; the record's own index is
// brought up to date (ReturnCursor) before anything else looks at it.

#ifndef MORVIT_SERVICES_FILES_SEQUENTIAL_READING_H_
#define MORVIT_SERVICES_FILES_SEQUENTIAL_READING_H_

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "services/files/byte_cursor.h"
#include "services/files/file_table.h"
#include "services/files/open_file_record.h"
#include "services/platform/platform.h"

namespace morvit {

class SequentialReading {
 public:
  SequentialReading(Platform& platform, FileTable& table, ByteCursor& cursor)
      : platform_(platform), table_(table), cursor_(cursor) {}

  void SetBeforeWaiting(std::function<void()> before_waiting) {
    before_waiting_ = std::move(before_waiting);
  }
  void SetEchoTypedKeys(std::function<void(std::string_view)> echo) {
    echo_typed_keys_ = std::move(echo);
  }

  // ---- The kept copies, by the name as given to Files::OpenFile.

  // The copy that serves a later opening of the name: the one its first
  // opening made, once that opening is closed. Null otherwise.
  std::shared_ptr<DataCopy> CopyFor(const std::string& name) const;
  // Makes the record, the first opening of the name, fill a new copy as it
  // reads. A name already copied (a second opening while the first is
  // still open) reads for itself. Either way the record reads its handle,
  // which is looked at once here: a pipe or a FIFO may make a read wait.
  // A regular file is read in blocks of kRegularFileBlockSize from here
  // on, anything else in the 512-byte blocks it was opened with.
  void StartCopy(const std::string& name, OpenFileRecord& record);
  // The first opening of a name keeps nothing of what it reads, and drops
  // what it kept (see Files::KeepNoCopy). Nothing for a later opening.
  void KeepNoCopy(OpenFileRecord& record);

  // ---- Reading.

  // The next byte of the file (0..255), or kEndOfData.
  int ReadNextByte(int file_number);
  // Steps back over the byte the last ReadNextByte delivered.
  void UnreadByte(int file_number);
  // The record is about to be closed: the cursor lets go of it, and its
  // copy, if it filled one, may serve later openings.
  void Release(OpenFileRecord& record);

 private:
  // Fills the buffer with the next block; returns its size, 0 at the end.
  size_t ReadBlock(OpenFileRecord& record);
  // True when a read of the record's handle may wait for data for as long
  // as it takes: a character device (the keyboard, a serial port), a pipe,
  // a FIFO.
  bool ReadMayWait(const OpenFileRecord& record) const;
  // Hands the cursor's position back to its record and empties the cursor.
  void ReturnCursor();
  // Points the cursor at the bytes of the record's buffer that may be
  // delivered without a look at the record.
  void LendCursor(OpenFileRecord& record);

  Platform& platform_;
  FileTable& table_;
  ByteCursor& cursor_;
  OpenFileRecord* cursor_record_ = nullptr;
  std::map<std::string, std::shared_ptr<DataCopy>> copies_;
  // The handles read by StartCopy's records that are not disk files.
  std::set<Handle> waiting_handles_;
  std::function<void()> before_waiting_;
  std::function<void(std::string_view)> echo_typed_keys_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_SEQUENTIAL_READING_H_
