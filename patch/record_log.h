// What one reading of a data file delivered, kept so that a second reading
// of the same data can be replayed instead of scanning the text again.
//
// A RecordLog::Recorder passes every step of a RecordSource through and
// notes what it delivered; a RecordLog::Replay then delivers the same steps
// in the same order, from about a byte per number. Labels are not kept:
// nothing reads them. The replay
// can only be asked for what was recorded, in the same order, so a log
// serves a second pass over the same data that the first pass read to its
// end record.

#ifndef MORVIT_PATCH_RECORD_LOG_H_
#define MORVIT_PATCH_RECORD_LOG_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "patch/record.h"
#include "patch/record_reader.h"
#include "patch/record_source.h"

namespace morvit {

class RecordLog {
 public:
  class Recorder;
  class Replay;

  void Clear() {
    header_ = Header();
    chunks_.clear();
    put_ = put_end_ = nullptr;
  }
  // The bytes the log holds for its records (not the header).
  size_t size() const;

 private:
  // The bytes are kept in chunks of this size, so that a growing log never
  // copies what it holds, nor holds room it does not use beyond its last
  // chunk. No entry is split between two chunks.
  static constexpr size_t kChunkSize = 64 * 1024;
  // The longest entry: a single-precision value or a byte position.
  static constexpr size_t kLongestEntry = 4;
  // A short integer is one byte when it lies in 0..254, as the kinds, the
  // identifiers, offsets, counts and byte values mostly do; any other is
  // this byte and its two bytes.
  static constexpr unsigned char kWideShort = 255;

  struct Chunk {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
  };
  // Where a replay is: the chunk, the next byte in it and the end of its
  // bytes as last looked at. Nowhere (no chunk yet) before the first.
  struct Place {
    size_t chunk = 0;
    const char* at = nullptr;
    const char* end = nullptr;
    bool started = false;
  };

  // Room for `n` bytes at the end, n <= kLongestEntry.
  char* Extend(size_t n) {
    if (put_ >= put_end_) NewChunk();
    char* room = put_;
    put_ += n;
    return room;
  }
  // Seals the last chunk and starts a new one.
  void NewChunk();
  // The end of the bytes chunk `i` holds (the last one's grows).
  const char* ChunkEnd(size_t i) const {
    return i + 1 == chunks_.size() ? put_ : chunks_[i].bytes.get() + chunks_[i].size;
  }
  // The entry at `place`, which moves past it.
  const char* Next(Place* place, size_t n) const {
    if (place->at == place->end) NextChunk(place);
    const char* entry = place->at;
    place->at += n;
    return entry;
  }
  // Moves `place` to the next chunk, or to the end of its own if it grew.
  void NextChunk(Place* place) const;
  void PutShort(int16_t value) {
    if (value >= 0 && value < kWideShort) {
      *Extend(1) = static_cast<char>(value);
      return;
    }
    char* entry = Extend(3);
    entry[0] = static_cast<char>(kWideShort);
    std::memcpy(entry + 1, &value, sizeof value);
  }
  int16_t TakeShort(Place* place) const {
    const auto first = static_cast<unsigned char>(*Next(place, 1));
    if (first != kWideShort) return first;
    int16_t value;
    std::memcpy(&value, Next(place, 2), sizeof value);
    return value;
  }
  // Puts n shorts as n PutShort calls would, without a room check for
  // each where the last chunk has room for them all.
  void PutShorts(const int16_t* values, size_t n) {
    if (put_ != nullptr && static_cast<size_t>(put_end_ - put_) >= 3 * n) {
      for (size_t i = 0; i < n; ++i) {
        const int16_t value = values[i];
        if (value >= 0 && value < kWideShort) {
          *put_++ = static_cast<char>(value);
        } else {
          put_[0] = static_cast<char>(kWideShort);
          std::memcpy(put_ + 1, &value, sizeof value);
          put_ += 3;
        }
      }
      return;
    }
    for (size_t i = 0; i < n; ++i) PutShort(values[i]);
  }
  // Takes n shorts as n TakeShort calls would, without a chunk-end check
  // for each where the chunk as last looked at holds them all.
  void TakeShorts(Place* place, int16_t* values, size_t n) const {
    if (place->at != nullptr && static_cast<size_t>(place->end - place->at) >= 3 * n) {
      const char* at = place->at;
      for (size_t i = 0; i < n; ++i) {
        const auto first = static_cast<unsigned char>(*at++);
        if (first != kWideShort) {
          values[i] = first;
        } else {
          std::memcpy(&values[i], at, sizeof values[i]);
          at += 2;
        }
      }
      place->at = at;
      return;
    }
    for (size_t i = 0; i < n; ++i) values[i] = TakeShort(place);
  }
  void PutSingle(float value) { std::memcpy(Extend(sizeof value), &value, sizeof value); }
  // A byte position, or 0 for none; its place, for changing it later.
  char* PutPosition(int32_t position) {
    char* entry = Extend(sizeof position);
    std::memcpy(entry, &position, sizeof position);
    return entry;
  }
  int32_t TakePosition(Place* place) const {
    int32_t position;
    std::memcpy(&position, Next(place, sizeof position), sizeof position);
    return position;
  }
  float TakeSingle(Place* place) const {
    float value;
    std::memcpy(&value, Next(place, sizeof value), sizeof value);
    return value;
  }

