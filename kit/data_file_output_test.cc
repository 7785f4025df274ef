// Where make and reverse write their data file, over the fake platform: a
// fault at every call of the writing leaves the old file or the new one,
// never a part; what is at the name decides how it is written; an output
// that is an input is refused; names morvit cannot open are refused; "-"
// is standard input and standard output.

#include "kit/data_file_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/kit.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

const std::vector<std::string> kMake = {"make", "in/orig.bin", "in/mod.bin", "-o", "out/patch.dat"};
constexpr const char* kOutput = "/work/out/patch.dat";
constexpr const char* kOldData = "the old data file";

void SetUpInputs(FakePlatform& fake, bool old_file) {
  fake.AddFile("/work/in/orig.bin", "abcdef");
  fake.AddFile("/work/in/mod.bin", "abXdef");
  fake.AddDirectory("/work/out");
  if (old_file) fake.AddFile(kOutput, kOldData);
}

std::vector<std::string> NamesIn(FakePlatform& fake, const std::string& folder) {
  std::vector<std::string> names;
  fake.memory().ListDirectory(folder, &names);
  return names;
}

// The data file make writes for the inputs above.
std::string MadeDataFile() {
  FakePlatform fake;
  SetUpInputs(fake, false);
  EXPECT_EQ(RunKit(fake, {"make", "in/orig.bin", "in/mod.bin"}), 0);
  return fake.standard_output();
}

// Every call of the writing (those on the output's folder and the names
// in it) fails in turn, once with EIO and, for a transfer, once by moving
// only 3 bytes. Each run ends either with the new file whole and status 0,
// or with status 73 and the old file whole (or none, as before); never a
// temporary file left, never a handle open. Up to the rename, every fault
// but the closing of the handle that only looked is a failure.
TEST(DataFileOutputTest, AFaultAtEveryCallOfTheWritingLeavesTheOldFileOrTheNew) {
  const std::string made = MadeDataFile();
  for (const bool old_file : {true, false}) {
    SCOPED_TRACE(old_file ? "replacing a file" : "making a file");
    FakePlatform clean;
    SetUpInputs(clean, old_file);
    ASSERT_EQ(RunKit(clean, kMake), 0) << clean.standard_error();
    ASSERT_EQ(clean.FileContents(kOutput), made);

    std::vector<FakeCall> writing;
    for (const FakeCall& call : clean.calls()) {
      if (call.path.starts_with("/work/out")) writing.push_back(call);
    }
    // Before the folder opens, the name is only looked up (a case-blind
    // lookup lists the folder): a failure there leaves the name as typed.
    size_t open = writing.size();
    size_t create = writing.size();
    size_t rename = writing.size();
    for (size_t i = 0; i < writing.size(); ++i) {
      if (writing[i].kind == CallKind::kOpenFolder) open = std::min(open, i);
      if (writing[i].kind == CallKind::kCreateInFolder) create = std::min(create, i);
      if (writing[i].kind == CallKind::kReplaceInFolder) rename = i;
    }
    ASSERT_LT(rename, writing.size());
    ASSERT_LT(open, create);
    ASSERT_LT(create, rename);

    std::map<std::pair<CallKind, std::string>, int> seen;
    for (size_t i = 0; i < writing.size(); ++i) {
      FakeCall call = writing[i];
      // A creation is logged with the name it made, but matched by the
      // name it was asked for: the prefix.
      if (call.kind == CallKind::kCreateInFolder) {
        call.path = call.path.substr(0, call.path.rfind('.') + 1);
      }
      const int nth = ++seen[{call.kind, call.path}];
      const bool transfer = call.kind == CallKind::kWriteAt;
      std::vector<Injection> faults = {Injection::Fail(call.kind, EIO).OnPath(call.path).At(nth)};
      if (transfer) faults.push_back(Injection::Short(call.kind, 3).OnPath(call.path).At(nth));
      for (const Injection& fault : faults) {
        SCOPED_TRACE(std::string(CallKindName(call.kind)) + " " + call.path + " #" +
                     std::to_string(nth) + (fault.short_transfer ? " moving 3 bytes" : " EIO"));
        FakePlatform fake;
        SetUpInputs(fake, old_file);
        fake.Inject(fault);
        const int status = RunKit(fake, kMake);
        const bool looked_only = call.kind == CallKind::kClose && i < create;
        if (open <= i && i <= rename && !looked_only) {
          EXPECT_EQ(status, 73) << fake.standard_error();
        }
        if (status == 0) {
          EXPECT_EQ(fake.FileContents(kOutput), made);
        } else {
          EXPECT_EQ(status, 73);
          EXPECT_EQ(fake.FileContents(kOutput),
                    old_file ? std::optional<std::string>(kOldData) : std::nullopt);
          EXPECT_TRUE(fake.standard_error().starts_with("morvit-kit: out/patch.dat: "))
              << fake.standard_error();
          EXPECT_EQ(fake.standard_output(), "");
        }
        EXPECT_EQ(NamesIn(fake, "/work/out"),
                  (status == 0 || old_file ? std::vector<std::string>{"patch.dat"}
                                           : std::vector<std::string>{}));
        EXPECT_EQ(fake.OpenHandleCount(), 0u);
      }
    }
  }
}

