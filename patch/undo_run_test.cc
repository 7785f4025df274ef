// All or nothing, over the fake platform: what a run does with an undo file
// it finds beside the target, without one it can make, and with a target
// that changes under it.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "patch/undo_test_patch.h"
#include "services/files/undo_record.h"
#include "services/platform/forwarding_platform.h"
#include "testing/fake_run.h"

namespace morvit {
namespace {

const std::string kRecoveredLine = " Target restored from " + std::string(FakeRun::kUndoPath) +
                                   ", left by a run that was stopped.\r\n";
const std::string kForeignLine =
    " " + std::string(FakeRun::kUndoPath) + " is not an undo file of this target; left alone.\r\n";

// Killed after its first two writes: the target half-changed, the undo
// file beside it. The next run puts it back first, then patches it whole.
TEST(UndoRunTest, UndoFileOfAStoppedRunIsPlayedBackFirst) {
  FakeRun run;
  std::string half = UndoTestOriginal();
  half[9] = 7;
  half[20] = 1;
  half[21] = 2;
  run.SetTarget(half);
  run.SetData(kUndoTestData);
  run.platform.AddFile(FakeRun::kUndoPath, EncodeUndoRecord(UndoTestRecord(run)));
  EXPECT_EQ(run.Run(), 0) << run.Output();
  EXPECT_NE(run.Output().find("Verifying\r\n" + kRecoveredLine), std::string::npos) << run.Output();
  EXPECT_EQ(*run.Target(), UndoTestPatched());
  EXPECT_FALSE(run.HasUndoFile());
}

// An undo file that cannot be the target's is never played back: the run
// ends at once, writing nothing, and leaves it for the user.
TEST(UndoRunTest, UndoFileThatDoesNotFitIsLeftAlone) {
  struct Case {
    const char* name;
    std::string (*undo_file)(FakeRun&);
  };
  const Case kCases[] = {
      {"not an undo file", [](FakeRun&) { return std::string("my notes\n"); }},
      {"bad checksum",
       [](FakeRun& run) {
         std::string bytes = EncodeUndoRecord(UndoTestRecord(run));
         bytes[bytes.size() - 6] ^= 1;
         return bytes;
       }},
      {"another file",
       [](FakeRun& run) {
         UndoRecord record = UndoTestRecord(run);
         ++record.inode;
         return EncodeUndoRecord(record);
       }},
      {"target shorter than it was",
       [](FakeRun& run) {
         UndoRecord record = UndoTestRecord(run);
         record.original_size = 41;
         return EncodeUndoRecord(record);
       }},
      {"target longer than the changes make it",
       [](FakeRun& run) {
         UndoRecord record = UndoTestRecord(run);
         record.original_size = record.planned_size = 39;
         record.ranges = {{9, 1}};
         record.original_bytes.assign(1, 0x05);
         record.new_bytes.assign(1, 0x07);
         return EncodeUndoRecord(record);
       }},
      // The same file, whose bytes are neither the original nor the new
      // ones: another file in its place (its inode used again).
      {"other bytes where the changes write",
       [](FakeRun& run) {
         UndoRecord record = UndoTestRecord(run);
         record.original_bytes[1] = 'o';
         record.new_bytes[1] = 'n';
         return EncodeUndoRecord(record);
       }},
      {"born after the undo file",
       [](FakeRun& run) {
         UndoRecord record = UndoTestRecord(run);
         record.birth_time = 12345;
         return EncodeUndoRecord(record);
       }},
  };
  for (const Case& c : kCases) {
    FakeRun run;
    run.platform.memory().SetBirthTime(54321);
    run.SetTarget(UndoTestOriginal());
    run.SetData(kUndoTestData);
    const std::string undo_file = c.undo_file(run);
    run.platform.AddFile(FakeRun::kUndoPath, undo_file);
    EXPECT_EQ(run.Run(), 4) << c.name;
    EXPECT_TRUE(run.Output().ends_with("Verifying\r\n" + kForeignLine)) << c.name << run.Output();
    EXPECT_EQ(run.platform.CountOf(CallKind::kWriteAt), 0u) << c.name;
    EXPECT_EQ(*run.Target(), UndoTestOriginal()) << c.name;
    EXPECT_EQ(run.platform.FileContents(FakeRun::kUndoPath), undo_file) << c.name;
  }
}

// Where no undo file can be made, the run says so and goes on; a failure
// after that is still undone, from memory.
TEST(UndoRunTest, WithoutAnUndoFileTheRunUndoesFromMemory) {
  const std::string kNoUndoFile =
      "Changing    \r\n No undo file can be made beside the target; only this run can undo its "
      "changes.\r\n";
  const std::string kNewPath = std::string(FakeRun::kUndoPath) + ".new-000001";
  for (bool later_write_fails : {false, true}) {
    SCOPED_TRACE(later_write_fails ? "a later write fails" : "nothing else fails");
    FakeRun run;
    run.SetTarget(UndoTestOriginal());
    run.SetData(kUndoTestData);
    // Neither beside the target nor in a state folder: HOME is not set.
    run.platform.Inject(Injection::Fail(CallKind::kCreateInFolder, EACCES).FromThenOn());
    if (later_write_fails) {
      run.platform.Inject(
          Injection::Fail(CallKind::kWriteAt, EIO).OnPath(FakeRun::kTargetPath).At(3));
    }
    EXPECT_EQ(run.Run(), later_write_fails ? 4 : 0);
    EXPECT_NE(run.Output().find(kNoUndoFile), std::string::npos) << run.Output();
    EXPECT_FALSE(run.HasUndoFile());
    EXPECT_FALSE(run.platform.HasFile(kNewPath));
    if (later_write_fails) {
      EXPECT_TRUE(run.Output().ends_with("\r\n" + std::string(kRestoredLine) + "\r\n"))
          << run.Output();
      EXPECT_EQ(*run.Target(), UndoTestOriginal());
    } else {
      EXPECT_EQ(*run.Target(), UndoTestPatched());
    }
  }
}

// The undo file, its folder and the target are synced unless
// MORVIT_NO_SYNC is set; the undo file is made either way.
TEST(UndoRunTest, SyncsUnlessTurnedOff) {
  for (bool turned_off : {false, true}) {
    FakeRun run;
    run.SetTarget(UndoTestOriginal());
    run.SetData(kUndoTestData);
    if (turned_off) run.platform.SetEnvironmentVariable("MORVIT_NO_SYNC");
    EXPECT_EQ(run.Run(), 0) << turned_off;
    EXPECT_EQ(*run.Target(), UndoTestPatched()) << turned_off;
    EXPECT_EQ(run.platform.CountOf(CallKind::kRenameInFolder), 1u) << turned_off;
    // The undo file and the target, the folder after the renaming and
    // after the removal.
    EXPECT_EQ(run.platform.memory().sync_count(), turned_off ? 0 : 4) << turned_off;
  }
}

// A target that the run created goes again on every end but "Done", after
// writes to it too.
TEST(UndoRunTest, TargetTheRunCreatedIsRemovedAgain) {
  const std::string data =
      DataFile({"1,a", "0.009,0,0,1", "7", "1,b", "0.019,0,0,1", "8", "999,end"});
  FakeRun run;
  run.SetData(data);
  run.platform.Inject(Injection::Fail(CallKind::kWriteAt, EIO).OnPath(FakeRun::kTargetPath).At(2));
  EXPECT_EQ(run.Run(), 4);
  EXPECT_EQ(run.TargetWrites().size(), 2u);
  EXPECT_TRUE(run.Output().ends_with(std::string(kRestoredLine) + "\r\n")) << run.Output();
  EXPECT_EQ(run.Target(), std::nullopt);
  EXPECT_FALSE(run.HasUndoFile());
}

// A platform that, after the first write to the target, cuts it to `size`
// bytes as another process would.
class CuttingPlatform : public ForwardingPlatform {
 public:
  CuttingPlatform(FakePlatform& fake, size_t size)
      : ForwardingPlatform(static_cast<Platform&>(fake)), fake_(fake), size_(size) {}
  PlatformError WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                        size_t* moved) override {
    PlatformError result = fake_.WriteAt(handle, offset, buffer, n, moved);
    if (!cut_ && fake_.calls().back().path == FakeRun::kTargetPath) {
      cut_ = true;
      Handle other = kNoHandle;
      EXPECT_TRUE(fake_.memory().Open(FakeRun::kTargetPath, Access::kReadWrite, &other).ok());
      EXPECT_TRUE(fake_.memory().Truncate(other, static_cast<int64_t>(size_)).ok());
      fake_.memory().Close(other);
    }
    return result;
  }

 private:
  FakePlatform& fake_;
  size_t size_;
  bool cut_ = false;
};

// The target cut shorter by someone else during the changing pass: the
// next read of a byte that is gone ends the run with "Device I/O error",
// and what the run wrote in what is left is undone.
TEST(UndoRunTest, TargetCutDuringTheChangingPassEndsAsADeviceErrorAndIsUndone) {
  FakeRun run;
  run.SetTarget(UndoTestOriginal());
  run.SetData(kUndoTestData);
  CuttingPlatform cutting(run.platform, 15);
  EXPECT_EQ(RunMorvit(cutting, {"target.bin", "patch.dat", "0"}), 4);
  EXPECT_NE(run.Output().find("\r\nDevice I/O error in module MORVIT"), std::string::npos)
      << run.Output();
  EXPECT_TRUE(run.Output().ends_with(std::string(kRestoredLine) + "\r\n")) << run.Output();
  EXPECT_EQ(*run.Target(), UndoTestOriginal().substr(0, 15));
  EXPECT_FALSE(run.HasUndoFile());
}

}  // namespace
}  // namespace morvit
