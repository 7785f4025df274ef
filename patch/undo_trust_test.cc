// What a run trusts, over the fake platform: only an undo file that this
// user (or the target's owner) made and no one else can change is played
// back; another run's target is left alone; what the run says at its end
// is what happened.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "patch/undo_test_patch.h"
#include "services/files/target_undo.h"
#include "services/files/undo_record.h"
#include "services/platform/forwarding_platform.h"
#include "testing/fake_run.h"

namespace morvit {
namespace {

const std::string kForeignLine =
    std::string(" ") + FakeRun::kUndoPath + " is not an undo file of this target; left alone.\r\n";
const std::string kInUseLine =
    std::string(" ") + FakeRun::kTargetPath + " is in use by another run; nothing was done.\r\n";
const std::string kUnreadableLine =
    std::string(" ") + FakeRun::kUndoPath + " could not be read; it is kept.\r\n";
constexpr uint32_t kOtherUser = 4242;
constexpr const char* kStateFolder = "/home/u/.local/state/morvit";

std::string HalfPatched() {
  std::string half = UndoTestOriginal();
  half[9] = 7;
  return half;
}

// An undo file that someone else could have made or changed is never
// played back, however well it fits.
TEST(UndoTrustTest, UndoFilesOthersCouldHaveMadeAreForeign) {
  struct Case {
    const char* name;
    void (*plant)(FakePlatform&);
  };
  const Case kCases[] = {
      {"another user's",
       [](FakePlatform& p) { p.memory().SetOwner(FakeRun::kUndoPath, kOtherUser); }},
      {"writable by the group",
       [](FakePlatform& p) { p.memory().SetPermissions(FakeRun::kUndoPath, 0620); }},
      {"writable by everyone",
       [](FakePlatform& p) { p.memory().SetPermissions(FakeRun::kUndoPath, 0602); }},
      {"a second name", [](FakePlatform& p) { p.memory().SetLinks(FakeRun::kUndoPath, 2); }},
      {"a symbolic link",
       [](FakePlatform& p) {
         p.Inject(Injection::Fail(CallKind::kOpenInFolder, ELOOP).OnPath(FakeRun::kUndoPath));
       }},
  };
  for (const Case& c : kCases) {
    FakeRun run;
    run.SetTarget(HalfPatched());
    run.SetData(kUndoTestData);
    const std::string undo_file = EncodeUndoRecord(UndoTestRecord(run));
    run.platform.AddFile(FakeRun::kUndoPath, undo_file);
    c.plant(run.platform);
    EXPECT_EQ(run.Run(), 4) << c.name;
    EXPECT_TRUE(run.Output().ends_with("Verifying\r\n" + kForeignLine)) << c.name << run.Output();
    EXPECT_EQ(*run.Target(), HalfPatched()) << c.name;
    EXPECT_EQ(run.platform.FileContents(FakeRun::kUndoPath), undo_file) << c.name;
  }
  // The target's owner may have made it, for a run of another user's (root,
  // say) on the owner's file.
  FakeRun run;
  run.SetTarget(HalfPatched());
  run.SetData(kUndoTestData);
  run.platform.AddFile(FakeRun::kUndoPath, EncodeUndoRecord(UndoTestRecord(run)));
  run.platform.memory().SetOwner(FakeRun::kUndoPath, kOtherUser);
  run.platform.memory().SetOwner(FakeRun::kTargetPath, kOtherUser);
  EXPECT_EQ(run.Run(), 0) << run.Output();
  EXPECT_EQ(*run.Target(), UndoTestPatched());
}

// Only a missing undo file is no undo file: one that cannot be read is
// kept, named, and ends the run before anything is written.
TEST(UndoTrustTest, AnUndoFileThatCannotBeReadIsKept) {
  for (CallKind kind : {CallKind::kStatusInFolder, CallKind::kOpenInFolder, CallKind::kFileStatus,
                        CallKind::kReadAt}) {
    FakeRun run;
    run.SetTarget(HalfPatched());
    run.SetData(kUndoTestData);
    const std::string undo_file = EncodeUndoRecord(UndoTestRecord(run));
    run.platform.AddFile(FakeRun::kUndoPath, undo_file);
    run.platform.Inject(Injection::Fail(kind, EIO).OnPath(FakeRun::kUndoPath));
    EXPECT_EQ(run.Run(), 4) << CallKindName(kind);
    EXPECT_NE(run.Output().find("Device I/O error in module MORVIT"), std::string::npos)
        << run.Output();
    EXPECT_TRUE(run.Output().ends_with(kUnreadableLine)) << run.Output();
    EXPECT_EQ(run.TargetWrites().size(), 0u) << CallKindName(kind);
    EXPECT_EQ(run.platform.FileContents(FakeRun::kUndoPath), undo_file) << CallKindName(kind);
  }
}

// A playback is said on its own line whatever end follows, a refusal
// before the line's usual place included.
TEST(UndoTrustTest, APlaybackIsAlwaysShown) {
  const std::string kRestored = " Target restored from " + std::string(FakeRun::kUndoPath) +
                                ", left by a run that was stopped.\r\n";
  struct Case {
    const char* name;
    std::string data;
    bool data_file_there;
    int status;
  };
  const Case kCases[] = {
      {"bad data file", DataFile({"999,end"}, "Test data", "Copyright 1994 Somebody"), true, 3},
      {"no data file", "", false, 4},
  };
  for (const Case& c : kCases) {
    FakeRun run;
    run.SetTarget(HalfPatched());
    if (c.data_file_there) run.SetData(c.data);
    run.platform.AddFile(FakeRun::kUndoPath, EncodeUndoRecord(UndoTestRecord(run)));
    EXPECT_EQ(run.Run(), c.status) << c.name;
    EXPECT_TRUE(run.Output().ends_with(kRestored)) << c.name << run.Output();
    EXPECT_EQ(*run.Target(), UndoTestOriginal()) << c.name;
    EXPECT_FALSE(run.HasUndoFile()) << c.name;
  }
}

// A target another run holds is left to it: one line, status 4, nothing
// read of it and nothing written.
TEST(UndoTrustTest, ATargetInUseIsRefusedAtOnce) {
  FakeRun run;
  run.SetTarget(UndoTestOriginal());
  run.SetData(kUndoTestData);
  run.platform.Inject(Injection::Fail(CallKind::kLockFile, EWOULDBLOCK));
  EXPECT_EQ(run.Run(), 4);
  EXPECT_TRUE(run.Output().ends_with(" Reference  : target.bin\r\n" + kInUseLine)) << run.Output();
  EXPECT_EQ(run.platform.BytesRead(FakeRun::kTargetPath), 0);
  EXPECT_EQ(run.platform.BytesRead(FakeRun::kDataPath), 0);
  EXPECT_EQ(run.TargetWrites().size(), 0u);
  EXPECT_EQ(run.platform.OpenHandleCount(), 0u);
}

// A target that cannot be changed ends with the refusal alone: no write
// moved a byte, so there is nothing to restore and no undo file is left.
TEST(UndoTrustTest, AWriteThatMovedNothingIsNoChange) {
  struct Case {
    const char* name;
    bool read_only;
    int posix_errno;  // of the first write, when not read-only
    const char* message;
  };
  const Case kCases[] = {
      {"a read-only target", true, 0, "Path/File access error"},
      {"a write refused", false, EPERM, "Path/File access error"},
      {"a write-protected disk", false, EROFS, "Permission denied"},
  };
  for (const Case& c : kCases) {
    FakeRun run;
    run.SetTarget(UndoTestOriginal(), c.read_only);
    run.SetData(kUndoTestData);
    if (!c.read_only) {
      run.platform.Inject(
          Injection::Fail(CallKind::kWriteAt, c.posix_errno).OnPath(FakeRun::kTargetPath));
    }
    EXPECT_EQ(run.Run(), 4) << c.name;
    const std::string& out = run.Output();
    EXPECT_TRUE(out.ends_with(std::string(c.message) + " in module MORVIT   at address " +
                              out.substr(out.size() - 11)))
        << c.name << out;
    EXPECT_EQ(out.find("Restor"), std::string::npos) << c.name << out;
    EXPECT_EQ(*run.Target(), UndoTestOriginal()) << c.name;
    EXPECT_FALSE(run.HasUndoFile()) << c.name;
  }
}

// Where the target's folder takes no undo file, the user's private state
// folder does, and a stopped run's undo file is found there.
TEST(UndoTrustTest, TheStateFolderServesWhereTheTargetsFolderCannot) {
  FakeRun run;
  run.SetTarget(UndoTestOriginal());
  run.SetData(kUndoTestData);
  run.platform.AddDirectory("/home/u");
  run.platform.SetEnvironmentVariable("HOME", "/home/u");
  run.platform.Inject(Injection::Fail(CallKind::kCreateInFolder, EACCES)
                          .OnPath(std::string(FakeRun::kUndoPath) + ".new-"));
  EXPECT_EQ(run.Run(), 0) << run.Output();
  EXPECT_EQ(run.Output().find("No undo file"), std::string::npos) << run.Output();
  std::string made;
  for (const FakeCall& call : run.platform.CallsOf(CallKind::kRenameInFolder)) made = call.data;
  const std::string undo_path = std::string(kStateFolder) + "/1-" +
                                std::to_string(UndoTestRecord(run).inode) + ".morvit-undo";
  EXPECT_EQ(made, undo_path);
  EXPECT_FALSE(run.platform.HasFile(undo_path));
  EXPECT_TRUE(run.platform.HasDirectory(kStateFolder));

  // A stopped run's undo file there is played back as one beside it.
  FakeRun next;
  next.SetTarget(HalfPatched());
  next.SetData(kUndoTestData);
  next.platform.AddDirectory(kStateFolder);
  next.platform.memory().SetPermissions(kStateFolder, 0700);
  next.platform.SetEnvironmentVariable("HOME", "/home/u");
  next.platform.AddFile(undo_path, EncodeUndoRecord(UndoTestRecord(next)));
  next.platform.memory().SetPermissions(undo_path, 0600);
  EXPECT_EQ(next.Run(), 0) << next.Output();
  EXPECT_NE(next.Output().find(" Target restored from " + undo_path), std::string::npos)
      << next.Output();
  EXPECT_EQ(*next.Target(), UndoTestPatched());
  EXPECT_FALSE(next.platform.HasFile(undo_path));

  // A state folder others may write into, or another user's, is not used.
  for (const auto& [owner, permissions] :
       {std::pair{MemoryPlatform::kDefaultUser, 0770u}, std::pair{kOtherUser, 0700u}}) {
    FakeRun other;
    other.SetTarget(UndoTestOriginal());
    other.SetData(kUndoTestData);
    other.platform.AddDirectory(kStateFolder);
    other.platform.memory().SetOwner(kStateFolder, owner);
    other.platform.memory().SetPermissions(kStateFolder, permissions);
    other.platform.SetEnvironmentVariable("HOME", "/home/u");
    other.platform.Inject(Injection::Fail(CallKind::kCreateInFolder, EACCES)
                              .OnPath(std::string(FakeRun::kUndoPath) + ".new-"));
    EXPECT_EQ(other.Run(), 0) << other.Output();
    EXPECT_NE(other.Output().find(" No undo file can be made"), std::string::npos)
        << other.Output();
    EXPECT_EQ(other.platform.CountOf(CallKind::kRenameInFolder), 0u);
  }
}

// A leftover unfinished undo file of this user's goes with the next run
// that writes; one of another user's stays as it is.
TEST(UndoTrustTest, LeftoversOfThisUserOnlyAreRemoved) {
  const std::string ours = std::string(FakeRun::kUndoPath) + ".new-AbCdEfGh";
  const std::string theirs = std::string(FakeRun::kUndoPath) + ".new";
  FakeRun run;
  run.SetTarget(UndoTestOriginal());
  run.SetData(kUndoTestData);
  run.platform.AddFile(ours, "partial");
  run.platform.AddFile(theirs, "planted");
  run.platform.memory().SetOwner(theirs, kOtherUser);
  EXPECT_EQ(run.Run(), 0) << run.Output();
  EXPECT_FALSE(run.platform.HasFile(ours));
  EXPECT_EQ(run.platform.FileContents(theirs), "planted");
  EXPECT_EQ(*run.Target(), UndoTestPatched());
}

// Another user who can rename in the target's folder puts another file in
// the target's place once the changes are written. The run must not sync
// that file and call the changes kept: it ends in error, its undo file
// stays, and the file put in the target's place is left as it was.
class SwappingPlatform : public ForwardingPlatform {
 public:
  explicit SwappingPlatform(FakePlatform& fake)
      : ForwardingPlatform(static_cast<Platform&>(fake)), fake_(fake) {}
  PlatformError WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                        size_t* moved) override {
    PlatformError result = fake_.WriteAt(handle, offset, buffer, n, moved);
    if (fake_.calls().back().path == FakeRun::kTargetPath) target_written_ = true;
    return result;
  }
  PlatformError Close(Handle handle) override {
    PlatformError result = fake_.Close(handle);
    // The changing pass closes the target after its last write.
    if (target_written_ && !swapped_ && fake_.calls().back().path == FakeRun::kTargetPath) {
      swapped_ = true;
      EXPECT_TRUE(fake_.memory().Rename(FakeRun::kTargetPath, kMovedPath).ok());
      fake_.memory().AddFile(FakeRun::kTargetPath, "planted");
    }
    return result;
  }

