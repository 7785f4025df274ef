/*
 * Carries out the services' file, terminal, signal, memory and environment calls with Win32,
 * giving back errors, owners and permission bits in POSIX terms. A path goes through WindowsPath
 * before Windows sees it, and an opened file or folder is entered in State under a number that
 * later calls look up. Reads from consoles, pipes and serial ports wait in ways a noted signal can
 * interrupt; the signal hook then runs on the caller's thread. Mapped files are copies in memory,
 * which WriteAt and Truncate keep in step. The destructor puts the console back and releases what
 * State holds.
 */
#include "services/platform/windows_platform.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "services/platform/system_platform.h"
#include "services/platform/windows_console.h"
#include "services/platform/windows_paths.h"

namespace morvit {

namespace {

// The data area the program's fixed data, stack and text store share: 64
// KiB, and made present at start rather than promised, so that a program
// short of memory says so before it opens anything.
constexpr size_t kWorkingMemoryBytes = size_t{64} << 10;
// The largest transfer one ReadFile or WriteFile is asked for.
constexpr DWORD kLargestStep = DWORD{1} << 30;
// How long a read of a pipe or a serial port waits before it looks again
// whether a signal came.
constexpr DWORD kReadPollMilliseconds = 20;
// The owners GetFileStatus tells apart.
constexpr uint32_t kProcessUser = 1;
constexpr uint32_t kOtherUser = 2;
// The byte the run's lock covers: far past any data a file can hold here,
// so that the lock, mandatory on Windows, keeps no read or write out.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFE;
// Together the two halves give offset 0x7FFFFFFFFFFFFFFE, just below the largest signed 64-bit
// value. LockFile locks one byte there.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
// Windows refuses an opening that clashes with how the file is shared already. With
// FILE_SHARE_DELETE a file can be renamed or removed while it is open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// To be called right after the call that failed: any Win32 call in between, even a CloseHandle,
// may replace the code.
PlatformError LastError() { return ErrorFromWin32(GetLastError()); }

// An error of errno's kind that came from a Win32 code.
PlatformError ErrnoError(int posix_errno, DWORD windows_error) {
  PlatformError error = ErrorFromErrno(posix_errno);
  error.windows_error = windows_error;
  return error;
}

// The device errors of a serial port that cannot be opened or set. A code that maps to no error
// becomes ENODEV, so that a failure is never returned as success.
PlatformError UnitError(DWORD windows_error) {
  PlatformError error = ErrorFromWin32(windows_error);
  if (error.ok()) error = ErrorFromErrno(ENODEV);
  error.failure = DeviceFailure::kUnknownUnit;
  error.code = DosErrorCode::kOtherError;
  return error;
}

// On success the count leaves out the terminating null, and for a short buffer it is the size
// needed with it. The loop asks again because the folder may change between two calls. Empty means
// failure, with the code left for LastError.
std::wstring CurrentDirectoryWide() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n);
  }
}

// The first call gives the size with the terminating null, the second the length without it. If
// either fails, or the result has outgrown the buffer since, the path is returned unresolved and
// the call that uses it reports what is wrong.
std::wstring FullPath(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return path;
  full.resize(n);
  return full;
}

// The path as Windows takes it. `devices`: a last name that is a device's
// is the device, as Windows reads it; in a folder's calls every name is a
// file's.
std::wstring WindowsPath(const std::string& path, bool devices = true) {
  std::wstring windows = windows::WindowsFromPlatformPath(path, CurrentDirectoryWide());
  // With this prefix Windows takes the name as it stands, so it is not resolved against the
  // current folder either.
  if (windows.starts_with(L"\\\\?\\")) return windows;
  const std::wstring full = FullPath(windows);
  if (!devices) {
    // A result that has a prefix already keeps it. Otherwise the last name is not looked at: a
    // full path "C:\work\nul" becomes "\\?\C:\work\nul", a file in that folder and not the device.
    if (full.starts_with(L"\\\\.\\") || full.starts_with(L"\\\\?\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
  }
  return windows::LongPathForm(full);
}

// False also when the attributes cannot be read, so OpeningError then keeps the first error.
bool IsDirectoryAt(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A failed opening: a folder that cannot be opened as a file is EISDIR, as
// on POSIX.
PlatformError OpeningError(const std::wstring& path) {
  // Read before IsDirectoryAt, whose own call may replace it.
  const DWORD code = GetLastError();
  if (code == ERROR_ACCESS_DENIED && IsDirectoryAt(path)) return ErrnoError(EISDIR, code);
  return ErrorFromWin32(code);
}

// Junctions and mounted volumes count as links too. Other reparse points do not, and neither does
// a handle whose tag cannot be read.
bool IsSymbolicLink(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

// The process's user and the owner its new files get (the Administrators
// group for an elevated process), as security identifiers.
struct ProcessOwners {
  std::vector<BYTE> user;
  std::vector<BYTE> owner;

  // The first call has no buffer and is there only to learn the size. An empty result stands for a
  // failure of either call.
  static std::vector<BYTE> Query(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token, what, buffer.data(), size, &size)) return {};
    return buffer;
  }

  // Without a token both buffers stay empty, User() and Owner() give nullptr and Includes()
  // matches nothing.
  ProcessOwners() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    user = Query(token, TokenUser);
    owner = Query(token, TokenOwner);
    CloseHandle(token);
  }

  // The identifier lies within the buffer it is read from, so the pointer holds only as long as
  // this object does.
  PSID User() const {
    return user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
  }
  PSID Owner() const {
    return owner.empty() ? nullptr : reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner;
  }
  bool Includes(PSID sid) const {
    return (User() != nullptr && EqualSid(sid, User())) ||
           (Owner() != nullptr && EqualSid(sid, Owner()));
  }
};

// Built at the first call and kept to the end of the process, so the token is read once and the
// pointers from User() and Owner() may be held on to.
const ProcessOwners& Owners() {
  static const ProcessOwners owners;
  return owners;
}

uint32_t OwnerOf(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                       nullptr, nullptr, nullptr, &descriptor);
  if (result != ERROR_SUCCESS) {
    // A file system without owners (FAT) has only the user's files; one
    // whose owner may not be read is someone else's.
    return result == ERROR_ACCESS_DENIED ? kOtherUser : kProcessUser;
  }
  // The owner points into the descriptor, so it is compared before the descriptor is freed. A file
  // that names no owner counts as the user's.
  const uint32_t found = owner == nullptr || Owners().Includes(owner) ? kProcessUser : kOtherUser;
  LocalFree(descriptor);
  return found;
}

