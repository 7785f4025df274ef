// All or nothing for the target: one run at a time, and what it takes to
// put the target back as the run found it, kept in memory and, against a
// crash, in an undo file (undo_file.h).
//
// The life of one run's changes:
//   TakeOver  at the first opening of the target: a lock on it, held to
//             the run's end (exclusive for a run, shared for a dry run), and
//             an undo file that a stopped run left, played back if it fits;
//   Begin     before the first write: the undo record is kept, and written
//             as an undo file beside the target or, failing that, in the
//             user's state folder, synced, so that a crash from then on
//             leaves a complete undo file, never a partial one;
//   RollBack  on every end but "Done": the original bytes written back, the
//             original size restored (or a target the run created removed),
//             the target synced, the undo file removed;
//   Commit    on "Done": the target synced, then the undo file removed; its
//             removal is the moment the changes are kept.
//
// No call here raises a fatal error except TakeOver, CheckSameTarget and
// Commit: RollBack runs inside the program's ends and reports by the lines
// it returns.

#ifndef MORVIT_SERVICES_FILES_TARGET_UNDO_H_
#define MORVIT_SERVICES_FILES_TARGET_UNDO_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/files/undo_file.h"
#include "services/files/undo_record.h"
#include "services/platform/platform.h"

namespace morvit {

// A line that the undo of a target shows: `before`, a path (the target's or
// an undo file's) where `after` is not empty, and `after`.
struct UndoLineText {
  std::string_view before;
  std::string_view after;
};

inline constexpr UndoLineText kTargetInUseLine{" ", " is in use by another run; nothing was done."};
inline constexpr UndoLineText kRestoredFromLine{" Target restored from ",
                                                ", left by a run that was stopped."};
inline constexpr UndoLineText kForeignUndoLine{" ",
                                               " is not an undo file of this target; left alone."};
inline constexpr UndoLineText kUnreadableUndoLine{" ", " could not be read; it is kept."};
inline constexpr UndoLineText kRestoringFailedLine{
    " Restoring the target failed; its original bytes are in ", "."};
inline constexpr UndoLineText kRestoringFailedNoUndoLine{
    " Restoring the target failed; no undo file holds its original bytes.", ""};
inline constexpr UndoLineText kNoUndoFileLine{
    " No undo file can be made beside the target; only this run can undo its changes.", ""};
inline constexpr UndoLineText kTargetRestoredLine{
    " Target restored: the changes of this run are undone.", ""};

// Every line above, for whoever lists what the program can show.
std::vector<UndoLineText> UndoLineTexts();

// What the first opening of a target found.
enum class Recovery {
  kNothingFound,
  // An undo file fitted the target and was played back and removed.
  kRestored,
  // An undo file that does not fit the target, is not one at all, or may
  // have been planted by another user: left as it is, nothing played back.
  kForeign,
};

class TargetUndo {
 public:
  explicit TargetUndo(Platform& platform) : platform_(platform) {}
  ~TargetUndo();
  TargetUndo(const TargetUndo&) = delete;
  TargetUndo& operator=(const TargetUndo&) = delete;

  // "<path>.morvit-undo": where the undo file of the target at `path` lies
  // when its folder can be written.
  static std::string UndoFilePath(const std::string& target_path);

  // Without durability nothing is synced (neither the undo file and its
  // folder nor the target at the end): an undo file still guards against
  // the program being killed, not against the system going down.
  void set_durable(bool durable) { durable_ = durable; }
  // A dry run only reads the target: it shares it with other readers.
  void set_lock_mode(LockMode mode) { lock_mode_ = mode; }

  // At the run's first opening of the target at `path`, open as `handle`
  // and not yet read or mapped; `created_now`: the opening created it.
  // Locks the target, then plays back and removes an undo file that a
  // stopped run left. Ends the program (EndReason::kTargetInUse) when
  // another run holds the target, and raises the error of a failing
  // transfer when an undo file cannot be read or played back; the undo
  // file then stays. The line to show is kept (TakeRecoveryLine).
  Recovery TakeOver(const std::string& path, Handle handle, bool created_now);
  // At every later opening of the target: ends the program as for a target
  // in use when the name has come to name another file.
  void CheckSameTarget(Handle handle);
  // The line about the undo file that TakeOver found, once; "" if none.
  std::string TakeRecoveryLine() { return std::exchange(pending_line_, std::string()); }

  // Keeps `record` (its ranges, original and new bytes, and rewritten
  // positions filled in) for the target at `path` and writes its undo file.
  // Returns "" or, when no undo file could be made anywhere, the line
  // saying so: the run then goes on with the record in memory alone.
  std::string Begin(const std::string& path, UndoRecord record);
  // Called after each write to the target from Begin on that moved a byte;
  // none in between tells RollBack that nothing can have changed.
  void NoteWrite() { written_ = true; }

  // Never raises. Returns the lines to show: the one TakeOver kept and not
  // shown yet, then the target restored, or that restoring failed and where
  // the undo data is; "" when there is nothing to say. Undoes once; a later
  // call returns the same again, so that a refusal can undo before its
  // message and the end still shows the line.
  std::string RollBack();
  // Raises the error of a failing sync or removal.
  void Commit();

 private:
  // Plays back what TakeOver found; the recovery.
  Recovery Recover(const std::string& path, Handle handle, bool created_now);
  // Writes the record's bytes back and gives the target its original size
  // (or, for a target the run created, removes it). False on any failure.
  bool PutBack(const std::string& path, const UndoRecord& record);
  // Removes the target the run created, if its name still names it.
  bool RemoveCreatedTarget(const std::string& path);
  bool MakeUndoFile();
  bool RemoveMadeUndoFile();
  // What RollBack does the first time.
  std::string UndoChanges();
  // Ends the program: another run has the target.
  [[noreturn]] void EndInUse(const std::string& path);
  void ReleaseLock();

  Platform& platform_;
  bool durable_ = true;
  LockMode lock_mode_ = LockMode::kExclusive;
  // From TakeOver to the end of the run: the handle holding the lock and
  // the status of the locked file.
  Handle lock_handle_ = kNoHandle;
  FileStatus locked_;
  std::string locked_path_;
  // The run created the target (it did not exist).
  bool created_ = false;
  std::string pending_line_;
  // Between Begin and RollBack or Commit.
  bool active_ = false;
  bool written_ = false;
  bool undo_file_made_ = false;
  UndoLocation undo_location_;
  Handle undo_folder_ = kNoHandle;
  bool rolled_back_ = false;
  std::string rolled_back_line_;
  std::string target_path_;
  UndoRecord record_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_TARGET_UNDO_H_