// The faults named by their causes, as the messages must name them.
TEST(DataFileOutputTest, FailuresNameTheirCauses) {
  const struct {
    const char* what;
    Injection fault;
    const char* message;
  } kCases[] = {
      {"a full disk", Injection::Fail(CallKind::kWriteAt, ENOSPC),
       "out/patch.dat: cannot be written: no room left on the device; the old file is left as it "
       "was"},
      {"a used-up quota", Injection::Fail(CallKind::kWriteAt, EDQUOT),
       "cannot be written: no room left on the device"},
      {"a file too large", Injection::Fail(CallKind::kWriteAt, EFBIG),
       "cannot be written: no room left on the device"},
      {"a disk full after 5 bytes", Injection::Short(CallKind::kWriteAt, 5),
       "cannot be written: no room left on the device"},
      {"an input/output error", Injection::Fail(CallKind::kWriteAt, EIO),
       "cannot be written: input/output error"},
      {"a folder that cannot be written", Injection::Fail(CallKind::kCreateInFolder, EACCES),
       "cannot be written: no new file can be made in its folder: permission denied"},
      {"a read-only file system", Injection::Fail(CallKind::kCreateInFolder, EROFS),
       "no new file can be made in its folder: read-only file system"},
      {"no room for a new name", Injection::Fail(CallKind::kCreateInFolder, ENOSPC),
       "no new file can be made in its folder: no room left on the device"},
      {"a name too long", Injection::Fail(CallKind::kCreateInFolder, ENAMETOOLONG),
       "no new file can be made in its folder: name too long"},
      {"permissions refused", Injection::Fail(CallKind::kSetPermissions, EPERM),
       "the new file's permissions cannot be set: operation not permitted"},
      {"a sync that fails", Injection::Fail(CallKind::kSyncFile, EIO).At(1),
       "the new file cannot be synced to the disk: input/output error"},
      {"a closing that fails",
       Injection::Fail(CallKind::kClose, EIO).OnPath("/work/out/.patch.dat.000001"),
       "cannot be written: input/output error"},
      {"a rename across file systems", Injection::Fail(CallKind::kReplaceInFolder, EXDEV),
       "the new file cannot be renamed into place: on another file system"},
      {"a missing folder", Injection::Fail(CallKind::kOpenFolder, ENOENT).OnPath("/work/out"),
       "cannot be written: its folder /work/out: no such folder"},
      {"a folder that cannot be read", Injection::Fail(CallKind::kOpenInFolder, EACCES),
       "cannot be written: permission denied"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    SetUpInputs(fake, true);
    fake.Inject(c.fault);
    EXPECT_EQ(RunKit(fake, kMake), 73);
    EXPECT_NE(fake.standard_error().find(c.message), std::string::npos) << fake.standard_error();
    EXPECT_EQ(fake.FileContents(kOutput), kOldData);
    EXPECT_EQ(NamesIn(fake, "/work/out"), std::vector<std::string>{"patch.dat"});
  }

  // A temporary file that cannot be removed after a failure is named.
  FakePlatform fake;
  SetUpInputs(fake, true);
  fake.Inject(Injection::Fail(CallKind::kWriteAt, EIO));
  fake.Inject(Injection::Fail(CallKind::kRemoveInFolder, EACCES));
  EXPECT_EQ(RunKit(fake, kMake), 73);
  EXPECT_NE(fake.standard_error().find(
                "; the unfinished .patch.dat.000001 beside it could not be removed"),
            std::string::npos)
      << fake.standard_error();
  EXPECT_EQ(fake.FileContents(kOutput), kOldData);

  // After the rename nothing is lost: a folder that cannot be synced is a
  // warning.
  FakePlatform synced;
  SetUpInputs(synced, true);
  synced.Inject(Injection::Fail(CallKind::kSyncFile, EIO).OnPath("/work/out"));
  EXPECT_EQ(RunKit(synced, kMake), 0);
  EXPECT_NE(synced.standard_error().find("warning: out/patch.dat is written, but its folder could "
                                         "not be synced (input/output error"),
            std::string::npos)
      << synced.standard_error();
  EXPECT_EQ(synced.FileContents(kOutput), MadeDataFile());
}

// Standard output is written whole or the run ends with status 73: a full
// device, a reader gone, a short write.
TEST(DataFileOutputTest, StandardOutputIsCheckedLikeAFile) {
  const struct {
    const char* what;
    Injection fault;
    const char* message;
  } kCases[] = {
      {"a full device", Injection::Fail(CallKind::kWrite, ENOSPC).OnPath("/dev/stdout"),
       "morvit-kit: standard output: cannot be written: no room left on the device\n"},
      {"a full device after 10 bytes", Injection::Short(CallKind::kWrite, 10).OnPath("/dev/stdout"),
       "morvit-kit: standard output: cannot be written: no room left on the device\n"},
      {"a reader gone", Injection::Fail(CallKind::kWrite, EPIPE).OnPath("/dev/stdout"),
       "morvit-kit: standard output: cannot be written: the reader went away"},
      {"an input/output error", Injection::Fail(CallKind::kWrite, EIO).OnPath("/dev/stdout"),
       "morvit-kit: standard output: cannot be written: input/output error"},
      {"a standard output that does not open",
       Injection::Fail(CallKind::kOpenStandardHandle, EBADF).OnPath("/dev/stdout").FromThenOn(),
       "morvit-kit: standard output: cannot be written: not open for this"},
  };
  for (const auto& c : kCases) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"make", "in/orig.bin", "in/mod.bin"},
          std::vector<std::string>{"make", "in/orig.bin", "in/mod.bin", "-o", "-"}, kMake}) {
      SCOPED_TRACE(std::string(c.what) + ": " + words.back());
      FakePlatform fake;
      SetUpInputs(fake, false);
      fake.Inject(c.fault);
      EXPECT_EQ(RunKit(fake, words), 73);
      EXPECT_NE(fake.standard_error().find(c.message), std::string::npos) << fake.standard_error();
    }
  }
  // --help and the report of status are standard output as well.
  FakePlatform fake;
  fake.Inject(Injection::Fail(CallKind::kWrite, ENOSPC).OnPath("/dev/stdout"));
  EXPECT_EQ(RunKit(fake, {"--help"}), 73);
}

