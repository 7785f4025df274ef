// The durable floor of the benchmarks: the floor (bench/floor.cc) with the
// least a run must add so that a crash of the system or a power cut at any
// moment leaves the target either as it was or as the whole run leaves it.
// Before its first write it keeps the original bytes of every position it
// will write in a journal beside the target (TARGET.journal); after its
// last write it makes the target durable and removes the journal. The
// journal is made for this rule of recovery: a run that finds one whole
// (its length and checksum match) plays it back, and one that is not whole
// was cut short before any write to the target and is dropped. The floor
// itself plays nothing back; it does not start while a journal is there.
//
//   durable_floor TARGET RECORDS
//
// Four syncs, in this order, none of which can go:
//  1. fdatasync of the journal, after it is written: the original bytes
//     (and the journal's length, which fdatasync carries along) must be on
//     the disk before the target's first byte changes, or the journal that
//     a crash leaves cannot put the target back.
//  2. fsync of the target's folder, after the journal is made: a journal
//     whose name is not durable protects nothing, since after a crash no
//     one finds it. The journal is made under its final name (O_EXCL) and
//     not renamed into place: a crash while it is being written leaves a
//     journal that is not whole, with the target not yet touched.
//  3. fdatasync of the target, after its last write: the new bytes must be
//     on the disk before the journal goes, or a crash after the removal
//     leaves a half-changed target and nothing to undo it with.
//  4. fsync of the folder, after the removal: a removal that is not
//     durable lets the journal come back after a crash and be played back
//     over the finished target, undoing a run that ended.
// Syncs 1 and 3 flush data (and the size); 2 and 4 are the folder's entry.
// Nothing else is synced: the target's own metadata (its times) protects
// nothing here.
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
#include <string>
#include <vector>

#include "bench/floor_records.h"

namespace {

constexpr char kMagic[8] = {'f', 'l', 'o', 'o', 'r', 'j', 'n', 'l'};

int Fail(const char* what) {
  std::fprintf(stderr, "durable_floor: %s: %s\n", what, std::strerror(errno));
  return 2;
}

void PutLittle(std::string* out, uint64_t value, int n) {
  for (int i = 0; i < n; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

// 64-bit FNV-1a: enough to tell a journal cut short by a crash (zeros or
// old blocks where its end should be) from a whole one.
uint64_t Checksum(const char* bytes, size_t n) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (size_t i = 0; i < n; ++i) {
    hash ^= static_cast<uint8_t>(bytes[i]);
    hash *= 0x100000001b3u;
  }
  return hash;
}

// The journal: the magic, the target's size, the body's length and
// checksum, then the body: per written record its offset (uint32), its
// length (uint16) and the original bytes there.
std::string Journal(const std::vector<floor_records::Record>& records, const uint8_t* target,
                    size_t size) {
  std::string body;
  for (const floor_records::Record& record : records) {
    if (!record.writes || record.count == 0) continue;
    PutLittle(&body, record.write_offset, 4);
    // Bytes past the end were not there: the size in the header takes
    // them back.
    const size_t kept = record.write_offset >= size
                            ? 0
                            : std::min<size_t>(record.count, size - record.write_offset);
    PutLittle(&body, kept, 2);
    body.append(reinterpret_cast<const char*>(target) + record.write_offset, kept);
  }
  std::string journal(kMagic, sizeof kMagic);
  PutLittle(&journal, size, 8);
  PutLittle(&journal, body.size(), 8);
  PutLittle(&journal, Checksum(body.data(), body.size()), 8);
  journal.append(body);
  return journal;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: durable_floor TARGET RECORDS\n");
    return 2;
  }
  std::vector<char> list;
  std::vector<floor_records::Record> records;
  if (!floor_records::ReadRecords(argv[2], &list, &records)) return Fail("records");

  const std::string path = argv[1];
  const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (folder < 0) return Fail("open the folder");
  const int fd = open(argv[1], O_RDWR);
  if (fd < 0) return Fail("open");
  struct stat status;
  if (fstat(fd, &status) != 0) return Fail("fstat");
  const size_t size = static_cast<size_t>(status.st_size);
  void* mapping = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) return Fail("mmap");
  const auto* target = static_cast<const uint8_t*>(mapping);

  std::string journal_name = NameOf(path);
  journal_name.append(".journal");
  for (bool changing : {false, true}) {
    if (changing) {
      const int journal =
          openat(folder, journal_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (journal < 0) return Fail("create the journal");
      if (!WriteAll(journal, Journal(records, target, size))) return Fail("write the journal");
      if (fdatasync(journal) != 0) return Fail("sync the journal");  // 1
      if (close(journal) != 0) return Fail("close the journal");
      if (fsync(folder) != 0) return Fail("sync the folder");  // 2
    }
    for (const floor_records::Record& record : records) {
      if (record.identifier_offset >= size ||
          target[record.identifier_offset] != record.identifier) {
        std::fprintf(stderr, "durable_floor: identifier mismatch at %u\n",
                     record.identifier_offset + 1);
        return 1;
      }
      if (!changing || !record.writes || record.count == 0) continue;
      if (pwrite(fd, record.bytes, record.count, record.write_offset) != record.count) {
        return Fail("pwrite");
      }
    }
  }
  if (fdatasync(fd) != 0) return Fail("sync the target");  // 3
  if (unlinkat(folder, journal_name.c_str(), 0) != 0) return Fail("remove the journal");
  if (fsync(folder) != 0) return Fail("sync the folder");  // 4
  munmap(mapping, size);
  if (close(fd) != 0) return Fail("close");
  return close(folder) == 0 ? 0 : Fail("close the folder");
}
