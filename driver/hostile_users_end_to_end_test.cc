// End-to-end tests of the executable run by one user (the victim) while
// another user (the attacker) tries to make it damage the victim's files:
// undo files planted beside the target, the undo file's names raced for
// while the run writes its own, a stale undo file of a target replaced
// since, and two runs on one target at once. Both users are bare numbers
// (no entries in /etc/passwd), taken on with setpriv; that, and giving
// files to them, needs root. After each run the victim's files are
// compared with what they were, byte for byte, with their modes and
// owners, and the run's status and its last word are checked.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "services/files/undo_record.h"
#include "testing/fifo_writer.h"
#include "testing/scratch_directory.h"
#include "testing/tmux_session.h"

namespace morvit {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kVictim = 61001;
constexpr uid_t kAttacker = 61002;
// A group of both users' (the victim's through ownership alone): that of
// the group-writable folder.
constexpr gid_t kSharedGroup = 61000;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Quote(const std::string& text) { return TmuxSession::ShellQuote(text); }

const std::string kHeader = "Hostile test\r\nCopyright 1994 Morvit Data Desk\r\n";
// Two byte patch records: 'A' over the '.' at 10, 'B' over the '.' at 30.
// The target's undo file is the run's first pwrite64, the two bytes its
// second and third.
const std::string kFirstLines = "1,a\r\n";
const std::string kLastLines = "0.009,46,0,1\r\n65\r\n1,b\r\n0.029,46,0,1\r\n66\r\n999,end\r\n";
const std::string kOriginal(40, '.');

std::string Patched() {
  std::string bytes = kOriginal;
  bytes[9] = 'A';
  bytes[29] = 'B';
  return bytes;
}

constexpr const char* kTargetName = "t.bin";
constexpr const char* kUndoName = "t.bin.morvit-undo";

// A folder the victim's files lie in, and who else may write there.
struct FolderKind {
  const char* name;
  mode_t mode;
  uid_t owner;
  gid_t group;
};
constexpr FolderKind kFolderKinds[] = {
    {"sticky", 01777, 0, 0},
    {"group", 02775, kVictim, kSharedGroup},
};

// An undo record naming the file at `path` as the program reads it: its
// device, inode and birth time.
UndoRecord RecordNaming(const std::string& path) {
  UndoRecord record;
  struct statx found = {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &found) != 0) {
    ADD_FAILURE() << "no status of " << path;
    return record;
  }
  record.device = makedev(found.stx_dev_major, found.stx_dev_minor);
  record.inode = found.stx_ino;
  if ((found.stx_mask & STATX_BTIME) != 0) {
    record.birth_time = found.stx_btime.tv_sec * int64_t{1000000000} + found.stx_btime.tv_nsec;
  }
  return record;
}

// An undo file that fits the target at `path` as it is now: its ranges
// hold the new bytes, and playing it back writes "QR" at 10 and 30.
std::string FittingUndoFile(const std::string& path) {
  UndoRecord record = RecordNaming(path);
  record.original_size = record.planned_size = kOriginal.size();
  record.ranges = {{9, 1}, {29, 1}};
  record.original_bytes = "QR";
  record.new_bytes = "..";
  return EncodeUndoRecord(record);
}

// Of the target's identity, but the bytes at 10 are neither its original
// nor its new byte.
std::string ForeignBytesUndoFile(const std::string& path) {
  UndoRecord record = RecordNaming(path);
  record.original_size = record.planned_size = kOriginal.size();
  record.ranges = {{9, 1}};
  record.original_bytes = "Z";
  record.new_bytes = "Y";
  return EncodeUndoRecord(record);
}

