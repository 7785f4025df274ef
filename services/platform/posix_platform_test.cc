/*
 * Runs PosixPlatform against the real operating system: scratch files, pipes, FIFOs,
 * pseudo-terminals, devices and child processes. Results are mostly checked by a second route,
 * such as stat(), a plain stream or the other end of a pipe, so that a call is not judged by its
 * own report alone. File tests share a fixture that gives each test a new folder and a new
 * platform; terminal and process tests make their platform themselves. Many tests change state of
 * the whole process (working directory, umask, descriptors 0 and 1, SIGINT, LC_ALL) and put it
 * back, since later tests in the same process would inherit it.
 */
#include "services/platform/posix_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace morvit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads by path through a stream of its own, apart from the platform's handles, so it shows what
// any other reader of the file would see. A file that cannot be opened gives an empty string, the
// same as an empty file.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads from fd what arrives within timeout_ms of each byte, up to want bytes.
std::string ReadAvailable(int fd, size_t want, int timeout_ms = 1000) {
  // The timeout starts again with each poll(), so a slow but steady sender can take longer than
  // timeout_ms in all. Silence, a failure or the end of the data returns what has come so far, and
  // callers compare that with what they expected.
  std::string got;
  while (got.size() < want) {
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) break;
    char buffer[64];
    // Takes at most what is still wanted, so later bytes stay in the descriptor for the next
    // reader. With want at 100, a first read may take 64 bytes and the next at most 36.
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, want - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// True when at least n bytes can be read from the terminal fd within a second.
bool WaitForInput(int fd, size_t n) {
  for (int i = 0; i < 100; ++i) {
    int available = 0;
    // FIONREAD counts the waiting bytes without taking them, so the read under test still finds
    // them all. A hundred rounds of 10 ms make up the second.
    if (ioctl(fd, FIONREAD, &available) == 0 && static_cast<size_t>(available) >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Compares field by field because the struct may hold padding bytes that mean nothing. The checks
// are EXPECT, so one call reports each field that differs instead of stopping at the first.
void ExpectSameSettings(const termios& expected, const termios& actual, const std::string& label) {
  EXPECT_EQ(actual.c_iflag, expected.c_iflag) << label;
  EXPECT_EQ(actual.c_oflag, expected.c_oflag) << label;
  EXPECT_EQ(actual.c_cflag, expected.c_cflag) << label;
  EXPECT_EQ(actual.c_lflag, expected.c_lflag) << label;
  EXPECT_EQ(std::memcmp(actual.c_cc, expected.c_cc, sizeof actual.c_cc), 0) << label;
  EXPECT_EQ(cfgetispeed(&actual), cfgetispeed(&expected)) << label;
  EXPECT_EQ(cfgetospeed(&actual), cfgetospeed(&expected)) << label;
}

// A pseudo-terminal whose slave side stands in for the user's terminal,
// first put into ordinary line mode.
class Pty {
 public:
  Pty() {
    // When no pseudo-terminal can be had, both descriptors stay at -1: ok() is then false and the
    // destructor closes nothing. Tests check ok() before they use the terminal.
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    termios settings;
    tcgetattr(slave_, &settings);
    // These are settings that raw mode has to undo, set here so that a test sees a change whatever
    // the system's defaults are. ICRNL turns Enter into a line feed, IXON takes Ctrl-S for flow
    // control, ISIG makes signals of Ctrl-C and Ctrl-Z, and ICANON holds input back until the line
    // ends.
    settings.c_iflag |= ICRNL | IXON | BRKINT;
    settings.c_lflag |= ICANON | ISIG | IEXTEN | ECHO;
    tcsetattr(slave_, TCSANOW, &settings);
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  bool ok() const { return master_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  // The path lets a platform open the terminal by itself, with a descriptor apart from slave_.
  // Settings belong to the terminal and not to a descriptor, so what the platform changes shows in
  // Settings().
  std::string name() const { return ttyname(slave_); }
  termios Settings() const {
    termios settings;
    tcgetattr(slave_, &settings);
    return settings;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Puts fd in the place of a standard handle until the end of the scope.
class StandardHandleSwap {
 public:
  // The old descriptor is duplicated before dup2 closes it. The caller keeps fd and still has to
  // close it: while the swap lasts, the standard number is one more reference to the same open
  // file, which matters where a pipe must reach its end.
  StandardHandleSwap(int standard, int fd) : standard_(standard), saved_(dup(standard)) {
    dup2(fd, standard);
  }
  ~StandardHandleSwap() {
    // A saved_ of -1 means that the standard handle was closed to begin with, so putting things
    // back means closing it again.
    if (saved_ >= 0) {
      dup2(saved_, standard_);
      close(saved_);
    } else {
      close(standard_);
    }
  }

 private:
  int standard_;
  int saved_;
};

// The platform is constructed before SetUp makes the folder and destroyed after TearDown has
// removed it. Handles that a test leaves open are therefore closed after their files have lost
// their names, which POSIX allows.
class PosixPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen characters over the X's in place, so it needs a string it can
    // change, and dir_ takes the name after the call.
    std::string pattern = (fs::temp_directory_path() / "posix_platform_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail a test that has passed.
    fs::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void WriteFile(const std::string& name, const std::string& contents) {
    // The stream is a temporary: it is flushed and closed at the end of the statement, so the
    // bytes are in the file before the platform opens it. A file already there is emptied first.
    std::ofstream(Path(name), std::ios::binary) << contents;
  }

  std::string dir_;
  PosixPlatform platform_;
};

// Each case is a script of step results, together with the byte counts the loop must report to the
// step. In "interrupted first and between" the loop tells 0, is interrupted, tells 0 again and
// gets 1 byte, tells 1, is interrupted, tells 1 again and gets 2: four calls, 3 bytes and no
// error, because EINTR neither counts as progress nor stays behind as the error.
TEST(TransferFullyTest, ContinuesPartialAndInterruptedTransfers) {
  struct Step {
    long result;
    int error;
  };
  const struct {
    const char* label;
    size_t n;
    std::vector<Step> steps;
    std::vector<size_t> done_told;
    size_t moved;
    int error;
  } kCases[] = {
      {"all at once", 3, {{3, 0}}, {0}, 3, 0},
      {"one byte at a time", 3, {{1, 0}, {1, 0}, {1, 0}}, {0, 1, 2}, 3, 0},
      {"interrupted first and between",
       3,
       {{-1, EINTR}, {1, 0}, {-1, EINTR}, {2, 0}},
       {0, 0, 1, 1},
       3,
       0},
      {"end of the data", 5, {{2, 0}, {0, 0}}, {0, 2}, 2, 0},
      {"failure after one byte", 4, {{1, 0}, {-1, ENOSPC}}, {0, 1}, 1, ENOSPC},
      {"failure at once", 2, {{-1, EIO}}, {0}, 0, EIO},
      {"nothing to move", 0, {}, {}, 0, 0},
  };
  for (const auto& c : kCases) {
    size_t calls = 0;
    std::vector<size_t> done_told;
    TransferOutcome outcome = TransferFully(c.n, [&](size_t done, int* error) -> long {
      done_told.push_back(done);
      // A loop that calls too often would index past the script. The test fails here instead, and
      // the 0 returned means the end of the data, which stops the loop.
      if (calls == c.steps.size()) {
        ADD_FAILURE() << c.label << ": a call too many";
        return 0;
      }
      const Step& step = c.steps[calls++];
      if (step.result < 0) *error = step.error;
      return step.result;
    });
    EXPECT_EQ(outcome.moved, c.moved) << c.label;
    EXPECT_EQ(outcome.error, c.error) << c.label;
    EXPECT_EQ(done_told, c.done_told) << c.label;
    // Catches a loop that stops early, which the guard inside the step cannot notice.
    EXPECT_EQ(calls, c.steps.size()) << c.label;
  }
}

// POSIX reports ENOENT both for a missing file and for a missing folder on the way to it, while
// the DOS codes tell them apart. The dangling link shows the border: as the last part of a path it
// is a file not found, as a folder in the middle it is a path not found. A file used as a folder
// is a path not found too, with ENOTDIR.
TEST_F(PosixPlatformTest, MissingFileIsToldApartFromMissingFolder) {
  WriteFile("file", "x");
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0777), 0);
  ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
  const fs::path previous = fs::current_path();
  // The relative paths in the table need the scratch folder as working directory. That belongs to
  // the whole process, so the previous one is put back at the end.
  fs::current_path(dir_);
  const struct {
    bool create;
    std::string path;
    DosErrorCode code;
    int posix_errno;
  } kCases[] = {
      {false, "missing", DosErrorCode::kFileNotFound, ENOENT},
      {false, "folder/missing", DosErrorCode::kFileNotFound, ENOENT},
      {false, "folder//missing", DosErrorCode::kFileNotFound, ENOENT},
      {false, "dangling", DosErrorCode::kFileNotFound, ENOENT},
      {false, Path("missing"), DosErrorCode::kFileNotFound, ENOENT},
      {false, "/missing-in-the-root-folder", DosErrorCode::kFileNotFound, ENOENT},
      {false, "nofolder/missing", DosErrorCode::kPathNotFound, ENOENT},
      {false, "no/such/folders/missing", DosErrorCode::kPathNotFound, ENOENT},
      {false, "dangling/missing", DosErrorCode::kPathNotFound, ENOENT},
      {false, Path("nofolder/missing"), DosErrorCode::kPathNotFound, ENOENT},
      {false, "file/missing", DosErrorCode::kPathNotFound, ENOTDIR},
      {true, "nofolder/new", DosErrorCode::kPathNotFound, ENOENT},
      {true, "file/new", DosErrorCode::kPathNotFound, ENOTDIR},
  };
  for (const auto& c : kCases) {
    // Starts from a value that is not kNoHandle, so that the last check proves the failing call
    // wrote to the handle.
    Handle handle = 7;
    PlatformError error = c.create ? platform_.Create(c.path, &handle)
                                   : platform_.Open(c.path, Access::kReadWrite, &handle);
    EXPECT_FALSE(error.ok()) << c.path;
    EXPECT_EQ(error.code, c.code) << c.path;
    EXPECT_EQ(error.posix_errno, c.posix_errno) << c.path;
    EXPECT_EQ(handle, kNoHandle) << c.path;
  }
  fs::current_path(previous);
}

TEST_F(PosixPlatformTest, RenameReplacesAndRemoveTakesOnlyFiles) {
  WriteFile("new", "fresh");
  WriteFile("old", "stale");
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0777), 0);
  ASSERT_TRUE(platform_.Rename(Path("new"), Path("old")).ok());
  EXPECT_FALSE(fs::exists(Path("new")));
  std::ifstream in(Path("old"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "fresh");

  // The platform calls run while the table is built, in the order written, because braced
  // initializers are evaluated from left to right. All of them are expected to fail, which leaves
  // "old" in place for the removal after the loop.
  const struct {
    const char* what;
    PlatformError error;
    DosErrorCode code;
    int posix_errno;
  } kCases[] = {
      {"rename missing", platform_.Rename(Path("new"), Path("other")), DosErrorCode::kFileNotFound,
       ENOENT},
      {"rename into a missing folder", platform_.Rename(Path("old"), Path("nofolder/x")),
       DosErrorCode::kPathNotFound, ENOENT},
      {"rename over a folder", platform_.Rename(Path("old"), Path("folder")),
       DosErrorCode::kAccessDenied, EISDIR},
      {"remove missing", platform_.Remove(Path("missing")), DosErrorCode::kFileNotFound, ENOENT},
      {"remove a folder", platform_.Remove(Path("folder")), DosErrorCode::kAccessDenied, EISDIR},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.error.code, c.code) << c.what;
    EXPECT_EQ(c.error.posix_errno, c.posix_errno) << c.what;
  }
  ASSERT_TRUE(platform_.Remove(Path("old")).ok());
  EXPECT_FALSE(fs::exists(Path("old")));
}

TEST_F(PosixPlatformTest, FoldersAreNotOpenedAsFiles) {
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0777), 0);
  // Reading is the telling case: open() itself accepts a folder for reading and refuses it for
  // writing, so EISDIR for kRead has to come from a check beyond the plain system call.
  for (Access access : {Access::kRead, Access::kWrite, Access::kReadWrite}) {
    Handle handle;
    PlatformError error = platform_.Open(Path("folder"), access, &handle);
    EXPECT_FALSE(error.ok()) << static_cast<int>(access);
    EXPECT_EQ(error.posix_errno, EISDIR) << static_cast<int>(access);
  }
}

// A creation makes a file nobody else made: whatever is at the name
// already, a link to nowhere included, is left as it is.
TEST_F(PosixPlatformTest, CreateRefusesWhatExistsAndAppliesTheUmask) {
  WriteFile("old", "abc");
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0777), 0);
  ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
  Handle handle;
  for (const char* name : {"old", "folder", "dangling"}) {
    EXPECT_EQ(platform_.Create(Path(name), &handle).posix_errno, EEXIST) << name;
  }
  EXPECT_EQ(ReadWholeFile(Path("old")), "abc");
  // The link's target must not have come into being: an open that creates without insisting on a
  // new name would follow the link and make the file there.
  EXPECT_NE(access(Path("nowhere").c_str(), F_OK), 0);

  const struct {
    mode_t umask;
    mode_t mode;
  } kCases[] = {{0, 0666}, {022, 0644}, {027, 0640}};
  // New files ask for 0666 and the mask takes bits away: 0666 without 022 is 0644, and without 027
  // it is 0640. Each case needs a name of its own because Create refuses an existing one. The name
  // holds the mask in decimal, so 022 gives "new18".
  for (const auto& c : kCases) {
    const std::string path = Path("new" + std::to_string(c.umask));
    // The mask belongs to the process, so it is changed around this one call and put back before
    // any check can leave the test.
    const mode_t previous = umask(c.umask);
    PlatformError error = platform_.Create(path, &handle);
    umask(previous);
    ASSERT_TRUE(error.ok()) << c.umask;
    // Open for writing only.
    char byte;
    size_t moved;
    EXPECT_TRUE(platform_.WriteAt(handle, 0, "z", 1, &moved).ok()) << c.umask;
    EXPECT_FALSE(platform_.ReadAt(handle, 0, &byte, 1, &moved).ok()) << c.umask;
    EXPECT_TRUE(platform_.Close(handle).ok()) << c.umask;
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, c.mode) << c.umask;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << c.umask;
  }
}

