#include "testing/fake_platform.h"

namespace morvit {
namespace {

CallPaths PathsOf(const MemoryPlatform& memory) {
  CallPaths paths;
  paths.resolve = [&memory](const std::string& path) { return memory.Resolve(path); };
  paths.keyboard = MemoryPlatform::kKeyboardPath;
  paths.serial_ports[0] = MemoryPlatform::kSerialPortPaths[0];
  paths.serial_ports[1] = MemoryPlatform::kSerialPortPaths[1];
  return paths;
}

}  // namespace

// The holder's member, not memory(): no member function of this class may
// be called before its bases are made.
FakePlatform::FakePlatform()
    : FaultInjectingPlatform(MemoryHolder::memory, PathsOf(MemoryHolder::memory)) {}

void FakePlatform::WaitForKey() {
  const size_t index = calls().size();
  const size_t taken = memory().keys_taken().size();
  FaultInjectingPlatform::WaitForKey();
  LoggedCall(index).data = memory().keys_taken().substr(taken);
}

}  // namespace morvit
