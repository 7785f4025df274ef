// Closes a platform handle when it goes out of scope, for the code that
// opens files outside the file table (the undo files and their folders).

#ifndef MORVIT_SERVICES_FILES_HANDLE_CLOSER_H_
#define MORVIT_SERVICES_FILES_HANDLE_CLOSER_H_

#include <utility>

#include "services/platform/platform.h"

namespace morvit {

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
inline bool WriteAll(Platform& platform, Handle handle, int64_t offset, std::string_view bytes) {
  size_t moved = 0;
  return platform.WriteAt(handle, offset, bytes.data(), bytes.size(), &moved).ok() &&
         moved == bytes.size();
}

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_HANDLE_CLOSER_H_