TEST_F(PosixPlatformTest, PositionedTransfers) {
  WriteFile("data", "0123456789");
  Handle handle;
  ASSERT_TRUE(platform_.Open(Path("data"), Access::kReadWrite, &handle).ok());
  // Reads at or past the end succeed with fewer bytes: the file has ten, so 4 bytes from offset 8
  // give "89" and 2 bytes from offset 1000 give none.
  const struct {
    int64_t offset;
    size_t n;
    std::string bytes;
  } kReads[] = {
      {0, 4, "0123"}, {7, 3, "789"}, {8, 4, "89"}, {10, 1, ""}, {1000, 2, ""}, {3, 0, ""},
  };
  for (const auto& c : kReads) {
    std::string buffer(c.n, '?');
    // If a read that should give nothing left moved untouched, the whole buffer of question marks
    // would be compared and the case would fail.
    size_t moved = 99;
    EXPECT_TRUE(platform_.ReadAt(handle, c.offset, buffer.data(), c.n, &moved).ok()) << c.offset;
    EXPECT_EQ(buffer.substr(0, moved), c.bytes) << c.offset;
  }

  size_t moved;
  // The three writes overwrite, straddle the end and leave a gap. "ab" replaces bytes 2 and 3;
  // "XY" at 9 replaces the last byte and adds one, for 11 bytes; "Z" at 14 leaves bytes 11 to 13
  // as zeros and makes the size 15.
  EXPECT_TRUE(platform_.WriteAt(handle, 2, "ab", 2, &moved).ok());
  EXPECT_EQ(moved, 2u);
  EXPECT_TRUE(platform_.WriteAt(handle, 9, "XY", 2, &moved).ok());
  EXPECT_TRUE(platform_.WriteAt(handle, 14, "Z", 1, &moved).ok());
  EXPECT_EQ(moved, 1u);
  EXPECT_TRUE(platform_.Close(handle).ok());
  // The length is given because the expected bytes contain zeros, at which a plain C string would
  // end.
  EXPECT_EQ(ReadWholeFile(Path("data")), std::string("01ab45678XY\0\0\0Z", 15));
}

TEST_F(PosixPlatformTest, MappingsShowTheProgramsOwnWrites) {
  WriteFile("data", "0123456789");
  WriteFile("empty", "");
  Handle handle, empty, null;
  ASSERT_TRUE(platform_.Open(Path("data"), Access::kReadWrite, &handle).ok());
  ASSERT_TRUE(platform_.Open(Path("empty"), Access::kRead, &empty).ok());
  ASSERT_TRUE(platform_.Open("/dev/null", Access::kRead, &null).ok());
  FileMapping whole, first;
  // The limit is an upper bound: 1000 over a file of ten bytes maps ten, and 4 maps the first
  // four.
  ASSERT_TRUE(platform_.MapForReading(handle, 1000, &whole).ok());
  ASSERT_TRUE(platform_.MapForReading(handle, 4, &first).ok());
  EXPECT_EQ(std::string(whole.data, whole.size), "0123456789");
  EXPECT_EQ(std::string(first.data, first.size), "0123");
  size_t moved;
  EXPECT_TRUE(platform_.WriteAt(handle, 3, "ab", 2, &moved).ok());
  EXPECT_TRUE(platform_.WriteAt(handle, 9, "XY", 2, &moved).ok());  // the file grows
  // A mapping keeps the size it was made with. The file is now the 11 bytes "012ab5678XY", and the
  // mapping shows the first ten of them, changed bytes included.
  EXPECT_EQ(std::string(whole.data, whole.size), "012ab5678X");
  EXPECT_EQ(std::string(first.data, first.size), "012a");
  platform_.Unmap(first);

  // Filled with something that is not empty, to show that mapping an empty file succeeds and
  // clears both fields. mmap() itself refuses a length of zero, so an empty file has no pages
  // behind it.
  FileMapping mapping{"?", 1};
  EXPECT_TRUE(platform_.MapForReading(empty, 1000, &mapping).ok());
  EXPECT_EQ(mapping.data, nullptr);
  EXPECT_EQ(mapping.size, 0u);
  EXPECT_EQ(platform_.MapForReading(null, 1000, &mapping).posix_errno, ENODEV);
  // A number that is not one of the platform's open handles.
  EXPECT_EQ(platform_.MapForReading(12345, 1000, &mapping).posix_errno, EBADF);
  EXPECT_EQ(mapping.data, nullptr);
  platform_.Unmap(mapping);  // an empty one is ignored

  // The mapping outlives the handle.
  EXPECT_TRUE(platform_.Close(handle).ok());
  EXPECT_EQ(std::string(whole.data, 3), "012");
  platform_.Unmap(whole);
  EXPECT_TRUE(platform_.Close(empty).ok());
  EXPECT_TRUE(platform_.Close(null).ok());
}

