// End-to-end tests of morvit-kit with the real morvit: data files that make
// writes are applied by morvit and must give the modified file byte for
// byte; status must agree with what morvit does; find-deviation must find a
// known shift; reverse must give the original back.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/scratch_directory.h"
#include "testing/tmux_session.h"

namespace morvit {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Quote(const std::string& text) { return TmuxSession::ShellQuote(text); }

// Deterministic bytes: the same seed gives the same file in every run.
std::string Bytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return bytes;
}

class KitEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both programs are built at the top of the build tree; ctest names
    // morvit, and MORVIT_KIT_BINARY may name the kit elsewhere.
    morvit_ = Environment("MORVIT_BINARY");
    kit_ = Environment("MORVIT_KIT_BINARY");
    if (kit_.empty() && !morvit_.empty()) {
      kit_ = morvit_.substr(0, morvit_.find_last_of('/') + 1) + "morvit-kit";
    }
    if (morvit_.empty() || kit_.empty()) GTEST_SKIP() << "run the tests through ctest";
  }
  // Runs a program in the scratch directory, output to "out", messages to
  // "err"; returns the exit status.
  int Kit(const std::string& words) {
    return scratch_.Run(Quote(kit_) + " " + words + " </dev/null >out 2>err");
  }
  int Morvit(const std::string& words) {
    return scratch_.Run(Quote(morvit_) + " " + words + " </dev/null >out 2>err");
  }
  std::string Out() { return scratch_.ReadFile("out").value_or(""); }
  std::string Err() { return scratch_.ReadFile("err").value_or(""); }
  std::string File(const std::string& name) { return scratch_.ReadFile(name).value_or("(none)"); }

  std::string morvit_;
  std::string kit_;
  ScratchDirectory scratch_;
};

struct Pair {
  const char* what;
  std::string original;
  std::string modified;
};

// Changes `bytes` at each position (1 is the first byte) to a byte that
// differs from the one there.
std::string ChangedAt(std::string bytes, const std::vector<size_t>& positions) {
  for (size_t p : positions) bytes[p - 1] = static_cast<char>(bytes[p - 1] ^ 0x5A);
  return bytes;
}

std::vector<size_t> Range(size_t first, size_t count) {
  std::vector<size_t> positions;
  for (size_t i = 0; i < count; ++i) positions.push_back(first + i);
  return positions;
}

std::vector<Pair> GeneratedPairs() {
  const std::string small = Bytes(1000, 1);
  const std::string large = Bytes(120000, 2);
  return {
      {"first bytes", small, ChangedAt(small, {1, 2, 3})},
      {"last bytes", small, ChangedAt(small, {999, 1000})},
      {"page edges", small, ChangedAt(small, {256, 257, 512, 513, 768})},
      {"single bytes far apart", small, ChangedAt(small, {5, 300, 600, 901})},
      {"nearby runs", small, ChangedAt(small, {100, 104, 110, 111})},
      {"growth", small, small + Bytes(300, 3)},
      {"growth with a change before the end", small, ChangedAt(small, {1000}) + "tail"},
      {"a run of exactly 32767 bytes", large, ChangedAt(large, Range(1000, 32767))},
      {"a run split at 32767", large, ChangedAt(large, Range(5000, 70000))},
  };
}

