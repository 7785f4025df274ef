// The Windows layer over a real file system (under Wine in the cross
// build): the behaviours the services rely on, as the POSIX layer's tests
// check them there.

#include "services/platform/windows_platform.h"

#include <windows.h>
// clang-format off
#include <aclapi.h>
// clang-format on

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "services/platform/windows_paths.h"

namespace morvit {
namespace {

// A new folder under the temporary folder, in the services' path form,
// removed with what is in it.
class ScratchFolder {
 public:
  // The process id keeps test programs running side by side apart, and the counter keeps apart the
  // folders of one process: process 1234 gets morvit-test-1234-0, then morvit-test-1234-1.
  ScratchFolder() {
    wchar_t temporary[MAX_PATH + 1];
    // GetTempPathW returns the length without the terminating null, and the path ends in a
    // backslash, so the folder's name can follow directly.
    const DWORD n = GetTempPathW(MAX_PATH + 1, temporary);
    std::wstring path = std::wstring(temporary, n) + L"morvit-test-" +
                        std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(next_++);
    CreateDirectoryW(path.c_str(), nullptr);
    // Both forms are kept: the Windows one for the removal at the end, the services' one for the
    // paths handed to the platform.
    windows_ = path;
    path_ = windows::PlatformFromWindowsPath(path);
  }
  // The prefix lifts the MAX_PATH limit. Without it the deep folders made by NamesOfEveryKind
  // could not be reached and would stay behind.
  ~ScratchFolder() { RemoveAll(L"\\\\?\\" + windows_); }

  // The name may hold several components, such as "no-folder/missing.bin"; nothing is created or
  // checked here.
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  // Goes depth first, because RemoveDirectoryW takes only empty folders. Results are not checked:
  // what cannot be removed is left, and no test fails for it.
  static void RemoveAll(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        // These entries stand for the folder itself and its parent, so they must not be descended
        // into. In a do-while loop, continue still evaluates the condition, so the search moves on
        // to the next entry.
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        // DeleteFileW refuses a read-only file, and the permissions test leaves one behind if it
        // stops after its first round.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          RemoveAll(path);
        } else {
          DeleteFileW(path.c_str());
        }
      } while (FindNextFileW(search, &found));
      // The search handle holds the folder open, so it has to be closed before RemoveDirectoryW is
      // called on that folder.
      FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
  }

  // Shared by all scratch folders of the process and not synchronized: it relies on the folders
  // being made on one thread.
  static inline int next_ = 0;
  std::wstring windows_;
  std::string path_;
};

// True when the access list of the file or folder at the path lets no
// user in but the process's own (and the system itself, which Wine lists
// for every file, as it keeps no access list of its own on Unix).
bool GrantsNoOtherUser(const std::string& path) {
  const std::wstring name = L"\\\\?\\" + windows::WindowsFromPlatformPath(path, L"");
  // READ_CONTROL is enough to read the access list and asks for no access to the data.
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, so the same call serves
  // files and folders.
  HANDLE handle = CreateFileW(name.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // GetSecurityInfo makes acl point into the descriptor it allocates. Only the descriptor is
  // freed, and not before the loop over the entries has ended.
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result = GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, &acl, nullptr, &descriptor);
  CloseHandle(handle);
  if (result != ERROR_SUCCESS) return false;
  HANDLE token;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  // TokenUser fills in a TOKEN_USER followed by the SID it points to, so the buffer has to be
  // larger than the structure and must outlive the comparisons below.
  BYTE user[256];
  DWORD size = sizeof user;
  GetTokenInformation(token, TokenUser, user, size, &size);
  CloseHandle(token);
  BYTE system[SECURITY_MAX_SID_SIZE];
  size = sizeof system;
  CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size);
  // No access list at all would let everyone in.
  bool alone = acl != nullptr;
  // Ends at the first entry that lets somebody else in. A list that is present but empty grants
  // nobody access, so the answer for it stays true.
  for (DWORD i = 0; alone && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    // Entries of another type, such as denials, are passed over: a denial lets nobody in.
    if (!GetAce(acl, i, &ace) ||
        static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      continue;
    }
    // SidStart is the first word of a SID of variable length stored inside the entry, so its
    // address serves as the pointer to the SID.
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    // Entries for the user and the system leave this true; one further entry for Everyone makes it
    // false and ends the loop.
    alone = EqualSid(sid, reinterpret_cast<TOKEN_USER*>(user)->User.Sid) || EqualSid(sid, system);
  }
  LocalFree(descriptor);
  return alone;
}