// A file cut shorter by someone else while it is mapped: reading the pages
// that are gone fails, it does not end the process with SIGBUS; the pages
// still there read as before.
TEST_F(PosixPlatformTest, ReadingAMappingOfACutFileFailsInsteadOfCrashing) {
  // Sizes are counted in whole pages because a read faults on pages that lie entirely past the end
  // of the file. The rest of the page that holds the end still reads, as zeros.
  const long page = sysconf(_SC_PAGESIZE);
  std::string bytes(static_cast<size_t>(3 * page), 'a');
  bytes[static_cast<size_t>(2 * page)] = 'z';
  WriteFile("data", bytes);
  Handle handle;
  ASSERT_TRUE(platform_.Open(Path("data"), Access::kRead, &handle).ok());
  FileMapping mapping;
  ASSERT_TRUE(platform_.MapForReading(handle, bytes.size(), &mapping).ok());
  // The flag a caller reading in place looks at, raised by the fault.
  const volatile std::sig_atomic_t* fault = platform_.MappingFaultFlag(mapping);
  ASSERT_NE(fault, nullptr);
  char byte = 0;
  ASSERT_TRUE(platform_.ReadMapping(mapping, 2 * page, &byte, 1).ok());
  EXPECT_EQ(byte, 'z');
  // Cuts the file by its name and not through the handle, as another program would. One page stays
  // and the page with the 'z' is gone.
  ASSERT_EQ(truncate(Path("data").c_str(), page), 0);
  EXPECT_TRUE(platform_.ReadMapping(mapping, 0, &byte, 1).ok());
  EXPECT_EQ(byte, 'a');
  // A read from the page that is still there must not raise the flag, so the change seen after the
  // next read belongs to the missing page.
  EXPECT_EQ(*fault, 0);
  PlatformError error = platform_.ReadMapping(mapping, 2 * page, &byte, 1);
  EXPECT_EQ(error.posix_errno, EIO);
  EXPECT_EQ(error.failure, DeviceFailure::kGeneral);
  EXPECT_NE(*fault, 0);
  EXPECT_EQ(platform_.MappingFaultFlag(FileMapping()), nullptr);
  platform_.Unmap(mapping);
  EXPECT_TRUE(platform_.Close(handle).ok());
}

// Writes through a writable mapping reach the file and every view of it,
// as positioned writes do; what cannot be written that way is refused.
TEST_F(PosixPlatformTest, WritesThroughAMappingChangeTheFile) {
  WriteFile("data", "0123456789");
  WriteFile("empty", "");
  Handle handle, reading, empty, null;
  ASSERT_TRUE(platform_.Open(Path("data"), Access::kReadWrite, &handle).ok());
  ASSERT_TRUE(platform_.Open(Path("data"), Access::kRead, &reading).ok());
  ASSERT_TRUE(platform_.Open(Path("empty"), Access::kReadWrite, &empty).ok());
  ASSERT_TRUE(platform_.Open("/dev/null", Access::kReadWrite, &null).ok());
  FileMapping writable, view;
  // Covers bytes 0 to 7 of the ten, so the write at offset 7 below is the last that fits and bytes
  // 8 and 9 stay as they were.
  ASSERT_TRUE(platform_.MapForWriting(handle, 8, &writable).ok());
  // Mapped through another handle on the same file. Shared mappings of one file show the same
  // pages, so writes through the first appear here without a sync.
  ASSERT_TRUE(platform_.MapForReading(reading, 1000, &view).ok());
  EXPECT_EQ(writable.size, 8u);
  EXPECT_TRUE(platform_.WriteMapping(writable, 2, "ab", 2).ok());
  EXPECT_TRUE(platform_.WriteMapping(writable, 7, "Z", 1).ok());
  EXPECT_EQ(std::string(view.data, view.size), "01ab456Z89");
  char read_back[10];
  size_t moved = 0;
  ASSERT_TRUE(platform_.ReadAt(reading, 0, read_back, 10, &moved).ok());
  EXPECT_EQ(std::string(read_back, moved), "01ab456Z89");
  // Reading it in place is as for a reading mapping.
  EXPECT_NE(platform_.MappingFaultFlag(writable), nullptr);

  // Not empty at the start, so the checks for a null pointer show that a refused mapping clears
  // the result.
  FileMapping refused{"?", 1};
  EXPECT_EQ(platform_.MapForWriting(reading, 1000, &refused).posix_errno, EACCES);
  EXPECT_EQ(refused.data, nullptr);
  EXPECT_EQ(platform_.MapForWriting(null, 1000, &refused).posix_errno, ENODEV);
  EXPECT_EQ(platform_.MapForWriting(12345, 1000, &refused).posix_errno, EBADF);
  EXPECT_TRUE(platform_.MapForWriting(empty, 1000, &refused).ok());
  EXPECT_EQ(refused.data, nullptr);
  // A reading mapping is never written through.
  EXPECT_EQ(platform_.WriteMapping(view, 0, "x", 1).posix_errno, EBADF);
  EXPECT_EQ(std::string(view.data, 1), "0");

  // The mapping outlives the handle.
  EXPECT_TRUE(platform_.Close(handle).ok());
  // The handle is closed by now, and the write still has to reach the file, which is read by name
  // once both mappings are gone.
  EXPECT_TRUE(platform_.WriteMapping(writable, 0, "Q", 1).ok());
  platform_.Unmap(writable);
  platform_.Unmap(view);
  EXPECT_EQ(ReadWholeFile(Path("data")), "Q1ab456Z89");
  for (const Handle open : {reading, empty, null}) EXPECT_TRUE(platform_.Close(open).ok());
}

// A file cut shorter by someone else while it is mapped for writing: a
// write into a page that is gone fails, it does not end the process, and
// it changes no byte of the file; the pages still there were written.
TEST_F(PosixPlatformTest, WritingAMappingOfACutFileFailsInsteadOfCrashing) {
  const long page = sysconf(_SC_PAGESIZE);
  WriteFile("data", std::string(static_cast<size_t>(3 * page), 'a'));
  Handle handle;
  ASSERT_TRUE(platform_.Open(Path("data"), Access::kReadWrite, &handle).ok());
  FileMapping mapping;
  ASSERT_TRUE(platform_.MapForWriting(handle, static_cast<size_t>(3 * page), &mapping).ok());
  ASSERT_TRUE(platform_.WriteMapping(mapping, 1, "b", 1).ok());
  ASSERT_EQ(truncate(Path("data").c_str(), page), 0);
  // Across the cut: the part before it lands, the rest is refused.
  PlatformError error = platform_.WriteMapping(mapping, static_cast<size_t>(page) - 1, "cd", 2);
  EXPECT_EQ(error.posix_errno, EIO);
  EXPECT_EQ(error.failure, DeviceFailure::kGeneral);
  // Offset 2 lies in the page that is still there, yet the write is refused: once a fault has
  // marked a mapping, its later writes fail as well. The expected contents below therefore have no
  // 'e'.
  EXPECT_EQ(platform_.WriteMapping(mapping, 2, "e", 1).posix_errno, EIO);
  platform_.Unmap(mapping);
  EXPECT_TRUE(platform_.Close(handle).ok());
  // One page is left: 'b' written before the cut, and 'c' as the last byte before it. The 'd'
  // belonged to the first byte past the cut and must not have made the file longer.
  std::string expected(static_cast<size_t>(page), 'a');
  expected[1] = 'b';
  expected.back() = 'c';
  EXPECT_EQ(ReadWholeFile(Path("data")), expected);
}

// A bus error outside the mappings is not taken for a cut file: the
// process still ends by the signal.
TEST_F(PosixPlatformTest, ABusErrorElsewhereStillEndsTheProcess) {
  const long page = sysconf(_SC_PAGESIZE);
  WriteFile("ours", std::string(static_cast<size_t>(2 * page), 'a'));
  WriteFile("theirs", std::string(static_cast<size_t>(2 * page), 'b'));
  // The signal is meant to end the process, so a child takes it. The child leaves through _exit on
  // each path, which keeps it from running the rest of the test program and from removing the
  // folder the parent still uses.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child makes and keeps a mapping of its own first, so that the platform is watching for
    // SIGBUS when the foreign mapping faults.
    PosixPlatform platform;
    Handle handle;
    FileMapping mapping;
    if (!platform.Open(Path("ours"), Access::kRead, &handle).ok() ||
        !platform.MapForReading(handle, static_cast<size_t>(2 * page), &mapping).ok()) {
      _exit(1);
    }
    // A mapping the platform does not know, cut short and read past the cut.
    int fd = open(Path("theirs").c_str(), O_RDONLY);
    void* theirs = mmap(nullptr, static_cast<size_t>(2 * page), PROT_READ, MAP_SHARED, fd, 0);
    if (theirs == MAP_FAILED || truncate(Path("theirs").c_str(), 0) != 0) _exit(1);
    // The file was cut to nothing, so its second page is gone. The volatile target keeps the
    // compiler from dropping a read whose value nobody uses.
    volatile char byte = static_cast<const char*>(theirs)[page];
    (void)byte;
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Both exit statuses of the child fail here: 1 means the setup went wrong, 0 that the read past
  // the cut was survived.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGBUS);
}