TEST_F(KitEndToEndTest, MadeDataFilesRoundTripThroughMorvit) {
  for (const Pair& pair : GeneratedPairs()) {
    SCOPED_TRACE(pair.what);
    scratch_.WriteFile("orig.bin", pair.original);
    scratch_.WriteFile("mod.bin", pair.modified);
    ASSERT_EQ(Kit("make orig.bin mod.bin -o patch.dat"), 0) << Err();
    const std::string data = File("patch.dat");
    EXPECT_NE(data.find("Copyright 1994 Morvit Data Desk\r\n"), std::string::npos);
    EXPECT_TRUE(data.ends_with("999,end\r\n"));

    scratch_.WriteFile("target.bin", pair.original);
    EXPECT_EQ(Kit("status target.bin patch.dat"), 0) << Out();
    EXPECT_NE(Out().find("summary: unpatched"), std::string::npos) << Out();
    ASSERT_EQ(Morvit("target.bin patch.dat 0"), 0) << Out();
    ASSERT_EQ(File("target.bin"), pair.modified);
    // A second run is refused and changes nothing.
    EXPECT_EQ(Morvit("target.bin patch.dat 0"), 1) << Out();
    EXPECT_EQ(File("target.bin"), pair.modified);
    EXPECT_EQ(Kit("status target.bin patch.dat"), 1) << Out();
    EXPECT_NE(Out().find("summary: patched"), std::string::npos) << Out();

    const bool grows = pair.modified.size() > pair.original.size();
    scratch_.Run("rm -f undo.dat");
    const int reversed = Kit("reverse orig.bin patch.dat -o undo.dat");
    if (grows) {
      EXPECT_EQ(reversed, 65);
      EXPECT_NE(Err().find("grows the file"), std::string::npos) << Err();
      EXPECT_EQ(File("undo.dat"), "(none)");
      continue;
    }
    ASSERT_EQ(reversed, 0) << Err();
    ASSERT_EQ(Morvit("target.bin undo.dat 0"), 0) << Out();
    EXPECT_EQ(File("target.bin"), pair.original);
    // The undo file is refused by a target that the patch did not change.
    EXPECT_EQ(Morvit("target.bin undo.dat 0"), 1) << Out();
  }
}

// Data files of every record kind on one target, valid and broken; status
// must say that morvit would reach "Done" exactly when it does. (These files
// write over their identifiers, so on this target "unpatched" goes with it.)
TEST_F(KitEndToEndTest, StatusSaysDoneExactlyWhenMorvitIsDone) {
  const std::string target = Bytes(700, 7);
  auto byte_at = [&](int position) {
    return std::to_string(static_cast<unsigned char>(target[position - 1]));
  };
  auto page_offset = [](int position) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%03d", (position - 1) / 256, (position - 1) % 256);
    return std::string(text);
  };
  // A record of each kind, right or wrong, at a position from the seed.
  auto record = [&](uint32_t seed, bool right) {
    const int position = 1 + static_cast<int>(seed % 690);
    const std::string identifier =
        right ? byte_at(position) : std::to_string((std::stoi(byte_at(position)) + 1) % 256);
    switch (seed % 4) {
      case 0:
        return "0,check\r\n" + page_offset(position) + "," + identifier + ",0,0\r\n";
      case 1:
        return "1,patch\r\n" + page_offset(position) + "," + identifier + ",0,2\r\n7,9\r\n";
      case 2:
        return "2,check jump\r\n" + page_offset(position) + "," + identifier + "," +
               page_offset(position + 40) + "\r\n";
      default:
        return "3,jump\r\n" + page_offset(position) + "," + identifier + "," +
               page_offset(position + 40) + "\r\n";
    }
  };
  const std::string header = "Generated\r\nCopyright 1994 Morvit Data Desk\r\n";
  std::vector<std::string> files = {
      header + "999,end\r\n",
      header + "1,bad value\r\n0.000," + byte_at(1) + ",1,1\r\n300\r\n999,end\r\n",
      header + "5,unknown kind\r\n999,end\r\n",
      header + "0,no end\r\n0.000," + byte_at(1) + ",0,0\r\n",
      "Generated\r\nCopyright 2001 Someone Else\r\n999,end\r\n",
      header + "0,out of range\r\n16384.001," + byte_at(1) + ",0,0\r\n999,end\r\n",
      header + "999\r\n",
      // The second record's identifier lies on a byte the first one writes.
      header + "1,write\r\n0.009," + byte_at(10) + ",1,1\r\n33\r\n1,on it\r\n0.010," + byte_at(11) +
          ",0,0\r\n999,end\r\n",
      header + "1,write\r\n0.009," + byte_at(10) +
          ",1,1\r\n33\r\n3,jump on it\r\n0.010,33,0.100\r\n"
          "999,end\r\n",
  };
  uint32_t seed = 12345;
  for (int i = 0; i < 40; ++i) {
    std::string text = header;
    const int records = 1 + i % 4;
    for (int r = 0; r < records; ++r) {
      seed = seed * 1103515245u + 12345u;
      text += record(seed >> 8, (seed >> 4) % 5 != 0);
    }
    files.push_back(text + "999,end\r\n");
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE("data file " + std::to_string(i) + ":\n" + files[i]);
    scratch_.WriteFile("patch.dat", files[i]);
    scratch_.WriteFile("target.bin", target);
    const int status = Kit("status target.bin patch.dat 0");
    const std::string summary = Out();
    EXPECT_EQ(File("target.bin"), target);
    const int morvit = Morvit("target.bin patch.dat 0");
    EXPECT_EQ(summary.find("morvit would end with: Done\n") != std::string::npos, morvit == 0)
        << summary;
    if (morvit == 0) {
      EXPECT_EQ(status, 0) << summary;
      EXPECT_NE(summary.find("summary: unpatched"), std::string::npos) << summary;
    }
  }
}