  static constexpr const char* kMovedPath = "/work/moved.bin";

 private:
  FakePlatform& fake_;
  bool target_written_ = false;
  bool swapped_ = false;
};

TEST(UndoTrustTest, ATargetReplacedBeforeItsSyncIsNotCalledKept) {
  FakeRun run;
  run.SetTarget(UndoTestOriginal());
  run.SetData(kUndoTestData);
  SwappingPlatform swapping(run.platform);
  EXPECT_EQ(RunMorvit(swapping, {"target.bin", "patch.dat", "0"}), 4);
  const std::string& out = run.Output();
  EXPECT_NE(out.find("Path/File access error in module MORVIT"), std::string::npos) << out;
  EXPECT_TRUE(
      out.ends_with(std::string(kRestoringFailedLine.before) + FakeRun::kUndoPath + ".\r\n"))
      << out;
  EXPECT_TRUE(run.HasUndoFile());
  EXPECT_EQ(run.platform.FileContents(FakeRun::kTargetPath), "planted");
  EXPECT_EQ(run.platform.FileContents(SwappingPlatform::kMovedPath), UndoTestPatched());
  for (const FakeCall& call : run.platform.CallsOf(CallKind::kSyncFile)) {
    EXPECT_NE(call.path, FakeRun::kTargetPath) << "the planted file was synced";
  }
}

}  // namespace
}  // namespace morvit