TEST_F(PosixPlatformTest, IdentitySizeAndTruncation) {
  WriteFile("data", "0123456789");
  fs::create_hard_link(Path("data"), Path("link"));
  // The same bytes as "data" in a file of its own: identity has to come from the device and inode,
  // not from the contents. The hard link is the opposite case, two names for one inode.
  WriteFile("other", "0123456789");
  Handle handle, link, other, reading;
  ASSERT_TRUE(platform_.Open(Path("data"), Access::kReadWrite, &handle).ok());
  ASSERT_TRUE(platform_.Open(Path("link"), Access::kRead, &link).ok());
  ASSERT_TRUE(platform_.Open(Path("other"), Access::kRead, &other).ok());
  ASSERT_TRUE(platform_.Open(Path("data"), Access::kRead, &reading).ok());
  FileIdentity a, b, c;
  ASSERT_TRUE(platform_.GetFileIdentity(handle, &a).ok());
  ASSERT_TRUE(platform_.GetFileIdentity(link, &b).ok());
  ASSERT_TRUE(platform_.GetFileIdentity(other, &c).ok());
  EXPECT_EQ(a.size, 10u);
  EXPECT_EQ(a.device, b.device);
  EXPECT_EQ(a.inode, b.inode);
  EXPECT_NE(a.inode, c.inode);

  EXPECT_TRUE(platform_.Truncate(handle, 4).ok());
  EXPECT_EQ(ReadWholeFile(Path("data")), "0123");
  // Truncate also makes a file longer: from 4 to 6 bytes, the new ones being zeros. The size is
  // then read through the handle of the other name, which sees it because both lead to one file.
  EXPECT_TRUE(platform_.Truncate(handle, 6).ok());
  EXPECT_EQ(ReadWholeFile(Path("data")), std::string("0123\0\0", 6));
  ASSERT_TRUE(platform_.GetFileIdentity(link, &b).ok());
  EXPECT_EQ(b.size, 6u);
  EXPECT_FALSE(platform_.Truncate(reading, 2).ok());
  EXPECT_EQ(platform_.Truncate(12345, 2).posix_errno, EBADF);
  EXPECT_TRUE(platform_.SyncFile(handle).ok());
  EXPECT_EQ(platform_.SyncFile(12345).posix_errno, EBADF);
  for (Handle h : {handle, link, other, reading}) EXPECT_TRUE(platform_.Close(h).ok());
}

TEST_F(PosixPlatformTest, SyncingFolders) {
  fs::create_directory(Path("folder"));
  EXPECT_TRUE(platform_.SyncDirectory(Path("folder")).ok());
  EXPECT_TRUE(platform_.SyncDirectory(dir_).ok());
  // A missing folder is the missing last part of its path, so it counts as a file not found. An
  // ordinary file where a folder is needed is a path not found.
  EXPECT_EQ(platform_.SyncDirectory(Path("nowhere")).code, DosErrorCode::kFileNotFound);
  WriteFile("file", "x");
  EXPECT_EQ(platform_.SyncDirectory(Path("file")).code, DosErrorCode::kPathNotFound);
}

