// Byte access to a file open under a number: reads served from the
// file's mapping where it reaches and from positioned read calls past it,
// and writes that each go to the file at once, as one positioned write
// call or, for a run of many writes into few pages, as one copy into a
// writable mapping.

#ifndef MORVIT_SERVICES_FILES_BYTE_ACCESS_H_
#define MORVIT_SERVICES_FILES_BYTE_ACCESS_H_

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "services/files/file_table.h"
#include "services/files/target_undo.h"
#include "services/platform/fetch_ahead.h"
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
  // The code of the byte at `position`, as ReadBytesAt reads a one-character
  // text. A byte the mapping holds is copied in place; any other read, and
  // any failure, goes ReadBytesAt's way.
  int ReadByteAt(int file_number, int32_t position) {
    if (position > 0) {
      OpenFileRecord& record = table_.ByteAccess(file_number);
      const volatile std::sig_atomic_t* fault = record.mapping_fault_flag;
      const auto start = static_cast<size_t>(position) - 1;
      if (fault != nullptr && start < record.mapping.size) {
        // Both reads volatile, so that the flag is read after the byte
        // whose fault would raise it.
        const volatile char* bytes = record.mapping.data;
        const auto byte = static_cast<uint8_t>(bytes[start]);
        if (*fault == 0) {
          // Where a one-byte read leaves the file's position; it stays
          // below the position limit, as any int32_t position does.
          record.position = position;
          return byte;
        }
      }
    }
    std::string text(1, '\0');
    ReadBytesAt(file_number, position, &text);
    return static_cast<uint8_t>(text[0]);
  }
  // Fetches the memory of the mapped byte at `position` ahead of a read:
  // a prefetch, which can neither fault nor change anything.
  void PrefetchByteAt(int file_number, int32_t position) {
    const OpenFileRecord* record = table_.Lookup(file_number);
    if (record == nullptr || record->mode != FileMode::kByteAccess || position <= 0) return;
    const auto start = static_cast<size_t>(position) - 1;
    if (start < record->mapping.size) FetchAhead(record->mapping.data + start);
  }
  // Writes the text at `position`. A write the file takes only part of
  // closes the file, then raises "Disk full" (or "Device I/O error" on a
  // character device, which a terminal short of one byte is not).
  void WriteBytesAt(int file_number, int32_t position, std::string_view text);
  // From now on, the writes into the disk file's mapped bytes go through a
  // writable mapping of them where the platform gives one: for a run of
  // many small writes into few pages. A write the mapping cannot take is
  // made again as a positioned write, whose outcome stands, and so is
  // every later one.
  void WriteThroughMapping(OpenFileRecord& record);
  // The n bytes of the record's mapping from `start` on into `into`: in
  // place where the platform names a fault flag for the mapping, calling
  // the platform only to report a fault, else through the platform.
  // REQUIRES: start + n <= record.mapping.size.
  PlatformError ReadMapped(const OpenFileRecord& record, size_t start, char* into, size_t n) {
    const volatile std::sig_atomic_t* fault = record.mapping_fault_flag;
    if (fault != nullptr) {
      std::memcpy(into, record.mapping.data + start, n);
      if (*fault == 0) return PlatformError{};
    }
    return platform_.ReadMapping(record.mapping, start, into, n);
  }

 private:
  Platform& platform_;
  SignalPoll poll_signals_;
  FileTable& table_;
  TargetUndo& undo_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_BYTE_ACCESS_H_
