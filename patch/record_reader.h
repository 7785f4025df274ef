// Reads a patch data file into Header and Record values through the field
// reader, field by field in the file's order and in the reading statements
// the format groups them in: the two header fields together, the kind and
// the label of a record together, every other field in a statement of its
// own. Nothing is read ahead: a record's head, its fields and each of its
// values are read when asked for, so that whoever reads a file this way
// meets each error of the field reader (a missing field, a number out of
// range) at the same field as the run does.
//
// The run uses it in both passes; so does any tool that needs to read a
// data file exactly as the run reads it.

#ifndef MORVIT_PATCH_RECORD_READER_H_
#define MORVIT_PATCH_RECORD_READER_H_

#include <cstdint>

#include "patch/record.h"
#include "patch/record_source.h"
#include "services/input/field_reader.h"

namespace morvit {

class RecordReader final : public RecordSource {
 public:
  // `file_number`: the data file, open for sequential reading.
  RecordReader(FieldReader& fields, int file_number) : fields_(fields), file_(file_number) {}

  // Source and attribution, in one reading statement.
  void ReadHeader(Header* header) override;
  // Kind and label, in one reading statement.
  void ReadHead(Record* record) override;
  // The fields after the head that the record's kind has (none for the end
  // record and for unknown kinds), each in a reading statement of its own.
  void ReadFields(Record* record) override;
  // One value of a byte record, in a reading statement of its own. The
  // caller asks for exactly `count` of them, after the head and fields.
  int16_t ReadValue() override { return ReadShort(); }

  // Every numeric field read since the last ResetFingerprint, folded into
  // one number: two readings of a file that agree in it read the same
  // numbers (texts are left out; they do not change what is written).
  uint64_t fingerprint() const { return fingerprint_; }
  void ResetFingerprint() { fingerprint_ = 0; }
  // Whether the numbers read are folded into the fingerprint at all (they
  // are unless told otherwise); a reader whose fingerprint nobody asks for
  // saves the work.
  void SetFingerprinting(bool on) { fingerprinting_ = on; }

 private:
  int16_t ReadShort() {
    int16_t value = 0;
    fields_.BeginReadingStatement(file_);
    fields_.ReadShortField(&value);
    fields_.EndReadingStatement();
    Fold(static_cast<uint16_t>(value));
    return value;
  }
  float ReadSingle();
  void Fold(uint32_t field) {
    if (!fingerprinting_) return;
    fingerprint_ = (fingerprint_ ^ field) * 0x9E3779B97F4A7C15u;
    fingerprint_ ^= fingerprint_ >> 29;
  }

  FieldReader& fields_;
  const int file_;
  uint64_t fingerprint_ = 0;
  bool fingerprinting_ = true;
};

}  // namespace morvit

#endif  // MORVIT_PATCH_RECORD_READER_H_
