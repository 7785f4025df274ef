#include "services/files/target_undo.h"

#include <algorithm>
#include <utility>

#include "services/files/file_errors.h"
#include "services/runtime/program_end.h"

namespace morvit {

namespace {

constexpr std::string_view kUndoSuffix = ".morvit-undo";
constexpr std::string_view kNewSuffix = ".new";
constexpr size_t kUndoFilePieceSize = size_t{1} << 16;
// Larger than any undo file of the positions a run can write (about 4 MiB
// of bytes and 8 bytes per range): a file this large is not one, and is not
// read into memory.
constexpr uint64_t kLargestUndoFile = uint64_t{64} << 20;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Closes the handle when it goes out of scope.
class HandleCloser {
 public:
  HandleCloser(Platform& platform, Handle handle) : platform_(platform), handle_(handle) {}
  ~HandleCloser() {
    if (handle_ != kNoHandle) platform_.Close(handle_);
  }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;
  // Closes now; false when the closing failed.
  bool Close() {
    const Handle handle = std::exchange(handle_, kNoHandle);
    return handle == kNoHandle || platform_.Close(handle).ok();
  }

 private:
  Platform& platform_;
  Handle handle_;
};

// False when the write failed or found no room for every byte.
bool WriteAll(Platform& platform, Handle handle, int64_t offset, std::string_view bytes) {
  size_t moved = 0;
  return platform.WriteAt(handle, offset, bytes.data(), bytes.size(), &moved).ok() &&
         moved == bytes.size();
}

}  // namespace

std::string TargetUndo::UndoFilePath(const std::string& target_path) {
  return target_path + std::string(kUndoSuffix);
}

Recovery TargetUndo::Recover(const std::string& path, Handle handle, bool created_now) {
  const std::string undo_path = UndoFilePath(path);
  if (!platform_.PathExists(undo_path)) return Recovery::kNothingFound;
  Handle undo = kNoHandle;
  PlatformError error = platform_.Open(undo_path, Access::kRead, &undo);
  if (!error.ok()) {
    // Missing is the usual case; one that cannot be read is not played back.
    return error.code == DosErrorCode::kFileNotFound ? Recovery::kNothingFound : Recovery::kForeign;
  }
  HandleCloser closer(platform_, undo);
  FileIdentity undo_identity;
  error = platform_.GetFileIdentity(undo, &undo_identity);
  if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, false));
  if (undo_identity.size > kLargestUndoFile) return Recovery::kForeign;
  std::string bytes(undo_identity.size, '\0');
  size_t moved = 0;
  error = platform_.ReadAt(undo, 0, bytes.data(), bytes.size(), &moved);
  if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, false));
  bytes.resize(moved);
  closer.Close();

  UndoRecord record;
  if (DecodeUndoRecord(bytes, &record) != UndoDecoding::kDecoded) return Recovery::kForeign;
  FileIdentity target;
  error = platform_.GetFileIdentity(handle, &target);
  if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, false));
  if (record.created && created_now) {
    // The run that made the undo file created the target and removed it
    // again, but was stopped before it removed the undo file.
    if (!RemoveUndoFile(path)) RaiseFatalError(ErrorNumber::kPathFileAccessError);
    return Recovery::kRestored;
  }
  if (!record.Fits(target.device, target.inode, target.size)) return Recovery::kForeign;
  // A target that the stopped run created is emptied rather than removed:
  // this run has it open, and counts it as created by itself from now on.
  const bool created = record.created;
  record.created = false;
  if (!PutBack(path, record) || !RemoveUndoFile(path)) {
    RaiseFatalError(ErrorNumber::kPathFileAccessError);
  }
  if (created) NoteCreated(path);
  return Recovery::kRestored;
}

bool TargetUndo::WriteUndoFile(const std::string& path, const UndoRecord& record) {
  const std::string undo_path = UndoFilePath(path);
  const std::string new_path = undo_path + std::string(kNewSuffix);
  // A ".new" file is only ever a run's unfinished undo file: the run that
  // wrote it was stopped before its first change.
  platform_.Remove(new_path);
  Handle handle = kNoHandle;
  if (!platform_.Create(new_path, &handle).ok()) return false;
  HandleCloser closer(platform_, handle);
  // Written in pieces: a large record is not copied whole once more.
  int64_t offset = 0;
  const bool written = EncodeUndoRecordInPieces(record, kUndoFilePieceSize,
                                                [&](std::string_view piece) {
                                                  if (!WriteAll(platform_, handle, offset, piece))
                                                    return false;
                                                  offset += static_cast<int64_t>(piece.size());
                                                  return true;
                                                }) &&
                       (!durable_ || platform_.SyncFile(handle).ok()) && closer.Close() &&
                       platform_.Rename(new_path, undo_path).ok();
  if (!written) {
    closer.Close();
    platform_.Remove(new_path);
    return false;
  }
  if (durable_ && !platform_.SyncDirectory(FolderOf(path)).ok()) {
    // The name may not outlast a crash of the system; an undo file that
    // cannot be removed again is still whole, and still of use.
    return !platform_.Remove(undo_path).ok();
  }
  return true;
}

