// Where a target's undo file lies, and how it is written, found and
// removed there, as a file that no other user can have planted.
//
// An undo file lies beside its target ("<target>.morvit-undo") or, where
// the target's folder cannot be written, in the user's private state
// folder ("$XDG_STATE_HOME/morvit", by default "~/.local/state/morvit",
// open to the user alone), named by the target's device and inode. Every
// call goes through a handle of the folder, opened once.
//
// Written: under a new name of its own ("<name>.new-" and random
// characters, created with O_EXCL, never following a link, mode 0600),
// synced, then renamed to its name, which it never takes from another
// file. Found: only a regular file with one name, owned by this user or
// by the target's owner and writable by no one else, is read; anything
// else at the name is foreign.

#ifndef MORVIT_SERVICES_FILES_UNDO_FILE_H_
#define MORVIT_SERVICES_FILES_UNDO_FILE_H_

#include <string>

#include "services/files/undo_record.h"
#include "services/platform/platform.h"

namespace morvit {

struct UndoLocation {
  std::string folder;
  std::string name;

  std::string path() const { return folder == "/" ? "/" + name : folder + "/" + name; }
};

// The folder a path's last name lies in ("." for a bare name), and that
// name.
std::string FolderOfPath(const std::string& path);
std::string NameOfPath(const std::string& path);

// "<folder of path>/<name of path>.morvit-undo".
UndoLocation UndoLocationBeside(const std::string& target_path);
// "<state folder>/<device>-<inode>.morvit-undo"; false when neither
// XDG_STATE_HOME nor HOME names an absolute folder.
bool UndoLocationInStateFolder(Platform& platform, const FileIdentity& target,
                               UndoLocation* location);

// Opens the location's folder for writing an undo file into it. The state
// folder is made where it is missing (each folder only inside one of the
// user's own), and used only when it is the user's and writable by no one
// else. kNoHandle when the folder cannot be used.
Handle OpenUndoFolder(Platform& platform, const UndoLocation& location, bool state_folder);

enum class UndoLookup {
  kNotThere,
  kFound,
  // Something that is not this user's undo file of this target.
  kForeign,
  // The opening or a read failed for another reason than a missing file:
  // the file may be a good one, and is kept.
  kUnreadable,
};

// Looks for an undo file at the location; *record receives a decoded one.
// `target` is the status of the target it must belong to. For
// kUnreadable, *error says what failed.
UndoLookup FindUndoFile(Platform& platform, const UndoLocation& location, const FileStatus& target,
                        UndoRecord* record, PlatformError* error);

// Writes the record as the undo file at the location, in the folder open
// as `folder`; with `durable`, the file and the folder are synced. False
// when no undo file was left there.
bool WriteUndoFile(Platform& platform, Handle folder, const UndoLocation& location,
                   const UndoRecord& record, bool durable);

// Removes an undo file's name, in the folder open as `folder` (or opened
// here when kNoHandle); a missing one is no failure. With `durable`, the
// folder is synced.
bool RemoveUndoFile(Platform& platform, Handle folder, const UndoLocation& location, bool durable);

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_UNDO_FILE_H_