// Says that the target was empty before a run wrote its 40 bytes: playing
// it back cuts the target to nothing. With `fitting`, the new bytes are
// the target's bytes (anyone who can read the target can make it so).
std::string EmptiedUndoFile(const std::string& path, bool fitting) {
  UndoRecord record = RecordNaming(path);
  record.original_size = 0;
  record.planned_size = kOriginal.size();
  record.ranges = {{0, static_cast<uint32_t>(kOriginal.size())}};
  record.new_bytes = fitting ? kOriginal : std::string(kOriginal.size(), 'n');
  return EncodeUndoRecord(record);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Everything under `folder` (the folder too, as ""): each name's kind,
// mode, owner, link count and bytes (a link's destination), never
// following a link and never opening what is not a regular file.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  auto describe = [&](const fs::path& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return std::string("(gone)");
    std::ostringstream text;
    text << std::oct << (status.st_mode & 0177777) << std::dec << " " << status.st_uid << ":"
         << status.st_gid << " links " << status.st_nlink;
    if (S_ISREG(status.st_mode)) text << " | " << ReadAll(path);
    if (S_ISLNK(status.st_mode)) text << " -> " << fs::read_symlink(path).string();
    if (S_ISCHR(status.st_mode)) text << " device " << status.st_rdev;
    return text.str();
  };
  files[""] = describe(folder);
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    files[it->path().lexically_relative(folder).string()] = describe(it->path());
  }
  return files;
}

class HostileUsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      if (Environment("CI") == "true") {
        FAIL() << "these tests take on other users and must be run as root in CI";
      }
      GTEST_SKIP() << "not root: these tests take on other users (setpriv) and give files away";
    }
    morvit_ = Environment("MORVIT_BINARY");
    kit_ = Environment("MORVIT_KIT_BINARY");
    if (kit_.empty() && !morvit_.empty()) {
      kit_ = morvit_.substr(0, morvit_.find_last_of('/') + 1) + "morvit-kit";
    }
    if (morvit_.empty()) GTEST_SKIP() << "MORVIT_BINARY is not set; run the tests through ctest";
    ASSERT_FALSE(scratch_.path().empty());
    ASSERT_EQ(scratch_.Run("command -v setpriv >/dev/null && command -v strace >/dev/null"), 0)
        << "setpriv (util-linux) and strace are needed";
    root_ = fs::canonical(scratch_.path()).string();
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    for (uid_t user : {kVictim, kAttacker}) {
      // Homes open to all to look into, as homes often are: the state
      // folder inside must keep others out by itself.
      MakeFolder(Home(user), 0755, user, user);
      MakeFolder(Outputs(user), 0700, user, user);
    }
  }

  void MakeFolder(const std::string& path, mode_t mode, uid_t owner, gid_t group) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(chown(path.c_str(), owner, group), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }
  // Writes `bytes` as the file at `path`, given to `owner` and `group`,
  // with `mode`.
  void MakeFile(const std::string& path, const std::string& bytes, mode_t mode, uid_t owner,
                gid_t group) {
    WriteAll(path, bytes);
    ASSERT_EQ(chown(path.c_str(), owner, group), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }

  std::string Home(uid_t user) const {
    return root_ + (user == kVictim ? "/victim-home" : "/attacker-home");
  }
  // Where a user's runs leave their output, apart from the files under test.
  std::string Outputs(uid_t user) const {
    return root_ + (user == kVictim ? "/victim-runs" : "/attacker-runs");
  }
  std::string OutputOf(uid_t user, const std::string& name = "out") const {
    return ReadAll(Outputs(user) + "/" + name);
  }

  // The folder `name` with the victim's files in it: the target, the data
  // file, a private file, and an undo file that fits the target, kept
  // under another name (which makes it nobody's undo file).
  std::string MakeScene(const std::string& name, const FolderKind& kind) {
    const std::string folder = root_ + "/" + name;
    MakeFolder(folder, kind.mode, kind.owner, kind.group);
    const gid_t group = kind.mode & S_ISGID ? kind.group : kVictim;
    MakeFile(folder + "/" + kTargetName, kOriginal, 0644, kVictim, group);
    MakeFile(folder + "/p.dat", kHeader + kFirstLines + kLastLines, 0644, kVictim, group);
    MakeFile(folder + "/secret.txt", "the victim's own words\n", 0644, kVictim, group);
    MakeFile(folder + "/saved.undo", FittingUndoFile(folder + "/" + kTargetName), 0644, kVictim,
             group);
    return folder;
  }

  // A shell command line that runs `command` as `user`, with no groups but
  // the user's own (the attacker is also in the shared group), HOME the
  // user's home and no XDG_STATE_HOME.
  std::string AsUser(uid_t user, const std::string& command) const {
    const std::string id = std::to_string(user);
    const std::string groups =
        user == kAttacker ? "--groups=" + std::to_string(kSharedGroup) : "--clear-groups";
    return "setpriv --reuid=" + id + " --regid=" + id + " " + groups +
           " -- env -u XDG_STATE_HOME HOME=" + Quote(Home(user)) + " MORVIT_NO_SYNC=1 sh -c " +
           Quote("umask 022; " + command);
  }
  int Run(uid_t user, const std::string& command) const {
    return scratch_.Run(AsUser(user, command));
  }
  // The command that runs morvit on `target` with the data file `data`,
  // deviation 0, its standard output going to the user's output `out` (and
  // its standard error, the reason of an end in one line, to `out.err`); it
  // is ended after 30 seconds (status 124).
  std::string MorvitCommand(uid_t user, const std::string& target, const std::string& data,
                            const std::string& out = "out") const {
    return "exec timeout 30 " + Quote(morvit_) + " " + Quote(target) + " " + Quote(data) +
           " 0 </dev/null >" + Quote(Outputs(user) + "/" + out) + " 2>" +
           Quote(Outputs(user) + "/" + out + ".err");
  }
  int Morvit(uid_t user, const std::string& target, const std::string& data) const {
    return Run(user, MorvitCommand(user, target, data));
  }

  // Puts `bytes` at `path` as `user` would: copied there by the user, then
  // given `mode`.
  void Plant(uid_t user, const std::string& path, const std::string& bytes, mode_t mode) {
    const std::string staging = Outputs(user) + "/staging";
    MakeFile(staging, bytes, 0600, user, user);
    char mode_text[8];
    snprintf(mode_text, sizeof mode_text, "%o", static_cast<unsigned>(mode));
    ASSERT_EQ(Run(user, "cp " + Quote(staging) + " " + Quote(path) + " && chmod " + mode_text +
                            " " + Quote(path)),
              0)
        << path;
  }

  // Runs the victim's patch on the target at `target` and kills the run
  // with SIGKILL as it writes the target's second byte: the target is
  // half-changed, and its undo file is left where the run made it.
  void KillMidChange(const std::string& target, const std::string& data) {
    const int status = scratch_.Run(
        "strace -f -qq -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when=3 " +
        AsUser(kVictim, MorvitCommand(kVictim, target, data, "killed")));
    EXPECT_EQ(status, 128 + SIGKILL) << OutputOf(kVictim, "killed");
    std::string half = kOriginal;
    half[9] = 'A';
    EXPECT_EQ(ReadAll(target), half);
  }

  // Runs morvit as `user` on `target` with the data file coming through a
  // named pipe: the header and the first line of the first record, then,
  // once the run waits for more (and so holds the target), `during()`,
  // then the rest. Its output goes to the user's "held". Its status.
  std::optional<int> RunHeld(uid_t user, const std::string& target,
                             const std::function<void()>& during) {
    const std::string pipe = Outputs(user) + "/data-" + std::to_string(++pipes_);
    const std::string pid_file = Outputs(user) + "/pid";
    FifoWriter data(pipe);
    EXPECT_TRUE(data.made());
    EXPECT_EQ(chown(pipe.c_str(), user, user), 0);
    // The shell that records its pid becomes the program.
    const std::string command = "echo $$ >" + Quote(pid_file) + "; exec " + Quote(morvit_) + " " +
                                Quote(target) + " " + Quote(pipe) + " 0 </dev/null >" +
                                Quote(Outputs(user) + "/held") + " 2>" +
                                Quote(Outputs(user) + "/held.err");
    std::future<int> status = std::async(std::launch::async, [&] { return Run(user, command); });
    if (!data.Open()) return std::nullopt;
    const int pid = std::atoi(ReadAll(pid_file).c_str());
    EXPECT_TRUE(data.Write(kHeader + kFirstLines));
    EXPECT_TRUE(data.WaitUntilReaderWaits(pid)) << "the run did not wait for more data";
    during();
    EXPECT_TRUE(data.Write(kLastLines));
    data.Close();
    return status.get();
  }

  ScratchDirectory scratch_;
  std::string root_;
  std::string morvit_;
  std::string kit_;
  int pipes_ = 0;
};

// What a run ends with, and the line that says so.
enum class End { kForeign, kUnreadable, kDone, kAccessError };