// The calls in a folder go through its handle: names made there are the
// process's own (0600, never an existing name, never through a link), and
// a renaming never replaces what is at its new name.
TEST_F(PosixPlatformTest, FilesInAFolderThroughItsHandle) {
  fs::create_directory(Path("folder"));
  Handle folder = kNoHandle;
  ASSERT_TRUE(platform_.OpenFolder(Path("folder"), &folder).ok());
  EXPECT_EQ(platform_.OpenFolder(Path("nowhere"), &folder).code, DosErrorCode::kFileNotFound);
  // The failed call above was given the same variable, so the folder is opened again before its
  // handle is used.
  ASSERT_TRUE(platform_.OpenFolder(Path("folder"), &folder).ok());

  // With no mask at all, the 0600 checked below must come from the call itself and not from bits
  // the mask took away.
  const mode_t previous = umask(0);
  std::string name;
  Handle handle = kNoHandle;
  ASSERT_TRUE(platform_.CreateInFolder(folder, "undo.new-", &name, &handle).ok());
  umask(previous);
  EXPECT_TRUE(name.starts_with("undo.new-")) << name;
  // The prefix has 9 characters and 8 are added, so the name has 17.
  EXPECT_EQ(name.size(), std::string("undo.new-").size() + 8) << name;
  size_t moved = 0;
  ASSERT_TRUE(platform_.WriteAt(handle, 0, "abc", 3, &moved).ok());
  ASSERT_TRUE(platform_.SyncFile(handle).ok());
  ASSERT_TRUE(platform_.Close(handle).ok());
  struct stat status;
  ASSERT_EQ(stat(Path("folder/" + name).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  std::string second;
  ASSERT_TRUE(platform_.CreateInFolder(folder, "undo.new-", &second, &handle).ok());
  EXPECT_NE(second, name);
  platform_.Close(handle);

  WriteFile("folder/taken", "mine");
  // The refusal must leave both files alone: "taken" keeps its contents, and the file under the
  // made name is still there for the renaming that follows.
  EXPECT_EQ(platform_.RenameInFolder(folder, name, "taken").posix_errno, EEXIST);
  EXPECT_EQ(ReadWholeFile(Path("folder/taken")), "mine");
  ASSERT_TRUE(platform_.RenameInFolder(folder, name, "undo").ok());
  EXPECT_EQ(ReadWholeFile(Path("folder/undo")), "abc");
  // A folder's handle can be synced too, which is how a renaming is made to last: the names are
  // data of the folder, not of the file.
  EXPECT_TRUE(platform_.SyncFile(folder).ok());

  // Opening never follows a link and never waits for a FIFO's writer.
  ASSERT_EQ(symlink(Path("folder/taken").c_str(), Path("folder/link").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("folder/fifo").c_str(), 0600), 0);
  EXPECT_EQ(platform_.OpenInFolder(folder, "link", &handle).posix_errno, ELOOP);
  FileStatus named;
  ASSERT_TRUE(platform_.GetStatusInFolder(folder, "link", &named).ok());
  EXPECT_EQ(named.kind, FileKind::kSymbolicLink);
  ASSERT_TRUE(platform_.GetStatusInFolder(folder, "fifo", &named).ok());
  EXPECT_EQ(named.kind, FileKind::kFifo);
  EXPECT_EQ(platform_.GetStatusInFolder(folder, "missing", &named).posix_errno, ENOENT);
  EXPECT_EQ(platform_.OpenInFolder(folder, "missing", &handle).posix_errno, ENOENT);
  // No writer has the FIFO open, so an ordinary open for reading would wait here for good and hang
  // the test.
  ASSERT_TRUE(platform_.OpenInFolder(folder, "fifo", &handle).ok());
  FileStatus fifo;
  ASSERT_TRUE(platform_.GetFileStatus(handle, &fifo).ok());
  EXPECT_EQ(fifo.kind, FileKind::kFifo);
  platform_.Close(handle);
  ASSERT_TRUE(platform_.OpenInFolder(folder, "undo", &handle).ok());
  char read[4] = {};
  ASSERT_TRUE(platform_.ReadAt(handle, 0, read, 3, &moved).ok());
  EXPECT_EQ(std::string(read, moved), "abc");
  platform_.Close(handle);

  // A link is removed itself, not what it names.
  EXPECT_TRUE(platform_.RemoveInFolder(folder, "link").ok());
  EXPECT_EQ(ReadWholeFile(Path("folder/taken")), "mine");
  EXPECT_EQ(platform_.RemoveInFolder(folder, "link").posix_errno, ENOENT);
  ASSERT_TRUE(platform_.Close(folder).ok());
}

// What writing a file whole needs: replacing a name in its folder, the
// permissions of the new file, and the creation mask.
TEST_F(PosixPlatformTest, ReplacingANameInAFolderAndPermissions) {
  fs::create_directory(Path("folder"));
  WriteFile("folder/old", "old");
  WriteFile("folder/new", "new");
  WriteFile("folder/elsewhere", "elsewhere");
  ASSERT_EQ(symlink("elsewhere", Path("folder/link").c_str()), 0);
  Handle folder = kNoHandle;
  ASSERT_TRUE(platform_.OpenFolder(Path("folder"), &folder).ok());
  ASSERT_TRUE(platform_.ReplaceInFolder(folder, "new", "old").ok());
  EXPECT_EQ(ReadWholeFile(Path("folder/old")), "new");
  EXPECT_FALSE(fs::exists(Path("folder/new")));
  // The source name went away with the first replacement, so the same call now finds nothing to
  // move.
  EXPECT_EQ(platform_.ReplaceInFolder(folder, "new", "old").posix_errno, ENOENT);
  // A link in the way is replaced itself, not what it leads to.
  ASSERT_TRUE(platform_.ReplaceInFolder(folder, "old", "link").ok());
  EXPECT_FALSE(fs::is_symlink(Path("folder/link")));
  EXPECT_EQ(ReadWholeFile(Path("folder/link")), "new");
  EXPECT_EQ(ReadWholeFile(Path("folder/elsewhere")), "elsewhere");
  EXPECT_EQ(platform_.ReplaceInFolder(12345, "link", "x").posix_errno, EBADF);

  Handle handle = kNoHandle;
  // Permissions belong to the file and its owner, so a handle open for reading is enough to change
  // them.
  ASSERT_TRUE(platform_.Open(Path("folder/link"), Access::kRead, &handle).ok());
  ASSERT_TRUE(platform_.SetPermissions(handle, 0640).ok());
  struct stat status;
  ASSERT_EQ(stat(Path("folder/link").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  platform_.Close(handle);
  EXPECT_EQ(platform_.SetPermissions(handle, 0600).posix_errno, EBADF);
  ASSERT_TRUE(platform_.Close(folder).ok());

  const mode_t previous = umask(027);
  EXPECT_EQ(platform_.FileCreationMask(), 027u);
  // umask() tells the old mask only while setting a new one, so a read that did not put the mask
  // back would show in this second answer.
  EXPECT_EQ(platform_.FileCreationMask(), 027u) << "the mask is put back";
  umask(previous);
  EXPECT_EQ(platform_.FileCreationMask(), static_cast<uint32_t>(previous));
}

// Sequential writes from the handle's own position: a pipe, a device, a
// file; a reader gone is EPIPE, a full device a short count.
TEST_F(PosixPlatformTest, SequentialWrites) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // The reader comes first: opening a FIFO for writing with nobody reading either waits or fails
  // with ENXIO. O_NONBLOCK lets the reader itself open without a writer.
  const int reader = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Handle handle = kNoHandle;
  ASSERT_TRUE(platform_.Open(Path("fifo"), Access::kWrite, &handle).ok());
  size_t moved = 0;
  // A FIFO has no offsets, so the positioned write fails where the sequential one after it works.
  EXPECT_EQ(platform_.WriteAt(handle, 0, "x", 1, &moved).posix_errno, ESPIPE);
  ASSERT_TRUE(platform_.Write(handle, "through", 7, &moved).ok());
  EXPECT_EQ(moved, 7u);
  EXPECT_EQ(ReadAvailable(reader, 7), "through");
  close(reader);
  // The FIFO's one reader is closed, which would normally raise SIGPIPE and end the test program.
  // The platform's constructor has set that signal to be ignored, so the write returns with the
  // error.
  PlatformError gone = platform_.Write(handle, "more", 4, &moved);
  EXPECT_EQ(gone.posix_errno, EPIPE);
  EXPECT_EQ(moved, 0u);
  platform_.Close(handle);

  ASSERT_TRUE(platform_.Open("/dev/full", Access::kWrite, &handle).ok());
  ASSERT_TRUE(platform_.Write(handle, "hello", 5, &moved).ok());
  EXPECT_EQ(moved, 0u) << "no room is a short count";
  platform_.Close(handle);

  WriteFile("file", "");
  ASSERT_TRUE(platform_.Open(Path("file"), Access::kWrite, &handle).ok());
  ASSERT_TRUE(platform_.Write(handle, "ab", 2, &moved).ok());
  ASSERT_TRUE(platform_.Write(handle, "cd", 2, &moved).ok());
  platform_.Close(handle);
  EXPECT_EQ(ReadWholeFile(Path("file")), "abcd");
  EXPECT_EQ(platform_.Write(handle, "x", 1, &moved).posix_errno, EBADF);

  // A pipe set not to wait (by whoever shares it) is waited for when full.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  // One mebibyte is far more than a pipe holds by default, so the writer is sure to find the pipe
  // full while the other thread empties it.
  const std::string big(1 << 20, 'z');
  std::string drained;
  std::thread drain([&] {
    char buffer[65536];
    while (drained.size() < big.size()) {
      const ssize_t n = read(ends[0], buffer, sizeof buffer);
      if (n <= 0) break;
      drained.append(buffer, static_cast<size_t>(n));
    }
  });
  // Standard output is the pipe meanwhile: the outcomes are checked after.
  PlatformError opening;
  PlatformError writing;
  {
    // The platform duplicates descriptor 1, and a duplicate shares the open file and its
    // O_NONBLOCK flag. This gives the platform a handle that does not wait without its having
    // asked for one.
    StandardHandleSwap output(STDOUT_FILENO, ends[1]);
    opening = platform_.OpenStandardHandle(StandardHandle::kOutput, &handle);
    if (opening.ok()) writing = platform_.Write(handle, big.data(), big.size(), &moved);
    platform_.Close(handle);
  }
  // The swap and the platform's handle are gone, so this closes the last writing end. The order
  // matters: if the write stopped short, the reading thread sees the end of the data and finishes,
  // where join() would otherwise wait for ever.
  close(ends[1]);
  drain.join();
  close(ends[0]);
  EXPECT_TRUE(opening.ok()) << opening.posix_errno;
  EXPECT_TRUE(writing.ok()) << writing.posix_errno;
  EXPECT_EQ(moved, big.size());
  EXPECT_EQ(drained.size(), big.size());
}

TEST_F(PosixPlatformTest, HandlesOfTheStandardInputAndOutput) {
  int input[2];
  int output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  ASSERT_EQ(write(input[1], "typed", 5), 5);
  // With the writing end closed, a read for 16 bytes gets the 5 that are there and then the end of
  // the data instead of waiting for more.
  close(input[1]);
  {
    StandardHandleSwap in(STDIN_FILENO, input[0]);
    StandardHandleSwap out(STDOUT_FILENO, output[1]);
    Handle reading = kNoHandle;
    Handle writing = kNoHandle;
    ASSERT_TRUE(platform_.OpenStandardHandle(StandardHandle::kInput, &reading).ok());
    ASSERT_TRUE(platform_.OpenStandardHandle(StandardHandle::kOutput, &writing).ok());
    // A number above the standard ones shows that the handle is a duplicate, so closing it cannot
    // take standard input away from the program.
    EXPECT_GT(reading, STDERR_FILENO);
    FileStatus status;
    ASSERT_TRUE(platform_.GetFileStatus(reading, &status).ok());
    EXPECT_EQ(status.kind, FileKind::kFifo);
    char buffer[16];
    size_t moved = 0;
    ASSERT_TRUE(platform_.Read(reading, buffer, sizeof buffer, &moved).ok());
    EXPECT_EQ(std::string(buffer, moved), "typed");
    ASSERT_TRUE(platform_.Write(writing, "shown", 5, &moved).ok());
    EXPECT_TRUE(platform_.Close(reading).ok());
    EXPECT_TRUE(platform_.Close(writing).ok());
    // The standard handles themselves stay open.
    EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);
    EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
  }
  close(output[1]);
  EXPECT_EQ(ReadAvailable(output[0], 5), "shown");
  close(input[0]);
  close(output[0]);

  // A file as standard input is read from where it stands.
  WriteFile("file", "0123456789");
  const int fd = open(Path("file").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A duplicate shares the position of the descriptor it was made from, so the platform's Read
  // starts at byte 4 and gets "456789".
  ASSERT_EQ(lseek(fd, 4, SEEK_SET), 4);
  {
    StandardHandleSwap in(STDIN_FILENO, fd);
    Handle reading = kNoHandle;
    ASSERT_TRUE(platform_.OpenStandardHandle(StandardHandle::kInput, &reading).ok());
    FileStatus status;
    ASSERT_TRUE(platform_.GetFileStatus(reading, &status).ok());
    EXPECT_EQ(status.kind, FileKind::kRegular);
    char buffer[16];
    size_t moved = 0;
    ASSERT_TRUE(platform_.Read(reading, buffer, sizeof buffer, &moved).ok());
    EXPECT_EQ(std::string(buffer, moved), "456789");
    platform_.Close(reading);
  }
  close(fd);
}

TEST_F(PosixPlatformTest, FileStatusAndPrivateFolders) {
  WriteFile("file", "abcd");
  // Set outright because the mode of a newly written file depends on the umask the tests run
  // under.
  ASSERT_EQ(chmod(Path("file").c_str(), 0640), 0);
  ASSERT_EQ(link(Path("file").c_str(), Path("second").c_str()), 0);
  Handle handle = kNoHandle;
  ASSERT_TRUE(platform_.Open(Path("file"), Access::kRead, &handle).ok());
  FileStatus status;
  ASSERT_TRUE(platform_.GetFileStatus(handle, &status).ok());
  FileIdentity identity;
  ASSERT_TRUE(platform_.GetFileIdentity(handle, &identity).ok());
  platform_.Close(handle);
  EXPECT_EQ(status.kind, FileKind::kRegular);
  EXPECT_EQ(status.identity.device, identity.device);
  EXPECT_EQ(status.identity.inode, identity.inode);
  EXPECT_EQ(status.identity.size, 4u);
  EXPECT_EQ(status.owner, geteuid());
  EXPECT_EQ(platform_.EffectiveUserId(), geteuid());
  EXPECT_EQ(status.permissions, 0640u);
  EXPECT_EQ(status.links, 2u);

  ASSERT_TRUE(platform_.MakePrivateFolder(Path("private")).ok());
  struct stat made;
  ASSERT_EQ(stat(Path("private").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0700u);
  EXPECT_TRUE(platform_.MakePrivateFolder(Path("private")).ok());  // there already
  EXPECT_FALSE(platform_.MakePrivateFolder(Path("no/such/folder")).ok());
}

// Locks are the open file's: a second handle of the same process meets
// them as another process's would, and closing releases them.
TEST_F(PosixPlatformTest, LocksOfTheWholeFile) {
  WriteFile("file", "x");
  Handle first = kNoHandle;
  Handle second = kNoHandle;
  ASSERT_TRUE(platform_.Open(Path("file"), Access::kRead, &first).ok());
  ASSERT_TRUE(platform_.Open(Path("file"), Access::kReadWrite, &second).ok());
  bool taken = false;
  ASSERT_TRUE(platform_.LockFile(first, LockMode::kShared, &taken).ok());
  EXPECT_TRUE(taken);
  ASSERT_TRUE(platform_.LockFile(second, LockMode::kShared, &taken).ok());
  EXPECT_TRUE(taken) << "shared with shared";
  platform_.Close(second);
  // Closing and opening again gives up the shared lock this handle held, so the exclusive request
  // starts with nothing and is refused because of the first handle alone.
  ASSERT_TRUE(platform_.Open(Path("file"), Access::kRead, &second).ok());
  // A lock held elsewhere is an answer and not a failure: the call succeeds and taken is false,
  // and it returns at once instead of waiting.
  ASSERT_TRUE(platform_.LockFile(second, LockMode::kExclusive, &taken).ok());
  EXPECT_FALSE(taken) << "exclusive while shared";
  platform_.Close(first);
  ASSERT_TRUE(platform_.LockFile(second, LockMode::kExclusive, &taken).ok());
  EXPECT_TRUE(taken) << "once the other is closed";
  ASSERT_TRUE(platform_.Open(Path("file"), Access::kRead, &first).ok());
  ASSERT_TRUE(platform_.LockFile(first, LockMode::kShared, &taken).ok());
  EXPECT_FALSE(taken) << "shared while exclusive";
  platform_.Close(first);
  platform_.Close(second);
}

TEST_F(PosixPlatformTest, AccessDecidesWhichTransfersWork) {
  WriteFile("data", "abc");
  const struct {
    Access access;
    bool reads;
    bool writes;
  } kCases[] = {
      {Access::kRead, true, false},
      {Access::kWrite, false, true},
      {Access::kReadWrite, true, true},
  };
  for (const auto& c : kCases) {
    const int row = static_cast<int>(c.access);
    Handle handle;
    ASSERT_TRUE(platform_.Open(Path("data"), c.access, &handle).ok()) << row;
    char byte;
    // Neither 0 nor 1, so the check shows that a refused transfer sets the count to 0 and does not
    // leave the variable as it was.
    size_t moved = 99;
    EXPECT_EQ(platform_.ReadAt(handle, 0, &byte, 1, &moved).ok(), c.reads) << row;
    EXPECT_EQ(moved, c.reads ? 1u : 0u) << row;
    moved = 99;
    EXPECT_EQ(platform_.WriteAt(handle, 0, "a", 1, &moved).ok(), c.writes) << row;
    EXPECT_EQ(moved, c.writes ? 1u : 0u) << row;
    EXPECT_TRUE(platform_.Close(handle).ok()) << row;
  }
}

TEST_F(PosixPlatformTest, SequentialReadsGoOnFromTheirOwnPosition) {
  WriteFile("data", "0123456789");
  Handle handle;
  ASSERT_TRUE(platform_.Open(Path("data"), Access::kRead, &handle).ok());
  char buffer[100];
  size_t moved;
  ASSERT_TRUE(platform_.Read(handle, buffer, 4, &moved).ok());
  EXPECT_EQ(std::string(buffer, moved), "0123");
  // A positioned read in between does not move the sequential position.
  ASSERT_TRUE(platform_.ReadAt(handle, 8, buffer, 2, &moved).ok());
  ASSERT_TRUE(platform_.Read(handle, buffer, sizeof buffer, &moved).ok());
  EXPECT_EQ(std::string(buffer, moved), "456789");
  // At the end of the file a read succeeds with a count of 0, which callers must take as the end
  // and not as a failure.
  ASSERT_TRUE(platform_.Read(handle, buffer, sizeof buffer, &moved).ok());
  EXPECT_EQ(moved, 0u);
  EXPECT_TRUE(platform_.Close(handle).ok());
}

TEST_F(PosixPlatformTest, CloseReleasesOnlyItsOwnHandles) {
  WriteFile("data", "abc");
  Handle handle;
  ASSERT_TRUE(platform_.Open(Path("data"), Access::kRead, &handle).ok());
  EXPECT_TRUE(platform_.Close(handle).ok());
  EXPECT_FALSE(platform_.Close(handle).ok());
  char byte;
  size_t moved;
  EXPECT_FALSE(platform_.ReadAt(handle, 0, &byte, 1, &moved).ok());
  EXPECT_FALSE(platform_.Read(handle, &byte, 1, &moved).ok());

  // A descriptor opened behind the platform's back. A refusal alone would not prove enough, so
  // fcntl then asks the system whether the descriptor is still open.
  const int standard_input = dup(STDIN_FILENO);
  ASSERT_GE(standard_input, 0);
  EXPECT_FALSE(platform_.Close(standard_input).ok());
  EXPECT_NE(fcntl(standard_input, F_GETFD), -1) << "a handle the platform did not open was closed";
  close(standard_input);
}

TEST_F(PosixPlatformTest, PermissionsRefuseWhatTheyForbid) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which file permissions do not stop";
  WriteFile("locked", "abc");
  ASSERT_EQ(chmod(Path("locked").c_str(), 0444), 0);
  ASSERT_EQ(mkdir(Path("closed").c_str(), 0777), 0);
  WriteFile("closed/inside", "abc");
  // Without search permission on the folder its file cannot be reached, although the file's own
  // mode would allow reading.
  ASSERT_EQ(chmod(Path("closed").c_str(), 0), 0);
  const struct {
    std::string path;
    Access access;
    bool opens;
  } kCases[] = {
      {Path("locked"), Access::kRead, true},
      {Path("locked"), Access::kWrite, false},
      {Path("locked"), Access::kReadWrite, false},
      {Path("closed/inside"), Access::kRead, false},
  };
  for (const auto& c : kCases) {
    Handle handle;
    PlatformError error = platform_.Open(c.path, c.access, &handle);
    EXPECT_EQ(error.ok(), c.opens) << c.path << " " << static_cast<int>(c.access);
    if (error.ok()) {
      EXPECT_TRUE(platform_.Close(handle).ok());
    } else {
      EXPECT_EQ(error.posix_errno, EACCES) << c.path << " " << static_cast<int>(c.access);
    }
  }
  // Opens the folder again so that TearDown can empty and remove it.
  chmod(Path("closed").c_str(), 0755);
}

// What the child process of the read-only file-system test found; its exit
// status indexes this list.
constexpr const char* kReadOnlyFindings[] = {
    "all as expected",
    "opening for reading and writing failed",
    "the file's bytes could not be read",
    "a write did not fail with EROFS, or moved bytes",
    "creating a file did not fail",
    "closing failed",
    "the file changed",
};
// Lies outside the indexes of kReadOnlyFindings, 0 to 6, and fits in the eight bits of an exit
// status, so it cannot be mistaken for a finding.
constexpr int kNoMountNamespace = 100;

// Runs in a child process and returns the exit status for it. It uses plain returns and no test
// macros, because failures recorded in a child would not reach the parent's results.
int CheckReadOnlyFileSystem(const std::string& folder, const std::string& file) {
  // The order is needed. The process first gets a mount namespace of its own, and its mounts are
  // made private so that nothing spreads outside. The folder is then bound onto itself to become a
  // mount, and a remount makes it read-only, since the flag has no effect in the binding call.
  // Each step needs privileges the process may not have.
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    return kNoMountNamespace;
  }
  PosixPlatform platform;
  Handle handle;
  // open() refuses to open for writing on a read-only file system, yet the platform is expected to
  // give a usable handle. The refusal comes with the first write instead, as EROFS and with no
  // bytes moved.
  if (!platform.Open(file, Access::kReadWrite, &handle).ok()) return 1;
  char bytes[3];
  size_t moved;
  if (!platform.ReadAt(handle, 0, bytes, 3, &moved).ok() || std::string(bytes, moved) != "abc") {
    return 2;
  }
  PlatformError error = platform.WriteAt(handle, 0, "xyz", 3, &moved);
  if (error.ok() || error.posix_errno != EROFS || moved != 0) return 3;
  Handle created;
  if (platform.Create(folder + "/new", &created).ok()) return 4;
  if (!platform.Close(handle).ok()) return 5;
  if (ReadWholeFile(file) != "abc") return 6;
  return 0;
}

TEST_F(PosixPlatformTest, FileOnAReadOnlyFileSystemOpensButRefusesWrites) {
  WriteFile("frozen", "abc");
  // The folder becomes read-only through a bind mount in a mount namespace
  // of the child's own, which nothing outside it sees.
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_NE(child, -1) << std::strerror(errno);
  // The finding travels to the parent as the exit status. _exit skips the fixture's cleanup, which
  // would remove the folder while the parent still needs it.
  if (child == 0) _exit(CheckReadOnlyFileSystem(dir_, Path("frozen")));
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int finding = WEXITSTATUS(status);
  if (finding == kNoMountNamespace) {
    GTEST_SKIP() << "no private mount namespace here to make a read-only file system";
  }
  // Guards the indexing on the next line against a status that no finding stands for.
  ASSERT_LT(finding, static_cast<int>(std::size(kReadOnlyFindings)));
  EXPECT_EQ(finding, 0) << kReadOnlyFindings[finding];
}

TEST_F(PosixPlatformTest, NullAndFullDevices) {
  const struct {
    const char* path;
    size_t written;
    std::string read;
  } kCases[] = {
      {"/dev/null", 5, ""},
      // No room is a short count, not an error.
      {"/dev/full", 0, std::string(4, '\0')},
  };
  for (const auto& c : kCases) {
    Handle handle;
    ASSERT_TRUE(platform_.Open(c.path, Access::kReadWrite, &handle).ok()) << c.path;
    DeviceInfo info;
    ASSERT_TRUE(platform_.GetDeviceInfo(handle, &info).ok()) << c.path;
    EXPECT_TRUE(info.character_device) << c.path;
    EXPECT_FALSE(info.console) << c.path;
    EXPECT_TRUE(platform_.SetRawMode(handle).ok()) << c.path;
    size_t moved = 99;
    // The offset is far from anything these devices have, and must make no difference. /dev/null
    // takes all 5 bytes, while /dev/full answers with no room, seen as success with a count of 0.
    EXPECT_TRUE(platform_.WriteAt(handle, 1234567, "hello", 5, &moved).ok()) << c.path;
    EXPECT_EQ(moved, c.written) << c.path;
    char buffer[4];
    // /dev/null is at its end at once and gives no bytes; /dev/full reads as endless zeros and
    // fills all 4.
    EXPECT_TRUE(platform_.ReadAt(handle, 99, buffer, sizeof buffer, &moved).ok()) << c.path;
    EXPECT_EQ(std::string(buffer, moved), c.read) << c.path;
    EXPECT_TRUE(platform_.Close(handle).ok()) << c.path;
  }

  WriteFile("plain", "");
  Handle handle;
  ASSERT_TRUE(platform_.Open(Path("plain"), Access::kRead, &handle).ok());
  DeviceInfo info;
  ASSERT_TRUE(platform_.GetDeviceInfo(handle, &info).ok());
  EXPECT_FALSE(info.character_device);
  EXPECT_FALSE(info.console);
  EXPECT_TRUE(platform_.Close(handle).ok());
}

TEST(PosixPlatformTerminalTest, RawModeDeliversKeysAsTypedAndKeepsEcho) {
  // Both states are tried because raw mode must keep the echo setting it finds. A version that
  // switched echo one way would pass with one state and fail with the other.
  for (bool echo : {true, false}) {
    const std::string label = echo ? "echo on" : "echo off";
    Pty pty;
    ASSERT_TRUE(pty.ok());
    termios settings = pty.Settings();
    if (!echo) settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(pty.slave(), TCSANOW, &settings);
    // Read back after setting, so the later comparison is with what the terminal really took and
    // not with what was asked for.
    const termios original = pty.Settings();

    PosixPlatform platform;
    Handle handle;
    ASSERT_TRUE(platform.Open(pty.name(), Access::kReadWrite, &handle).ok()) << label;
    DeviceInfo info;
    ASSERT_TRUE(platform.GetDeviceInfo(handle, &info).ok()) << label;
    EXPECT_TRUE(info.character_device) << label;
    EXPECT_TRUE(info.console) << label;

    ASSERT_TRUE(platform.SetRawMode(handle).ok()) << label;
    const termios raw = pty.Settings();
    EXPECT_EQ(raw.c_lflag & ICANON, 0u) << label;
    EXPECT_EQ(raw.c_lflag & ISIG, 0u) << label;
    EXPECT_EQ(raw.c_iflag & ICRNL, 0u) << label;
    EXPECT_EQ(raw.c_iflag & IXON, 0u) << label;
    EXPECT_EQ(raw.c_lflag & ECHO, original.c_lflag & ECHO) << label;
    EXPECT_EQ(raw.c_oflag, original.c_oflag) << label;

    // A letter, Enter, Ctrl-C, Ctrl-S and Ctrl-Z, with no line end after them.
    const std::string keys = "a\r\x03\x13\x1a";
    // Bytes written to the master side arrive at the slave as if typed. Had line mode remained,
    // the missing line end would keep them from being read; had ISIG or IXON remained, the control
    // keys would never arrive as bytes.
    ASSERT_EQ(write(pty.master(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    // Read through the platform once all of them can be read without waiting.
    ASSERT_TRUE(WaitForInput(handle, keys.size())) << label;
    std::string typed(keys.size(), '?');
    size_t moved;
    EXPECT_TRUE(platform.ReadAt(handle, 12345, typed.data(), typed.size(), &moved).ok()) << label;
    EXPECT_EQ(typed.substr(0, moved), keys) << label;

    // A second call does not take the raw settings for the ones to restore,
    // and the ends close the handle before they restore the terminal.
    ASSERT_TRUE(platform.SetRawMode(handle).ok()) << label;
    EXPECT_TRUE(platform.Close(handle).ok()) << label;
    platform.RestoreTerminals();
    ExpectSameSettings(original, pty.Settings(), label);
  }
}

TEST(PosixPlatformTerminalTest, TerminalReachedTwiceGetsItsFirstSettingsBack) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const termios original = pty.Settings();
  {
    PosixPlatformOptions options;
    options.keyboard_path = pty.name();
    PosixPlatform platform(options);
    Handle file;
    Handle keyboard;
    ASSERT_TRUE(platform.Open(pty.name(), Access::kRead, &file).ok());
    ASSERT_TRUE(platform.SetRawMode(file).ok());
    ASSERT_TRUE(platform.OpenKeyboard(&keyboard).ok());
    // This handle finds the terminal raw already. If its settings were saved as a second set and
    // restored last, the terminal would stay raw after the platform's end.
    ASSERT_TRUE(platform.SetRawMode(keyboard).ok());
    EXPECT_EQ(pty.Settings().c_lflag & ICANON, 0u);
    // The platform's end restores the terminal.
  }
  ExpectSameSettings(original, pty.Settings(), "after the end");
}

TEST(PosixPlatformTerminalTest, WaitForKeyThrowsAwayTypeAheadAndDoesNotEcho) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const termios original = pty.Settings();
  // Keys typed before the wait, taken in by the terminal (their echo shows).
  ASSERT_EQ(write(pty.master(), "early", 5), 5);
  // The echo proves that the terminal has the keys before the wait begins, so they are type-ahead
  // without doubt. Reading it also empties the master side, and what is found there later was
  // echoed during the wait.
  ASSERT_EQ(ReadAvailable(pty.master(), 5), "early");

  std::atomic<bool> done = false;
  std::thread typist([&] {
    // Presses a key once the wait has begun (echo is off), again now and
    // then in case it went with the type-ahead, with Enter after a while in
    // case the wait were line by line, and anyway after two seconds.
    const auto start = std::chrono::steady_clock::now();
    int presses = 0;
    while (!done) {
      const bool waiting =
          (pty.Settings().c_lflag & ECHO) == 0 || std::chrono::steady_clock::now() - start > 2s;
      if (!waiting) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      // Echo goes off a little before the wait reads, and a key pressed in between might be thrown
      // away with the type-ahead. The pause makes that unlikely, and the repeated presses cover
      // the rest.
      std::this_thread::sleep_for(50ms);
      if (done) break;
      // The first four presses send "k" alone, which a wait by single keys accepts. From the fifth
      // on Enter is added, so a wait by lines ends too and the test fails at its checks instead of
      // hanging.
      const std::string key = ++presses < 5 ? "k" : "k\r";
      EXPECT_EQ(write(pty.master(), key.data(), key.size()), static_cast<ssize_t>(key.size()));
      // Up to 50 rounds of 10 ms, half a second between presses, cut short once the wait is over.
      for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(10ms);
    }
  });
  {
    PosixPlatform platform;
    StandardHandleSwap input(STDIN_FILENO, pty.slave());
    platform.WaitForKey();
  }
  done = true;
  typist.join();

  ExpectSameSettings(original, pty.Settings(), "after the wait");
  EXPECT_EQ(ReadAvailable(pty.master(), 10, 100), "") << "echoed during the wait";
  // In line mode, leftover keys without a line end could not be read. Raw settings make whatever
  // the wait left behind visible.
  termios raw = original;
  cfmakeraw(&raw);
  tcsetattr(pty.slave(), TCSANOW, &raw);
  const std::string left = ReadAvailable(pty.slave(), 20, 100);
  // A spare "k" may remain if the typist pressed again just as the wait ended. Any other byte
  // means that type-ahead survived or that the wait needed Enter.
  EXPECT_EQ(left.find_first_not_of('k'), std::string::npos) << "left in the input: " << left;
}

TEST(PosixPlatformTerminalTest, StandardHandlesOnATerminal) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const struct {
    unsigned short columns;
    unsigned short rows;
    TerminalSize size;
  } kCases[] = {
      {100, 40, {100, 40}},
      {0, 0, {0, 0}},
      {80, 0, {0, 0}},
  };
  for (const auto& c : kCases) {
    winsize window = {};
    window.ws_col = c.columns;
    window.ws_row = c.rows;
    // The window size belongs to the terminal pair, so setting it on the master side changes what
    // the slave reports. If either number is 0, the platform is expected to report 0 for both, as
    // in the row with 80 columns and no rows.
    ASSERT_EQ(ioctl(pty.master(), TIOCSWINSZ, &window), 0);
    PosixPlatform platform;
    TerminalSize size;
    bool input_console, output_console;
    {
      // Nothing may be printed while standard output is the terminal.
      StandardHandleSwap input(STDIN_FILENO, pty.slave());
      StandardHandleSwap output(STDOUT_FILENO, pty.slave());
      size = platform.GetTerminalSize();
      input_console = platform.IsConsole(StandardHandle::kInput);
      output_console = platform.IsConsole(StandardHandle::kOutput);
    }
    EXPECT_EQ(size.columns, c.size.columns) << c.columns << "x" << c.rows;
    EXPECT_EQ(size.rows, c.size.rows) << c.columns << "x" << c.rows;
    EXPECT_TRUE(input_console);
    EXPECT_TRUE(output_console);
  }
}

TEST_F(PosixPlatformTest, SerialPortsAreSetUpFromTheirSettings) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_EQ(mkdir(Path("dev").c_str(), 0777), 0);
  // The link puts the pseudo-terminal in the place of port 1. Port 2 is an ordinary file: it
  // exists and can be opened, but it is no terminal.
  ASSERT_EQ(symlink(pty.name().c_str(), Path("dev/ttyS0").c_str()), 0);
  WriteFile("dev/ttyS1", "");
  PosixPlatformOptions options;
  options.device_directory = Path("dev");
  PosixPlatform platform(options);
  const termios before = pty.Settings();

  // A pseudo-terminal takes speeds and stop bits but keeps eight data bits
  // without parity.
  const struct {
    SerialSettings settings;
    speed_t speed;
    tcflag_t format;
  } kTaken[] = {
      {{9600, 'N', 8, 1}, B9600, CS8},
      {{2400, 'N', 8, 2}, B2400, CS8 | CSTOPB},
      {{115200, 'N', 8, 1}, B115200, CS8},
  };
  for (const auto& c : kTaken) {
    const int row = c.settings.speed;
    Handle handle;
    ASSERT_TRUE(platform.OpenSerialPort(1, c.settings, &handle).ok()) << row;
    // Handles are file descriptors, so the settings can be asked for directly, without going
    // through the platform.
    termios settings;
    ASSERT_EQ(tcgetattr(handle, &settings), 0) << row;
    EXPECT_EQ(cfgetispeed(&settings), c.speed) << row;
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), c.format) << row;
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD}) << row;
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u) << row;
    // O_RDONLY is 0, so the comparison checks two things at once: the handle is for reading and it
    // is not left in non-blocking mode.
    EXPECT_EQ(fcntl(handle, F_GETFL) & (O_NONBLOCK | O_ACCMODE), O_RDONLY) << row;
    EXPECT_TRUE(platform.Close(handle).ok()) << row;
  }
  // The port's settings from before its first opening come back, exactly.
  platform.RestoreTerminals();
  ExpectSameSettings(before, pty.Settings(), "put back");

  const struct {
    const char* label;
    int port;
    SerialSettings settings;
  } kRefused[] = {
      {"port 0", 0, {9600, 'N', 8, 1}},
      {"port 3", 3, {9600, 'N', 8, 1}},
      {"port that is no terminal", 2, {9600, 'N', 8, 1}},
      {"unknown speed", 1, {1234, 'N', 8, 1}},
      {"unknown parity", 1, {9600, 'X', 8, 1}},
      {"four data bits", 1, {9600, 'N', 4, 1}},
      {"three stop bits", 1, {9600, 'N', 8, 3}},
  };
  for (const auto& c : kRefused) {
    // Not kNoHandle, so each refusal is seen to clear the handle.
    Handle handle = 7;
    PlatformError error = platform.OpenSerialPort(c.port, c.settings, &handle);
    EXPECT_FALSE(error.ok()) << c.label;
    EXPECT_EQ(error.failure, DeviceFailure::kUnknownUnit) << c.label;
    EXPECT_EQ(handle, kNoHandle) << c.label;
  }

  // Settings the port drops are refused too, where a pseudo-terminal drops
  // parity (recent kernels).
  termios probe = pty.Settings();
  // Asks the kernel instead of assuming: parity is set directly on the terminal and read back. The
  // check below runs only where the kernel dropped it, since elsewhere the port could take these
  // settings.
  probe.c_cflag = (probe.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
  tcsetattr(pty.slave(), TCSANOW, &probe);
  if ((pty.Settings().c_cflag & PARENB) == 0) {
    Handle handle = 7;
    PlatformError error = platform.OpenSerialPort(1, {9600, 'E', 7, 1}, &handle);
    EXPECT_EQ(error.failure, DeviceFailure::kUnknownUnit);
    EXPECT_EQ(handle, kNoHandle);
  }

  options.device_directory = Path("nodev");
  PosixPlatform without_ports(options);
  Handle handle;
  // Even a missing device folder is reported as an unknown unit, so a caller sees one kind of
  // failure whatever keeps the port from being used.
  EXPECT_EQ(without_ports.OpenSerialPort(1, {}, &handle).failure, DeviceFailure::kUnknownUnit);
}

