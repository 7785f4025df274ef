// Whole files over the fake platform: what is read whole and how, and a
// replacement that leaves the old file or the new one, never a part.

#include "services/platform/whole_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testing/fake_platform.h"

namespace morvit {
namespace {

TEST(WholeFileTest, ReadsFilesPipesAndStandardInputToTheirEnd) {
  FakePlatform fake;
  const std::string big(3 << 20, 'b');  // more than one chunk
  fake.AddFile("/work/big.bin", big);
  fake.AddDevice("/work/fifo", FakeDevice::Fifo("from a pipe"));
  fake.AddDevice("/dev/zero", FakeDevice::CharacterDevice(std::string(10, '\0')));
  std::string bytes;
  FileStatus status;
  ASSERT_TRUE(ReadWholeFile(fake, "/work/big.bin", &bytes, &status).ok());
  EXPECT_EQ(bytes, big);
  EXPECT_EQ(status.kind, FileKind::kRegular);
  EXPECT_EQ(fake.CountOf(CallKind::kRead), 0u);

  // A pipe has no positions: it is read in order, a short read being no end.
  fake.ShortTransfer(CallKind::kRead, 1, 4);
  ASSERT_TRUE(ReadWholeFile(fake, "/work/fifo", &bytes, &status).ok());
  EXPECT_EQ(bytes, "from a pipe");
  EXPECT_EQ(status.kind, FileKind::kFifo);

  EXPECT_EQ(ReadWholeFile(fake, "/dev/zero", &bytes, &status).posix_errno, EINVAL);
  EXPECT_EQ(status.kind, FileKind::kCharacterDevice);
  EXPECT_EQ(ReadWholeFile(fake, "/work/missing", &bytes).code, DosErrorCode::kFileNotFound);

  fake.memory().SetStandardInput("typed in");
  fake.ShortTransfer(CallKind::kRead, 1, 2);
  ASSERT_TRUE(ReadStandardInput(fake, &bytes, &status).ok());
  EXPECT_EQ(bytes, "typed in");
  EXPECT_EQ(status.kind, FileKind::kFifo);
  fake.Inject(Injection::Fail(CallKind::kRead, EIO).OnPath("/dev/stdin"));
  EXPECT_EQ(ReadStandardInput(fake, &bytes).posix_errno, EIO);
  EXPECT_EQ(fake.OpenHandleCount(), 0u);
}

TEST(WholeFileTest, WritesThroughAHandleWholeOrFail) {
  FakePlatform fake;
  ASSERT_TRUE(WriteStandardOutputWhole(fake, "all of it").ok());
  EXPECT_EQ(fake.standard_output(), "all of it");
  fake.ShortTransfer(CallKind::kWrite, 1, 3);
  EXPECT_EQ(WriteStandardOutputWhole(fake, "cut short").posix_errno, ENOSPC);
  fake.FailOnce(CallKind::kWrite, 1, EPIPE);
  EXPECT_EQ(WriteStandardOutputWhole(fake, "nobody reads").posix_errno, EPIPE);
  fake.FailOnce(CallKind::kClose, 1, EIO);
  EXPECT_EQ(WriteStandardOutputWhole(fake, "closing fails").posix_errno, EIO);
  EXPECT_EQ(fake.OpenHandleCount(), 0u);
  fake.memory().SetFileCreationMask(027);
  EXPECT_EQ(NewFilePermissions(fake), 0640u);
}

TEST(WholeFileTest, AReplacementIsSyncedBeforeItTakesTheName) {
  FakePlatform fake;
  fake.AddFile("/work/out/data.dat", "old");
  Handle folder = kNoHandle;
  ASSERT_TRUE(fake.OpenFolder("/work/out", &folder).ok());
  fake.ClearCallLog();
  const ReplaceOutcome outcome = ReplaceFileInFolder(fake, folder, "data.dat", "new", 0640);
  ASSERT_TRUE(outcome.ok());
  EXPECT_TRUE(outcome.folder_sync.ok());
  EXPECT_EQ(fake.FileContents("/work/out/data.dat"), "new");
  EXPECT_EQ(fake.memory().PermissionsOf("/work/out/data.dat"), 0640u);
  std::vector<std::string> log;
  for (const FakeCall& call : fake.calls()) {
    log.push_back(std::string(CallKindName(call.kind)) + " " + call.path);
  }
  EXPECT_EQ(log, (std::vector<std::string>{
                     "create_in_folder /work/out/.data.dat.000001",
                     "write_at /work/out/.data.dat.000001",
                     "set_permissions /work/out/.data.dat.000001",
                     "sync_file /work/out/.data.dat.000001",
                     "close /work/out/.data.dat.000001",
                     "replace_in_folder /work/out/.data.dat.000001",
                     "sync_file /work/out",
                 }));

  // A failure at any step before the rename: the old file whole, the
  // temporary one gone, the step named.
  const struct {
    CallKind kind;
    ReplaceStep step;
  } kSteps[] = {
      {CallKind::kCreateInFolder, ReplaceStep::kCreate},
      {CallKind::kWriteAt, ReplaceStep::kWrite},
      {CallKind::kSetPermissions, ReplaceStep::kPermissions},
      {CallKind::kSyncFile, ReplaceStep::kSync},
      {CallKind::kClose, ReplaceStep::kClose},
      {CallKind::kReplaceInFolder, ReplaceStep::kRename},
  };
  for (const auto& c : kSteps) {
    SCOPED_TRACE(CallKindName(c.kind));
    fake.FailOnce(c.kind, 1, EIO);
    const ReplaceOutcome failed = ReplaceFileInFolder(fake, folder, "data.dat", "newer", 0600);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.step, c.step);
    EXPECT_EQ(failed.error.posix_errno, EIO);
    EXPECT_EQ(failed.leftover, "");
    EXPECT_EQ(fake.FileContents("/work/out/data.dat"), "new");
    std::vector<std::string> names;
    fake.memory().ListDirectory("/work/out", &names);
    EXPECT_EQ(names, std::vector<std::string>{"data.dat"});
  }

