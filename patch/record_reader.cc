#include "patch/record_reader.h"

#include <algorithm>
#include <bit>

#include "patch/record_fields.h"

namespace morvit {

void RecordReader::ReadHeader(Header* header) {
  fields_.BeginReadingStatement(file_);
  fields_.ReadTextField(&header->source);
  fields_.ReadTextField(&header->attribution);
  fields_.EndReadingStatement();
}

void RecordReader::ReadHead(Record* record) {
  values_left_ = 0;
  next_queued_ = queued_ = 0;
  fields_.BeginReadingStatement(file_);
  fields_.ReadShortField(&record->kind);
  if (keeping_labels_) {
    fields_.ReadTextField(&record->label);
  } else {
    fields_.SkipTextField();
    record->label.clear();
  }
  fields_.EndReadingStatement();
  Fold(static_cast<uint16_t>(record->kind));
}

void RecordReader::ReadFields(Record* record) {
  const std::span<const RecordField> fields = FieldsOfKind(record->kind);
  for (size_t i = 0; i < fields.size();) {
    if (fields[i].single != nullptr) {
      record->*fields[i].single = ReadSingle();
      ++i;
      continue;
    }
    // The whole numbers that follow one another, in one pass where they
    // are plain; the rest one at a time.
    size_t run = 1;
    while (i + run < fields.size() && fields[i + run].whole != nullptr) ++run;
    int16_t taken_values[kQueueSize];
    run = std::min(run, kQueueSize);
    fields_.BeginReadingStatement(file_);
    const size_t taken = fields_.ReadPlainShortFields(taken_values, run);
    fields_.EndReadingStatement();
    for (size_t k = 0; k < run; ++k, ++i) {
      if (k < taken) {
        record->*fields[i].whole = taken_values[k];
        Fold(static_cast<uint16_t>(taken_values[k]));
      } else {
        record->*fields[i].whole = ReadShort();
      }
    }
  }
  values_left_ = record->IsByteRecord() ? record->count : 0;
}

void RecordReader::QueueValues() {
  next_queued_ = queued_ = 0;
  if (values_left_ <= 0) return;
  fields_.BeginReadingStatement(file_);
  queued_ =
      fields_.ReadPlainShortFields(queue_, std::min(static_cast<size_t>(values_left_), kQueueSize));
  fields_.EndReadingStatement();
}

float RecordReader::ReadSingle() {
  float value = 0;
  fields_.BeginReadingStatement(file_);
  fields_.ReadSingleField(&value);
  fields_.EndReadingStatement();
  Fold(std::bit_cast<uint32_t>(value));
  return value;
}

}  // namespace morvit
