// make and reverse in process: what they refuse, and that a refusal or a
// failed write leaves no data file behind and the old one whole.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "kit/data_file_writer.h"
#include "kit/kit.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

// Each case is refused by BuildPatch, before PutDataFile is reached, hence neither a file nor a
// single write call. In the last case the added bytes run from 101 to 4194400, and the message
// names 4194306, the first one past the limit of 4194305. The zeros case fails because a byte past
// the end counts as 0, so adding zeros changes no identifier.
TEST(KitMakeTest, RefusesWhatNoDataFileCanDo) {
  const std::string original(100, 'a');
  const struct {
    const char* what;
    std::string modified;
    const char* message;
  } kCases[] = {
      {"shorter", std::string(99, 'a'), "the new file is shorter (99 bytes, not 100)"},
      {"identical", original, "the files are identical"},
      {"only zeros added", original + std::string(5, '\0'), "only adds zero bytes at the end"},
      {"beyond the last exact position", original + std::string(4194300, 'b'),
       "a change at byte 4194306, beyond the last position a data file names exactly"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.AddFile("/work/orig.bin", original);
    fake.AddFile("/work/mod.bin", c.modified);
    EXPECT_EQ(RunKit(fake, {"make", "orig.bin", "mod.bin", "-o", "patch.dat"}), 65);
    EXPECT_NE(fake.standard_error().find(c.message), std::string::npos) << fake.standard_error();
    EXPECT_FALSE(fake.HasFile("/work/patch.dat"));
    EXPECT_EQ(fake.CountOf(CallKind::kWriteAt), 0u);
  }
}

// A comma or an outer blank forces quotes, while a quote inside is fine in an unquoted field. A
// text that needs quotes and also contains one is refused, as is one that begins with a quote. The
// nul case gives its length, 10, because the literal would otherwise end at the nul.
TEST(KitMakeTest, SourceTextsAreQuotedWhereTheyMustBe) {
  const struct {
    std::string source;
    std::string field;  // empty: refused
  } kCases[] = {
      {"Fix 1.0", "Fix 1.0"},
      {"Fix 1.0, second try", "\"Fix 1.0, second try\""},
      {" leading blank", "\" leading blank\""},
      {"trailing blank ", "\"trailing blank \""},
      {"\"quoted\" at first", ""},
      {"a \"quote\" inside", "a \"quote\" inside"},
      {"a \"quote\", and a comma", ""},
      {std::string("nul\0inside", 10), ""},
      {"", ""},
  };
  for (const auto& c : kCases) {
    std::string field;
    std::string error;
    const bool ok = SourceField(c.source, &field, &error);
    // An empty field means refusal except for the empty source, which is accepted and gives an
    // empty field; that is why both strings are tested.
    if (c.field.empty() && !c.source.empty()) {
      EXPECT_FALSE(ok) << c.source;
      continue;
    }
    EXPECT_TRUE(ok) << c.source << ": " << error;
    EXPECT_EQ(field, c.field);
    // And it reads back through the data file as given.
    FakePlatform fake;
    fake.AddFile("/work/orig.bin", "abc");
    fake.AddFile("/work/mod.bin", "abd");
    // Without -o the data file goes to standard output, so its first line can be compared directly
    // with the expected field.
    EXPECT_EQ(RunKit(fake, {"make", "orig.bin", "mod.bin", "--source", c.source}), 0)
        << fake.standard_error();
    EXPECT_TRUE(fake.standard_output().starts_with(c.field + "\r\n")) << fake.standard_output();
  }
}

// Indexes count from 0 and positions from 1, so index 9 is position 10. Three unchanged bytes lie
// between 10 and 14, and the merged run carries them along as "baaab"; the sixteen between 14 and
// 31 keep those runs apart.
TEST(KitMakeTest, RunsAreMergedAcrossSmallGapsAndSplitAtTheLargestCount) {
  std::string before(70000, 'a');
  std::string after = before;
  for (size_t i : {9, 13, 30}) after[i] = 'b';  // 10 and 14 merge, 31 does not
  for (size_t i = 100; i < 100 + 40000; ++i) after[i] = 'c';
  const std::vector<ByteRun> runs = RecordRuns(ChangedRuns(before, after), after);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].position, 10);
  EXPECT_EQ(runs[0].bytes, "baaab");
  EXPECT_EQ(runs[1].position, 31);
  EXPECT_EQ(runs[2].position, 101);
  EXPECT_EQ(runs[2].bytes.size(), 32767u);
  // The 40000 changed bytes split into 32767, the largest signed 16-bit number, and 7233, the
  // second run starting at 32868 with no gap.
  EXPECT_EQ(runs[3].position, 101 + 32767);
  EXPECT_EQ(runs[3].bytes.size(), 40000u - 32767u);

  // Check records go to unchanged bytes, one per part of the file, each
  // the part's rarest byte value.
  std::string file(4000, 'x');
  file[500] = 'R';   // rare, in the first half, but changed
  file[700] = 'S';   // rare, in the first half
  file[3000] = 'T';  // rare, in the second half
  const std::vector<ByteRun> changed = {ByteRun{501, "Q"}};
  // Two checks split the 4000 bytes into halves. R at 501 is as rare as S at 701 and comes
  // earlier, so only the changed run rules it out. The last argument is the highest position
  // allowed, far beyond this file.
  EXPECT_EQ(ChooseCheckPositions(file, changed, 2, 4194305), (std::vector<int64_t>{701, 3001}));
}

