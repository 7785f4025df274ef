// OpenFile through the fake platform: disk files in both modes with every
// fall-back and refusal, file numbers, names and devices.

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "services/files/files.h"
#include "testing/fake_platform.h"
#include "testing/raised_by.h"

namespace morvit {
namespace {

// The tests open bare names such as "T.BIN" and check this full path: the fake platform's current
// directory is /work, so a relative name lands there.
constexpr const char* kTarget = "/work/T.BIN";
constexpr const char* kData = "/work/FIX.DAT";

// Gives a test one fake platform and one file service over it. The tests that run a table of cases
// build their own pair per row instead, so that call counts, injected failures and open file
// numbers start afresh.
class FilesOpenTest : public ::testing::Test {
 protected:
  // Returns the raised error's text, or kNothingRaised, so that successes and refusals are checked
  // in the same way.
  std::string Open(const std::string& name, int number, FileMode mode) {
    return RaisedTextBy([&] { files_.OpenFile(name, number, mode); });
  }
  // A one-byte probe of file 1.
  int ProbeTarget(int32_t position) {
    // Starts as 'x' so that a read that left the text alone would show up as 120 and not pass for
    // the 0 of a byte past the end.
    std::string probe(1, 'x');
    files_.ReadBytesAt(1, position, &probe);
    // Through unsigned char, since a plain char may be signed and a byte of 128 or more would come
    // out negative.
    return static_cast<unsigned char>(probe[0]);
  }

