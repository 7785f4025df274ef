// Inputs that can be read only once, read once and then held as files that
// every later opening reads: standard input for the file name "-", and a
// named pipe given as a file (`<(gunzip -c fix.dat.gz)`).
//
// A subcommand reads an input by its name, and some read it more than once
// (check reads the data file's bytes and then reads it again as morvit
// would; status and reverse read the data file and then dry-run it). A
// pipe gives its bytes to the first reading only, so the kit runs the
// subcommand over this layer: standard input is read before the run, a
// file operand at its first opening for reading, when it turns out to be a
// pipe (an ordinary file is then left alone: its handle is the real one).
// The layer answers for the name as given and for the path the file service
// makes of it
// (NormaliseFileName: "-" is the current folder's "-"): openings, reads,
// the file's status and identity (an ordinary file's own when standard
// input is one, so that an output that is that file is still refused; a
// pipe's kind otherwise), locks. A held file is
// read-only: writes, cuts and mappings fail. Every other call and path
// reaches the platform underneath.

#ifndef MORVIT_KIT_HELD_INPUTS_H_
#define MORVIT_KIT_HELD_INPUTS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "services/platform/forwarding_platform.h"

namespace morvit {

class HeldInputPlatform : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  // Holds `bytes` as the file at each of `paths`. `status`: what the input
  // is (its identity is kept when it is an ordinary file).
  void Hold(const std::vector<std::string>& paths, std::string bytes, const FileStatus& status);
  // The first opening for reading of any of `paths` looks at what is
  // there; a named pipe is then read to its end and held at all of them.
  void Watch(const std::vector<std::string>& paths);
  bool Holds(const std::string& path) const { return held_at_.contains(path); }

  PlatformError Open(const std::string& path, Access access, Handle* handle) override;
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
  PlatformError GetFileStatus(Handle handle, FileStatus* status) override;
  PlatformError SetPermissions(Handle handle, uint32_t permissions) override;
  PlatformError LockFile(Handle handle, LockMode mode, bool* taken) override;
  PlatformError GetFileIdentity(Handle handle, FileIdentity* identity) override;
  PlatformError Truncate(Handle handle, int64_t size) override;
  PlatformError SyncFile(Handle handle) override;
  PlatformError GetDeviceInfo(Handle handle, DeviceInfo* info) override;
  PlatformError SetRawMode(Handle handle) override;
  bool PathExists(const std::string& path) override;

 private:
  struct Held {
    std::string bytes;
    FileIdentity identity;
    // What GetFileStatus says: an ordinary file, or a pipe (which reads
    // here at any position all the same).
    FileKind kind = FileKind::kFifo;
  };
  struct Reading {
    size_t held = 0;       // index into held_
    int64_t position = 0;  // for Read
  };
  // Held handles are numbered from here up, far above any descriptor and
  // above the write-holding platform's (which may lie over this one).
  static constexpr Handle kFirstHandle = 1 << 25;

  bool IsHeld(Handle handle) const { return readings_.contains(handle); }

  std::vector<Held> held_;
  std::map<std::string, size_t> held_at_;  // path -> index into held_
  // Paths not looked at yet -> all the paths of the same input.
  std::map<std::string, std::vector<std::string>> watched_;
  std::map<Handle, Reading> readings_;
  Handle next_handle_ = kFirstHandle;
};

// What the kit does before a subcommand runs: standard input is read to
// its end and held for the file operand "-"; the others are watched. False
// with the message and the status (64: "-" twice; 66: standard input cannot
// be read).
bool HoldOnceOnlyInputs(Platform& platform, const std::vector<std::string>& names,
                        HeldInputPlatform* held, int* status, std::string* error);

}  // namespace morvit

#endif  // MORVIT_KIT_HELD_INPUTS_H_
