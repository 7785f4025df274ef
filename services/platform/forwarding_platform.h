// A Platform that hands every call to another one.
//
// A platform that changes only a few calls derives from this and overrides
// those; everything else reaches the platform underneath unchanged. The
// test fakes are built this way (testing/fault_injecting_platform.h over
// the in-memory one), and so is the platform that keeps a dry run's writes
// in memory.
//
// A call added to Platform gets its forwarding here, so that no layer has
// to know about calls it leaves alone.

#ifndef MORVIT_SERVICES_PLATFORM_FORWARDING_PLATFORM_H_
#define MORVIT_SERVICES_PLATFORM_FORWARDING_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/platform/platform.h"

namespace morvit {

// Each override passes its arguments unchanged to the one platform behind inner_ and returns that
// platform's answer, so handles, mappings and signal state belong to the layer beneath. Calls
// travel downwards only: when the inner platform uses one of its own methods, an override in a
// derived layer does not see it. MappingFaultFlag, MapForWriting and WriteMapping are left at
// Platform's defaults (null, ENODEV, EBADF), which sends callers to ReadMapping and WriteAt, where
// a derived layer can watch or change each transfer.
class ForwardingPlatform : public Platform {
 public:
  // `inner` must outlive this platform.
  explicit ForwardingPlatform(Platform& inner) : inner_(&inner) {}
  // A layer over another layer forwards to it, never copies it: given a
  // layer, the constructor above must be chosen, not a copy.
  ForwardingPlatform(const ForwardingPlatform&) = delete;
  // Assignment would repoint inner_ at the other layer's platform while handles opened through the
  // old one are still in use. Declaring the copies deleted also leaves the class without moves, so
  // a layer stays at one address.
  ForwardingPlatform& operator=(const ForwardingPlatform&) = delete;

  // Calls made through this reference skip the overrides of the layer it is asked of. The
  // reference is not const although the method is, because constness covers the pointer and not
  // the platform it points to.
  Platform& inner() const { return *inner_; }

