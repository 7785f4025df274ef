// Whole files through a Platform: read in one go, and written so that the
// name shows either the old file or the new one whole (a temporary file
// beside it, renamed over it once it is complete).

#ifndef MORVIT_SERVICES_PLATFORM_WHOLE_FILE_H_
#define MORVIT_SERVICES_PLATFORM_WHOLE_FILE_H_

#include <string>
#include <string_view>

#include "services/platform/platform.h"

namespace morvit {

// Every byte of the file at `path`. A character device is refused with
// EINVAL: it has no whole to read.
PlatformError ReadWholeFile(Platform& platform, const std::string& path, std::string* bytes);

// The temporary name WriteFileAtomically uses for `path`.
std::string TemporaryNameFor(const std::string& path);

// Writes `bytes` to TemporaryNameFor(path), then renames it to `path`. On any
// failure the temporary file is removed and `path` is left as it was. A
// write that moves fewer bytes than asked (a full disk) fails with ENOSPC.
PlatformError WriteFileAtomically(Platform& platform, const std::string& path,
                                  std::string_view bytes);

}  // namespace morvit

#endif  // MORVIT_SERVICES_PLATFORM_WHOLE_FILE_H_