  // No room after some bytes: a failure, not a short file.
  fake.ShortTransfer(CallKind::kWriteAt, 1, 2);
  EXPECT_EQ(ReplaceFileInFolder(fake, folder, "data.dat", "newer", 0600).error.posix_errno, ENOSPC);
  EXPECT_EQ(fake.FileContents("/work/out/data.dat"), "new");

  // A temporary file that cannot be removed is named, never left silently.
  fake.FailOnce(CallKind::kWriteAt, 1, EIO);
  fake.FailOnce(CallKind::kRemoveInFolder, 1, EACCES);
  const ReplaceOutcome stuck = ReplaceFileInFolder(fake, folder, "data.dat", "newer", 0600);
  EXPECT_TRUE(stuck.leftover.starts_with(".data.dat.")) << stuck.leftover;
  EXPECT_TRUE(fake.HasFile("/work/out/" + stuck.leftover));

  // The folder's sync after the rename is told apart: the file is in place.
  fake.Inject(Injection::Fail(CallKind::kSyncFile, EIO).OnPath("/work/out"));
  const ReplaceOutcome unsynced = ReplaceFileInFolder(fake, folder, "data.dat", "newest", 0600);
  EXPECT_TRUE(unsynced.ok());
  EXPECT_EQ(unsynced.folder_sync.posix_errno, EIO);
  EXPECT_EQ(fake.FileContents("/work/out/data.dat"), "newest");

  // A long name still leaves room for the random characters.
  const std::string long_name(250, 'n');
  ASSERT_TRUE(ReplaceFileInFolder(fake, folder, long_name, "x", 0600).ok());
  const std::string made = fake.CallsOf(CallKind::kCreateInFolder).back().path;
  EXPECT_LE(made.size() - std::string("/work/out/").size(), 255u) << made;
  fake.Close(folder);
}

}  // namespace
}  // namespace morvit