PlatformError StatusOfHandle(HANDLE handle, bool with_owner, FileStatus* status) {
  *status = FileStatus();
  const DWORD type = GetFileType(handle);
  // Devices and pipes have no volume or index to ask for, so they get a fixed status: the user's
  // own, mode 0600, one link. Their identity stays at its defaults.
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    status->kind = type == FILE_TYPE_CHAR ? FileKind::kCharacterDevice : FileKind::kFifo;
    status->owner = kProcessUser;
    status->permissions = 0600;
    status->links = 1;
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return LastError();
  // Volume and index tell which file it is. The halves are joined high first: a high part of 2 and
  // a low part of 5 give 0x0000000200000005. The size is put together the same way.
  status->identity = FileIdentity{info.dwVolumeSerialNumber,
                                  (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                                  (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow};
  const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Links are looked for before folders, because a link to a folder carries the folder attribute
  // as well.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsSymbolicLink(handle)) {
    status->kind = FileKind::kSymbolicLink;
  } else {
    status->kind = directory ? FileKind::kDirectory : FileKind::kRegular;
  }
  const bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // Only the read-only attribute shows in the permissions, and only for files: on a folder it does
  // not stop new files from being made in it.
  status->permissions = directory ? 0700 : read_only ? 0400 : 0600;
  status->links = info.nNumberOfLinks;
  // A handle opened without READ_CONTROL cannot be asked for its owner, so the file is reported as
  // another user's.
  status->owner = with_owner ? OwnerOf(handle) : kOtherUser;
  // No birth time: a file's creation time on Windows is no mark of the
  // file itself. Windows gives a file made within seconds of the removal
  // of another of its name the old file's creation time ("tunneling"), any
  // program may set it, and Wine reports the time of the last change in
  // its place. The file index tells files apart instead: on NTFS it holds
  // a sequence number that changes when the index is used again.
  status->birth_time = 0;
  return {};
}

// A security descriptor whose protected ACL grants the process's user
// alone full access (and, for a folder, to what is made in it), as a mode
// of 0600 or 0700 does. nullptr, for the default security, where it cannot
// be made.
class PrivateSecurity {
 public:
  // In the text, "P" keeps the parent folder's entries from being inherited, "FA" is full access,
  // and "OICI", for folders, hands the entry on to the files and folders made inside.
  explicit PrivateSecurity(bool folder) {
    PSID user = Owners().User();
    LPWSTR sid_text = nullptr;
    if (user == nullptr || !ConvertSidToStringSidW(user, &sid_text)) return;
    std::wstring sddl =
        std::wstring(L"D:P(A;") + (folder ? L"OICI" : L"") + L";FA;;;" + sid_text + L")";
    LocalFree(sid_text);
    // If this fails, descriptor_ stays nullptr and get() returns nullptr, which the creating calls
    // take as the default security.
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                         &descriptor_, nullptr);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  ~PrivateSecurity() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  // The pointer leads into this object, which must outlive the call it is passed to.
  SECURITY_ATTRIBUTES* get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_ = {};
};

// On false, CreateInFolder makes its name from the clock and the process number instead.
bool RandomBytes(unsigned char* bytes, size_t n) {
  return BCRYPT_SUCCESS(
      BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

// GetConsoleMode succeeds for consoles alone, while the file type would also take NUL or a serial
// port for one.
bool IsConsoleHandle(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Counting events works only on the input side, which tells it from a screen buffer.
bool IsConsoleInput(HANDLE handle) {
  DWORD events;
  return IsConsoleHandle(handle) && GetNumberOfConsoleInputEvents(handle, &events);
}

// A key that a wait for "any key" takes: not a modifier pressed alone.
bool IsKeyPress(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
  switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return false;
    default:
      return true;
  }
}

// Takes capital letters only. For any other character the result is an error and *out stays unset,
// so the caller must look at the error first.
PlatformError ParityOf(char parity, BYTE* out) {
  switch (parity) {
    case 'N':
      *out = NOPARITY;
      return {};
    case 'E':
      *out = EVENPARITY;
      return {};
    case 'O':
      *out = ODDPARITY;
      return {};
    case 'M':
      *out = MARKPARITY;
      return {};
    case 'S':
      *out = SPACEPARITY;
      return {};
    default:
      return UnitError(ERROR_INVALID_PARAMETER);
  }
}

}  // namespace

// What the platform owns between calls. Files and folders have a table each but share one counter,
// so a number stands in at most one of them. The numbers start at 3, past those of POSIX's three
// standard descriptors.
struct WindowsPlatform::State {
  // One entry of the table of files. Its type and console flags are found once, in Adopt, and
  // decide how later reads and writes are made.
  struct OpenFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD type = FILE_TYPE_UNKNOWN;
    bool console_input = false;
    bool console = false;
    bool serial = false;
    // Opened for reading only because the disk is write-protected.
    bool write_protected = false;
    // The volume and index below count only when this is set. They link the file to its mapped
    // copies, also when it is opened a second time under another number.
    bool identity_known = false;
    uint64_t volume = 0;
    uint64_t index = 0;
  };
  struct Folder {
    HANDLE handle;
    std::string path;
  };
  // A copy of a file's first bytes, owned here and freed by Unmap or the destructor. `size` is the
  // number of bytes that were read, which may be fewer than asked for.
  struct Mapping {
    char* data;
    size_t size;
    uint64_t volume;
    uint64_t index;
    // Set by CutTo once the file is shorter than the copy, and not taken back if the file grows
    // again.
    bool faulted;
  };

  // Takes over the handle: from here on Close or the destructor closes it, or this method itself
  // if it turns out to be a folder. The callers therefore do not close it after an error.
  PlatformError Adopt(HANDLE handle, bool write_protected, Handle* out, bool serial = false) {
    OpenFile file;
    file.handle = handle;
    file.type = GetFileType(handle);
    file.write_protected = write_protected;
    file.serial = serial;
    if (file.type == FILE_TYPE_DISK) {
      BY_HANDLE_FILE_INFORMATION info;
      if (GetFileInformationByHandle(handle, &info)) {
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          // Some openings let a folder through, and reads and writes of one could not work, so it
          // is refused as on POSIX.
          CloseHandle(handle);
          return ErrorFromErrno(EISDIR);
        }
        file.identity_known = true;
        file.volume = info.dwVolumeSerialNumber;
        file.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
      }
    } else if (file.type == FILE_TYPE_CHAR) {
      file.console = IsConsoleHandle(handle);
      file.console_input = IsConsoleInput(handle);
    }
    // The counter only goes up, so the number of a closed file is not handed to a later one, and
    // using it again gives EBADF.
    const Handle number = next_handle++;
    files[number] = file;
    *out = number;
    return {};
  }

  // The pointer stays good while other files are opened or closed, since a map's entries do not
  // move, but not past the closing of this one.
  OpenFile* Find(Handle handle) {
    auto it = files.find(handle);
    return it == files.end() ? nullptr : &it->second;
  }

  // The folder's path as it is now, from its handle.
  std::string FolderPath(const Folder& folder) {
    // A buffer that is too short is enlarged to the size reported and tried once more. If there is
    // no answer then, the path the folder was opened by is used.
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      const DWORD n = GetFinalPathNameByHandleW(folder.handle, buffer.data(),
                                                static_cast<DWORD>(buffer.size()), 0);
      if (n == 0) break;
      if (n < buffer.size()) {
        buffer.resize(n);
        return windows::PlatformFromWindowsPath(buffer);
      }
      buffer.resize(n + 1);
    }
    return folder.path;
  }

  // The path of `name` in the folder, in Windows' form; empty for a handle
  // that is not a folder's.
  std::wstring InFolder(Handle folder, const std::string& name) {
    // Worked out anew for each call, so that a folder whose parents were renamed is still found.
    // The callers turn the empty result into EBADF.
    auto it = folders.find(folder);
    if (it == folders.end()) return {};
    std::string path = FolderPath(it->second);
    if (!path.ends_with('/')) path.push_back('/');
    return WindowsPath(path + name, /*devices=*/false);
  }

  // After a wait gave way to a signal: runs the hook (which may throw),
  // then tells whether the call goes on: not once an end signal is noted.
  bool GoOnAfterSignal() {
    // The signal is taken first, which resets the event; left set, it would end the next wait at
    // once.
    windows::TakeNotedSignal();
    if (signal_hook) signal_hook();
    return windows::NotedEndSignal() == 0;
  }

  // Waits for the handle (or for a step of time, with nullptr); false when
  // the wait is given up for a signal.
  bool Wait(HANDLE handle, DWORD milliseconds) {
    for (;;) {
      const windows::WaitResult result = windows::WaitForHandleOrSignal(handle, milliseconds);
      // A time-out and a failed wait both count as done: the caller's next read or look at the
      // data shows what is there, or reports the error.
      if (result != windows::WaitResult::kSignal) return true;
      if (!GoOnAfterSignal()) return false;
      // A step of time is not started again after a signal, since the caller looks for data next.
      // A wait for a handle begins again with its full time.
      if (handle == nullptr) return true;
    }
  }

  // One read of at least one byte, or 0 at the end of the data, from
  // something that is not a file on a disk.
  PlatformError ReadWaiting(OpenFile& file, char* buffer, size_t n, size_t* moved) {
    *moved = 0;
    const DWORD step = static_cast<DWORD>(std::min<size_t>(n, kLargestStep));
    if (file.console_input) return ReadKeys(file, buffer, step, moved);
    for (;;) {
      // A blocking ReadFile would not give way to a signal, so a pipe is read only when bytes are
      // there. Until then it is looked at every 20 ms.
      if (file.type == FILE_TYPE_PIPE) {
        DWORD available = 0;
        if (!PeekNamedPipe(file.handle, nullptr, 0, nullptr, &available, nullptr)) {
          const DWORD code = GetLastError();
          // The writer has closed its end and nothing is left to read: the end of the data, not an
          // error.
          if (code == ERROR_BROKEN_PIPE) return {};
          // Not a pipe that can be looked into: read it as it comes.
        } else if (available == 0) {
          if (!Wait(nullptr, kReadPollMilliseconds)) return ErrnoError(EINTR, 0);
          continue;
        }
      }
      DWORD got = 0;
      if (!ReadFile(file.handle, buffer, step, &got, nullptr)) {
        const DWORD code = GetLastError();
        if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return {};
        return ErrorFromWin32(code);
      }
      // A serial port's read returns empty after its time-out: wait on.
      if (got == 0 && file.serial) {
        // The read itself has already waited, up to the port's time-out of 100 ms, so this only
        // looks for a signal without adding to the delay.
        if (!Wait(nullptr, 0)) return ErrnoError(EINTR, 0);
        continue;
      }
      *moved = got;
      return {};
    }
  }

  // Keys from the console's input as bytes of its code page.
  PlatformError ReadKeys(OpenFile& file, char* buffer, DWORD n, size_t* moved) {
    // Key releases, mouse and window events wake the wait too but yield no bytes, so the loop goes
    // on until a key has given at least one.
    while (*moved == 0) {
      if (!Wait(file.handle, INFINITE)) return ErrnoError(EINTR, 0);
      INPUT_RECORD records[16];
      DWORD count = 0;
      if (!ReadConsoleInputW(file.handle, records, 16, &count)) return LastError();
      for (DWORD i = 0; i < count; ++i) {
        const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
        // Keys such as the arrows or Shift alone come with no character and are dropped here.
        if (records[i].EventType != KEY_EVENT || !key.bKeyDown || key.uChar.UnicodeChar == 0) {
          continue;
        }
        char bytes[8];
        const int length = WideCharToMultiByte(GetConsoleCP(), 0, &key.uChar.UnicodeChar, 1, bytes,
                                               sizeof bytes, nullptr, nullptr);
        // A key held down may come as one record with a count: "a" with a count of 3 gives "aaa".
        // A count of 0 is taken as 1.
        for (WORD r = 0; r < std::max<WORD>(key.wRepeatCount, 1); ++r) {
          for (int b = 0; b < length && *moved < n; ++b) buffer[(*moved)++] = bytes[b];
        }
      }
    }
    return {};
  }

  // Keeps the copies of the file's mapped bytes as its bytes are now.
  void WroteAt(const OpenFile& file, int64_t offset, const char* bytes, size_t n) {
    if (!file.identity_known) return;
    for (Mapping& mapping : mappings) {
      if (mapping.volume != file.volume || mapping.index != file.index) continue;
      const auto begin = static_cast<uint64_t>(offset);
      // The bytes lie wholly past the end of the copy, which does not grow with the file.
      if (begin >= mapping.size) continue;
      // Only the part the copy covers is taken: for a copy of 100 bytes, 50 written at 80 change
      // its last 20.
      const size_t length = static_cast<size_t>(std::min<uint64_t>(n, mapping.size - begin));
      std::memcpy(mapping.data + begin, bytes, length);
    }
  }

  // Marks copies that now reach past the file's end, as touching such a page of a real mapping
  // would fail. Cutting to 1000 marks a copy of 4096 bytes but not one of 1000.
  void CutTo(const OpenFile& file, int64_t size) {
    if (!file.identity_known) return;
    for (Mapping& mapping : mappings) {
      if (mapping.volume == file.volume && mapping.index == file.index &&
          static_cast<uint64_t>(size) < mapping.size) {
        mapping.faulted = true;
      }
    }
  }

  // Copies are known by the address of their first byte, so a pointer into the middle of one is
  // not found.
  Mapping* MappingAt(const char* data) {
    for (Mapping& mapping : mappings) {
      if (mapping.data == data) return &mapping;
    }
    return nullptr;
  }

  std::map<Handle, OpenFile> files;
  std::map<Handle, Folder> folders;
  Handle next_handle = 3;
  std::vector<Mapping> mappings;
  windows::ConsoleSettings consoles;
  std::function<void()> signal_hook;
  // Empty until asked for. This answer and the next may come from changing the console, so
  // RestoreTerminals clears both.
  std::optional<bool> locale_is_utf8;
  std::optional<bool> can_place_cursor;
  // The size TakeScreenChange compares with, from the start, from CatchSignals or from the last
  // change it reported.
  TerminalSize last_size;
  void* working_memory = nullptr;
};