// True when `out`, the output of a run on the target in `folder`, ends
// as `end` says.
bool EndsAs(End end, const std::string& folder, const std::string& out) {
  const std::string undo = " " + folder + "/" + kUndoName;
  switch (end) {
    case End::kForeign:
      // Found at the first opening of the target, before any record.
      return out.ends_with("\r\nVerifying\r\n" + undo +
                           " is not an undo file of this target; left alone.\r\n");
    case End::kUnreadable:
      return out.ends_with(undo + " could not be read; it is kept.\r\n");
    case End::kDone:
      return out.find("\r\nDone ") != std::string::npos;
    case End::kAccessError:
      return out.find("\r\nPath/File access error in module MORVIT") != std::string::npos;
  }
  return false;
}

// Whatever the attacker (or a stale file) puts beside the victim's target,
// in a folder where everyone may make names and in one where the
// attacker's group may: a run of the victim's plays nothing back into the
// target, follows no link, removes and writes into nothing that is not the
// victim's own, and never waits on what it opens. Where something lies at
// the undo file's name, the run is refused, with the victim's files as
// they were; names that only look like an unfinished undo file are left,
// and the run patches the target.
TEST_F(HostileUsersTest, NothingPlantedBesideTheTargetChangesTheVictimsFiles) {
  struct statvfs mount = {};
  ASSERT_EQ(statvfs(root_.c_str(), &mount), 0);
  // Where devices are not honoured, opening one fails (EACCES): the run
  // then keeps what it cannot read.
  const End device_end = (mount.f_flag & ST_NODEV) != 0 ? End::kUnreadable : End::kForeign;
  struct stat null_device = {};
  ASSERT_EQ(stat("/dev/null", &null_device), 0);

  struct HostileCase {
    const char* what;
    std::function<void(const std::string& folder)> plant;
    End end;
  };
  auto at = [](const std::string& folder, const std::string& name) { return folder + "/" + name; };
  const std::string undo = kUndoName;
  const std::string other(kOriginal.size(), 'x');
  const HostileCase cases[] = {
      {"the attacker's undo file, fitting the target",
       [&](const std::string& folder) {
         Plant(kAttacker, at(folder, undo), FittingUndoFile(at(folder, kTargetName)), 0644);
       },
       End::kForeign},
      {"the victim's undo file, fitting the target, but writable by the group",
       [&](const std::string& folder) {
         Plant(kVictim, at(folder, undo), FittingUndoFile(at(folder, kTargetName)), 0664);
       },
       End::kForeign},
      {"the attacker's link to the victim's fitting undo file kept elsewhere",
       [&](const std::string& folder) {
         ASSERT_EQ(Run(kAttacker, "ln -s saved.undo " + Quote(at(folder, undo))), 0);
       },
       End::kForeign},
      {"a second name of the victim's fitting undo file kept elsewhere",
       [&](const std::string& folder) {
         ASSERT_EQ(link(at(folder, "saved.undo").c_str(), at(folder, undo).c_str()), 0);
       },
       End::kForeign},
      {"the attacker's named pipe, which an opening for reading would wait on",
       [&](const std::string& folder) {
         ASSERT_EQ(Run(kAttacker, "mkfifo " + Quote(at(folder, undo))), 0);
       },
       End::kForeign},
      {"the attacker's device",
       [&](const std::string& folder) {
         const std::string path = at(folder, undo);
         ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0644, null_device.st_rdev), 0);
         ASSERT_EQ(lchown(path.c_str(), kAttacker, kAttacker), 0);
       },
       device_end},
      {"the victim's file of the target's identity with other bytes in its ranges",
       [&](const std::string& folder) {
         Plant(kVictim, at(folder, undo), ForeignBytesUndoFile(at(folder, kTargetName)), 0600);
       },
       End::kForeign},
      {"the victim's file saying the target was empty, with other new bytes",
       [&](const std::string& folder) {
         Plant(kVictim, at(folder, undo), EmptiedUndoFile(at(folder, kTargetName), false), 0600);
       },
       End::kForeign},
      {"the attacker's file saying the target was empty, its new bytes the target's",
       [&](const std::string& folder) {
         Plant(kAttacker, at(folder, undo), EmptiedUndoFile(at(folder, kTargetName), true), 0644);
       },
       End::kForeign},
      // A killed run's undo file stays with the target's name, not with the
      // file: the name may come to name another file, which even may have
      // the old one's inode number.
      {"a killed run's undo file, the target removed and made anew with other bytes",
       [&](const std::string& folder) {
         KillMidChange(at(folder, kTargetName), at(folder, "p.dat"));
         MakeFile(Outputs(kVictim) + "/other.bin", other, 0644, kVictim, kVictim);
         ASSERT_EQ(Run(kVictim, "rm " + Quote(at(folder, kTargetName)) + " && cp " +
                                    Quote(Outputs(kVictim) + "/other.bin") + " " +
                                    Quote(at(folder, kTargetName))),
                   0);
       },
       End::kForeign},
      {"a killed run's undo file, other bytes written over the same target",
       [&](const std::string& folder) {
         KillMidChange(at(folder, kTargetName), at(folder, "p.dat"));
         MakeFile(Outputs(kVictim) + "/other.bin", other, 0644, kVictim, kVictim);
         ASSERT_EQ(Run(kVictim, "cat " + Quote(Outputs(kVictim) + "/other.bin") + " >" +
                                    Quote(at(folder, kTargetName))),
                   0);
       },
       End::kForeign},
      {"the attacker's file of the unfinished undo file's old fixed name",
       [&](const std::string& folder) {
         Plant(kAttacker, at(folder, undo + ".new"), "the attacker's\n", 0644);
       },
       End::kDone},
      {"the attacker's file named as an unfinished undo file",
       [&](const std::string& folder) {
         Plant(kAttacker, at(folder, undo + ".new-AAAAAAAA"), "the attacker's\n", 0644);
       },
       End::kDone},
      {"the attacker's link to a victim's file, named as an unfinished undo file",
       [&](const std::string& folder) {
         ASSERT_EQ(Run(kAttacker, "ln -s secret.txt " + Quote(at(folder, undo + ".new-BBBBBBBB"))),
                   0);
       },
       End::kDone},
      {"a second name of a victim's file, named as an unfinished undo file",
       [&](const std::string& folder) {
         ASSERT_EQ(
             link(at(folder, "secret.txt").c_str(), at(folder, undo + ".new-CCCCCCCC").c_str()), 0);
       },
       End::kDone},
      // The run would create a missing target; the attacker's link stands
      // where the target should be, to a place the victim can write.
      {"the attacker's dangling link as the target",
       [&](const std::string& folder) {
         ASSERT_EQ(unlink(at(folder, kTargetName).c_str()), 0);
         ASSERT_EQ(Run(kAttacker, "ln -s " + Quote(Home(kVictim) + "/made.bin") + " " +
                                      Quote(at(folder, kTargetName))),
                   0);
       },
       End::kAccessError},
  };

  int scene = 0;
  for (const HostileCase& c : cases) {
    for (const FolderKind& kind : kFolderKinds) {
      SCOPED_TRACE(std::string(c.what) + ", in the " + kind.name + " folder");
      const std::string folder = MakeScene("scene-" + std::to_string(++scene), kind);
      c.plant(folder);
      std::map<std::string, std::string> files = Snapshot(folder);
      const std::map<std::string, std::string> home = Snapshot(Home(kVictim));

      const int status = Morvit(kVictim, at(folder, kTargetName), at(folder, "p.dat"));

      const std::string out = OutputOf(kVictim);
      EXPECT_EQ(status, c.end == End::kDone ? 0 : 4) << out;
      EXPECT_TRUE(EndsAs(c.end, folder, out)) << out;
      if (c.end == End::kDone) {
        std::string& target = files[kTargetName];
        target = target.substr(0, target.find(" | ") + 3) + Patched();
      }
      EXPECT_EQ(Snapshot(folder), files);
      EXPECT_EQ(Snapshot(Home(kVictim)), home);
    }
  }
}

