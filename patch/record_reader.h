// Reads a patch data file into Header and Record values through the field
// reader, field by field in the file's order and in the reading statements
// the format groups them in: the two header fields together, the kind and
// the label of a record together, every other field in a statement of its
// own. Nothing is read ahead: a record's head, its fields and each of its
// values are read when asked for, so that whoever reads a file this way
// meets each error of the field reader (a missing field, a number out of
// range) at the same field as the run does.
//
// Where a record's fields and values lie in the bytes already buffered, in
// the plain forms of the field reader (PlainFieldScan), they are taken in
// one pass with its head, ahead of being asked for. That reads nothing new
// from the file and raises nothing; the first field or value that needs the
// general rules is read, and raises, when it is asked for.
//
// The run uses it in both passes; so does any tool that needs to read a
// data file exactly as the run reads it.

#ifndef MORVIT_PATCH_RECORD_READER_H_
#define MORVIT_PATCH_RECORD_READER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "patch/record.h"
#include "patch/record_fields.h"
#include "patch/record_source.h"
#include "services/input/field_reader.h"

namespace morvit {

class RecordReader final : public RecordSource {
 public:
  // `file_number`: the data file, open for sequential reading.
  RecordReader(FieldReader& fields, int file_number) : fields_(fields), file_(file_number) {}

  // Source and attribution, in one reading statement.
  void ReadHeader(Header* header) override;
  // Kind and label, in one reading statement. Without labels kept (below)
  // the label is read and dropped, the record's left empty.
  void ReadHead(Record* record) override;
  // The fields after the head that the record's kind has (none for the end
  // record and for unknown kinds), each in a reading statement of its own.
  void ReadFields(Record* record) override;
  // One value of a byte record, in a reading statement of its own. The
  // caller asks for exactly `count` of them, after the head and fields.
  int16_t ReadValue() override {
    if (next_queued_ == queued_) QueueValues();
    --values_left_;
    if (next_queued_ == queued_) return ReadShort();
    const int16_t value = queue_[next_queued_++];
    Fold(static_cast<uint16_t>(value));
    return value;
  }

  // The values taken ahead and not yet asked for, up to `n`.
  size_t TakeReadyValues(int16_t* values, size_t n) override {
    const size_t taken = std::min(n, queued_ - next_queued_);
    for (size_t i = 0; i < taken; ++i) {
      values[i] = queue_[next_queued_ + i];
      Fold(static_cast<uint16_t>(values[i]));
    }
    next_queued_ += taken;
    values_left_ -= static_cast<int32_t>(taken);
    return taken;
  }

  bool NextPositionHint(int32_t* position) const override {
    if (!next_position_seen_) return false;
    *position = next_position_;
    return true;
  }

  // Whether ReadHead keeps the labels (it does unless told otherwise); a
  // reader whose labels nobody looks at saves copying them.
  void SetKeepingLabels(bool on) { keeping_labels_ = on; }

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
  // The fields as the field reader reads them, one after another.
  void ReadFieldsInTurn(Record* record, std::span<const RecordField> fields);
  // Takes as many of the values left as lie in the buffer in plain forms,
  // up to a queue's worth.
  void QueueValues();
  // After the head: the fields of a record of `kind`, all or none, and then
  // as many of its values as the queue holds, as far as `scan` takes them.
  void TakeAhead(PlainFieldScan* scan, int16_t kind);
  // After TakeAhead took the whole of a record: the next record's head and
  // position, on trial, where they are plain; `scan` is left as it was.
  // The head is kept for the next ReadHead, which takes it from there when
  // the file was not read in between.
  void SeeNextPosition(PlainFieldScan* scan);
  void Fold(uint32_t field) {
    if (!fingerprinting_) return;
    fingerprint_ = (fingerprint_ ^ field) * 0x9E3779B97F4A7C15u;
    fingerprint_ ^= fingerprint_ >> 29;
  }

  FieldReader& fields_;
  const int file_;
  uint64_t fingerprint_ = 0;
  bool fingerprinting_ = true;
  bool keeping_labels_ = true;
  // The fields of the record last read, taken with its head.
  bool fields_ahead_ = false;
  Record ahead_;
  // The position of the record after the one last read, seen on trial
  // past everything of it that was taken ahead.
  bool next_position_seen_ = false;
  int32_t next_position_ = 0;
  // The head of the record after the one last read, seen with its
  // position: where in the buffered bytes it begins and ends, and what it
  // holds (the label a view of those bytes).
  struct SeenHead {
    const char* at = nullptr;
    const char* after = nullptr;
    int16_t kind = 0;
    std::string_view label;
  };
  bool next_head_seen_ = false;
  SeenHead next_head_;
  // The values of the byte record last read not yet asked for, and those
  // of them taken ahead: queue_[next_queued_, queued_).
  int32_t values_left_ = 0;
  static constexpr size_t kQueueSize = 64;
  int16_t queue_[kQueueSize];
  size_t next_queued_ = 0;
  size_t queued_ = 0;
};

}  // namespace morvit

#endif  // MORVIT_PATCH_RECORD_READER_H_