WindowsPlatform::WindowsPlatform() : state_(std::make_unique<State>()) {
  // A missing standard handle gets NUL, so that what is written to it goes
  // nowhere instead of failing, as a closed descriptor gets /dev/null.
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE standard = GetStdHandle(which);
    if (standard != nullptr && standard != INVALID_HANDLE_VALUE) continue;
    HANDLE nul =
        CreateFileW(L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // Set for the whole process, so that each later GetStdHandle finds it. It is not entered in
    // State, and the destructor leaves it open.
    if (nul != INVALID_HANDLE_VALUE) SetStdHandle(which, nul);
  }
  windows::InstallControlHandler();
  state_->last_size = GetTerminalSize();
}

WindowsPlatform::~WindowsPlatform() {
  // Settings go back and catching stops while the handler is still installed. What follows
  // releases raw handles and memory, which the maps and vectors of State would not do by
  // themselves.
  RestoreTerminals();
  RestoreSignals();
  RestoreInterruptKey();
  windows::RemoveControlHandler();
  for (const auto& [number, file] : state_->files) CloseHandle(file.handle);
  for (const auto& [number, folder] : state_->folders) CloseHandle(folder.handle);
  for (const State::Mapping& mapping : state_->mappings) delete[] mapping.data;
  if (state_->working_memory != nullptr) VirtualFree(state_->working_memory, 0, MEM_RELEASE);
}

