// Whole files through a Platform, read and written in one go.
//
// Reading: a file by its name (an ordinary file by positioned reads, a pipe
// to its end), or standard input to its end. Writing: either through a
// handle that is already open (a device, a pipe, standard output), every
// byte or a failure; or as an ordinary file that replaces the one of its
// name in one step, so that the name shows either the old file or the new
// one whole: the new bytes go to a file of a new, unique name in the same
// folder, which is synced and then renamed over the old name.

#ifndef MORVIT_SERVICES_PLATFORM_WHOLE_FILE_H_
#define MORVIT_SERVICES_PLATFORM_WHOLE_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "services/platform/platform.h"

namespace morvit {

// Every byte of the file at `path`, and, when `status` is given, what the
// file is (its identity tells an input from an output). A character device
// is refused with EINVAL: it has no whole to read.
PlatformError ReadWholeFile(Platform& platform, const std::string& path, std::string* bytes,
                            FileStatus* status = nullptr);

// Every byte from the open handle to the end of its data: by positioned
// reads from the start, or, when `sequential`, by reads from where the
// handle stands (a pipe, standard input), where a short read is no end.
PlatformError ReadToEnd(Platform& platform, Handle handle, bool sequential, std::string* bytes);

// Every byte of standard input from where it stands to its end, whatever is
// behind it, and what that is.
PlatformError ReadStandardInput(Platform& platform, std::string* bytes,
                                FileStatus* status = nullptr);

// Writes every byte through the open handle by sequential writes
// (Platform::Write). Fewer bytes moved (no room) fail with ENOSPC.
PlatformError WriteWhole(Platform& platform, Handle handle, std::string_view bytes);

// WriteWhole to standard output through a handle of OpenStandardHandle.
PlatformError WriteStandardOutputWhole(Platform& platform, std::string_view bytes);

// 0666 less the creation mask: what a new file gets.
uint32_t NewFilePermissions(Platform& platform);

// The steps of ReplaceFileInFolder, in their order.
enum class ReplaceStep {
  kCreate,       // CreateInFolder of the temporary file
  kWrite,        // WriteAt of the bytes
  kPermissions,  // SetPermissions
  kSync,         // SyncFile of the temporary file
  kClose,        // Close of the temporary file
  kRename,       // ReplaceInFolder over the name
};

struct ReplaceOutcome {
  // The step that failed, and how. On a failure the file of the name is as
  // it was (or still absent) and the temporary file is removed, unless
  // `leftover` names it.
  PlatformError error;
  ReplaceStep step = ReplaceStep::kCreate;
  std::string leftover;
  // Set when every step worked but the folder's entries could not be
  // synced after the rename: the new file is in place, whole, but a crash
  // of the system could still give the name its old file back.
  PlatformError folder_sync;

  bool ok() const { return error.ok(); }
};

// Makes the file `name` in the folder open as `folder` (OpenFolder) hold
// `bytes`, with the given permission bits, replacing whatever file had
// that name: the bytes are written to a file named "." + name + "." and a
// few random characters (CreateInFolder), its permissions set, synced and
// closed, then renamed over `name` (ReplaceInFolder) and the folder synced.
// A write that moves fewer bytes than asked (no room) fails with ENOSPC.
// The caller decides that `name` may be replaced: it must be an ordinary
// file or nothing, since a rename replaces whatever is there.
ReplaceOutcome ReplaceFileInFolder(Platform& platform, Handle folder, const std::string& name,
                                   std::string_view bytes, uint32_t permissions);

}  // namespace morvit

#endif  // MORVIT_SERVICES_PLATFORM_WHOLE_FILE_H_
