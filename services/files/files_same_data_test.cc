// Later sequential openings of a name are served the bytes of the first,
// so that both passes of a run read the same data.

#include <gtest/gtest.h>

#include "services/files/files.h"
#include "services/files/open_file_record.h"
#include "testing/fake_platform.h"
#include "testing/raised_by.h"

namespace morvit {
namespace {

constexpr const char* kData = "/work/FIX.DAT";

class FilesSameDataTest : public ::testing::Test {
 protected:
  // One pass: opens the name as file 2, reads `n` bytes (or to the end),
  // closes every file.
  std::string Pass(const std::string& name, size_t n = SIZE_MAX) {
    files_.OpenFile(name, 2, FileMode::kSequentialReading);
    std::string got;
    for (int byte; got.size() < n && (byte = files_.ReadNextByte(2)) != kEndOfData;) {
      got += static_cast<char>(byte);
    }
    files_.CloseAllFiles();
    return got;
  }

  FakePlatform fake_;
  Files files_{fake_};
};

TEST_F(FilesSameDataTest, FileChangedBetweenThePassesIsReadAsItWas) {
  fake_.AddFile(kData, "first\x1Aignored");
  EXPECT_EQ(Pass("FIX.DAT"), "first");
  fake_.AddFile(kData, "second version");
  fake_.ClearCallLog();
  EXPECT_EQ(Pass("FIX.DAT"), "first");
  EXPECT_EQ(fake_.CountOf(CallKind::kOpen) + fake_.CountOf(CallKind::kRead) +
                fake_.CountOf(CallKind::kReadAt),
            0u);
}

TEST_F(FilesSameDataTest, PipeReadOnceServesBothPasses) {
  // Not a character device, and its bytes can be read only once.
  const std::string data = std::string(700, 'p') + "END";
  fake_.AddDevice("/dev/fd/63", FakeDevice{false, false, data});
  EXPECT_EQ(Pass("/dev/fd/63"), data);
  EXPECT_EQ(Pass("/dev/fd/63"), data);
  EXPECT_EQ(fake_.BytesRead("/dev/fd/63"), static_cast<int64_t>(data.size()));
}

TEST_F(FilesSameDataTest, DataFileThatIsAlsoTheTarget) {
  fake_.AddFile(kData, "abc");
  files_.OpenFile("FIX.DAT", 1, FileMode::kByteAccess);
  files_.OpenFile("FIX.DAT", 2, FileMode::kSequentialReading);
  EXPECT_EQ(files_.ReadNextByte(2), 'a');
  files_.WriteBytesAt(1, 2, "X");  // after the block was read
  EXPECT_EQ(files_.ReadNextByte(2), 'b');
  files_.CloseAllFiles();

  files_.OpenFile("FIX.DAT", 1, FileMode::kByteAccess);
  files_.WriteBytesAt(1, 1, "Y");
  EXPECT_EQ(Pass("FIX.DAT"), "abc");
  EXPECT_EQ(fake_.FileContents(kData), "YXc");
}

TEST_F(FilesSameDataTest, LaterOpeningKeepsTheBlocksAndTheEnd) {
  constexpr size_t kBlock = kRegularFileBlockSize;
  std::string data(kBlock + 88, 'a');
  data[kBlock] = 'B';
  fake_.AddFile(kData, data);
  EXPECT_EQ(Pass("FIX.DAT"), data);
  fake_.ClearCallLog();
  files_.OpenFile("FIX.DAT", 2, FileMode::kSequentialReading);
  for (size_t i = 0; i < kBlock; ++i) files_.ReadNextByte(2);
  EXPECT_EQ(files_.ReadNextByte(2), 'B');
  files_.UnreadByte(2);  // across the block boundary
  EXPECT_EQ(files_.ReadNextByte(2), 'B');
  for (size_t i = kBlock + 1; i < data.size(); ++i) files_.ReadNextByte(2);
  EXPECT_EQ(files_.ReadNextByte(2), kEndOfData);
  files_.CloseAllFiles();
  EXPECT_TRUE(fake_.calls().empty());
}

TEST_F(FilesSameDataTest, LaterOpeningThatNeedsMoreReadsOnWhereTheFirstStopped) {
  constexpr size_t kBlock = kRegularFileBlockSize;
  const std::string data = std::string(kBlock, 'a') + "bbb";
  fake_.AddFile(kData, data);
  EXPECT_EQ(Pass("FIX.DAT", 10), std::string(10, 'a'));  // one block read
  fake_.ClearCallLog();
  EXPECT_EQ(Pass("FIX.DAT"), data);
  std::vector<FakeCall> reads = fake_.CallsOf(CallKind::kReadAt);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].offset, static_cast<int64_t>(kBlock));
  EXPECT_EQ(reads[0].moved, 3u);
  EXPECT_EQ(reads[1].moved, 0u);
  EXPECT_EQ(fake_.OpenHandleCountWithoutLocks(), 0u);
}