// Gives every test a platform and an empty folder of its own. The helpers go through the platform
// under test, so a fault in Create, WriteAt, Open or ReadAt also shows in tests about something
// else.
class WindowsPlatformTest : public ::testing::Test {
 protected:
  // Create refuses a name that is taken, so this writes a new file and cannot overwrite one. A
  // failed ASSERT leaves this helper but not the test that called it.
  void WriteFile(const std::string& path, const std::string& bytes) {
    Handle handle;
    ASSERT_TRUE(platform_.Create(path, &handle).ok()) << path;
    size_t moved;
    ASSERT_TRUE(platform_.WriteAt(handle, 0, bytes.data(), bytes.size(), &moved).ok());
    ASSERT_EQ(moved, bytes.size());
    ASSERT_TRUE(platform_.Close(handle).ok());
  }
  // Returns a value, which the ASSERT macros do not allow, so a file that does not open is
  // reported as the text "(none)" and fails the caller's comparison.
  std::string ReadFile(const std::string& path) {
    Handle handle;
    if (!platform_.Open(path, Access::kRead, &handle).ok()) return "(none)";
    // Reads at most 65536 bytes in one call; a longer file would come back cut.
    std::string bytes(1 << 16, '\0');
    size_t moved = 0;
    platform_.ReadAt(handle, 0, bytes.data(), bytes.size(), &moved);
    platform_.Close(handle);
    bytes.resize(moved);
    return bytes;
  }

  WindowsPlatform platform_;
  ScratchFolder scratch_;
};

TEST_F(WindowsPlatformTest, OpeningTellsAMissingFileFromAMissingFolder) {
  // This file serves three times: as a folder that is none in the last case below, where POSIX
  // would say ENOTDIR, as the folder's companion in the opening checks, and as the name already
  // taken for Create.
  WriteFile(scratch_.Path("file.bin"), "x");
  const struct {
    std::string path;
    DosErrorCode code;
  } kCases[] = {
      {scratch_.Path("missing.bin"), DosErrorCode::kFileNotFound},
      {scratch_.Path("no-folder/missing.bin"), DosErrorCode::kPathNotFound},
      {scratch_.Path("file.bin/missing.bin"), DosErrorCode::kPathNotFound},
  };
  for (const auto& c : kCases) {
    // Starts at a value other than kNoHandle, so the check below proves that a failed opening
    // resets the handle.
    Handle handle = 7;
    const PlatformError error = platform_.Open(c.path, Access::kReadWrite, &handle);
    // The DOS code carries the difference between a missing file and a missing folder; the errno
    // is ENOENT in all three cases.
    EXPECT_EQ(error.code, c.code) << c.path;
    EXPECT_EQ(error.posix_errno, ENOENT) << c.path;
    EXPECT_EQ(handle, kNoHandle);
  }
  // A folder is no file, as on POSIX.
  Handle handle;
  const PlatformError folder = platform_.Open(scratch_.path(), Access::kReadWrite, &handle);
  EXPECT_EQ(folder.code, DosErrorCode::kAccessDenied);
  EXPECT_EQ(folder.posix_errno, EISDIR);
  // A name that is taken, by anything, is not created.
  EXPECT_EQ(platform_.Create(scratch_.Path("file.bin"), &handle).posix_errno, EEXIST);
  EXPECT_EQ(platform_.Create(scratch_.path(), &handle).posix_errno, EEXIST);
}