  // Not the only source of handles: Create, OpenInFolder, CreateInFolder, OpenKeyboard,
  // OpenSerialPort and OpenStandardHandle go straight to the inner platform too, so a layer that
  // tracks handles has to override those as well.
  PlatformError Open(const std::string& path, Access access, Handle* handle) override {
    return inner_->Open(path, access, handle);
  }
  PlatformError Create(const std::string& path, Handle* handle) override {
    return inner_->Create(path, handle);
  }
  // A layer that keeps notes by handle must drop them here even when an error comes back, since
  // the handle is released either way and its number may be given out again.
  PlatformError Close(Handle handle) override { return inner_->Close(handle); }
  PlatformError Rename(const std::string& from, const std::string& to) override {
    return inner_->Rename(from, to);
  }
  PlatformError Remove(const std::string& path) override { return inner_->Remove(path); }
  PlatformError ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                       size_t* moved) override {
    return inner_->ReadAt(handle, offset, buffer, n, moved);
  }
  // A layer that counts bytes must go by *moved and not by n: a write of 512 bytes with room for
  // 200 returns success with *moved at 200.
  PlatformError WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                        size_t* moved) override {
    return inner_->WriteAt(handle, offset, buffer, n, moved);
  }
  PlatformError Read(Handle handle, char* buffer, size_t n, size_t* moved) override {
    return inner_->Read(handle, buffer, n, moved);
  }
  PlatformError Write(Handle handle, const char* buffer, size_t n, size_t* moved) override {
    return inner_->Write(handle, buffer, n, moved);
  }
  // The mapping shows the inner platform's file. A layer that keeps WriteAt's bytes to itself must
  // override the mapping calls too, or mapped reads will miss those bytes.
  PlatformError MapForReading(Handle handle, size_t limit, FileMapping* mapping) override {
    return inner_->MapForReading(handle, limit, mapping);
  }
  // A layer that hands out mappings of its own must catch them here, because the inner platform
  // expects only those it made.
  void Unmap(const FileMapping& mapping) override { inner_->Unmap(mapping); }
  // The range is passed on unchecked, so offset + n <= mapping.size remains the caller's duty at
  // every layer.
  PlatformError ReadMapping(const FileMapping& mapping, size_t offset, char* buffer,
                            size_t n) override {
    return inner_->ReadMapping(mapping, offset, buffer, n);
  }
  PlatformError OpenFolder(const std::string& path, Handle* folder) override {
    return inner_->OpenFolder(path, folder);
  }
  PlatformError OpenInFolder(Handle folder, const std::string& name, Handle* handle) override {
    return inner_->OpenInFolder(folder, name, handle);
  }
  PlatformError CreateInFolder(Handle folder, const std::string& prefix, std::string* name,
                               Handle* handle) override {
    return inner_->CreateInFolder(folder, prefix, name, handle);
  }
  PlatformError GetStatusInFolder(Handle folder, const std::string& name,
                                  FileStatus* status) override {
    return inner_->GetStatusInFolder(folder, name, status);
  }
  PlatformError RenameInFolder(Handle folder, const std::string& from,
                               const std::string& to) override {
    return inner_->RenameInFolder(folder, from, to);
  }
  PlatformError ReplaceInFolder(Handle folder, const std::string& from,
                                const std::string& to) override {
    return inner_->ReplaceInFolder(folder, from, to);
  }
  PlatformError RemoveInFolder(Handle folder, const std::string& name) override {
    return inner_->RemoveInFolder(folder, name);
  }
  PlatformError MakePrivateFolder(const std::string& path) override {
    return inner_->MakePrivateFolder(path);
  }
  PlatformError GetFileStatus(Handle handle, FileStatus* status) override {
    return inner_->GetFileStatus(handle, status);
  }
  PlatformError SetPermissions(Handle handle, uint32_t permissions) override {
    return inner_->SetPermissions(handle, permissions);
  }
  uint32_t FileCreationMask() override { return inner_->FileCreationMask(); }
  uint32_t EffectiveUserId() override { return inner_->EffectiveUserId(); }
  // A conflict is not an error: the call succeeds with *taken false, so both results have to be
  // looked at.
  PlatformError LockFile(Handle handle, LockMode mode, bool* taken) override {
    return inner_->LockFile(handle, mode, taken);
  }
  PlatformError GetFileIdentity(Handle handle, FileIdentity* identity) override {
    return inner_->GetFileIdentity(handle, identity);
  }
  PlatformError Truncate(Handle handle, int64_t size) override {
    return inner_->Truncate(handle, size);
  }
  // The handle may be a folder's as well as a file's, so an override cannot assume that there are
  // file bytes behind it.
  PlatformError SyncFile(Handle handle) override { return inner_->SyncFile(handle); }
  PlatformError SyncDirectory(const std::string& path) override {
    return inner_->SyncDirectory(path);
  }
  PlatformError GetDeviceInfo(Handle handle, DeviceInfo* info) override {
    return inner_->GetDeviceInfo(handle, info);
  }
  PlatformError SetRawMode(Handle handle) override { return inner_->SetRawMode(handle); }

  PlatformError OpenKeyboard(Handle* handle) override { return inner_->OpenKeyboard(handle); }
  PlatformError OpenSerialPort(int port, const SerialSettings& settings, Handle* handle) override {
    return inner_->OpenSerialPort(port, settings, handle);
  }

  PlatformError CurrentDirectory(std::string* path) override {
    return inner_->CurrentDirectory(path);
  }
  bool PathExists(const std::string& path) override { return inner_->PathExists(path); }
  PlatformError ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    return inner_->ListDirectory(path, names);
  }
  size_t MaximumPathLength() override { return inner_->MaximumPathLength(); }

  bool IsConsole(StandardHandle which) override { return inner_->IsConsole(which); }
  // Output can leave through this handle and Write, or through WriteStandardOutput; a layer that
  // captures it needs to override both ways.
  PlatformError OpenStandardHandle(StandardHandle which, Handle* handle) override {
    return inner_->OpenStandardHandle(which, handle);
  }
  TerminalSize GetTerminalSize() override { return inner_->GetTerminalSize(); }
  bool TerminalCanPlaceCursor() override { return inner_->TerminalCanPlaceCursor(); }
  bool LocaleIsUtf8() override { return inner_->LocaleIsUtf8(); }
  bool WriteStandardOutput(std::string_view bytes) override {
    return inner_->WriteStandardOutput(bytes);
  }
  void WriteStandardError(std::string_view bytes) override { inner_->WriteStandardError(bytes); }
  void WaitForKey() override { inner_->WaitForKey(); }
  void Pause(int milliseconds) override { inner_->Pause(milliseconds); }
  int64_t MonotonicMilliseconds() override { return inner_->MonotonicMilliseconds(); }

  void IgnoreInterruptKey() override { inner_->IgnoreInterruptKey(); }
  void RestoreInterruptKey() override { inner_->RestoreInterruptKey(); }
  void StopTerminalEcho() override { inner_->StopTerminalEcho(); }
  void RestoreTerminals() override { inner_->RestoreTerminals(); }
  bool ReserveWorkingMemory() override { return inner_->ReserveWorkingMemory(); }
  bool EnvironmentHas(const std::string& name) override { return inner_->EnvironmentHas(name); }
  bool EnvironmentValue(const std::string& name, std::string* value) override {
    return inner_->EnvironmentValue(name, value);
  }

  void CatchSignals() override { inner_->CatchSignals(); }
  void RestoreSignals() override { inner_->RestoreSignals(); }
  EndSignal NotedEndSignal() override { return inner_->NotedEndSignal(); }
  bool TakeScreenChange() override { return inner_->TakeScreenChange(); }
  // The hook arrives by value and is moved on, so a stack of layers does not copy its captures
  // again at each step. An exception it throws from an interrupted call passes up through these
  // overrides, which have nothing to undo.
  void SetSignalHook(std::function<void()> hook) override {
    inner_->SetSignalHook(std::move(hook));
  }
  void PollSignals() override { inner_->PollSignals(); }
  // Forwarded although Platform has a default, since null would make callers run PollSignals every
  // time. It must stay paired with PollSignals: if a layer overrides that one alone, callers skip
  // the override while the inner flag reads 0.
  const std::atomic<int>* NotedSignalFlag() override { return inner_->NotedSignalFlag(); }

 private:
  // Not owned, and never null, as it is taken from a reference. It is set once in the constructor
  // and used by every call without a check.
  Platform* inner_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_PLATFORM_FORWARDING_PLATFORM_H_
