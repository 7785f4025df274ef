// The table of open files: one record per file number (1..255), each
// owning its handle and its mapping.

#ifndef MORVIT_SERVICES_FILES_FILE_TABLE_H_
#define MORVIT_SERVICES_FILES_FILE_TABLE_H_

#include <array>
#include <cstddef>
#include <memory>

#include "services/files/files.h"
#include "services/files/open_file_record.h"
#include "services/platform/platform.h"

namespace morvit {

class FileTable {
 public:
  explicit FileTable(Platform& platform) : platform_(platform) {}
  // The program's ends close the files through Files::CloseAllFiles; this
  // only keeps handles and mappings from outliving a table that was never
  // closed.
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // Raises "Bad file name or number" outside 1..255 and "File already open"
  // for a number in use.
  void CheckFreeNumber(int file_number) const;
  // Puts a record for `handle` into the table, with a buffer of
  // `buffer_size` bytes for sequential reading. Without memory for it,
  // closes `handle` and raises "Out of memory".
  OpenFileRecord& Add(int file_number, FileMode mode, Handle handle, size_t buffer_size);
  // The record of an open file in that mode; raises "Bad file name or
  // number" for a number not open and "Bad file mode" for the other mode.
  // Inline: the run's every identifier read asks.
  OpenFileRecord& ByteAccess(int file_number) { return Find(file_number, FileMode::kByteAccess); }
  OpenFileRecord& Sequential(int file_number);
  // Takes the record out of the table, closes its handle and returns what
  // the closing said. The mapping of a file opened for byte access is kept
  // for the next opening of the same file (TakeKeptMapping), any other is
  // given back.
  PlatformError Close(int file_number);
  // The mapping kept from the last byte-access file closed, if it shows
  // the file of `identity` (same file, same size); it is the caller's then.
  // A kept mapping of another file is given back.
  bool TakeKeptMapping(const FileIdentity& identity, FileMapping* mapping);

  // The record of the number, or null when it is not open.
  const OpenFileRecord* Lookup(int file_number) const;

  bool empty() const { return open_count_ == 0; }
  // The lowest file number open. REQUIRES: !empty()
  OpenFileRecord& First();

 private:
  OpenFileRecord& Find(int file_number, FileMode mode) {
    if (file_number == last_number_ && last_found_->mode == mode) return *last_found_;
    return FindInTable(file_number, mode);
  }
  OpenFileRecord& FindInTable(int file_number, FileMode mode);
  // The record of the number, or null when it is not open or out of range.
  OpenFileRecord* Open(int file_number) const;
  // A record as new: the spare one whose buffer fits `buffer_size` most
  // closely, if there is one.
  std::unique_ptr<OpenFileRecord> TakeSpareRecord(size_t buffer_size);
  // Makes a closed record new and keeps it for the next Add.
  void KeepAsSpare(std::unique_ptr<OpenFileRecord> record);

  void GiveBackKeptMapping();

  Platform& platform_;
  // By file number; 0 is none. A fixed table: a run opens a few files, each
  // a table entry that a map would allocate and free again. Each entry owns
  // its record (Close and the end of the table delete it); plain pointers,
  // so that the table's end need not look at the 256 entries one by one.
  std::array<OpenFileRecord*, 256> records_{};
  int open_count_ = 0;
  // Records of closed files, made new but for the memory of their block
  // buffers and paths: a run opens its files once per pass, and a data
  // file's 64 KiB buffer would otherwise be allocated anew for each.
  std::array<std::unique_ptr<OpenFileRecord>, 4> spares_;
  // The record found last: the run reads the target a byte at a time, each
  // read a lookup of the same number. A record stays where it is in
  // memory until it is closed; 0 is no file number.
  int last_number_ = 0;
  OpenFileRecord* last_found_ = nullptr;
  // A run opens the target once per pass; mapping it again would fault its
  // pages in again.
  FileMapping kept_mapping_;
  FileIdentity kept_file_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_FILE_TABLE_H_
