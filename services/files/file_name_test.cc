/*
 * Feeds typed names to ParseDeviceName, NormaliseFileName and FindExistingSpelling, and compares
 * the device, the path or the error that comes out. FileOpening::Open runs these three steps in
 * that order, but here each is tested by itself. Where a step needs a current directory, a length
 * limit or a set of existing paths, it gets them from a NamePlatform, whose public fields a test
 * sets before the call. No real file is touched, so a row's outcome depends on the name and those
 * fields alone.
 */
#include "services/files/file_name.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string_view>

#include "services/runtime/program_end.h"
#include "testing/raised_by.h"
#include "testing/refusing_platform.h"

namespace morvit {
namespace {

// The four calls that names use: a current directory, a path limit and a
// set of existing paths. Every other call fails the test.
class NamePlatform : public RefusingPlatform {
 public:
  NamePlatform() : RefusingPlatform("a file name") {}

  // Absolute, with forward slashes and no slash at the end unless it is the root itself.
  std::string current_directory = "/work";
  // When false, CurrentDirectory fails and leaves the caller's string as it was.
  bool directory_known = true;
  size_t maximum_path_length = 4095;
  // The root needs no entry: PathExists and ListDirectory both take "/" as present.
  std::set<std::string> paths;  // every existing path, its directories included

  PlatformError CurrentDirectory(std::string* path) override {
    if (!directory_known) return Failure(DosErrorCode::kFileNotFound);
    *path = current_directory;
    return {};
  }
  bool PathExists(const std::string& path) override { return path == "/" || paths.contains(path); }
  PlatformError ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    // The slash at the end keeps "/work" from matching "/workshop/x". The root already ends in
    // one, and a second would match nothing.
    const std::string prefix = path == "/" ? "/" : path + "/";
    // A directory that is not in the set is an error, not an empty listing.
    if (path != "/" && !paths.contains(path)) return Failure(DosErrorCode::kPathNotFound);
    for (const std::string& p : paths) {
      // Direct children only. Under "/work/", "/work/Data" gives "Data", while
      // "/work/Data/fix.dat" has another slash after the prefix and is passed over.
      if (p.size() > prefix.size() && p.starts_with(prefix) &&
          p.find('/', prefix.size()) == std::string::npos) {
        names->push_back(p.substr(prefix.size()));
      }
    }
    return {};
  }
  size_t MaximumPathLength() override { return maximum_path_length; }

