// The file service: the target file opened for byte access and the patch
// data file opened for sequential reading, each under a file number, with
// every failure ended through RaiseFatalError with its text. Its parts: the
// table of open files (file_table.h), the opening policy (file_opening.h),
// byte access (byte_access.h), sequential reading with the kept copies
// (sequential_reading.h), and the choice of error for every failed
// platform call (file_errors.h).
//
// Names are classified and normalised first (file_name.h): a device name
// decides the opening by the device table, any other name becomes a path
// of the platform's own form. Byte access never buffers a write: each write
// is one positioned write call. Reads of a disk file are served from a
// read-only mapping of it that shows those writes, and from a positioned
// read call where the mapping does not reach (past the end the file had
// when it was opened, or when it could not be mapped); a character device
// is always read by calls. Sequential reading goes through a buffer of 64
// KiB for a regular file and of 512 bytes for any other, with Ctrl-Z ending
// the data of a disk file.
//
// The bytes that the first sequential opening of a name (a disk file or a
// pipe, not a character device) reads are kept; a later sequential opening
// of the same name, once the first is closed, is served from them without
// reading the file again, so that every pass over a data file sees the same
// data even when the file changed, is also the target, or was a pipe.

#ifndef MORVIT_SERVICES_FILES_FILES_H_
#define MORVIT_SERVICES_FILES_FILES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/byte_cursor.h"
#include "services/files/target_undo.h"
#include "services/files/undo_record.h"
#include "services/platform/platform.h"

namespace morvit {

enum class FileMode { kByteAccess, kSequentialReading };

// What ReadNextByte returns once the data has ended.
inline constexpr int kEndOfData = -1;

class Files {
 public:
  explicit Files(Platform& platform);
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // Called before every read that may wait for input for as long as it
  // takes (of a character device, such as the keyboard or a serial port, of
  // a pipe or a FIFO): whatever was printed before it must be shown by then.
  void SetBeforeWaiting(std::function<void()> before_waiting);
  // Called with the bytes of every read of the keyboard device, so that a
  // patch data file typed there is shown as it is typed.
  void SetEchoTypedKeys(std::function<void(std::string_view)> echo);

  void OpenFile(const std::string& name, int file_number, FileMode mode);
  // Replaces the text's bytes by the file's bytes from `position` on (1 is
  // the first byte); bytes past the end of the file read as 0.
  void ReadBytesAt(int file_number, int32_t position, std::string* text);
  // The code (0..255) of the byte at `position`, as ReadBytesAt reads a
  // one-character text: the run's identifier reads.
  int ReadByteAt(int file_number, int32_t position);
  // A hint that ReadByteAt will soon read at `position`: where the mapping
  // holds that byte, its memory is fetched meanwhile. Reads nothing, raises
  // nothing, and does nothing for a file not open for byte access.
  void PrefetchByteAt(int file_number, int32_t position);
  void WriteBytesAt(int file_number, int32_t position, std::string_view text);
  // The next byte (0..255) of a file open for sequential reading, or
  // kEndOfData.
  int ReadNextByte(int file_number) {
    if (file_number == cursor_.file_number && cursor_.next != cursor_.end) return *cursor_.next++;
    return ReadNextByteOfRecord(file_number);
  }
  // The bytes that ReadNextByte would deliver next without a look at the
  // file's record, possibly none: the rest of the block, up to a Ctrl-Z
  // that ends the data. Valid until the next call on the file.
  std::string_view BufferedBytes(int file_number) const {
    if (file_number != cursor_.file_number) return {};
    return {reinterpret_cast<const char*>(cursor_.next),
            static_cast<size_t>(cursor_.end - cursor_.next)};
  }
  // Delivers `count` bytes at once, as that many ReadNextByte calls would.
  // REQUIRES: count <= BufferedBytes(file_number).size().
  void SkipBufferedBytes(int file_number, size_t count) {
    if (file_number == cursor_.file_number) cursor_.next += count;
  }
  // REQUIRES: the last call on this file was a ReadNextByte that delivered
  // a byte.
  void UnreadByte(int file_number) {
    if (file_number == cursor_.file_number && cursor_.next != cursor_.begin) {
      --cursor_.next;
      return;
    }
    UnreadByteOfRecord(file_number);
  }
  // For a caller that reads the data of the file's name once only (the run
  // replays what its first pass decoded): the first sequential opening of
  // the name keeps no copy of its bytes, and drops what it kept. A later
  // opening of the name is still served without looking the name up again,
  // and reads the file from its first byte. Nothing for any other opening.
  void KeepNoCopy(int file_number);
  // True when the open file is a character device (a terminal, a serial
  // port, /dev/null): one read again by a later opening, where a disk file
  // or a pipe is served from the kept copy.
  bool IsCharacterDevice(int file_number) const;
  // The path a disk file was opened by, as the platform takes it; "" for a
  // number not open or a device.
  std::string PathOf(int file_number) const;
  // Closes every open file. A closing that fails still frees its file
  // number, then raises the failure's error.
  void CloseAllFiles();

  // ---- All or nothing for a byte-access file (target_undo.h).

  // What the run's first opening of the file found: an undo file left by a
  // stopped run, played back or left alone. REQUIRES: the file is open for
  // byte access.
  Recovery RecoveryAtOpening(int file_number);
  // The line that says so, once; "" when there is none or it was taken.
  // One not taken is shown at the end (RollBackChanges).
  std::string TakeRecoveryLine();
  // Before the first write of a changing pass: `planned` holds, 0-based and
  // in increasing order, the ranges of every byte the pass can write, the
  // bytes it leaves there, and the offsets it writes more than once with
  // different bytes. Keeps the bytes the ranges hold now and the file's
  // size, in memory and in an undo file. Returns "" or the line saying that
  // no undo file could be made. Nothing for a device or a file open for
  // reading only.
  std::string PrepareChanges(int file_number, UndoRecord planned);
  // On every end but "Done": undoes the run's changes to the target, a
  // target the run created included. Never raises; returns the line to
  // show, "" when nothing had changed. Undoes once; later calls return the
  // same line.
  std::string RollBackChanges();
  // On "Done": keeps the changes. Raises when they cannot be made durable.
  void CommitChanges();
  // Whether the undo file and the target are synced (TargetUndo).
  void SetDurable(bool durable);
  // How the target is locked for the run: exclusive, or shared by a dry
  // run that only reads it.
  void SetLockMode(LockMode mode);

 private:
  int ReadNextByteOfRecord(int file_number);
  void UnreadByteOfRecord(int file_number);

  class Impl;
  ByteCursor cursor_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_FILES_H_
