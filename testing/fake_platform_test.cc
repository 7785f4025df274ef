/*
 * Pins down how the in-memory fake platform answers file, device, terminal and process calls, so
 * that code tested against it meets predictable outcomes. GoogleTest builds a new fixture for each
 * FakePlatformTest case, so files, handles, injections and the call log start afresh there. A test
 * typically opens a path, works through the returned handle, then compares the fake's own record
 * of contents, byte counts or calls. Errors come back as a PlatformError that holds an errno value
 * beside its DOS translation, and a test compares whichever part matters. Failures are injected
 * before the call they should hit. The last tests use MemoryPlatform directly, for path resolution
 * and for what Reset clears.
 */
#include "testing/fake_platform.h"

#include <cerrno>
#include <string>
#include <vector>

#include "gtest/gtest-spi.h"
#include "gtest/gtest.h"

namespace morvit {
namespace {

using D = DosErrorCode;
using F = DeviceFailure;

// A small tree shared by the tests below.
class FakePlatformTest : public ::testing::Test {
 protected:
  // Relative names in the tests resolve against /work without any call to set it, because that is
  // the fake's starting directory; the Names test checks this. Changing these files also changes
  // the directory listings and byte counts expected below.
  FakePlatformTest() {
    fake_.AddFile("/work/data.bin", "abcdef");
    fake_.AddFile("/work/locked.bin", "xyz", /*read_only=*/true);
    fake_.AddDirectory("/work/sub");
    fake_.AddReadOnlyFileSystem("/rom");
    fake_.AddFile("/rom/image.bin", "rom");
    fake_.AddDevice("/dev/null", FakeDevice::CharacterDevice());
  }

  // Uses EXPECT rather than ASSERT because a GoogleTest ASSERT needs a function returning void. A
  // failed opening is therefore reported here, and the test goes on with the handle that Open left
  // behind.
  Handle MustOpen(const std::string& path, Access access) {
    Handle handle = kNoHandle;
    PlatformError error = fake_.Open(path, access, &handle);
    EXPECT_TRUE(error.ok()) << path << " errno " << error.posix_errno;
    return handle;
  }

  // Writes `bytes` at `offset`; returns the bytes moved.
  size_t Write(Handle handle, int64_t offset, const std::string& bytes, PlatformError* error) {
    // Starts at a count that none of the tests expects, so a call that forgets to set it on
    // failure shows up as 99 instead of passing for zero.
    size_t moved = 99;
    *error = fake_.WriteAt(handle, offset, bytes.data(), bytes.size(), &moved);
    return moved;
  }

  // Returns just the bytes the platform says it moved, so a short read gives a short string and a
  // refused read gives an empty one. The error goes out separately, since an empty result can also
  // mean the end of the file.
  std::string ReadAt(Handle handle, int64_t offset, size_t n, PlatformError* error) {
    std::string buffer(n, '?');
    size_t moved = 99;
    *error = fake_.ReadAt(handle, offset, buffer.data(), n, &moved);
    // If the call left the count at 99, this would grow the string instead of cutting it, and the
    // caller's comparison would fail.
    buffer.resize(moved);
    return buffer;
  }

