#include "patch/record_log.h"

#include "patch/record_fields.h"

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
  for (const RecordField& field : FieldsOfKind(record->kind)) {
    if (field.single != nullptr) {
      log_.Put(record->*field.single);
    } else {
      log_.Put(record->*field.whole);
    }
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
  for (const RecordField& field : FieldsOfKind(record->kind)) {
    if (field.single != nullptr) {
      record->*field.single = log_.Take<float>(&next_);
    } else {
      record->*field.whole = log_.Take<int16_t>(&next_);
    }
  }
}

}  // namespace morvit
