// Test support: the platform most tests run over, an in-memory platform
// (memory_platform.h) under a fault-injecting layer
// (fault_injecting_platform.h).
//
// FakePlatform is used as one object: set up files and devices, inject
// failures, run the code, then read back the files, the log of calls and
// the byte counters. The memory platform's setup and read-back calls are
// repeated here so that a test need not say which layer holds what; a test
// that wants another layer between the two can build its own stack from
// the pieces instead.

#ifndef MORVIT_TESTING_FAKE_PLATFORM_H_
#define MORVIT_TESTING_FAKE_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/platform/platform.h"
#include "testing/fault_injecting_platform.h"
#include "testing/memory_platform.h"

namespace morvit {

namespace fake_platform_internal {
// The memory platform, held in a base so that it is made before the
// fault-injecting layer that forwards to it.
struct MemoryHolder {
  MemoryPlatform memory;
};
}  // namespace fake_platform_internal

class FakePlatform : private fake_platform_internal::MemoryHolder, public FaultInjectingPlatform {
 public:
  static constexpr const char* kKeyboardPath = MemoryPlatform::kKeyboardPath;
  static constexpr const char* const* kSerialPortPaths = MemoryPlatform::kSerialPortPaths;

  FakePlatform();

  MemoryPlatform& memory() { return MemoryHolder::memory; }
  const MemoryPlatform& memory() const { return MemoryHolder::memory; }

  // ---- The memory platform's setup and read-back (memory_platform.h).

  void AddFile(const std::string& path, std::string_view bytes, bool read_only = false) {
    memory().AddFile(path, bytes, read_only);
  }
  void AddDirectory(const std::string& path) { memory().AddDirectory(path); }
  void AddDevice(const std::string& path, const FakeDevice& device) {
    memory().AddDevice(path, device);
  }
  void AddReadOnlyFileSystem(const std::string& mount_point) {
    memory().AddReadOnlyFileSystem(mount_point);
  }
  void SetCurrentDirectory(const std::string& path) { memory().SetCurrentDirectory(path); }
  void SetKeyboardInput(std::string_view bytes) { memory().SetKeyboardInput(bytes); }
  void SetKeyboardPresent(bool present) { memory().SetKeyboardPresent(present); }
  void AddSerialPort(int port, std::string_view input = {}) { memory().AddSerialPort(port, input); }

  std::optional<std::string> FileContents(const std::string& path) const {
    return memory().FileContents(path);
  }
  bool HasFile(const std::string& path) const { return memory().HasFile(path); }
  bool HasDirectory(const std::string& path) const { return memory().HasDirectory(path); }
  std::string DeviceOutput(const std::string& path) const { return memory().DeviceOutput(path); }
  size_t OpenHandleCount() const { return memory().OpenHandleCount(); }
  size_t OpenHandleCountWithoutLocks() const { return memory().OpenHandleCountWithoutLocks(); }
  std::vector<std::string> OpenPaths() const { return memory().OpenPaths(); }
  bool IsOpen(Handle handle) const { return memory().IsOpen(handle); }
  size_t MappingCount() const { return memory().MappingCount(); }
  std::optional<SerialSettings> serial_settings(int port) const {
    return memory().serial_settings(port);
  }

  void SetConsole(StandardHandle which, bool console) { memory().SetConsole(which, console); }
  void SetTerminalSize(TerminalSize size) { memory().SetTerminalSize(size); }
  void SetLocaleUtf8(bool utf8) { memory().SetLocaleUtf8(utf8); }
  void SetTerminalCanPlaceCursor(bool placeable) { memory().SetTerminalCanPlaceCursor(placeable); }
  void SetEnvironmentVariable(const std::string& name, std::string value = {}) {
    memory().SetEnvironmentVariable(name, std::move(value));
  }
  void SetReserveWorkingMemoryResult(bool result) {
    memory().SetReserveWorkingMemoryResult(result);
  }
  void SetMaximumPathLength(size_t length) { memory().SetMaximumPathLength(length); }
  void SetClock(int64_t milliseconds) { memory().SetClock(milliseconds); }
  void AdvanceClock(int64_t milliseconds) { memory().AdvanceClock(milliseconds); }
  void SetTypeAhead(std::string_view keys) { memory().SetTypeAhead(keys); }
  void AddKeys(std::string_view keys) { memory().AddKeys(keys); }

  const std::string& standard_output() const { return memory().standard_output(); }
  const std::string& standard_error() const { return memory().standard_error(); }
  void ClearStandardOutput() { memory().ClearStandardOutput(); }
  int wait_for_key_count() const { return memory().wait_for_key_count(); }
  const std::string& discarded_keys() const { return memory().discarded_keys(); }
  const std::string& keys_taken() const { return memory().keys_taken(); }
  size_t keys_left() const { return memory().keys_left(); }
  int64_t paused_milliseconds() const { return memory().paused_milliseconds(); }
  bool interrupt_key_ignored() const { return memory().interrupt_key_ignored(); }
  std::set<std::string> terminals_in_raw_mode() const { return memory().terminals_in_raw_mode(); }
  int restore_terminals_count() const { return memory().restore_terminals_count(); }
  bool terminal_echo_stopped() const { return memory().terminal_echo_stopped(); }

  // ---- Platform.

  // Logs the key the wait took, which only the memory platform knows.
  void WaitForKey() override;
};

}  // namespace morvit

#endif  // MORVIT_TESTING_FAKE_PLATFORM_H_
