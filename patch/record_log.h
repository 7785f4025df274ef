// What one reading of a data file delivered, kept so that a second reading
// of the same data can be replayed instead of scanning the text again.
//
// A RecordLog::Recorder passes every step of a RecordSource through and
// notes what it delivered; a RecordLog::Replay then delivers the same steps
// in the same order. Labels are not kept: nothing reads them. The replay
// can only be asked for what was recorded, in the same order, so a log
// serves a second pass over the same data that the first pass read to its
// end record.

#ifndef MORVIT_PATCH_RECORD_LOG_H_
#define MORVIT_PATCH_RECORD_LOG_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "patch/record.h"
#include "patch/record_source.h"

namespace morvit {

class RecordLog {
 public:
  class Recorder;
  class Replay;

  void Clear() {
    header_ = Header();
    bytes_.clear();
  }
  // The bytes the log holds for its records (not the header).
  size_t size() const { return bytes_.size(); }

 private:
  template <typename T>
  void Put(T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    bytes_.insert(bytes_.end(), bytes, bytes + sizeof value);
  }
  template <typename T>
  T Take(size_t* next) const {
    T value;
    std::memcpy(&value, bytes_.data() + *next, sizeof value);
    *next += sizeof value;
    return value;
  }

  Header header_;
  std::vector<char> bytes_;
};

class RecordLog::Recorder final : public RecordSource {
 public:
  Recorder(RecordSource& source, RecordLog& log) : source_(source), log_(log) {}

  void ReadHeader(Header* header) override;
  void ReadHead(Record* record) override;
  void ReadFields(Record* record) override;
  int16_t ReadValue() override;

 private:
  RecordSource& source_;
  RecordLog& log_;
};

class RecordLog::Replay final : public RecordSource {
 public:
  explicit Replay(const RecordLog& log) : log_(log) {}

  // Back to the first step.
  void Rewind() { next_ = 0; }

  void ReadHeader(Header* header) override { *header = log_.header_; }
  void ReadHead(Record* record) override;
  void ReadFields(Record* record) override;
  int16_t ReadValue() override { return log_.Take<int16_t>(&next_); }

 private:
  const RecordLog& log_;
  size_t next_ = 0;
};

}  // namespace morvit

#endif  // MORVIT_PATCH_RECORD_LOG_H_
