#include "patch/record_log.h"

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
  source_.ReadHeader(header);
  log_.header_ = *header;
}

void RecordLog::Recorder::ReadHead(Record* record) {
  source_.ReadHead(record);
  log_.PutShort(record->kind);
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
}

void RecordLog::Replay::ReadHead(Record* record) {
  record->kind = log_.TakeShort(&next_);
  record->label.clear();
  kind_ = record->kind;
}

bool RecordLog::Replay::NextPositionHint(int32_t* position) const {
  if (FieldsOfKind(kind_).empty()) return false;
  Place ahead = next_;
  int16_t count = 0;
  VisitFieldsOfKind(kind_, [&](const RecordField& field) {
    if (field.single != nullptr) {
      log_.TakeSingle(&ahead);
    } else if (field.whole == &Record::count) {
      count = log_.TakeShort(&ahead);
    } else {
      log_.TakeShort(&ahead);
    }
  });
  if ((kind_ == kByteCheckRecord || kind_ == kBytePatchRecord) && count > 0) {
    log_.SkipShorts(&ahead, static_cast<size_t>(count));
  }
  if (FieldsOfKind(log_.TakeShort(&ahead)).empty()) return false;
  // Only values that convert without the full conversion, which may raise.
  const float value = log_.TakeSingle(&ahead);
  if (!(value >= kSmallestQuickPageOffset) || !(value < kPastLargestQuickPageOffset)) return false;
  *position = PageOffsetToPosition(value);
  return true;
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
