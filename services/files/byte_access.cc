#include "services/files/byte_access.h"

#include <algorithm>
#include <cstddef>

#include "services/files/file_errors.h"
#include "services/runtime/program_end.h"

namespace morvit {

void ByteAccess::ReadBytesAt(int file_number, int32_t position, std::string* text) {
  if (position <= 0) RaiseFatalError(ErrorNumber::kBadRecordNumber);
  OpenFileRecord& record = table_.ByteAccess(file_number);
  if (text->empty()) return;
  record.position = int64_t{position} - 1;
  size_t moved = 0;
  const auto start = static_cast<size_t>(record.position);
  if (start < record.mapping.size && text->size() <= record.mapping.size - start) {
    // Fails when someone else has cut the file shorter since it was mapped;
    // read in place where the platform allows it.
    const PlatformError error = ReadMapped(record, start, text->data(), text->size());
    if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, false));
    moved = text->size();
  } else {
    const PlatformError error =
        platform_.ReadAt(record.handle, record.position, text->data(), text->size(), &moved);
    if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, record.character_device));
  }
  record.position += static_cast<int64_t>(moved);
  if (record.position >= kPositionLimit) RaiseFatalError(ErrorNumber::kBadRecordNumber);
  // The file ends inside the text, or before it: the rest reads as zeros.
  std::fill(text->begin() + static_cast<std::ptrdiff_t>(moved), text->end(), '\0');
}

void ByteAccess::WriteBytesAt(int file_number, int32_t position, std::string_view text) {
  if (position <= 0) RaiseFatalError(ErrorNumber::kBadRecordNumber);
  OpenFileRecord& record = table_.ByteAccess(file_number);
  if (text.empty()) return;
  // A safe point: an end signal noted since the last one ends the run
  // before this write rather than after it.
  poll_signals_();
  record.position = int64_t{position} - 1;
  const auto start = static_cast<size_t>(record.position);
  const FileMapping& mapped = record.mapping;
  if (record.mapping_writable && start < mapped.size && text.size() <= mapped.size - start) {
    // Noted first: a copy that fails may have changed some bytes.
    if (record.guarded) undo_.NoteWrite();
    if (platform_.WriteMapping(mapped, start, text.data(), text.size()).ok()) {
      record.position += static_cast<int64_t>(text.size());
      if (record.position >= kPositionLimit) RaiseFatalError(ErrorNumber::kBadRecordNumber);
      return;
    }
    // A page of the mapping may be one of the process's own now: the file
    // is read and written by calls from here on.
    platform_.Unmap(record.mapping);
    record.mapping = FileMapping();
    record.mapping_fault_flag = nullptr;
    record.mapping_writable = false;
  }
  size_t moved = 0;
  const PlatformError error =
      platform_.WriteAt(record.handle, record.position, text.data(), text.size(), &moved);
  // A write that moved no byte changed nothing.
  if (record.guarded && moved > 0) undo_.NoteWrite();
  if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, record.character_device));
  record.position += static_cast<int64_t>(moved);
  if (record.position >= kPositionLimit) RaiseFatalError(ErrorNumber::kBadRecordNumber);
  if (moved == text.size()) return;
  // A terminal may take one byte less than it was given.
  if (record.console_output && moved + 1 == text.size()) return;
  const bool character_device = record.character_device;
  table_.Close(file_number);  // what the closing says no longer matters
  RaiseFatalError(ShortWriteErrorNumber(character_device));
}

void ByteAccess::WriteThroughMapping(OpenFileRecord& record) {
  if (record.character_device || !record.writable || record.mapping_writable ||
      record.mapping.size == 0) {
    return;
  }
  FileMapping mapping;
  if (!platform_.MapForWriting(record.handle, record.mapping.size, &mapping).ok() ||
      mapping.data == nullptr) {
    return;
  }
  // It takes the reading mapping's place, and is not kept for a later
  // opening: that one maps the file for reading again.
  platform_.Unmap(record.mapping);
  record.mapping = mapping;
  record.mapping_fault_flag = platform_.MappingFaultFlag(mapping);
  record.mapping_writable = true;
  record.mapped_file_known = false;
}

}  // namespace morvit