  FakePlatform fake_;
};

// A missing last part gives kFileNotFound, while a missing or non-directory part before it gives
// kPathNotFound: compare /work/missing.bin with /work/nodir/missing.bin. For creation, an existing
// name is noticed before the read-only file system is, so /rom/image.bin reports no device failure
// while /rom/new.bin reports kWriteProtected.
TEST_F(FakePlatformTest, OpeningOutcomes) {
  enum Op { kOpen, kCreate };
  struct Case {
    Op op;
    const char* path;
    // Used by the kOpen rows alone. Create takes no access argument, so the kWrite in the kCreate
    // rows has no effect.
    Access access;
    D code;
    F failure;
  } cases[] = {
      {kOpen, "/work/data.bin", Access::kReadWrite, D::kNoError, F::kNone},
      {kOpen, "data.bin", Access::kRead, D::kNoError, F::kNone},
      {kOpen, "sub/../data.bin", Access::kWrite, D::kNoError, F::kNone},
      {kOpen, "/work/missing.bin", Access::kReadWrite, D::kFileNotFound, F::kNone},
      {kOpen, "/work/nodir/missing.bin", Access::kRead, D::kPathNotFound, F::kNone},
      {kOpen, "/nodir/deeper/missing.bin", Access::kRead, D::kPathNotFound, F::kNone},
      {kOpen, "/work/data.bin/inner", Access::kRead, D::kPathNotFound, F::kNone},
      {kOpen, "", Access::kRead, D::kFileNotFound, F::kNone},
      {kOpen, "/work/locked.bin", Access::kReadWrite, D::kAccessDenied, F::kNone},
      {kOpen, "/work/locked.bin", Access::kWrite, D::kAccessDenied, F::kNone},
      {kOpen, "/work/locked.bin", Access::kRead, D::kNoError, F::kNone},
      {kOpen, "/work/sub", Access::kReadWrite, D::kAccessDenied, F::kNone},
      {kOpen, "/work/sub", Access::kRead, D::kNoError, F::kNone},
      // On a read-only file system an opening for writing falls back to
      // reading; the refusal comes at the first write.
      {kOpen, "/rom/image.bin", Access::kReadWrite, D::kNoError, F::kNone},
      {kOpen, "/dev/null", Access::kReadWrite, D::kNoError, F::kNone},
      {kCreate, "/work/new.bin", Access::kWrite, D::kNoError, F::kNone},
      // Whatever exists already (EEXIST).
      {kCreate, "/work/data.bin", Access::kWrite, D::kOtherError, F::kNone},
      {kCreate, "/work/locked.bin", Access::kWrite, D::kOtherError, F::kNone},
      {kCreate, "/work/sub", Access::kWrite, D::kOtherError, F::kNone},
      {kCreate, "/work/nodir/new.bin", Access::kWrite, D::kPathNotFound, F::kNone},
      {kCreate, "/work/data.bin/new.bin", Access::kWrite, D::kPathNotFound, F::kNone},
      {kCreate, "/rom/new.bin", Access::kWrite, D::kOtherError, F::kWriteProtected},
      {kCreate, "/rom/image.bin", Access::kWrite, D::kOtherError, F::kNone},
  };
  for (const Case& c : cases) {
    // A value that is neither kNoHandle nor expected from the fake, so the check in the failing
    // branch proves that the call itself overwrote it.
    Handle handle = 1234;
    PlatformError error =
        c.op == kOpen ? fake_.Open(c.path, c.access, &handle) : fake_.Create(c.path, &handle);
    EXPECT_EQ(error.code, c.code) << c.path;
    EXPECT_EQ(error.failure, c.failure) << c.path;
    if (error.ok()) {
      EXPECT_GE(handle, 0) << c.path;
      EXPECT_TRUE(fake_.Close(handle).ok()) << c.path;
    } else {
      EXPECT_EQ(handle, kNoHandle) << c.path;
    }
  }
  // Successful rows have closed their handles, so anything left here would belong to an opening
  // that reported failure yet kept a handle.
  EXPECT_EQ(fake_.OpenHandleCount(), 0u);
}

TEST_F(FakePlatformTest, CreateMakesAnEmptyFileAndRefusesAnExistingOne) {
  Handle handle = kNoHandle;
  EXPECT_EQ(fake_.Create("/work/data.bin", &handle).posix_errno, EEXIST);
  // A refused creation must leave the old bytes alone; emptying the file before finding that it
  // exists would show here.
  EXPECT_EQ(fake_.FileContents("/work/data.bin"), "abcdef");
  ASSERT_TRUE(fake_.Create("/work/new.bin", &handle).ok());
  EXPECT_EQ(fake_.FileContents("/work/new.bin"), "");
  // A created handle is for writing only.
  PlatformError error;
  EXPECT_EQ(ReadAt(handle, 0, 1, &error), "");
  EXPECT_EQ(error.posix_errno, EBADF);
}

// As the system does it: names made in a folder are new and private, a
// renaming never replaces, a second handle meets a lock as another
// process's would.
TEST_F(FakePlatformTest, FoldersStatusAndLocks) {
  Handle folder = kNoHandle;
  // OpenFolder insists on a directory, whereas Open with read access accepts either kind.
  EXPECT_EQ(fake_.OpenFolder("/work/data.bin", &folder).posix_errno, ENOTDIR);
  ASSERT_TRUE(fake_.OpenFolder("/work", &folder).ok());
  std::string name;
  Handle handle = kNoHandle;
  ASSERT_TRUE(fake_.CreateInFolder(folder, "data.bin.new-", &name, &handle).ok());
  // The name handed back is the bare one, without its folder, and can be passed straight to the
  // other folder calls. The log holds the full path, hence the added "/work/".
  EXPECT_EQ(fake_.CallsOf(CallKind::kCreateInFolder).back().path, "/work/" + name);
  FileStatus status;
  ASSERT_TRUE(fake_.GetFileStatus(handle, &status).ok());
  // Octal 0600 lets the owner read and write and gives nobody else access.
  EXPECT_EQ(status.permissions, 0600u);
  EXPECT_EQ(status.owner, MemoryPlatform::kDefaultUser);
  fake_.Close(handle);
  // Rename and ReplaceInFolder would take over the existing name; this call refuses with EEXIST.
  // Both files stay as they were, which the next successful renaming of the same source relies on.
  EXPECT_EQ(fake_.RenameInFolder(folder, name, "data.bin").posix_errno, EEXIST);
  EXPECT_EQ(fake_.FileContents("/work/data.bin"), "abcdef");
  ASSERT_TRUE(fake_.RenameInFolder(folder, name, "moved").ok());
  EXPECT_TRUE(fake_.HasFile("/work/moved"));
  ASSERT_TRUE(fake_.OpenInFolder(folder, "moved", &handle).ok());
  fake_.Close(handle);
  EXPECT_EQ(fake_.OpenInFolder(folder, "missing", &handle).posix_errno, ENOENT);
  ASSERT_TRUE(fake_.RemoveInFolder(folder, "moved").ok());
  EXPECT_FALSE(fake_.HasFile("/work/moved"));
  // A folder's handle answers a status request just as a file's does, with the kind telling them
  // apart.
  ASSERT_TRUE(fake_.GetFileStatus(folder, &status).ok());
  EXPECT_EQ(status.kind, FileKind::kDirectory);
  fake_.Close(folder);

  ASSERT_TRUE(fake_.MakePrivateFolder("/work/private").ok());
  EXPECT_TRUE(fake_.HasDirectory("/work/private"));
  // Asking again for a folder that is already there succeeds, so callers need no check beforehand.
  // A missing parent is not made for them: /nowhere/private fails.
  EXPECT_TRUE(fake_.MakePrivateFolder("/work/private").ok());
  EXPECT_FALSE(fake_.MakePrivateFolder("/nowhere/private").ok());

  // Locks belong to handles, not to the process, so two openings of one file are enough to make
  // them compete.
  const Handle first = MustOpen("/work/data.bin", Access::kRead);
  const Handle second = MustOpen("/work/data.bin", Access::kRead);
  bool taken = false;
  ASSERT_TRUE(fake_.LockFile(first, LockMode::kShared, &taken).ok());
  EXPECT_TRUE(taken);
  // A lock held elsewhere is not an error: the call succeeds and reports the refusal through
  // taken. Callers have to look at both.
  ASSERT_TRUE(fake_.LockFile(second, LockMode::kExclusive, &taken).ok());
  EXPECT_FALSE(taken);
  // Two handles are open and the first holds the shared lock, which leaves one without.
  EXPECT_EQ(fake_.OpenHandleCountWithoutLocks(), 1u);
  // Closing a handle gives up its lock, with no separate unlocking call. The same exclusive
  // request that was refused above is granted afterwards.
  fake_.Close(first);
  ASSERT_TRUE(fake_.LockFile(second, LockMode::kExclusive, &taken).ok());
  EXPECT_TRUE(taken);
  fake_.Close(second);
  EXPECT_EQ(fake_.OpenHandleCount(), 0u);
}

TEST_F(FakePlatformTest, SymbolicLinksAreSeenInTheirFolderAndFollowedByPath) {
  // Named relative to the current folder, as a caller may; a link to
  // nothing gets its folder made.
  fake_.SetCurrentDirectory("/work");
  // The number becomes the link's owner, as the status calls below read it back. The bytes of
  // data.bin remain reachable behind the link.
  fake_.memory().SetSymbolicLink("data.bin", 2000);
  fake_.memory().SetSymbolicLink("/elsewhere/dangling", 0);
  Handle folder = kNoHandle;
  ASSERT_TRUE(fake_.OpenFolder("/work", &folder).ok());
  Handle handle = kNoHandle;
  // Through the folder the link itself is met: opening it is refused with ELOOP, and its status
  // reports a symbolic link. The same name opened by path further down is followed and yields the
  // file's bytes.
  EXPECT_EQ(fake_.OpenInFolder(folder, "data.bin", &handle).posix_errno, ELOOP);
  FileStatus status;
  ASSERT_TRUE(fake_.GetStatusInFolder(folder, "data.bin", &status).ok());
  EXPECT_EQ(status.kind, FileKind::kSymbolicLink);
  EXPECT_EQ(status.owner, 2000u);
  fake_.Close(folder);
  handle = MustOpen("/work/data.bin", Access::kRead);
  PlatformError error;
  EXPECT_EQ(ReadAt(handle, 0, 6, &error), "abcdef");
  fake_.Close(handle);

  ASSERT_TRUE(fake_.OpenFolder("/elsewhere", &folder).ok());
  ASSERT_TRUE(fake_.GetStatusInFolder(folder, "dangling", &status).ok());
  EXPECT_EQ(status.kind, FileKind::kSymbolicLink);
  EXPECT_EQ(status.owner, 0u);
  fake_.Close(folder);
  // Opening for writing does not create the missing target of a link; it reports ENOENT, as for
  // any absent file.
  EXPECT_EQ(fake_.Open("/elsewhere/dangling", Access::kWrite, &handle).posix_errno, ENOENT);
}

TEST_F(FakePlatformTest, HandlesAreSmallAndReused) {
  Handle first = MustOpen("/work/data.bin", Access::kRead);
  Handle second = MustOpen("/work/data.bin", Access::kRead);
  // Both name the same file, yet each opening has its own number, so positions and locks can
  // differ between them.
  EXPECT_NE(first, second);
  EXPECT_LT(first, 20);
  EXPECT_LT(second, 20);
  ASSERT_TRUE(fake_.Close(first).ok());
  // The number just released is handed out again, here for a different path. Code that keeps a
  // handle after Close may therefore reach another file by it.
  EXPECT_EQ(MustOpen("/work/sub", Access::kRead), first);
  EXPECT_EQ(fake_.OpenHandleCount(), 2u);

  // No opening returned this number, so closing it gives EBADF and releases nothing.
  PlatformError error = fake_.Close(777);
  EXPECT_EQ(error.posix_errno, EBADF);
}

TEST_F(FakePlatformTest, PositionedTransfers) {
  Handle handle = MustOpen("/work/data.bin", Access::kReadWrite);
  PlatformError error;
  // The file holds six bytes. Asking for ten at offset 4 gives the two that remain, and reading at
  // the end (6) or well beyond it (100) gives none. The error checked afterwards is that of the
  // last read: passing the end is no failure.
  EXPECT_EQ(ReadAt(handle, 2, 3, &error), "cde");
  EXPECT_EQ(ReadAt(handle, 4, 10, &error), "ef");
  EXPECT_EQ(ReadAt(handle, 6, 1, &error), "");
  EXPECT_EQ(ReadAt(handle, 100, 1, &error), "");
  EXPECT_TRUE(error.ok());

  // Offset 5 is the last byte, so X replaces the f and Y makes the file seven bytes long.
  EXPECT_EQ(Write(handle, 5, "XY", &error), 2u);
  EXPECT_EQ(fake_.FileContents("/work/data.bin"), "abcdeXY");
  // The file ends at 7, so writing at 9 fills bytes 7 and 8 with zeros and brings the size to 10.
  // The expected string is given its length because it contains zero bytes, at which a plain
  // literal would end.
  EXPECT_EQ(Write(handle, 9, "Z", &error), 1u);
  EXPECT_EQ(fake_.FileContents("/work/data.bin"), std::string("abcdeXY\0\0Z", 10));
  // Writing no bytes does not extend the file, even at offset 20, past its end.
  EXPECT_EQ(Write(handle, 20, "", &error), 0u);
  EXPECT_EQ(fake_.FileContents("/work/data.bin")->size(), 10u);
  EXPECT_TRUE(error.ok());

  // Bytes moved are counted, not bytes asked for: 3 + 2 + 0 + 0 read and 2 + 1 + 0 written. The
  // two zeros that filled the gap do not count.
  EXPECT_EQ(fake_.BytesRead("/work/data.bin"), 5);
  EXPECT_EQ(fake_.BytesWritten("/work/data.bin"), 3);
}

TEST_F(FakePlatformTest, WritesRefusedByTheWayTheFileWasOpened) {
  PlatformError error;
  // The access chosen at opening binds later calls: a write through a reading handle gives EBADF,
  // which is translated to kAccessDenied.
  Handle reading = MustOpen("/work/data.bin", Access::kRead);
  EXPECT_EQ(Write(reading, 0, "Q", &error), 0u);
  EXPECT_EQ(error.posix_errno, EBADF);
  EXPECT_EQ(error.code, D::kAccessDenied);

  // This opening asked for writing and succeeded, and reading works too. Only the write reveals
  // that the file system is read-only.
  Handle protected_handle = MustOpen("/rom/image.bin", Access::kReadWrite);
  EXPECT_EQ(ReadAt(protected_handle, 0, 3, &error), "rom");
  EXPECT_EQ(Write(protected_handle, 0, "Q", &error), 0u);
  EXPECT_EQ(error.failure, F::kWriteProtected);

  // A directory may be opened for reading, but its bytes cannot be read; the refusal comes from
  // the transfer, with EISDIR.
  Handle directory = MustOpen("/work/sub", Access::kRead);
  EXPECT_EQ(ReadAt(directory, 0, 1, &error), "");
  EXPECT_EQ(error.posix_errno, EISDIR);

  EXPECT_EQ(fake_.FileContents("/work/data.bin"), "abcdef");
  EXPECT_EQ(fake_.FileContents("/rom/image.bin"), "rom");
}

TEST_F(FakePlatformTest, SequentialReadsAndDevices) {
  // The text is what the device will deliver to readers. What is written to it is collected apart,
  // for DeviceOutput.
  fake_.AddDevice("/dev/port", FakeDevice::CharacterDevice("hello"));
  Handle file = MustOpen("/work/data.bin", Access::kRead);
  Handle port = MustOpen("/dev/port", Access::kReadWrite);
  // Smaller than the file on purpose, so that one Read cannot fetch it all and the handle's
  // position has to carry over.
  char buffer[4];
  size_t moved = 0;
  std::string got;
  // Takes three calls: "abcd", then "ef", then a successful read of nothing, which ends the loop.
  while (fake_.Read(file, buffer, sizeof buffer, &moved).ok() && moved > 0)
    got.append(buffer, moved);
  EXPECT_EQ(got, "abcdef");

  // A device ignores the offset: its bytes come in order.
  PlatformError error;
  EXPECT_EQ(ReadAt(port, 1000, 2, &error), "he");
  EXPECT_EQ(ReadAt(port, 0, 10, &error), "llo");
  // Once the five bytes of "hello" are used up, the device behaves as at an end of file; nothing
  // waits for more.
  EXPECT_EQ(ReadAt(port, 0, 10, &error), "");
  EXPECT_EQ(Write(port, 5000, "out", &error), 3u);
  EXPECT_EQ(fake_.DeviceOutput("/dev/port"), "out");

  DeviceInfo info;
  ASSERT_TRUE(fake_.GetDeviceInfo(port, &info).ok());
  // Being a character device and being a console are separate answers: this port is the first but
  // not the second, while the keyboard in the next test is a console.
  EXPECT_TRUE(info.character_device);
  EXPECT_FALSE(info.console);
  ASSERT_TRUE(fake_.GetDeviceInfo(file, &info).ok());
  EXPECT_FALSE(info.character_device);
  EXPECT_EQ(fake_.GetDeviceInfo(999, &info).posix_errno, EBADF);
}

TEST_F(FakePlatformTest, RawModeAndTerminals) {
  fake_.SetKeyboardInput("k");
  Handle keyboard = kNoHandle;
  ASSERT_TRUE(fake_.OpenKeyboard(&keyboard).ok());
  DeviceInfo info;
  ASSERT_TRUE(fake_.GetDeviceInfo(keyboard, &info).ok());
  EXPECT_TRUE(info.console);
  ASSERT_TRUE(fake_.SetRawMode(keyboard).ok());
  // Terminals in raw mode are recorded by path rather than by handle.
  EXPECT_EQ(fake_.terminals_in_raw_mode(), std::set<std::string>{FakePlatform::kKeyboardPath});
  PlatformError error;
  EXPECT_EQ(ReadAt(keyboard, 0, 5, &error), "k");

  // Not a terminal: nothing to change, and no failure.
  EXPECT_TRUE(fake_.SetRawMode(MustOpen("/dev/null", Access::kRead)).ok());
  // A regular file is refused with ENOTTY, unlike /dev/null just above, which is accepted without
  // effect.
  EXPECT_EQ(fake_.SetRawMode(MustOpen("/work/data.bin", Access::kRead)).posix_errno, ENOTTY);

  // Echo stops only on a terminal that takes standard output.
  fake_.StopTerminalEcho();
  // Standard output does not start as a console, so the first request changes nothing; it works
  // once SetConsole has made it one.
  EXPECT_FALSE(fake_.terminal_echo_stopped());
  fake_.SetConsole(StandardHandle::kOutput, true);
  fake_.StopTerminalEcho();
  EXPECT_TRUE(fake_.terminal_echo_stopped());

  // One call undoes both the raw mode of the keyboard and the stopped echo.
  fake_.RestoreTerminals();
  EXPECT_TRUE(fake_.terminals_in_raw_mode().empty());
  EXPECT_FALSE(fake_.terminal_echo_stopped());
  EXPECT_EQ(fake_.restore_terminals_count(), 1);

  fake_.SetKeyboardPresent(false);
  EXPECT_EQ(fake_.OpenKeyboard(&keyboard).failure, F::kUnknownUnit);
  // The variable still held the keyboard's earlier handle, so this shows that a failing
  // OpenKeyboard overwrites it.
  EXPECT_EQ(keyboard, kNoHandle);
}

TEST_F(FakePlatformTest, SerialPorts) {
  fake_.AddSerialPort(2, "data");
  SerialSettings settings{.speed = 1200, .parity = 'N', .data_bits = 8, .stop_bits = 2};
  Handle handle = kNoHandle;
  // Port 1 was not added. The failed opening must leave no settings behind, or a test could
  // mistake an attempt for a configured port.
  EXPECT_EQ(fake_.OpenSerialPort(1, settings, &handle).code, D::kFileNotFound);
  EXPECT_FALSE(fake_.serial_settings(1).has_value());
  ASSERT_TRUE(fake_.OpenSerialPort(2, settings, &handle).ok());
  // Stops the test if nothing was recorded, since the lines below look inside the optional.
  ASSERT_TRUE(fake_.serial_settings(2).has_value());
  EXPECT_EQ(fake_.serial_settings(2)->speed, 1200);
  EXPECT_EQ(fake_.serial_settings(2)->parity, 'N');
  EXPECT_EQ(fake_.serial_settings(2)->stop_bits, 2);
  PlatformError error;
  EXPECT_EQ(ReadAt(handle, 0, 10, &error), "data");
}

TEST_F(FakePlatformTest, Names) {
  std::string cwd;
  // Nothing has set a directory yet, so this is the starting value that the relative names in the
  // other tests depend on.
  ASSERT_TRUE(fake_.CurrentDirectory(&cwd).ok());
  EXPECT_EQ(cwd, "/work");
  fake_.SetCurrentDirectory("/work/sub");
  ASSERT_TRUE(fake_.CurrentDirectory(&cwd).ok());
  EXPECT_EQ(cwd, "/work/sub");
  // Resolved from /work/sub, set just above, this is /work/data.bin. The empty path further down
  // is not taken for the current directory: it does not exist.
  EXPECT_TRUE(fake_.PathExists("../data.bin"));
  EXPECT_TRUE(fake_.PathExists("/"));
  EXPECT_TRUE(fake_.PathExists("/dev/null"));
  EXPECT_FALSE(fake_.PathExists("/work/missing"));
  EXPECT_FALSE(fake_.PathExists(""));

  std::vector<std::string> names;
  ASSERT_TRUE(fake_.ListDirectory("/work", &names).ok());
  // Names come sorted and without their folder, files and directories mixed. The next call
  // replaces the vector's contents rather than adding to them, as its exact three names show.
  EXPECT_EQ(names, (std::vector<std::string>{"data.bin", "locked.bin", "sub"}));
  ASSERT_TRUE(fake_.ListDirectory("/", &names).ok());
  EXPECT_EQ(names, (std::vector<std::string>{"dev", "rom", "work"}));
  EXPECT_EQ(fake_.ListDirectory("/work/data.bin", &names).posix_errno, ENOTDIR);
  EXPECT_EQ(fake_.ListDirectory("/nowhere", &names).posix_errno, ENOENT);

  // The 1 counts from the moment of injection: two CurrentDirectory calls have already been made,
  // and it is the next one that fails. The call after that works again.
  fake_.FailOnce(CallKind::kCurrentDirectory, 1, EIO);
  EXPECT_EQ(fake_.CurrentDirectory(&cwd).failure, F::kGeneral);
  EXPECT_TRUE(fake_.CurrentDirectory(&cwd).ok());

  EXPECT_EQ(fake_.MaximumPathLength(), 4096u);
  // The path opened below is 28 characters long, over the limit of 20. A missing file in /work
  // would otherwise give kFileNotFound, so kPathNotFound shows that the length was what decided.
  fake_.SetMaximumPathLength(20);
  Handle handle = kNoHandle;
  EXPECT_EQ(fake_.Open("/work/a-rather-long-name.bin", Access::kRead, &handle).code,
            D::kPathNotFound);
}

TEST_F(FakePlatformTest, RenameReplacesAndRemoveTakesOnlyFiles) {
  fake_.AddFile("/work/new.bin", "fresh");
  // Both names are relative to /work. The target exists already and is replaced, bytes and all.
  ASSERT_TRUE(fake_.Rename("new.bin", "data.bin").ok());
  EXPECT_FALSE(fake_.HasFile("/work/new.bin"));
  EXPECT_EQ(fake_.FileContents("/work/data.bin"), "fresh");

  // The calls run while the table is being filled, in row order, before any result is checked.
  // Each of them fails and changes nothing, so the later rows still find data.bin and sub in
  // place.
  const struct {
    const char* what;
    PlatformError error;
    // Two rows share ENOENT but differ here: a missing source is kFileNotFound, and a missing
    // target folder is kPathNotFound. The errno alone could not tell them apart.
    DosErrorCode code;
    int posix_errno;
  } kCases[] = {
      {"rename missing", fake_.Rename("new.bin", "other.bin"), D::kFileNotFound, ENOENT},
      {"rename into a missing folder", fake_.Rename("data.bin", "nofolder/x"), D::kPathNotFound,
       ENOENT},
      {"rename over a folder", fake_.Rename("data.bin", "sub"), D::kAccessDenied, EISDIR},
      {"rename on a read-only file system", fake_.Rename("/rom/image.bin", "/rom/other.bin"),
       D::kOtherError, EROFS},
      {"remove missing", fake_.Remove("missing.bin"), D::kFileNotFound, ENOENT},
      {"remove a folder", fake_.Remove("sub"), D::kAccessDenied, EISDIR},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.error.code, c.code) << c.what;
    EXPECT_EQ(c.error.posix_errno, c.posix_errno) << c.what;
  }
  ASSERT_TRUE(fake_.Remove("data.bin").ok());
  EXPECT_FALSE(fake_.HasFile("/work/data.bin"));

