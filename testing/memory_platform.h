// Test support: an in-memory Platform.
//
// MemoryPlatform holds a small file system (files, directories, devices),
// the keyboard and the serial ports, and the standard handles, and behaves
// as PosixPlatform does over a real system: the same opening rules, the
// same errno values, turned into a PlatformError by the same
// ErrorFromErrno. A test sets it up, runs code over it, and reads back what
// was written to files, devices and standard output.
//
// It never fails on its own accord beyond what a real system would do;
// injected failures, the call log and the byte counters are the layer above
// (fault_injecting_platform.h), and FakePlatform (fake_platform.h) is the
// two together.
//
// Paths are absolute or relative to the current directory; "." and ".."
// components and repeated or trailing "/" are resolved before use (Resolve),
// so every path a test reads back is in that resolved form.

#ifndef MORVIT_TESTING_MEMORY_PLATFORM_H_
#define MORVIT_TESTING_MEMORY_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/platform/platform.h"

namespace morvit {

// A device at a path: /dev/null, a terminal, a port.
struct FakeDevice {
  // A terminal: a character device that is a console.
  static FakeDevice Terminal(std::string input = {}) { return {true, true, std::move(input)}; }
  // A character device that is not a terminal (/dev/null, a port).
  static FakeDevice CharacterDevice(std::string input = {}) {
    return {true, false, std::move(input)};
  }
  // Neither (a disk seen as a device node).
  static FakeDevice BlockDevice() { return {false, false, {}}; }
  // A named pipe (FIFO): read and written in order by Read and Write only;
  // a positioned transfer fails with ESPIPE, as on the system. Opening it
  // never waits for the other end.
  static FakeDevice Fifo(std::string input = {}) { return {false, false, std::move(input), true}; }

  bool character_device = true;
  bool console = false;
  // Delivered by reads, in order, whatever the offset; reads return 0
  // bytes once it is used up.
  std::string input;
  bool fifo = false;
};

class MemoryPlatform : public Platform {
 public:
  // Where OpenKeyboard and OpenSerialPort find their devices.
  static constexpr const char* kKeyboardPath = "/dev/tty";
  static constexpr const char* kSerialPortPaths[] = {"/dev/ttyS0", "/dev/ttyS1"};
  // The paths OpenPaths names for the standard handles' pipes.
  static constexpr const char* kStandardInputPath = "/dev/stdin";
  static constexpr const char* kStandardOutputPath = "/dev/stdout";

  // An empty file system with the directories "/" and "/work" (the current
  // directory), the keyboard at kKeyboardPath with no keys, no serial
  // ports, standard input and output redirected (not consoles), an 80 x 25
  // terminal size, a UTF-8 locale and the clock at 0.
  MemoryPlatform();
  ~MemoryPlatform() override;
  MemoryPlatform& operator=(MemoryPlatform&&) = default;

  // Makes the platform what a new one is, but keeps the memory each file's
  // bytes took, for the file that AddFile next puts at the same path: a
  // caller running many cases over the same files (the run fuzzer) does
  // not allocate and fill a target grown to megabytes anew for each.
  void Reset();

  // The absolute form of `path` with "." and ".." resolved, as every path
  // is stored and read back. Empty for an empty path. Resolved forms are
  // kept, since a run names the same few paths over and over; the
  // reference is good until the current directory changes or Reset.
  const std::string& Resolve(const std::string& path) const;

  // ---- Setting up the file system. Parent directories are added as needed.

  void AddFile(const std::string& path, std::string_view bytes, bool read_only = false);
  // The inode number the next new file gets; later ones count on from it.
  // For a test that rebuilds a file system another platform held.
  void SetNextInode(uint64_t inode) { next_inode_ = inode; }
  void AddDirectory(const std::string& path);
  void AddDevice(const std::string& path, const FakeDevice& device);
  // Everything at or below `mount_point` lies on a read-only file system:
  // opening a file there for writing gives a handle that can only read,
  // whose writes fail with EROFS; creating a file there fails with EROFS.
  void AddReadOnlyFileSystem(const std::string& mount_point);
  // The directory that relative paths and CurrentDirectory start from; it
  // is added as a directory.
  void SetCurrentDirectory(const std::string& path);
  // Scripts the bytes read from the keyboard device (OpenKeyboard).
  void SetKeyboardInput(std::string_view bytes);
  // Without a keyboard, OpenKeyboard fails with ENXIO (no controlling
  // terminal).
  void SetKeyboardPresent(bool present);
  // Makes serial port 1 or 2 present, delivering `input` when read. An
  // absent port fails to open with ENOENT.
  void AddSerialPort(int port, std::string_view input = {});

