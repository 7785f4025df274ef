// A platform that reads the real files but keeps every write in memory, so
// that a whole run can be tried on a target without changing it: a dry run.
//
// A file opened for writing is held from its first opening on: what is
// written to it is kept as ranges of bytes over the file underneath, and
// every other byte is read from that file (through a reading handle of the
// held file's own, open while a handle on the held file is), so that a run
// over a large target holds the bytes it writes and no more. The held size
// is tracked: writes past the end lengthen the file (a gap reads as zeros),
// and cutting the file cuts both the written ranges and the bytes that show
// from underneath. Reads, writes and later openings of the same path see the
// held bytes, and nothing is ever written below. Renaming, removing, cutting
// and syncing act on the held files alone (a file underneath that is
// removed or renamed away is only hidden; a held file renamed keeps reading
// from the file it came from). Files created here are held whole. Files
// opened only for reading are read underneath as they are, unless a file is
// held at their path, and a write through such a handle fails with EBADF,
// as it would below. Devices opened for writing are read underneath and
// their writes dropped. Standard output and standard error are kept, not
// written (a handle OpenStandardHandle gives on standard output writes
// there too); no standard handle is a console, and waiting for a key
// returns at once. Permissions are set on held files alone.
//
// A held file that came from below maps as the file underneath does, with
// the held writes shown over it when the mapping is read (ReadMapping), so
// that the file service reads it as a run reads the real target. Its
// mapping covers at most the bytes that still come from underneath; the
// file service reads the rest by positioned reads. Files created here are
// not mapped (MapForReading fails) and are read by positioned reads. A
// mapping given here is read through ReadMapping alone, never through its
// `data`.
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
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "services/platform/byte_overlay.h"
#include "services/platform/forwarding_platform.h"

namespace morvit {

class WriteHoldingPlatform : public ForwardingPlatform {
 public:
  // `inner` must outlive this platform.
  explicit WriteHoldingPlatform(Platform& inner) : ForwardingPlatform(inner) {}
  // Closes what is still open underneath for the held files.
  ~WriteHoldingPlatform() override;

  // Holds `bytes` as the file at `path` (as the file service names it: an
  // absolute path), whatever lies there underneath.
  void HoldFile(const std::string& path, std::string bytes);
  // For a pass that never writes (a survey): the file at `path` is read
  // underneath, as a run reads it, through its mapping. Opening it for
  // writing opens it underneath for reading only and holds nothing; a write
  // through that handle fails as one through any reading handle does.
  void ReadUnderneath(const std::string& path) { read_underneath_.insert(path); }
  // The held bytes of the file at `path` (read whole: for small files and
  // tests), or nothing when none is held or its bytes underneath cannot be
  // read.
  std::optional<std::string> HeldFile(const std::string& path);
  // For a caller that wants a run's end and not its report: what is
  // written to standard output from now on is dropped, not kept.
  void KeepNoStandardOutput() { keep_standard_output_ = false; }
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
  void Unmap(const FileMapping& mapping) override;
  PlatformError ReadMapping(const FileMapping& mapping, size_t offset, char* buffer,
                            size_t n) override;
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
    if (keep_standard_output_) standard_output_ += bytes;
    return true;
  }
  void WriteStandardError(std::string_view bytes) override { standard_error_ += bytes; }
  void WaitForKey() override {}
  void StopTerminalEcho() override {}
  void RestoreTerminals() override {}
  void IgnoreInterruptKey() override {}
  void RestoreInterruptKey() override {}

 private:
  // One held file, shared by its path, its handles and its mappings (a
  // renamed or removed file stays the same file to them, as below).
  struct Held {
    // The file underneath whose bytes show where nothing was written, by
    // the path it had there; empty for a file created or given here.
    std::string below_path;
    // Open on below_path while a handle on the held file is (users > 0).
    Handle below = kNoHandle;
    int users = 0;
    // Bytes [0, below_size) not written here are the file underneath's;
    // bytes past it not written here are zeros. below_size <= size.
    uint64_t below_size = 0;
    uint64_t size = 0;
    ByteOverlay written;
    // The device and inode: those of the file underneath, or made up for
    // one created here.
    FileIdentity identity;
  };
  struct HeldHandle {
    std::shared_ptr<Held> file;
    std::string path;  // the path it was opened by
    bool can_write = false;
    int64_t position = 0;  // for Read
  };
  // A mapping of a held file: the file underneath's own mapping, read with
  // the held writes over it.
  struct HeldMapping {
    std::shared_ptr<Held> file;
    FileMapping below;
  };
  // Held handles are numbered from here up, far above any descriptor.
  static constexpr Handle kFirstHeldHandle = 1 << 24;

  // A handle on the file held at `path`; opens its file underneath when it
  // is the first.
  PlatformError NewHeldHandle(const std::string& path, bool can_write, Handle* handle);
  // Opens the file underneath of `file` if nobody has it open; fails when
  // the file now at its path there is another one.
  PlatformError Use(Held& file);
  // Undoes one Use.
  void StopUsing(Held& file);
  // Holds the file underneath at `path`, its bytes read where they are
  // needed; `reading` is open on it for reading.
  PlatformError HoldFromBelow(const std::string& path, Handle reading);
  // Reads up to n bytes of the held file at `offset` as a positioned read
  // does. The bytes underneath come from `below` when it is given (a
  // mapping that covers them), else from the held file's reading handle.
  PlatformError ReadHeld(const Held& file, int64_t offset, char* buffer, size_t n, size_t* moved,
                         const FileMapping* below);
  void HeldStatus(const Held& file, FileStatus* status);

  std::map<std::string, std::shared_ptr<Held>> files_;
  uint64_t next_inode_ = 1;
  // Files opened underneath for reading whatever the access (ReadUnderneath).
  std::set<std::string> read_underneath_;
  // Files underneath that were removed or renamed away here.
  std::set<std::string> hidden_;
  std::map<Handle, HeldHandle> handles_;
  // By the address each mapping gives.
  std::map<const char*, HeldMapping> mappings_;
  Handle next_handle_ = kFirstHeldHandle;
  // Devices opened underneath for writing: their writes are dropped.
  std::set<Handle> devices_;
  // Handles on standard output: their writes go to standard_output_.
  std::set<Handle> standard_outputs_;
  std::string standard_output_;
  bool keep_standard_output_ = true;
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
