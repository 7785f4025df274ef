// Where the run takes a data file's records from: a RecordReader reading
// the text, or a RecordLog's replay of what an earlier reading delivered.

#ifndef MORVIT_PATCH_RECORD_SOURCE_H_
#define MORVIT_PATCH_RECORD_SOURCE_H_

#include <cstddef>
#include <cstdint>

#include "patch/record.h"

namespace morvit {

// The reading steps of a data file, asked for in the file's order: the
// header, then for each record its head, its fields and each of its values
// (see RecordReader).
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual void ReadHeader(Header* header) = 0;
  virtual void ReadHead(Record* record) = 0;
  virtual void ReadFields(Record* record) = 0;
  virtual int16_t ReadValue() = 0;
  // The next values, up to `n`, that are there without reading anything:
  // what ReadValue would return for them one after another, taken
  // together. 0 when the next value is not there yet: ReadValue reads it.
  virtual size_t TakeReadyValues(int16_t* values, size_t n) = 0;
  // After ReadHead: the byte position (before the deviation) that the
  // record after this one names, where it can be seen without reading
  // anything. A hint only, for the run to fetch ahead what it will look at
  // there; it moves nothing on.
  virtual bool NextPositionHint(int32_t* position) const = 0;
};

}  // namespace morvit

#endif  // MORVIT_PATCH_RECORD_SOURCE_H_