 private:
  static PlatformError Failure(DosErrorCode code) {
    PlatformError error;
    error.code = code;
    return error;
  }
};

// The part before the colon is matched without regard to case. The unit is the digit of a COM or
// LPT name, and 0 for devices that have no number.
TEST(DeviceNameTest, DeviceNames) {
  const struct {
    const char* name;
    DeviceKind kind;
    int unit;
  } kCases[] = {
      {"KYBD:", DeviceKind::kKeyboard, 0},
      {"kybd:", DeviceKind::kKeyboard, 0},
      {"Kybd:anything", DeviceKind::kKeyboard, 0},
      {"SCRN:", DeviceKind::kScreen, 0},
      {"cons:", DeviceKind::kConsole, 0},
      {"COM1:", DeviceKind::kSerialPort, 1},
      {"com2:9600,N,8,1", DeviceKind::kSerialPort, 2},
      {"LPT1:", DeviceKind::kPrinter, 1},
      {"lpt3:x", DeviceKind::kPrinter, 3},
      {"PIPE:", DeviceKind::kPipe, 0},
      {"pipe:/tmp/x", DeviceKind::kPipe, 0},
  };
  for (const auto& c : kCases) {
    DeviceName device;
    ASSERT_TRUE(ParseDeviceName(c.name, &device)) << c.name;
    EXPECT_EQ(device.kind, c.kind) << c.name;
    EXPECT_EQ(device.unit, c.unit) << c.name;
  }
  // The text after a serial port's colon is speed, parity, data bits and stop bits, in that order.
  DeviceName port;
  ASSERT_TRUE(ParseDeviceName("COM1:1200,O,7,2", &port));
  EXPECT_EQ(port.settings.speed, 1200);
  EXPECT_EQ(port.settings.parity, 'O');
  EXPECT_EQ(port.settings.data_bits, 7);
  EXPECT_EQ(port.settings.stop_bits, 2);
}

// False means "treat it as a disk file", and nothing is raised. The colon is required, so "KYBD"
// is a file, and the units end at LPT3 and COM2. A drive before the device name makes it a file
// name too.
TEST(DeviceNameTest, DiskFileNames) {
  for (const char* name : {"KYBD", "KYBD.DAT", "KYBDX:", "LPT4:", "LPT0:", "COM3:", "C:KYBD:",
                           "AUX:", "NUL:", "PRN:", "CON:", "KYB:", "", "/dev/tty"}) {
    DeviceName device;
    EXPECT_FALSE(ParseDeviceName(name, &device)) << name;
  }
}

// Once the port itself is recognised, bad settings raise an error instead of returning false;
// otherwise "com2:9601" would go on to be looked up as a disk file.
TEST(DeviceNameTest, BadSerialSettingsAreABadFileName) {
  for (const char* name : {"COM1:9600,N,8,1,", "com2:9601", "COM1:,X"}) {
    DeviceName device;
    try {
      ParseDeviceName(name, &device);
      // Reached whenever the call returns, whether with true or false.
      ADD_FAILURE() << name << " was taken";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.number, ErrorNumber::kBadFileName) << name;
    }
  }
}

// Either slash separates components, letter case is kept, and "." and ".." are resolved in the
// text. For ".\a\.\b\..\c" the dots drop out, ".." takes back "b", and "a/c" is left to follow
// "/work". In "..\X" the ".." takes back "work" from the current directory, which gives "/X".
TEST(NormaliseFileNameTest, Paths) {
  const struct {
    const char* name;
    const char* path;
  } kCases[] = {
      {"data.txt", "/work/data.txt"},
      {"ABCDEFGHIJ", "/work/ABCDEFGHIJ"},  // no 8.3 cutting
      {"RECORDS.TEXT", "/work/RECORDS.TEXT"},
      {"Sub\\Prog.Exe", "/work/Sub/Prog.Exe"},
      {"sub/x", "/work/sub/x"},
      {"C:NAME", "/work/NAME"},
      {"c:\\NAME", "/NAME"},
      {"/etc/x", "/etc/x"},
      {"..\\X", "/X"},
      {".\\a\\.\\b\\..\\c", "/work/a/c"},
      {"a\\..", "/work"},
      {"a\\.", "/work/a"},
      {"a//b\\", "/work/a/b"},  // empty components name nothing
      {"C:", "/work"},
      {"\\", "/"},
      {"A*\\B", "/work/A*/B"},  // a wildcard before the last component
      {"\xE9t\xE9", "/work/\xE9t\xE9"},
      {"a b", "/work/a b"},
  };
  for (const auto& c : kCases) {
#if defined(_WIN32)
    // A drive stays on Windows (DrivesOnWindows).
    if (std::string_view(c.name).find(':') != std::string_view::npos) continue;
#endif
    // The set of paths stays empty: the expected results are the same whether or not the files
    // exist.
    NamePlatform platform;
    EXPECT_EQ(NormaliseFileName(c.name, platform), c.path) << c.name;
  }
}

