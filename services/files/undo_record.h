// What it takes to put a target back as it was before a changing pass, and
// the form in which it is kept in the undo file.
//
// An UndoRecord names the target by its identity (device, inode and, where
// the file system keeps one, birth time), holds its size before the
// changes, the largest size the changes can give it, whether the run
// created it, and every range of positions the changes write, with the
// bytes that stood there and the bytes the changes leave there. Ranges at
// or past the original end carry no original bytes: cutting the file back
// to its original size undoes them. The new bytes are what tells a file
// that a stopped run left half-changed from any other file: every byte of
// every range holds its original byte or its new one (past the original
// end also a zero, not yet written), except at the positions the changes
// write more than once with different bytes, which may hold anything.
//
// The undo file is the record encoded as below, all integers little-endian,
// so that a file written on one machine reads the same on another:
//
//   offset  size  field
//   0       8     "MORVUNDO"
//   8       4     format version, 2
//   12      8     device number of the target
//   20      8     inode number of the target
//   28      8     birth time of the target, nanoseconds since 1970 (0: none)
//   36      8     original size in bytes
//   44      8     planned size: the largest size the changes can leave
//   52      1     flags: bit 0 set when the run created the target
//   53      4     number of ranges, n
//   57      ...   n ranges, in increasing order of offset, not overlapping:
//                 offset (4, 0-based), length (4), the original bytes (as
//                 many of length as lie before the original size), then
//                 length new bytes
//   ...     4     number of positions written more than once, m
//   ...     4m    those offsets, increasing
//   end-4   4     CRC-32 (IEEE 802.3) of every byte before it

#ifndef MORVIT_SERVICES_FILES_UNDO_RECORD_H_
#define MORVIT_SERVICES_FILES_UNDO_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/platform/platform.h"

namespace morvit {

// A run of consecutive 0-based offsets.
struct UndoRange {
  uint32_t offset = 0;
  uint32_t length = 0;
  bool operator==(const UndoRange&) const = default;
};

struct UndoRecord {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t birth_time = 0;
  uint64_t original_size = 0;
  // REQUIRES: planned_size >= original_size.
  uint64_t planned_size = 0;
  bool created = false;
  // In increasing order, not overlapping, each ending by the planned size.
  std::vector<UndoRange> ranges;
  // The original bytes of the ranges, one range after the other, each cut
  // at the original size.
  std::string original_bytes;
  // The new bytes of the ranges, one range after the other, whole.
  std::string new_bytes;
  // Offsets written more than once with different bytes, increasing.
  std::vector<uint32_t> rewritten;

  bool operator==(const UndoRecord&) const = default;

  // How many of a range's bytes have an original byte.
  uint64_t OriginalLength(const UndoRange& range) const;

  // True when a file with this identity, birth time and size can be the
  // one the record was made for, in any state its changes can leave it
  // in: same device and inode, the same birth time where both know one,
  // and a size from the original one up to the planned one.
  bool Fits(const FileIdentity& file, int64_t file_birth_time) const;
  // True when `bytes`, the file's bytes from offset 0 on (a file shorter
  // than the planned size gives fewer), hold in every range only original
  // or new bytes, as a run stopped anywhere leaves them. `read(offset, n,
  // into)` gives the file's n bytes from offset on, fewer at its end;
  // false from it is a failure, which gives false.
  bool HoldsOnlyItsBytes(
      const std::function<bool(uint64_t offset, size_t n, std::string* into)>& read) const;
};

// The record in the undo file's form, handed to `sink` in pieces of about
// `piece_size` bytes, in order, so that a large record never needs a second
// copy in memory. Stops, returning false, when the sink returns false.
bool EncodeUndoRecordInPieces(const UndoRecord& record, size_t piece_size,
                              const std::function<bool(std::string_view)>& sink);
// The whole undo file's bytes at once.
std::string EncodeUndoRecord(const UndoRecord& record);

enum class UndoDecoding {
  kDecoded,
  // Not in this format at all (the name was taken by some other file), or
  // a later version of it.
  kNotAnUndoFile,
  // The form is right but the bytes are not: cut short, checksum wrong,
  // ranges out of order. Never played back.
  kDamaged,
};
UndoDecoding DecodeUndoRecord(std::string_view bytes, UndoRecord* record);

// CRC-32 as in IEEE 802.3 (reflected, polynomial 0xEDB88320), continued
// from `crc` (0 to begin).
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_UNDO_RECORD_H_
