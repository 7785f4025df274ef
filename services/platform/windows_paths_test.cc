#include "services/platform/windows_paths.h"

#include <string>

#include "gtest/gtest.h"

namespace morvit::windows {
namespace {

TEST(WindowsPathsTest, TextBetweenUtf8AndUtf16) {
  const struct {
    std::string utf8;
    std::wstring utf16;
  } kCases[] = {
      {"", L""},
      {"PROG.EXE", L"PROG.EXE"},
      {"caf\xC3\xA9", L"caf\u00E9"},
      {"\xE2\x82\xAC", L"\u20AC"},
      // Past the first plane: a surrogate pair.
      {"\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8) << c.utf8;
  }
  // What is no character becomes U+FFFD, one for each byte or unit.
  const std::wstring kReplaced(1, wchar_t(0xFFFD));
  EXPECT_EQ(Utf16FromUtf8("a\xFF"
                          "b"),
            L"a" + kReplaced + L"b");
  EXPECT_EQ(Utf16FromUtf8("\xC0\xAF"), kReplaced + kReplaced);                  // overlong "/"
  EXPECT_EQ(Utf16FromUtf8("\xED\xA0\x80"), kReplaced + kReplaced + kReplaced);  // a surrogate
  EXPECT_EQ(Utf16FromUtf8("\xE2\x82"), kReplaced + kReplaced);                  // cut short
  EXPECT_EQ(Utf8FromUtf16(std::wstring{wchar_t(0xD800), L'x'}), "\xEF\xBF\xBDx");
}

TEST(WindowsPathsTest, DeviceNames) {
  for (const char* name : {"NUL", "nul", "Con", "PRN", "AUX", "COM1", "com9", "LPT1", "LPT9",
                           "nul.txt", "NUL .dat", "aux.c.d"}) {
    EXPECT_TRUE(IsDeviceName(name)) << name;
  }
  for (const char* name :
       {"", "NULL", "NU", "COM0", "COM10", "LPT", "CONSOLE", "xnul", "greet.com", "com1x"}) {
    EXPECT_FALSE(IsDeviceName(name)) << name;
  }
}

TEST(WindowsPathsTest, PlatformPathsInWindowsForm) {
  const struct {
    const char* path;
    const wchar_t* current;
    const wchar_t* windows;
  } kCases[] = {
      {"/C:/games/prog.exe", L"D:\\x", L"C:\\games\\prog.exe"},
      {"/c:", L"D:\\x", L"c:\\"},
      {"/UNC:/server/share/prog.exe", L"C:\\", L"\\\\server\\share\\prog.exe"},
      // Without a drive: the current folder's drive or share.
      {"/games/prog.exe", L"D:\\x\\y", L"D:\\games\\prog.exe"},
      {"/games/prog.exe", L"\\\\srv\\sh\\dir", L"\\\\srv\\sh\\games\\prog.exe"},
      {"/", L"E:\\", L"E:\\"},
      // Relative paths stay relative.
      {"work/prog.exe", L"C:\\", L"work\\prog.exe"},
      // A colon after more than a letter is no drive; "UNC" without one
      // is a folder's name.
      {"/CC:/x", L"D:\\", L"D:\\CC:\\x"},
      {"/UNC/x", L"D:\\", L"D:\\UNC\\x"},
      {"/caf\xC3\xA9/x", L"C:\\", L"C:\\caf\u00E9\\x"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(WindowsFromPlatformPath(c.path, c.current), c.windows) << c.path;
  }
}

TEST(WindowsPathsTest, LongPathForm) {
  const struct {
    const wchar_t* full;
    const wchar_t* long_form;
  } kCases[] = {
      {L"C:\\games\\prog.exe", L"\\\\?\\C:\\games\\prog.exe"},
      {L"\\\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a"},
      {L"\\\\?\\C:\\a", L"\\\\?\\C:\\a"},
      {L"\\\\.\\COM1", L"\\\\.\\COM1"},
      // A device's name in any folder is the device.
      {L"C:\\work\\nul", L"\\\\.\\NUL"},
      {L"C:\\work\\Con.txt", L"\\\\.\\CON"},
      {L"C:\\work\\lpt2", L"\\\\.\\LPT2"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(LongPathForm(c.full), c.long_form) << Utf8FromUtf16(c.full);
  }
}

TEST(WindowsPathsTest, WindowsPathsInPlatformForm) {
  const struct {
    const wchar_t* windows;
    const char* path;
  } kCases[] = {
      {L"C:\\games\\prog.exe", "/C:/games/prog.exe"},
      {L"C:\\", "/C:"},
      {L"Z:\\tmp\\", "/Z:/tmp"},
      {L"\\\\?\\C:\\games", "/C:/games"},
      {L"\\\\server\\share\\dir", "/UNC:/server/share/dir"},
      {L"\\\\?\\UNC\\server\\share\\dir", "/UNC:/server/share/dir"},
      {L"C:\\caf\u00E9", "/C:/caf\xC3\xA9"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PlatformFromWindowsPath(c.windows), c.path) << c.path;
    // And back, on a current folder of another drive.
    const std::wstring back = WindowsFromPlatformPath(c.path, L"Q:\\");
    EXPECT_EQ(PlatformFromWindowsPath(back), c.path) << c.path;
  }
}

}  // namespace
}  // namespace morvit::windows
