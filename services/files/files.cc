#include "services/files/files.h"

#include <utility>

#include "services/files/byte_access.h"
#include "services/files/file_errors.h"
#include "services/files/file_opening.h"
#include "services/files/file_table.h"
#include "services/files/sequential_reading.h"
#include "services/runtime/program_end.h"

namespace morvit {

class Files::Impl {
 public:
  Impl(Platform& platform, ByteCursor& cursor)
      : table_(platform),
        reading_(platform, table_, cursor),
        opening_(platform, table_, reading_),
        bytes_(platform, table_) {}

  FileTable table_;
  SequentialReading reading_;
  FileOpening opening_;
  ByteAccess bytes_;
};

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
void Files::WriteBytesAt(int file_number, int32_t position, std::string_view text) {
  impl_->bytes_.WriteBytesAt(file_number, position, text);
}
int Files::ReadNextByteOfRecord(int file_number) {
  return impl_->reading_.ReadNextByte(file_number);
}
void Files::UnreadByteOfRecord(int file_number) { impl_->reading_.UnreadByte(file_number); }

bool Files::IsCharacterDevice(int file_number) const {
  const OpenFileRecord* record = impl_->table_.Lookup(file_number);
  return record != nullptr && record->character_device;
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

}  // namespace morvit