PlatformError WindowsPlatform::Open(const std::string& path, Access access, Handle* handle) {
  *handle = kNoHandle;
  // Indexed by the number behind Access, so the order here must be that of its values.
  static constexpr DWORD kAccess[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  const std::wstring name = WindowsPath(path);
  HANDLE opened = CreateFileW(name.c_str(), kAccess[static_cast<int>(access)], kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool write_protected = false;
  if (opened == INVALID_HANDLE_VALUE && GetLastError() == ERROR_WRITE_PROTECT &&
      access != Access::kRead) {
    // As on a write-protected disk: the opening succeeds, the writes fail.
    opened = CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    write_protected = true;
  }
  // If the second, read-only opening was tried, the error is the one it left.
  if (opened == INVALID_HANDLE_VALUE) return OpeningError(name);
  return state_->Adopt(opened, write_protected, handle);
}

PlatformError WindowsPlatform::Create(const std::string& path, Handle* handle) {
  *handle = kNoHandle;
  const std::wstring name = WindowsPath(path);
  // The link itself, not what it leads to: a name taken by a link to
  // nothing is taken.
  HANDLE opened = CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return OpeningError(name);
  return state_->Adopt(opened, false, handle);
}

PlatformError WindowsPlatform::Close(Handle handle) {
  if (auto it = state_->files.find(handle); it != state_->files.end()) {
    // The entry goes before the handle is closed, so the number is invalid afterwards even if
    // closing fails, and the destructor does not close it again.
    const HANDLE closing = it->second.handle;
    state_->files.erase(it);
    if (!CloseHandle(closing)) return LastError();
    return {};
  }
  if (auto it = state_->folders.find(handle); it != state_->folders.end()) {
    const HANDLE closing = it->second.handle;
    state_->folders.erase(it);
    if (!CloseHandle(closing)) return LastError();
    return {};
  }
  return ErrorFromErrno(EBADF);
}

PlatformError WindowsPlatform::Rename(const std::string& from, const std::string& to) {
  // An existing `to` is replaced, as POSIX's rename does. Write-through makes the call return only
  // when the move is on the disk. Names such as "nul" are taken as files' names here.
  if (!MoveFileExW(WindowsPath(from, false).c_str(), WindowsPath(to, false).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return LastError();
  }
  return {};
}

PlatformError WindowsPlatform::Remove(const std::string& path) {
  if (!DeleteFileW(WindowsPath(path, false).c_str())) return LastError();
  return {};
}

PlatformError WindowsPlatform::ReadAt(Handle handle, int64_t offset, char* buffer, size_t n,
                                      size_t* moved) {
  *moved = 0;
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  // Goes on until `n` bytes are there, so a short count without an error means the end of the
  // data. Apart from files on a disk the offset has no meaning and the bytes come in the order
  // they arrive.
  while (*moved < n) {
    size_t got = 0;
    if (file->type != FILE_TYPE_DISK) {
      PlatformError error = state_->ReadWaiting(*file, buffer + *moved, n - *moved, &got);
      if (!error.ok()) return error;
    } else {
      const auto at = static_cast<uint64_t>(offset) + *moved;
      // The place goes with each read, so that it does not depend on where earlier calls left the
      // file's position. Offset 0x100000010 is split into a low part of 0x10 and a high part of 1.
      OVERLAPPED place = {};
      place.Offset = static_cast<DWORD>(at);
      place.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD step = 0;
      const DWORD ask = static_cast<DWORD>(std::min<size_t>(n - *moved, kLargestStep));
      if (!ReadFile(file->handle, buffer + *moved, ask, &step, &place)) {
        const DWORD code = GetLastError();
        // With a place given, a read that starts at or past the end fails with this code instead
        // of returning 0 bytes.
        if (code == ERROR_HANDLE_EOF) break;
        return ErrorFromWin32(code);
      }
      got = step;
    }
    if (got == 0) break;
    *moved += got;
  }
  return {};
}

PlatformError WindowsPlatform::WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                                       size_t* moved) {
  *moved = 0;
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  if (file->write_protected) return ErrorFromErrno(EROFS);
  // A write may take only part of the bytes, so the rest is tried until all are out or one fails.
  // Bytes written before an error still count in *moved.
  while (*moved < n) {
    DWORD step = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(n - *moved, kLargestStep));
    BOOL written;
    if (file->type == FILE_TYPE_DISK) {
      const auto at = static_cast<uint64_t>(offset) + *moved;
      OVERLAPPED place = {};
      place.Offset = static_cast<DWORD>(at);
      place.OffsetHigh = static_cast<DWORD>(at >> 32);
      written = WriteFile(file->handle, buffer + *moved, ask, &step, &place);
    } else {
      written = WriteFile(file->handle, buffer + *moved, ask, &step, nullptr);
    }
    if (written && step > 0) {
      // Called before *moved grows, because the offset and the source of this step are worked out
      // from its old value.
      state_->WroteAt(*file, offset + static_cast<int64_t>(*moved), buffer + *moved, step);
      *moved += step;
      continue;
    }
    // A write that succeeds with no bytes would repeat forever, so it is treated as a full disk.
    const PlatformError error = written ? ErrnoError(ENOSPC, 0) : LastError();
    // A full disk is a short count, which the caller reports as such.
    if (ErrnoMeansNoRoom(error.posix_errno)) return {};
    return error;
  }
  return {};
}

PlatformError WindowsPlatform::Read(Handle handle, char* buffer, size_t n, size_t* moved) {
  *moved = 0;
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  if (n == 0) return {};
  // Apart from disk files one wait is enough: ReadWaiting returns as soon as there are some bytes.
  // Read, unlike ReadAt, does not try to fill the buffer.
  if (file->type != FILE_TYPE_DISK) return state_->ReadWaiting(*file, buffer, n, moved);
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<size_t>(n, kLargestStep));
  // Without a place given, Windows reads at the handle's own position and moves it on by the bytes
  // read.
  if (!ReadFile(file->handle, buffer, ask, &got, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return {};
    return ErrorFromWin32(code);
  }
  *moved = got;
  return {};
}

PlatformError WindowsPlatform::Write(Handle handle, const char* buffer, size_t n, size_t* moved) {
  *moved = 0;
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  if (file->write_protected) return ErrorFromErrno(EROFS);
  while (*moved < n) {
    DWORD step = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(n - *moved, kLargestStep));
    const BOOL written = WriteFile(file->handle, buffer + *moved, ask, &step, nullptr);
    if (written && step > 0) {
      *moved += step;
      continue;
    }
    // As in WriteAt, no progress means no room, and no room is reported to the caller as a short
    // count without an error.
    const PlatformError error = written ? ErrnoError(ENOSPC, 0) : LastError();
    if (ErrnoMeansNoRoom(error.posix_errno)) return {};
    return error;
  }
  return {};
}

