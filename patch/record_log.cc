#include "patch/record_log.h"

namespace morvit {

void RecordLog::Recorder::ReadHeader(Header* header) {
  source_.ReadHeader(header);
  log_.header_ = *header;
}

void RecordLog::Recorder::ReadHead(Record* record) {
  source_.ReadHead(record);
  log_.Put(record->kind);
}

void RecordLog::Recorder::ReadFields(Record* record) {
  source_.ReadFields(record);
  if (record->IsByteRecord()) {
    log_.Put(record->position);
    log_.Put(record->identifier);
    log_.Put(record->offset);
    log_.Put(record->count);
  } else if (record->IsDisplacementRecord()) {
    log_.Put(record->position);
    log_.Put(record->identifier);
    log_.Put(record->target);
  }
}

int16_t RecordLog::Recorder::ReadValue() {
  const int16_t value = source_.ReadValue();
  log_.Put(value);
  return value;
}

void RecordLog::Replay::ReadHead(Record* record) {
  record->kind = log_.Take<int16_t>(&next_);
  record->label.clear();
}

void RecordLog::Replay::ReadFields(Record* record) {
  if (record->IsByteRecord()) {
    record->position = log_.Take<float>(&next_);
    record->identifier = log_.Take<int16_t>(&next_);
    record->offset = log_.Take<int16_t>(&next_);
    record->count = log_.Take<int16_t>(&next_);
  } else if (record->IsDisplacementRecord()) {
    record->position = log_.Take<float>(&next_);
    record->identifier = log_.Take<int16_t>(&next_);
    record->target = log_.Take<float>(&next_);
  }
}

}  // namespace morvit