TEST_F(WindowsPlatformTest, PositionedTransfersSizesAndIdentity) {
  const std::string path = scratch_.Path("target.bin");
  WriteFile(path, "ABCDEFGH");
  Handle first, second;
  ASSERT_TRUE(platform_.Open(path, Access::kReadWrite, &first).ok());
  ASSERT_TRUE(platform_.Open(path, Access::kRead, &second).ok());
  size_t moved;
  // ABCDEFGH becomes ABxyEFGH, and the second handle must see it at once.
  ASSERT_TRUE(platform_.WriteAt(first, 2, "xy", 2, &moved).ok());
  EXPECT_EQ(moved, 2u);
  char buffer[16];
  // Asks for 16 bytes from offset 1 of an 8-byte file: the 7 that are there arrive, and the short
  // count is no error.
  ASSERT_TRUE(platform_.ReadAt(second, 1, buffer, 16, &moved).ok());
  EXPECT_EQ(std::string(buffer, moved), "BxyEFGH");
  // Past the end: nothing, and no error.
  ASSERT_TRUE(platform_.ReadAt(second, 100, buffer, 4, &moved).ok());
  EXPECT_EQ(moved, 0u);
  // A write past the end lengthens the file with zeros.
  ASSERT_TRUE(platform_.WriteAt(first, 10, "z", 1, &moved).ok());
  FileIdentity a, b;
  ASSERT_TRUE(platform_.GetFileIdentity(first, &a).ok());
  ASSERT_TRUE(platform_.GetFileIdentity(second, &b).ok());
  EXPECT_EQ(a.device, b.device);
  EXPECT_EQ(a.inode, b.inode);
  // One byte written at offset 10 makes 11 bytes; offsets 8 and 9 are the zeros that fill the gap.
  EXPECT_EQ(a.size, 11u);
  // The explicit length is needed because the text holds null characters, at which a plain literal
  // would end.
  EXPECT_EQ(ReadFile(path), std::string("ABxyEFGH\0\0z", 11));
  ASSERT_TRUE(platform_.Truncate(first, 4).ok());
  EXPECT_EQ(ReadFile(path), "ABxy");
  // A write through a handle opened for reading only is refused.
  EXPECT_EQ(platform_.WriteAt(second, 0, "q", 1, &moved).code, DosErrorCode::kAccessDenied);
  // Another file is another identity.
  WriteFile(scratch_.Path("other.bin"), "o");
  Handle other;
  ASSERT_TRUE(platform_.Open(scratch_.Path("other.bin"), Access::kRead, &other).ok());
  FileIdentity c;
  ASSERT_TRUE(platform_.GetFileIdentity(other, &c).ok());
  // Two files may share the device or, on different volumes, the index, so only both together tell
  // files apart.
  EXPECT_FALSE(a.device == c.device && a.inode == c.inode);
  EXPECT_TRUE(platform_.Close(first).ok());
  EXPECT_TRUE(platform_.Close(second).ok());
  EXPECT_TRUE(platform_.Close(other).ok());
  // Closing gives up the number: a second Close is refused instead of reaching some other open
  // handle.
  EXPECT_EQ(platform_.Close(other).posix_errno, EBADF);
}

