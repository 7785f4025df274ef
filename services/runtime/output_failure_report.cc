#include "services/runtime/output_failure_report.h"

namespace morvit {

bool OutputFailureReport::WriteStandardOutput(std::string_view bytes) {
  // Later writes are still made: a device that refused one write may take
  // the next, and the bytes of a run must not depend on an earlier failure.
  const bool written = ForwardingPlatform::WriteStandardOutput(bytes);
  if (!written) failed_ = true;
  return written;
}

void OutputFailureReport::ReportOnce() {
  if (!failed_ || reported_) return;
  reported_ = true;
  inner().WriteStandardError(kOutputFailureNotice);
}

}  // namespace morvit
