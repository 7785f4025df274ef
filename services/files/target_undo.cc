#include "services/files/target_undo.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "services/files/file_errors.h"
#include "services/files/handle_closer.h"
#include "services/runtime/program_end.h"

namespace morvit {

namespace {

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// A line naming a path. Built by appending: g++ 12 at -O3 misreads a
// literal put in front of a temporary string.
std::string Line(const UndoLineText& text, std::string_view path) {
  std::string line(text.before);
  line.append(path).append(text.after);
  return line;
}

std::string ForeignLine(const UndoLocation& location) {
  return Line(kForeignUndoLine, location.path());
}

std::string UnreadableLine(const UndoLocation& location) {
  return Line(kUnreadableUndoLine, location.path());
}

// Where an undo file of the target at `path` may lie, in the order looked
// at: beside the target, then in the state folder (when there is one).
std::vector<UndoLocation> UndoPlaces(Platform& platform, const std::string& path,
                                     const FileIdentity& target) {
  std::vector<UndoLocation> places(2);  // each made in its place
  places[0] = UndoLocationBeside(path);
  if (!UndoLocationInStateFolder(platform, target, &places[1])) places.pop_back();
  return places;
}

std::string JoinLines(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "\r\n" + second;
}

}  // namespace

std::vector<UndoLineText> UndoLineTexts() {
  return {kTargetInUseLine,     kRestoredFromLine,          kForeignUndoLine, kUnreadableUndoLine,
          kRestoringFailedLine, kRestoringFailedNoUndoLine, kNoUndoFileLine,  kTargetRestoredLine};
}

TargetUndo::~TargetUndo() {
  ReleaseLock();
  if (undo_folder_ != kNoHandle) platform_.Close(undo_folder_);
}

std::string TargetUndo::UndoFilePath(const std::string& target_path) {
  return UndoLocationBeside(target_path).path();
}

void TargetUndo::EndInUse(const std::string& path) {
  pending_line_ = Line(kTargetInUseLine, path);
  EndProgram(EndReason::kTargetInUse);
}

void TargetUndo::ReleaseLock() {
  if (lock_handle_ != kNoHandle) platform_.Close(std::exchange(lock_handle_, kNoHandle));
}

Recovery TargetUndo::TakeOver(const std::string& path, Handle handle, bool created_now) {
  // The lock lives on a handle of its own, open for the whole run: the
  // passes close their handles between them.
  FileStatus opened;
  PlatformError error = platform_.GetFileStatus(handle, &opened);
  if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, false));
  // A FIFO's reading opening would wait for a writer; its bytes, once
  // sent, cannot be called back anyway.
  if (opened.kind == FileKind::kFifo) return Recovery::kNothingFound;
  error = platform_.Open(path, Access::kRead, &lock_handle_);
  if (!error.ok()) RaiseFatalError(ErrorNumber::kPathFileAccessError);
  error = platform_.GetFileStatus(lock_handle_, &locked_);
  if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, false));
  // Another run that removed the file it created meanwhile, or put another
  // one in its place.
  if (!SameFile(opened.identity, locked_.identity)) EndInUse(path);
  bool taken = false;
  error = platform_.LockFile(lock_handle_, lock_mode_, &taken);
  if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, false));
  if (!taken) EndInUse(path);
  locked_path_ = path;
  created_ = created_now;
  return Recover(path, handle, created_now);
}

void TargetUndo::CheckSameTarget(Handle handle) {
  if (lock_handle_ == kNoHandle) return;
  FileIdentity identity;
  const PlatformError error = platform_.GetFileIdentity(handle, &identity);
  if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, false));
  if (!SameFile(identity, locked_.identity)) EndInUse(locked_path_);
}

Recovery TargetUndo::Recover(const std::string& path, Handle handle, bool created_now) {
  FileStatus target;
  PlatformError error = platform_.GetFileStatus(handle, &target);
  if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, false));
  for (const UndoLocation& location : UndoPlaces(platform_, path, target.identity)) {
    UndoRecord record;
    switch (FindUndoFile(platform_, location, target, &record, &error)) {
      case UndoLookup::kNotThere:
        continue;
      case UndoLookup::kUnreadable:
        pending_line_ = UnreadableLine(location);
        RaiseFatalError(TransferErrorNumber(error, false));
      case UndoLookup::kForeign:
        pending_line_ = ForeignLine(location);
        return Recovery::kForeign;
      case UndoLookup::kFound:
        break;
    }
    const std::string restored = Line(kRestoredFromLine, location.path());
    if (record.created && created_now) {
      // The run that made the undo file created the target and removed it
      // again, but was stopped before it removed the undo file.
      if (!RemoveUndoFile(platform_, kNoHandle, location, durable_)) {
        RaiseFatalError(ErrorNumber::kPathFileAccessError);
      }
      pending_line_ = restored;
      return Recovery::kRestored;
    }
    // A stale undo file (its file replaced, its inode given to another
    // file) is never written into a file it does not fit.
    const bool fits =
        record.Fits(target.identity, target.birth_time) &&
        record.HoldsOnlyItsBytes([&](uint64_t offset, size_t n, std::string* into) {
          into->resize(n);
          size_t moved = 0;
          error = platform_.ReadAt(handle, static_cast<int64_t>(offset), into->data(), n, &moved);
          into->resize(moved);
          return error.ok();
        });
    if (!error.ok()) {
      pending_line_ = UnreadableLine(location);
      RaiseFatalError(TransferErrorNumber(error, false));
    }
    if (!fits) {
      pending_line_ = ForeignLine(location);
      return Recovery::kForeign;
    }
    // A target that the stopped run created is emptied rather than removed:
    // this run has it open, and counts it as created by itself from now on.
    const bool created = record.created;
    record.created = false;
    if (!PutBack(path, record) || !RemoveUndoFile(platform_, kNoHandle, location, durable_)) {
      pending_line_ = Line(kRestoringFailedLine, location.path());
      RaiseFatalError(ErrorNumber::kPathFileAccessError);
    }
    if (created) created_ = true;
    pending_line_ = restored;
    return Recovery::kRestored;
  }
  return Recovery::kNothingFound;
}

