// One open file of the file service, as its table holds it: how it was
// opened, the handle behind it, and the state of its byte access or of its
// sequential reading.

#ifndef MORVIT_SERVICES_FILES_OPEN_FILE_RECORD_H_
#define MORVIT_SERVICES_FILES_OPEN_FILE_RECORD_H_

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/files/file_name.h"
#include "services/files/files.h"
#include "services/platform/platform.h"

namespace morvit {

// The block a disk file is read in, sequentially: 512 bytes, as every
// device, pipe and FIFO keeps being read; a regular file, whose reads
// neither wait nor change what a later read finds, in blocks of 64 KiB,
// which take a system call each.
inline constexpr size_t kDiskBlockSize = 512;
inline constexpr size_t kRegularFileBlockSize = 64 * 1024;
// Byte access reaches positions below 2^31 (1-based, as given).
inline constexpr int64_t kPositionLimit = int64_t{1} << 31;

// The block buffer of a sequential reading. Its bytes are left unset when
// it is made: only the bytes a read delivered (the record's fill) are ever
// looked at, and clearing 64 KiB for a data file of a few hundred bytes
// would be most of what its opening costs. It is sized only before the
// first read into it, so a resize keeps nothing. A block of up to
// kDiskBlockSize bytes is held in the buffer itself: every disk file's
// opening sizes its buffer so before it knows whether the file is a
// regular one, and a device is read a byte at a time.
class BlockBuffer {
 public:
  BlockBuffer() = default;
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;
  // A moved buffer keeps its bytes and leaves an empty one behind.
  BlockBuffer(BlockBuffer&& other) noexcept { *this = std::move(other); }
  BlockBuffer& operator=(BlockBuffer&& other) noexcept {
    if (this == &other) return *this;
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, kDiskBlockSize);
    if (bytes_ == nullptr) std::memcpy(inline_bytes_, other.inline_bytes_, size_);
    data_ = bytes_ == nullptr ? inline_bytes_ : bytes_.get();
    other.data_ = other.inline_bytes_;
    return *this;
  }

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  // The bytes it holds, of which `size` are in use.
  size_t capacity() const { return capacity_; }
  char& operator[](size_t index) { return data_[index]; }
  char operator[](size_t index) const { return data_[index]; }
  // Makes the buffer `size` bytes long, every byte unset; throws
  // std::bad_alloc without the memory.
  void resize(size_t size) {
    if (size > capacity_) {
      bytes_ = std::make_unique_for_overwrite<char[]>(size);
      data_ = bytes_.get();
      capacity_ = size;
    }
    size_ = size;
  }

 private:
  std::unique_ptr<char[]> bytes_;  // null while the bytes are inline
  size_t size_ = 0;
  size_t capacity_ = kDiskBlockSize;
  char inline_bytes_[kDiskBlockSize];
  char* data_ = inline_bytes_;
};

// The bytes that the first sequential opening of a disk file (or pipe)
// brought in, block by block as its reads delivered them. Later openings
// of the same name are served from here, so that every opening sees the
// data of the first, even when the file has changed, gone, or was a pipe
// that can be read only once.
//
// A first opening that keeps no bytes (SequentialReading::KeepNoCopy)
// leaves `bytes` empty; a later opening then reads the file again from its
// first byte and keeps what it reads.
struct DataCopy {
  std::string path;                    // as the first opening opened it
  size_t block_size = kDiskBlockSize;  // of the first opening's reads
  std::string bytes;                   // every block read so far, in order
  std::vector<size_t> block_ends;      // where each block read ends in `bytes`
  bool reached_end = false;            // a read returned no bytes
  bool first_opening_open = true;
  bool first_opening_keeps_bytes = true;
};

struct OpenFileRecord {
  int number = 0;
  FileMode mode = FileMode::kByteAccess;
  std::optional<DeviceKind> device;  // empty for a disk file
  Handle handle = kNoHandle;         // kNoHandle: served from a copy alone
  bool character_device = false;
  bool console_output = false;
  std::string path;

  // Sequential reading.
  BlockBuffer buffer;
  size_t fill = 0;
  size_t index = 0;
  bool data_may_remain = true;
  std::shared_ptr<DataCopy> copy;  // for a disk file
  bool reads_into_copy = false;    // the first opening: its reads fill the copy
  size_t next_block = 0;           // in the copy

  // Byte access: the 0-based offset just after the last transfer.
  int64_t position = 0;
  // Byte access to a disk file: the file's bytes as they were at the
  // opening, kept up to date with every write into them. Reads inside it
  // come from here; reads reaching past it (a file that has grown, or one
  // that could not be mapped) go to the file.
  FileMapping mapping;
  // Byte access to a disk file that a run changes by many writes into few
  // pages (Files::PrepareChanges): the mapping is a writable one
  // (Platform::MapForWriting), which the writes inside it go through, a
  // copy each instead of a system call. It serves the reads as before: one
  // mapping of the pages, not two. False otherwise, and once a write
  // through it failed (the mapping is then given back).
  bool mapping_writable = false;
  // The platform's flag of a fault in the mapping where reading its bytes
  // directly is all ReadMapping does (Platform::MappingFaultFlag), else null.
  const volatile std::sig_atomic_t* mapping_fault_flag = nullptr;
  // Byte access: what the opening found beside the file (an undo file left
  // by a stopped run), and whether the undo record guards its writes.
  Recovery recovery = Recovery::kNothingFound;
  bool guarded = false;
  // Byte access: opened for writing (no write can change a file opened for
  // reading only).
  bool writable = true;
  // Which file the mapping shows, as it was when it was made, when that is
  // known: only then can a later opening of the file use the mapping again.
  FileIdentity mapped_file;
  bool mapped_file_known = false;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_OPEN_FILE_RECORD_H_