// The whole table of the output's faults is in data_file_output_test.cc.
TEST(KitMakeTest, AFailedWriteLeavesTheOldDataFileWhole) {
  const struct {
    const char* what;
    CallKind kind;
    int posix_errno;
  } kCases[] = {
      {"a full disk", CallKind::kWriteAt, ENOSPC},
      {"an input/output error", CallKind::kWriteAt, EIO},
      {"the renaming", CallKind::kReplaceInFolder, EIO},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.AddFile("/work/orig.bin", "abcdef");
    fake.AddFile("/work/mod.bin", "abXdef");
    fake.AddFile("/work/patch.dat", "the old data file");
    fake.FailOnce(c.kind, 1, c.posix_errno);
    EXPECT_EQ(RunKit(fake, {"make", "orig.bin", "mod.bin", "-o", "patch.dat"}), 73);
    EXPECT_NE(fake.standard_error().find("patch.dat: cannot be written"), std::string::npos)
        << fake.standard_error();
    EXPECT_EQ(fake.FileContents("/work/patch.dat"), "the old data file");
    std::vector<std::string> names;
    fake.memory().ListDirectory("/work", &names);
    // The exact listing shows that no temporary file stays behind after a failure.
    EXPECT_EQ(names, (std::vector<std::string>{"mod.bin", "orig.bin", "patch.dat"}));
  }
  // The same command without a fault must replace the old file, which shows that the failures
  // above came from the injected faults and not from the setup.
  FakePlatform fake;
  fake.AddFile("/work/orig.bin", "abcdef");
  fake.AddFile("/work/mod.bin", "abXdef");
  fake.AddFile("/work/patch.dat", "the old data file");
  EXPECT_EQ(RunKit(fake, {"make", "orig.bin", "mod.bin", "-o", "patch.dat"}), 0);
  EXPECT_TRUE(fake.FileContents("/work/patch.dat")->ends_with("999,end\r\n"));
  std::vector<std::string> names;
  fake.memory().ListDirectory("/work", &names);
  EXPECT_EQ(names, (std::vector<std::string>{"mod.bin", "orig.bin", "patch.dat"}));
}

// The original is read before the modified file, so a single fault hits orig.bin and the message
// must carry that name.
TEST(KitMakeTest, AnInputThatCannotBeReadIsNamed) {
  const struct {
    const char* what;
    CallKind kind;
    int posix_errno;
    const char* message;
  } kCases[] = {
      {"a failing read", CallKind::kReadAt, EIO, "orig.bin: input/output error"},
      {"a failing opening", CallKind::kOpen, EACCES, "orig.bin: permission denied"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.AddFile("/work/orig.bin", "abcdef");
    fake.AddFile("/work/mod.bin", "abXdef");
    fake.FailOnce(c.kind, 1, c.posix_errno);
    EXPECT_EQ(RunKit(fake, {"make", "orig.bin", "mod.bin", "-o", "patch.dat"}), 66);
    EXPECT_NE(fake.standard_error().find(c.message), std::string::npos) << fake.standard_error();
    EXPECT_FALSE(fake.HasFile("/work/patch.dat"));
    // A read that fails after a successful opening must still close its handle.
    EXPECT_EQ(fake.OpenHandleCount(), 0u);
  }
}

// The target "abcd" has four bytes, and 0.000 names byte 1. Growth writes at bytes 5 and 6, where
// the identifier 0 matches the missing byte. In the overlap, record 1 writes bytes 1 and 2, while
// record 2 sits on byte 3 (99, c) with offset -1 and so writes bytes 2 and 3. The third case
// expects 66 where byte 1 is 97.
TEST(KitReverseTest, RefusesWhatCannotBeUndone) {
  const std::string header = "Fix\r\nCopyright 1994 Morvit Data Desk\r\n";
  const struct {
    const char* what;
    std::string data;
    const char* message;
  } kCases[] = {
      {"growth", header + "1,grow\r\n0.004,0,0,2\r\n1,2\r\n999,end\r\n",
       "the patch grows the file from 4 to 6 bytes"},
      {"overlapping records",
       header + "1,one\r\n0.000,97,0,2\r\n1,2\r\n1,two\r\n0.002,99,-1,2\r\n3,4\r\n999,end\r\n",
       "records 1 and 2 both write byte 2"},
      {"a patch that does not apply", header + "1,one\r\n0.000,66,0,1\r\n1\r\n999,end\r\n",
       "Morvit does not apply patch.dat to orig.bin: Wrong file or already modified"},
      {"a broken data file", header + "1,one\r\n", "patch.dat: Input past end of file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.AddFile("/work/orig.bin", "abcd");
    fake.AddFile("/work/patch.dat", c.data);
    EXPECT_EQ(RunKit(fake, {"reverse", "orig.bin", "patch.dat", "-o", "undo.dat"}), 65);
    EXPECT_NE(fake.standard_error().find(c.message), std::string::npos) << fake.standard_error();
    EXPECT_FALSE(fake.HasFile("/work/undo.dat"));
    // Reversing must leave the target as it was, since the patch is only tried on it.
    EXPECT_EQ(fake.FileContents("/work/orig.bin"), "abcd");
  }
}

}  // namespace
}  // namespace morvit
