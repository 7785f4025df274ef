// A target changed by many writes into few pages is written through a
// writable mapping, through the fake platform: which changes go that way,
// what stays a positioned write, and that a write the mapping cannot take
// is made again as a positioned write whose outcome stands.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "services/files/files.h"
#include "services/files/undo_record.h"
#include "testing/fake_platform.h"
#include "testing/raised_by.h"

namespace morvit {
namespace {

constexpr const char* kTarget = "/work/T.BIN";
constexpr size_t kTargetSize = size_t{1} << 20;

// `count` planned one-byte changes, `stride` bytes apart from the start.
UndoRecord Planned(uint32_t count, uint32_t stride) {
  UndoRecord planned;
  for (uint32_t i = 0; i < count; ++i) planned.ranges.push_back({i * stride, 1});
  planned.new_bytes.assign(count, 'x');
  return planned;
}

// A target open as a run's changing pass has it, its changes prepared.
struct PreparedTarget {
  void Prepare(uint32_t count, uint32_t stride) {
    fake.AddFile(kTarget, std::string(kTargetSize, '.'));
    files.OpenFile(kTarget, 1, FileMode::kByteAccess);
    files.PrepareChanges(1, Planned(count, stride));
  }

  FakePlatform fake;
  Files files{fake};
};

TEST(FilesMappedWritesTest, ManyWritesAPageGoThroughAMapping) {
  const struct {
    const char* why;
    uint32_t count;
    uint32_t stride;
    bool mapped;
  } kCases[] = {
      {"1,024 writes into one page", 1024, 2, true},
      {"1,023 writes: too few to pay", 1023, 2, false},
      {"8 writes a page", 1024, 512, true},
      {"fewer than 8 writes a page", 1024, 586, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    PreparedTarget target;
    FakePlatform& fake = target.fake;
    Files& files = target.files;
    target.Prepare(c.count, c.stride);
    EXPECT_EQ(fake.CountOf(CallKind::kMapForWriting), c.mapped ? 1u : 0u);
    fake.ClearCallLog();
    files.WriteBytesAt(1, 1 + c.stride, "AB");
    EXPECT_EQ(fake.CountOf(CallKind::kWriteMapping), c.mapped ? 1u : 0u);
    EXPECT_EQ(fake.CountOf(CallKind::kWriteAt), c.mapped ? 0u : 1u);
    std::string text(3, '?');
    files.ReadBytesAt(1, c.stride, &text);
    EXPECT_EQ(text, ".AB");
    EXPECT_EQ(fake.FileContents(kTarget)->substr(c.stride - 1, 3), ".AB");
    // The writable mapping took the reading one's place: one mapping.
    EXPECT_EQ(fake.MappingCount(), 1u);
    files.CloseAllFiles();
    // A reading mapping is kept for a next opening, a writable one is not.
    EXPECT_EQ(fake.MappingCount(), c.mapped ? 0u : 1u);
  }
}

// Past the end the file had when it was mapped, even in part, the writes
// are positioned ones: the mapping keeps its size.
TEST(FilesMappedWritesTest, WritesPastTheMappedEndAreCalls) {
  PreparedTarget target;
  target.Prepare(1024, 2);
  target.fake.ClearCallLog();
  target.files.WriteBytesAt(1, kTargetSize, "yz");
  target.files.WriteBytesAt(1, kTargetSize + 5, "w");
  EXPECT_EQ(target.fake.CountOf(CallKind::kWriteMapping), 0u);
  EXPECT_EQ(target.fake.CountOf(CallKind::kWriteAt), 2u);
  EXPECT_EQ(target.fake.FileContents(kTarget)->substr(kTargetSize - 1),
            std::string("yz\0\0\0w", 6));
}

TEST(FilesMappedWritesTest, AWriteTheMappingCannotTakeIsMadeAgainAsACall) {
  const struct {
    const char* why;
    int write_at_errno;  // injected into the positioned write made again
    std::string raised;
  } kCases[] = {
      {"the positioned write succeeds", 0, kNothingRaised},
      {"the disk is full", ENOSPC, "Disk full"},
      {"the disk fails", EIO, "Device I/O error"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    PreparedTarget target;
    FakePlatform& fake = target.fake;
    Files& files = target.files;
    target.Prepare(1024, 2);
    fake.ClearCallLog();
    files.WriteBytesAt(1, 1, "a");
    fake.FailOnce(CallKind::kWriteMapping, 1, EIO);
    if (c.write_at_errno != 0) fake.FailOnce(CallKind::kWriteAt, 1, c.write_at_errno);
    EXPECT_EQ(RaisedTextBy([&] { files.WriteBytesAt(1, 3, "b"); }), c.raised);
    if (c.write_at_errno != 0) continue;
    // The mapping is given back; every later write and read is a call.
    EXPECT_EQ(fake.MappingCount(), 0u);
    files.WriteBytesAt(1, 5, "c");
    EXPECT_EQ(fake.CountOf(CallKind::kWriteMapping), 2u);  // the first, the failed one
    EXPECT_EQ(fake.CountOf(CallKind::kWriteAt), 2u);
    std::string text(6, '?');
    files.ReadBytesAt(1, 1, &text);
    EXPECT_EQ(text, "a.b.c.");
    EXPECT_EQ(fake.CountOf(CallKind::kReadAt), 1u);
    EXPECT_EQ(fake.FileContents(kTarget)->substr(0, 6), "a.b.c.");
    files.CloseAllFiles();
  }
}

TEST(FilesMappedWritesTest, WithoutAWritableMappingTheWritesAreCalls) {
  PreparedTarget target;
  target.fake.FailOnce(CallKind::kMapForWriting, 1, ENOMEM);
  target.Prepare(1024, 2);
  target.fake.ClearCallLog();
  target.files.WriteBytesAt(1, 1, "a");
  EXPECT_EQ(target.fake.CountOf(CallKind::kWriteMapping), 0u);
  EXPECT_EQ(target.fake.CountOf(CallKind::kWriteAt), 1u);
  EXPECT_EQ(target.fake.FileContents(kTarget)->substr(0, 2), "a.");
}

}  // namespace
}  // namespace morvit
