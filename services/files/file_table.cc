#include "services/files/file_table.h"

#include <new>

#include "services/runtime/program_end.h"

namespace morvit {

FileTable::~FileTable() {
  for (auto& [number, record] : records_) {
    if (record->mapping.data != nullptr) platform_.Unmap(record->mapping);
    if (record->handle != kNoHandle) platform_.Close(record->handle);
  }
  GiveBackKeptMapping();
}

void FileTable::CheckFreeNumber(int file_number) const {
  if (file_number < 1 || file_number > 255) RaiseFatalError(ErrorNumber::kBadFileNameOrNumber);
  if (records_.contains(file_number)) RaiseFatalError(ErrorNumber::kFileAlreadyOpen);
}

OpenFileRecord& FileTable::Add(int file_number, FileMode mode, Handle handle, size_t buffer_size) {
  try {
    auto record = std::make_unique<OpenFileRecord>();
    record->number = file_number;
    record->mode = mode;
    record->handle = handle;
    if (mode == FileMode::kSequentialReading) record->buffer.resize(buffer_size);
    OpenFileRecord& added = *record;
    records_.emplace(file_number, std::move(record));
    return added;
  } catch (const std::bad_alloc&) {
    if (handle != kNoHandle) platform_.Close(handle);
    RaiseFatalError(ErrorNumber::kOutOfMemory);
  }
}

OpenFileRecord& FileTable::FindInTable(int file_number, FileMode mode) {
  auto found = records_.find(file_number);
  if (found == records_.end()) RaiseFatalError(ErrorNumber::kBadFileNameOrNumber);
  if (found->second->mode != mode) RaiseFatalError(ErrorNumber::kBadFileMode);
  last_number_ = file_number;
  last_found_ = found->second.get();
  return *last_found_;
}

const OpenFileRecord* FileTable::Lookup(int file_number) const {
  auto found = records_.find(file_number);
  return found == records_.end() ? nullptr : found->second.get();
}

OpenFileRecord& FileTable::Sequential(int file_number) {
  return Find(file_number, FileMode::kSequentialReading);
}

PlatformError FileTable::Close(int file_number) {
  if (file_number == last_number_) {
    last_number_ = 0;
    last_found_ = nullptr;
  }
  auto node = records_.extract(file_number);
  const OpenFileRecord& record = *node.mapped();
  if (record.mapping.data != nullptr) {
    if (record.mode == FileMode::kByteAccess && record.mapped_file_known) {
      GiveBackKeptMapping();
      kept_mapping_ = record.mapping;
      kept_file_ = record.mapped_file;
    } else {
      platform_.Unmap(record.mapping);
    }
  }
  if (record.handle == kNoHandle) return PlatformError{};
  return platform_.Close(record.handle);
}

bool FileTable::TakeKeptMapping(const FileIdentity& identity, FileMapping* mapping) {
  if (kept_mapping_.data == nullptr) return false;
  if (identity.device != kept_file_.device || identity.inode != kept_file_.inode ||
      identity.size != kept_file_.size) {
    GiveBackKeptMapping();
    return false;
  }
  *mapping = kept_mapping_;
  kept_mapping_ = FileMapping();
  return true;
}

void FileTable::GiveBackKeptMapping() {
  if (kept_mapping_.data != nullptr) platform_.Unmap(kept_mapping_);
  kept_mapping_ = FileMapping();
}

}  // namespace morvit
