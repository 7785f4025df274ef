/*
 * Delivers a patch data file step by step, taking plain-form fields straight from the buffered
 * bytes where it can and falling back to the field reader's general reads where it cannot.
 * ReadHead comes first for each record and may also fill ahead_ and queue_; ReadFields and the
 * value calls then hand those out, or read what was not taken. Numbers are folded into the
 * fingerprint when they are delivered, not when they are taken ahead, so both routes give the same
 * fingerprint.
 */
#include "patch/record_reader.h"

#include <algorithm>
#include <bit>

#include "patch/record_fields.h"

namespace morvit {

void RecordReader::ReadHeader(Header* header) {
  // A file read again from its start holds other bytes where a head was
  // seen.
  next_head_seen_ = false;
  fields_.BeginReadingStatement(file_);
  fields_.ReadTextField(&header->source);
  fields_.ReadTextField(&header->attribution);
  fields_.EndReadingStatement();
}

void RecordReader::ReadHead(Record* record) {
  // Whatever was taken ahead for the previous record is dropped here, so values not asked for by
  // now are never delivered from the queue.
  values_left_ = 0;
  next_queued_ = queued_ = 0;
  fields_ahead_ = false;
  next_position_seen_ = false;
  const bool head_seen = next_head_seen_;
  next_head_seen_ = false;
  fields_.BeginReadingStatement(file_);
  PlainFieldScan scan = fields_.BeginPlainScan();
  std::string_view label;
  bool kind_taken = false;
  bool label_taken = false;
  // The seen head counts only if the scan stands exactly where that head began; otherwise kind and
  // label are scanned afresh.
  if (head_seen && scan.Mark() == next_head_.at) {
    // Nothing was read since the head was seen, so the bytes there are
    // still the ones it was taken from.
    record->kind = next_head_.kind;
    label = next_head_.label;
    scan.Rewind(next_head_.after);
    kind_taken = label_taken = true;
  } else {
    kind_taken = scan.TakeShort(&record->kind);
    label_taken = kind_taken && scan.TakeText(&label);
  }
  if (label_taken) {
    if (keeping_labels_) {
      record->label.assign(label);
    } else {
      record->label.clear();
    }
    TakeAhead(&scan, record->kind);
  }
  fields_.EndPlainScan(scan);
  // A kind the scan took is not read again: only the parts it could not take go through the
  // general reads.
  if (!kind_taken) fields_.ReadShortField(&record->kind);
  if (!label_taken) {
    if (keeping_labels_) {
      fields_.ReadTextField(&record->label);
    } else {
      fields_.SkipTextField();
      record->label.clear();
    }
  }
  fields_.EndReadingStatement();
  Fold(static_cast<uint16_t>(record->kind));
}

void RecordReader::TakeAhead(PlainFieldScan* scan, int16_t kind) {
  const std::span<const RecordField> fields = FieldsOfKind(kind);
  if (fields.empty()) return;
  const char* const mark = scan->Mark();
  for (const RecordField& field : fields) {
    const bool taken = field.single != nullptr ? scan->TakeSingle(&(ahead_.*field.single))
                                               : scan->TakeShort(&(ahead_.*field.whole));
    // All or none: after a partial take the scan goes back to the first field, and fields_ahead_
    // stays false, so ReadFields reads them all in turn.
    if (!taken) {
      scan->Rewind(mark);
      return;
    }
  }
  fields_ahead_ = true;
  ahead_.kind = kind;
  if (!ahead_.IsByteRecord() || ahead_.count <= 0) {
    SeeNextPosition(scan);
    return;
  }
  // With a count of 70, 64 values are queued here and the last 6 are left to QueueValues; the next
  // record is then not looked at, since the scan has not reached it.
  const size_t wanted = std::min(static_cast<size_t>(ahead_.count), kQueueSize);
  while (queued_ < wanted && scan->TakeShort(&queue_[queued_])) ++queued_;
  if (queued_ == static_cast<size_t>(ahead_.count)) SeeNextPosition(scan);
}

void RecordReader::SeeNextPosition(PlainFieldScan* scan) {
  const char* const mark = scan->Mark();
  int16_t kind = 0;
  std::string_view label;
  // A next record whose kind has no fields gives neither a kept head nor a hint.
  if (scan->TakeShort(&kind) && !FieldsOfKind(kind).empty() && scan->TakeText(&label)) {
    next_head_seen_ = true;
    next_head_ = {mark, scan->Mark(), kind, label};
    next_position_seen_ = scan->PeekPagePosition(&next_position_);
  }
  scan->Rewind(mark);
}

void RecordReader::ReadFields(Record* record) {
  if (fields_ahead_) {
    VisitFieldsOfKind(record->kind, [&](const RecordField& field) {
      if (field.single != nullptr) {
        record->*field.single = ahead_.*field.single;
        Fold(std::bit_cast<uint32_t>(ahead_.*field.single));
      } else {
        record->*field.whole = ahead_.*field.whole;
        Fold(static_cast<uint16_t>(ahead_.*field.whole));
      }
    });
    fields_ahead_ = false;
  } else {
    ReadFieldsInTurn(record, FieldsOfKind(record->kind));
  }
  values_left_ = record->IsByteRecord() ? record->count : 0;
}

void RecordReader::ReadFieldsInTurn(Record* record, std::span<const RecordField> fields) {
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
    // A run longer than the array is cut; the outer loop goes on with the rest.
    run = std::min(run, kQueueSize);
    fields_.BeginReadingStatement(file_);
    const size_t taken = fields_.ReadPlainShortFields(taken_values, run);
    fields_.EndReadingStatement();
    // If the scan took 1 of 3 fields, the other two are read singly, so an error rises at its own
    // field.
    for (size_t k = 0; k < run; ++k, ++i) {
      if (k < taken) {
        record->*fields[i].whole = taken_values[k];
        Fold(static_cast<uint16_t>(taken_values[k]));
      } else {
        record->*fields[i].whole = ReadShort();
      }
    }
  }
}

void RecordReader::QueueValues() {
  // Emptied before the early return, so that ReadValue finds nothing queued and reads the value
  // itself.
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