TEST_F(KitEndToEndTest, FindDeviationFindsAKnownShift) {
  const std::string original = Bytes(5000, 11);
  const std::string modified = ChangedAt(original, {40, 41, 2000, 4999});
  scratch_.WriteFile("orig.bin", original);
  scratch_.WriteFile("mod.bin", modified);
  ASSERT_EQ(Kit("make orig.bin mod.bin -o patch.dat"), 0) << Err();

  const struct {
    int shift;  // bytes put before the original's contents
    const char* deviation;
  } kShifts[] = {{37, "-37"}, {0, "0"}, {300, "-300"}};
  for (const auto& c : kShifts) {
    SCOPED_TRACE(c.shift);
    scratch_.WriteFile("target.bin", Bytes(static_cast<size_t>(c.shift), 99) + original);
    EXPECT_EQ(Kit("find-deviation target.bin patch.dat"), 0) << Out() << Err();
    EXPECT_NE(Out().find(std::string("deviation ") + c.deviation +
                         ": Morvit applies the patch (confirmed)"),
              std::string::npos)
        << Out();
    EXPECT_EQ(Kit("find-deviation --json target.bin patch.dat"), 0);
    EXPECT_NE(
        Out().find(std::string("{\"deviation\":") + c.deviation + ",\"dry_run\":\"confirmed\"}"),
        std::string::npos)
        << Out();
    ASSERT_EQ(Morvit(std::string("target.bin patch.dat ") + c.deviation), 0);
    EXPECT_EQ(Kit("find-deviation target.bin patch.dat"), 1) << Out();
    EXPECT_NE(Out().find(std::string("deviation ") + c.deviation + ": already patched"),
              std::string::npos)
        << Out();
  }

  // The contents cut at the front: the deviation is positive.
  scratch_.WriteFile("target.bin", original.substr(20));
  EXPECT_EQ(Kit("find-deviation target.bin patch.dat"), 0);
  EXPECT_NE(Out().find("deviation 20: Morvit applies the patch (confirmed)"), std::string::npos)
      << Out();

  // Another file altogether: no deviation, and the closest ones named.
  scratch_.WriteFile("target.bin", Bytes(5000, 12));
  EXPECT_EQ(Kit("find-deviation target.bin patch.dat"), 3);
  EXPECT_NE(Out().find("no deviation applies the patch; the closest:"), std::string::npos) << Out();
}

