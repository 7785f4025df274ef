#include "patch/record_log.h"

#include <cstring>

#include "patch/page_offset.h"
#include "patch/record_fields.h"

namespace morvit {

size_t RecordLog::size() const {
  size_t total = 0;
  for (size_t i = 0; i < chunks_.size(); ++i) {
    total += static_cast<size_t>(ChunkEnd(i) - chunks_[i].bytes.get());
  }
  return total;
}

void RecordLog::NewChunk() {
  if (!chunks_.empty())
    chunks_.back().size = static_cast<size_t>(put_ - chunks_.back().bytes.get());
  chunks_.push_back({std::make_unique_for_overwrite<char[]>(kChunkSize), 0});
  put_ = chunks_.back().bytes.get();
  put_end_ = put_ + (kChunkSize - kLongestEntry + 1);
}

void RecordLog::NextChunk(Place* place) const {
  if (place->started) {
    place->end = ChunkEnd(place->chunk);
    if (place->at != place->end) return;
    ++place->chunk;
  }
  place->started = true;
  place->at = chunks_[place->chunk].bytes.get();
  place->end = ChunkEnd(place->chunk);
}

void RecordLog::Recorder::ReadHeader(Header* header) {
  // A new recording: the places kept were in the log as it was.
  this_record_slot_ = next_record_slot_ = nullptr;
  source_.ReadHeader(header);
  log_.header_ = *header;
}

void RecordLog::Recorder::ReadHead(Record* record) {
  source_.ReadHead(record);
  log_.PutShort(record->kind);
  // The next record's position goes here once its fields are read, so that
  // the replay has it with this head instead of stepping over this
  // record's fields and values to it.
  this_record_slot_ = next_record_slot_;
  next_record_slot_ = log_.PutPosition(0);
}

void RecordLog::Recorder::ReadFields(Record* record) {
  source_.ReadFields(record);
  VisitFieldsOfKind(record->kind, [&](const RecordField& field) {
    if (field.single != nullptr) {
      log_.PutSingle(record->*field.single);
    } else {
      log_.PutShort(record->*field.whole);
    }
  });
  // Every kind with fields has its page.offset first. Only values that
  // convert without the full conversion (which may raise) are hinted.
  const float value = record->position;
  if (this_record_slot_ == nullptr || FieldsOfKind(record->kind).empty() ||
      !(value >= kSmallestQuickPageOffset) || !(value < kPastLargestQuickPageOffset)) {
    return;
  }
  const int32_t position = PageOffsetToPosition(value);
  std::memcpy(this_record_slot_, &position, sizeof position);
}

void RecordLog::Replay::ReadHead(Record* record) {
  record->kind = log_.TakeShort(&next_);
  next_position_ = log_.TakePosition(&next_);
  record->label.clear();
}

void RecordLog::Replay::ReadFields(Record* record) {
  VisitFieldsOfKind(record->kind, [&](const RecordField& field) {
    if (field.single != nullptr) {
      record->*field.single = log_.TakeSingle(&next_);
    } else {
      record->*field.whole = log_.TakeShort(&next_);
    }
  });
}

}  // namespace morvit