// A signal handler may write this type without tearing it, and volatile makes the test read the
// current count after each raise().
volatile sig_atomic_t interrupts = 0;
void CountInterrupt(int) { interrupts = interrupts + 1; }

TEST(PosixPlatformProcessTest, InterruptKeyIsIgnoredUntilRestored) {
  struct sigaction counting = {};
  counting.sa_handler = CountInterrupt;
  sigemptyset(&counting.sa_mask);
  struct sigaction before;
  // Installed before the platform exists, so that putting the interrupt key back means this
  // handler. The default action would end the test program at the next raise().
  ASSERT_EQ(sigaction(SIGINT, &counting, &before), 0);
  interrupts = 0;
  {
    PosixPlatform platform;
    platform.IgnoreInterruptKey();
    // The second call finds SIGINT ignored already. It must not save that as the state to restore,
    // or the count after RestoreInterruptKey would stay at 0.
    platform.IgnoreInterruptKey();
    raise(SIGINT);
    EXPECT_EQ(interrupts, 0);
    platform.RestoreInterruptKey();
    raise(SIGINT);
    EXPECT_EQ(interrupts, 1);
    // Left ignored on purpose, so that the platform's destructor has something to put back.
    platform.IgnoreInterruptKey();
  }
  // The platform's end puts it back too.
  raise(SIGINT);
  EXPECT_EQ(interrupts, 2);
  sigaction(SIGINT, &before, nullptr);
}

