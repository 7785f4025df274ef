// Crash safety over the fake platform: the power cut before each change a
// run makes to its folder, with only what was synced left on the storage,
// and the next runs must find the target whole or make it so.
//
// The layer below keeps, as a storage device would, the bytes of each file
// as of its last sync and the names of the folder as of its last sync. Two
// ways the storage may have kept what was not synced are tried: none of
// it, and all of the target's writes but nothing else (the worst case for
// an undo file: the changes there, their undo not).

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "patch/undo_test_patch.h"
#include "services/platform/forwarding_platform.h"
#include "testing/fake_run.h"

namespace morvit {
namespace {

constexpr const char* kFolder = "/work";

// Thrown at the call before which the power goes.
struct PowerCut {};

class PowerCutPlatform : public ForwardingPlatform {
 public:
  // The power goes before the `cut_before`-th change (1 = the first).
  PowerCutPlatform(FakePlatform& fake, int cut_before)
      : ForwardingPlatform(static_cast<Platform&>(fake)), fake_(fake), cut_before_(cut_before) {
    durable_names_ = CurrentNames();
    for (const auto& [name, inode] : durable_names_) {
      durable_bytes_[inode] = *fake_.FileContents(PathOf(name));
    }
  }

  bool cut() const { return cut_; }

  // The folder's files after the cut, by inode: its name and bytes.
  struct StoredFile {
    std::string name;
    std::string bytes;
  };
  std::map<uint64_t, StoredFile> AfterTheCut(bool keep_target_writes) const {
    std::map<uint64_t, StoredFile> stored;
    for (const auto& [name, inode] : durable_names_) {
      auto durable = durable_bytes_.find(inode);
      std::string bytes = durable == durable_bytes_.end() ? std::string() : durable->second;
      auto latest = latest_bytes_.find(inode);
      if (keep_target_writes && inode == target_inode_ && latest != latest_bytes_.end()) {
        bytes = latest->second;
      }
      stored[inode] = {name, bytes};
    }
    return stored;
  }

  PlatformError Create(const std::string& path, Handle* handle) override {
    Change();
    return ForwardingPlatform::Create(path, handle);
  }
  PlatformError WriteAt(Handle handle, int64_t offset, const char* buffer, size_t n,
                        size_t* moved) override {
    Change();
    PlatformError result = ForwardingPlatform::WriteAt(handle, offset, buffer, n, moved);
    NoteBytes(handle);
    return result;
  }
  PlatformError Truncate(Handle handle, int64_t size) override {
    Change();
    PlatformError result = ForwardingPlatform::Truncate(handle, size);
    NoteBytes(handle);
    return result;
  }
  PlatformError SyncFile(Handle handle) override {
    Change();
    PlatformError result = ForwardingPlatform::SyncFile(handle);
    // A folder's handle: its names are kept.
    if (result.ok() && fake_.calls().back().path == kFolder) {
      durable_names_ = CurrentNames();
      return result;
    }
    FileIdentity identity;
    if (result.ok() && ForwardingPlatform::GetFileIdentity(handle, &identity).ok()) {
      durable_bytes_[identity.inode] = *fake_.FileContents(fake_.calls().back().path);
    }
    return result;
  }
  PlatformError SyncDirectory(const std::string& path) override {
    Change();
    PlatformError result = ForwardingPlatform::SyncDirectory(path);
    if (result.ok() && path == kFolder) durable_names_ = CurrentNames();
    return result;
  }
  PlatformError Rename(const std::string& from, const std::string& to) override {
    Change();
    return ForwardingPlatform::Rename(from, to);
  }
  PlatformError Remove(const std::string& path) override {
    Change();
    return ForwardingPlatform::Remove(path);
  }
  PlatformError CreateInFolder(Handle folder, const std::string& prefix, std::string* name,
                               Handle* handle) override {
    Change();
    return ForwardingPlatform::CreateInFolder(folder, prefix, name, handle);
  }
  PlatformError RenameInFolder(Handle folder, const std::string& from,
                               const std::string& to) override {
    Change();
    return ForwardingPlatform::RenameInFolder(folder, from, to);
  }
  PlatformError RemoveInFolder(Handle folder, const std::string& name) override {
    Change();
    return ForwardingPlatform::RemoveInFolder(folder, name);
  }

 private:
  static std::string PathOf(const std::string& name) { return std::string(kFolder) + "/" + name; }