PlatformError WindowsPlatform::MapForReading(Handle handle, size_t limit, FileMapping* mapping) {
  *mapping = FileMapping();
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  // Without an identity, later writes could not be matched to the copy, so such files are not
  // mapped.
  if (file->type != FILE_TYPE_DISK || !file->identity_known) return ErrorFromErrno(ENODEV);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file->handle, &size)) return LastError();
  // At most `limit` bytes are copied: a file of 5000 bytes with a limit of 4096 gives 4096. The
  // copy stands in for a mapped view because Windows does not let a file be cut while a view of it
  // exists.
  const size_t length = std::min(static_cast<size_t>(size.QuadPart), limit);
  // An empty file succeeds with an empty mapping, which takes no entry and which Unmap ignores.
  if (length == 0) return {};
  if (state_->mappings.size() >= kMaximumMappings) return ErrorFromErrno(ENOMEM);
  // A lack of memory comes back as ENOMEM instead of an exception. Until release() the pointer
  // frees the buffer on each early return.
  std::unique_ptr<char[]> data(new (std::nothrow) char[length]);
  if (!data) return ErrorFromErrno(ENOMEM);
  size_t got = 0;
  PlatformError error = ReadAt(handle, 0, data.get(), length, &got);
  if (!error.ok()) return error;
  // Cut shorter meanwhile: only what is there is mapped.
  if (got == 0) return {};
  char* bytes = data.release();
  state_->mappings.push_back(State::Mapping{bytes, got, file->volume, file->index, false});
  *mapping = FileMapping{bytes, got};
  return {};
}

void WindowsPlatform::Unmap(const FileMapping& mapping) {
  if (mapping.data == nullptr) return;
  auto& mappings = state_->mappings;
  for (auto it = mappings.begin(); it != mappings.end(); ++it) {
    // Only addresses that MapForReading gave out are freed; for an unknown one nothing happens.
    if (it->data != mapping.data) continue;
    delete[] it->data;
    mappings.erase(it);
    return;
  }
}

PlatformError WindowsPlatform::ReadMapping(const FileMapping& mapping, size_t offset, char* buffer,
                                           size_t n) {
  // The caller must keep offset + n within the mapping, as no range is checked here. The bytes are
  // copied even when EIO follows, so the result must be looked at before they are used.
  std::memcpy(buffer, mapping.data + offset, n);
  const State::Mapping* found = state_->MappingAt(mapping.data);
  if (found != nullptr && found->faulted) return ErrorFromErrno(EIO);
  return {};
}

PlatformError WindowsPlatform::OpenFolder(const std::string& path, Handle* folder) {
  *folder = kNoHandle;
  const std::wstring name = WindowsPath(path, false);
  // Without FILE_SHARE_DELETE: the folder cannot be renamed or removed
  // while it is open here.
  HANDLE opened =
      CreateFileW(name.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastError();
  // The opening succeeds for a regular file as well, so the attributes decide whether it is a
  // folder.
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(opened, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(opened);
    return ErrorFromErrno(ENOTDIR);
  }
  // Drawn from the same counter as the files' numbers, which lets Close and GetFileStatus take
  // either kind.
  const Handle number = state_->next_handle++;
  state_->folders[number] = State::Folder{opened, path};
  *folder = number;
  return {};
}

PlatformError WindowsPlatform::OpenInFolder(Handle folder, const std::string& name,
                                            Handle* handle) {
  *handle = kNoHandle;
  const std::wstring path = state_->InFolder(folder, name);
  if (path.empty()) return ErrorFromErrno(EBADF);
  HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return OpeningError(path);
  // The flag above opened the link itself, so it can be recognised and refused with ELOOP, as
  // O_NOFOLLOW does on POSIX.
  if (IsSymbolicLink(opened)) {
    CloseHandle(opened);
    return ErrorFromErrno(ELOOP);
  }
  return state_->Adopt(opened, false, handle);
}

PlatformError WindowsPlatform::CreateInFolder(Handle folder, const std::string& prefix,
                                              std::string* name, Handle* handle) {
  *handle = kNoHandle;
  if (state_->folders.find(folder) == state_->folders.end()) return ErrorFromErrno(EBADF);
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kTries = 16;
  PrivateSecurity security(/*folder=*/false);
  // Starts as "name taken" so that the loop is entered. Only that error leads to another name; any
  // other ends the attempts and is returned, and so is the last one after 16 taken names.
  PlatformError error = ErrorFromErrno(EEXIST);
  for (int attempt = 0; attempt < kTries && error.posix_errno == EEXIST; ++attempt) {
    // One byte for each of the eight letters put after the prefix. A byte of 200 gives 200 % 62 =
    // 14, the letter "O".
    unsigned char random[8];
    if (!RandomBytes(random, sizeof random)) {
      // The clock and the process make a name still unlikely to be taken.
      const uint64_t mixed = GetTickCount64() * 0x9E3779B97F4A7C15u ^ uint64_t {
        GetCurrentProcessId()
      } << 32 ^ static_cast<uint64_t>(attempt);
      std::memcpy(random, &mixed, sizeof random);
    }
    std::string candidate = prefix;
    // Letters of one case only would do on a file system that ignores
    // case; both keep the names of both systems alike.
    for (unsigned char r : random) candidate += kLetters[r % (sizeof kLetters - 1)];
    const std::wstring path = state_->InFolder(folder, candidate);
    // CREATE_NEW looks for the name and takes it in one step, so two programs that pick the same
    // one cannot both get it. The file is private from its first moment, because the security goes
    // with its creation.
    HANDLE opened = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, security.get(), CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened != INVALID_HANDLE_VALUE) {
      *name = candidate;
      return state_->Adopt(opened, false, handle);
    }
    error = LastError();
  }
  return error;
}

PlatformError WindowsPlatform::GetStatusInFolder(Handle folder, const std::string& name,
                                                 FileStatus* status) {
  *status = FileStatus();
  const std::wstring path = state_->InFolder(folder, name);
  if (path.empty()) return ErrorFromErrno(EBADF);
  // Opened for its attributes and owner alone, never its bytes, and the
  // link itself.
  constexpr DWORD kFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
  // Reading the owner needs READ_CONTROL, which may be denied where the attributes are not. The
  // second opening does without it, and the file is then reported as another user's.
  bool with_owner = true;
  HANDLE opened = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, nullptr,
                              OPEN_EXISTING, kFlags, nullptr);
  if (opened == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    with_owner = false;
    opened = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         kFlags, nullptr);
  }
  if (opened == INVALID_HANDLE_VALUE) return LastError();
  PlatformError error = StatusOfHandle(opened, with_owner, status);
  CloseHandle(opened);
  return error;
}

PlatformError WindowsPlatform::RenameInFolder(Handle folder, const std::string& from,
                                              const std::string& to) {
  const std::wstring from_path = state_->InFolder(folder, from);
  const std::wstring to_path = state_->InFolder(folder, to);
  // One check is enough, since both paths come from the same folder number and are empty together.
  if (from_path.empty()) return ErrorFromErrno(EBADF);
  // Without MOVEFILE_REPLACE_EXISTING a name already in use makes this fail; ReplaceInFolder is
  // the call that takes it over.
  if (!MoveFileExW(from_path.c_str(), to_path.c_str(), MOVEFILE_WRITE_THROUGH)) return LastError();
  return {};
}

