// Transfers through the fake platform: byte access, sequential reading
// through the block buffer, closing, and every failure of a transfer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>

#include "services/files/files.h"
#include "services/files/open_file_record.h"
#include "testing/fake_platform.h"
#include "testing/raised_by.h"

namespace morvit {
namespace {

constexpr const char* kTarget = "/work/T.BIN";
constexpr const char* kData = "/work/FIX.DAT";

// By convention file 1 is the target in byte access and file 2 the data file in sequential
// reading. Tests prepare failures and short transfers on fake_ and then check its call log, file
// contents and open handles. Tests that walk a table build a platform and a Files for each row, so
// that no row inherits files, call counts or kept data from the one before.
class FilesTransferTest : public ::testing::Test {
 protected:
  // Opens kTarget, holding `bytes`, as file 1.
  void OpenTarget(std::string_view bytes) {
    fake_.AddFile(kTarget, bytes);
    files_.OpenFile(kTarget, 1, FileMode::kByteAccess);
  }
  // Opens kData, holding `bytes`, as file 2.
  void OpenData(std::string_view bytes) {
    fake_.AddFile(kData, bytes);
    files_.OpenFile(kData, 2, FileMode::kSequentialReading);
  }
  // The text starts as '?' characters, so a zero in the result was put there by the read.
  std::string Read(int32_t position, size_t n) {
    std::string text(n, '?');
    files_.ReadBytesAt(1, position, &text);
    return text;
  }
  // Every byte file 2 delivers until the end of its data.
  std::string ReadToEnd() {
    std::string got;
    // The result is held as an int until it has been compared with kEndOfData; narrowed to char
    // first, the end could be mistaken for a data byte.
    for (int byte; (byte = files_.ReadNextByte(2)) != kEndOfData;) got += static_cast<char>(byte);
    return got;
  }

