// All or nothing for the target: what it takes to put the target back as
// the run found it, kept in memory and, against a crash, in an undo file
// beside the target.
//
// The life of one run's changes:
//   Begin     before the first write: the undo record is kept, and written
//             to "<target>.morvit-undo" (by way of "<target>.morvit-undo.new"
//             and a rename, the file and its folder synced) so that a crash
//             from then on leaves a complete undo file, never a partial one;
//   RollBack  on every end but "Done": the original bytes written back, the
//             original size restored (or a target the run created removed),
//             the target synced, the undo file removed;
//   Commit    on "Done": the target synced, then the undo file removed; its
//             removal is the moment the changes are kept.
// Recover, at the first opening of a target, plays back an undo file that a
// killed run left, if it fits the target; one that does not is never
// played back.
//
// No call here raises a fatal error except Commit and Recover: RollBack
// runs inside the program's ends and reports by the line it returns.

#ifndef MORVIT_SERVICES_FILES_TARGET_UNDO_H_
#define MORVIT_SERVICES_FILES_TARGET_UNDO_H_

#include <string>

#include "services/files/undo_record.h"
#include "services/platform/platform.h"

namespace morvit {

// What the first opening of a target found beside it.
enum class Recovery {
  kNothingFound,
  // An undo file fitted the target and was played back and removed.
  kRestored,
  // An undo file that does not fit the target, or is not one at all: left
  // as it is, nothing played back.
  kForeign,
};

class TargetUndo {
 public:
  explicit TargetUndo(Platform& platform) : platform_(platform) {}

  // "<path>.morvit-undo": where the undo file of the target at `path` is.
  static std::string UndoFilePath(const std::string& target_path);

  // Without durability nothing is synced (neither the undo file and its
  // folder nor the target at the end): an undo file still guards against
  // the program being killed, not against the system going down.
  void set_durable(bool durable) { durable_ = durable; }

  // The run created the target at `path` (it did not exist): every end but
  // "Done" removes it again.
  void NoteCreated(const std::string& path) { created_path_ = path; }

  // Plays back and removes an undo file left beside the target at `path`,
  // open as `handle` and not yet read or mapped. `created_now`: the opening
  // just created the target. Raises the error of a failing transfer when
  // the playback fails; the undo file then stays.
  Recovery Recover(const std::string& path, Handle handle, bool created_now);

  // Keeps `record` for the target at `path` and writes its undo file.
  // Returns "" or, when no undo file could be made, the line saying so: the
  // run then goes on with the record in memory alone.
  std::string Begin(const std::string& path, UndoRecord record);
  // Called before each write to the target from Begin on; false in
  // between tells RollBack that nothing can have changed.
  void NoteWrite() { written_ = true; }

  // Never raises. Returns the line to show: the target restored, or that
  // restoring failed and where the undo data is; "" when no byte had been
  // written.
  std::string RollBack();
  // Raises the error of a failing sync or removal.
  void Commit();

 private:
  // Writes the record's bytes back and gives the target its original size
  // (or, for a target the run created, removes it). False on any failure.
  bool PutBack(const std::string& path, const UndoRecord& record);
  // Removes the undo file and syncs its folder; false on a failure.
  bool RemoveUndoFile(const std::string& path);
  bool WriteUndoFile(const std::string& path, const UndoRecord& record);

  Platform& platform_;
  bool durable_ = true;
  std::string created_path_;
  // Between Begin and RollBack or Commit.
  bool active_ = false;
  bool written_ = false;
  bool undo_file_made_ = false;
  std::string target_path_;
  UndoRecord record_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_TARGET_UNDO_H_