PlatformError WindowsPlatform::ReplaceInFolder(Handle folder, const std::string& from,
                                               const std::string& to) {
  const std::wstring from_path = state_->InFolder(folder, from);
  const std::wstring to_path = state_->InFolder(folder, to);
  if (from_path.empty()) return ErrorFromErrno(EBADF);
  // Differs from RenameInFolder in the flag that lets an existing `to` be replaced.
  if (!MoveFileExW(from_path.c_str(), to_path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return LastError();
  }
  return {};
}

PlatformError WindowsPlatform::RemoveInFolder(Handle folder, const std::string& name) {
  const std::wstring path = state_->InFolder(folder, name);
  if (path.empty()) return ErrorFromErrno(EBADF);
  if (!DeleteFileW(path.c_str())) return LastError();
  return {};
}

PlatformError WindowsPlatform::MakePrivateFolder(const std::string& path) {
  PrivateSecurity security(/*folder=*/true);
  // A name that exists already counts as success and keeps the security it has; the private ACL
  // goes only to a folder made here.
  if (!CreateDirectoryW(WindowsPath(path, false).c_str(), security.get()) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return LastError();
  }
  return {};
}

PlatformError WindowsPlatform::GetFileStatus(Handle handle, FileStatus* status) {
  *status = FileStatus();
  if (State::OpenFile* file = state_->Find(handle))
    return StatusOfHandle(file->handle, true, status);
  // Numbers of folders are taken too, after those of files.
  auto it = state_->folders.find(handle);
  if (it == state_->folders.end()) return ErrorFromErrno(EBADF);
  return StatusOfHandle(it->second.handle, true, status);
}

PlatformError WindowsPlatform::SetPermissions(Handle handle, uint32_t permissions) {
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  FILE_BASIC_INFO basic = {};
  if (!GetFileInformationByHandleEx(file->handle, FileBasicInfo, &basic, sizeof basic)) {
    return LastError();
  }
  // FILE_ATTRIBUTE_NORMAL is valid only by itself, so it comes off before others are set and
  // returns below if none are left.
  DWORD attributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  // Windows keeps one flag for all users, so a single write bit is enough for a writable file:
  // 0644 & 0222 is 0200, while 0444 & 0222 is 0 and sets read-only.
  if ((permissions & 0222) == 0) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  } else {
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  }
  // With nothing to change the call is left out, so a handle without the right to write attributes
  // succeeds too.
  if (attributes == basic.FileAttributes) return {};
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  // Zero times are left as they are.
  basic.CreationTime.QuadPart = 0;
  basic.LastAccessTime.QuadPart = 0;
  basic.LastWriteTime.QuadPart = 0;
  basic.ChangeTime.QuadPart = 0;
  if (!SetFileInformationByHandle(file->handle, FileBasicInfo, &basic, sizeof basic)) {
    return LastError();
  }
  return {};
}

// No mask takes bits off a new file's permissions on Windows; the one a
// POSIX user has most often stands in for it.
uint32_t WindowsPlatform::FileCreationMask() { return 022; }

// The number StatusOfHandle reports for the user's own files, so that comparing a file's owner
// with it works as on POSIX.
uint32_t WindowsPlatform::EffectiveUserId() { return kProcessUser; }

// Never waits. If someone else holds the lock the result is no error and *taken is false, so the
// caller has to look at both. Closing the file gives the lock up.
PlatformError WindowsPlatform::LockFile(Handle handle, LockMode mode, bool* taken) {
  *taken = false;
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  // LockFileEx takes the place of the locked range from here, and the length, one byte, from its
  // arguments.
  OVERLAPPED place = {};
  place.Offset = kLockOffsetLow;
  place.OffsetHigh = kLockOffsetHigh;
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
  if (mode == LockMode::kExclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
  if (LockFileEx(file->handle, flags, 0, 1, 0, &place)) {
    *taken = true;
    return {};
  }
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return {};
  // Nothing to lock against where the file or its file system keeps no
  // locks (a device, some network shares).
  if (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED ||
      code == ERROR_INVALID_PARAMETER) {
    *taken = true;
    return {};
  }
  return ErrorFromWin32(code);
}

PlatformError WindowsPlatform::GetFileIdentity(Handle handle, FileIdentity* identity) {
  *identity = FileIdentity();
  FileStatus status;
  // Devices and pipes succeed with the default identity, since StatusOfHandle fills in none for
  // them.
  PlatformError error = GetFileStatus(handle, &status);
  if (!error.ok()) return error;
  *identity = status.identity;
  return {};
}

PlatformError WindowsPlatform::Truncate(Handle handle, int64_t size) {
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  // Sets the length directly, without moving the handle's position. A size past the present end
  // makes the file longer.
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(file->handle, FileEndOfFileInfo, &end, sizeof end)) {
    return LastError();
  }
  // Only after the cut has succeeded, so that a failed one leaves the mapped copies usable.
  state_->CutTo(*file, size);
  return {};
}

PlatformError WindowsPlatform::SyncFile(Handle handle) {
  // FlushFileBuffers needs a handle open for writing, which a folder's is not here, so for folders
  // there is nothing to do.
  if (state_->folders.find(handle) != state_->folders.end()) return {};
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  if (!FlushFileBuffers(file->handle)) return LastError();
  return {};
}

PlatformError WindowsPlatform::SyncDirectory(const std::string& path) {
  const std::wstring name = WindowsPath(path, false);
  // Only checks that the folder is there. The renames in this class are made with write-through
  // and do not wait for this call.
  if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) return LastError();
  return {};
}

PlatformError WindowsPlatform::GetDeviceInfo(Handle handle, DeviceInfo* info) {
  *info = DeviceInfo();
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  info->character_device = file->type == FILE_TYPE_CHAR;
  info->console = file->console;
  return {};
}

PlatformError WindowsPlatform::SetRawMode(Handle handle) {
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return ErrorFromErrno(EBADF);
  // Files, pipes and screen buffers have no such mode, so for them the call succeeds and changes
  // nothing.
  if (!file->console_input) return {};
  DWORD mode;
  if (!GetConsoleMode(file->handle, &mode)) return LastError();
  // Without line input keys arrive one by one, without echo they are not shown, and without
  // processed input Ctrl-C arrives as a key. ConsoleSettings keeps the old mode for
  // RestoreTerminals.
  mode &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  if (!state_->consoles.SetMode(windows::ConsoleSettings::Side::kInput, file->handle, mode)) {
    return LastError();
  }
  return {};
}

PlatformError WindowsPlatform::OpenKeyboard(Handle* handle) {
  *handle = kNoHandle;
  // "CONIN$" is the console's input even when standard input is redirected to a file or pipe.
  HANDLE opened =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  // No console: no keyboard, as without a terminal on POSIX (ENXIO).
  if (opened == INVALID_HANDLE_VALUE) return ErrnoError(ENXIO, GetLastError());
  return state_->Adopt(opened, false, handle);
}

