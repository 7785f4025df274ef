#include "services/platform/whole_file.h"

#include <cerrno>
#include <cstdint>

namespace morvit {

PlatformError ReadWholeFile(Platform& platform, const std::string& path, std::string* bytes) {
  constexpr size_t kChunk = size_t{1} << 20;
  bytes->clear();
  Handle handle = kNoHandle;
  PlatformError error = platform.Open(path, Access::kRead, &handle);
  if (!error.ok()) return error;
  DeviceInfo info;
  error = platform.GetDeviceInfo(handle, &info);
  if (error.ok() && info.character_device) error = ErrorFromErrno(EINVAL);
  while (error.ok()) {
    const size_t had = bytes->size();
    bytes->resize(had + kChunk);
    size_t moved = 0;
    error = platform.ReadAt(handle, static_cast<int64_t>(had), bytes->data() + had, kChunk, &moved);
    bytes->resize(had + moved);
    if (moved < kChunk) break;
  }
  const PlatformError closing = platform.Close(handle);
  return error.ok() ? closing : error;
}

std::string TemporaryNameFor(const std::string& path) { return path + ".new-part"; }

PlatformError WriteFileAtomically(Platform& platform, const std::string& path,
                                  std::string_view bytes) {
  const std::string temporary = TemporaryNameFor(path);
  // Creating opens an existing file without cutting it short: a leftover
  // from an earlier attempt goes first.
  platform.Remove(temporary);
  Handle handle = kNoHandle;
  PlatformError error = platform.Create(temporary, &handle);
  if (!error.ok()) return error;
  size_t moved = 0;
  error = platform.WriteAt(handle, 0, bytes.data(), bytes.size(), &moved);
  if (error.ok() && moved < bytes.size()) error = ErrorFromErrno(ENOSPC);
  const PlatformError closing = platform.Close(handle);
  if (error.ok()) error = closing;
  if (error.ok()) error = platform.Rename(temporary, path);
  if (!error.ok()) platform.Remove(temporary);
  return error;
}

}  // namespace morvit