// A wildcard is refused only in the last component that remains, whereas the dot rules hold for
// folders too, as in "x\a.b.c\y". A colon may follow only a single letter. From "/work", the first
// ".." reaches the root and the next one has nothing to take back, so "..\..\.." is refused.
TEST(NormaliseFileNameTest, Rejects) {
  const char* kRejects[] = {
      "A*.EXE",     "A?",  "x\\*", "A,B", "A+B",   "a\"b",        "a;b",        "a<b",  "a=b",
      "a>b",        "a[b", "a]b",  "a|b", "ab:c",  "1:X",         "a\tb",       "\x01", ".profile",
      "x\\.git\\y", "...", "..x",  ".x",  "a.b.c", "x\\a.b.c\\y", "..\\..\\..", "\\..", "C:\\..\\X",
      "A*\\.",  // the wildcard component is the last one left
  };
  for (const char* name : kRejects) {
    NamePlatform platform;
    EXPECT_EQ(RaisedBy([&] { NormaliseFileName(name, platform); }), ErrorNumber::kBadFileName)
        << name;
  }
}

TEST(NormaliseFileNameTest, CurrentDirectoryAndLength) {
  NamePlatform root;
  // Built from a character: g++ 12 at -O3 sees an overlapping copy in the
  // assignment of the literal that cannot happen.
  root.current_directory = std::string(1, '/');
  EXPECT_EQ(RaisedBy([&] { NormaliseFileName("C:..\\X", root); }), ErrorNumber::kBadFileName);
  // Joining to the root must not double the slash.
  EXPECT_EQ(NormaliseFileName("X", root), "/X");

  NamePlatform unknown;
  unknown.directory_known = false;
  // The platform's own code here is kFileNotFound; the caller sees kDeviceUnavailable instead.
  EXPECT_EQ(RaisedBy([&] { NormaliseFileName("X", unknown); }), ErrorNumber::kDeviceUnavailable);
  EXPECT_EQ(NormaliseFileName("\\X", unknown), "/X");  // the directory is not needed

  // The limit is the platform's, counted on the whole path.
  NamePlatform deep;
  // The directory is 151 characters long. A slash and eight more make 160, just within the limit,
  // and a ninth makes 161.
  deep.current_directory = "/" + std::string(150, 'd');
  deep.maximum_path_length = 160;
  EXPECT_EQ(NormaliseFileName("12345678", deep).size(), 160u);
  EXPECT_EQ(RaisedBy([&] { NormaliseFileName("123456789", deep); }), ErrorNumber::kBadFileName);
  // The limit applies to the finished path: "123456789" would reach 161, but ".." removes it
  // before counting, leaving 151 + 1 + 1 = 153.
  EXPECT_EQ(NormaliseFileName("123456789\\..\\x", deep).size(), 153u);
}

