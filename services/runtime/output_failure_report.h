// Standard output that cannot be written: a full device, a pipe whose
// reader went away, an I/O error. The program's output is not its work, so
// such a failure changes nothing in the run: the same end, the same exit
// status, the same target. It is only said, once, on standard error, so
// that whoever redirected the output learns that what they got is not all.
//
// OutputFailureReport is a layer over the platform that notes every failed
// write to standard output; the program writes the notice at its end.

#ifndef MORVIT_SERVICES_RUNTIME_OUTPUT_FAILURE_REPORT_H_
#define MORVIT_SERVICES_RUNTIME_OUTPUT_FAILURE_REPORT_H_

#include <string_view>

#include "services/platform/forwarding_platform.h"

namespace morvit {

// The line written to standard error.
inline constexpr std::string_view kOutputFailureNotice =
    "morvit: standard output could not be written\n";

class OutputFailureReport : public ForwardingPlatform {
 public:
  // `inner` must outlive this layer.
  explicit OutputFailureReport(Platform& inner) : ForwardingPlatform(inner) {}

  bool WriteStandardOutput(std::string_view bytes) override;
  // Reads and writes of a mapping pass this layer unchanged.
  const volatile std::sig_atomic_t* MappingFaultFlag(const FileMapping& mapping) override {
    return inner().MappingFaultFlag(mapping);
  }
  PlatformError MapForWriting(Handle handle, size_t limit, FileMapping* mapping) override {
    return inner().MapForWriting(handle, limit, mapping);
  }
  PlatformError WriteMapping(const FileMapping& mapping, size_t offset, const char* bytes,
                             size_t n) override {
    return inner().WriteMapping(mapping, offset, bytes, n);
  }

  // True once a write to standard output has failed.
  bool failed() const { return failed_; }
  // Writes the notice to standard error if a write failed, the first time
  // only; later calls write nothing.
  void ReportOnce();

 private:
  bool failed_ = false;
  bool reported_ = false;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_RUNTIME_OUTPUT_FAILURE_REPORT_H_