PlatformError WindowsPlatform::OpenSerialPort(int port, const SerialSettings& settings,
                                              Handle* handle) {
  *handle = kNoHandle;
  if (port != 1 && port != 2) return UnitError(ERROR_BAD_UNIT);
  BYTE parity;
  // Everything asked for is checked before the port is opened, so wrong settings leave it
  // untouched.
  if (PlatformError error = ParityOf(settings.parity, &parity); !error.ok()) return error;
  if (settings.data_bits < 5 || settings.data_bits > 8 ||
      (settings.stop_bits != 1 && settings.stop_bits != 2)) {
    return UnitError(ERROR_INVALID_PARAMETER);
  }
  const std::wstring path = L"\\\\.\\COM" + std::to_wstring(port);
  // Shared with nobody, as Windows requires for serial ports, so a port in use elsewhere fails
  // here.
  HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return UnitError(GetLastError());
  // The argument is worked out before the call, so GetLastError() is read before CloseHandle can
  // change it.
  auto fail = [opened](DWORD code) {
    CloseHandle(opened);
    return UnitError(code);
  };
  DCB before = {};
  before.DCBlength = sizeof before;
  if (!GetCommState(opened, &before)) return fail(GetLastError());
  // Starts from the port's present settings, so that members not set below keep the driver's
  // values.
  DCB wanted = before;
  wanted.BaudRate = static_cast<DWORD>(settings.speed);
  wanted.ByteSize = static_cast<BYTE>(settings.data_bits);
  wanted.Parity = parity;
  wanted.fParity = parity != NOPARITY;
  wanted.StopBits = settings.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  wanted.fBinary = TRUE;
  // The modem's lines are ignored (POSIX's CLOCAL) and no flow control
  // holds bytes back.
  wanted.fOutxCtsFlow = FALSE;
  wanted.fOutxDsrFlow = FALSE;
  wanted.fDsrSensitivity = FALSE;
  wanted.fDtrControl = DTR_CONTROL_ENABLE;
  wanted.fRtsControl = RTS_CONTROL_ENABLE;
  wanted.fOutX = FALSE;
  wanted.fInX = FALSE;
  // Kept before the change, so that every end puts the port back.
  if (!state_->consoles.KeepPort(port, opened, before)) return fail(GetLastError());
  if (!SetCommState(opened, &wanted)) return fail(GetLastError());
  // SetCommState may succeed though the driver settled on other values, so they are read back, and
  // a port that differs is refused.
  DCB taken = {};
  taken.DCBlength = sizeof taken;
  if (!GetCommState(opened, &taken) || taken.BaudRate != wanted.BaudRate ||
      taken.ByteSize != wanted.ByteSize || taken.Parity != wanted.Parity ||
      taken.StopBits != wanted.StopBits) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  // Each read returns what came within its time, so that a wait for bytes
  // can see a request to end.
  COMMTIMEOUTS timeouts = {};
  // With both of these at MAXDWORD, a read returns at once if bytes are there and otherwise waits
  // for the first one up to the constant, 20 * 5 = 100 ms. An empty read then sends ReadWaiting to
  // look for a signal.
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = kReadPollMilliseconds * 5;
  if (!SetCommTimeouts(opened, &timeouts)) return fail(GetLastError());
  return state_->Adopt(opened, false, handle, /*serial=*/true);
}

PlatformError WindowsPlatform::CurrentDirectory(std::string* path) {
  const std::wstring current = CurrentDirectoryWide();
  if (current.empty()) return LastError();
  *path = windows::PlatformFromWindowsPath(current);
  return {};
}

bool WindowsPlatform::PathExists(const std::string& path) {
  const std::wstring name = WindowsPath(path);
  // A device's name counts as existing without being asked for, whether or not the device is
  // there.
  if (name.starts_with(L"\\\\.\\")) return true;
  return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

PlatformError WindowsPlatform::ListDirectory(const std::string& path,
                                             std::vector<std::string>* names) {
  names->clear();
  // The prefix is on already, so the pattern is the folder with one backslash and "*", as in
  // "\\?\C:\a\*".
  std::wstring pattern = WindowsPath(path, false);
  if (!pattern.ends_with(L'\\')) pattern.push_back(L'\\');
  pattern.push_back(L'*');
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    // The root of an empty drive has not even "." and "..".
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return {};
    return LastError();
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names->push_back(windows::Utf8FromUtf16(name));
  } while (FindNextFileW(search, &found));
  // Read before FindClose, which could replace it. It tells the normal end of the list from a
  // search that broke off, whose partial list is dropped.
  const DWORD code = GetLastError();
  FindClose(search);
  if (code != ERROR_NO_MORE_FILES) {
    names->clear();
    return ErrorFromWin32(code);
  }
  // File systems give names in orders of their own; this one, by the bytes of the UTF-8 names, is
  // the same on each.
  std::sort(names->begin(), names->end());
  return {};
}

// The longest path the "\\?\" form takes, in UTF-16 code units.
size_t WindowsPlatform::MaximumPathLength() { return 32767; }

bool WindowsPlatform::IsConsole(StandardHandle which) {
  return IsConsoleHandle(
      GetStdHandle(which == StandardHandle::kInput ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE));
}

PlatformError WindowsPlatform::OpenStandardHandle(StandardHandle which, Handle* handle) {
  *handle = kNoHandle;
  HANDLE standard =
      GetStdHandle(which == StandardHandle::kInput ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
  HANDLE own;
  // The caller gets a duplicate, so that closing it leaves the process's own standard handle open.
  if (!DuplicateHandle(GetCurrentProcess(), standard, GetCurrentProcess(), &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return LastError();
  }
  return state_->Adopt(own, false, handle);
}

TerminalSize WindowsPlatform::GetTerminalSize() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return {};
  // The visible window counts, not the screen buffer, which may be far longer. Both edges belong
  // to it: from 0 to 79 is 80 columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (columns <= 0 || rows <= 0) return {};
  return {columns, rows};
}

bool WindowsPlatform::TerminalCanPlaceCursor() {
  // Finding out may change the console's mode, so the answer is kept until RestoreTerminals undoes
  // the change.
  if (state_->can_place_cursor) return *state_->can_place_cursor;
  bool can = false;
  std::string term;
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  // TERM=dumb turns cursor control down without touching the console, and output that is no
  // console cannot have it.
  if (!(EnvironmentValue("TERM", &term) && term == "dumb") && GetConsoleMode(output, &mode)) {
    using Side = windows::ConsoleSettings::Side;
    const DWORD wanted = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    // Without the automatic return at the last column the console wraps
    // as a terminal does; older consoles take only the sequences.
    can = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
          state_->consoles.SetMode(Side::kOutput, output, wanted | DISABLE_NEWLINE_AUTO_RETURN) ||
          state_->consoles.SetMode(Side::kOutput, output, wanted);
  }
  state_->can_place_cursor = can;
  return can;
}

bool WindowsPlatform::LocaleIsUtf8() {
  if (!state_->locale_is_utf8) {
    bool utf8 = GetACP() == CP_UTF8;
    if (IsConsoleHandle(GetStdHandle(STD_OUTPUT_HANDLE))) {
      // For a console the answer is made true, by switching its output to UTF-8, and is false only
      // if that fails. For other output the system's ANSI code page decides.
      utf8 = state_->consoles.SetOutputCodePage(CP_UTF8);
    }
    state_->locale_is_utf8 = utf8;
  }
  return *state_->locale_is_utf8;
}

namespace {

// Every byte to the standard handle; false when not all could be written.
bool WriteAllTo(DWORD which, std::string_view bytes) {
  HANDLE output = GetStdHandle(which);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD step = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, kLargestStep));
    // A write that takes nothing ends the loop as a failure; trying again could go on forever.
    if (!WriteFile(output, bytes.data() + done, ask, &step, nullptr) || step == 0) return false;
    done += step;
  }
  return true;
}

}  // namespace