TEST(DataFileOutputTest, WhatIsAtTheNameDecidesHowItIsWritten) {
  const std::string made = MadeDataFile();
  const struct {
    const char* what;
    std::optional<FakeDevice> device;  // put at the name; else a folder
    int status;
    const char* message;  // a part of standard error or, for 0, standard output
  } kCases[] = {
      {"a character device", FakeDevice::CharacterDevice(), 0,
       "out/patch.dat: 1 patch records, 4 check records, 1 changed bytes\n"},
      {"a named pipe", FakeDevice::Fifo(), 0,
       "out/patch.dat: 1 patch records, 4 check records, 1 changed bytes\n"},
      {"a block device", FakeDevice::BlockDevice(), 73,
       "out/patch.dat: is a block device (a disk); morvit-kit writes a data file only to a file, "
       "a character device, a pipe or standard output"},
      {"a folder", std::nullopt, 73, "out/patch.dat: is a folder; name a file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    SetUpInputs(fake, false);
    if (c.device) {
      fake.AddDevice(kOutput, *c.device);
    } else {
      fake.AddDirectory(kOutput);
    }
    EXPECT_EQ(RunKit(fake, kMake), c.status) << fake.standard_error();
    EXPECT_FALSE(fake.HasFile(kOutput));
    EXPECT_EQ(NamesIn(fake, "/work/out"), std::vector<std::string>{"patch.dat"});
    EXPECT_EQ(fake.CountOf(CallKind::kCreateInFolder), 0u);
    if (c.status == 0) {
      EXPECT_EQ(fake.DeviceOutput(kOutput), made);
      EXPECT_EQ(fake.standard_output(), c.message) << "no hint to apply a device";
    } else {
      EXPECT_EQ(fake.DeviceOutput(kOutput), "");
      EXPECT_NE(fake.standard_error().find(c.message), std::string::npos) << fake.standard_error();
    }
  }

  // A symbolic link to a device: written through when it is the user's own
  // or root's, refused when another user's, whose link could lead a run
  // of root's anywhere.
  const struct {
    uint32_t link_owner;
    uint32_t user;
    bool written;
  } links[] = {
      {MemoryPlatform::kDefaultUser, MemoryPlatform::kDefaultUser, true},
      {0, MemoryPlatform::kDefaultUser, true},
      {0, 0, true},
      {MemoryPlatform::kDefaultUser, 0, false},
      {2000, MemoryPlatform::kDefaultUser, false},
  };
  for (const auto& c : links) {
    SCOPED_TRACE(testing::Message() << "link of " << c.link_owner << ", run by " << c.user);
    FakePlatform to_device;
    SetUpInputs(to_device, false);
    to_device.AddDevice(kOutput, FakeDevice::CharacterDevice());
    to_device.memory().SetSymbolicLink(kOutput, c.link_owner);
    to_device.memory().SetEffectiveUserId(c.user);
    if (c.written) {
      EXPECT_EQ(RunKit(to_device, kMake), 0) << to_device.standard_error();
      EXPECT_EQ(to_device.DeviceOutput(kOutput), made);
    } else {
      EXPECT_EQ(RunKit(to_device, kMake), 73);
      EXPECT_NE(to_device.standard_error().find(
                    "out/patch.dat: is a symbolic link of another user's; name the file itself "
                    "(or - for standard output)"),
                std::string::npos)
          << to_device.standard_error();
      EXPECT_EQ(to_device.DeviceOutput(kOutput), "");
    }
  }

  // Refused when it leads to a file or to nothing.
  FakePlatform to_file;
  SetUpInputs(to_file, true);
  to_file.memory().SetSymbolicLink(kOutput, MemoryPlatform::kDefaultUser);
  EXPECT_EQ(RunKit(to_file, kMake), 73);
  EXPECT_NE(to_file.standard_error().find(
                "out/patch.dat: is a symbolic link to a file, and a new file would take the link's "
                "place: name the file itself (or - for standard output)"),
            std::string::npos)
      << to_file.standard_error();
  EXPECT_EQ(to_file.FileContents(kOutput), kOldData);
  EXPECT_EQ(to_file.CountOf(CallKind::kWriteAt), 0u);

  FakePlatform to_nothing;
  SetUpInputs(to_nothing, false);
  to_nothing.memory().SetSymbolicLink(kOutput, MemoryPlatform::kDefaultUser);
  EXPECT_EQ(RunKit(to_nothing, kMake), 73);
  EXPECT_NE(to_nothing.standard_error().find("is a symbolic link to nothing"), std::string::npos)
      << to_nothing.standard_error();
  EXPECT_FALSE(to_nothing.HasFile(kOutput));
}

TEST(DataFileOutputTest, AFileReplacedKeepsItsPermissionsAndANewOneTakesTheUmask) {
  const struct {
    const char* what;
    std::optional<uint32_t> old_permissions;  // nothing: no old file
    uint32_t mask;
    uint32_t expected;
  } kCases[] = {
      {"kept", 0640, 022, 0640},
      {"kept read-only", 0444, 022, 0444},
      {"kept private", 0600, 0, 0600},
      {"new, mask 022", std::nullopt, 022, 0644},
      {"new, mask 027", std::nullopt, 027, 0640},
      {"new, mask 002", std::nullopt, 002, 0664},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    SetUpInputs(fake, c.old_permissions.has_value());
    if (c.old_permissions) fake.memory().SetPermissions(kOutput, *c.old_permissions);
    fake.memory().SetFileCreationMask(c.mask);
    EXPECT_EQ(RunKit(fake, kMake), 0) << fake.standard_error();
    EXPECT_EQ(fake.memory().PermissionsOf(kOutput), c.expected);
    // The new file was synced before it took the name.
    std::vector<CallKind> order;
    for (const FakeCall& call : fake.calls()) {
      if (call.kind == CallKind::kListDirectory) continue;  // the name's lookup
      if (call.path.starts_with("/work/out/.patch.dat.") || call.path == "/work/out") {
        order.push_back(call.kind);
      }
    }
    EXPECT_EQ(order, (std::vector<CallKind>{
                         CallKind::kOpenFolder, CallKind::kCreateInFolder, CallKind::kWriteAt,
                         CallKind::kSetPermissions, CallKind::kSyncFile, CallKind::kClose,
                         CallKind::kReplaceInFolder, CallKind::kSyncFile, CallKind::kClose}));
  }
}

TEST(DataFileOutputTest, AFileWithOtherNamesIsReplacedUnderThisOneWithAWarning) {
  FakePlatform fake;
  SetUpInputs(fake, true);
  fake.memory().SetLinks(kOutput, 3);
  EXPECT_EQ(RunKit(fake, kMake), 0);
  EXPECT_NE(fake.standard_error().find("morvit-kit: warning: out/patch.dat had 3 names: it was "
                                       "replaced under this one only, and the others keep the old "
                                       "file\n"),
            std::string::npos)
      << fake.standard_error();
  EXPECT_EQ(fake.FileContents(kOutput), MadeDataFile());
}

TEST(DataFileOutputTest, NamesThatAreNotTheOnesOfThisRunAreLeftAlone) {
  // The former fixed temporary name, and the one the fake would give first.
  FakePlatform fake;
  SetUpInputs(fake, true);
  fake.AddFile("/work/out/patch.dat.new-part", "someone's file");
  fake.AddFile("/work/out/.patch.dat.000001", "someone else's file");
  EXPECT_EQ(RunKit(fake, kMake), 0) << fake.standard_error();
  EXPECT_EQ(fake.FileContents("/work/out/patch.dat.new-part"), "someone's file");
  EXPECT_EQ(fake.FileContents("/work/out/.patch.dat.000001"), "someone else's file");
  EXPECT_EQ(fake.FileContents(kOutput), MadeDataFile());
  EXPECT_EQ(fake.CountOf(CallKind::kRemove), 0u);
  EXPECT_EQ(fake.CountOf(CallKind::kCreate), 0u);
}

// An output that is an input, whatever its name: refused with 73, the
// input left whole, nothing made.
TEST(DataFileOutputTest, AnOutputThatIsAnInputIsRefused) {
  const struct {
    const char* what;
    std::vector<std::string> words;
    const char* stdin_file;   // standard input is this file, or nullptr
    const char* stdout_file;  // standard output is this file, or nullptr
    const char* message;
  } kCases[] = {
      {"the original",
       {"make", "in/orig.bin", "in/mod.bin", "-o", "in/orig.bin"},
       nullptr,
       nullptr,
       "in/orig.bin: is the input itself; a data file is never written over what it is made "
       "from"},
      {"the modified file",
       {"make", "in/orig.bin", "in/mod.bin", "-o", "in/mod.bin"},
       nullptr,
       nullptr,
       "in/mod.bin: is the input itself"},
      {"another spelling",
       {"make", "in/orig.bin", "in/mod.bin", "-o", "./in/../in/orig.bin"},
       nullptr,
       nullptr,
       "./in/../in/orig.bin: is the same file as the input in/orig.bin"},
      {"another case",
       {"make", "in/orig.bin", "in/mod.bin", "-o", "IN/ORIG.BIN"},
       nullptr,
       nullptr,
       "IN/ORIG.BIN: is the same file as the input in/orig.bin"},
      {"standard input's file",
       {"make", "-", "in/mod.bin", "-o", "in/orig.bin"},
       "/work/in/orig.bin",
       nullptr,
       "in/orig.bin: is the same file as the input -"},
      {"standard output, without -o",
       {"make", "in/orig.bin", "in/mod.bin"},
       nullptr,
       "/work/in/orig.bin",
       "standard output is the input in/orig.bin"},
      {"standard output, with -o -",
       {"make", "in/orig.bin", "in/mod.bin", "-o", "-"},
       nullptr,
       "/work/in/mod.bin",
       "standard output is the input in/mod.bin"},
      {"the original of reverse",
       {"reverse", "in/orig.bin", "in/fix.dat", "-o", "in/orig.bin"},
       nullptr,
       nullptr,
       "in/orig.bin: is the input itself"},
      {"the data file of reverse",
       {"reverse", "in/orig.bin", "in/fix.dat", "-o", "in/fix.dat"},
       nullptr,
       nullptr,
       "in/fix.dat: is the same file as the input /work/in/fix.dat"},
  };
  const std::string fix = MadeDataFile();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    SetUpInputs(fake, false);
    fake.AddFile("/work/in/fix.dat", fix);
    if (c.stdin_file) fake.memory().SetStandardInputFile(c.stdin_file);
    if (c.stdout_file) fake.memory().SetStandardOutputFile(c.stdout_file);
    EXPECT_EQ(RunKit(fake, c.words), 73);
    EXPECT_NE(fake.standard_error().find(c.message), std::string::npos) << fake.standard_error();
    EXPECT_EQ(fake.FileContents("/work/in/orig.bin"), "abcdef");
    EXPECT_EQ(fake.FileContents("/work/in/mod.bin"), "abXdef");
    EXPECT_EQ(fake.FileContents("/work/in/fix.dat"), fix);
    EXPECT_EQ(fake.CountOf(CallKind::kCreateInFolder), 0u);
    EXPECT_EQ(fake.CountOf(CallKind::kWriteAt), 0u);
    EXPECT_EQ(fake.CountOf(CallKind::kWrite), 0u);
  }

  // Nor does the report of another subcommand go into what it read.
  FakePlatform fake;
  SetUpInputs(fake, false);
  fake.AddFile("/work/in/fix.dat", fix);
  fake.memory().SetStandardOutputFile("/work/in/fix.dat");
  EXPECT_EQ(RunKit(fake, {"check", "in/fix.dat"}), 73);
  EXPECT_NE(
      fake.standard_error().find("standard output is the input /work/in/fix.dat; morvit-kit "
                                 "never writes over what it reads; nothing was written to it"),
      std::string::npos)
      << fake.standard_error();
  EXPECT_EQ(fake.FileContents("/work/in/fix.dat"), fix);
}