  void Change() {
    if (cut_ || ++changes_ == cut_before_) {
      cut_ = true;
      throw PowerCut();
    }
  }

  uint64_t InodeOf(const std::string& path) const {
    Handle handle = kNoHandle;
    FileIdentity identity;
    MemoryPlatform& memory = fake_.memory();
    if (!memory.Open(path, Access::kRead, &handle).ok()) return 0;
    memory.GetFileIdentity(handle, &identity);
    memory.Close(handle);
    return identity.inode;
  }

  std::map<std::string, uint64_t> CurrentNames() const {
    std::map<std::string, uint64_t> names;
    std::vector<std::string> listed;
    fake_.memory().ListDirectory(kFolder, &listed);
    for (const std::string& name : listed) {
      if (fake_.HasFile(PathOf(name))) names[name] = InodeOf(PathOf(name));
    }
    return names;
  }

  void NoteBytes(Handle handle) {
    FileIdentity identity;
    if (!ForwardingPlatform::GetFileIdentity(handle, &identity).ok()) return;
    const std::string& path = fake_.calls().back().path;
    latest_bytes_[identity.inode] = *fake_.FileContents(path);
    if (path == FakeRun::kTargetPath) target_inode_ = identity.inode;
  }

  FakePlatform& fake_;
  int cut_before_;
  int changes_ = 0;
  bool cut_ = false;
  std::map<std::string, uint64_t> durable_names_;
  std::map<uint64_t, std::string> durable_bytes_;
  std::map<uint64_t, std::string> latest_bytes_;
  uint64_t target_inode_ = 0;
};

TEST(UndoPowerCutTest, BeforeEveryChangeTheNextRunsFindTheTargetWhole) {
  for (bool keep_target_writes : {false, true}) {
    SCOPED_TRACE(keep_target_writes ? "the target's writes kept" : "nothing unsynced kept");
    int cuts = 0;
    for (int cut_before = 1;; ++cut_before) {
      SCOPED_TRACE("power cut before change " + std::to_string(cut_before));
      FakeRun run;
      run.SetTarget(UndoTestOriginal());
      run.SetData(kUndoTestData);
      PowerCutPlatform power(run.platform, cut_before);
      try {
        RunMorvit(power, {"target.bin", "patch.dat", "0"});
      } catch (const PowerCut&) {
      }
      if (!power.cut()) {
        // The run made fewer changes and ended: with "Done" everything is
        // on the storage, the patched target and no undo file.
        for (const auto& [inode, file] : power.AfterTheCut(/*keep_target_writes=*/false)) {
          if (file.name == "target.bin") {
            EXPECT_EQ(file.bytes, UndoTestPatched());
          }
          EXPECT_EQ(file.name.find(".morvit-undo"), std::string::npos) << file.name;
        }
        break;
      }
      ++cuts;

      // The storage as it came back, the same files under the same inodes.
      FakeRun next;
      for (const auto& [inode, file] : power.AfterTheCut(keep_target_writes)) {
        next.platform.memory().SetNextInode(inode);
        next.platform.AddFile(std::string(kFolder) + "/" + file.name, file.bytes);
      }
      ASSERT_TRUE(next.Target().has_value());
      // A run refused by its data file plays back an undo file first.
      next.SetData(DataFile({"999,end"}, "Test data", "Copyright 1994 Somebody Else"));
      EXPECT_EQ(next.Run(), 3) << next.Output();
      EXPECT_FALSE(next.HasUndoFile());
      const std::string after = *next.Target();
      ASSERT_TRUE(after == UndoTestOriginal() || after == UndoTestPatched())
          << "half-changed: " << after;
      if (after == UndoTestOriginal()) {
        next.platform.ClearStandardOutput();
        next.SetData(kUndoTestData);
        EXPECT_EQ(next.Run(), 0) << next.Output();
        EXPECT_EQ(*next.Target(), UndoTestPatched());
        EXPECT_FALSE(next.HasUndoFile());
        std::vector<std::string> names;
        next.platform.memory().ListDirectory(kFolder, &names);
        for (const std::string& name : names) {
          EXPECT_EQ(name.find(".morvit-undo"), std::string::npos) << name;
        }
      }
    }
    EXPECT_GE(cuts, 8) << "every change of a run: the undo file's, the target's, the syncs";
  }
}

}  // namespace
}  // namespace morvit