// What -o names is never harmed: a device or a pipe is written through and
// stays what it was, an input is refused whatever its name, a full or closed
// standard output is status 73, a replaced file keeps its mode.
TEST_F(KitEndToEndTest, OutputsThatAreNotFilesAreWrittenThroughNeverReplaced) {
  namespace fs = std::filesystem;
  const std::string original = Bytes(3000, 21);
  scratch_.WriteFile("orig.bin", original);
  scratch_.WriteFile("mod.bin", ChangedAt(original, {100, 101, 2000}));
  ASSERT_EQ(Kit("make orig.bin mod.bin -o patch.dat"), 0) << Err();
  const std::string made = File("patch.dat");

  // A named pipe, with a reader waiting on it.
  ASSERT_EQ(scratch_.Run("mkfifo pipe"), 0);
  // Both ends give up after a while rather than wait for ever on a failure.
  EXPECT_EQ(scratch_.Run("{ timeout 20 cat pipe > got & reader=$!; timeout 20 " + Quote(kit_) +
                         " make orig.bin mod.bin -o pipe </dev/null >out 2>err; status=$?; "
                         "wait $reader; exit $status; }"),
            0)
      << Err();
  EXPECT_EQ(File("got"), made);
  EXPECT_TRUE(fs::is_fifo(scratch_.PathOf("pipe")));
  EXPECT_EQ(Out(), "pipe: 2 patch records, 4 check records, 3 changed bytes\n") << "no hint";

  // A character device: made here as root (a null device of our own, so that
  // a mistake could never replace the system's), /dev/null otherwise (which
  // nobody else can replace).
  const bool root = geteuid() == 0;
  const std::string device = root ? scratch_.PathOf("null") : "/dev/null";
  if (root) {
    ASSERT_EQ(scratch_.Run("mknod null c 1 3"), 0);
  }
  EXPECT_EQ(Kit("make orig.bin mod.bin -o " + Quote(device)), 0) << Err();
  EXPECT_TRUE(fs::is_character_file(device)) << device;
  struct stat null_status;
  ASSERT_EQ(stat("/dev/null", &null_status), 0);
  EXPECT_TRUE(S_ISCHR(null_status.st_mode)) << "/dev/null is still the null device";
  EXPECT_EQ(null_status.st_rdev, makedev(1, 3));

  // A folder and a symbolic link to a file are refused; the file stays.
  ASSERT_EQ(scratch_.Run("mkdir folder && ln -s mod.bin link.bin"), 0);
  EXPECT_EQ(Kit("make orig.bin mod.bin -o folder"), 73);
  EXPECT_NE(Err().find("folder: is a folder"), std::string::npos) << Err();
  scratch_.WriteFile("other.bin", "other");
  ASSERT_EQ(scratch_.Run("ln -s other.bin other-link.bin"), 0);
  EXPECT_EQ(Kit("make orig.bin mod.bin -o other-link.bin"), 73);
  EXPECT_NE(Err().find("other-link.bin: is a symbolic link to a file"), std::string::npos) << Err();
  EXPECT_TRUE(fs::is_symlink(scratch_.PathOf("other-link.bin")));
  EXPECT_EQ(File("other.bin"), "other");
}

