// A platform layer that notes every file opened by its path for reading,
// and what the file is, so that an output can be told apart from every input of the run
// whatever its name: the files make reads, the original and the data file
// reverse reads (by the file service, its dry run or the kit's own reads).

#ifndef MORVIT_KIT_FILE_READ_RECORDER_H_
#define MORVIT_KIT_FILE_READ_RECORDER_H_

#include <string>
#include <vector>

#include "kit/invocation.h"
#include "services/platform/forwarding_platform.h"

namespace morvit {

class FileReadRecorder : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  // Every file opened for reading so far, once each (by device and inode), with the
  // name of its first opening. Devices and pipes are noted too; only
  // ordinary files are ever compared with an output.
  const std::vector<FileRead>& files_read() const { return files_read_; }

  PlatformError Open(const std::string& path, Access access, Handle* handle) override;

 private:
  std::vector<FileRead> files_read_;
};

}  // namespace morvit

#endif  // MORVIT_KIT_FILE_READ_RECORDER_H_