bool TargetUndo::MakeUndoFile() {
  const std::vector<UndoLocation> places = UndoPlaces(platform_, target_path_, locked_.identity);
  for (size_t place = 0; place < places.size(); ++place) {
    const Handle folder = OpenUndoFolder(platform_, places[place], /*state_folder=*/place > 0);
    if (folder == kNoHandle) continue;
    if (WriteUndoFile(platform_, folder, places[place], record_, durable_)) {
      undo_location_ = places[place];
      undo_folder_ = folder;
      return true;
    }
    platform_.Close(folder);
  }
  return false;
}

bool TargetUndo::RemoveMadeUndoFile() {
  if (!undo_file_made_) return true;
  undo_file_made_ = false;
  const bool removed = RemoveUndoFile(platform_, undo_folder_, undo_location_, durable_);
  platform_.Close(std::exchange(undo_folder_, kNoHandle));
  return removed;
}

std::string TargetUndo::Begin(const std::string& path, UndoRecord record) {
  record.created = created_;
  record.birth_time = locked_.birth_time;
  target_path_ = path;
  record_ = std::move(record);
  active_ = true;
  written_ = false;
  undo_file_made_ = MakeUndoFile();
  if (undo_file_made_) return "";
  return std::string(kNoUndoFileLine.before);
}

bool TargetUndo::RemoveCreatedTarget(const std::string& path) {
  // Only the file this run made goes: never a link, nor a file that has
  // taken its name since.
  const std::string name = NameOfPath(path);
  Handle folder = kNoHandle;
  if (!platform_.OpenFolder(FolderOfPath(path), &folder).ok()) return false;
  HandleCloser folder_closer(platform_, folder);
  FileStatus status;
  return platform_.GetStatusInFolder(folder, name, &status).ok() &&
         status.kind == FileKind::kRegular && SameFile(status.identity, locked_.identity) &&
         platform_.RemoveInFolder(folder, name).ok();
}

bool TargetUndo::PutBack(const std::string& path, const UndoRecord& record) {
  if (record.created) return RemoveCreatedTarget(path);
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
    const auto length = static_cast<size_t>(record.OriginalLength(range));
    std::string_view original = std::string_view(record.original_bytes).substr(next_byte, length);
    next_byte += length;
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

std::string TargetUndo::RollBack() {
  // A second call, from the end after an early one, says the same again.
  if (!rolled_back_) {
    rolled_back_ = true;
    rolled_back_line_ = UndoChanges();
    ReleaseLock();
  }
  return JoinLines(TakeRecoveryLine(), rolled_back_line_);
}

std::string TargetUndo::UndoChanges() {
  if (!active_) {
    // Nothing was written: at most an empty target of the run's own to go.
    if (created_) RemoveCreatedTarget(locked_path_);
    created_ = false;
    return "";
  }
  active_ = false;
  created_ = false;
  if (!written_) {
    if (record_.created) RemoveCreatedTarget(target_path_);
    RemoveMadeUndoFile();
    return "";
  }
  if (!PutBack(target_path_, record_)) {
    if (undo_file_made_) {
      return Line(kRestoringFailedLine, undo_location_.path());
    }
    return std::string(kRestoringFailedNoUndoLine.before);
  }
  // The target is whole again; an undo file that cannot be removed would
  // only restore the same bytes once more.
  RemoveMadeUndoFile();
  return std::string(kTargetRestoredLine.before);
}

void TargetUndo::Commit() {
  created_ = false;
  if (!active_) {
    ReleaseLock();
    return;
  }
  if (durable_ && written_) {
    Handle handle = kNoHandle;
    PlatformError error = platform_.Open(target_path_, Access::kReadWrite, &handle);
    bool same_file = false;
    if (error.ok()) {
      // The name may have come to name another file since the changes were
      // written: syncing that one and then removing the undo file would call
      // an unsynced target kept. The run ends in error instead, and its
      // undo file stays.
      FileIdentity identity;
      error = platform_.GetFileIdentity(handle, &identity);
      same_file = error.ok() && SameFile(identity, locked_.identity);
      if (same_file) error = platform_.SyncFile(handle);
      const PlatformError closing = platform_.Close(handle);
      if (error.ok()) error = closing;
    }
    if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, false));
    if (!same_file) RaiseFatalError(ErrorNumber::kPathFileAccessError);
  }
  if (undo_file_made_) {
    // Also when someone else removed it already: the run cannot tell that
    // from a name it failed to remove, and undoing is the safe answer.
    const PlatformError error = platform_.RemoveInFolder(undo_folder_, undo_location_.name);
    if (!error.ok()) RaiseFatalError(TransferErrorNumber(error, false));
    // The changes are kept from here on. Should the removal not outlast a
    // crash of the system, the next run finds the undo file and restores
    // the original, which is whole as well: a failing sync is no error.
    if (durable_) platform_.SyncFile(undo_folder_);
    undo_file_made_ = false;
    platform_.Close(std::exchange(undo_folder_, kNoHandle));
  }
  active_ = false;
  ReleaseLock();
}

}  // namespace morvit
