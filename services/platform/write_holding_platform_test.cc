// The write-holding platform: reads reach the files underneath, writes
// never do.

#include "services/platform/write_holding_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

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
  FileMapping mapping;
  EXPECT_FALSE(holding.MapForReading(handle, 100, &mapping).ok());
  ASSERT_TRUE(holding.Close(handle).ok());

  // A second opening finds the held bytes; so does a reading one.
  ASSERT_TRUE(holding.Open("/work/target.bin", Access::kRead, &handle).ok());
  ASSERT_TRUE(holding.Read(handle, buffer, 4, &moved).ok());
  EXPECT_EQ(std::string(buffer, moved), "abcd");
  EXPECT_EQ(holding.WriteAt(handle, 0, "!", 1, &moved).posix_errno, EBADF);
  holding.Close(handle);

  // A file created is held too, and shows among the folder's names.
  ASSERT_TRUE(holding.Create("/work/new.bin", &handle).ok());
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

}  // namespace
}  // namespace morvit
