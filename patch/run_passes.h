// The verify-then-change run: two passes over the patch data file, the
// first checking that the target holds every record's identifier byte and
// writing nothing, the second checking again and writing.
//
// The verifying pass also plays the changing pass through on an overlay of
// the writes it would make, and checks every identifier against the byte
// the changing pass will find there. So the changing pass cannot meet a
// mismatch of its own: a patch data file is either refused before anything
// is written or applied whole (a failing disk or device aside).
//
// That holds only if the changing pass reads the fields the verifying pass
// checked. A disk file is read once for both passes, but a device (KYBD:,
// COM1:) is read again; so the changing pass holds what it reads against
// what the verifying pass read, before every target access and every
// write, and ends with "Device I/O error" at the first difference.

#ifndef MORVIT_PATCH_RUN_PASSES_H_
#define MORVIT_PATCH_RUN_PASSES_H_

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/console/console.h"
#include "services/files/files.h"
#include "services/input/field_reader.h"

namespace morvit {

class PatchRun {
 public:
  PatchRun(Console& console, Files& files) : console_(console), files_(files), reader_(files) {}

  // Both passes. Returns when both are complete; every refusal and failure
  // ends the program inside.
  void RunPasses(const std::string& target_name, const std::string& data_name, int16_t deviation);

 private:
  static constexpr int kTargetFile = 1;
  static constexpr int kDataFile = 2;

  // Opens both files, reads and checks the header, shows the pass.
  void BeginPass();
  // Reads one record and acts on it. False after the end record.
  bool RunRecord();
  // `patches`: a patch record, which writes in the changing pass, as
  // opposed to a check record.
  void RunByteRecord(bool patches);
  void RunDisplacementRecord(bool patches);
  [[noreturn]] void ReportIdentifierError();

  // The byte position a record field names once the deviation is applied.
  // Raises "Overflow" when the field is past the 32-bit positions.
  int64_t Adjusted(float value) const;
  // Raises "Bad record number" outside the positions that page.offset
  // values carry exactly.
  static int32_t CheckedPosition(int64_t adjusted);
  // The byte the changing pass will find at `position`: what the target
  // holds there with the writes of earlier records on top.
  int ByteAfterEarlierWrites(int32_t position, int target_byte) const;
  // REQUIRES: position >= 1.
  void AddToOverlay(int32_t position, uint8_t byte);
  int16_t ReadShort();
  float ReadSingle();
  // Folds a numeric field just read into the fingerprint of the fields.
  void Fold(uint32_t field);
  // The verifying pass notes the fingerprint of every field read so far;
  // the changing pass raises "Device I/O error" where its own differs.
  void CheckSameFieldsAsVerified();

  Console& console_;
  Files& files_;
  FieldReader reader_;

  std::string target_name_;
  std::string data_name_;
  int16_t deviation_ = 0;
  bool verifying_ = true;
  // Counts every record read, the end record included, in both passes.
  int32_t record_counter_ = 0;
  // The most recent record's position and identifier, for the error line.
  float position_ = 0;
  int16_t identifier_ = 0;
  std::string probe_ = "X";
  // The writes the changing pass will make, by byte position, in 256-byte
  // chunks made as the writes reach them: a few bytes per byte written
  // where a map would spend dozens, and a run of many records then fits in
  // little memory.
  struct OverlayChunk {
    std::array<uint8_t, 256> bytes;
    std::bitset<256> written;
  };
  std::vector<std::unique_ptr<OverlayChunk>> overlay_;
  // The fields of this pass so far, folded; and the verifying pass's value
  // of it at each check, in order.
  uint64_t fields_fingerprint_ = 0;
  std::vector<uint64_t> verified_fingerprints_;
  size_t next_fingerprint_ = 0;
};

}  // namespace morvit

#endif  // MORVIT_PATCH_RUN_PASSES_H_
