// A platform that reads the real files but keeps every write in memory, so
// that a whole run can be tried on a target without changing it: a dry run.
//
// A file opened for writing (or created) is read whole from the platform
// underneath at its first opening and held from then on: reads, writes and
// later openings of the same path see the held bytes, and nothing is ever
// written below. Renaming, removing, cutting and syncing act on the held
// files alone (a file underneath that is removed or renamed away is only
// hidden). Files opened only for reading are read underneath as they
// are, unless a file is held at their path, and a write through such a
// handle fails with EBADF, as it would below. Devices opened for writing are
// read underneath and their writes dropped. Standard output and standard
// error are kept, not written (a handle OpenStandardHandle gives on standard
// output writes there too); no standard handle is a console, and waiting
// for a key returns at once. Permissions are set on held files alone.
//
// Held files are not mapped (MapForReading fails), so the file service
// reads them by positioned reads.
//
// Folders are opened underneath; the calls in a folder act on the held
// files by their paths as the calls by path do, and reach the files
// underneath only to read them. A lock on a held file is taken on the file
// underneath (through a reading handle of its own), so that a dry run and a
// real run on the same target meet as two real runs would.

#ifndef MORVIT_SERVICES_PLATFORM_WRITE_HOLDING_PLATFORM_H_
#define MORVIT_SERVICES_PLATFORM_WRITE_HOLDING_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "services/platform/forwarding_platform.h"

namespace morvit {

class WriteHoldingPlatform : public ForwardingPlatform {
 public:
  // `inner` must outlive this platform.
  explicit WriteHoldingPlatform(Platform& inner) : ForwardingPlatform(inner) {}

  // Holds `bytes` as the file at `path` (as the file service names it: an
  // absolute path), whatever lies there underneath.
  void HoldFile(const std::string& path, std::string bytes);
  // For a pass that never writes (a survey): the file at `path` is read
  // underneath, as a run reads it, through its mapping. Opening it for
  // writing opens it underneath for reading only and holds nothing; a write
  // through that handle fails as one through any reading handle does.
  void ReadUnderneath(const std::string& path) { read_underneath_.insert(path); }
  // The held bytes of the file at `path`, or nothing when none is held.
  std::optional<std::string> HeldFile(const std::string& path) const;
  // What was written to standard output and standard error.
  const std::string& standard_output() const { return standard_output_; }
  const std::string& standard_error() const { return standard_error_; }

  PlatformError Open(const std::string& path, Access access, Handle* handle) override;
  PlatformError Create(const std::string& path, Handle* handle) override;
  PlatformError Close(Handle handle) override;
  PlatformError Rename(const std::string& from, const std::string& to) override;
  PlatformError Remove(const std::string& path) override;
  PlatformError ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                       size_t* moved) override;
  PlatformError WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                        size_t* moved) override;
  PlatformError Read(Handle handle, char* buffer, size_t n, size_t* moved) override;
  PlatformError Write(Handle handle, const char* buffer, size_t n, size_t* moved) override;
  PlatformError MapForReading(Handle handle, size_t limit, FileMapping* mapping) override;
  PlatformError GetFileIdentity(Handle handle, FileIdentity* identity) override;
  PlatformError OpenFolder(const std::string& path, Handle* folder) override;
  PlatformError OpenInFolder(Handle folder, const std::string& name, Handle* handle) override;
  PlatformError CreateInFolder(Handle folder, const std::string& prefix, std::string* name,
                               Handle* handle) override;
  PlatformError GetStatusInFolder(Handle folder, const std::string& name,
                                  FileStatus* status) override;
  PlatformError RenameInFolder(Handle folder, const std::string& from,
                               const std::string& to) override;
  PlatformError ReplaceInFolder(Handle folder, const std::string& from,
                                const std::string& to) override;
  PlatformError RemoveInFolder(Handle folder, const std::string& name) override;
  PlatformError MakePrivateFolder(const std::string&) override { return ErrorFromErrno(EROFS); }
  // A held file is the process's own, private and with one name.
  PlatformError GetFileStatus(Handle handle, FileStatus* status) override;
  PlatformError SetPermissions(Handle handle, uint32_t permissions) override;
  PlatformError LockFile(Handle handle, LockMode mode, bool* taken) override;
  PlatformError Truncate(Handle handle, int64_t size) override;
  PlatformError SyncFile(Handle) override { return {}; }
  PlatformError SyncDirectory(const std::string&) override { return {}; }
  PlatformError GetDeviceInfo(Handle handle, DeviceInfo* info) override;
  PlatformError SetRawMode(Handle handle) override;
  bool PathExists(const std::string& path) override;
  PlatformError ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  bool IsConsole(StandardHandle) override { return false; }
  // Standard input as it is underneath; standard output kept here.
  PlatformError OpenStandardHandle(StandardHandle which, Handle* handle) override;
  bool WriteStandardOutput(std::string_view bytes) override {
    standard_output_ += bytes;
    return true;
  }
  void WriteStandardError(std::string_view bytes) override { standard_error_ += bytes; }
  void WaitForKey() override {}
  void StopTerminalEcho() override {}
  void RestoreTerminals() override {}
  void IgnoreInterruptKey() override {}
  void RestoreInterruptKey() override {}

 private:
  struct HeldHandle {
    std::string path;
    bool can_write = false;
    int64_t position = 0;  // for Read
  };
  // Held handles are numbered from here up, far above any descriptor.
  static constexpr Handle kFirstHeldHandle = 1 << 24;

  Handle NewHeldHandle(const std::string& path, bool can_write);
  // Holds the file underneath at `path` (read whole through `reading`).
  PlatformError HoldFromBelow(const std::string& path, Handle reading);
  // Reads the whole file behind `handle` into `bytes`.
  PlatformError ReadWholeInner(Handle handle, std::string* bytes);

  std::map<std::string, std::string> files_;
  // The device and inode of each held file: those of the file underneath,
  // or made up for one created here.
  std::map<std::string, FileIdentity> identities_;
  uint64_t next_inode_ = 1;
  // Files opened underneath for reading whatever the access (ReadUnderneath).
  std::set<std::string> read_underneath_;
  // Files underneath that were removed or renamed away here.
  std::set<std::string> hidden_;
  std::map<Handle, HeldHandle> handles_;
  Handle next_handle_ = kFirstHeldHandle;
  // Devices opened underneath for writing: their writes are dropped.
  std::set<Handle> devices_;
  // Handles on standard output: their writes go to standard_output_.
  std::set<Handle> standard_outputs_;
  std::string standard_output_;
  std::string standard_error_;
  // The paths of the folders opened, by handle.
  std::map<Handle, std::string> folders_;
  // For each held handle that took a lock: the reading handle underneath
  // that holds it.
  std::map<Handle, Handle> lock_handles_;
  int next_unique_name_ = 1;
  // The path of `name` in the folder; empty if `folder` is none.
  std::string InFolder(Handle folder, const std::string& name) const;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_PLATFORM_WRITE_HOLDING_PLATFORM_H_
