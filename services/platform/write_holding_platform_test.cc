// The write-holding platform: reads reach the files underneath, writes
// never do.

#include "services/platform/write_holding_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "testing/fake_platform.h"

namespace morvit {
namespace {

TEST(WriteHoldingPlatformTest, WritesStayInMemory) {
  FakePlatform fake;
  fake.AddFile("/work/target.bin", "abcdef");
  WriteHoldingPlatform holding(fake);

  Handle handle = kNoHandle;
  ASSERT_TRUE(holding.Open("/work/target.bin", Access::kReadWrite, &handle).ok());
  size_t moved = 0;
  ASSERT_TRUE(holding.WriteAt(handle, 4, "XYZ", 3, &moved).ok());
  EXPECT_EQ(moved, 3u);
  char buffer[8];
  ASSERT_TRUE(holding.ReadAt(handle, 0, buffer, sizeof buffer, &moved).ok());
  EXPECT_EQ(std::string(buffer, moved), "abcdXYZ");
  // The mapping is the file underneath's, with the held write shown over
  // it; the byte past the file underneath is read by positioned reads.
  FileMapping mapping;
  ASSERT_TRUE(holding.MapForReading(handle, 100, &mapping).ok());
  EXPECT_EQ(mapping.size, 6u);
  ASSERT_TRUE(holding.ReadMapping(mapping, 0, buffer, 6).ok());
  EXPECT_EQ(std::string(buffer, 6), "abcdXY");
  holding.Unmap(mapping);
  ASSERT_TRUE(holding.Close(handle).ok());

  // A second opening finds the held bytes; so does a reading one.
  ASSERT_TRUE(holding.Open("/work/target.bin", Access::kRead, &handle).ok());
  ASSERT_TRUE(holding.Read(handle, buffer, 4, &moved).ok());
  EXPECT_EQ(std::string(buffer, moved), "abcd");
  EXPECT_EQ(holding.WriteAt(handle, 0, "!", 1, &moved).posix_errno, EBADF);
  holding.Close(handle);

  // A file created is held too, whole and unmapped, and shows among the
  // folder's names.
  ASSERT_TRUE(holding.Create("/work/new.bin", &handle).ok());
  EXPECT_EQ(holding.MapForReading(handle, 100, &mapping).posix_errno, ENODEV);
  holding.Close(handle);
  EXPECT_TRUE(holding.PathExists("/work/new.bin"));
  std::vector<std::string> names;
  ASSERT_TRUE(holding.ListDirectory("/work", &names).ok());
  EXPECT_NE(std::find(names.begin(), names.end(), "new.bin"), names.end());

  // Renaming and removing change only what the holding platform shows.
  ASSERT_TRUE(holding.Rename("/work/new.bin", "/work/renamed.bin").ok());
  EXPECT_FALSE(holding.PathExists("/work/new.bin"));
  EXPECT_TRUE(holding.PathExists("/work/renamed.bin"));
  fake.AddFile("/work/below.bin", "below");
  ASSERT_TRUE(holding.Remove("/work/below.bin").ok());
  EXPECT_FALSE(holding.PathExists("/work/below.bin"));
  EXPECT_EQ(holding.Open("/work/below.bin", Access::kRead, &handle).code,
            DosErrorCode::kFileNotFound);
  EXPECT_EQ(holding.Remove("/work/below.bin").code, DosErrorCode::kFileNotFound);
  ASSERT_TRUE(holding.Open("/work/target.bin", Access::kReadWrite, &handle).ok());
  ASSERT_TRUE(holding.Truncate(handle, 2).ok());
  FileIdentity identity;
  ASSERT_TRUE(holding.GetFileIdentity(handle, &identity).ok());
  EXPECT_EQ(identity.size, 2u);
  ASSERT_TRUE(holding.Truncate(handle, 7).ok());
  ASSERT_TRUE(holding.WriteAt(handle, 2, "cdXYZ", 5, &moved).ok());
  holding.Close(handle);
  holding.WriteStandardOutput("shown");

  EXPECT_EQ(holding.HeldFile("/work/target.bin"), "abcdXYZ");
  EXPECT_EQ(fake.FileContents("/work/below.bin"), "below");
  EXPECT_EQ(fake.FileContents("/work/target.bin"), "abcdef");
  EXPECT_FALSE(fake.HasFile("/work/new.bin"));
  EXPECT_FALSE(fake.HasFile("/work/renamed.bin"));
  EXPECT_EQ(fake.CountOf(CallKind::kRename) + fake.CountOf(CallKind::kRemove), 0u);
  EXPECT_EQ(fake.CountOf(CallKind::kWriteAt), 0u);
  EXPECT_EQ(fake.CountOf(CallKind::kCreate), 0u);
  EXPECT_EQ(fake.standard_output(), "");
  EXPECT_EQ(fake.OpenHandleCount(), 0u);
}

// Undo files come and go in the held view only; a lock is taken on the
// file underneath, where a real run meets it.
TEST(WriteHoldingPlatformTest, FolderCallsAreHeldAndLocksReachBelow) {
  FakePlatform fake;
  fake.AddFile("/work/target.bin", "abcdef");
  fake.AddFile("/work/target.bin.morvit-undo", "left");
  WriteHoldingPlatform holding(fake);

  Handle folder = kNoHandle;
  ASSERT_TRUE(holding.OpenFolder("/work", &folder).ok());
  std::string name;
  Handle handle = kNoHandle;
  ASSERT_TRUE(holding.CreateInFolder(folder, "target.bin.morvit-undo.new-", &name, &handle).ok());
  size_t moved = 0;
  ASSERT_TRUE(holding.WriteAt(handle, 0, "undo", 4, &moved).ok());
  holding.Close(handle);
  EXPECT_EQ(holding.RenameInFolder(folder, name, "target.bin.morvit-undo").posix_errno, EEXIST);
  ASSERT_TRUE(holding.RemoveInFolder(folder, "target.bin.morvit-undo").ok());
  ASSERT_TRUE(holding.RenameInFolder(folder, name, "target.bin.morvit-undo").ok());
  EXPECT_EQ(holding.HeldFile("/work/target.bin.morvit-undo"), "undo");
  ASSERT_TRUE(holding.OpenInFolder(folder, "target.bin.morvit-undo", &handle).ok());
  FileStatus status;
  ASSERT_TRUE(holding.GetFileStatus(handle, &status).ok());
  EXPECT_EQ(status.kind, FileKind::kRegular);
  EXPECT_EQ(status.links, 1u);
  holding.Close(handle);
  holding.Close(folder);
  EXPECT_EQ(fake.FileContents("/work/target.bin.morvit-undo"), "left");
  EXPECT_EQ(fake.CountOf(CallKind::kCreateInFolder), 0u);

  // A run holds the target below: the held file's lock is not taken.
  Handle run = kNoHandle;
  ASSERT_TRUE(fake.Open("/work/target.bin", Access::kRead, &run).ok());
  bool taken = false;
  ASSERT_TRUE(fake.LockFile(run, LockMode::kExclusive, &taken).ok() && taken);
  ASSERT_TRUE(holding.Open("/work/target.bin", Access::kReadWrite, &handle).ok());
  ASSERT_TRUE(holding.LockFile(handle, LockMode::kShared, &taken).ok());
  EXPECT_FALSE(taken);
  fake.Close(run);
  ASSERT_TRUE(holding.LockFile(handle, LockMode::kShared, &taken).ok());
  EXPECT_TRUE(taken);
  ASSERT_TRUE(fake.Open("/work/target.bin", Access::kRead, &run).ok());
  ASSERT_TRUE(fake.LockFile(run, LockMode::kExclusive, &taken).ok());
  EXPECT_FALSE(taken) << "the dry run's shared lock holds below";
  holding.Close(handle);
  ASSERT_TRUE(fake.LockFile(run, LockMode::kExclusive, &taken).ok());
  EXPECT_TRUE(taken) << "and goes with its handle";
  fake.Close(run);
}

// The calls of a file written whole act on held files alone too.
TEST(WriteHoldingPlatformTest, WholeFileCallsStayInMemory) {
  FakePlatform fake;
  fake.AddFile("/work/data.dat", "old");
  fake.memory().SetPermissions("/work/data.dat", 0640);
  WriteHoldingPlatform holding(fake);
  Handle folder = kNoHandle;
  ASSERT_TRUE(holding.OpenFolder("/work", &folder).ok());
  std::string name;
  Handle handle = kNoHandle;
  ASSERT_TRUE(holding.CreateInFolder(folder, ".data.dat.", &name, &handle).ok());
  size_t moved = 0;
  ASSERT_TRUE(holding.Write(handle, "ne", 2, &moved).ok());
  ASSERT_TRUE(holding.Write(handle, "w", 1, &moved).ok());
  EXPECT_TRUE(holding.SetPermissions(handle, 0600).ok());
  holding.Close(handle);
  ASSERT_TRUE(holding.ReplaceInFolder(folder, name, "data.dat").ok());
  holding.Close(folder);
  EXPECT_EQ(holding.HeldFile("/work/data.dat"), "new");
  EXPECT_FALSE(holding.PathExists("/work/" + name));
  EXPECT_EQ(fake.FileContents("/work/data.dat"), "old");
  EXPECT_EQ(fake.memory().PermissionsOf("/work/data.dat"), 0640u);

  // A handle underneath only reads: no permission or write reaches it.
  fake.AddFile("/work/other.dat", "other");
  ASSERT_TRUE(holding.Open("/work/other.dat", Access::kRead, &handle).ok());
  EXPECT_EQ(holding.SetPermissions(handle, 0600).posix_errno, EBADF);
  EXPECT_EQ(holding.Write(handle, "x", 1, &moved).posix_errno, EBADF);
  holding.Close(handle);

  // Standard output is kept.
  ASSERT_TRUE(holding.OpenStandardHandle(StandardHandle::kOutput, &handle).ok());
  ASSERT_TRUE(holding.Write(handle, "report", 6, &moved).ok());
  FileStatus status;
  ASSERT_TRUE(holding.GetFileStatus(handle, &status).ok());
  EXPECT_EQ(status.kind, FileKind::kFifo);
  holding.Close(handle);
  EXPECT_EQ(holding.standard_output(), "report");
  EXPECT_EQ(fake.standard_output(), "");
  EXPECT_EQ(fake.CountOf(CallKind::kWrite), 0u);
  EXPECT_EQ(fake.CountOf(CallKind::kWriteAt), 0u);
  EXPECT_EQ(fake.CountOf(CallKind::kSetPermissions), 0u);
  EXPECT_EQ(fake.OpenHandleCount(), 0u);
}

// A file held from below keeps only what is written over it. Each row
// writes and cuts a held "abcdefgh" in turn; every read of the result, of
// any length from any offset, must then give the bytes the row names,
// through a positioned read, a mapping made before the writes and a later
// opening alike, and the file underneath must be as it was.
TEST(WriteHoldingPlatformTest, WritesOverTheFileUnderneath) {
  struct Step {
    int64_t offset;
    std::string bytes;  // written at offset; none: a cut to offset bytes
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string after;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"nothing written", {}, "abcdefgh"},
      {"inside", {{2, "XY"}}, "abXYefgh"},
      {"at the start", {{0, "Z"}}, "Zbcdefgh"},
      {"across the end", {{6, "XYZ"}}, "abcdefXYZ"},
      {"past the end: the gap reads as zeros", {{10, "Q"}}, "abcdefgh\0\0Q"s},
      {"over an earlier write", {{1, "XXXX"}, {3, "YY"}}, "aXXYYfgh"},
      {"touching an earlier write", {{2, "X"}, {3, "Y"}, {1, "W"}}, "aWXYefgh"},
      {"joining two writes", {{1, "XX"}, {5, "YY"}, {2, "PPPP"}}, "aXPPPPYh"},
      {"covering two writes", {{2, "X"}, {4, "Y"}, {1, "PQRSTU"}}, "aPQRSTUh"},
      {"cut shorter", {{3, ""}}, "abc"},
      {"cut longer", {{10, ""}}, "abcdefgh\0\0"s},
      {"cut shorter, then longer: the bytes cut off stay gone", {{3, ""}, {6, ""}}, "abc\0\0\0"s},
      {"cut through a write", {{2, "WXYZ"}, {4, ""}}, "abWX"},
      {"cut before a write", {{5, "XY"}, {4, ""}}, "abcd"},
      {"cut, then written past the end", {{2, ""}, {4, "Z"}}, "ab\0\0Z"s},
      {"cut to nothing, then written", {{0, ""}, {0, "new"}}, "new"},
      {"written at the end, a piece at a time", {{8, "i"}, {9, "j"}, {10, "k"}}, "abcdefghijk"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.AddFile("/work/target.bin", "abcdefgh");
    WriteHoldingPlatform holding(fake);
    Handle writing = kNoHandle;
    ASSERT_TRUE(holding.Open("/work/target.bin", Access::kReadWrite, &writing).ok()) << c.what;
    Handle reading = kNoHandle;
    ASSERT_TRUE(holding.Open("/work/target.bin", Access::kRead, &reading).ok()) << c.what;
    FileMapping mapping;
    ASSERT_TRUE(holding.MapForReading(reading, 100, &mapping).ok()) << c.what;
    ASSERT_EQ(mapping.size, 8u) << c.what;
    for (const Step& step : c.steps) {
      size_t moved = 0;
      if (step.bytes.empty()) {
        ASSERT_TRUE(holding.Truncate(writing, step.offset).ok()) << c.what;
      } else {
        ASSERT_TRUE(
            holding.WriteAt(writing, step.offset, step.bytes.data(), step.bytes.size(), &moved)
                .ok())
            << c.what;
        EXPECT_EQ(moved, step.bytes.size()) << c.what;
      }
    }
    FileIdentity identity;
    ASSERT_TRUE(holding.GetFileIdentity(reading, &identity).ok()) << c.what;
    EXPECT_EQ(identity.size, c.after.size()) << c.what;
    const size_t size = c.after.size();
    for (size_t from = 0; from <= size + 1; ++from) {
      for (size_t n = 1; from + n <= size + 2; ++n) {
        const std::string window = from < size ? c.after.substr(from, n) : "";
        char buffer[16] = {};
        size_t moved = 0;
        ASSERT_TRUE(holding.ReadAt(reading, static_cast<int64_t>(from), buffer, n, &moved).ok());
        EXPECT_EQ(std::string(buffer, moved), window) << c.what << ": " << from << "+" << n;
        if (from + n > mapping.size) continue;
        // Bytes cut off since the mapping was made are gone from it.
        const PlatformError error = holding.ReadMapping(mapping, from, buffer, n);
        if (from + n > size) {
          EXPECT_EQ(error.posix_errno, EIO) << c.what << ": mapped " << from << "+" << n;
        } else {
          ASSERT_TRUE(error.ok()) << c.what;
          EXPECT_EQ(std::string(buffer, n), window) << c.what << ": mapped " << from << "+" << n;
        }
      }
    }
    holding.Unmap(mapping);
    holding.Close(reading);
    holding.Close(writing);
    EXPECT_EQ(holding.HeldFile("/work/target.bin"), c.after) << c.what;
    EXPECT_EQ(fake.FileContents("/work/target.bin"), "abcdefgh") << c.what;
    EXPECT_EQ(fake.CountOf(CallKind::kWriteAt) + fake.CountOf(CallKind::kTruncate), 0u) << c.what;
    EXPECT_EQ(fake.OpenHandleCount(), 0u) << c.what;
  }
}

// A held file goes on reading from the file it came from: under a new
// name, and not from another file put at its old path meanwhile.
TEST(WriteHoldingPlatformTest, HeldFileKeepsItsFileUnderneath) {
  FakePlatform fake;
  fake.AddFile("/work/target.bin", "abcdef");
  WriteHoldingPlatform holding(fake);
  Handle handle = kNoHandle;
  ASSERT_TRUE(holding.Open("/work/target.bin", Access::kReadWrite, &handle).ok());
  size_t moved = 0;
  ASSERT_TRUE(holding.WriteAt(handle, 0, "A", 1, &moved).ok());
  holding.Close(handle);
  ASSERT_TRUE(holding.Rename("/work/target.bin", "/work/moved.bin").ok());
  EXPECT_EQ(holding.HeldFile("/work/moved.bin"), "Abcdef");
  EXPECT_FALSE(holding.PathExists("/work/target.bin"));

  // Another process puts a new file where the held one came from.
  ASSERT_TRUE(fake.Remove("/work/target.bin").ok());
  fake.AddFile("/work/target.bin", "uvwxyz");
  EXPECT_EQ(holding.Open("/work/moved.bin", Access::kRead, &handle).posix_errno, EIO);
  EXPECT_EQ(holding.HeldFile("/work/moved.bin"), std::nullopt);
  EXPECT_EQ(fake.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace morvit