bool WindowsPlatform::WriteStandardOutput(std::string_view bytes) {
  return WriteAllTo(STD_OUTPUT_HANDLE, bytes);
}

void WindowsPlatform::WriteStandardError(std::string_view bytes) {
  WriteAllTo(STD_ERROR_HANDLE, bytes);
}

void WindowsPlatform::WaitForKey() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved;
  // Where standard input is no console there is no key to wait for, so the call returns at once.
  if (!IsConsoleInput(input) || !GetConsoleMode(input, &saved)) return;
  // Keys as typed, Ctrl-C among them, for the wait only; put back also
  // when the signal hook throws.
  SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                    ENABLE_PROCESSED_INPUT));
  // Its destructor runs on each way out, the returns in the loop and an exception alike.
  struct PutBack {
    HANDLE input;
    DWORD mode;
    ~PutBack() { SetConsoleMode(input, mode); }
  } put_back{input, saved};
  // Keys typed before the wait are thrown away, so that an old one does not end it.
  FlushConsoleInputBuffer(input);
  for (;;) {
    // False means that an end signal was noted; the wait then ends without a key.
    if (!state_->Wait(input, INFINITE)) return;
    INPUT_RECORD records[16];
    DWORD count = 0;
    if (!ReadConsoleInputW(input, records, 16, &count)) return;
    for (DWORD i = 0; i < count; ++i) {
      if (IsKeyPress(records[i])) return;
    }
  }
}

void WindowsPlatform::Pause(int milliseconds) {
  if (milliseconds <= 0 || windows::NotedEndSignal() != 0) return;
  // A fixed end lets the pause go on after a signal with only what is left: of 1000 ms interrupted
  // after 300, the next wait is 700.
  const int64_t end = MonotonicMilliseconds() + milliseconds;
  for (int64_t left = milliseconds; left > 0; left = end - MonotonicMilliseconds()) {
    const windows::WaitResult result =
        windows::WaitForHandleOrSignal(nullptr, static_cast<DWORD>(left));
    // Only a signal the hook has dealt with leads to another round; an end signal, a time-out or a
    // failed wait ends the pause.
    if (result == windows::WaitResult::kSignal && !state_->GoOnAfterSignal()) return;
    if (result != windows::WaitResult::kSignal) return;
  }
}

int64_t WindowsPlatform::MonotonicMilliseconds() { return static_cast<int64_t>(GetTickCount64()); }

void WindowsPlatform::IgnoreInterruptKey() { windows::SetInterruptIgnored(true); }

void WindowsPlatform::RestoreInterruptKey() { windows::SetInterruptIgnored(false); }

void WindowsPlatform::StopTerminalEcho() {}

void WindowsPlatform::RestoreTerminals() {
  state_->consoles.PutAllBack();
  // Both answers rested on the settings just undone. The next question sets the console up again.
  state_->can_place_cursor.reset();
  state_->locale_is_utf8.reset();
}

void WindowsPlatform::CatchSignals() {
  windows::StartCatching();
  // Changes of size from before the catching began are not reported.
  state_->last_size = GetTerminalSize();
}

void WindowsPlatform::RestoreSignals() { windows::StopCatching(); }

EndSignal WindowsPlatform::NotedEndSignal() {
  // The numbers must agree: the handler notes 15, SIGTERM's number, and any other value counts as
  // none.
  return windows::NotedEndSignal() == static_cast<int>(EndSignal::kTerminate)
             ? EndSignal::kTerminate
             : EndSignal::kNone;
}

// The size is compared at each call, so a change that was undone between two calls goes unseen.
// Several changes in between are reported as one.
bool WindowsPlatform::TakeScreenChange() {
  const TerminalSize size = GetTerminalSize();
  if (size.columns == state_->last_size.columns && size.rows == state_->last_size.rows) {
    return false;
  }
  state_->last_size = size;
  return true;
}

void WindowsPlatform::SetSignalHook(std::function<void()> hook) {
  state_->signal_hook = std::move(hook);
}

void WindowsPlatform::PollSignals() {
  // The signal is taken before the hook runs, so one noted meanwhile is kept for the next call.
  // Without a hook it is taken all the same.
  if (windows::TakeNotedSignal() && state_->signal_hook) state_->signal_hook();
}

bool WindowsPlatform::ReserveWorkingMemory() {
  // A later call finds the block and succeeds without asking for more.
  if (state_->working_memory == nullptr) {
    void* memory =
        VirtualAlloc(nullptr, kWorkingMemoryBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (memory == nullptr) return false;
    // Each page touched, so that the memory is there and not only promised.
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize > 0 ? system.dwPageSize : 4096;
    // One write for each page is enough: with pages of 4096 bytes the 64 KiB take 16. `volatile`
    // keeps the compiler from leaving the writes out.
    for (size_t at = 0; at < kWorkingMemoryBytes; at += page) {
      static_cast<volatile char*>(memory)[at] = 0;
    }
    state_->working_memory = memory;
  }
  return true;
}

namespace {

std::optional<std::wstring> WideEnvironment(const std::string& name) {
  const std::wstring wide_name = windows::Utf16FromUtf8(name);
  // An empty variable and a missing one both give a count of 0. The cleared code makes sure that
  // "not found" comes from this call.
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  // The first count includes the terminating null and the second does not, so "abc" asks for 4
  // units and is cut back to 3.
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
  value.resize(n);
  return value;
}

// "C:work", with no separator after the colon, depends on the drive's current folder and is not
// absolute.
bool IsWindowsAbsolutePath(std::wstring_view path) {
  const bool drive =
      path.size() >= 3 &&
      ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
      path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
  return drive || path.starts_with(L"\\\\");
}

}  // namespace

bool WindowsPlatform::EnvironmentHas(const std::string& name) {
  return WideEnvironment(name).has_value();
}

bool WindowsPlatform::EnvironmentValue(const std::string& name, std::string* value) {
  std::optional<std::wstring> found = WideEnvironment(name);
  // Windows sets no XDG_STATE_HOME, so the user's local application data folder takes its place
  // unless the variable is given.
  if (!found && name == "XDG_STATE_HOME") found = WideEnvironment("LOCALAPPDATA");
  if (!found) return false;
  *value = IsWindowsAbsolutePath(*found) ? windows::PlatformFromWindowsPath(*found)
                                         : windows::Utf8FromUtf16(*found);
  return true;
}

bool WindowsPlatform::HandleControlEvent(unsigned long event) {
  // Handles the event as the console's own would be, but returns without waiting for the run to
  // end.
  return windows::OnControlEvent(event, /*wait=*/false);
}

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  int count = 0;
  // Splits the command line Windows keeps in UTF-16, because argv has been through the ANSI code
  // page and may have lost characters.
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  // If the split fails, argv serves instead, also without the program's name; an argc of 0 gives
  // an empty list.
  if (words == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> result;
  for (int i = 1; i < count; ++i) result.push_back(windows::Utf8FromUtf16(words[i]));
  // The array and its strings are one block, freed once, after the words have been copied.
  LocalFree(words);
  return result;
}

}  // namespace morvit
