// Opening a FIFO for reading waits until a writer opens it, for as long as
// it takes; nothing is printed meanwhile. BeforeOpeningForReading is a
// layer over the platform that the file service opens its files through:
// it runs a hook before every opening for reading (where the program
// brings the screen up to date), as the file service runs one before every
// read that may wait. The platform is not asked what the name stands for
// first: that would be a call of its own on every run, and the opening
// itself may be the first to find out.

#ifndef MORVIT_DRIVER_BEFORE_OPENING_H_
#define MORVIT_DRIVER_BEFORE_OPENING_H_

#include <functional>
#include <string>
#include <utility>

#include "services/platform/forwarding_platform.h"

namespace morvit {

class BeforeOpeningForReading : public ForwardingPlatform {
 public:
  // `inner` must outlive this layer.
  explicit BeforeOpeningForReading(Platform& inner) : ForwardingPlatform(inner) {}

  void SetHook(std::function<void()> hook) { hook_ = std::move(hook); }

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
  PlatformError Open(const std::string& path, Access access, Handle* handle) override {
    if (access == Access::kRead && hook_) hook_();
    return ForwardingPlatform::Open(path, access, handle);
  }

 private:
  std::function<void()> hook_;
};

}  // namespace morvit

#endif  // MORVIT_DRIVER_BEFORE_OPENING_H_