TEST_F(KitEndToEndTest, AnOutputThatIsAnInputIsRefusedWhateverItsName) {
  const std::string original = Bytes(3000, 22);
  const std::string modified = ChangedAt(original, {10, 11});
  scratch_.WriteFile("orig.bin", original);
  scratch_.WriteFile("mod.bin", modified);
  ASSERT_EQ(scratch_.Run("ln orig.bin hard.bin && ln -s mod.bin soft.bin"), 0);
  const struct {
    const char* words;
    const char* message;
  } kCases[] = {
      {"make orig.bin mod.bin -o orig.bin", "orig.bin: is the input itself"},
      {"make orig.bin mod.bin -o ./mod.bin", "./mod.bin: is the same file as the input mod.bin"},
      {"make orig.bin mod.bin -o hard.bin", "hard.bin: is the same file as the input orig.bin"},
      {"make orig.bin mod.bin -o soft.bin", "soft.bin: is the same file as the input mod.bin"},
      {"make - mod.bin -o orig.bin <orig.bin", "orig.bin: is the same file as the input -"},
      {"make orig.bin mod.bin >>orig.bin", "standard output is the input orig.bin"},
      {"make orig.bin mod.bin -o - >>mod.bin", "standard output is the input mod.bin"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(scratch_.Run(Quote(kit_) + " " + c.words + " 2>err"), 73);
    EXPECT_NE(Err().find(c.message), std::string::npos) << Err();
    EXPECT_EQ(File("orig.bin"), original);
    EXPECT_EQ(File("mod.bin"), modified);
  }
}

TEST_F(KitEndToEndTest, StandardOutputAndInputAreCheckedAndTakeADash) {
  const std::string original = Bytes(3000, 23);
  scratch_.WriteFile("orig.bin", original);
  scratch_.WriteFile("mod.bin", ChangedAt(original, {1, 2999}));
  ASSERT_EQ(Kit("make orig.bin mod.bin -o patch.dat"), 0) << Err();
  const std::string made = File("patch.dat");

  // A full device: status 73 and the cause, with or without -o.
  EXPECT_EQ(scratch_.Run(Quote(kit_) + " make orig.bin mod.bin </dev/null >/dev/full 2>err"), 73);
  EXPECT_EQ(Err(), "morvit-kit: standard output: cannot be written: no room left on the device\n");
  EXPECT_EQ(scratch_.Run(Quote(kit_) + " make orig.bin mod.bin -o again.dat >/dev/full 2>err"), 73);
  EXPECT_NE(Err().find("no room left on the device"), std::string::npos) << Err();
  EXPECT_EQ(File("again.dat"), made) << "the data file itself is whole";

  // A reader gone before the writing.
  EXPECT_EQ(scratch_.Run("(sleep 0.5; " + Quote(kit_) +
                         " make orig.bin mod.bin </dev/null 2>err; echo $? >status) | true"),
            0);
  EXPECT_EQ(File("status"), "73\n");
  EXPECT_NE(Err().find("standard output: cannot be written: the reader went away"),
            std::string::npos)
      << Err();

  // -o - is standard output; - is standard input.
  EXPECT_EQ(Kit("make orig.bin mod.bin -o -"), 0) << Err();
  EXPECT_EQ(Out(), made);
  EXPECT_FALSE(scratch_.ReadFile("-").has_value());
  EXPECT_EQ(scratch_.Run(Quote(kit_) + " make - mod.bin -o piped.dat <orig.bin >out 2>err"), 0)
      << Err();
  EXPECT_EQ(File("piped.dat"), made);
  EXPECT_NE(Out().find("apply with: morvit ORIGINAL piped.dat 0"), std::string::npos) << Out();
  EXPECT_EQ(scratch_.Run("cat orig.bin | " + Quote(kit_) + " make - mod.bin >out 2>err"), 0);
  EXPECT_EQ(Out(), made);
  EXPECT_EQ(scratch_.Run(Quote(kit_) + " check - <patch.dat >out 2>err"), 0) << Err();
  EXPECT_EQ(Out(), "-: 0 errors, 0 warnings\n");
  EXPECT_EQ(scratch_.Run("cat patch.dat | " + Quote(kit_) + " status orig.bin - >out 2>err"), 0)
      << Err();
  EXPECT_NE(Out().find("summary: unpatched"), std::string::npos) << Out();
  EXPECT_EQ(Kit("make - -"), 64);

  // A pipe given as a file (bash's process substitution) is read once too.
  const std::string bash = "bash -c " + Quote(Quote(kit_) + " check <(cat patch.dat)") + " >out";
  EXPECT_EQ(scratch_.Run(bash + " 2>err"), 0) << Err();
  EXPECT_NE(Out().find(": 0 errors, 0 warnings"), std::string::npos) << Out();
  EXPECT_EQ(scratch_.Run("bash -c " +
                         Quote(Quote(kit_) + " status orig.bin <(cat patch.dat) >out 2>err")),
            0)
      << Err();
  EXPECT_NE(Out().find("summary: unpatched"), std::string::npos) << Out();
  EXPECT_EQ(scratch_.Run("bash -c " +
                         Quote(Quote(kit_) + " make <(cat orig.bin) mod.bin -o piped.dat >out "
                                             "2>err")),
            0)
      << Err();
  EXPECT_NE(Out().find("apply with: morvit ORIGINAL piped.dat 0"), std::string::npos) << Out();
}

TEST_F(KitEndToEndTest, AReplacedFileKeepsItsModeAndTheHintsAreQuoted) {
  namespace fs = std::filesystem;
  const std::string original = Bytes(2000, 24);
  const std::string modified = ChangedAt(original, {500});
  scratch_.WriteFile("orig.bin", original);
  scratch_.WriteFile("mod.bin", modified);
  scratch_.WriteFile("patch.dat", "old");
  ASSERT_EQ(scratch_.Run("chmod 640 patch.dat && ln patch.dat other-name.dat"), 0);
  EXPECT_EQ(Kit("make orig.bin mod.bin -o patch.dat"), 0) << Err();
  EXPECT_EQ(fs::status(scratch_.PathOf("patch.dat")).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_NE(Err().find("warning: patch.dat had 2 names: it was replaced under this one only"),
            std::string::npos)
      << Err();
  EXPECT_EQ(File("other-name.dat"), "old");
  EXPECT_EQ(scratch_.Run("umask 027 && " + Quote(kit_) +
                         " make orig.bin mod.bin -o new.dat </dev/null >out 2>err"),
            0);
  EXPECT_EQ(fs::status(scratch_.PathOf("new.dat")).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Nothing is left beside it.
  EXPECT_EQ(scratch_.Run("test -z \"$(ls -A | grep -v -e '^orig.bin$' -e '^mod.bin$' "
                         "-e '^patch.dat$' -e '^other-name.dat$' -e '^new.dat$' -e '^out$' "
                         "-e '^err$')\""),
            0);

  // Names morvit cannot open are refused; the hint runs as printed.
  EXPECT_EQ(Kit("make orig.bin mod.bin -o 'x,y.dat'"), 73);
  EXPECT_NE(Err().find("x,y.dat: morvit cannot open this name as a data file: it holds ','"),
            std::string::npos)
      << Err();
  EXPECT_FALSE(scratch_.ReadFile("x,y.dat").has_value());
  scratch_.WriteFile("it's mine.bin", original);
  ASSERT_EQ(Kit("make \"it's mine.bin\" mod.bin -o 'my fix.dat'"), 0) << Err();
  const std::string out = Out();
  const size_t hint = out.find("apply with: morvit ");
  ASSERT_NE(hint, std::string::npos) << out;
  std::string words = out.substr(hint + std::string("apply with: morvit ").size());
  words.pop_back();  // the line end
  EXPECT_EQ(words, "'it'\\''s mine.bin' 'my fix.dat' 0");
  EXPECT_EQ(scratch_.Run(Quote(morvit_) + " " + words + " </dev/null >out 2>err"), 0) << Out();
  EXPECT_EQ(File("it's mine.bin"), modified);
}

TEST_F(KitEndToEndTest, ProgramInterface) {
  const struct {
    const char* words;
    int status;
    const char* out;  // a part of standard output, or ""
    const char* err;  // a part of standard error, or ""
  } kCases[] = {
      {"--version", 0, "morvit-kit 1.0.0\n", ""},
      {"--help", 0, "find-deviation", ""},
      {"status --help", 0, "usage: morvit-kit status", ""},
      {"", 64, "", "usage: morvit-kit"},
      {"frobnicate", 64, "", "unknown subcommand frobnicate"},
      {"make one", 64, "", "make takes ORIGINAL MODIFIED"},
      {"make --bogus a b", 64, "", "unknown option --bogus"},
      {"make a b --checks", 64, "", "--checks needs a value"},
      {"status t.bin p.dat 40000", 64, "", "deviation 40000: Overflow"},
      {"check missing.dat", 66, "", "missing.dat"},
      {"find-deviation t.bin KYBD:", 66, "", "KYBD:: a device; name a file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(Kit(c.words), c.status);
    EXPECT_NE(Out().find(c.out), std::string::npos) << Out();
    EXPECT_NE(Err().find(c.err), std::string::npos) << Err();
  }
}

}  // namespace
}  // namespace morvit