  // Must come before files_, which uses it from construction to destruction.
  FakePlatform fake_;
  Files files_{fake_};
};

TEST_F(FilesTransferTest, PositionsAtOrBelowZeroComeBeforeTheFileNumber) {
  // File 9 is not open, so checking the number first would raise "Bad file name or number"
  // instead. INT32_MIN is included because subtracting one from it does not fit in 32 bits.
  for (int32_t position : {0, -5, INT32_MIN}) {
    std::string text = "x";
    EXPECT_EQ(RaisedTextBy([&] { files_.ReadBytesAt(9, position, &text); }), "Bad record number")
        << position;
    EXPECT_EQ(RaisedTextBy([&] { files_.WriteBytesAt(9, position, "x"); }), "Bad record number")
        << position;
  }
}

TEST_F(FilesTransferTest, FileNumberAndMode) {
  OpenData("abc");
  std::string text = "x";
  // Numbers 1 and 3 are not open, which is an error of the number; number 2 is open for sequential
  // reading, which is an error of the mode.
  EXPECT_EQ(RaisedTextBy([&] { files_.ReadBytesAt(1, 1, &text); }), "Bad file name or number");
  EXPECT_EQ(RaisedTextBy([&] { files_.WriteBytesAt(3, 1, "x"); }), "Bad file name or number");
  EXPECT_EQ(RaisedTextBy([&] { files_.ReadBytesAt(2, 1, &text); }), "Bad file mode");
  EXPECT_EQ(RaisedTextBy([&] { files_.WriteBytesAt(2, 1, "x"); }), "Bad file mode");
  // The same path may be open under two numbers at once, here as file 1 for byte access and still
  // as file 2 for sequential reading.
  files_.OpenFile(kData, 1, FileMode::kByteAccess);
  EXPECT_EQ(RaisedTextBy([&] { files_.ReadNextByte(1); }), "Bad file mode");
  EXPECT_EQ(RaisedTextBy([&] { files_.ReadNextByte(4); }), "Bad file name or number");
  EXPECT_EQ(fake_.FileContents(kData), "abc");
}

// The number read last is remembered for the next lookup: after a close,
// and under the same number opened in the other mode, it is not the file
// read before.
TEST_F(FilesTransferTest, ANumberReadBeforeIsLookedUpAgainAfterClosing) {
  OpenTarget("abc");
  EXPECT_EQ(Read(2, 1), "b");
  files_.CloseAllFiles();
  std::string text = "x";
  EXPECT_EQ(RaisedTextBy([&] { files_.ReadBytesAt(1, 1, &text); }), "Bad file name or number");
  files_.OpenFile(kTarget, 1, FileMode::kSequentialReading);
  EXPECT_EQ(RaisedTextBy([&] { files_.ReadBytesAt(1, 1, &text); }), "Bad file mode");
  files_.CloseAllFiles();
  files_.OpenFile(kTarget, 1, FileMode::kByteAccess);
  // The two refusals leave nothing behind: opened for byte access again, number 1 reads as before.
  EXPECT_EQ(Read(3, 1), "c");
}

TEST_F(FilesTransferTest, OneCallPerTransferAtPositionLessOne) {
  // Unmapped, so that the read is a call too.
  fake_.FailOnce(CallKind::kMapForReading, 1, ENOMEM);
  OpenTarget("abcdef");
  // Opening makes platform calls of its own, so the log is emptied to leave only the transfers.
  fake_.ClearCallLog();
  EXPECT_EQ(Read(2, 2), "bc");
  files_.WriteBytesAt(1, 5, "XY");
  std::string empty;
  files_.ReadBytesAt(1, 3, &empty);  // an empty text moves nothing
  files_.WriteBytesAt(1, 3, "");
  // Four transfers were asked for, but the two with empty texts never reach the platform.
  ASSERT_EQ(fake_.calls().size(), 2u);
  EXPECT_EQ(fake_.calls()[0].kind, CallKind::kReadAt);
  // Positions count from 1 and offsets from 0: position 2 becomes offset 1, and the write at
  // position 5 below becomes offset 4.
  EXPECT_EQ(fake_.calls()[0].offset, 1);
  EXPECT_EQ(fake_.calls()[0].size, 2u);
  EXPECT_EQ(fake_.calls()[1].kind, CallKind::kWriteAt);
  EXPECT_EQ(fake_.calls()[1].offset, 4);
  EXPECT_EQ(fake_.calls()[1].data, "XY");
  EXPECT_EQ(fake_.FileContents(kTarget), "abcdXY");
}

TEST_F(FilesTransferTest, ReadsPastTheEndFillWithZeros) {
  OpenTarget("abc");
  // In the row {3, 2} the first byte comes from the file and the second, at position 4, is filled
  // with zero. The expected strings with zeros are given a length, since a plain literal would end
  // at its first zero.
  const struct {
    int32_t position;
    size_t n;
    std::string expected;
  } kCases[] = {
      {3, 1, "c"},
      {4, 1, std::string(1, '\0')},          // just past the end
      {3, 2, std::string("c\0", 2)},         // the file ends inside the text
      {1000, 2, std::string(2, '\0')},       // far past it
      {INT32_MAX, 1, std::string(1, '\0')},  // nothing moved: within the limit
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Read(c.position, c.n), c.expected) << c.position;
  }
}

TEST_F(FilesTransferTest, WritesPastTheEndLengthenTheFile) {
  OpenTarget("abc");
  files_.WriteBytesAt(1, 3, "XY");  // replaces the last byte, adds one
  EXPECT_EQ(fake_.FileContents(kTarget), "abXY");
  // The file holds four bytes here, so writing at position 7 makes it seven long, with positions 5
  // and 6 as a gap.
  files_.WriteBytesAt(1, 7, "Z");
  ASSERT_EQ(fake_.FileContents(kTarget)->size(), 7u);
  EXPECT_EQ(fake_.FileContents(kTarget)->back(), 'Z');
}

TEST_F(FilesTransferTest, PositionLimitIsTwoToThe31) {
  // A device moves bytes at any position, so the limit is reached without
  // a file of 2 GiB.
  fake_.AddDevice("/dev/zeroes", FakeDevice::CharacterDevice(std::string(8, 'z')));
  files_.OpenFile("/dev/zeroes", 1, FileMode::kByteAccess);
  EXPECT_EQ(Read(INT32_MAX, 1), "z");  // ends at 2^31 - 1
  // The offset is 2^31 - 2, so two moved bytes end at 2^31, one more than allowed. The limit is
  // judged by the bytes moved, which is why a read at this position that moves nothing passes in
  // the test of reads past the end.
  EXPECT_EQ(RaisedTextBy([&] { Read(INT32_MAX, 2); }), "Bad record number");
  // The offset is 2^31 - 4 and four bytes end exactly at 2^31. One byte less would still be within
  // the limit.
  EXPECT_EQ(RaisedTextBy([&] { files_.WriteBytesAt(1, INT32_MAX - 2, "abcd"); }),
            "Bad record number");
  // The limit is checked after the transfer, so a write that raises "Bad record number" has still
  // delivered all its bytes.
  EXPECT_EQ(fake_.DeviceOutput("/dev/zeroes"), "abcd");  // the bytes moved first
  // Both reads must start at the same offset, the refused one included; a position that had
  // wrapped around would show here.
  for (const FakeCall& call : fake_.CallsOf(CallKind::kReadAt)) {
    EXPECT_EQ(call.offset, INT32_MAX - 1);
  }
}

TEST_F(FilesTransferTest, ShortWriteClosesTheFileAndIsDiskFull) {
  OpenTarget("abc");
  // The first write moves one byte only: X lands on position 2, and Y is lost.
  fake_.ShortTransfer(CallKind::kWriteAt, 1, 1);
  EXPECT_EQ(RaisedTextBy([&] { files_.WriteBytesAt(1, 2, "XY"); }), "Disk full");
  EXPECT_EQ(fake_.FileContents(kTarget), "aXc");  // what was written stays
  // A short write closes the file before it raises, so number 1 is free and the next read finds no
  // file under it.
  EXPECT_EQ(fake_.OpenHandleCountWithoutLocks(), 0u);
  EXPECT_EQ(RaisedTextBy([&] { Read(1, 1); }), "Bad file name or number");

  // A full disk moves nothing.
  files_.OpenFile(kTarget, 1, FileMode::kByteAccess);
  // Here the write fails outright instead of falling short, yet the text raised and the closing
  // are the same.
  fake_.FailOnce(CallKind::kWriteAt, 1, ENOSPC);
  EXPECT_EQ(RaisedTextBy([&] { files_.WriteBytesAt(1, 1, "Q"); }), "Disk full");
  EXPECT_EQ(fake_.FileContents(kTarget), "aXc");
  EXPECT_EQ(fake_.OpenHandleCountWithoutLocks(), 0u);
}

TEST_F(FilesTransferTest, ShortWritesToCharacterDevices) {
  // Of three bytes, a terminal may move two without an error, but not one. Any other character
  // device must move all three.
  const struct {
    FakeDevice device;
    size_t moved;  // of 3
    const char* expected;
  } kCases[] = {
      {FakeDevice::CharacterDevice(), 0, "Device I/O error"},  // /dev/full
      {FakeDevice::CharacterDevice(), 2, "Device I/O error"},
      {FakeDevice::Terminal(), 2, kNothingRaised},  // a console may fall one short
      {FakeDevice::Terminal(), 1, "Device I/O error"},
  };
  for (const auto& c : kCases) {
    FakePlatform fake;
    fake.AddDevice("/dev/dev", c.device);
    Files files(fake);
    files.OpenFile("/dev/dev", 1, FileMode::kByteAccess);
    fake.ShortTransfer(CallKind::kWriteAt, 1, c.moved);
    EXPECT_EQ(RaisedTextBy([&] { files.WriteBytesAt(1, 1, "abc"); }), c.expected)
        << c.device.console << " " << c.moved;
    // A raised error goes with a closed file, so one handle stays open only in the row that raises
    // nothing. Making a std::string of one side compares the texts; two char pointers would be
    // compared by address.
    EXPECT_EQ(fake.OpenHandleCount(), c.expected == std::string(kNothingRaised) ? 1u : 0u);
  }
}

// A failing read or write, on a disk file and on a character device.
TEST_F(FilesTransferTest, TransferFailures) {
  // The same error number can give different texts on a disk file and on a device: EBUSY is
  // "Permission denied" on the one and "Device I/O error" on the other. EROFS, ENXIO, EPIPE and
  // EIO give the same text on both.
  const struct {
    int posix_errno;
    const char* on_disk;
    const char* on_device;
  } kCases[] = {
      {EBADF, "Path/File access error", "Device I/O error"},
      {EINVAL, "Path/File access error", "Device I/O error"},
      {EBUSY, "Permission denied", "Device I/O error"},
      {EAGAIN, "Permission denied", "Device I/O error"},
      {EROFS, "Permission denied", "Permission denied"},
      {ENXIO, "Device unavailable", "Device unavailable"},
      {EPIPE, "Device fault", "Device fault"},
      {ENOMEDIUM, "Disk not ready", "Device timeout"},
      {ETIMEDOUT, "Disk not ready", "Device timeout"},
      {EMEDIUMTYPE, "Disk-media error", "Device I/O error"},
      {EIO, "Device I/O error", "Device I/O error"},
  };
  for (const auto& c : kCases) {
    for (bool device : {false, true}) {
      // The three kinds stand for a byte-access read, a byte-access write and a sequential read.
      // Each combination gets a new platform, so a failure set for one cannot be met by another.
      for (CallKind kind : {CallKind::kReadAt, CallKind::kWriteAt, CallKind::kRead}) {
        FakePlatform fake;
        std::string path = device ? "/dev/dev" : kTarget;
        if (device) {
          fake.AddDevice(path, FakeDevice::CharacterDevice("abc"));
        } else {
          fake.AddFile(path, "abc");
        }
        Files files(fake);
        const FileMode mode =
            kind == CallKind::kRead ? FileMode::kSequentialReading : FileMode::kByteAccess;
        // A read call happens only where the file is not mapped.
        if (kind == CallKind::kReadAt) fake.FailOnce(CallKind::kMapForReading, 1, ENOMEM);
        files.OpenFile(path, 1, mode);
        // Set after the opening, so that the opening itself cannot meet the error. The failed
        // mapping above has to be set before it, because the file is mapped while it is being
        // opened.
        fake.FailOnce(kind, 1, c.posix_errno);
        std::string text = "xy";
        const std::string raised = RaisedTextBy([&] {
          if (kind == CallKind::kReadAt) files.ReadBytesAt(1, 1, &text);
          if (kind == CallKind::kWriteAt) files.WriteBytesAt(1, 1, "XY");
          if (kind == CallKind::kRead) files.ReadNextByte(1);
        });
        EXPECT_EQ(raised, device ? c.on_device : c.on_disk)
            << c.posix_errno << " " << CallKindName(kind) << " " << path;
        // A failed read must leave the caller's text as it was, with neither file bytes nor zeros
        // in it.
        EXPECT_EQ(text, "xy") << c.posix_errno;
        if (!device) {
          EXPECT_EQ(fake.FileContents(kTarget), "abc") << c.posix_errno;
        }
      }
    }
  }
}

TEST_F(FilesTransferTest, SequentialReadingInBlocks) {
  // A regular file in 64 KiB blocks; a FIFO (as a pipe) and a block device
  // in 512-byte blocks.
  const struct {
    const char* what;
    bool regular;
    size_t block;
  } kCases[] = {
      {"a regular file", true, kRegularFileBlockSize},
      {"a FIFO", false, kDiskBlockSize},
  };
  for (const auto& c : kCases) {
    FakePlatform fake;
    // Exactly one block, so the first read comes back full and says nothing about the end; only a
    // second, empty read can find it.
    const std::string data(c.block, 'd');
    const std::string path = c.regular ? kData : "/dev/fifo";
    if (c.regular) {
      fake.AddFile(path, data);
    } else {
      fake.AddDevice(path, FakeDevice::Fifo(data));
    }
    Files files(fake);
    files.OpenFile(path, 2, FileMode::kSequentialReading);
    std::string got;
    for (int byte; (byte = files.ReadNextByte(2)) != kEndOfData;) got += static_cast<char>(byte);
    EXPECT_EQ(got, data) << c.what;
    // One block, then a read that brings nothing; the end is final.
    std::vector<FakeCall> reads = fake.CallsOf(CallKind::kRead);
    ASSERT_EQ(reads.size(), 2u) << c.what;
    EXPECT_EQ(reads[0].size, c.block) << c.what;
    EXPECT_EQ(reads[0].moved, c.block) << c.what;
    EXPECT_EQ(reads[1].moved, 0u) << c.what;
    // Once the end has been met it is remembered, so asking again makes no third read call.
    EXPECT_EQ(files.ReadNextByte(2), kEndOfData) << c.what;
    EXPECT_EQ(fake.CountOf(CallKind::kRead), 2u) << c.what;
  }
}

TEST_F(FilesTransferTest, ShortBlocksAreNotTheEnd) {
  OpenData("abcdef");
  // The first read brings two of the six bytes. If a short block were taken for the end, only "ab"
  // would be delivered; only a read that brings nothing ends the data.
  fake_.ShortTransfer(CallKind::kRead, 1, 2);  // as a pipe may deliver
  EXPECT_EQ(ReadToEnd(), "abcdef");
  EXPECT_EQ(fake_.CountOf(CallKind::kRead), 3u);  // 2 bytes, 4 bytes, none
}

TEST_F(FilesTransferTest, UnreadByteGivesTheByteBackWithoutAnotherRead) {
  constexpr size_t kBlock = kRegularFileBlockSize;
  std::string data(kBlock + 88, 'a');
  // A byte that differs from all others, at the first index of the second block, so that an error
  // of one place at the boundary is seen.
  data[kBlock] = 'B';
  OpenData(data);
  EXPECT_EQ(files_.ReadNextByte(2), 'a');
  files_.UnreadByte(2);  // the very first byte
  EXPECT_EQ(files_.ReadNextByte(2), 'a');
  // Starts at 1 because byte 0 has already been delivered. After the loop the first block is used
  // up, and the next call has to fetch the second.
  for (size_t i = 1; i < kBlock; ++i) files_.ReadNextByte(2);
  EXPECT_EQ(files_.ReadNextByte(2), 'B');  // the first of the second block
  const size_t reads = fake_.CountOf(CallKind::kRead);
  EXPECT_EQ(reads, 2u);
  // The byte given back is the first one of the new block, so it must come from the buffer without
  // going back to the first block.
  files_.UnreadByte(2);
  EXPECT_EQ(files_.ReadNextByte(2), 'B');
  EXPECT_EQ(fake_.CountOf(CallKind::kRead), reads);
}

TEST_F(FilesTransferTest, CtrlZEndsTheDataOfADiskFile) {
  // The third row has its Ctrl-Z as the first byte of the second block, so two reads are needed.
  // In the fourth it is the last byte of the first block, so the end is known after one read and
  // the 100 bytes behind it are never fetched.
  const struct {
    // The bytes after \x1A stand in a literal of their own, because a hex escape takes in every
    // hex digit that follows: written together, "cd" would become part of the escape.
    std::string data;
    std::string delivered;
    size_t reads;
  } kCases[] = {
      {"ab\x1A"
       "cd",
       "ab", 1},
      {"\x1A", "", 1},
      {std::string(kRegularFileBlockSize, 'x') + "\x1A"
                                                 "tail",
       std::string(kRegularFileBlockSize, 'x'), 2},
      {std::string(kRegularFileBlockSize - 1, 'x') + "\x1A" + std::string(100, 'y'),
       std::string(kRegularFileBlockSize - 1, 'x'), 1},
  };
  for (const auto& c : kCases) {
    FakePlatform fake;
    fake.AddFile(kData, c.data);
    Files files(fake);
    files.OpenFile(kData, 2, FileMode::kSequentialReading);
    std::string got;
    for (int byte; (byte = files.ReadNextByte(2)) != kEndOfData;) got += static_cast<char>(byte);
    EXPECT_EQ(got, c.delivered) << c.data.size();
    // The Ctrl-Z is not stepped over: further calls keep giving the end, and the count below shows
    // that they read nothing more.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(files.ReadNextByte(2), kEndOfData);
    EXPECT_EQ(fake.CountOf(CallKind::kRead), c.reads) << c.data.size();
  }
}

// Bytes come from the buffer without a look at the file's record as long
// as nothing but reading and giving back happens; switching between two
// files, giving back at block edges, a Ctrl-Z and a second opening served
// from the kept copy must not change a byte of what is delivered.
TEST_F(FilesTransferTest, DeliveryFollowsTheFileThroughSwitchesAndGivingBack) {
  // The fixed seed gives the same sequence in each run, so a failing round can be repeated.
  std::mt19937 random(512);
  struct Model {
    std::string data;
    size_t end;  // where the delivered data stops
    // Index of the byte to be delivered next; giving a byte back moves it down by one.
    size_t at = 0;
  };
  for (int round = 0; round < 40; ++round) {
    FakePlatform fake;
    Files files(fake);
    Model models[2];
    for (int f = 0; f < 2; ++f) {
      std::string data(200 + random() % 1500, 'x');
      for (char& c : data) c = static_cast<char>('a' + random() % 26);
      if (random() % 2 == 0) data[random() % data.size()] = '\x1A';
      models[f].data = data;
      // find gives npos when there is no Ctrl-Z, and min turns that into the full length.
      models[f].end = std::min(data.find('\x1A'), data.size());
      fake.AddFile(f == 0 ? "/work/A.DAT" : "/work/B.DAT", data);
    }
    // Both passes open the same names in the same mode with a closing between them, so the second
    // is served what the first has kept. The model starts again at 0 and expects the same bytes.
    for (int pass = 0; pass < 2; ++pass) {
      files.OpenFile("/work/A.DAT", 2, FileMode::kSequentialReading);
      files.OpenFile("/work/B.DAT", 3, FileMode::kSequentialReading);
      models[0].at = models[1].at = 0;
      // Kept for each file, since a byte may still be given back after the other file has been
      // read. Clearing it after UnreadByte and at the end of the data means that a byte is never
      // given back twice, nor after kEndOfData.
      bool just_delivered[2] = {false, false};
      for (int step = 0; step < 4000; ++step) {
        const int f = static_cast<int>(random() % 2);
        Model& m = models[f];
        if (just_delivered[f] && random() % 4 == 0) {
          // Index 0 is file number 2 and index 1 is file number 3.
          files.UnreadByte(2 + f);
          --m.at;
          just_delivered[f] = false;
          continue;
        }
        const int byte = files.ReadNextByte(2 + f);
        const int expected = m.at < m.end ? static_cast<unsigned char>(m.data[m.at]) : kEndOfData;
        // Stops at the first difference, because every later byte of that file would probably
        // differ too; the message gives the place to look.
        ASSERT_EQ(byte, expected) << "round " << round << " pass " << pass << " file " << f
                                  << " at " << m.at;
        just_delivered[f] = byte != kEndOfData;
        if (byte != kEndOfData) ++m.at;
      }
      files.CloseAllFiles();
    }
  }
}

TEST_F(FilesTransferTest, CloseAllFilesClosesEverything) {
  OpenTarget("abc");
  OpenData("d");
  files_.CloseAllFiles();
  EXPECT_EQ(fake_.OpenHandleCountWithoutLocks(), 0u);
  EXPECT_EQ(RaisedTextBy([&] { Read(1, 1); }), "Bad file name or number");
  files_.CloseAllFiles();  // nothing left to close
  EXPECT_EQ(fake_.FileContents(kTarget), "abc");
}

TEST_F(FilesTransferTest, FailedClosingStillFreesTheFileNumber) {
  const struct {
    int posix_errno;
    bool device;
    const char* expected;
  } kCases[] = {
      {EIO, false, "Device I/O error"},          {EROFS, false, "Permission denied"},
      {EINVAL, false, "Path/File access error"}, {EINVAL, true, "Device I/O error"},
      {ENOMEDIUM, true, "Device timeout"},       {ENOMEDIUM, false, "Disk not ready"},
  };
  for (const auto& c : kCases) {
    FakePlatform fake;
    const std::string path = c.device ? "/dev/dev" : kTarget;
    if (c.device) {
      fake.AddDevice(path, FakeDevice::CharacterDevice());
    } else {
      fake.AddFile(path, "abc");
    }
    Files files(fake);
    files.OpenFile(path, 1, FileMode::kByteAccess);
    fake.FailOnce(CallKind::kClose, 1, c.posix_errno);
    // The error of the closing reaches the caller, but the handle is gone and number 1 is free.
    // Only the first close is made to fail, and the same path can be opened again under that
    // number.
    EXPECT_EQ(RaisedTextBy([&] { files.CloseAllFiles(); }), c.expected) << c.posix_errno;
    EXPECT_EQ(fake.OpenHandleCountWithoutLocks(), 0u);
    EXPECT_EQ(RaisedTextBy([&] { files.OpenFile(path, 1, FileMode::kByteAccess); }),
              kNothingRaised);
  }
}

TEST_F(FilesTransferTest, ClosingFailureLeavesTheOtherFilesForTheNextClosing) {
  OpenTarget("abc");
  OpenData("d");
  fake_.FailOnce(CallKind::kClose, 1, EIO);
  EXPECT_EQ(RaisedTextBy([&] { files_.CloseAllFiles(); }), "Device I/O error");
  // The closing stopped at the file that failed. That file is released all the same, so the one
  // handle left belongs to the other file, and the next CloseAllFiles closes it without raising
  // the old error again.
  EXPECT_EQ(fake_.OpenHandleCountWithoutLocks(), 1u);
  files_.CloseAllFiles();
  EXPECT_EQ(fake_.OpenHandleCountWithoutLocks(), 0u);
}

}  // namespace
}  // namespace morvit
