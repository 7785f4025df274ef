// The target's reads served from a mapping, through the fake platform: what
// comes from the mapping and what still goes to the file, and that every
// mapping is given back.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "services/files/files.h"
#include "testing/fake_platform.h"
#include "testing/raised_by.h"

namespace morvit {
namespace {

constexpr const char* kTarget = "/work/T.BIN";

std::string Read(Files& files, int32_t position, size_t n) {
  std::string text(n, '?');
  files.ReadBytesAt(1, position, &text);
  return text;
}

TEST(FilesMappingTest, ReadsInsideTheMappingMakeNoCallsAndSeeTheWrites) {
  FakePlatform fake;
  fake.AddFile(kTarget, "abcdef");
  Files files(fake);
  files.OpenFile(kTarget, 1, FileMode::kByteAccess);
  EXPECT_EQ(fake.CountOf(CallKind::kMapForReading), 1u);
  EXPECT_EQ(Read(files, 2, 2), "bc");
  files.WriteBytesAt(1, 3, "XY");
  EXPECT_EQ(Read(files, 1, 6), "abXYef");
  EXPECT_EQ(fake.CountOf(CallKind::kReadAt), 0u);
  EXPECT_EQ(fake.CountOf(CallKind::kWriteAt), 1u);  // writes still go out at once
  EXPECT_EQ(fake.FileContents(kTarget), "abXYef");
}

// The next pass opens the target again: the mapping of the last one serves
// it while it shows the same file at the same size.
TEST(FilesMappingTest, AClosedTargetsMappingServesTheNextOpeningOfTheSameFile) {
  const struct {
    const char* why;
    const char* next_opening;
    bool grown;
    size_t new_mappings;
  } kCases[] = {
      {"the same file", kTarget, false, 0},
      {"the same file, grown", kTarget, true, 1},
      {"another file", "/work/other.bin", false, 1},
  };
  for (const auto& c : kCases) {
    FakePlatform fake;
    fake.AddFile(kTarget, "abcdef");
    fake.AddFile("/work/other.bin", "uvwxyz");
    {
      Files files(fake);
      files.OpenFile(kTarget, 1, FileMode::kByteAccess);
      if (c.grown) files.WriteBytesAt(1, 7, "g");
      files.CloseAllFiles();
      fake.ClearCallLog();
      files.OpenFile(c.next_opening, 1, FileMode::kByteAccess);
      EXPECT_EQ(fake.CountOf(CallKind::kMapForReading), c.new_mappings) << c.why;
      EXPECT_EQ(fake.MappingCount(), 1u) << c.why;  // the old one given back
      // What the file holds now, also where another handle changed it.
      Handle other = kNoHandle;
      size_t moved = 0;
      ASSERT_TRUE(fake.Open(c.next_opening, Access::kReadWrite, &other).ok());
      ASSERT_TRUE(fake.WriteAt(other, 1, "Q", 1, &moved).ok());
      fake.Close(other);
      EXPECT_EQ(Read(files, 1, 3).substr(1),
                std::string("Q").append(1, c.next_opening == kTarget ? 'c' : 'w'))
          << c.why;
      EXPECT_EQ(fake.CountOf(CallKind::kReadAt), 0u) << c.why;
      files.CloseAllFiles();
    }
    EXPECT_EQ(fake.MappingCount(), 0u) << c.why;
  }
}

// The file grows past the end it had when it was mapped: what lies beyond
// that end, even in part, is read from the file.
TEST(FilesMappingTest, ReadsPastTheMappedEndGoToTheFile) {
  const struct {
    int32_t position;
    size_t n;
    std::string expected;
    size_t read_calls;
  } kCases[] = {
      {3, 1, "c", 0},
      {1, 3, "abc", 0},
      {4, 1, "D", 1},                     // grown
      {3, 2, "cD", 1},                    // straddles the mapped end
      {5, 2, std::string("E\0", 2), 1},   // the file ends inside the text
      {100, 1, std::string(1, '\0'), 1},  // past the file's end
  };
  for (const auto& c : kCases) {
    FakePlatform fake;
    fake.AddFile(kTarget, "abc");
    Files files(fake);
    files.OpenFile(kTarget, 1, FileMode::kByteAccess);
    files.WriteBytesAt(1, 4, "DE");
    fake.ClearCallLog();
    EXPECT_EQ(Read(files, c.position, c.n), c.expected) << c.position;
    EXPECT_EQ(fake.CountOf(CallKind::kReadAt), c.read_calls) << c.position;
  }
}

TEST(FilesMappingTest, WithoutAMappingEveryReadIsACall) {
  const struct {
    const char* label;
    std::string bytes;
    int map_errno;  // injected into the mapping call; 0 for none
  } kCases[] = {
      {"mapping refused", "abcdef", ENOMEM},
      {"no address space", "abcdef", ENODEV},
      {"empty file", "", 0},
  };
  for (const auto& c : kCases) {
    FakePlatform fake;
    fake.AddFile(kTarget, c.bytes);
    if (c.map_errno != 0) fake.FailOnce(CallKind::kMapForReading, 1, c.map_errno);
    Files files(fake);
    files.OpenFile(kTarget, 1, FileMode::kByteAccess);
    files.WriteBytesAt(1, 2, "XY");
    EXPECT_EQ(Read(files, 1, 4), c.bytes.empty() ? std::string("\0XY\0", 4) : "aXYd") << c.label;
    EXPECT_EQ(fake.CountOf(CallKind::kReadAt), 1u) << c.label;
    EXPECT_EQ(fake.MappingCount(), 0u) << c.label;
    files.CloseAllFiles();
  }
}

TEST(FilesMappingTest, CharacterDevicesAndSequentialReadingAreNeverMapped) {
  FakePlatform fake;
  fake.AddDevice("/dev/dev", FakeDevice::CharacterDevice("xyz"));
  fake.AddFile("/work/FIX.DAT", "data");
  Files files(fake);
  files.OpenFile("/dev/dev", 1, FileMode::kByteAccess);
  files.OpenFile("/work/FIX.DAT", 2, FileMode::kSequentialReading);
  EXPECT_EQ(Read(files, 1, 2), "xy");
  EXPECT_EQ(fake.CountOf(CallKind::kMapForReading), 0u);
  files.CloseAllFiles();
}

// Closing, a full disk, and an object destroyed with its files open all
// give the mapping back.
TEST(FilesMappingTest, EveryEndGivesTheMappingBack) {
  for (int end = 0; end < 3; ++end) {
    FakePlatform fake;
    fake.AddFile(kTarget, "abc");
    {
      Files files(fake);
      files.OpenFile(kTarget, 1, FileMode::kByteAccess);
      EXPECT_EQ(fake.MappingCount(), 1u) << end;
      if (end == 0) files.CloseAllFiles();
      if (end == 1) {
        fake.ShortTransfer(CallKind::kWriteAt, 1, 1);
        EXPECT_EQ(RaisedTextBy([&] { files.WriteBytesAt(1, 1, "XY"); }), "Disk full");
      }
    }
    EXPECT_EQ(fake.MappingCount(), 0u) << end;
    EXPECT_EQ(fake.OpenHandleCountWithoutLocks(), 0u) << end;
  }
}

}  // namespace
}  // namespace morvit
