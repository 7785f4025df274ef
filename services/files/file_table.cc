/*
 * Keeps the records of open files by number and recycles what a closing leaves behind. A record
 * goes from TakeSpareRecord into the table in Add, and from the table back to the spares in Close.
 * A byte-access mapping may outlast its record: Close parks it in a single slot, from which
 * TakeKeptMapping hands it on or GiveBackKeptMapping unmaps it. CheckFreeNumber has to come before
 * Add, which overwrites the entry without looking.
 */
#include "services/files/file_table.h"

#include <new>
#include <utility>

#include "services/runtime/program_end.h"

namespace morvit {

// On an empty table the search would run past the end of the array.
OpenFileRecord& FileTable::First() {
  // The table is not empty: some number is open.
  int number = 1;
  while (records_[number] == nullptr) ++number;
  return *records_[number];
}

void FileTable::CheckFreeNumber(int file_number) const {
  // The range is checked first because the next line uses the number as an index.
  if (file_number < 1 || file_number > 255) RaiseFatalError(ErrorNumber::kBadFileNameOrNumber);
  if (records_[file_number] != nullptr) RaiseFatalError(ErrorNumber::kFileAlreadyOpen);
}

OpenFileRecord& FileTable::Add(int file_number, FileMode mode, Handle handle, size_t buffer_size) {
  try {
    std::unique_ptr<OpenFileRecord> record = TakeSpareRecord(buffer_size);
    record->number = file_number;
    record->mode = mode;
    record->handle = handle;
    // This can run out of memory, so it comes before the count and the entry change: a failed Add
    // leaves the table as it was, and the unique_ptr frees the record.
    if (mode == FileMode::kSequentialReading) record->buffer.resize(buffer_size);
    ++open_count_;
    records_[file_number] = record.release();
    return *records_[file_number];
  } catch (const std::bad_alloc&) {
    if (handle != kNoHandle) platform_.Close(handle);
    RaiseFatalError(ErrorNumber::kOutOfMemory);
  }
}

OpenFileRecord& FileTable::FindInTable(int file_number, FileMode mode) {
  OpenFileRecord* const found = Open(file_number);
  if (found == nullptr) RaiseFatalError(ErrorNumber::kBadFileNameOrNumber);
  if (found->mode != mode) RaiseFatalError(ErrorNumber::kBadFileMode);
  // Remembered only after both checks pass, so Find's shortcut never returns a record that was
  // refused.
  last_number_ = file_number;
  last_found_ = found;
  return *last_found_;
}

FileTable::~FileTable() {
  // Mostly every file is closed by now: the table is looked through only
  // as far as the last one open.
  for (int number = 1, left = open_count_; left > 0; ++number) {
    // Takes over the table's plain pointer, so the record is deleted at the end of each turn.
    const std::unique_ptr<OpenFileRecord> record(records_[number]);
    if (record == nullptr) continue;
    --left;
    if (record->mapping.data != nullptr) platform_.Unmap(record->mapping);
    if (record->handle != kNoHandle) platform_.Close(record->handle);
  }
  // The kept mapping belongs to no record, so the loop above has not seen it.
  GiveBackKeptMapping();
}

OpenFileRecord* FileTable::Open(int file_number) const {
  if (file_number < 1 || file_number > 255) return nullptr;
  return records_[file_number];
}

const OpenFileRecord* FileTable::Lookup(int file_number) const { return Open(file_number); }

OpenFileRecord& FileTable::Sequential(int file_number) {
  return Find(file_number, FileMode::kSequentialReading);
}

// The number must be open, since its record is used without a null check.
PlatformError FileTable::Close(int file_number) {
  // The record may soon serve another file as a spare, so the shortcut must forget it.
  if (file_number == last_number_) {
    last_number_ = 0;
    last_found_ = nullptr;
  }
  std::unique_ptr<OpenFileRecord> closed(std::exchange(records_[file_number], nullptr));
  --open_count_;
  const OpenFileRecord& record = *closed;
  if (record.mapping.data != nullptr) {
    // Without a known identity, a later opening could not tell whether the mapping shows its file.
    if (record.mode == FileMode::kByteAccess && record.mapped_file_known) {
      GiveBackKeptMapping();
      kept_mapping_ = record.mapping;
      kept_file_ = record.mapped_file;
    } else {
      platform_.Unmap(record.mapping);
    }
  }
  const PlatformError error =
      record.handle == kNoHandle ? PlatformError{} : platform_.Close(record.handle);
  // Resets the record, so its handle and mapping must be dealt with before this.
  KeepAsSpare(std::move(closed));
  return error;
}

std::unique_ptr<OpenFileRecord> FileTable::TakeSpareRecord(size_t buffer_size) {
  // The smallest buffer that holds the size, else the largest one.
  std::unique_ptr<OpenFileRecord>* best = nullptr;
  for (std::unique_ptr<OpenFileRecord>& spare : spares_) {
    if (spare == nullptr) continue;
    const size_t capacity = spare->buffer.capacity();
    if (best == nullptr) {
      best = &spare;
      continue;
    }
    const size_t best_capacity = (*best)->buffer.capacity();
    const bool fits = capacity >= buffer_size;
    const bool best_fits = best_capacity >= buffer_size;
    // For a request of 500 and capacities 1000, 200 and 600: 1000 is taken first, 200 does not
    // fit, and 600 wins as the smaller fit. While nothing fits, the larger one wins.
    if (fits ? !best_fits || capacity < best_capacity : !best_fits && capacity > best_capacity) {
      best = &spare;
    }
  }
  if (best == nullptr) return std::make_unique<OpenFileRecord>();
  // Leaves a null place behind, which KeepAsSpare can fill again.
  return std::move(*best);
}

void FileTable::KeepAsSpare(std::unique_ptr<OpenFileRecord> record) {
  // Made new now, as the closing would have destroyed it: what it shared
  // (the copy of its data) is let go of at the same moment.
  BlockBuffer buffer = std::move(record->buffer);
  std::string path = std::move(record->path);
  *record = OpenFileRecord();
  buffer.resize(0);
  path.clear();
  record->buffer = std::move(buffer);
  record->path = std::move(path);
  // In a free place, else in the place of the one with the smallest buffer.
  std::unique_ptr<OpenFileRecord>* place = &spares_[0];
  for (std::unique_ptr<OpenFileRecord>& spare : spares_) {
    if (spare == nullptr) {
      place = &spare;
      break;
    }
    // The place is never null here: an empty first place would already have ended the loop.
    if (spare->buffer.capacity() < (*place)->buffer.capacity()) place = &spare;
  }
  // With no place free, a buffer smaller than all the spares is dropped along with its record.
  if (*place == nullptr || (*place)->buffer.capacity() <= record->buffer.capacity()) {
    *place = std::move(record);
  }
}

bool FileTable::TakeKeptMapping(const FileIdentity& identity, FileMapping* mapping) {
  if (kept_mapping_.data == nullptr) return false;
  // The size counts as well, because a mapping made at another length would not match the file's
  // present extent.
  if (identity.device != kept_file_.device || identity.inode != kept_file_.inode ||
      identity.size != kept_file_.size) {
    GiveBackKeptMapping();
    return false;
  }
  *mapping = kept_mapping_;
  // Emptied without unmapping, as the caller owns the mapping now.
  kept_mapping_ = FileMapping();
  return true;
}

void FileTable::GiveBackKeptMapping() {
  if (kept_mapping_.data != nullptr) platform_.Unmap(kept_mapping_);
  kept_mapping_ = FileMapping();
}

}  // namespace morvit
