#include "services/files/sequential_reading.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "services/files/file_errors.h"
#include "services/files/file_opening.h"
#include "services/runtime/program_end.h"

namespace morvit {
namespace {

constexpr unsigned char kCtrlZ = 26;

}  // namespace

std::shared_ptr<DataCopy> SequentialReading::CopyFor(const std::string& name) const {
  auto found = copies_.find(name);
  if (found == copies_.end() || found->second->first_opening_open) return nullptr;
  return found->second;
}

void SequentialReading::StartCopy(const std::string& name, OpenFileRecord& record) {
  // Not a character device (the opening found that), but it may be a pipe.
  // Where the status cannot be had, a read is taken as one that may wait:
  // the worst that can come of it is an early look at the screen.
  FileStatus status;
  const bool status_known = platform_.GetFileStatus(record.handle, &status).ok();
  const bool disk_file =
      status_known && (status.kind == FileKind::kRegular || status.kind == FileKind::kBlockDevice);
  if (!disk_file) waiting_handles_.insert(record.handle);
  if (status_known && status.kind == FileKind::kRegular) {
    // A read error is still met at the read that meets it, in the block
    // that holds the failing bytes; the blocks are only fewer.
    try {
      record.buffer.resize(kRegularFileBlockSize);
    } catch (const std::bad_alloc&) {
      RaiseFatalError(ErrorNumber::kOutOfMemory);
    }
  }
  auto [found, inserted] = copies_.try_emplace(name);
  if (!inserted) return;
  found->second = std::make_shared<DataCopy>();
  found->second->path = record.path;
  found->second->block_size = record.buffer.size();
  record.copy = found->second;
  record.reads_into_copy = true;
}

void SequentialReading::KeepNoCopy(OpenFileRecord& record) {
  if (!record.reads_into_copy) return;
  DataCopy& copy = *record.copy;
  copy.first_opening_keeps_bytes = false;
  copy.bytes = std::string();
  copy.block_ends = std::vector<size_t>();
  copy.reached_end = false;
  record.next_block = 0;
}

size_t SequentialReading::ReadBlock(OpenFileRecord& record) {
  DataCopy* copy = record.copy.get();
  if (copy != nullptr && record.next_block < copy->block_ends.size()) {
    const size_t start = record.next_block == 0 ? 0 : copy->block_ends[record.next_block - 1];
    const size_t size = copy->block_ends[record.next_block++] - start;
    std::copy_n(copy->bytes.data() + start, size, record.buffer.data());
    return size;
  }
  if (copy != nullptr && copy->reached_end) return 0;

  size_t moved = 0;
  PlatformError error;
  if (copy == nullptr || record.reads_into_copy) {
    if (before_waiting_ && ReadMayWait(record)) before_waiting_();
    error = platform_.Read(record.handle, record.buffer.data(), record.buffer.size(), &moved);
  } else {
    // A later opening that needs more than the first one read: the file is
    // opened again and read on from where the first opening stopped.
    if (record.handle == kNoHandle) record.handle = OpenForReading(platform_, copy->path);
    error = platform_.ReadAt(record.handle, static_cast<int64_t>(copy->bytes.size()),
                             record.buffer.data(), record.buffer.size(), &moved);
  }
  if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, record.character_device));
  if (moved > 0 && record.device == DeviceKind::kKeyboard && echo_typed_keys_) {
    echo_typed_keys_(std::string_view(record.buffer.data(), moved));
  }
  if (copy != nullptr && !(record.reads_into_copy && !copy->first_opening_keeps_bytes)) {
    if (moved == 0) {
      copy->reached_end = true;
    } else {
      copy->bytes.append(record.buffer.data(), moved);
      copy->block_ends.push_back(copy->bytes.size());
      ++record.next_block;
    }
  }
  return moved;
}

int SequentialReading::ReadNextByte(int file_number) {
  ReturnCursor();
  OpenFileRecord& record = table_.Sequential(file_number);
  if (!record.data_may_remain) return kEndOfData;
  if (record.index >= record.fill) {
    record.fill = ReadBlock(record);
    record.index = 0;
    if (record.fill == 0) {
      record.data_may_remain = false;
      return kEndOfData;
    }
  }
  const unsigned char byte = static_cast<unsigned char>(record.buffer[record.index]);
  if (byte == kCtrlZ && !record.character_device) {
    // The end of the data for good; the index stays on the mark.
    record.data_may_remain = false;
    return kEndOfData;
  }
  ++record.index;
  LendCursor(record);
  return byte;
}

void SequentialReading::UnreadByte(int file_number) {
  ReturnCursor();
  OpenFileRecord& record = table_.Sequential(file_number);
  if (record.index > 0) --record.index;
  LendCursor(record);
}

bool SequentialReading::ReadMayWait(const OpenFileRecord& record) const {
  return record.character_device || waiting_handles_.count(record.handle) != 0;
}

void SequentialReading::Release(OpenFileRecord& record) {
  waiting_handles_.erase(record.handle);
  if (&record == cursor_record_) {
    cursor_record_ = nullptr;
    cursor_ = ByteCursor{};
  }
  if (record.reads_into_copy) record.copy->first_opening_open = false;
}

void SequentialReading::ReturnCursor() {
  if (cursor_record_ == nullptr) return;
  cursor_record_->index = static_cast<size_t>(cursor_.next - cursor_.begin);
  cursor_record_ = nullptr;
  cursor_ = ByteCursor{};
}

void SequentialReading::LendCursor(OpenFileRecord& record) {
  // A device's bytes come one read at a time, and its Ctrl-Z is data.
  if (record.character_device || !record.data_may_remain) return;
  const auto* begin = reinterpret_cast<const unsigned char*>(record.buffer.data());
  const unsigned char* next = begin + record.index;
  const unsigned char* end = begin + record.fill;
  const void* mark = std::memchr(next, kCtrlZ, static_cast<size_t>(end - next));
  if (mark != nullptr) end = static_cast<const unsigned char*>(mark);
  cursor_ = ByteCursor{record.number, begin, next, end};
  cursor_record_ = &record;
}

}  // namespace morvit
