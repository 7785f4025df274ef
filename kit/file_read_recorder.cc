#include "kit/file_read_recorder.h"

namespace morvit {

PlatformError FileReadRecorder::Open(const std::string& path, Access access, Handle* handle) {
  const PlatformError error = inner().Open(path, access, handle);
  // The kit reads its inputs; what it opens to write is an output.
  FileStatus status;
  if (!error.ok() || access != Access::kRead || !inner().GetFileStatus(*handle, &status).ok()) {
    return error;
  }
  for (const FileRead& known : files_read_) {
    if (known.status.kind == status.kind &&
        known.status.identity.device == status.identity.device &&
        known.status.identity.inode == status.identity.inode) {
      return error;
    }
  }
  files_read_.push_back(FileRead{path, status});
  return error;
}

}  // namespace morvit