  fake_.FailOnce(CallKind::kRename, 1, EIO);
  EXPECT_EQ(fake_.Rename("locked.bin", "moved.bin").failure, F::kGeneral);
  // The renaming that was made to fail must not have been carried out.
  EXPECT_TRUE(fake_.HasFile("/work/locked.bin"));
  fake_.WriteStandardError("oops");
  EXPECT_EQ(fake_.standard_error(), "oops");
}

TEST_F(FakePlatformTest, InjectedFailuresCountMatchingCalls) {
  struct Case {
    const char* name;
    // Without At the first matching call is hit, and without FromThenOn just one call is. A row's
    // position counts calls that match its kind.
    Injection injection;
    // Which of five WriteAt calls fail ('x') or succeed ('.').
    const char* outcome;
  } cases[] = {
      {"second write, once", Injection::Fail(CallKind::kWriteAt, EIO).At(2), ".x..."},
      {"third write on", Injection::Fail(CallKind::kWriteAt, EIO).At(3).FromThenOn(), "..xxx"},
      {"any kind counts the open", Injection::Fail(CallKind::kAny, EIO).At(3), ".x..."},
      {"another kind", Injection::Fail(CallKind::kReadAt, EIO), "....."},
      {"by path", Injection::Fail(CallKind::kWriteAt, EIO).OnPath("data.bin"), "x...."},
      {"other path", Injection::Fail(CallKind::kWriteAt, EIO).OnPath("/work/sub"), "....."},
      {"interrupted calls are resumed", Injection::Fail(CallKind::kWriteAt, EINTR), "....."},
  };
  for (const Case& c : cases) {
    // A new platform for each row, because an injection that finds no matching call would
    // otherwise stay waiting and hit a later row.
    FakePlatform fake;
    fake.AddFile("/work/data.bin", "");
    fake.Inject(c.injection);
    Handle handle = kNoHandle;
    // For kAny this opening is call 1, so At(3) falls on the second write and gives ".x...". The
    // rows that name a kind do not count it.
    fake.Open("/work/data.bin", Access::kReadWrite, &handle);  // the first call for kAny
    std::string outcome;
    for (int i = 0; i < 5; ++i) {
      size_t moved = 0;
      PlatformError error = fake.WriteAt(handle, i, "w", 1, &moved);
      outcome += error.ok() ? '.' : 'x';
      // These failures move nothing. Bytes followed by an error have to be asked for with
      // AfterMoving, as ShortTransfersAndFullDisks does.
      EXPECT_EQ(moved, error.ok() ? 1u : 0u) << c.name;
      if (!error.ok()) {
        EXPECT_EQ(error.failure, F::kGeneral) << c.name;
      }
    }
    EXPECT_EQ(outcome, c.outcome) << c.name;
  }
}

TEST_F(FakePlatformTest, MappingsFollowWritesWithinTheirSize) {
  Handle reader = MustOpen("/work/data.bin", Access::kRead);
  Handle writer = MustOpen("/work/data.bin", Access::kReadWrite);
  FileMapping whole, first;
  // The limit is an upper bound: 100 is cut to the six bytes of the file, while 4 maps just the
  // beginning.
  ASSERT_TRUE(fake_.MapForReading(reader, 100, &whole).ok());
  ASSERT_TRUE(fake_.MapForReading(reader, 4, &first).ok());
  EXPECT_EQ(std::string(whole.data, whole.size), "abcdef");
  EXPECT_EQ(std::string(first.data, first.size), "abcd");
  PlatformError error;
  // The file becomes "abcXYZW", seven bytes. Both mappings show the change but keep the size they
  // were made with, so the larger one lacks the W and the smaller one stops after the X.
  Write(writer, 3, "XYZW", &error);  // through another handle, and past the end
  EXPECT_EQ(std::string(whole.data, whole.size), "abcXYZ");
  EXPECT_EQ(std::string(first.data, first.size), "abcX");
  EXPECT_TRUE(fake_.Close(reader).ok());  // the mappings stay
  Write(writer, 0, "!", &error);
  EXPECT_EQ(std::string(whole.data, whole.size), "!bcXYZ");
  // Mappings outlive the handle they were made from and are counted until Unmap, so closing the
  // file does not balance the count.
  EXPECT_EQ(fake_.MappingCount(), 2u);
  fake_.Unmap(whole);
  fake_.Unmap(first);
  fake_.Unmap(FileMapping());  // nothing to give back
  EXPECT_EQ(fake_.MappingCount(), 0u);
  // Looking at bytes through a mapping does not count as reading the file.
  EXPECT_EQ(fake_.BytesRead("/work/data.bin"), 0);
}

// A writable mapping writes into the file as WriteAt does, and every
// reading mapping shows it; a file cut shorter fails the write unchanged.
TEST_F(FakePlatformTest, WritesThroughAMappingChangeTheFile) {
  Handle reader = MustOpen("/work/data.bin", Access::kRead);
  Handle writer = MustOpen("/work/data.bin", Access::kReadWrite);
  FileMapping view, writable;
  ASSERT_TRUE(fake_.MapForReading(reader, 100, &view).ok());
  // Five of the six bytes are mapped, so the writable view is shorter than the reading one.
  ASSERT_TRUE(fake_.MapForWriting(writer, 5, &writable).ok());
  EXPECT_EQ(writable.size, 5u);
  // Replaces the b and c at offsets 1 and 2. The reading mapping, made through another handle,
  // shows it, and the two bytes count as written.
  EXPECT_TRUE(fake_.WriteMapping(writable, 1, "XY", 2).ok());
  EXPECT_EQ(fake_.FileContents("/work/data.bin"), "aXYdef");
  EXPECT_EQ(std::string(view.data, view.size), "aXYdef");
  EXPECT_EQ(fake_.BytesWritten("/work/data.bin"), 2);
  // What matters is how the mapping was made: one from MapForReading refuses writes with EBADF.
  EXPECT_EQ(fake_.WriteMapping(view, 0, "!", 1).posix_errno, EBADF);
  ASSERT_TRUE(fake_.Truncate(writer, 3).ok());
  // The mapping still has five bytes but the file now has three. Offsets 2 and 3 are asked for and
  // offset 3 is gone, so the whole write fails; not even the Z at offset 2 is stored.
  EXPECT_EQ(fake_.WriteMapping(writable, 2, "ZW", 2).posix_errno, EIO);
  EXPECT_EQ(fake_.FileContents("/work/data.bin"), "aXY");
  fake_.FailOnce(CallKind::kWriteMapping, 1, EIO);
  EXPECT_EQ(fake_.WriteMapping(writable, 0, "!", 1).posix_errno, EIO);
  EXPECT_EQ(fake_.FileContents("/work/data.bin"), "aXY");
  fake_.Unmap(view);
  fake_.Unmap(writable);
  EXPECT_EQ(fake_.MappingCount(), 0u);

  // Filled beforehand, so that the null pointer checked below can only come from the refused call.
  FileMapping refused{"?", 1};
  // A handle opened for reading cannot give a writable mapping. A device gives ENODEV even when
  // opened for both.
  EXPECT_EQ(fake_.MapForWriting(reader, 100, &refused).posix_errno, EACCES);
  EXPECT_EQ(refused.data, nullptr);
  EXPECT_EQ(
      fake_.MapForWriting(MustOpen("/dev/null", Access::kReadWrite), 100, &refused).posix_errno,
      ENODEV);
}

TEST_F(FakePlatformTest, WhatCannotBeMapped) {
  fake_.AddFile("/work/empty.bin", "");
  const struct {
    const char* path;
    Access access;
    int posix_errno;  // 0: an empty mapping
  } kCases[] = {
      {"/work/empty.bin", Access::kReadWrite, 0},
      {"/dev/null", Access::kRead, ENODEV},
      {"/work/data.bin", Access::kWrite, EACCES},
  };
  for (const auto& c : kCases) {
    Handle handle = MustOpen(c.path, c.access);
    // Starts out non-empty so that each row proves the call cleared it. For the empty file a null
    // pointer comes with success, so callers have to judge by the error and not by the pointer.
    FileMapping mapping{"?", 1};
    EXPECT_EQ(fake_.MapForReading(handle, 100, &mapping).posix_errno, c.posix_errno) << c.path;
    EXPECT_EQ(mapping.data, nullptr) << c.path;
    EXPECT_EQ(mapping.size, 0u) << c.path;
    fake_.Close(handle);
  }
  FileMapping mapping;
  EXPECT_EQ(fake_.MapForReading(77, 100, &mapping).posix_errno, EBADF);
  // The empty mapping that succeeded is not counted either, and the loop had no need to unmap it.
  EXPECT_EQ(fake_.MappingCount(), 0u);
}

// The calls that keep and undo a file's changes behave as on a real
// system: identity by file not name, and a cut that makes the mapping's
// read fail.
TEST_F(FakePlatformTest, IdentityTruncationAndSyncs) {
  Handle writer = MustOpen("/work/data.bin", Access::kReadWrite);
  Handle reader = MustOpen("/work/data.bin", Access::kRead);
  Handle other = MustOpen("/work/locked.bin", Access::kRead);
  FileIdentity a, b, c;
  ASSERT_TRUE(fake_.GetFileIdentity(writer, &a).ok());
  ASSERT_TRUE(fake_.GetFileIdentity(reader, &b).ok());
  ASSERT_TRUE(fake_.GetFileIdentity(other, &c).ok());
  EXPECT_EQ(a.size, 6u);
  // Two handles on one file give the same inode, and another file gives a different one. This is
  // how callers can tell whether two openings meet.
  EXPECT_EQ(a.inode, b.inode);
  EXPECT_NE(a.inode, c.inode);
  fake_.AddFile("/work/data.bin", "abcdefgh");  // rewritten in place: the same file
  ASSERT_TRUE(fake_.GetFileIdentity(reader, &b).ok());
  EXPECT_EQ(b.inode, a.inode);
  // The size is looked up at the time of the call, so a handle opened earlier sees the new length
  // of eight.
  EXPECT_EQ(b.size, 8u);

  FileMapping mapping;
  ASSERT_TRUE(fake_.MapForReading(reader, 100, &mapping).ok());
  char bytes[2];
  ASSERT_TRUE(fake_.ReadMapping(mapping, 6, bytes, 2).ok());
  EXPECT_EQ(std::string(bytes, 2), "gh");
  EXPECT_TRUE(fake_.Truncate(writer, 7).ok());
  EXPECT_EQ(*fake_.FileContents("/work/data.bin"), "abcdefg");
  // The file was cut to seven bytes. Reading two at offset 6 needs the byte at 7, which is gone,
  // and fails; offset 5 needs bytes 5 and 6, which are still there.
  EXPECT_EQ(fake_.ReadMapping(mapping, 6, bytes, 2).failure, F::kGeneral);
  EXPECT_TRUE(fake_.ReadMapping(mapping, 5, bytes, 2).ok());
  // Cutting needs a handle opened for writing; this one gives EINVAL.
  EXPECT_EQ(fake_.Truncate(reader, 2).posix_errno, EINVAL);
  fake_.Unmap(mapping);
  EXPECT_TRUE(fake_.SyncFile(writer).ok());
  EXPECT_TRUE(fake_.SyncDirectory("/work").ok());
  EXPECT_EQ(fake_.SyncDirectory("/work/data.bin").posix_errno, ENOTDIR);
  // One file and one directory were synced. The refused attempt on /work/data.bin is not counted.
  EXPECT_EQ(fake_.memory().sync_count(), 2);

  for (Handle h : {writer, reader, other}) fake_.Close(h);
}

TEST_F(FakePlatformTest, InjectedFailuresOfEachKindOfCall) {
  Handle handle = kNoHandle;
  fake_.FailOnce(CallKind::kOpen, 1, EMFILE);
  // These checks also cover the translation of errno values: EMFILE becomes "no handle free", and
  // ENOSPC at a creation becomes an extended code about directory entries.
  EXPECT_EQ(fake_.Open("/work/data.bin", Access::kRead, &handle).code, D::kNoHandleFree);
  EXPECT_EQ(handle, kNoHandle);
  fake_.FailOnce(CallKind::kCreate, 1, ENOSPC);
  PlatformError error = fake_.Create("/work/new.bin", &handle);
  EXPECT_EQ(error.extended, ExtendedErrorCode::kNoDirectoryEntry);
  EXPECT_FALSE(fake_.HasFile("/work/new.bin"));

  handle = MustOpen("/work/data.bin", Access::kReadWrite);
  fake_.FailOnce(CallKind::kReadAt, 1, ETXTBSY);
  EXPECT_EQ(ReadAt(handle, 0, 2, &error), "");
  // Reading has its own translations: ETXTBSY counts as a sharing violation, and EAGAIN below as a
  // lock violation.
  EXPECT_EQ(error.extended, ExtendedErrorCode::kSharingViolation);
  fake_.FailOnce(CallKind::kRead, 1, EAGAIN);
  char byte;
  size_t moved = 0;
  EXPECT_EQ(fake_.Read(handle, &byte, 1, &moved).extended, ExtendedErrorCode::kLockViolation);
  DeviceInfo info;
  fake_.FailOnce(CallKind::kDeviceInfo, 1, EIO);
  EXPECT_EQ(fake_.GetDeviceInfo(handle, &info).failure, F::kGeneral);
  // This handle is a regular file, which SetRawMode refuses with ENOTTY anyway. The injected EIO
  // takes precedence.
  fake_.FailOnce(CallKind::kSetRawMode, 1, EIO);
  EXPECT_EQ(fake_.SetRawMode(handle).failure, F::kGeneral);
  FileMapping mapping;
  fake_.FailOnce(CallKind::kMapForReading, 1, ENOMEM);
  EXPECT_EQ(fake_.MapForReading(handle, 100, &mapping).posix_errno, ENOMEM);
  EXPECT_EQ(mapping.data, nullptr);
  EXPECT_EQ(fake_.MappingCount(), 0u);
  // Injected before the mapping exists. MapForReading is a different kind of call, so it passes,
  // and the failure waits for ReadMapping.
  fake_.FailOnce(CallKind::kReadMapping, 1, EIO);
  ASSERT_TRUE(fake_.MapForReading(handle, 100, &mapping).ok());
  EXPECT_EQ(fake_.ReadMapping(mapping, 0, &byte, 1).failure, F::kGeneral);
  fake_.Unmap(mapping);
  FileIdentity identity;
  fake_.FailOnce(CallKind::kFileIdentity, 1, EIO);
  EXPECT_EQ(fake_.GetFileIdentity(handle, &identity).failure, F::kGeneral);
  fake_.FailOnce(CallKind::kTruncate, 1, EFBIG);
  EXPECT_EQ(fake_.Truncate(handle, 0).posix_errno, EFBIG);
  fake_.FailOnce(CallKind::kSyncFile, 1, EIO);
  EXPECT_EQ(fake_.SyncFile(handle).failure, F::kGeneral);
  fake_.FailOnce(CallKind::kSyncDirectory, 1, EIO);
  EXPECT_EQ(fake_.SyncDirectory("/work").failure, F::kGeneral);
  EXPECT_EQ(*fake_.FileContents("/work/data.bin"), "abcdef") << "nothing done by a failed call";
  // Both syncs above failed, and a failed sync does not count.
  EXPECT_EQ(fake_.memory().sync_count(), 0);
  Handle keyboard = kNoHandle;
  fake_.FailOnce(CallKind::kOpenKeyboard, 1, ENXIO);
  EXPECT_EQ(fake_.OpenKeyboard(&keyboard).failure, F::kUnknownUnit);

  // A failed closing still releases the handle.
  fake_.FailOnce(CallKind::kClose, 1, EIO);
  EXPECT_EQ(fake_.Close(handle).failure, F::kGeneral);
  // The handle is free although Close reported an error. Closing it a second time could hit
  // whatever file has been given the same number since.
  EXPECT_FALSE(fake_.IsOpen(handle));
  EXPECT_EQ(fake_.OpenHandleCount(), 0u);
}

TEST_F(FakePlatformTest, ShortTransfersAndFullDisks) {
  Handle handle = MustOpen("/work/data.bin", Access::kReadWrite);
  PlatformError error;

  // Of the two numbers, the first picks the call, counted from here, and the second is how many
  // bytes it moves. X is stored and YZ is not, with no error to show for it.
  fake_.ShortTransfer(CallKind::kWriteAt, 1, 1);
  EXPECT_EQ(Write(handle, 0, "XYZ", &error), 1u);
  EXPECT_TRUE(error.ok());
  EXPECT_EQ(fake_.FileContents("/work/data.bin"), "Xbcdef");

  // A full disk is a short transfer, never an error.
  fake_.FailOnce(CallKind::kWriteAt, 1, ENOSPC);
  // Callers recognise a full disk by the count alone, so code that looks only at the error would
  // miss it.
  EXPECT_EQ(Write(handle, 0, "QQ", &error), 0u);
  EXPECT_TRUE(error.ok());
  // EDQUOT, a used-up quota, is treated like a full disk. Two of the three bytes land at offsets 3
  // and 4, turning "Xbcdef" into "Xbc12f".
  fake_.Inject(Injection::Fail(CallKind::kWriteAt, EDQUOT).AfterMoving(2));
  EXPECT_EQ(Write(handle, 3, "123", &error), 2u);
  EXPECT_TRUE(error.ok());
  EXPECT_EQ(fake_.FileContents("/work/data.bin"), "Xbc12f");

  // Bytes then an error.
  fake_.Inject(Injection::Fail(CallKind::kWriteAt, EIO).AfterMoving(1));
  // Here the count and the error both carry news: the a has replaced the X and stays there, as the
  // reads below show.
  EXPECT_EQ(Write(handle, 0, "ab", &error), 1u);
  EXPECT_EQ(error.failure, F::kGeneral);

  fake_.ShortTransfer(CallKind::kReadAt, 1, 2);
  EXPECT_EQ(ReadAt(handle, 0, 5, &error), "ab");
  EXPECT_TRUE(error.ok());
  EXPECT_EQ(ReadAt(handle, 0, 5, &error), "abc12");

  char buffer[8];
  size_t moved = 0;
  fake_.ShortTransfer(CallKind::kRead, 1, 3);
  // Starts at the beginning of the file, although ReadAt and WriteAt have used this handle many
  // times: they leave its position alone. The short read moves it by three, so the next Read gives
  // "12f".
  ASSERT_TRUE(fake_.Read(handle, buffer, sizeof buffer, &moved).ok());
  EXPECT_EQ(std::string(buffer, moved), "abc");
  ASSERT_TRUE(fake_.Read(handle, buffer, sizeof buffer, &moved).ok());
  EXPECT_EQ(std::string(buffer, moved), "12f");
}

// The calls a file written whole needs, as PosixPlatform has them:
// sequential writes, replacing a name in a folder, permissions, the
// creation mask, named pipes and the standard handles.
TEST_F(FakePlatformTest, WholeFileCalls) {
  Handle folder = kNoHandle;
  ASSERT_TRUE(fake_.OpenFolder("/work", &folder).ok());
  fake_.AddFile("/work/new.bin", "new");
  ASSERT_TRUE(fake_.ReplaceInFolder(folder, "new.bin", "data.bin").ok());
  EXPECT_EQ(fake_.FileContents("/work/data.bin"), "new");
  EXPECT_FALSE(fake_.HasFile("/work/new.bin"));
  // The source name went with the replacement, so repeating the same call finds nothing to move.
  EXPECT_EQ(fake_.ReplaceInFolder(folder, "new.bin", "data.bin").posix_errno, ENOENT);
  // For a replacement the log keeps the target, as a full path, in the data field.
  EXPECT_EQ(fake_.CallsOf(CallKind::kReplaceInFolder).front().data, "/work/data.bin");
  fake_.FailOnce(CallKind::kReplaceInFolder, 1, EXDEV);
  EXPECT_EQ(fake_.ReplaceInFolder(folder, "data.bin", "other.bin").posix_errno, EXDEV);
  EXPECT_TRUE(fake_.HasFile("/work/data.bin"));
  fake_.Close(folder);

  Handle handle = MustOpen("/work/data.bin", Access::kRead);
  // Reading access is enough to change permissions. On /rom the change is refused with EROFS.
  ASSERT_TRUE(fake_.SetPermissions(handle, 0640).ok());
  EXPECT_EQ(fake_.memory().PermissionsOf("/work/data.bin"), 0640u);
  fake_.FailOnce(CallKind::kSetPermissions, 1, EPERM);
  EXPECT_EQ(fake_.SetPermissions(handle, 0600).posix_errno, EPERM);
  EXPECT_EQ(fake_.memory().PermissionsOf("/work/data.bin"), 0640u);
  fake_.Close(handle);
  handle = MustOpen("/rom/image.bin", Access::kRead);
  EXPECT_EQ(fake_.SetPermissions(handle, 0600).posix_errno, EROFS);
  fake_.Close(handle);
  // The starting mask, before the test sets another.
  EXPECT_EQ(fake_.FileCreationMask(), 022u);
  fake_.memory().SetFileCreationMask(077);
  EXPECT_EQ(fake_.FileCreationMask(), 077u);

  // Sequential writes go on from the handle's position; no room is a short
  // count.
  handle = MustOpen("/work/data.bin", Access::kWrite);
  size_t moved = 0;
  // The first two writes go to offsets 0 and 2. The one that finds no room succeeds with a count
  // of zero and leaves the position at 4, so the short write after it stores its e there.
  ASSERT_TRUE(fake_.Write(handle, "ab", 2, &moved).ok());
  ASSERT_TRUE(fake_.Write(handle, "cd", 2, &moved).ok());
  EXPECT_EQ(fake_.FileContents("/work/data.bin"), "abcd");
  fake_.FailOnce(CallKind::kWrite, 1, ENOSPC);
  ASSERT_TRUE(fake_.Write(handle, "ef", 2, &moved).ok());
  EXPECT_EQ(moved, 0u);
  fake_.ShortTransfer(CallKind::kWrite, 1, 1);
  ASSERT_TRUE(fake_.Write(handle, "ef", 2, &moved).ok());
  EXPECT_EQ(moved, 1u);
  EXPECT_EQ(fake_.FileContents("/work/data.bin"), "abcde");
  // Adds up to 2 + 2 + 0 + 1: bytes that were refused do not count.
  EXPECT_EQ(fake_.BytesWritten("/work/data.bin"), 5);
  fake_.Close(handle);

  // A named pipe: in order, no positions.
  fake_.AddDevice("/work/fifo", FakeDevice::Fifo("piped"));
  handle = MustOpen("/work/fifo", Access::kReadWrite);
  FileStatus status;
  ASSERT_TRUE(fake_.GetFileStatus(handle, &status).ok());
  EXPECT_EQ(status.kind, FileKind::kFifo);
  DeviceInfo info;
  ASSERT_TRUE(fake_.GetDeviceInfo(handle, &info).ok());
  EXPECT_FALSE(info.character_device);
  // A pipe refuses positioned calls in both directions, unlike a character device, which accepts
  // them and ignores the offset.
  EXPECT_EQ(fake_.WriteAt(handle, 0, "x", 1, &moved).posix_errno, ESPIPE);
  char buffer[8];
  EXPECT_EQ(fake_.ReadAt(handle, 0, buffer, 1, &moved).posix_errno, ESPIPE);
  // What is written does not come back to the reader: the Read that follows still gets the text
  // the pipe was made with.
  ASSERT_TRUE(fake_.Write(handle, "out", 3, &moved).ok());
  EXPECT_EQ(fake_.DeviceOutput("/work/fifo"), "out");
  ASSERT_TRUE(fake_.Read(handle, buffer, sizeof buffer, &moved).ok());
  EXPECT_EQ(std::string(buffer, moved), "piped");
  fake_.Close(handle);
}

TEST_F(FakePlatformTest, StandardHandles) {
  fake_.memory().SetStandardInput("typed");
  Handle input = kNoHandle;
  Handle output = kNoHandle;
  ASSERT_TRUE(fake_.OpenStandardHandle(StandardHandle::kInput, &input).ok());
  ASSERT_TRUE(fake_.OpenStandardHandle(StandardHandle::kOutput, &output).ok());
  FileStatus status;
  ASSERT_TRUE(fake_.GetFileStatus(input, &status).ok());
  // Without a file behind it, standard input looks like a pipe and so refuses ReadAt.
  EXPECT_EQ(status.kind, FileKind::kFifo);
  char buffer[8];
  size_t moved = 0;
  EXPECT_EQ(fake_.ReadAt(input, 0, buffer, 1, &moved).posix_errno, ESPIPE);
  ASSERT_TRUE(fake_.Read(input, buffer, 3, &moved).ok());
  // Three bytes came first, "typ". This call may take five but gets the two left, hence 3 + moved
  // in the comparison. A further read succeeds with no bytes, which marks the end.
  ASSERT_TRUE(fake_.Read(input, buffer + 3, 5, &moved).ok());
  EXPECT_EQ(std::string(buffer, 3 + moved), "typed");
  ASSERT_TRUE(fake_.Read(input, buffer, 5, &moved).ok());
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(fake_.Write(input, "x", 1, &moved).posix_errno, EBADF);
  ASSERT_TRUE(fake_.Write(output, "shown", 5, &moved).ok());
  EXPECT_EQ(fake_.standard_output(), "shown");
  EXPECT_EQ(fake_.CallsOf(CallKind::kWrite).back().path, "/dev/stdout");
  // The standard handles have paths too, so an injection can single out one of them.
  fake_.Inject(Injection::Fail(CallKind::kWrite, EPIPE).OnPath("/dev/stdout"));
  EXPECT_EQ(fake_.Write(output, "more", 4, &moved).posix_errno, EPIPE);
  fake_.Close(input);
  fake_.Close(output);

  // Files behind them.
  fake_.memory().SetStandardInputFile("/work/data.bin");
  fake_.memory().SetStandardOutputFile("/work/sub/log.txt");
  fake_.AddFile("/work/sub/log.txt", "start ");
  ASSERT_TRUE(fake_.OpenStandardHandle(StandardHandle::kInput, &input).ok());
  ASSERT_TRUE(fake_.GetFileStatus(input, &status).ok());
  EXPECT_EQ(status.kind, FileKind::kRegular);
  FileIdentity data;
  const Handle direct = MustOpen("/work/data.bin", Access::kRead);
  fake_.GetFileIdentity(direct, &data);
  fake_.Close(direct);
  // The handle leads to the very file that the path opens, which a program can find out by
  // comparing inodes.
  EXPECT_EQ(status.identity.inode, data.inode);
  ASSERT_TRUE(fake_.Read(input, buffer, sizeof buffer, &moved).ok());
  EXPECT_EQ(std::string(buffer, moved), "abcdef");
  ASSERT_TRUE(fake_.OpenStandardHandle(StandardHandle::kOutput, &output).ok());
  // Goes after the existing "start " and not over it. The text from WriteStandardOutput then
  // follows in the same file, so the two ways of writing keep their order.
  ASSERT_TRUE(fake_.Write(output, "end", 3, &moved).ok());
  fake_.WriteStandardOutput(".");
  EXPECT_EQ(fake_.FileContents("/work/sub/log.txt"), "start end.");
  fake_.Close(input);
  fake_.Close(output);
  fake_.FailOnce(CallKind::kOpenStandardHandle, 1, EBADF);
  EXPECT_EQ(fake_.OpenStandardHandle(StandardHandle::kOutput, &output).posix_errno, EBADF);
  EXPECT_EQ(fake_.OpenHandleCount(), 0u);
}

TEST_F(FakePlatformTest, InjectionsMadeAsACallBeginsAreDueAtThatCall) {
  Handle handle = MustOpen("/work/data.bin", Access::kReadWrite);
  // The opening is already in the log, so the counts below are taken relative to this.
  const size_t logged_before = fake_.calls().size();
  std::vector<size_t> logged_at_each_call;
  int writes = 0;
  // The function runs as a call begins, and what it injects applies to that same call. The failure
  // asked for during the second write hits the second write, not the third, giving ".x..".
  fake_.BeforeEachCall([&](CallKind kind) {
    logged_at_each_call.push_back(fake_.calls().size());
    if (kind == CallKind::kWriteAt && ++writes == 2) {
      fake_.Inject(Injection::Fail(CallKind::kAny, EIO));
    }
    // Acts in the last part of the test alone, as the loop makes only writes.
    if (kind == CallKind::kSyncFile) fake_.InjectSignal(kind, 1, EndSignal::kTerminate);
  });
  std::string outcome;
  for (int i = 0; i < 4; ++i) {
    PlatformError error;
    Write(handle, i, "w", &error);
    outcome += error.ok() ? '.' : 'x';
  }
  EXPECT_EQ(outcome, ".x..");
  // Each call begins before it is logged.
  EXPECT_EQ(logged_at_each_call, (std::vector<size_t>{logged_before, logged_before + 1,
                                                      logged_before + 2, logged_before + 3}));

  fake_.CatchSignals();
  EXPECT_EQ(fake_.NotedEndSignal(), EndSignal::kNone);
  // The sync itself succeeds; the signal arrives beside it and is found afterwards through
  // NotedEndSignal.
  EXPECT_TRUE(fake_.SyncFile(handle).ok());
  EXPECT_EQ(fake_.NotedEndSignal(), EndSignal::kTerminate);
}

TEST_F(FakePlatformTest, ForbiddenCallsFailTheTest) {
  Handle handle = MustOpen("/work/data.bin", Access::kReadWrite);
  fake_.Forbid(CallKind::kWriteAt);
  PlatformError error;
  // The macro catches the failure that the fake reports and passes only if there was exactly one
  // containing this text. The forbidden call is also refused, so the file keeps its bytes.
  EXPECT_NONFATAL_FAILURE(Write(handle, 0, "x", &error), "forbidden platform call write_at");
  EXPECT_EQ(error.code, D::kAccessDenied);
  EXPECT_EQ(fake_.FileContents("/work/data.bin"), "abcdef");
  // The ban covers the one kind of call; others go through.
  EXPECT_EQ(ReadAt(handle, 0, 1, &error), "a");
}

TEST_F(FakePlatformTest, CallLog) {
  Handle handle = MustOpen("/work/data.bin", Access::kReadWrite);
  PlatformError error;
  ReadAt(handle, 3, 1, &error);
  Write(handle, 1, "Q", &error);
  Write(handle, 4, "RS", &error);
  fake_.Close(handle);

  std::vector<FakeCall> writes = fake_.CallsOf(CallKind::kWriteAt);
  ASSERT_EQ(writes.size(), 2u);
  // Calls of one kind come back in the order they were made, with what was asked for and what was
  // moved.
  EXPECT_EQ(writes[0].offset, 1);
  EXPECT_EQ(writes[0].data, "Q");
  EXPECT_EQ(writes[1].offset, 4);
  EXPECT_EQ(writes[1].data, "RS");
  EXPECT_EQ(writes[1].moved, 2u);
  EXPECT_EQ(writes[1].path, "/work/data.bin");

  std::string kinds;
  for (const FakeCall& call : fake_.calls()) kinds += std::string(CallKindName(call.kind)) + " ";
  // The log begins with the opening: building the tree in the fixture leaves no entries.
  EXPECT_EQ(kinds, "open read_at write_at write_at close ");
  EXPECT_EQ(fake_.calls()[0].handle, handle);
  EXPECT_EQ(fake_.calls()[4].handle, handle);

  fake_.ClearCallLog();
  EXPECT_EQ(fake_.CountOf(CallKind::kWriteAt), 0u);
}

TEST_F(FakePlatformTest, ConsoleAndProcess) {
  EXPECT_FALSE(fake_.IsConsole(StandardHandle::kInput));
  fake_.SetConsole(StandardHandle::kOutput, true);
  EXPECT_TRUE(fake_.IsConsole(StandardHandle::kOutput));
  EXPECT_FALSE(fake_.IsConsole(StandardHandle::kInput));

  fake_.WriteStandardOutput("Hit any ");
  fake_.WriteStandardOutput("key");
  EXPECT_EQ(fake_.standard_output(), "Hit any key");

  // Keys typed ahead are thrown away when the wait begins, so "ab" is discarded and the wait takes
  // the x from "xy". The y remains, which makes one key left.
  fake_.SetTypeAhead("ab");
  fake_.AddKeys("xy");
  fake_.WaitForKey();
  EXPECT_EQ(fake_.discarded_keys(), "ab");
  EXPECT_EQ(fake_.keys_taken(), "x");
  EXPECT_EQ(fake_.keys_left(), 1u);
  EXPECT_EQ(fake_.wait_for_key_count(), 1);
  EXPECT_EQ(fake_.CallsOf(CallKind::kWaitForKey)[0].data, "x");

  fake_.SetClock(1000);
  // Moves the fake clock on by the length of the pause, from 1000 to 1200, so that the result is
  // exact.
  fake_.Pause(200);
  EXPECT_EQ(fake_.MonotonicMilliseconds(), 1200);
  EXPECT_EQ(fake_.paused_milliseconds(), 200);

  fake_.IgnoreInterruptKey();
  EXPECT_TRUE(fake_.interrupt_key_ignored());
  fake_.RestoreInterruptKey();
  EXPECT_FALSE(fake_.interrupt_key_ignored());

  EXPECT_TRUE(fake_.ReserveWorkingMemory());
  fake_.SetReserveWorkingMemoryResult(false);
  EXPECT_FALSE(fake_.ReserveWorkingMemory());

  std::string kinds;
  for (const FakeCall& call : fake_.calls()) kinds += std::string(CallKindName(call.kind)) + " ";
  // Questions such as IsConsole and MonotonicMilliseconds, and the setters of the fake, leave no
  // entry. Reserving memory is logged whether it is granted or not.
  EXPECT_EQ(kinds,
            "write_standard_output write_standard_output wait_for_key pause "
            "ignore_interrupt_key restore_interrupt_key reserve_working_memory "
            "reserve_working_memory ");
}

// Resolve gives paths already in the resolved form back as they are and
// works the others out part by part; both ways must agree.
TEST(MemoryPlatformResolveTest, Paths) {
  struct Case {
    const char* current;
    const char* path;
    const char* resolved;
  };
  // Only whole parts "." and ".." are special, so ".hidden", "..b" and "c." stay as they are.
  // Going up from the root stays at the root, repeated and trailing slashes vanish, and an empty
  // path stays empty instead of becoming the current directory.
  const Case kCases[] = {
      {"/work", "data.bin", "/work/data.bin"},
      {"/work", "/work/data.bin", "/work/data.bin"},
      {"/work", "/", "/"},
      {"/work", "", ""},
      {"/work", ".hidden", "/work/.hidden"},
      {"/work", "/a/..b/c.", "/a/..b/c."},
      {"/work", "./data.bin", "/work/data.bin"},
      {"/work", "../x", "/x"},
      {"/work", "sub/..", "/work"},
      {"/work", "sub/", "/work/sub"},
      {"/work", "/work//sub", "/work/sub"},
      {"/work", "/work/.", "/work"},
      {"/work", "/..", "/"},
      {"/work", "//", "/"},
      {"/", "data.bin", "/data.bin"},
      {"/", ".", "/"},
  };
  for (const Case& c : kCases) {
    MemoryPlatform memory;
    memory.SetCurrentDirectory(c.current);
    EXPECT_EQ(memory.Resolve(c.path), c.resolved) << c.current << " " << c.path;
  }
}

// Reset leaves nothing of what was there: not the files, nor the bytes a
// file had before (its memory is kept for the next file at its path), nor
// handles, output or inode numbers.
TEST(MemoryPlatformResetTest, MakesThePlatformNewAgain) {
  MemoryPlatform memory;
  memory.AddFile("/work/a.bin", "original");
  memory.AddFile("/work/b.bin", "other");
  Handle handle = kNoHandle;
  ASSERT_TRUE(memory.Open("/work/a.bin", Access::kReadWrite, &handle).ok());
  size_t moved = 0;
  // Leaves a file of 1,048,577 bytes. If Reset kept that length, the file added later at the same
  // path could not report a size of two.
  ASSERT_TRUE(memory.WriteAt(handle, 1 << 20, "x", 1, &moved).ok());
  ASSERT_TRUE(memory.WriteStandardOutput("seen"));
  memory.IgnoreInterruptKey();

  // The handle is deliberately still open here, so the count of zero below shows that Reset drops
  // it.
  memory.Reset();
  EXPECT_FALSE(memory.HasFile("/work/a.bin"));
  EXPECT_FALSE(memory.HasFile("/work/b.bin"));
  // This directory is part of a new platform, so it must be there even though the files in it are
  // gone.
  EXPECT_TRUE(memory.HasDirectory("/work"));
  EXPECT_EQ(memory.OpenHandleCount(), 0u);
  EXPECT_EQ(memory.standard_output(), "");
  EXPECT_FALSE(memory.interrupt_key_ignored());

  // Same path as before but shorter contents, so any bytes left of "original" would show.
  memory.AddFile("/work/a.bin", "ab");
  EXPECT_EQ(memory.FileContents("/work/a.bin"), "ab");
  ASSERT_TRUE(memory.Open("/work/a.bin", Access::kRead, &handle).ok());
  EXPECT_EQ(handle, 5);  // the first handle, as on a new platform
  FileIdentity identity;
  ASSERT_TRUE(memory.GetFileIdentity(handle, &identity).ok());
  EXPECT_EQ(identity.inode, 1u);
  EXPECT_EQ(identity.size, 2u);
}

// Handles, mappings and locks given back are made of again, across Reset
// too: each new one shows its own file, whatever the one before held.
TEST(MemoryPlatformResetTest, HandlesMappingsAndLocksMadeAgainShowTheirOwnFile) {
  // Sizes and limits vary so that memory used again has to grow and shrink: 3000 bytes, then 5,
  // then 10 out of 5000, then all 9000. The long and short paths do the same for names.
  const struct {
    const char* path;
    std::string bytes;
    size_t limit;
  } kFiles[] = {
      {"/work/a rather long folder name/first.bin", std::string(3000, 'a'), 4096},
      {"/work/b.bin", "short", 4096},
      {"/work/c.bin", std::string(5000, 'c'), 10},
      {"/work/another rather long name.bin", std::string(9000, 'd'), 9000},
  };
  MemoryPlatform memory;
  // The second round repeats everything after a Reset, including adding the files again with their
  // first bytes.
  for (int round = 0; round < 2; ++round) {
    for (const auto& file : kFiles) {
      memory.AddFile(file.path, file.bytes);
      Handle handle = kNoHandle;
      ASSERT_TRUE(memory.Open(file.path, Access::kReadWrite, &handle).ok()) << file.path;
      EXPECT_EQ(memory.OpenPaths(), std::vector<std::string>{file.path});
      FileMapping mapping;
      ASSERT_TRUE(memory.MapForReading(handle, file.limit, &mapping).ok()) << file.path;
      // Worked out from the table and not from the platform. For c.bin it is the first ten of 5000
      // bytes.
      const std::string expected = file.bytes.substr(0, file.limit);
      EXPECT_EQ(std::string(mapping.data, mapping.size), expected) << file.path;
      // A write shows in this mapping only.
      size_t moved = 0;
      ASSERT_TRUE(memory.WriteAt(handle, 0, "!", 1, &moved).ok());
      EXPECT_EQ(mapping.data[0], '!') << file.path;
      char byte = 0;
      // The last byte lies at the far end from the write at offset 0, so a wrong size or an
      // earlier file's bytes would be noticed here.
      ASSERT_TRUE(memory.ReadMapping(mapping, mapping.size - 1, &byte, 1).ok());
      EXPECT_EQ(byte, expected.back()) << file.path;
      EXPECT_EQ(memory.MappingCount(), 1u);
      memory.Unmap(mapping);
      EXPECT_EQ(memory.MappingCount(), 0u);
      // The lock is this file's alone, and goes with its handle.
      bool taken = false;
      ASSERT_TRUE(memory.LockFile(handle, LockMode::kExclusive, &taken).ok());
      EXPECT_TRUE(taken) << file.path;
      Handle other = kNoHandle;
      ASSERT_TRUE(memory.Open(file.path, Access::kRead, &other).ok());
      ASSERT_TRUE(memory.LockFile(other, LockMode::kShared, &taken).ok());
      EXPECT_FALSE(taken) << file.path;
      // Both handles are open, but the refused one holds no lock.
      EXPECT_EQ(memory.OpenHandleCountWithoutLocks(), 1u);
      // Gives up the exclusive lock, so the shared request refused a moment ago is granted next.
      EXPECT_TRUE(memory.Close(handle).ok());
      ASSERT_TRUE(memory.LockFile(other, LockMode::kShared, &taken).ok());
      EXPECT_TRUE(taken) << file.path;
      EXPECT_TRUE(memory.Close(other).ok());
      EXPECT_EQ(memory.OpenHandleCount(), 0u);
    }
    memory.Reset();
  }
}

}  // namespace
}  // namespace morvit