  Header header_;
  // Every chunk but the last has its size; the last is filled up to put_.
  std::vector<Chunk> chunks_;
  char* put_ = nullptr;
  // From here on the longest entry might not fit in the last chunk
  // (nullptr, as put_: no chunk yet).
  char* put_end_ = nullptr;
};

// Records what a RecordReader reads (the concrete reader, so that its steps
// are called directly, every value's among them).
class RecordLog::Recorder final : public RecordSource {
 public:
  Recorder(RecordReader& source, RecordLog& log) : source_(source), log_(log) {}

  void ReadHeader(Header* header) override;
  void ReadHead(Record* record) override;
  void ReadFields(Record* record) override;
  int16_t ReadValue() override {
    const int16_t value = source_.ReadValue();
    log_.PutShort(value);
    return value;
  }
  bool NextPositionHint(int32_t* position) const override {
    return source_.NextPositionHint(position);
  }
  size_t TakeReadyValues(int16_t* values, size_t n) override {
    const size_t taken = source_.TakeReadyValues(values, n);
    log_.PutShorts(values, taken);
    return taken;
  }

 private:
  RecordReader& source_;
  RecordLog& log_;
  // In the log, after the head before the one just read: the place that
  // this record's position fills; after the head just read: the next
  // record's. Chunks never move, so the places stay valid until the log is
  // cleared, which a recording starts with.
  char* this_record_slot_ = nullptr;
  char* next_record_slot_ = nullptr;
};

class RecordLog::Replay final : public RecordSource {
 public:
  explicit Replay(const RecordLog& log) : log_(log) {}

  // Back to the first step.
  void Rewind() { next_ = Place(); }

  void ReadHeader(Header* header) override { *header = log_.header_; }
  void ReadHead(Record* record) override;
  void ReadFields(Record* record) override;
  int16_t ReadValue() override { return log_.TakeShort(&next_); }
  // From the log, where the recording put it with the head: the position
  // that the next record's page.offset names, where that record has one
  // in the range converted without the full conversion.
  bool NextPositionHint(int32_t* position) const override {
    if (next_position_ <= 0) return false;
    *position = next_position_;
    return true;
  }
  // Every value asked for was logged: all `n` are there.
  size_t TakeReadyValues(int16_t* values, size_t n) override {
    log_.TakeShorts(&next_, values, n);
    return n;
  }

 private:
  const RecordLog& log_;
  Place next_;
  // The next record's position hinted after the record ReadHead read last;
  // 0 for none.
  int32_t next_position_ = 0;
};

}  // namespace morvit

#endif  // MORVIT_PATCH_RECORD_LOG_H_