// A caller that reads the data once only has the first opening keep
// nothing: a later opening is still served without a look at the name, and
// reads the file from its start, as it is then.
TEST_F(FilesSameDataTest, FirstOpeningThatKeepsNoCopy) {
  fake_.AddFile(kData, std::string(kRegularFileBlockSize, 'a') + "first");
  files_.OpenFile("FIX.DAT", 2, FileMode::kSequentialReading);
  EXPECT_EQ(files_.ReadNextByte(2), 'a');
  files_.KeepNoCopy(2);
  std::string got(1, 'a');
  for (int byte; (byte = files_.ReadNextByte(2)) != kEndOfData;) got += static_cast<char>(byte);
  EXPECT_EQ(got, std::string(kRegularFileBlockSize, 'a') + "first");
  files_.CloseAllFiles();

  fake_.AddFile(kData, "second");
  fake_.ClearCallLog();
  files_.OpenFile("FIX.DAT", 2, FileMode::kSequentialReading);
  EXPECT_TRUE(fake_.calls().empty());
  files_.KeepNoCopy(2);  // not the first opening: it keeps what it reads
  files_.CloseAllFiles();
  EXPECT_EQ(Pass("FIX.DAT"), "second");
  fake_.ClearCallLog();
  EXPECT_EQ(Pass("FIX.DAT"), "second");
  EXPECT_TRUE(fake_.calls().empty());
}

TEST_F(FilesSameDataTest, CharacterDevicesAreReadAgainEachTime) {
  fake_.SetKeyboardInput("k1");
  EXPECT_EQ(Pass("KYBD:"), "k1");
  fake_.SetKeyboardInput("k2");
  EXPECT_EQ(Pass("KYBD:"), "k2");

  fake_.AddDevice("/dev/pts/1", FakeDevice::Terminal("t1"));
  EXPECT_EQ(Pass("/dev/pts/1"), "t1");
  fake_.AddDevice("/dev/pts/1", FakeDevice::Terminal("t2"));
  EXPECT_EQ(Pass("/dev/pts/1"), "t2");
}

TEST_F(FilesSameDataTest, OnlyTheSameNameInTheSameModeIsServed) {
  fake_.AddFile(kData, "old");
  EXPECT_EQ(Pass("FIX.DAT"), "old");
  fake_.AddFile(kData, "new");
  EXPECT_EQ(Pass("/work/FIX.DAT"), "new");  // another spelling reads the file
  files_.OpenFile("FIX.DAT", 1, FileMode::kByteAccess);
  std::string text(3, ' ');
  files_.ReadBytesAt(1, 1, &text);
  EXPECT_EQ(text, "new");  // byte access always goes to the file
  files_.CloseAllFiles();

  // A second opening while the first is still open reads for itself.
  Files other(fake_);
  fake_.AddFile("/work/B.DAT", "bb");
  other.OpenFile("B.DAT", 2, FileMode::kSequentialReading);
  EXPECT_EQ(other.ReadNextByte(2), 'b');
  other.OpenFile("B.DAT", 3, FileMode::kSequentialReading);
  EXPECT_EQ(other.ReadNextByte(3), 'b');
  EXPECT_EQ(other.ReadNextByte(3), 'b');
  EXPECT_EQ(other.ReadNextByte(2), 'b');
  other.CloseAllFiles();
}

}  // namespace
}  // namespace morvit