  // ---- Reading back.

  // The bytes of the file, or nullopt when there is no file at the path.
  std::optional<std::string> FileContents(const std::string& path) const;
  // The same without a copy, or nullptr; good until the file next changes.
  const std::string* FileBytes(const std::string& path) const;
  bool HasFile(const std::string& path) const;
  bool HasDirectory(const std::string& path) const;
  // The bytes written to the device so far.
  std::string DeviceOutput(const std::string& path) const;
  // Handles still open, and the paths behind them (one entry per handle).
  size_t OpenHandleCount() const { return handles_.size(); }
  // The same, leaving out the handles that hold a lock (LockFile): a run
  // holds one on its target to its end.
  size_t OpenHandleCountWithoutLocks() const;
  std::vector<std::string> OpenPaths() const;
  bool IsOpen(Handle handle) const { return handles_.count(handle) != 0; }
  // Mappings made by MapForReading and not given back by Unmap.
  size_t MappingCount() const { return mappings_.size(); }
  // The settings of the last opening of serial port 1 or 2.
  std::optional<SerialSettings> serial_settings(int port) const;

  // ---- Standard handles, the console and the process.

  void SetConsole(StandardHandle which, bool console);
  void SetTerminalSize(TerminalSize size) { terminal_size_ = size; }
  void SetLocaleUtf8(bool utf8) { locale_utf8_ = utf8; }
  // Whether TERM names a terminal that can place its cursor (true at
  // start).
  void SetTerminalCanPlaceCursor(bool placeable) { cursor_placeable_ = placeable; }
  void SetReserveWorkingMemoryResult(bool result) { reserve_result_ = result; }
  // Sets an environment variable; none is set at first.
  void SetEnvironmentVariable(const std::string& name, std::string value = {}) {
    environment_[name] = std::move(value);
  }
  // Who owns a file or directory and its permission bits: at first every
  // one belongs to the process's user (kDefaultUser), files with 0644,
  // directories with 0755, and what CreateInFolder and MakePrivateFolder
  // make with 0600 and 0700.
  static constexpr uint32_t kDefaultUser = 1000;
  void SetOwner(const std::string& path, uint32_t owner);
  void SetPermissions(const std::string& path, uint32_t permissions);
  // Another name for the same file counts in its links (no real second
  // name is made).
  void SetLinks(const std::string& path, uint64_t links);
  // The name at the path becomes a symbolic link of `owner`'s to what the
  // path holds (or to nothing): opened in its folder, which follows no
  // link, it says ELOOP; looked at in its folder it is the link itself;
  // opened by its path it is what it leads to.
  void SetSymbolicLink(const std::string& path, uint32_t owner);
  // The permission bits of the file at the path, or nothing when there is
  // no file there.
  std::optional<uint32_t> PermissionsOf(const std::string& path) const;
  // What FileCreationMask returns (022 at first). Files made by Create and
  // AddFile get 0644 whatever it is; the code under test applies it itself.
  void SetFileCreationMask(uint32_t mask) { creation_mask_ = mask; }
  // The birth time files get from now on (0: the file system keeps none).
  void SetBirthTime(int64_t birth_time) { birth_time_ = birth_time; }
  void SetEffectiveUserId(uint32_t user) { effective_user_ = user; }
  void SetMaximumPathLength(size_t length) { maximum_path_length_ = length; }
  void SetClock(int64_t milliseconds) { clock_ = milliseconds; }
  void AdvanceClock(int64_t milliseconds) { clock_ += milliseconds; }
  // Keys typed before a WaitForKey: each wait throws them away.
  void SetTypeAhead(std::string_view keys) { type_ahead_ = keys; }
  // Keys pressed during waits: each WaitForKey takes one.
  void AddKeys(std::string_view keys) { keys_ += keys; }

  // Standard input as OpenStandardHandle gives it: a pipe delivering
  // `bytes` (empty at first), or the file at a path, read from its start.
  void SetStandardInput(std::string_view bytes) {
    standard_input_ = bytes;
    standard_input_position_ = 0;
    standard_input_file_.clear();
  }
  void SetStandardInputFile(const std::string& path) { standard_input_file_ = Resolve(path); }
  // Standard output as the file at the path, written at its end (as by
  // `>>`), by OpenStandardHandle's handles and WriteStandardOutput alike.
  // At first it is a pipe whose bytes standard_output() returns.
  void SetStandardOutputFile(const std::string& path) { standard_output_file_ = Resolve(path); }