TEST(PosixPlatformProcessTest, StandardOutputWithoutAReaderIsNoEnd) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  PosixPlatform platform;
  std::string received;
  {
    StandardHandleSwap output(STDOUT_FILENO, pipe_ends[1]);
    platform.WriteStandardOutput("to the reader");
    received = ReadAvailable(pipe_ends[0], 13);
    // Closed while standard output still leads to the pipe, so the next write has nobody to read
    // it.
    close(pipe_ends[0]);
    // Would end the process if SIGPIPE were not ignored.
    platform.WriteStandardOutput("to nobody");
  }
  close(pipe_ends[1]);
  EXPECT_EQ(received, "to the reader");
}

TEST_F(PosixPlatformTest, NamesInAFolder) {
  WriteFile("b", "");
  WriteFile("a", "");
  WriteFile(".hidden", "");
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0777), 0);
  ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
  std::vector<std::string> names;
  ASSERT_TRUE(platform_.ListDirectory(dir_, &names).ok());
  std::sort(names.begin(), names.end());  // in the directory's own order
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a", "b", "dangling", "sub"}));
  // names still holds five entries from the call before, so an empty result shows that the list is
  // replaced and not added to.
  ASSERT_TRUE(platform_.ListDirectory(Path("sub"), &names).ok());
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(platform_.ListDirectory(Path("missing"), &names).posix_errno, ENOENT);
  EXPECT_EQ(platform_.ListDirectory(Path("a"), &names).posix_errno, ENOTDIR);

  const struct {
    std::string path;
    bool exists;
  } kCases[] = {
      {dir_, true},        {Path("a"), true},        {Path("sub"), true},  {Path("dangling"), true},
      {"/dev/null", true}, {Path("missing"), false}, {Path("a/x"), false}, {Path("nowhere"), false},
  };
  for (const auto& c : kCases) EXPECT_EQ(platform_.PathExists(c.path), c.exists) << c.path;
}