#if defined(_WIN32)
// On Windows each drive and each network share is a file system of its
// own: the drive ("C:") or the share ("UNC:", server, share) stays as the
// path's first folders, and ".." never takes it back.
TEST(NormaliseFileNameTest, DrivesOnWindows) {
  // A name without a drive, or with the current one, starts from the current directory. Another
  // drive starts from its own root, so "D:NAME" under "/C:/work" becomes "/D:/NAME".
  const struct {
    const char* current;
    const char* name;
    const char* path;
  } kCases[] = {
      {"/C:/work", "NAME", "/C:/work/NAME"},
      {"/C:/work", "C:NAME", "/C:/work/NAME"},
      {"/C:/work", "c:NAME", "/C:/work/NAME"},
      {"/C:/work", "D:NAME", "/D:/NAME"},
      {"/C:/work", "d:\\GAMES\\PROG.EXE", "/D:/GAMES/PROG.EXE"},
      {"/C:/work", "\\NAME", "/NAME"},  // the current drive's, as Windows reads it
      {"/C:/work", "C:", "/C:/work"},
      {"/C:/work", "D:", "/D:"},
      {"/C:/work", "..\\X", "/C:/X"},
      // A path the platform gave comes back as it was.
      {"/C:/work", "/Z:/tmp/x.bin", "/Z:/tmp/x.bin"},
      {"/work", "C:NAME", "/C:/NAME"},
      {"/C:/work", "\\\\srv\\pub\\PROG.EXE", "/UNC:/srv/pub/PROG.EXE"},
      {"/C:/work", "//srv/pub/a/../b", "/UNC:/srv/pub/b"},
      {"/C:/work", "\\\\srv\\pub", "/UNC:/srv/pub"},
      {"/C:/work", "/UNC:/srv/pub/x", "/UNC:/srv/pub/x"},
      {"/C:/work", "\\UNC\\x", "/UNC/x"},  // a folder named UNC
      {"/UNC:/srv/pub/dir", "NAME", "/UNC:/srv/pub/dir/NAME"},
      {"/UNC:/srv/pub/dir", "..\\X", "/UNC:/srv/pub/X"},
      {"/UNC:/srv/pub/dir", "D:NAME", "/D:/NAME"},
  };
  for (const auto& c : kCases) {
    NamePlatform platform;
    platform.current_directory = c.current;
    EXPECT_EQ(NormaliseFileName(c.name, platform), c.path) << c.current << " " << c.name;
  }
  // From "/C:/work" the first ".." removes "work" and the second would remove the drive, which is
  // refused. A share needs both its server and its share name, so "\\srv" alone fails, and neither
  // ".." nor a wildcard may stand for the server.
  const struct {
    const char* current;
    const char* name;
  } kRejects[] = {
      {"/C:/work", "..\\..\\X"},
      {"/C:/work", "C:\\..\\X"},
      {"/C:/work", "D:.."},
      {"/C:/work", "/Z:/.."},
      {"/C:/work", "\\\\srv\\pub\\.."},
      {"/C:/work", "\\\\srv"},
      {"/C:/work", "\\\\srv\\"},
      {"/C:/work", "\\\\s*\\pub\\x"},
      {"/C:/work", "\\\\..\\pub\\x"},
      {"/UNC:/srv/pub/dir", "..\\..\\X"},
  };
  for (const auto& c : kRejects) {
    NamePlatform platform;
    platform.current_directory = c.current;
    EXPECT_EQ(RaisedBy([&] { NormaliseFileName(c.name, platform); }), ErrorNumber::kBadFileName)
        << c.current << " " << c.name;
  }
}
#endif

// Each component is looked up on its own, an exact spelling first and then a single match that
// differs only in case. "/work/DATA/FIX.DAT" thus becomes "/work/Data/fix.dat". Once a component
// has no match, the rest is kept as typed.
TEST(FindExistingSpellingTest, CaseBlindLookup) {
  NamePlatform platform;
  platform.paths = {"/work",          "/work/Data",     "/work/Data/fix.dat", "/work/PROG.EXE",
                    "/work/prog.exe", "/work/Prog.Exe", "/work/Twin",         "/work/TWIN",
                    "/work/Twin/x",   "/work/other.txt"};
  const struct {
    const char* path;
    const char* found;
  } kCases[] = {
      {"/work/Data/fix.dat", "/work/Data/fix.dat"},  // exact
      {"/work/DATA/FIX.DAT", "/work/Data/fix.dat"},  // one match per component
      {"/work/data/new.dat", "/work/Data/new.dat"},  // missing file keeps its spelling
      {"/work/prog.exe", "/work/prog.exe"},          // exact wins over the other spellings
      {"/WORK/Other.TXT", "/work/other.txt"},
      {"/work/none/FIX.DAT", "/work/none/FIX.DAT"},  // nothing matches from "none" on
      {"/work/Twin/x", "/work/Twin/x"},
  };
  // One platform serves both loops, since a lookup only reads the set.
  for (const auto& c : kCases) {
    EXPECT_EQ(FindExistingSpelling(c.path, platform), c.found) << c.path;
  }
  // Several spellings match and none is exact, so no file is picked. "/work/twin/x" is refused
  // although only "Twin" contains an "x": the choice is made at the folder, before its contents
  // count.
  for (const char* ambiguous : {"/work/Prog.exe", "/work/twin/x", "/work/twin"}) {
    EXPECT_EQ(RaisedBy([&] { FindExistingSpelling(ambiguous, platform); }),
              ErrorNumber::kBadFileName)
        << ambiguous;
  }
}

}  // namespace
}  // namespace morvit