// Names morvit itself would not open as a data file are refused before
// anything is read or written, with the reason.
TEST(DataFileOutputTest, NamesMorvitCannotOpenAreRefused) {
  const struct {
    const char* name;
    const char* message;
  } kRejects[] = {
      {"x,y.dat",
       "x,y.dat: morvit cannot open this name as a data file: it holds ',', which no "
       "name morvit opens may hold (Bad file name)"},
      {"a+b.dat", "it holds '+'"},
      {"a;b.dat", "it holds ';'"},
      {"a=b.dat", "it holds '='"},
      {"[a].dat", "it holds '['"},
      {"a|b.dat", "it holds '|'"},
      {"a<b.dat", "it holds '<'"},
      {"a\"b.dat", "it holds '\"'"},
      {"out/a:b.dat", "it holds ':'"},
      {"tab\t.dat", "it holds a control character"},
      {"*.dat", "it holds a wildcard (* or ?)"},
      {"patch?.dat", "it holds a wildcard (* or ?)"},
      {"patch.v2.dat", "a name in it has more than one '.'"},
      {".hidden", "a name in it begins with '.'"},
      {"out/.hidden/x.dat", "a name in it begins with '.'"},
      {"KYBD:", "KYBD:: a device; name a file"},
      {"com1:", "com1:: a device; name a file"},
      {"PIPE:", "PIPE:: a device; name a file"},
  };
  for (const auto& c : kRejects) {
    for (const char* subcommand : {"make", "reverse"}) {
      SCOPED_TRACE(std::string(subcommand) + " -o " + c.name);
      FakePlatform fake;
      SetUpInputs(fake, false);
      fake.AddFile("/work/in/fix.dat", MadeDataFile());
      const std::vector<std::string> words =
          std::string(subcommand) == "make"
              ? std::vector<std::string>{"make", "in/orig.bin", "in/mod.bin", "-o", c.name}
              : std::vector<std::string>{"reverse", "in/orig.bin", "in/fix.dat", "-o", c.name};
      EXPECT_EQ(RunKit(fake, words), 73);
      EXPECT_NE(fake.standard_error().find(c.message), std::string::npos) << fake.standard_error();
      EXPECT_EQ(fake.CountOf(CallKind::kCreateInFolder), 0u);
      EXPECT_EQ(fake.CountOf(CallKind::kWriteAt), 0u);
      EXPECT_EQ(fake.CountOf(CallKind::kWrite), 0u);
      // make looks at the name before it reads anything.
      if (words[0] == "make") {
        EXPECT_EQ(fake.CountOf(CallKind::kOpen), 0u);
        EXPECT_EQ(fake.CountOf(CallKind::kReadAt), 0u);
      }
      EXPECT_EQ(fake.standard_output(), "");
    }
  }

  // Names it takes, and the hints that name them quoted for the shell.
  const struct {
    const char* original;
    const char* output;
    const char* written;  // the file made
    const char* hint;
  } kAccepted[] = {
      {"in/orig.bin", "out/fix.dat", "/work/out/fix.dat",
       "apply with: morvit in/orig.bin out/fix.dat 0\n"},
      {"in/orig.bin", "out/my fix.dat", "/work/out/my fix.dat",
       "apply with: morvit in/orig.bin 'out/my fix.dat' 0\n"},
      {"in/orig.bin", "out/it's.dat", "/work/out/it's.dat",
       "apply with: morvit in/orig.bin 'out/it'\\''s.dat' 0\n"},
      {"in/orig.bin", "out/$HOME.dat", "/work/out/$HOME.dat",
       "apply with: morvit in/orig.bin 'out/$HOME.dat' 0\n"},
      {"in/orig.bin", "C:\\work\\out\\fix.dat", "/work/out/fix.dat",
       "apply with: morvit in/orig.bin 'C:\\work\\out\\fix.dat' 0\n"},
      {"in/my orig.bin", "out/fix.dat", "/work/out/fix.dat",
       "apply with: morvit 'in/my orig.bin' out/fix.dat 0\n"},
      // morvit would refuse the original's name: the hint does not give it.
      {"in/orig.v1.bin", "out/fix.dat", "/work/out/fix.dat",
       "apply with: morvit ORIGINAL out/fix.dat 0\n"},
  };
  for (const auto& c : kAccepted) {
#if defined(_WIN32)
    // On Windows the drive stays in the path (/C:/work/...), where this
    // fake has no files.
    if (std::string_view(c.output).find(':') != std::string_view::npos) continue;
#endif
    SCOPED_TRACE(c.output);
    FakePlatform fake;
    SetUpInputs(fake, false);
    fake.AddFile(std::string("/work/") + c.original, "abcdef");
    EXPECT_EQ(RunKit(fake, {"make", c.original, "in/mod.bin", "-o", c.output}), 0)
        << fake.standard_error();
    EXPECT_TRUE(fake.HasFile(c.written));
    EXPECT_TRUE(fake.standard_output().ends_with(c.hint)) << fake.standard_output();
  }
}