  const std::string& standard_output() const { return standard_output_; }
  const std::string& standard_error() const { return standard_error_; }
  void ClearStandardOutput() { standard_output_.clear(); }
  int wait_for_key_count() const { return wait_for_key_count_; }
  // Keys a WaitForKey threw away, and keys it took, in order.
  const std::string& discarded_keys() const { return discarded_keys_; }
  const std::string& keys_taken() const { return keys_taken_; }
  // Keys scripted by AddKeys and not taken yet.
  size_t keys_left() const { return keys_.size(); }
  // Total time passed to Pause.
  int64_t paused_milliseconds() const { return paused_milliseconds_; }
  // Between IgnoreInterruptKey and RestoreInterruptKey.
  bool interrupt_key_ignored() const { return interrupt_key_ignored_; }
  // Terminals that SetRawMode changed and RestoreTerminals has not put back.
  std::set<std::string> terminals_in_raw_mode() const { return raw_terminals_; }
  int restore_terminals_count() const { return restore_terminals_count_; }
  // Between StopTerminalEcho (with standard output a console) and
  // RestoreTerminals.
  bool terminal_echo_stopped() const { return terminal_echo_stopped_; }
  // SyncFile and SyncDirectory calls that succeeded.
  int sync_count() const { return sync_count_; }

  // ---- Platform.