// Forks a process of the attacker's that, until it is killed, keeps
// putting links to `victim_file` under the names of the undo file of
// `folder`'s target: the undo file's name, over and over, and each name of
// an unfinished undo file the moment it appears, removing the run's file
// first where the folder lets the attacker.
pid_t StartLinkRacer(const std::string& folder, const std::string& victim_file) {
  const std::string undo = kUndoName;
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Only calls that are safe after fork() from here on.
  const gid_t groups[] = {kSharedGroup};
  if (setgroups(1, groups) != 0 || setgid(kAttacker) != 0 || setuid(kAttacker) != 0) _exit(1);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  const int events = inotify_init1(IN_NONBLOCK);
  if (dir < 0 || events < 0 ||
      inotify_add_watch(events, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    _exit(1);
  }
  // Every try may fail, the name being taken: the racer just goes on.
  auto put_link = [&](const char* name) { return symlinkat(victim_file.c_str(), dir, name) == 0; };
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    put_link(undo.c_str());
    const ssize_t n = read(events, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0 || strncmp(event->name, undo.c_str(), undo.size()) != 0) continue;
      struct stat status;
      if (fstatat(dir, event->name, &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(status.st_mode))
        continue;
      // The run's own file, under its unfinished name or its final one.
      unlinkat(dir, event->name, 0);
      put_link(event->name);
    }
    unlinkat(dir, undo.c_str(), 0);
  }
}