  // Declared before files_, which keeps a reference to it: members are destroyed in reverse order,
  // so the platform outlives the service that still has handles to give back.
  FakePlatform fake_;
  Files files_{fake_};
};

TEST_F(FilesOpenTest, ExistingTargetIsOpenedForReadingAndWriting) {
  fake_.AddFile(kTarget, "abc");
  ASSERT_EQ(Open("T.BIN", 1, FileMode::kByteAccess), kNothingRaised);
  // Once for the transfers, once more for the run's lock on it.
  EXPECT_EQ(fake_.CountOf(CallKind::kOpen), 2u);
  EXPECT_EQ(fake_.CountOf(CallKind::kCreate), 0u);
  // Positions count from 1, so 2 replaces the 'b'.
  files_.WriteBytesAt(1, 2, "X");
  EXPECT_EQ(fake_.FileContents(kTarget), "aXc");
}

TEST_F(FilesOpenTest, MissingTargetIsCreatedEmptyClosedAndOpenedAgain) {
  ASSERT_EQ(Open("T.BIN", 1, FileMode::kByteAccess), kNothingRaised);
  std::vector<CallKind> kinds;
  for (const FakeCall& call : fake_.calls()) {
    // Keeps the calls that open, create or close the target itself; calls of other kinds or on
    // other paths would blur the order checked below.
    if ((call.kind == CallKind::kOpen || call.kind == CallKind::kCreate ||
         call.kind == CallKind::kClose) &&
        call.path == kTarget) {
      kinds.push_back(call.kind);
    }
  }
  // In order: the opening that finds nothing, the creation, the closing of the created file's
  // handle, the opening for the transfers, and the one for the lock.
  EXPECT_EQ(kinds, (std::vector<CallKind>{CallKind::kOpen, CallKind::kCreate, CallKind::kClose,
                                          CallKind::kOpen, CallKind::kOpen}));
  EXPECT_EQ(fake_.FileContents(kTarget), "");
  // In an empty file position 1 is already past the end, and such bytes read as 0.
  EXPECT_EQ(ProbeTarget(1), 0);
  files_.CloseAllFiles();
  EXPECT_EQ(fake_.FileContents(kTarget), "");  // left behind on purpose
  // The lock's handle is held to the run's end.
  EXPECT_EQ(fake_.OpenHandleCountWithoutLocks(), 0u);
}

TEST_F(FilesOpenTest, ReadOnlyTargetFallsBackToReadingAndIsRefusedAtItsFirstWrite) {
  fake_.AddFile(kTarget, "abc", /*read_only=*/true);
  ASSERT_EQ(Open("T.BIN", 1, FileMode::kByteAccess), kNothingRaised);
  // Read-write, write-only, read-only, and for the lock.
  EXPECT_EQ(fake_.CountOf(CallKind::kOpen), 4u);
  EXPECT_EQ(ProbeTarget(3), 'c');
  // The opening itself succeeded through the read-only fall-back, so the refusal comes no earlier
  // than the first write.
  EXPECT_EQ(RaisedTextBy([&] { files_.WriteBytesAt(1, 1, "X"); }), "Path/File access error");
  EXPECT_EQ(fake_.FileContents(kTarget), "abc");
}

TEST_F(FilesOpenTest, TargetOnAReadOnlyFileSystemIsRefusedWhenWritten) {
  fake_.AddReadOnlyFileSystem("/ro");
  fake_.AddFile("/ro/T.BIN", "abc");
  ASSERT_EQ(Open("/ro/T.BIN", 1, FileMode::kByteAccess), kNothingRaised);
  EXPECT_EQ(ProbeTarget(1), 'a');
  // A write-protected file system gives another text than the read-only file of the test before,
  // although both targets could be opened and read.
  EXPECT_EQ(RaisedTextBy([&] { files_.WriteBytesAt(1, 1, "X"); }), "Permission denied");
  // A missing target has to be created, which the file system refuses at once, so here the opening
  // raises and not a later write.
  EXPECT_EQ(RaisedTextBy([&] { files_.OpenFile("/ro/NEW", 2, FileMode::kByteAccess); }),
            "Permission denied");
  EXPECT_FALSE(fake_.HasFile("/ro/NEW"));
}

// The byte-access opening, one row per way through it. The failures are
// injected into the n-th Open (or the first Create) on the target's path.
TEST_F(FilesOpenTest, ByteAccessOpeningFailures) {
  // `nth` counts from 1 the calls of this kind on the target's path, including those that fail by
  // themselves. For a missing target, Open 1 is the natural miss and Open 2 is the reopening after
  // the creation.
  struct Fault {
    CallKind kind;
    int nth;
    int posix_errno;
  };
  // Access is tried as read-write, write-only, then read-only. EACCES or EAGAIN moves on to the
  // next try, while an error such as ENOTDIR or EMFILE ends the opening at once. When no try
  // succeeds, the last one's error picks the text: EACCES, EACCES, EBUSY gives "Permission
  // denied", but three times EACCES gives "Path/File access error".
  const struct {
    const char* label;
    bool target_exists;
    std::vector<Fault> faults;
    const char* expected;
    bool target_left;  // a file at the target's path afterwards
  } kCases[] = {
      {"path not found", true, {{CallKind::kOpen, 1, ENOTDIR}}, "Path not found", true},
      {"no handle free", true, {{CallKind::kOpen, 1, EMFILE}}, "Path/File access error", true},
      {"other error", true, {{CallKind::kOpen, 1, EINVAL}}, "Path/File access error", true},
      {"denied to every access",
       true,
       {{CallKind::kOpen, 1, EACCES}, {CallKind::kOpen, 2, EACCES}, {CallKind::kOpen, 3, EACCES}},
       "Path/File access error",
       true},
      {"sharing violation on the last",
       true,
       {{CallKind::kOpen, 1, EACCES}, {CallKind::kOpen, 2, EACCES}, {CallKind::kOpen, 3, EBUSY}},
       "Permission denied",
       true},
      {"lock violation",
       true,
       {{CallKind::kOpen, 1, EAGAIN}, {CallKind::kOpen, 2, EAGAIN}, {CallKind::kOpen, 3, EAGAIN}},
       "Permission denied",
       true},
      {"write-only after read-write", true, {{CallKind::kOpen, 1, EACCES}}, kNothingRaised, true},
      {"device failure", true, {{CallKind::kOpen, 1, EIO}}, "Device I/O error", true},
      {"disk not ready", true, {{CallKind::kOpen, 1, ENOMEDIUM}}, "Disk not ready", true},
      {"creation finds no room", false, {{CallKind::kCreate, 1, ENOSPC}}, "Too many files", false},
      {"creation denied", false, {{CallKind::kCreate, 1, EACCES}}, "Path/File access error", false},
      {"creation misses", false, {{CallKind::kCreate, 1, ENOENT}}, "File not found", false},
      {"creation without a handle",
       false,
       {{CallKind::kCreate, 1, EMFILE}},
       "Path/File access error",
       false},
      {"creation write-protected",
       false,
       {{CallKind::kCreate, 1, EROFS}},
       "Permission denied",
       false},
      {"reopening misses", false, {{CallKind::kOpen, 2, ENOENT}}, "File not found", true},
      {"reopening fails", false, {{CallKind::kOpen, 2, EMFILE}}, "Path/File access error", true},
      {"reopening denied, then write-only",
       false,
       {{CallKind::kOpen, 2, EACCES}},
       kNothingRaised,
       true},
      {"closing after the creation fails",
       false,
       {{CallKind::kClose, 1, EIO}},
       "Device I/O error",
       true},
  };
  for (const auto& c : kCases) {
    FakePlatform fake;
    if (c.target_exists) fake.AddFile(kTarget, "abc");
    for (const Fault& fault : c.faults) {
      fake.Inject(Injection::Fail(fault.kind, fault.posix_errno).At(fault.nth).OnPath(kTarget));
    }
    Files files(fake);
    EXPECT_EQ(RaisedTextBy([&] { files.OpenFile("T.BIN", 1, FileMode::kByteAccess); }), c.expected)
        << c.label;
    // In the rows where the reopening or the closing fails, the file is already created and stays
    // on disk: a failed opening does not remove it.
    EXPECT_EQ(fake.HasFile(kTarget), c.target_left) << c.label;
    // Made a std::string so that the texts are compared; two C strings would compare by address.
    if (c.expected == std::string(kNothingRaised)) {
      EXPECT_EQ(fake.OpenHandleCountWithoutLocks(), 1u) << c.label;
    } else {
      // The Files object is still alive here, so the failed opening itself must have closed its
      // handles; its destructor has not run yet.
      EXPECT_EQ(fake.OpenHandleCountWithoutLocks(), 0u) << c.label;
    }
  }
}

TEST_F(FilesOpenTest, MissingDirectoryIsPathNotFoundForEitherFile) {
  EXPECT_EQ(Open("NODIR\\T.BIN", 1, FileMode::kByteAccess), "Path not found");
  EXPECT_EQ(Open("NODIR\\FIX.DAT", 2, FileMode::kSequentialReading), "Path not found");
  // A missing directory is told apart from a missing file, so byte access does not go on to create
  // the target.
  EXPECT_EQ(fake_.CountOf(CallKind::kCreate), 0u);
}

TEST_F(FilesOpenTest, BothFilesMissing) {
  ASSERT_EQ(Open("T.BIN", 1, FileMode::kByteAccess), kNothingRaised);
  // Sequential reading does not create what it misses, and its failure leaves the target created
  // just before in place.
  EXPECT_EQ(Open("FIX.DAT", 2, FileMode::kSequentialReading), "File not found");
  EXPECT_TRUE(fake_.HasFile(kTarget));
  EXPECT_FALSE(fake_.HasFile(kData));
}

TEST_F(FilesOpenTest, SequentialOpeningFailures) {
  // Without a free handle (EMFILE) or with EINVAL the text here is "File not found", where byte
  // access says "Path/File access error" for the same two errors.
  const struct {
    bool data_exists;
    int posix_errno;  // injected into the opening; 0 for none
    const char* expected;
  } kCases[] = {
      {false, 0, "File not found"},       {true, ENOENT, "File not found"},
      {true, EMFILE, "File not found"},   {true, EINVAL, "File not found"},
      {true, ENOTDIR, "Path not found"},  {true, EACCES, "Path/File access error"},
      {true, EBUSY, "Permission denied"}, {true, EAGAIN, "Permission denied"},
      {true, EIO, "Device I/O error"},    {true, EMEDIUMTYPE, "Disk-media error"},
      {true, 0, kNothingRaised},
  };
  for (const auto& c : kCases) {
    FakePlatform fake;
    if (c.data_exists) fake.AddFile(kData, "x");
    if (c.posix_errno != 0) fake.FailOnce(CallKind::kOpen, 1, c.posix_errno);
    Files files(fake);
    EXPECT_EQ(RaisedTextBy([&] { files.OpenFile("FIX.DAT", 2, FileMode::kSequentialReading); }),
              c.expected)
        << c.posix_errno;
    EXPECT_EQ(fake.CountOf(CallKind::kCreate), 0u) << c.posix_errno;
    // One attempt even when access is denied: sequential reading has no other access to fall back
    // to, and it takes no lock on the file.
    EXPECT_EQ(fake.CountOf(CallKind::kOpen), 1u) << c.posix_errno;
  }
}

TEST_F(FilesOpenTest, FileNumbers) {
  fake_.AddFile(kTarget, "abc");
  // 0 and 256 lie just outside the valid numbers, 1 to 255.
  for (int number : {0, 256, -1, 32767}) {
    EXPECT_EQ(Open("T.BIN", number, FileMode::kByteAccess), "Bad file name or number") << number;
  }
  // The name is judged first.
  EXPECT_EQ(Open("A*.EXE", 0, FileMode::kByteAccess), "Bad file name");
  EXPECT_EQ(fake_.CountOf(CallKind::kOpen), 0u);

  ASSERT_EQ(Open("T.BIN", 255, FileMode::kByteAccess), kNothingRaised);
  // No file OTHER exists, so "File already open" instead of "File not found" shows that the number
  // is checked before the file is looked for.
  EXPECT_EQ(Open("OTHER", 255, FileMode::kSequentialReading), "File already open");
  // Only the number counts: the same file under another number is fine.
  EXPECT_EQ(Open("T.BIN", 1, FileMode::kSequentialReading), kNothingRaised);
  EXPECT_EQ(files_.ReadNextByte(1), 'a');
  files_.CloseAllFiles();
  // Closing freed number 255 for a new opening.
  EXPECT_EQ(Open("T.BIN", 255, FileMode::kByteAccess), kNothingRaised);
}

TEST_F(FilesOpenTest, RefusedNamesOpenAndCreateNothing) {
  for (const char* name : {"A*.EXE", "A,B", "A+B", "a.b.c", "C:..\\..\\..\\X", ".hidden"}) {
    for (FileMode mode : {FileMode::kByteAccess, FileMode::kSequentialReading}) {
      FakePlatform fake;
      Files files(fake);
      EXPECT_EQ(RaisedTextBy([&] { files.OpenFile(name, 1, mode); }), "Bad file name") << name;
      // Byte access creates a missing file, so a count of 0 shows that the name was refused before
      // the platform was asked for anything of that sort.
      EXPECT_EQ(fake.CountOf(CallKind::kOpen) + fake.CountOf(CallKind::kCreate), 0u) << name;
    }
  }
}

TEST_F(FilesOpenTest, NamesReachThePlatformWholeAndAsTyped) {
  ASSERT_EQ(Open("ABCDEFGHIJ", 1, FileMode::kByteAccess), kNothingRaised);
  // Sub was never added to the fake, yet the name still comes out as /work/RECORDS.TEXT. Neither
  // the ten-letter name above nor the four-letter extension here is cut short.
  ASSERT_EQ(Open("Sub/../RECORDS.TEXT", 3, FileMode::kByteAccess), kNothingRaised);
  EXPECT_TRUE(fake_.HasFile("/work/ABCDEFGHIJ"));
  EXPECT_TRUE(fake_.HasFile("/work/RECORDS.TEXT"));
}

TEST_F(FilesOpenTest, CurrentDirectoryThatCannotBeToldIsDeviceUnavailable) {
  // A relative name cannot become a full path without the current directory, so the opening ends
  // before any file is created.
  fake_.FailOnce(CallKind::kCurrentDirectory, 1, EIO);
  EXPECT_EQ(Open("T.BIN", 1, FileMode::kByteAccess), "Device unavailable");
  EXPECT_EQ(fake_.CountOf(CallKind::kCreate), 0u);
}

TEST_F(FilesOpenTest, CaseBlindLookup) {
  fake_.AddFile("/work/Data/Fix.Dat", "1");
  fake_.AddFile("/work/PROG.EXE", "P");
  fake_.AddFile("/work/Twin.dat", "a");
  fake_.AddFile("/work/TWIN.DAT", "b");

  ASSERT_EQ(Open("prog.exe", 1, FileMode::kByteAccess), kNothingRaised);
  // 'P' proves that PROG.EXE was found; had a new prog.exe been created, the probe would give 0.
  EXPECT_EQ(ProbeTarget(1), 'P');
  // Case is ignored in the directory part too: DATA finds Data, and FIX.DAT finds Fix.Dat.
  ASSERT_EQ(Open("DATA\\FIX.DAT", 2, FileMode::kSequentialReading), kNothingRaised);
  EXPECT_EQ(files_.ReadNextByte(2), '1');
  files_.CloseAllFiles();

  // Two spellings, neither as typed: refused before anything is opened.
  fake_.ClearCallLog();
  EXPECT_EQ(Open("twin.dat", 1, FileMode::kByteAccess), "Bad file name");
  EXPECT_EQ(Open("Twin.Dat", 2, FileMode::kSequentialReading), "Bad file name");
  EXPECT_EQ(fake_.CountOf(CallKind::kOpen) + fake_.CountOf(CallKind::kCreate), 0u);
  // The exact spelling is used when it exists.
  EXPECT_EQ(Open("TWIN.DAT", 1, FileMode::kByteAccess), kNothingRaised);
  // 'b' is the content of TWIN.DAT; Twin.dat, which also matches when case is ignored, holds 'a'.
  EXPECT_EQ(ProbeTarget(1), 'b');
  files_.CloseAllFiles();

  // A target missing under every spelling is created as typed, in the
  // directory found ignoring case.
  ASSERT_EQ(Open("data\\New.Bin", 1, FileMode::kByteAccess), kNothingRaised);
  EXPECT_TRUE(fake_.HasFile("/work/Data/New.Bin"));
}

TEST_F(FilesOpenTest, DeviceTable) {
  // The rows with COM names pin the order of the checks. Settings are judged first: "COM2:fast" is
  // a bad name even though port 2 does not exist. The port comes next: "COM2:" for byte access is
  // unavailable, not a bad mode. The mode comes last, as for "COM1:9600,N,8,1".
  const struct {
    const char* name;
    FileMode mode;
    const char* expected;
  } kCases[] = {
      {"KYBD:", FileMode::kByteAccess, "Bad file mode"},
      {"kybd:", FileMode::kSequentialReading, kNothingRaised},
      {"SCRN:", FileMode::kByteAccess, "Bad file mode"},
      {"scrn:", FileMode::kSequentialReading, "Bad file mode"},
      {"CONS:", FileMode::kByteAccess, "Bad file mode"},
      {"Cons:", FileMode::kSequentialReading, "Bad file mode"},
      {"LPT1:", FileMode::kByteAccess, "Bad file mode"},
      {"lpt2:", FileMode::kSequentialReading, "Bad file mode"},
      {"LPT3:", FileMode::kByteAccess, "Bad file mode"},
      {"PIPE:", FileMode::kByteAccess, "Device unavailable"},
      {"pipe:", FileMode::kSequentialReading, "Device unavailable"},
      {"COM1:9600,N,8,1", FileMode::kByteAccess, "Bad file mode"},
      {"COM1:", FileMode::kSequentialReading, kNothingRaised},
      {"COM2:", FileMode::kSequentialReading, "Device unavailable"},  // no such port
      {"COM2:", FileMode::kByteAccess, "Device unavailable"},
      {"COM1:9600,N,8,1,X", FileMode::kSequentialReading, "Bad file name"},
      {"COM2:fast", FileMode::kByteAccess, "Bad file name"},
  };
  for (const auto& c : kCases) {
    FakePlatform fake;
    fake.AddSerialPort(1, "S");
    Files files(fake);
    EXPECT_EQ(RaisedTextBy([&] { files.OpenFile(c.name, 1, c.mode); }), c.expected) << c.name;
    // Devices are reached through other platform calls than files, so these counts stay 0 even in
    // the rows that succeed.
    EXPECT_EQ(fake.CountOf(CallKind::kOpen) + fake.CountOf(CallKind::kCreate), 0u) << c.name;
    // Locks are counted here as well, so 1 means the device's own handle and nothing beside it.
    // COM1 refused for byte access must leave 0, although its port was opened first.
    EXPECT_EQ(fake.OpenHandleCount(), c.expected == std::string(kNothingRaised) ? 1u : 0u)
        << c.name;
  }
}

TEST_F(FilesOpenTest, KeyboardIsReadRawWithoutAnEndMark) {
  // \x1A is Ctrl-Z, which ends the data of a disk file; from the keyboard it has to arrive as an
  // ordinary byte, with the return after it.
  fake_.SetKeyboardInput("1,\x1A\r");
  std::string echoed;
  files_.SetEchoTypedKeys([&](std::string_view keys) { echoed += keys; });
  ASSERT_EQ(Open("KYBD:", 2, FileMode::kSequentialReading), kNothingRaised);
  // Raw mode is set by the opening, before the first key is read.
  EXPECT_EQ(fake_.terminals_in_raw_mode(), std::set<std::string>{FakePlatform::kKeyboardPath});
  std::string got;
  for (int byte; (byte = files_.ReadNextByte(2)) != kEndOfData;) got += static_cast<char>(byte);
  EXPECT_EQ(got, "1,\x1A\r");
  EXPECT_EQ(echoed, got) << "every key shown as it is typed";
  // The echo gets the bytes of one read at a time, so reads of one byte are what show the keys
  // singly.
  for (const FakeCall& call : fake_.CallsOf(CallKind::kRead)) EXPECT_EQ(call.size, 1u);
  files_.CloseAllFiles();
  EXPECT_EQ(fake_.OpenHandleCountWithoutLocks(), 0u);
}

TEST_F(FilesOpenTest, ReadsThatMayWaitAreAnnouncedFirst) {
  // A read of a character device may wait for input for ever; a read of
  // a disk file does not.
  fake_.SetKeyboardInput("ab");
  fake_.AddFile(kData, "xyz");
  int announced = 0;
  files_.SetBeforeWaiting([&] { ++announced; });
  ASSERT_EQ(Open(kData, 3, FileMode::kSequentialReading), kNothingRaised);
  // Reads up to and including the end, so that the read that finds no more data is covered by the
  // count of 0 below as well.
  while (files_.ReadNextByte(3) != kEndOfData) {
  }
  EXPECT_EQ(announced, 0);
  ASSERT_EQ(Open("KYBD:", 2, FileMode::kSequentialReading), kNothingRaised);
  EXPECT_EQ(files_.ReadNextByte(2), 'a');
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(files_.ReadNextByte(2), 'b');
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(files_.ReadNextByte(2), kEndOfData);
  // The read that finds the end is announced too: whether a key will come is not known until the
  // read returns.
  EXPECT_EQ(announced, 3);
  files_.CloseAllFiles();
  EXPECT_EQ(fake_.OpenHandleCountWithoutLocks(), 0u);
}

TEST_F(FilesOpenTest, KeyboardFailures) {
  {
    FakePlatform fake;
    fake.SetKeyboardPresent(false);
    Files files(fake);
    EXPECT_EQ(RaisedTextBy([&] { files.OpenFile("KYBD:", 2, FileMode::kSequentialReading); }),
              "Device unavailable");
  }
  {
    FakePlatform fake;
    // The keyboard is already open when setting raw mode fails, so this way out has a handle and a
    // file number to give back.
    fake.FailOnce(CallKind::kSetRawMode, 1, EIO);
    Files files(fake);
    EXPECT_EQ(RaisedTextBy([&] { files.OpenFile("KYBD:", 2, FileMode::kSequentialReading); }),
              "Device I/O error");
    EXPECT_EQ(fake.OpenHandleCountWithoutLocks(), 0u);
    // The number is free again.
    EXPECT_EQ(RaisedTextBy([&] { files.OpenFile("KYBD:", 2, FileMode::kSequentialReading); }),
              kNothingRaised);
  }
}

TEST_F(FilesOpenTest, SerialPortIsSetUpFromItsSettings) {
  fake_.AddSerialPort(2, "7,\x1A");
  // The settings are speed, parity, data bits and stop bits in that order; the lower-case parity
  // letter is stored as 'O'.
  ASSERT_EQ(Open("com2:1200,o,7,2", 2, FileMode::kSequentialReading), kNothingRaised);
  // Must be an ASSERT: the lines below dereference the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(fake_.serial_settings(2).has_value());
  EXPECT_EQ(fake_.serial_settings(2)->speed, 1200);
  EXPECT_EQ(fake_.serial_settings(2)->parity, 'O');
  EXPECT_EQ(fake_.serial_settings(2)->data_bits, 7);
  EXPECT_EQ(fake_.serial_settings(2)->stop_bits, 2);
  EXPECT_EQ(files_.ReadNextByte(2), '7');
  EXPECT_EQ(files_.ReadNextByte(2), ',');
  EXPECT_EQ(files_.ReadNextByte(2), 26);  // no end mark on a device
  EXPECT_EQ(files_.ReadNextByte(2), kEndOfData);

  // Refused for byte access, but only after the port was set up.
  fake_.AddSerialPort(1);
  // The mode is refused after the settings were applied, which is why the speed of 300 can be seen
  // on the port below.
  EXPECT_EQ(Open("COM1:300,N,8,1", 1, FileMode::kByteAccess), "Bad file mode");
  ASSERT_TRUE(fake_.serial_settings(1).has_value());
  EXPECT_EQ(fake_.serial_settings(1)->speed, 300);
  EXPECT_EQ(fake_.OpenHandleCount(), 1u);  // file 2 only
}

TEST_F(FilesOpenTest, NamesTheSystemTakesForCharacterDevices) {
  fake_.AddDevice("/dev/null", FakeDevice::CharacterDevice());
  fake_.AddDevice("/dev/pts/3", FakeDevice::Terminal("ab\x1A"));
  ASSERT_EQ(Open("/dev/null", 1, FileMode::kByteAccess), kNothingRaised);
  // The null device has no data to give, so the byte reads as 0, like one past the end of a file.
  EXPECT_EQ(ProbeTarget(5), 0);
  EXPECT_EQ(RaisedTextBy([&] { files_.WriteBytesAt(1, 9, "xy"); }), kNothingRaised);
  // The position 9 has no effect on a device: the two bytes arrive as they are, with no padding
  // before them.
  EXPECT_EQ(fake_.DeviceOutput("/dev/null"), "xy");
  EXPECT_TRUE(fake_.terminals_in_raw_mode().empty());  // no raw mode to set

  // Backslashes are taken as slashes here too, so this name reaches /dev/pts/3 and is treated as
  // the terminal it is.
  ASSERT_EQ(Open("\\dev\\pts\\3", 2, FileMode::kSequentialReading), kNothingRaised);
  EXPECT_EQ(fake_.terminals_in_raw_mode(), std::set<std::string>{"/dev/pts/3"});
  EXPECT_EQ(files_.ReadNextByte(2), 'a');
  EXPECT_EQ(files_.ReadNextByte(2), 'b');
  EXPECT_EQ(files_.ReadNextByte(2), 26);
  EXPECT_EQ(files_.ReadNextByte(2), kEndOfData);
  for (const FakeCall& call : fake_.CallsOf(CallKind::kRead)) EXPECT_EQ(call.size, 1u);
  files_.CloseAllFiles();

  fake_.FailOnce(CallKind::kSetRawMode, 1, EIO);
  // A terminal opened by its path fails with the same text as KYBD: does, and likewise leaves no
  // handle open.
  EXPECT_EQ(Open("/dev/pts/3", 2, FileMode::kSequentialReading), "Device I/O error");
  EXPECT_EQ(fake_.OpenHandleCountWithoutLocks(), 0u);
}

TEST_F(FilesOpenTest, DeviceInformationThatFailsClosesTheHandle) {
  fake_.AddFile(kTarget, "abc");
  // The device information is asked for once the file is open, so a failure here has a handle to
  // close.
  fake_.FailOnce(CallKind::kDeviceInfo, 1, EIO);
  EXPECT_EQ(Open("T.BIN", 1, FileMode::kByteAccess), "Device I/O error");
  EXPECT_EQ(fake_.OpenHandleCountWithoutLocks(), 0u);
  // The injected failure is used up by now; that number 1 can be opened again shows that the
  // failed opening did not keep it.
  EXPECT_EQ(Open("T.BIN", 1, FileMode::kByteAccess), kNothingRaised);
}

}  // namespace
}  // namespace morvit