TEST(DataFileOutputTest, DashIsStandardInputAndStandardOutput) {
  const std::string made = MadeDataFile();

  // -o - is standard output, as no -o is.
  FakePlatform out;
  SetUpInputs(out, false);
  EXPECT_EQ(RunKit(out, {"make", "in/orig.bin", "in/mod.bin", "-o", "-"}), 0);
  EXPECT_EQ(out.standard_output(), made);
  EXPECT_FALSE(out.HasFile("/work/-"));
  FakePlatform json;
  SetUpInputs(json, false);
  EXPECT_EQ(RunKit(json, {"make", "--json", "in/orig.bin", "in/mod.bin", "-o", "-"}), 0);
  EXPECT_NE(json.standard_output().find("\"data\":null"), std::string::npos)
      << json.standard_output();

  // Standard output as a file of its own takes the data file.
  FakePlatform to_file;
  SetUpInputs(to_file, false);
  to_file.AddFile("/work/out/saved.dat", "");
  to_file.memory().SetStandardOutputFile("/work/out/saved.dat");
  EXPECT_EQ(RunKit(to_file, {"make", "in/orig.bin", "in/mod.bin", "-o", "-"}), 0);
  EXPECT_EQ(to_file.FileContents("/work/out/saved.dat"), made);

  // - as an input: make's original, check's data file, status's data file
  // and target, reverse's original.
  const struct {
    const char* what;
    std::vector<std::string> words;
    std::string input;
    int status;
    const char* out;
  } kCases[] = {
      {"make's original",
       {"make", "-", "in/mod.bin", "-o", "out/p.dat"},
       "abcdef",
       0,
       "apply with: morvit ORIGINAL out/p.dat 0\n"},
      {"make's modified file", {"make", "in/orig.bin", "-"}, "abXdef", 0, "999,end\r\n"},
      {"check's data file", {"check", "-"}, made, 0, "-: 0 errors, 0 warnings\n"},
      {"status's data file", {"status", "in/orig.bin", "-"}, made, 0, "summary: unpatched\n"},
      {"status's target", {"status", "-", "in/fix.dat"}, "abcdef", 0, "summary: unpatched\n"},
      {"find-deviation's data file",
       {"find-deviation", "in/orig.bin", "-"},
       made,
       0,
       "deviation 0: Morvit applies the patch (confirmed)\n"},
      {"reverse's original",
       {"reverse", "-", "in/fix.dat", "-o", "out/undo.dat"},
       "abcdef",
       0,
       "apply with: morvit TARGET out/undo.dat 0\n"},
      {"reverse's data file",
       {"reverse", "in/orig.bin", "-", "-o", "out/undo.dat"},
       made,
       0,
       "apply with: morvit TARGET out/undo.dat 0\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    SetUpInputs(fake, false);
    fake.AddFile("/work/in/fix.dat", made);
    fake.memory().SetStandardInput(c.input);
    EXPECT_EQ(RunKit(fake, c.words), c.status) << fake.standard_error();
    EXPECT_NE(fake.standard_output().find(c.out), std::string::npos) << fake.standard_output();
    EXPECT_FALSE(fake.HasFile("/work/-"));
    EXPECT_EQ(fake.OpenHandleCount(), 0u);
  }

  // A named pipe given as a file (a shell's <(...)) is read once as well,
  // at its first opening, and held for the subcommands that read twice.
  const struct {
    const char* what;
    std::vector<std::string> words;
    std::string piped;
    const char* out;
  } kPipes[] = {
      {"check's data file", {"check", "in/pipe"}, made, "in/pipe: 0 errors, 0 warnings\n"},
      {"status's data file", {"status", "in/orig.bin", "in/pipe"}, made, "summary: unpatched\n"},
      {"reverse's data file", {"reverse", "in/orig.bin", "in/pipe"}, made, "999,end\r\n"},
      {"make's original",
       {"make", "in/pipe", "in/mod.bin", "-o", "out/p.dat"},
       "abcdef",
       "apply with: morvit ORIGINAL out/p.dat 0\n"},
  };
  for (const auto& c : kPipes) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    SetUpInputs(fake, false);
    fake.AddDevice("/work/in/pipe", FakeDevice::Fifo(c.piped));
    EXPECT_EQ(RunKit(fake, c.words), 0) << fake.standard_error();
    EXPECT_TRUE(fake.standard_output().ends_with(c.out)) << fake.standard_output();
    EXPECT_EQ(fake.OpenHandleCount(), 0u);
  }

  // Standard input is read once: it stands for one file only.
  FakePlatform twice;
  EXPECT_EQ(RunKit(twice, {"make", "-", "-"}), 64);
  EXPECT_NE(twice.standard_error().find("- (standard input) can stand for one file only"),
            std::string::npos);
  EXPECT_EQ(twice.CountOf(CallKind::kOpenStandardHandle), 0u);

  // A standard input that cannot be read is an input that cannot be read.
  FakePlatform unreadable;
  SetUpInputs(unreadable, false);
  unreadable.Inject(Injection::Fail(CallKind::kRead, EIO).OnPath("/dev/stdin"));
  EXPECT_EQ(RunKit(unreadable, {"make", "-", "in/mod.bin"}), 66);
  EXPECT_NE(
      unreadable.standard_error().find("-: standard input cannot be read: input/output error"),
      std::string::npos)
      << unreadable.standard_error();
}

}  // namespace
}  // namespace morvit
