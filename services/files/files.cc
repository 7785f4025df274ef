#include "services/files/files.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "services/files/byte_access.h"
#include "services/files/file_errors.h"
#include "services/files/file_opening.h"
#include "services/files/file_table.h"
#include "services/files/sequential_reading.h"
#include "services/runtime/program_end.h"

namespace morvit {

namespace {

// Whether writes that fill these ranges (in ascending order, none touching
// the next) had better go through a writable mapping: where many fall into
// each page. Each range takes a write of its own at least. A write through
// a mapping is a copy in place of a system call, but the first one into a
// page costs a page fault that is dearer than several system calls.
bool ManyWritesAPage(const std::vector<UndoRange>& ranges) {
  constexpr size_t kLeastWrites = 1024;
  constexpr uint64_t kLeastWritesAPage = 8;
  constexpr uint64_t kPageSize = 4096;
  if (ranges.size() < kLeastWrites) return false;
  uint64_t pages = 0;
  uint64_t last_page = UINT64_MAX;
  for (const UndoRange& range : ranges) {
    const uint64_t first = range.offset / kPageSize;
    const uint64_t last = (uint64_t{range.offset} + range.length - 1) / kPageSize;
    pages += last - first + (first == last_page ? 0 : 1);
    last_page = last;
  }
  return ranges.size() >= kLeastWritesAPage * pages;
}

}  // namespace

class Files::Impl {
 public:
  Impl(Platform& platform, ByteCursor& cursor)
      : platform_(platform),
        table_(platform),
        undo_(platform),
        reading_(platform, table_, cursor),
        opening_(platform, table_, reading_, undo_),
        bytes_(platform, table_, undo_) {}

  std::string PrepareChanges(int file_number, UndoRecord planned);

  Platform& platform_;
  FileTable table_;
  TargetUndo undo_;
  SequentialReading reading_;
  FileOpening opening_;
  ByteAccess bytes_;
};

std::string Files::Impl::PrepareChanges(int file_number, UndoRecord planned) {
  OpenFileRecord& record = table_.ByteAccess(file_number);
  // A device's bytes, once sent, cannot be called back; a file open for
  // reading only cannot be changed.
  if (record.character_device || !record.writable || planned.ranges.empty()) return "";
  FileIdentity identity;
  PlatformError error = platform_.GetFileIdentity(record.handle, &identity);
  if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, false));
  UndoRecord& undo = planned;
  undo.device = identity.device;
  undo.inode = identity.inode;
  undo.original_size = identity.size;
  const UndoRange& last = undo.ranges.back();
  undo.planned_size = std::max<uint64_t>(identity.size, uint64_t{last.offset} + last.length);
  // The bytes that stand in the ranges now, up to the original end: bytes
  // at or past it come back by cutting the file.
  uint64_t total = 0;
  for (const UndoRange& range : undo.ranges) total += undo.OriginalLength(range);
  // Sized once: a dense run has many thousands of ranges.
  undo.original_bytes.assign(static_cast<size_t>(total), '\0');
  char* into = undo.original_bytes.data();
  for (const UndoRange& range : undo.ranges) {
    const auto length = static_cast<uint32_t>(undo.OriginalLength(range));
    if (length == 0) break;
    if (uint64_t{range.offset} + length <= record.mapping.size) {
      error = bytes_.ReadMapped(record, range.offset, into, length);
    } else {
      size_t moved = 0;
      error = platform_.ReadAt(record.handle, range.offset, into, length, &moved);
      // The file was cut shorter since its size was taken.
      if (error.ok() && moved != length) RaiseFatalError(ErrorNumber::kDeviceIoError);
    }
    if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, false));
    into += length;
  }
  record.guarded = true;
  const bool many_writes_a_page = ManyWritesAPage(undo.ranges);
  std::string line = undo_.Begin(record.path, std::move(undo));
  if (many_writes_a_page) bytes_.WriteThroughMapping(record);
  return line;
}

Files::Files(Platform& platform) : impl_(std::make_unique<Impl>(platform, cursor_)) {}
Files::~Files() = default;

void Files::SetBeforeWaiting(std::function<void()> before_waiting) {
  impl_->reading_.SetBeforeWaiting(std::move(before_waiting));
}

void Files::SetEchoTypedKeys(std::function<void(std::string_view)> echo) {
  impl_->reading_.SetEchoTypedKeys(std::move(echo));
}

void Files::OpenFile(const std::string& name, int file_number, FileMode mode) {
  impl_->opening_.Open(name, file_number, mode);
}
void Files::ReadBytesAt(int file_number, int32_t position, std::string* text) {
  impl_->bytes_.ReadBytesAt(file_number, position, text);
}
int Files::ReadByteAt(int file_number, int32_t position) {
  return impl_->bytes_.ReadByteAt(file_number, position);
}
void Files::PrefetchByteAt(int file_number, int32_t position) {
  impl_->bytes_.PrefetchByteAt(file_number, position);
}
void Files::WriteBytesAt(int file_number, int32_t position, std::string_view text) {
  impl_->bytes_.WriteBytesAt(file_number, position, text);
}
int Files::ReadNextByteOfRecord(int file_number) {
  return impl_->reading_.ReadNextByte(file_number);
}
void Files::UnreadByteOfRecord(int file_number) { impl_->reading_.UnreadByte(file_number); }

void Files::KeepNoCopy(int file_number) {
  impl_->reading_.KeepNoCopy(impl_->table_.Sequential(file_number));
}

bool Files::IsCharacterDevice(int file_number) const {
  const OpenFileRecord* record = impl_->table_.Lookup(file_number);
  return record != nullptr && record->character_device;
}

std::string Files::PathOf(int file_number) const {
  const OpenFileRecord* record = impl_->table_.Lookup(file_number);
  return record == nullptr || record->device ? std::string() : record->path;
}

void Files::CloseAllFiles() {
  FileTable& table = impl_->table_;
  while (!table.empty()) {
    OpenFileRecord& record = table.First();
    const int number = record.number;
    const bool character_device = record.character_device;
    impl_->reading_.Release(record);
    const PlatformError error = table.Close(number);
    if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, character_device));
  }
}

Recovery Files::RecoveryAtOpening(int file_number) {
  return impl_->table_.ByteAccess(file_number).recovery;
}
std::string Files::PrepareChanges(int file_number, UndoRecord planned) {
  return impl_->PrepareChanges(file_number, std::move(planned));
}
std::string Files::TakeRecoveryLine() { return impl_->undo_.TakeRecoveryLine(); }
void Files::SetLockMode(LockMode mode) { impl_->undo_.set_lock_mode(mode); }
std::string Files::RollBackChanges() { return impl_->undo_.RollBack(); }
void Files::CommitChanges() { impl_->undo_.Commit(); }
void Files::SetDurable(bool durable) { impl_->undo_.set_durable(durable); }

}  // namespace morvit
