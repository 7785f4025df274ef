// The table hands a closed file's record to a later opening: nothing of
// the closed file's state may show in the file opened after it.

#include "services/files/file_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/files/files.h"
#include "services/files/open_file_record.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

// A sequential file reads to its end; a byte-access one reads its first
// three bytes, writes one and reads it back.
std::string Use(Files& files, int number, FileMode mode) {
  std::string got;
  if (mode == FileMode::kSequentialReading) {
    for (int byte; (byte = files.ReadNextByte(number)) != kEndOfData;) {
      got += static_cast<char>(byte);
    }
    return got;
  }
  for (int32_t position = 1; position <= 3; ++position) {
    got += static_cast<char>(files.ReadByteAt(number, position));
  }
  files.WriteBytesAt(number, 2, "#");
  return got += static_cast<char>(files.ReadByteAt(number, 2));
}

TEST(FileTableTest, AClosedFilesStateDoesNotCarryOver) {
  const struct {
    const char* what;
    int first_number;
    FileMode first_mode;
    int second_number;
    FileMode second_mode;
  } kCases[] = {
      {"sequential, then sequential under the same number", 2, FileMode::kSequentialReading, 2,
       FileMode::kSequentialReading},
      {"sequential, then sequential under another number", 2, FileMode::kSequentialReading, 7,
       FileMode::kSequentialReading},
      {"sequential, then byte access", 2, FileMode::kSequentialReading, 1, FileMode::kByteAccess},
      {"byte access, then sequential", 1, FileMode::kByteAccess, 2, FileMode::kSequentialReading},
      {"byte access, then byte access", 1, FileMode::kByteAccess, 1, FileMode::kByteAccess},
  };
  // The first file ends early (Ctrl-Z) and is longer than the second, so
  // a fill, an index or an end carried over would show.
  const std::string first_bytes = std::string(700, 'x').append("\x1Arest");
  for (const auto& c : kCases) {
    FakePlatform fake;
    fake.AddFile("/work/FIRST.DAT", first_bytes);
    fake.AddFile("/work/SECOND.DAT", "abcdef");
    Files files(fake);
    files.OpenFile("FIRST.DAT", c.first_number, c.first_mode);
    Use(files, c.first_number, c.first_mode);
    files.CloseAllFiles();

    files.OpenFile("SECOND.DAT", c.second_number, c.second_mode);
    EXPECT_EQ(files.PathOf(c.second_number), "/work/SECOND.DAT") << c.what;
    EXPECT_FALSE(files.IsCharacterDevice(c.second_number)) << c.what;
    const bool sequential = c.second_mode == FileMode::kSequentialReading;
    EXPECT_EQ(Use(files, c.second_number, c.second_mode), sequential ? "abcdef" : "abc#") << c.what;
    files.CloseAllFiles();
    EXPECT_EQ(fake.FileContents("/work/SECOND.DAT"), sequential ? "abcdef" : "a#cdef") << c.what;
    EXPECT_EQ(fake.OpenHandleCountWithoutLocks(), 0u) << c.what;
  }
}

std::string Name(size_t which) {
  return std::string("F").append(std::to_string(which)).append(".DAT");
}

TEST(FileTableTest, SeveralFilesOpenAtOnceKeepTheirOwnRecords) {
  // Three files opened and closed in turns, so that records come back
  // from earlier closings in every order.
  FakePlatform fake;
  const std::vector<std::string> contents = {"one", std::string(70000, 'b').append("two"), "three"};
  for (size_t i = 0; i < contents.size(); ++i) {
    fake.AddFile(std::string("/work/").append(Name(i)), contents[i]);
  }
  Files files(fake);
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < contents.size(); ++i) {
      const size_t which = (i + static_cast<size_t>(round)) % contents.size();
      files.OpenFile(Name(which), static_cast<int>(i) + 1, FileMode::kSequentialReading);
      // The first opening of a name keeps no copy: later ones read the
      // file again, each into a record an earlier closing gave back.
      files.KeepNoCopy(static_cast<int>(i) + 1);
    }
    for (size_t i = 0; i < contents.size(); ++i) {
      const size_t which = (i + static_cast<size_t>(round)) % contents.size();
      EXPECT_EQ(Use(files, static_cast<int>(i) + 1, FileMode::kSequentialReading), contents[which])
          << "round " << round << ", file " << i + 1;
    }
    files.CloseAllFiles();
  }
}

TEST(FileTableTest, ATableNeverClosedGivesBackWhatItsFilesHeld) {
  // Files at both ends of the numbers, one of them mapped.
  const std::vector<std::vector<int>> kOpen = {{1}, {255}, {3, 200}, {1, 2, 255}};
  for (const std::vector<int>& numbers : kOpen) {
    FakePlatform fake;
    fake.AddFile("/work/DATA.DAT", "data");
    fake.AddFile("/work/TARGET.COM", "target");
    {
      Files files(fake);
      for (const int number : numbers) {
        const bool target = number == numbers.front();
        files.OpenFile(target ? "TARGET.COM" : "DATA.DAT", number,
                       target ? FileMode::kByteAccess : FileMode::kSequentialReading);
      }
      ASSERT_EQ(fake.MappingCount(), 1u);
    }
    EXPECT_EQ(fake.OpenHandleCount(), 0u) << numbers.size();
    EXPECT_EQ(fake.MappingCount(), 0u) << numbers.size();
  }
}

TEST(BlockBufferTest, AMoveKeepsTheBytesAndEmptiesTheSource) {
  for (const size_t size : {size_t{1}, kDiskBlockSize, kDiskBlockSize + 1, kRegularFileBlockSize}) {
    BlockBuffer buffer;
    buffer.resize(size);
    for (size_t i = 0; i < size; ++i) buffer[i] = static_cast<char>(i % 251);
    BlockBuffer moved = std::move(buffer);
    ASSERT_EQ(moved.size(), size);
    bool same = true;
    for (size_t i = 0; i < size; ++i) same = same && moved[i] == static_cast<char>(i % 251);
    EXPECT_TRUE(same) << size;
    EXPECT_EQ(buffer.size(), 0u) << size;  // NOLINT(bugprone-use-after-move): checked on purpose
    // The emptied buffer takes a size again, apart from the moved one.
    buffer.resize(size);
    buffer[0] = 'z';
    EXPECT_NE(moved.data(), buffer.data()) << size;
    EXPECT_EQ(moved[0], '\0') << size;
  }
}

}  // namespace
}  // namespace morvit