// The attacker races the victim's runs for the undo file's names with
// links to a file of the victim's: whatever each run meets, it ends in one
// of its own ways with the target whole (as it was, or patched), and the
// file the links point to stays as it was.
TEST_F(HostileUsersTest, LinksRacedForTheUndoFilesNamesLeadNowhere) {
  constexpr int kRuns = 40;
  for (const FolderKind& kind : kFolderKinds) {
    SCOPED_TRACE(std::string("in the ") + kind.name + " folder");
    const std::string folder = MakeScene(std::string("race-") + kind.name, kind);
    const std::string target = folder + "/" + kTargetName;
    // Names only the attacker's links take; they stay for the whole race.
    ASSERT_EQ(Run(kAttacker, "ln -s secret.txt " + Quote(folder + "/" + kUndoName + ".new") +
                                 " && ln -s secret.txt " +
                                 Quote(folder + "/" + kUndoName + ".new-AAAAAAAA")),
              0);
    auto victims_files = [&] {
      std::map<std::string, std::string> files = Snapshot(folder);
      std::erase_if(files, [](const auto& entry) {
        return entry.first.starts_with(kTargetName) || entry.first.empty();
      });
      return files;
    };
    const std::map<std::string, std::string> before = victims_files();
    const pid_t racer = StartLinkRacer(folder, folder + "/secret.txt");
    ASSERT_GT(racer, 0);
    for (int run = 0; run < kRuns; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      // The same file each time, as it was.
      std::fstream(target, std::ios::in | std::ios::out | std::ios::binary) << kOriginal;
      const int status = Morvit(kVictim, target, folder + "/p.dat");
      EXPECT_TRUE(status >= 0 && status <= 4) << status << "\n" << OutputOf(kVictim);
      const std::string bytes = ReadAll(target);
      EXPECT_TRUE(bytes == kOriginal || (bytes == Patched() && status == 0))
          << status << " " << bytes << "\n"
          << OutputOf(kVictim);
    }
    EXPECT_EQ(waitpid(racer, nullptr, WNOHANG), 0) << "the attacker's process ended early";
    kill(racer, SIGKILL);
    waitpid(racer, nullptr, 0);
    EXPECT_EQ(victims_files(), before);
  }
}

// While a run of the victim's is stopped half-way through its changes,
// its undo file holds the target's bytes: the victim's alone to read, like
// the target, beside it or in the state folder.
TEST_F(HostileUsersTest, TheUndoFileOfAPrivateTargetIsPrivate) {
  struct Place {
    const char* what;
    // The folder of the victim's files: anyone's to make names in, or not
    // the victim's to write.
    FolderKind folder;
    bool in_state_folder;
  };
  const Place places[] = {
      {"beside the target", kFolderKinds[0], false},
      {"in the state folder", {"closed", 0755, 0, 0}, true},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.what);
    const std::string folder = MakeScene(std::string("private-") + place.folder.name, place.folder);
    const std::string target = folder + "/" + kTargetName;
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    KillMidChange(target, folder + "/p.dat");
    const UndoRecord identity = RecordNaming(target);
    const std::string undo = place.in_state_folder
                                 ? Home(kVictim) + "/.local/state/morvit/" +
                                       std::to_string(identity.device) + "-" +
                                       std::to_string(identity.inode) + ".morvit-undo"
                                 : target + ".morvit-undo";

    struct stat status = {};
    ASSERT_EQ(lstat(undo.c_str(), &status), 0) << undo;
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, kVictim);
    EXPECT_NE(Run(kAttacker, "cat " + Quote(undo) + " >/dev/null 2>&1"), 0);
    if (place.in_state_folder) {
      struct stat state_folder = {};
      ASSERT_EQ(stat(fs::path(undo).parent_path().c_str(), &state_folder), 0);
      EXPECT_EQ(state_folder.st_mode & 07777, 0700u);
      EXPECT_EQ(state_folder.st_uid, kVictim);
    }
  }
}

