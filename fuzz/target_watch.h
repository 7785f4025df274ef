// A layer over the memory platform for the run fuzzer: it notes what the
// fuzzer checks of the target's handling, and nothing else. Every call goes
// on to the memory platform unchanged.
//
// The fake platform's call log would tell the same, but it copies the path
// and the bytes of every call of the run; this keeps only the openings of
// the target by its name and the writes to the target's file.

#ifndef MORVIT_FUZZ_TARGET_WATCH_H_
#define MORVIT_FUZZ_TARGET_WATCH_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/platform/forwarding_platform.h"
#include "testing/memory_platform.h"

namespace morvit {

class TargetWatch : public ForwardingPlatform {
 public:
  struct Write {
    int64_t offset = 0;
    size_t size = 0;  // the bytes asked to be written
    // Open calls naming the target made before the write.
    int openings_before = 0;
  };

  // `target_path` in its resolved form; `target_inode` the inode of the
  // file there (the memory platform's files are on device 1).
  TargetWatch(MemoryPlatform& memory, std::string target_path, uint64_t target_inode)
      : ForwardingPlatform(memory),
        memory_(memory),
        target_path_(std::move(target_path)),
        target_inode_(target_inode) {}

  // Forgets what the last run did, for the next run over the same platform.
  void Reset() {
    openings_ = 0;
    writes_.clear();
  }

  // Open calls naming the target, whether they succeeded or not.
  int openings() const { return openings_; }
  // Every WriteAt on a handle of the target's file, in order.
  const std::vector<Write>& writes() const { return writes_; }

  PlatformError Open(const std::string& path, Access access, Handle* handle) override {
    if (memory_.Resolve(path) == target_path_) ++openings_;
    return ForwardingPlatform::Open(path, access, handle);
  }

  PlatformError WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                        size_t* moved) override {
    FileIdentity identity;
    if (memory_.GetFileIdentity(handle, &identity).ok() && identity.device == 1 &&
        identity.inode == target_inode_) {
      writes_.push_back({offset, n, openings_});
    }
    return ForwardingPlatform::WriteAt(handle, offset, buffer, n, moved);
  }

 private:
  MemoryPlatform& memory_;
  const std::string target_path_;
  const uint64_t target_inode_;
  int openings_ = 0;
  std::vector<Write> writes_;
};

}  // namespace morvit

#endif  // MORVIT_FUZZ_TARGET_WATCH_H_