std::string TargetUndo::Begin(const std::string& path, UndoRecord record) {
  record.created = created_path_ == path;
  target_path_ = path;
  record_ = std::move(record);
  active_ = true;
  written_ = false;
  undo_file_made_ = WriteUndoFile(path, record_);
  if (undo_file_made_) return "";
  return " No undo file can be made beside the target; only this run can undo its changes.";
}

bool TargetUndo::PutBack(const std::string& path, const UndoRecord& record) {
  if (record.created) return platform_.Remove(path).ok();
  Handle handle = kNoHandle;
  if (!platform_.Open(path, Access::kReadWrite, &handle).ok()) return false;
  HandleCloser closer(platform_, handle);
  FileIdentity identity;
  // The name may have come to name another file since.
  if (!platform_.GetFileIdentity(handle, &identity).ok() || identity.device != record.device ||
      identity.inode != record.inode) {
    return false;
  }
  // A target that someone else has cut shorter meanwhile gets back the
  // original bytes it still has room for, and keeps the size it was cut to.
  size_t next_byte = 0;
  for (const UndoRange& range : record.ranges) {
    std::string_view original =
        std::string_view(record.original_bytes).substr(next_byte, range.length);
    next_byte += range.length;
    if (range.offset >= identity.size) break;
    original = original.substr(0, identity.size - range.offset);
    if (!WriteAll(platform_, handle, range.offset, original)) return false;
  }
  if (identity.size > record.original_size &&
      !platform_.Truncate(handle, static_cast<int64_t>(record.original_size)).ok()) {
    return false;
  }
  return (!durable_ || platform_.SyncFile(handle).ok()) && closer.Close();
}

bool TargetUndo::RemoveUndoFile(const std::string& path) {
  const PlatformError error = platform_.Remove(UndoFilePath(path));
  if (!error.ok() && error.code != DosErrorCode::kFileNotFound) return false;
  return !durable_ || platform_.SyncDirectory(FolderOf(path)).ok();
}

std::string TargetUndo::RollBack() {
  if (!active_) {
    // Nothing was written: at most an empty target of the run's own to go.
    if (!created_path_.empty()) platform_.Remove(created_path_);
    created_path_.clear();
    return "";
  }
  active_ = false;
  created_path_.clear();
  if (!written_) {
    if (record_.created) platform_.Remove(target_path_);
    if (undo_file_made_) RemoveUndoFile(target_path_);
    return "";
  }
  if (!PutBack(target_path_, record_)) {
    if (undo_file_made_) {
      return " Restoring the target failed; its original bytes are in " +
             UndoFilePath(target_path_) + ".";
    }
    return " Restoring the target failed; no undo file holds its original bytes.";
  }
  // The target is whole again; an undo file that cannot be removed would
  // only restore the same bytes once more.
  if (undo_file_made_) RemoveUndoFile(target_path_);
  return " Target restored: the changes of this run are undone.";
}

void TargetUndo::Commit() {
  created_path_.clear();
  if (!active_) return;
  if (durable_ && written_) {
    Handle handle = kNoHandle;
    PlatformError error = platform_.Open(target_path_, Access::kReadWrite, &handle);
    if (error.ok()) {
      error = platform_.SyncFile(handle);
      const PlatformError closing = platform_.Close(handle);
      if (error.ok()) error = closing;
    }
    if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, false));
  }
  if (undo_file_made_) {
    const PlatformError error = platform_.Remove(UndoFilePath(target_path_));
    if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, false));
    // The changes are kept from here on. Should the removal not outlast a
    // crash of the system, the next run finds the undo file and restores
    // the original, which is whole as well: a failing sync is no error.
    if (durable_) platform_.SyncDirectory(FolderOf(target_path_));
  }
  active_ = false;
}

}  // namespace morvit