// A file that another program holds open without sharing it: the opening
// fails as DOS's sharing violation, which the services report as a file
// in use.
TEST_F(WindowsPlatformTest, AFileOpenInAnotherProgramIsASharingViolation) {
  const std::string path = scratch_.Path("busy.bin");
  WriteFile(path, "busy");
  const std::wstring windows = L"\\\\?\\" + windows::WindowsFromPlatformPath(path, L"");
  // A sharing mode of 0 shuts out every other opening while this handle lives. Calling Windows
  // directly stands in for the other program, since the platform's own openings share everything.
  HANDLE exclusive = CreateFileW(windows.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  Handle handle;
  const PlatformError error = platform_.Open(path, Access::kReadWrite, &handle);
  EXPECT_EQ(error.code, DosErrorCode::kAccessDenied);
  // The DOS code is the same kAccessDenied that opening a folder gives; the extended code and the
  // Windows error are what mark the file as in use.
  EXPECT_EQ(error.extended, ExtendedErrorCode::kSharingViolation);
  EXPECT_EQ(error.windows_error, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  CloseHandle(exclusive);
  // The same opening now succeeds, so the exclusive handle was the one obstacle.
  EXPECT_TRUE(platform_.Open(path, Access::kReadWrite, &handle).ok());
}

// The run's lock excludes another run's, and never the program's own
// transfers through its other handles.
TEST_F(WindowsPlatformTest, LocksExcludeEachOtherButNoTransfer) {
  const std::string path = scratch_.Path("locked.bin");
  WriteFile(path, "ABCD");
  // LockFileEx locks belong to the handle, so handles of one process exclude each other and the
  // test needs no second process.
  Handle run, other, reader;
  ASSERT_TRUE(platform_.Open(path, Access::kReadWrite, &run).ok());
  ASSERT_TRUE(platform_.Open(path, Access::kReadWrite, &other).ok());
  ASSERT_TRUE(platform_.Open(path, Access::kRead, &reader).ok());
  bool taken = false;
  ASSERT_TRUE(platform_.LockFile(run, LockMode::kExclusive, &taken).ok());
  EXPECT_TRUE(taken);
  // A lock held elsewhere is not an error: the call succeeds and taken says no. Callers have to
  // look at both.
  ASSERT_TRUE(platform_.LockFile(reader, LockMode::kShared, &taken).ok());
  EXPECT_FALSE(taken);
  size_t moved;
  // Written while run still holds its exclusive lock. A lock over the data itself would make
  // Windows refuse this transfer.
  EXPECT_TRUE(platform_.WriteAt(other, 1, "x", 1, &moved).ok());
  EXPECT_EQ(moved, 1u);
  char buffer[4];
  EXPECT_TRUE(platform_.ReadAt(reader, 0, buffer, 4, &moved).ok());
  EXPECT_EQ(std::string(buffer, moved), "AxCD");
  // Released with its handle; shared locks go together.
  ASSERT_TRUE(platform_.Close(run).ok());
  ASSERT_TRUE(platform_.LockFile(reader, LockMode::kShared, &taken).ok());
  EXPECT_TRUE(taken);
  ASSERT_TRUE(platform_.LockFile(other, LockMode::kShared, &taken).ok());
  EXPECT_TRUE(taken);
  platform_.Close(other);
  platform_.Close(reader);
}

TEST_F(WindowsPlatformTest, MappingsShowTheProgramsWritesAndACutFails) {
  const std::string path = scratch_.Path("mapped.bin");
  WriteFile(path, "ABCDEFGH");
  Handle reader, writer;
  ASSERT_TRUE(platform_.Open(path, Access::kRead, &reader).ok());
  ASSERT_TRUE(platform_.Open(path, Access::kReadWrite, &writer).ok());
  FileMapping mapping;
  // The limit of 6 cuts the 8-byte file, so the mapping covers offsets 0 to 5.
  ASSERT_TRUE(platform_.MapForReading(reader, 6, &mapping).ok());
  ASSERT_EQ(mapping.size, 6u);
  size_t moved;
  // The write covers offsets 4 to 6 and the mapping ends at 5, so x and y show up in it and z does
  // not.
  ASSERT_TRUE(platform_.WriteAt(writer, 4, "xyz", 3, &moved).ok());
  char bytes[6];
  ASSERT_TRUE(platform_.ReadMapping(mapping, 0, bytes, 6).ok());
  EXPECT_EQ(std::string(bytes, 6), "ABCDxy");
  ASSERT_TRUE(platform_.Truncate(writer, 3).ok());
  // Offsets 0 and 1 still exist in the 3 bytes left, yet the read fails: a cut below the mapping's
  // size spoils the whole mapping, not just the lost part.
  EXPECT_EQ(platform_.ReadMapping(mapping, 0, bytes, 2).posix_errno, EIO);
  platform_.Unmap(mapping);
  // An empty file maps to nothing; a device does not map.
  ASSERT_TRUE(platform_.Truncate(writer, 0).ok());
  ASSERT_TRUE(platform_.MapForReading(reader, 6, &mapping).ok());
  // Success with null data is the answer for an empty file, so callers cannot take success to mean
  // that there are bytes.
  EXPECT_EQ(mapping.data, nullptr);
  Handle nul;
  ASSERT_TRUE(platform_.Open(scratch_.Path("NUL"), Access::kReadWrite, &nul).ok());
  EXPECT_EQ(platform_.MapForReading(nul, 6, &mapping).posix_errno, ENODEV);
  platform_.Close(nul);
  platform_.Close(reader);
  platform_.Close(writer);
}

TEST_F(WindowsPlatformTest, FilesInAFolder) {
  Handle folder;
  ASSERT_TRUE(platform_.OpenFolder(scratch_.path(), &folder).ok());
  std::string name;
  Handle created;
  // The prefix is completed with 8 random characters, and name receives the full result, which the
  // later calls need to find the file.
  ASSERT_TRUE(platform_.CreateInFolder(folder, "target.bin.morvit-undo.new", &name, &created).ok());
  EXPECT_TRUE(name.starts_with("target.bin.morvit-undo.new")) << name;
  EXPECT_EQ(name.size(), std::string("target.bin.morvit-undo.new").size() + 8);
  size_t moved;
  ASSERT_TRUE(platform_.WriteAt(created, 0, "undo", 4, &moved).ok());
  ASSERT_TRUE(platform_.SyncFile(created).ok());
  FileStatus status;
  ASSERT_TRUE(platform_.GetFileStatus(created, &status).ok());
  EXPECT_EQ(status.kind, FileKind::kRegular);
  EXPECT_EQ(status.owner, platform_.EffectiveUserId());
  EXPECT_EQ(status.links, 1u);
  // 0022 are the write bits of group and others; a file of 0600 has neither.
  EXPECT_EQ(status.permissions & 0022, 0u);
  EXPECT_EQ(status.birth_time, 0);
  ASSERT_TRUE(platform_.Close(created).ok());
  // Private as a file of mode 0600 is.
  EXPECT_TRUE(GrantsNoOtherUser(scratch_.Path(name)));

  ASSERT_TRUE(platform_.GetStatusInFolder(folder, name, &status).ok());
  EXPECT_EQ(status.kind, FileKind::kRegular);
  // The 4 bytes are the "undo" written above, now seen by name, without an open handle to the
  // file.
  EXPECT_EQ(status.identity.size, 4u);
  EXPECT_EQ(platform_.GetStatusInFolder(folder, "missing", &status).posix_errno, ENOENT);

  WriteFile(scratch_.Path("taken"), "old");
  // RenameInFolder refuses a taken name and leaves the source where it was, which the next rename
  // relies on. ReplaceInFolder is the call that overwrites.
  EXPECT_EQ(platform_.RenameInFolder(folder, name, "taken").posix_errno, EEXIST);
  ASSERT_TRUE(platform_.RenameInFolder(folder, name, "free").ok());
  ASSERT_TRUE(platform_.ReplaceInFolder(folder, "free", "taken").ok());
  EXPECT_EQ(ReadFile(scratch_.Path("taken")), "undo");
  EXPECT_FALSE(platform_.PathExists(scratch_.Path("free")));
  Handle read;
  ASSERT_TRUE(platform_.OpenInFolder(folder, "taken", &read).ok());
  platform_.Close(read);
  // A folder's handle must be accepted too, though there is nothing to flush for it.
  ASSERT_TRUE(platform_.SyncFile(folder).ok());
  ASSERT_TRUE(platform_.RemoveInFolder(folder, "taken").ok());
  EXPECT_EQ(platform_.RemoveInFolder(folder, "taken").posix_errno, ENOENT);
  std::vector<std::string> names;
  ASSERT_TRUE(platform_.ListDirectory(scratch_.path(), &names).ok());
  // An empty listing shows that neither the renames nor the replacement left a file behind under
  // an earlier name.
  EXPECT_TRUE(names.empty()) << names.size();
  ASSERT_TRUE(platform_.Close(folder).ok());

  ASSERT_TRUE(platform_.MakePrivateFolder(scratch_.Path("state")).ok());
  // Making a folder that already exists succeeds, so callers need not check first.
  ASSERT_TRUE(platform_.MakePrivateFolder(scratch_.Path("state")).ok());
  EXPECT_TRUE(GrantsNoOtherUser(scratch_.Path("state")));
  ASSERT_TRUE(platform_.OpenFolder(scratch_.Path("state"), &folder).ok());
  ASSERT_TRUE(platform_.GetFileStatus(folder, &status).ok());
  EXPECT_EQ(status.kind, FileKind::kDirectory);
  EXPECT_EQ(status.owner, platform_.EffectiveUserId());
  platform_.Close(folder);
}

TEST_F(WindowsPlatformTest, NamesOfEveryKind) {
  // Beyond the 260 characters of Windows' old limit, and not ASCII.
  std::string deep = scratch_.path();
  // Each level adds 51 characters, a slash and 50 letters, so six add 306 and pass the limit
  // however short the temporary folder's path is.
  for (int i = 0; i < 6; ++i) {
    deep += "/" + std::string(50, static_cast<char>('a' + i));
    ASSERT_TRUE(platform_.MakePrivateFolder(deep).ok()) << deep.size();
  }
  // The name is UTF-8, with two bytes for its last letter before the dot. The dot also ends the
  // hex escape, which would swallow a following hex digit.
  const std::string long_name = deep + "/caf\xC3\xA9.bin";
  ASSERT_GT(long_name.size(), 300u);
  WriteFile(long_name, "long");
  EXPECT_TRUE(platform_.PathExists(long_name));
  EXPECT_EQ(ReadFile(long_name), "long");
  std::vector<std::string> names;
  ASSERT_TRUE(platform_.ListDirectory(deep, &names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"caf\xC3\xA9.bin"});

  // The current folder comes in the services' form and names the same
  // folder.
  std::string current;
  ASSERT_TRUE(platform_.CurrentDirectory(&current).ok());
  // The form is "/C:/...": a slash at 0, the drive's letter at 1, the colon at 2. Dropping these
  // three characters below leaves a path without a drive.
  EXPECT_EQ(current[0], '/');
  EXPECT_EQ(current[2], ':') << current;
  EXPECT_TRUE(platform_.PathExists(current));
  // Without a drive: the current folder's.
  EXPECT_TRUE(platform_.PathExists(current.substr(3))) << current;

  // A device's name is the device, in any folder.
  Handle nul;
  ASSERT_TRUE(platform_.Open(scratch_.Path("nul"), Access::kReadWrite, &nul).ok());
  DeviceInfo info;
  ASSERT_TRUE(platform_.GetDeviceInfo(nul, &info).ok());
  EXPECT_TRUE(info.character_device);
  EXPECT_FALSE(info.console);
  size_t moved;
  EXPECT_TRUE(platform_.WriteAt(nul, 0, "gone", 4, &moved).ok());
  EXPECT_EQ(moved, 4u);
  platform_.Close(nul);
  ASSERT_TRUE(platform_.ListDirectory(scratch_.path(), &names).ok());
  // Had the name been taken as a file's, the opening or the write would have left an entry here.
  for (const std::string& name : names) EXPECT_NE(name, "nul");
}

// Permissions without a write bit make the file read-only; with one,
// writable again.
TEST_F(WindowsPlatformTest, PermissionsAreTheReadOnlyAttribute) {
  const std::string path = scratch_.Path("read-only.bin");
  WriteFile(path, "ro");
  // The order matters: 0444 makes the file read-only, and 0644 then has to undo it.
  for (const uint32_t permissions : {0444u, 0644u}) {
    Handle handle;
    // In the second round the file is still read-only, and opening it for writing must succeed
    // even so, or the attribute could not be taken off through a handle.
    ASSERT_TRUE(platform_.Open(path, Access::kWrite, &handle).ok()) << permissions;
    ASSERT_TRUE(platform_.SetPermissions(handle, permissions).ok());
    platform_.Close(handle);
    ASSERT_TRUE(platform_.Open(path, Access::kRead, &handle).ok());
    FileStatus status;
    ASSERT_TRUE(platform_.GetFileStatus(handle, &status).ok());
    // Only the owner's write bit counts: 0444 & 0200 is 0 and reads back as 0400, while 0644 &
    // 0200 is set and reads back as 0600. The bits of group and others are not kept.
    EXPECT_EQ(status.permissions, (permissions & 0200) != 0 ? 0600u : 0400u);
    platform_.Close(handle);
  }
}

// Ctrl-C is the interrupt key; Ctrl-Break and the console's closing are a
// request to end, SIGTERM's, while signals are caught.
TEST_F(WindowsPlatformTest, ConsoleEventsAreTheSignalsOfPosix) {
  constexpr unsigned long kCtrlC = CTRL_C_EVENT;
  constexpr unsigned long kCtrlBreak = CTRL_BREAK_EVENT;
  constexpr unsigned long kClose = CTRL_CLOSE_EVENT;
  // HandleControlEvent is static, so what the calls on platform_ switch on and off has to reach it
  // without an instance. False here means that Windows would end the process.
  EXPECT_FALSE(WindowsPlatform::HandleControlEvent(kCtrlC));
  platform_.IgnoreInterruptKey();
  EXPECT_TRUE(WindowsPlatform::HandleControlEvent(kCtrlC));
  platform_.RestoreInterruptKey();
  EXPECT_FALSE(WindowsPlatform::HandleControlEvent(kCtrlC));

  EXPECT_FALSE(WindowsPlatform::HandleControlEvent(kCtrlBreak));
  int hook_runs = 0;
  platform_.SetSignalHook([&] { ++hook_runs; });
  for (unsigned long event : {kCtrlBreak, kClose}) {
    platform_.CatchSignals();
    // In the second round this also shows that the signal noted in the first has been cleared.
    EXPECT_EQ(platform_.NotedEndSignal(), EndSignal::kNone);
    EXPECT_TRUE(WindowsPlatform::HandleControlEvent(event)) << event;
    EXPECT_EQ(platform_.NotedEndSignal(), EndSignal::kTerminate) << event;
    // A pause ends at once.
    const int64_t before = platform_.MonotonicMilliseconds();
    // A pause that ignored the noted signal would last the full 5000 milliseconds and break the
    // limit of 2000.
    platform_.Pause(5000);
    EXPECT_LT(platform_.MonotonicMilliseconds() - before, 2000) << event;
    platform_.RestoreSignals();
  }
  platform_.PollSignals();
  // The count has a lower bound alone: the test does not fix how many times the hook runs for two
  // events, just that it has run by the time PollSignals returns.
  EXPECT_GE(hook_runs, 1);
  EXPECT_FALSE(WindowsPlatform::HandleControlEvent(kCtrlBreak));
}

TEST_F(WindowsPlatformTest, EnvironmentPathsComeInTheServicesForm) {
  ASSERT_EQ(_putenv_s("MORVIT_TEST_PATH", "C:\\Users\\me"), 0);
  std::string value;
  ASSERT_TRUE(platform_.EnvironmentValue("MORVIT_TEST_PATH", &value));
  EXPECT_EQ(value, "/C:/Users/me");
  ASSERT_EQ(_putenv_s("MORVIT_TEST_PATH", ""), 0);
  EXPECT_FALSE(platform_.EnvironmentHas("MORVIT_TEST_PATH"));
  // A value that is not a Windows path has to come back unchanged.
  ASSERT_EQ(_putenv_s("MORVIT_TEST_WORD", "yes"), 0);
  ASSERT_TRUE(platform_.EnvironmentValue("MORVIT_TEST_WORD", &value));
  EXPECT_EQ(value, "yes");
  // The environment belongs to the process and outlives the fixture, so the variable is not left
  // for later tests.
  _putenv_s("MORVIT_TEST_WORD", "");
}

}  // namespace
}  // namespace morvit