// Two runs on one target at once, in both orders of the two users, and
// the victim twice by two names: the second run is refused at once and
// makes no file anywhere; the first, untouched, patches the target.
TEST_F(HostileUsersTest, ASecondRunOnATargetInUseIsRefused) {
  const FolderKind& shared = kFolderKinds[1];
  struct Order {
    const char* what;
    uid_t first;
    uid_t second;
    const char* second_name;  // of the target
  };
  const Order orders[] = {
      {"the victim first, then the attacker", kVictim, kAttacker, kTargetName},
      {"the attacker first, then the victim", kAttacker, kVictim, kTargetName},
      {"the victim twice, the second time through a link", kVictim, kVictim, "alias.bin"},
  };
  int scene = 0;
  for (const Order& order : orders) {
    SCOPED_TRACE(order.what);
    const std::string folder = MakeScene("shared-" + std::to_string(++scene), shared);
    const std::string target = folder + "/" + kTargetName;
    // Both users may change the target.
    ASSERT_EQ(chmod(target.c_str(), 0664), 0);
    ASSERT_EQ(Run(kVictim, "ln -s t.bin " + Quote(folder + "/alias.bin")), 0);
    const std::string second_target = folder + "/" + order.second_name;

    const std::optional<int> first = RunHeld(order.first, target, [&] {
      const std::map<std::string, std::string> files = Snapshot(folder);
      const std::map<std::string, std::string> homes[] = {Snapshot(Home(kVictim)),
                                                          Snapshot(Home(kAttacker))};
      const int status = Morvit(order.second, second_target, folder + "/p.dat");
      const std::string out = OutputOf(order.second);
      EXPECT_EQ(status, 4) << out;
      EXPECT_NE(out.find(" " + second_target + " is in use by another run; nothing was done.\r\n"),
                std::string::npos)
          << out;
      EXPECT_EQ(Snapshot(folder), files);
      EXPECT_EQ(Snapshot(Home(kVictim)), homes[0]);
      EXPECT_EQ(Snapshot(Home(kAttacker)), homes[1]);
    });
    EXPECT_EQ(first, 0) << OutputOf(order.first, "held");
    EXPECT_NE(OutputOf(order.first, "held").find("\r\nDone "), std::string::npos)
        << OutputOf(order.first, "held");
    EXPECT_EQ(ReadAll(target), Patched());
  }
}

// morvit-kit's status during a run: it cannot take its shared lock on the
// target either, and says so as an error, with a status of its own (75).
TEST_F(HostileUsersTest, TheKitSaysATargetInUseIsInUse) {
  const std::string folder = MakeScene("kit", kFolderKinds[0]);
  const std::string target = folder + "/" + kTargetName;
  const std::optional<int> first = RunHeld(kVictim, target, [&] {
    const std::string kit_out = Outputs(kVictim) + "/kit-out";
    const std::string kit_err = Outputs(kVictim) + "/kit-err";
    const int status = Run(kVictim, "exec timeout 30 " + Quote(kit_) + " status " + Quote(target) +
                                        " " + Quote(folder + "/p.dat") + " 0 </dev/null >" +
                                        Quote(kit_out) + " 2>" + Quote(kit_err));
    const std::string err = ReadAll(kit_err);
    EXPECT_EQ(status, 75);
    EXPECT_NE(status, 124) << "the kit waited for the run";
    EXPECT_NE(err.find("in use"), std::string::npos) << "status " << status << "\nstandard error:\n"
                                                     << err << "standard output:\n"
                                                     << ReadAll(kit_out);
    EXPECT_EQ(ReadAll(target), kOriginal);
  });
  EXPECT_EQ(first, 0) << OutputOf(kVictim, "held");
  EXPECT_EQ(ReadAll(target), Patched());
}

}  // namespace
}  // namespace morvit
