// Test support for the console's tests: a Platform that records what goes
// to standard output and answers the console's questions (terminal size,
// locale, clock) from settable fields. Every other call fails the test, so
// that a console reaching for files or the keyboard is caught.

#ifndef MORVIT_SERVICES_CONSOLE_RECORDING_PLATFORM_H_
#define MORVIT_SERVICES_CONSOLE_RECORDING_PLATFORM_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/platform/platform.h"

namespace morvit {

class RecordingPlatform : public Platform {
 public:
  TerminalSize terminal_size{80, 25};
  bool utf8 = true;
  int64_t now = 1000;
  // StopTerminalEcho calls.
  int echo_stops = 0;
  // Every WriteStandardOutput call, in order.
  std::vector<std::string> writes;

  // All bytes written so far, as one string.
  std::string Output() const {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
  }

  TerminalSize GetTerminalSize() override { return terminal_size; }
  bool LocaleIsUtf8() override { return utf8; }
  int64_t MonotonicMilliseconds() override { return now; }
  void WriteStandardOutput(std::string_view bytes) override { writes.emplace_back(bytes); }
  void StopTerminalEcho() override { ++echo_stops; }

  PlatformError Open(const std::string&, Access, Handle*) override { return Unexpected("Open"); }
  PlatformError Create(const std::string&, Handle*) override { return Unexpected("Create"); }
  PlatformError Close(Handle) override { return Unexpected("Close"); }
  PlatformError ReadAt(Handle, int64_t, char*, size_t, size_t*) override {
    return Unexpected("ReadAt");
  }
  PlatformError WriteAt(Handle, int64_t, const char*, size_t, size_t*) override {
    return Unexpected("WriteAt");
  }
  PlatformError Read(Handle, char*, size_t, size_t*) override { return Unexpected("Read"); }
  PlatformError MapForReading(Handle, size_t, FileMapping*) override {
    return Unexpected("MapForReading");
  }
  void Unmap(const FileMapping&) override { Unexpected("Unmap"); }
  PlatformError GetDeviceInfo(Handle, DeviceInfo*) override { return Unexpected("GetDeviceInfo"); }
  PlatformError SetRawMode(Handle) override { return Unexpected("SetRawMode"); }
  PlatformError OpenKeyboard(Handle*) override { return Unexpected("OpenKeyboard"); }
  PlatformError OpenSerialPort(int, const SerialSettings&, Handle*) override {
    return Unexpected("OpenSerialPort");
  }
  PlatformError CurrentDirectory(std::string*) override { return Unexpected("CurrentDirectory"); }
  bool PathExists(const std::string&) override { return Unexpected("PathExists").ok(); }
  PlatformError ListDirectory(const std::string&, std::vector<std::string>*) override {
    return Unexpected("ListDirectory");
  }
  size_t MaximumPathLength() override { return Unexpected("MaximumPathLength").ok(); }
  bool IsConsole(StandardHandle) override { return Unexpected("IsConsole").ok(); }
  void WaitForKey() override { Unexpected("WaitForKey"); }
  void Pause(int) override { Unexpected("Pause"); }
  void IgnoreInterruptKey() override { Unexpected("IgnoreInterruptKey"); }
  void RestoreInterruptKey() override { Unexpected("RestoreInterruptKey"); }
  void RestoreTerminals() override { Unexpected("RestoreTerminals"); }
  bool ReserveWorkingMemory() override { return Unexpected("ReserveWorkingMemory").ok(); }
  // The console looks for signals after every operation; none come here.
  void PollSignals() override {}
  void CatchSignals() override { Unexpected("CatchSignals"); }
  void RestoreSignals() override { Unexpected("RestoreSignals"); }
  EndSignal NotedEndSignal() override {
    Unexpected("NotedEndSignal");
    return EndSignal::kNone;
  }
  bool TakeScreenChange() override { return Unexpected("TakeScreenChange").ok(); }
  void SetSignalHook(std::function<void()>) override { Unexpected("SetSignalHook"); }

 private:
  static PlatformError Unexpected(const char* call) {
    ADD_FAILURE() << "the console called Platform::" << call;
    PlatformError error;
    error.code = DosErrorCode::kOtherError;
    return error;
  }
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_CONSOLE_RECORDING_PLATFORM_H_
