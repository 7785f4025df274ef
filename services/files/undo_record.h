// What it takes to put a target back as it was before a changing pass, and
// the form in which it is kept in the undo file beside the target.
//
// An UndoRecord names the target by its identity (device and inode), holds
// its size before the changes, the largest size the changes can give it,
// whether the run created it, and every range of positions the changes
// write with the bytes that stood there. Ranges at or past the original
// end carry no bytes: cutting the file back to its original size undoes
// them.
//
// The undo file is the record encoded as below, all integers little-endian,
// so that a file written on one machine reads the same on another:
//
//   offset  size  field
//   0       8     "MORVUNDO"
//   8       4     format version, 1
//   12      8     device number of the target
//   20      8     inode number of the target
//   28      8     original size in bytes
//   36      8     planned size: the largest size the changes can leave
//   44      1     flags: bit 0 set when the run created the target
//   45      4     number of ranges, n
//   49      ...   n ranges, in increasing order of offset, not overlapping:
//                 offset (4, 0-based), length (4), then length bytes
//   end-4   4     CRC-32 (IEEE 802.3) of every byte before it

#ifndef MORVIT_SERVICES_FILES_UNDO_RECORD_H_
#define MORVIT_SERVICES_FILES_UNDO_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
  uint64_t original_size = 0;
  // REQUIRES: planned_size >= original_size.
  uint64_t planned_size = 0;
  bool created = false;
  // In increasing order, not overlapping, each inside the original size.
  std::vector<UndoRange> ranges;
  // The original bytes of the ranges, one range after the other.
  std::string original_bytes;

  bool operator==(const UndoRecord&) const = default;

  // True when a file with this identity and size can be the one the record
  // was made for, in any state its changes can leave it in: same device and
  // inode, and a size from the original one up to the planned one.
  bool Fits(uint64_t file_device, uint64_t file_inode, uint64_t file_size) const;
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