  PlatformError Open(const std::string& path, Access access, Handle* handle) override;
  PlatformError Create(const std::string& path, Handle* handle) override;
  PlatformError Close(Handle handle) override;
  // Files only, as rename() and unlink() of a file; a directory or device
  // at `from` or `path` fails with EISDIR or EPERM.
  PlatformError Rename(const std::string& from, const std::string& to) override;
  PlatformError Remove(const std::string& path) override;
  PlatformError ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                       size_t* moved) override;
  PlatformError WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                        size_t* moved) override;
  PlatformError Read(Handle handle, char* buffer, size_t n, size_t* moved) override;
  PlatformError Write(Handle handle, const char* buffer, size_t n, size_t* moved) override;
  // A copy of the file's first bytes that every later write to the file
  // keeps up to date, as a shared mapping would be. Devices fail with
  // ENODEV, handles that cannot read with EACCES. Unmap of a mapping this
  // platform did not make is a test failure.
  PlatformError MapForReading(Handle handle, size_t limit, FileMapping* mapping) override;
  void Unmap(const FileMapping& mapping) override;
  // Fails with EIO when the file is now shorter than offset + n, or gone.
  PlatformError ReadMapping(const FileMapping& mapping, size_t offset, char* buffer,
                            size_t n) override;
  // The same for a handle open for writing (EACCES otherwise, EROFS on a
  // read-only file system); WriteMapping writes into the file as WriteAt
  // does, and fails with EIO when the file is now shorter than offset + n,
  // or gone, changing nothing.
  PlatformError MapForWriting(Handle handle, size_t limit, FileMapping* mapping) override;
  PlatformError WriteMapping(const FileMapping& mapping, size_t offset, const char* bytes,
                             size_t n) override;
  // Files are on device 1 and get an inode number of their own when they
  // are made (AddFile of an existing file keeps it); devices and
  // directories are on device 0.
  PlatformError GetFileIdentity(Handle handle, FileIdentity* identity) override;
  PlatformError Truncate(Handle handle, int64_t size) override;
  // Counted (sync_count), nothing else: every change is as durable here as
  // it will get.
  PlatformError SyncFile(Handle handle) override;
  PlatformError SyncDirectory(const std::string& path) override;
  PlatformError GetDeviceInfo(Handle handle, DeviceInfo* info) override;
  // Character devices that are not terminals are left alone and succeed;
  // anything that is not a character device fails with ENOTTY.
  PlatformError SetRawMode(Handle handle) override;
  PlatformError OpenKeyboard(Handle* handle) override;
  PlatformError OpenSerialPort(int port, const SerialSettings& settings, Handle* handle) override;
  PlatformError CurrentDirectory(std::string* path) override;
  bool PathExists(const std::string& path) override;
  PlatformError ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  size_t MaximumPathLength() override { return maximum_path_length_; }
  bool IsConsole(StandardHandle which) override;
  // Standard output's handle is never a console's, whatever SetConsole said.
  PlatformError OpenStandardHandle(StandardHandle which, Handle* handle) override;
  TerminalSize GetTerminalSize() override { return terminal_size_; }
  bool TerminalCanPlaceCursor() override { return cursor_placeable_; }
  bool LocaleIsUtf8() override { return locale_utf8_; }
  bool WriteStandardOutput(std::string_view bytes) override;
  void WriteStandardError(std::string_view bytes) override { standard_error_ += bytes; }
  void WaitForKey() override;
  void Pause(int milliseconds) override;
  int64_t MonotonicMilliseconds() override { return clock_; }
  void IgnoreInterruptKey() override { interrupt_key_ignored_ = true; }
  void RestoreInterruptKey() override { interrupt_key_ignored_ = false; }
  void StopTerminalEcho() override;
  void RestoreTerminals() override;
  bool ReserveWorkingMemory() override { return reserve_result_; }
  bool EnvironmentHas(const std::string& name) override { return environment_.contains(name); }
  bool EnvironmentValue(const std::string& name, std::string* value) override;
  PlatformError OpenFolder(const std::string& path, Handle* folder) override;
  // A device at the name is not opened (ENXIO, as for a device without a
  // unit): nothing here models what opening one would do.
  PlatformError OpenInFolder(Handle folder, const std::string& name, Handle* handle) override;
  // The names are the prefix and a counter: "<prefix>000001", ...
  PlatformError CreateInFolder(Handle folder, const std::string& prefix, std::string* name,
                               Handle* handle) override;
  PlatformError GetStatusInFolder(Handle folder, const std::string& name,
                                  FileStatus* status) override;
  PlatformError RenameInFolder(Handle folder, const std::string& from,
                               const std::string& to) override;
  // As Rename: files only.
  PlatformError ReplaceInFolder(Handle folder, const std::string& from,
                                const std::string& to) override;
  PlatformError RemoveInFolder(Handle folder, const std::string& name) override;
  PlatformError MakePrivateFolder(const std::string& path) override;
  PlatformError GetFileStatus(Handle handle, FileStatus* status) override;
  // Files and folders take the bits; a device or a pipe ignores them.
  PlatformError SetPermissions(Handle handle, uint32_t permissions) override;
  uint32_t FileCreationMask() override { return creation_mask_; }
  uint32_t EffectiveUserId() override { return effective_user_; }
  PlatformError LockFile(Handle handle, LockMode mode, bool* taken) override;
  // No signal ever comes here: the fault-injecting layer delivers them.
  void CatchSignals() override {}
  void RestoreSignals() override {}
  EndSignal NotedEndSignal() override { return EndSignal::kNone; }
  bool TakeScreenChange() override { return false; }
  void SetSignalHook(std::function<void()>) override {}
  void PollSignals() override {}

 private:
  // The constructor that leaves everything empty, for Reset to fill.
  struct Bare {};
  explicit MemoryPlatform(Bare) {}
  // What the public constructor adds to an empty platform.
  void AddFirstNodes();

  struct File {
    std::string bytes;
    bool read_only = false;
    uint64_t inode = 0;
    uint32_t owner = kDefaultUser;
    uint32_t permissions = 0644;
    uint64_t links = 1;
    int64_t birth_time = 0;
  };
  struct Ownership {
    uint32_t owner = kDefaultUser;
    uint32_t permissions = 0755;
  };
  struct Lock {
    std::set<Handle> shared;
    Handle exclusive = kNoHandle;
  };
  // The status of what is at the resolved path.
  PlatformError StatusAt(const std::string& resolved, FileStatus* status);
  // A new file, with an inode of its own.
  File NewFile(uint32_t permissions = 0644);
  // The path of `name` in the folder open as `folder`; empty if the handle
  // is not a folder's.
  std::string InFolder(Handle folder, const std::string& name) const;
  // The same into `path`, in the memory it holds.
  void InFolder(Handle folder, const std::string& name, std::string* path) const;
  struct Device {
    FakeDevice setup;
    size_t input_position = 0;
    std::string output;
  };
  // kStream: a standard handle's pipe (OpenStandardHandle).
  enum class NodeKind { kNone, kFile, kDirectory, kDevice, kStream };
  // What renaming or removing something that exists and is not a file
  // gives, as the system says it; success for a file.
  static PlatformError RefusedUnlessFile(NodeKind kind);
  struct OpenHandle {
    std::string path;
    NodeKind kind = NodeKind::kNone;
    bool can_read = false;
    bool can_write = false;
    // Opened for writing on a read-only file system: writes fail with
    // EROFS instead of EBADF.
    bool write_protected = false;
    int64_t position = 0;  // for Read
  };
  struct Mapping {
    std::string path;
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    size_t capacity = 0;    // of `bytes`
    bool writable = false;  // made by MapForWriting
  };

  NodeKind KindAt(const std::string& resolved) const;
  bool OnReadOnlyFileSystem(const std::string& resolved) const;
  // The error for a missing path: kPathNotFound when its directory is
  // missing or not a directory, kFileNotFound otherwise.
  PlatformError MissingPathError(const std::string& resolved) const;
  Handle NewHandle(const OpenHandle& open);
  // The same with the handle's path given apart from `open`'s own.
  Handle NewHandle(const OpenHandle& open, std::string_view path);
  PlatformError OpenResolved(const std::string& resolved, Access access, bool create,
                             Handle* handle);
  // MapForReading and MapForWriting.
  PlatformError Map(Handle handle, size_t limit, bool writable, FileMapping* mapping);
  // Shows the bytes written into the file at `path` from `start` on in its
  // mappings.
  void ShowInMappings(const std::string& path, size_t start, const char* bytes, size_t n);
  // Moves up to n bytes between the handle's file or device and the buffer
  // (`in` for reads, `out` for writes).
  PlatformError Transfer(Handle handle, bool write, std::optional<int64_t> offset, char* in,
                         const char* out, size_t n, size_t* moved);

  std::map<std::string, File> files_;
  std::set<std::string> directories_;
  std::map<std::string, Device> devices_;
  std::vector<std::string> read_only_mounts_;
  std::string current_directory_ = "/work";
  bool keyboard_present_ = true;
  bool serial_present_[2] = {false, false};
  std::optional<SerialSettings> serial_settings_[2];

  std::map<Handle, OpenHandle> handles_;
  // By the address of their bytes.
  std::map<const char*, Mapping> mappings_;

  bool console_[2] = {false, false};
  TerminalSize terminal_size_{80, 25};
  bool locale_utf8_ = true;
  bool cursor_placeable_ = true;
  bool reserve_result_ = true;
  size_t maximum_path_length_ = 4096;
  int64_t clock_ = 0;
  std::string type_ahead_;
  std::string keys_;
  std::string standard_input_;
  size_t standard_input_position_ = 0;
  std::string standard_input_file_;
  std::string standard_output_file_;
  std::string standard_output_;
  std::string standard_error_;
  uint32_t creation_mask_ = 022;
  int wait_for_key_count_ = 0;
  std::string discarded_keys_;
  std::string keys_taken_;
  int64_t paused_milliseconds_ = 0;
  bool interrupt_key_ignored_ = false;
  std::set<std::string> raw_terminals_;
  int restore_terminals_count_ = 0;
  bool terminal_echo_stopped_ = false;
  int sync_count_ = 0;
  std::map<std::string, std::string> environment_;
  uint64_t next_inode_ = 1;
  std::map<std::string, Ownership> directory_ownership_;
  // SetSymbolicLink: the owner of the link at each path.
  std::map<std::string, uint32_t> link_owners_;
  // By inode.
  std::map<uint64_t, Lock> locks_;
  uint32_t effective_user_ = kDefaultUser;
  int64_t birth_time_ = 0;
  int next_unique_name_ = 1;
  // Reset's: the files' nodes, by path, their bytes emptied but their
  // memory kept, for AddFile to take up again.
  std::map<std::string, File> spare_files_;
  // Nodes of closed handles, for NewHandle to take up again: their paths
  // keep their memory.
  std::vector<std::map<Handle, OpenHandle>::node_type> spare_handles_;
  // Nodes of given-back mappings, for MapForReading to take up again with
  // their bytes' memory.
  std::vector<std::map<const char*, Mapping>::node_type> spare_mappings_;
  // Nodes of locks given up, for LockFile to take up again.
  std::vector<std::map<uint64_t, Lock>::node_type> spare_locks_;
  // GetStatusInFolder's path: a run looks beside its target on every
  // opening of it.
  std::string status_path_;
  // Resolve's: the resolved form of every path asked for, by the path as
  // given, while the current directory stays what it is.
  mutable std::map<std::string, std::string, std::less<>> resolved_;
};

}  // namespace morvit

#endif  // MORVIT_TESTING_MEMORY_PLATFORM_H_
