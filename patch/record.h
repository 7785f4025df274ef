// A patch data file as values: its header, and its records one at a time.
//
// A record begins with a head of two fields, its kind and a free label.
// Byte records (kinds 0 and 1) go on with a position, an identifier, an
// offset and a count, and then `count` values, one byte each; displacement
// records (kinds 2 and 3) with a position, an identifier and a target; the
// end record (999) with nothing. Positions and targets are page.offset
// values as written, before the deviation is applied.

#ifndef MORVIT_PATCH_RECORD_H_
#define MORVIT_PATCH_RECORD_H_

#include <cstdint>
#include <string>

namespace morvit {

inline constexpr int16_t kByteCheckRecord = 0;
inline constexpr int16_t kBytePatchRecord = 1;
inline constexpr int16_t kDisplacementCheckRecord = 2;
inline constexpr int16_t kDisplacementPatchRecord = 3;
inline constexpr int16_t kEndRecord = 999;

struct Header {
  std::string source;
  std::string attribution;
};

// The fields of the record read last. A field the record's kind does not
// have keeps the value of the last record that had it, so that a message
// about a record of an unknown kind can still name the position and
// identifier read before it.
struct Record {
  int16_t kind = 0;
  std::string label;
  float position = 0;
  int16_t identifier = 0;
  int16_t offset = 0;  // byte records
  int16_t count = 0;   // byte records; 0 or less: no values
  float target = 0;    // displacement records

  bool IsByteRecord() const { return kind == kByteCheckRecord || kind == kBytePatchRecord; }
  bool IsDisplacementRecord() const {
    return kind == kDisplacementCheckRecord || kind == kDisplacementPatchRecord;
  }
  bool IsEnd() const { return kind == kEndRecord; }
  // Kinds 1 and 3, which write in the changing pass; kinds 0 and 2 only
  // check.
  bool Writes() const { return kind == kBytePatchRecord || kind == kDisplacementPatchRecord; }
};

}  // namespace morvit

#endif  // MORVIT_PATCH_RECORD_H_