TEST_F(PosixPlatformTest, CurrentDirectoryOfAnyLength) {
  // Longer than a first guess at the length would hold.
  std::string deep = dir_;
  // Six levels of a slash and 100 characters add 606 characters to the path of the scratch folder.
  // Each level is made before the next because mkdir creates one folder at a time.
  for (int level = 0; level < 6; ++level) {
    deep += "/" + std::string(100, static_cast<char>('a' + level));
    ASSERT_EQ(mkdir(deep.c_str(), 0777), 0);
  }
  const fs::path previous = fs::current_path();
  fs::current_path(deep);
  std::string path;
  PlatformError error = platform_.CurrentDirectory(&path);
  // Goes back before the first check, since a failing ASSERT leaves the test and would keep the
  // process in a folder that TearDown removes.
  fs::current_path(previous);
  ASSERT_TRUE(error.ok());
  // The system gives the current directory with its links resolved, while the temporary folder may
  // be reached through a link, so the expected path is resolved too.
  EXPECT_EQ(path, fs::canonical(deep).string());
  EXPECT_GE(platform_.MaximumPathLength(), path.size());
}

TEST(PosixPlatformProcessTest, LocaleCharacterSet) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr) GTEST_SKIP() << "the locale C.UTF-8 is not installed";
  freelocale(utf8);
  const char* before = getenv("LC_ALL");
  // Copied because a later setenv may change or free what getenv pointed to. The pointer itself is
  // kept just to tell a variable that was unset from one that was empty.
  const std::string saved = before != nullptr ? before : "";
  const struct {
    const char* locale;
    bool utf8;
  } kCases[] = {{"C.UTF-8", true}, {"C", false}};
  for (const auto& c : kCases) {
    // LC_ALL outranks LC_CTYPE and LANG, so this alone decides the locale whatever the
    // surroundings set. It is in place before the platform is made.
    setenv("LC_ALL", c.locale, 1);
    PosixPlatform platform;
    EXPECT_EQ(platform.LocaleIsUtf8(), c.utf8) << c.locale;
    // The program's own character classes stay those of the C locale.
    EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "C") << c.locale;
  }
  if (before != nullptr) {
    setenv("LC_ALL", saved.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

TEST(PosixPlatformProcessTest, PauseWaitsAtLeastItsTime) {
  PosixPlatform platform;
  const int64_t start = platform.MonotonicMilliseconds();
  platform.Pause(30);
  // Only the lower limit is checked: a busy machine may wake the process much later than 30 ms,
  // and that is no failure.
  EXPECT_GE(platform.MonotonicMilliseconds() - start, 30);
}

}  // namespace
}  // namespace morvit
