// The file service on the real file system, in a temporary directory that
// is the current directory for the test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "services/files/files.h"
#include "services/platform/posix_platform.h"
#include "testing/raised_by.h"

namespace morvit {
namespace {

namespace fs = std::filesystem;

// Each test gets its own fresh, empty directory and makes it current, so a relative name given to
// Open and the absolute path built by Write or Contents lead to the same file.
class FilesPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // create_directory returns false when the name is already taken, so the loop draws numbers
    // until it has made a directory itself. The remove_all in TearDown therefore never deletes a
    // folder that was there before.
    std::random_device random;
    do {
      directory_ = fs::temp_directory_path() / ("morvit-files-" + std::to_string(random()));
    } while (!fs::create_directory(directory_));
    // Saved before the change, because TearDown must step out of the directory before it removes
    // it.
    previous_directory_ = fs::current_path();
    fs::current_path(directory_);
  }
  void TearDown() override {
    files_.CloseAllFiles();
    fs::current_path(previous_directory_);
    // Without this the folder below cannot be removed.
    if (!immutable_.empty()) {
      EXPECT_EQ(std::system(("chattr -i '" + immutable_ + "'").c_str()), 0);
    }
    fs::remove_all(directory_);
  }

  // The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so
  // the bytes are in the file before the next line of a test runs.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(directory_ / name, std::ios::binary) << bytes;
  }
  // Reads through a stream of its own, not through files_, so it shows what reached the file
  // system. A missing file gives an empty string, the same as an empty file.
  std::string Contents(const std::string& name) {
    std::ifstream in(directory_ / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // A set, because a directory is listed in no fixed order. The names keep the case they have on
  // disk.
  std::set<std::string> Names() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // Turns a raised error into its text, so a test can compare success and failure alike; success
  // gives kNothingRaised.
  std::string Open(const std::string& name, int number, FileMode mode) {
    return RaisedTextBy([&] { files_.OpenFile(name, number, mode); });
  }
  // The byte at `position` as both reads give it, which must agree.
  int Probe(int32_t position) {
    // The '?' is a byte that no test here expects, so a general read that left the text untouched
    // would show up.
    std::string probe(1, '?');
    files_.ReadBytesAt(1, position, &probe);
    const int code = files_.ReadByteAt(1, position);
    // Without the cast, a byte such as 0xFF would compare as -1 where char is signed, while
    // ReadByteAt gives 255.
    EXPECT_EQ(code, static_cast<unsigned char>(probe[0])) << position;
    return code;
  }

  fs::path directory_;
  fs::path previous_directory_;
  // Path of the file a test made immutable, or empty if there is none; TearDown clears the flag
  // only when this is set.
  std::string immutable_;
  // Declared before files_, which is built on it: members are constructed in this order and
  // destroyed in reverse.
  PosixPlatform platform_;
  Files files_{platform_};
};

TEST_F(FilesPosixTest, MissingTargetIsCreatedEmptyAndLeft) {
  ASSERT_EQ(Open("T.BIN", 1, FileMode::kByteAccess), kNothingRaised);
  // The new file is empty, so even position 1 lies past its end and reads as 0.
  EXPECT_EQ(Probe(1), 0);
  // Both files missing: the target is created all the same.
  EXPECT_EQ(Open("FIX.DAT", 2, FileMode::kSequentialReading), "File not found");
  files_.CloseAllFiles();
  // FIX.DAT is absent: a failed opening for sequential reading creates nothing, unlike one for
  // byte access.
  EXPECT_EQ(Names(), std::set<std::string>{"T.BIN"});
  EXPECT_EQ(fs::file_size(directory_ / "T.BIN"), 0u);
}

TEST_F(FilesPosixTest, MissingDirectoryIsPathNotFound) {
  EXPECT_EQ(Open("NODIR\\T.BIN", 1, FileMode::kByteAccess), "Path not found");
  EXPECT_EQ(Open("NODIR/FIX.DAT", 2, FileMode::kSequentialReading), "Path not found");
  EXPECT_TRUE(Names().empty());
}

TEST_F(FilesPosixTest, ReadOnlyTargetIsReadButNotWritten) {
  Write("T.BIN", "abc");
  const std::string path = (directory_ / "T.BIN").string();
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Opening with in and out together neither creates nor truncates, so this trial leaves "abc" as
  // it is. If it succeeds, the permission bits have no effect on this user.
  if (std::ofstream(path, std::ios::in | std::ios::out).is_open()) {
    // Permissions do not stop this user (root): make the file immutable.
    if (std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "cannot make a read-only file here: permissions do not stop this user "
                      "and chattr +i is not available";
    }
    // Set only after chattr has succeeded, so that TearDown does not try to undo a flag that was
    // never set.
    immutable_ = path;
  }
  // Opening a read-only file for byte access succeeds; the error comes only with the first write.
  ASSERT_EQ(Open("T.BIN", 1, FileMode::kByteAccess), kNothingRaised);
  EXPECT_EQ(Probe(2), 'b');
  EXPECT_EQ(RaisedTextBy([&] { files_.WriteBytesAt(1, 1, "X"); }), "Path/File access error");
  files_.CloseAllFiles();
  EXPECT_EQ(Contents("T.BIN"), "abc");
}

// The one-byte read copies from the mapping in place; where the mapping
// does not reach (the file grown since, or read past its end) it reads as
// the general read does.
TEST_F(FilesPosixTest, OneByteReadsAgreeWithTheGeneralReadInAndPastTheMapping) {
  Write("T.BIN", "abcdef");
  ASSERT_EQ(Open("T.BIN", 1, FileMode::kByteAccess), kNothingRaised);
  files_.WriteBytesAt(1, 3, "XY");
  files_.WriteBytesAt(1, 8, "\xFF");
  // "XY" replaces positions 3 and 4. The byte at 8 lengthens the six-byte file to eight, which
  // leaves a zero at 7; positions 9 and 10 lie past the new end.
  const int expected[] = {'a', 'b', 'X', 'Y', 'e', 'f', 0, 0xFF, 0, 0};
  for (int32_t position = 1; position <= 10; ++position) {
    EXPECT_EQ(Probe(position), expected[position - 1]) << position;
  }
  EXPECT_EQ(RaisedTextBy([&] { files_.ReadByteAt(1, 0); }), "Bad record number");
  EXPECT_EQ(RaisedTextBy([&] { files_.ReadByteAt(3, 1); }), "Bad file name or number");
}

TEST_F(FilesPosixTest, CharacterDevicesByName) {
  if (!fs::exists("/dev/full") || !fs::exists("/dev/null")) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(Open("/dev/full", 1, FileMode::kByteAccess), kNothingRaised);
  // /dev/full delivers zeros at any position but refuses every write for lack of space. On a
  // character device that is a device error, not "Disk full".
  EXPECT_EQ(Probe(100), 0);
  EXPECT_EQ(RaisedTextBy([&] { files_.WriteBytesAt(1, 1, "X"); }), "Device I/O error");
  ASSERT_EQ(Open("\\dev\\null", 2, FileMode::kSequentialReading), kNothingRaised);
  EXPECT_EQ(files_.ReadNextByte(2), kEndOfData);
}

TEST_F(FilesPosixTest, SameFileAsTargetAndDataFile) {
  Write("BOTH.DAT", "12,\x1A");
  ASSERT_EQ(Open("BOTH.DAT", 1, FileMode::kByteAccess), kNothingRaised);
  ASSERT_EQ(Open("both.dat", 2, FileMode::kSequentialReading), kNothingRaised);
  EXPECT_EQ(files_.ReadNextByte(2), '1');
  // Position 5 is just behind the Ctrl-Z at position 4, so this byte reaches the file but is never
  // delivered to file 2.
  files_.WriteBytesAt(1, 5, "Z");
  EXPECT_EQ(files_.ReadNextByte(2), '2');
  EXPECT_EQ(files_.ReadNextByte(2), ',');
  EXPECT_EQ(files_.ReadNextByte(2), kEndOfData);
  files_.CloseAllFiles();
  EXPECT_EQ(Contents("BOTH.DAT"), "12,\x1AZ");
}

TEST_F(FilesPosixTest, NameTable) {
  const struct {
    const char* name;
    FileMode mode;
    const char* expected;
  } kCases[] = {
      {"ABCDEFGHIJ", FileMode::kByteAccess, kNothingRaised},
      {"RECORDS.TEXT", FileMode::kByteAccess, kNothingRaised},
      {"A*.EXE", FileMode::kByteAccess, "Bad file name"},
      {"A,B", FileMode::kByteAccess, "Bad file name"},
      {"A+B", FileMode::kSequentialReading, "Bad file name"},
      {"LPT1:", FileMode::kByteAccess, "Bad file mode"},
      {"kybd:", FileMode::kByteAccess, "Bad file mode"},
      {"PIPE:", FileMode::kByteAccess, "Device unavailable"},
      {"PIPE:", FileMode::kSequentialReading, "Device unavailable"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Open(c.name, 1, c.mode), c.expected) << c.name;
    files_.CloseAllFiles();
  }
  // Only the two accepted names left a file, with their full length kept; the refused names
  // created nothing.
  EXPECT_EQ(Names(), (std::set<std::string>{"ABCDEFGHIJ", "RECORDS.TEXT"}));
}

TEST_F(FilesPosixTest, ParentOfTheRootIsRefused) {
  // From the root, the ".." in the name would climb above it. POSIX would stay at the root, but
  // the file service refuses the name.
  fs::current_path("/");
  EXPECT_EQ(Open("C:..\\X", 1, FileMode::kByteAccess), "Bad file name");
  fs::current_path(directory_);
}

TEST_F(FilesPosixTest, CaseBlindLookup) {
  Write("Prog.Exe", "P");
  ASSERT_EQ(Open("PROG.EXE", 1, FileMode::kByteAccess), kNothingRaised);
  EXPECT_EQ(Probe(1), 'P');
  files_.CloseAllFiles();

  Write("twin", "a");
  Write("TWIN", "b");
  // Two files match when case is ignored and neither is spelled exactly "Twin", so the name is
  // refused in both modes instead of one file being picked.
  EXPECT_EQ(Open("Twin", 1, FileMode::kByteAccess), "Bad file name");
  EXPECT_EQ(Open("Twin", 2, FileMode::kSequentialReading), "Bad file name");
  EXPECT_EQ(Names(), (std::set<std::string>{"Prog.Exe", "twin", "TWIN"}));
}

}  // namespace
}  // namespace morvit
