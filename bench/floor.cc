// The floor of the benchmarks: the least work a two-pass run can do while
// every write goes to the operating system at once. It takes the records as
// the binary list that generate_workload.py writes (records.bin), so it
// parses nothing, reads every identifier byte from a read-only mapping of
// the target, and makes one positioned write per written record. It prints
// nothing and makes no syncs (bench/text_floor.cc adds the text work,
// bench/durable_floor.cc the journal and its syncs).
//
//   floor TARGET RECORDS
//
// Exit status 0 when both passes are done, 1 on a mismatch, 2 on a failure.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/floor_records.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "floor: %s: %s\n", what, std::strerror(errno));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor TARGET RECORDS\n");
    return 2;
  }
  std::vector<char> list;
  std::vector<floor_records::Record> records;
  if (!floor_records::ReadRecords(argv[2], &list, &records)) return Fail("records");

  const int fd = open(argv[1], O_RDWR);
  if (fd < 0) return Fail("open");
  struct stat status;
  if (fstat(fd, &status) != 0) return Fail("fstat");
  const size_t size = static_cast<size_t>(status.st_size);
  void* mapping = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) return Fail("mmap");
  const auto* target = static_cast<const uint8_t*>(mapping);

  for (bool changing : {false, true}) {
    for (const floor_records::Record& record : records) {
      if (record.identifier_offset >= size ||
          target[record.identifier_offset] != record.identifier) {
        std::fprintf(stderr, "floor: identifier mismatch at %u\n", record.identifier_offset + 1);
        return 1;
      }
      if (!changing || !record.writes || record.count == 0) continue;
      if (pwrite(fd, record.bytes, record.count, record.write_offset) != record.count) {
        return Fail("pwrite");
      }
    }
  }
  munmap(mapping, size);
  return close(fd) == 0 ? 0 : Fail("close");
}
