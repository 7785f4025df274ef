// The records of a workload as the binary list that generate_workload.py
// writes (records.bin), for the floors that parse no text: bench/floor.cc
// and bench/durable_floor.cc.
//
// records.bin: a little-endian uint32 record count, then per record a
// uint32 identifier offset (0-based), a uint8 identifier, a uint8 flag that
// is 1 when the record writes, a uint16 byte count, a uint32 write offset
// (0-based), and the bytes.

#ifndef MORVIT_BENCH_FLOOR_RECORDS_H_
#define MORVIT_BENCH_FLOOR_RECORDS_H_

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace floor_records {

struct Record {
  uint32_t identifier_offset;
  uint8_t identifier;
  bool writes;
  uint32_t write_offset;
  const char* bytes;  // into the list the records were read from
  uint16_t count;
};

inline uint32_t Little(const char* p, int n) {
  uint32_t value = 0;
  for (int i = n - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(p[i]);
  return value;
}

// Reads the list at `path` into `list` and its records into `records`,
// whose bytes point into `list`. Returns false when the list is cut short.
inline bool ReadRecords(const char* path, std::vector<char>* list, std::vector<Record>* records) {
  std::ifstream in(path, std::ios::binary);
  list->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (list->size() < 4) return false;
  records->resize(Little(list->data(), 4));
  size_t at = 4;
  for (Record& record : *records) {
    if (at + 12 > list->size()) return false;
    const char* p = list->data() + at;
    record = {Little(p, 4), static_cast<uint8_t>(p[4]),
              p[5] != 0,    Little(p + 8, 4),
              p + 12,       static_cast<uint16_t>(Little(p + 6, 2))};
    at += 12 + record.count;
    if (at > list->size()) return false;
  }
  return true;
}

}  // namespace floor_records

#endif  // MORVIT_BENCH_FLOOR_RECORDS_H_
