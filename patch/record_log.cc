#include "patch/record_log.h"

#include "patch/record_fields.h"

namespace morvit {

size_t RecordLog::size() const {
  size_t total = 0;
  for (const Chunk& chunk : chunks_) total += chunk.size;
  return total;
}

void RecordLog::NewChunk() {
  chunks_.push_back({std::make_unique_for_overwrite<char[]>(kChunkSize), 0});
}

void RecordLog::Recorder::ReadHeader(Header* header) {
  source_.ReadHeader(header);
  log_.header_ = *header;
}

void RecordLog::Recorder::ReadHead(Record* record) {
  source_.ReadHead(record);
  log_.PutShort(record->kind);
}

void RecordLog::Recorder::ReadFields(Record* record) {
  source_.ReadFields(record);
  for (const RecordField& field : FieldsOfKind(record->kind)) {
    if (field.single != nullptr) {
      log_.PutSingle(record->*field.single);
    } else {
      log_.PutShort(record->*field.whole);
    }
  }
}

void RecordLog::Replay::ReadHead(Record* record) {
  record->kind = log_.TakeShort(&next_);
  record->label.clear();
}

void RecordLog::Replay::ReadFields(Record* record) {
  for (const RecordField& field : FieldsOfKind(record->kind)) {
    if (field.single != nullptr) {
      record->*field.single = log_.TakeSingle(&next_);
    } else {
      record->*field.whole = log_.TakeShort(&next_);
    }
  }
}

}  // namespace morvit
