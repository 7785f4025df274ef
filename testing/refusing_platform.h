// Test support: a Platform every call of which fails the test.
//
// For tests of code that should use only a few calls: derive from it,
// override those, and any other call the code makes is reported where it
// happens, naming the call (a stray write, say, fails the test instead of
// going unnoticed). A refused call that returns a PlatformError returns
// kOtherError; one that returns a value returns false or 0.

#ifndef MORVIT_TESTING_REFUSING_PLATFORM_H_
#define MORVIT_TESTING_REFUSING_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/platform/platform.h"

namespace morvit {

// Turns every platform call into a recorded test failure by passing the call's name to one private
// helper, Refuse. The failure does not stop the test, so the code under test runs on and gets an
// error, false, zero or an empty default back. Output parameters are left unnamed and never
// written. A derived class overrides the calls it allows, as RecordingPlatform does for the
// console, and inherits refusal for the rest; it cannot call Refuse itself.
class RefusingPlatform : public Platform {
 public:
  // `user` names the code under test in the failure message ("the
  // console").
  explicit RefusingPlatform(std::string user) : user_(std::move(user)) {}

  // The Handle is not written on refusal, so the caller still holds whatever it put there before
  // the call.
  PlatformError Open(const std::string&, Access, Handle*) override { return Refuse("Open"); }
  PlatformError Create(const std::string&, Handle*) override { return Refuse("Create"); }
  PlatformError Close(Handle) override { return Refuse("Close"); }
  PlatformError Rename(const std::string&, const std::string&) override { return Refuse("Rename"); }
  PlatformError Remove(const std::string&) override { return Refuse("Remove"); }
  // The count of bytes moved is not set to 0 here, unlike in BadSectorPlatform; a caller that
  // ignores the error reads its own earlier value.
  PlatformError ReadAt(Handle, int64_t, char*, size_t, size_t*) override {
    return Refuse("ReadAt");
  }
  PlatformError WriteAt(Handle, int64_t, const char*, size_t, size_t*) override {
    return Refuse("WriteAt");
  }
  PlatformError Read(Handle, char*, size_t, size_t*) override { return Refuse("Read"); }
  PlatformError Write(Handle, const char*, size_t, size_t*) override { return Refuse("Write"); }
  PlatformError MapForReading(Handle, size_t, FileMapping*) override {
    return Refuse("MapForReading");
  }
  // There is no result to return, so the recorded failure is the only trace of the call.
  void Unmap(const FileMapping&) override { Refuse("Unmap"); }
  PlatformError ReadMapping(const FileMapping&, size_t, char*, size_t) override {
    return Refuse("ReadMapping");
  }
  PlatformError GetFileIdentity(Handle, FileIdentity*) override {
    return Refuse("GetFileIdentity");
  }
  PlatformError OpenFolder(const std::string&, Handle*) override { return Refuse("OpenFolder"); }
  PlatformError OpenInFolder(Handle, const std::string&, Handle*) override {
    return Refuse("OpenInFolder");
  }
  // Neither the string nor the Handle output is filled in, so both must be ignored after the
  // error.
  PlatformError CreateInFolder(Handle, const std::string&, std::string*, Handle*) override {
    return Refuse("CreateInFolder");
  }
  PlatformError GetStatusInFolder(Handle, const std::string&, FileStatus*) override {
    return Refuse("GetStatusInFolder");
  }
  PlatformError RenameInFolder(Handle, const std::string&, const std::string&) override {
    return Refuse("RenameInFolder");
  }
  PlatformError ReplaceInFolder(Handle, const std::string&, const std::string&) override {
    return Refuse("ReplaceInFolder");
  }
  PlatformError RemoveInFolder(Handle, const std::string&) override {
    return Refuse("RemoveInFolder");
  }
  PlatformError MakePrivateFolder(const std::string&) override {
    return Refuse("MakePrivateFolder");
  }
  PlatformError GetFileStatus(Handle, FileStatus*) override { return Refuse("GetFileStatus"); }
  PlatformError SetPermissions(Handle, uint32_t) override { return Refuse("SetPermissions"); }
  // The comma operator runs Refuse for its failure, drops the PlatformError and yields 0, since an
  // error does not convert to a number.
  uint32_t FileCreationMask() override { return Refuse("FileCreationMask"), 0; }
  // On POSIX systems 0 is also the id of root, so the value alone does not show that the call was
  // refused; the recorded failure does.
  uint32_t EffectiveUserId() override { return Refuse("EffectiveUserId"), 0; }
  // The bool output stays as the caller set it, so it says nothing about the lock after a refusal.
  PlatformError LockFile(Handle, LockMode, bool*) override { return Refuse("LockFile"); }
  PlatformError Truncate(Handle, int64_t) override { return Refuse("Truncate"); }
  PlatformError SyncFile(Handle) override { return Refuse("SyncFile"); }
  PlatformError SyncDirectory(const std::string&) override { return Refuse("SyncDirectory"); }
  PlatformError GetDeviceInfo(Handle, DeviceInfo*) override { return Refuse("GetDeviceInfo"); }
  PlatformError SetRawMode(Handle) override { return Refuse("SetRawMode"); }
  PlatformError OpenKeyboard(Handle*) override { return Refuse("OpenKeyboard"); }
  PlatformError OpenSerialPort(int, const SerialSettings&, Handle*) override {
    return Refuse("OpenSerialPort");
  }
  PlatformError CurrentDirectory(std::string*) override { return Refuse("CurrentDirectory"); }
  // Refuse returns kOtherError, so ok() is false and the path is reported as missing.
  bool PathExists(const std::string&) override { return Refuse("PathExists").ok(); }
  PlatformError ListDirectory(const std::string&, std::vector<std::string>*) override {
    return Refuse("ListDirectory");
  }
  // Gives a limit of 0 after the failure, so code that compares lengths with it finds any
  // non-empty path too long.
  size_t MaximumPathLength() override { return Refuse("MaximumPathLength"), 0; }
  bool IsConsole(StandardHandle) override { return Refuse("IsConsole").ok(); }
  PlatformError OpenStandardHandle(StandardHandle, Handle*) override {
    return Refuse("OpenStandardHandle");
  }
  // Returns a value-initialized TerminalSize; a test that depends on the dimensions has to
  // override this, as RecordingPlatform does with 80 by 25.
  TerminalSize GetTerminalSize() override { return Refuse("GetTerminalSize"), TerminalSize{}; }
  bool TerminalCanPlaceCursor() override { return Refuse("TerminalCanPlaceCursor").ok(); }
  bool LocaleIsUtf8() override { return Refuse("LocaleIsUtf8").ok(); }
  bool WriteStandardOutput(std::string_view) override { return Refuse("WriteStandardOutput").ok(); }
  void WriteStandardError(std::string_view) override { Refuse("WriteStandardError"); }
  // Returns at once without waiting, so code that loops around it records a failure on every pass.
  void WaitForKey() override { Refuse("WaitForKey"); }
  void Pause(int) override { Refuse("Pause"); }
  // The clock stands still at 0, so a loop waiting for time to pass would not end by it; ClockOnly
  // in the layer tests overrides this to return 7.
  int64_t MonotonicMilliseconds() override { return Refuse("MonotonicMilliseconds"), 0; }
  void IgnoreInterruptKey() override { Refuse("IgnoreInterruptKey"); }
  void RestoreInterruptKey() override { Refuse("RestoreInterruptKey"); }
  void StopTerminalEcho() override { Refuse("StopTerminalEcho"); }
  void RestoreTerminals() override { Refuse("RestoreTerminals"); }
  bool ReserveWorkingMemory() override { return Refuse("ReserveWorkingMemory").ok(); }
  bool EnvironmentHas(const std::string&) override { return Refuse("EnvironmentHas").ok(); }
  // False goes back and the string output keeps its earlier contents.
  bool EnvironmentValue(const std::string&, std::string*) override {
    return Refuse("EnvironmentValue").ok();
  }
  void CatchSignals() override { Refuse("CatchSignals"); }
  void RestoreSignals() override { Refuse("RestoreSignals"); }
  // Reports kNone once the failure is recorded, so a refusal is not taken for a noted signal.
  EndSignal NotedEndSignal() override { return Refuse("NotedEndSignal"), EndSignal::kNone; }
  bool TakeScreenChange() override { return Refuse("TakeScreenChange").ok(); }
  // The function passed in is dropped, neither stored nor called.
  void SetSignalHook(std::function<void()>) override { Refuse("SetSignalHook"); }
  // Code that polls routinely needs an override that does nothing, as in RecordingPlatform;
  // otherwise each poll adds another failure.
  void PollSignals() override { Refuse("PollSignals"); }

 private:
  // Fails the test; defined in refusing_platform.cc so that this header
  // does not pull in gtest.
  PlatformError Refuse(const char* call) const;

  // Starts the failure message: "the clock user" and a refused WriteAt give "the clock user called
  // Platform::WriteAt".
  std::string user_;
};

}  // namespace morvit

#endif  // MORVIT_TESTING_REFUSING_PLATFORM_H_
