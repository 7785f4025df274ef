// The texts the kit gives for platform failures, and its shell quoting.

#include "kit/kit_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace morvit {
namespace {

TEST(KitSupportTest, PlatformFailuresNameTheirCause) {
  const struct {
    int posix_errno;
    const char* text;
  } kCases[] = {
      // The causes the DOS code alone named wrongly.
      {ENOSPC, "no room left on the device"},
      {ENAMETOOLONG, "name too long"},
      {EPIPE, "the reader went away (a pipe closed at its other end)"},
      {EROFS, "read-only file system"},
      {ENOENT, "no such file"},
      {12345, "cannot be used (error 12345)"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DescribePlatformError(ErrorFromErrno(c.posix_errno)), c.text) << c.posix_errno;
  }
  // A missing name: the file, or a folder on the way to it.
  PlatformError folder = ErrorFromErrno(ENOENT);
  folder.code = DosErrorCode::kPathNotFound;
  EXPECT_EQ(DescribePlatformError(folder), "no such folder");
  EXPECT_EQ(DescribePlatformError(PlatformError{}), "no error");
  // Windows' sharing and lock violations (a file another program holds),
  // and the codes it maps to errno of their own.
  EXPECT_EQ(DescribePlatformError(ErrorFromWin32(32)),
            "open in another program, which lets no other program use it");
  EXPECT_EQ(DescribePlatformError(ErrorFromWin32(33)), "locked by another program");
  EXPECT_EQ(DescribePlatformError(ErrorFromWin32(112)), "no room left on the device");
  EXPECT_EQ(DescribePlatformError(ErrorFromWin32(3)), "no such folder");
  EXPECT_EQ(DescribePlatformError(ErrorFromErrno(EBUSY)), "busy");

  // Former bugs: the DOS code alone gave the cause.
  EXPECT_NE(DescribePlatformError(ErrorFromErrno(ENOSPC)), "permission denied, or not a file");
  EXPECT_NE(DescribePlatformError(ErrorFromErrno(ENAMETOOLONG)), "no such folder");
  EXPECT_NE(DescribePlatformError(ErrorFromErrno(EPIPE)), "cannot be used (error 29)");
  EXPECT_NE(DescribePlatformError(ErrorFromErrno(EROFS)), "device failure");
}

TEST(KitSupportTest, WordsAreQuotedForTheShellWhereTheyNeedIt) {
  const struct {
    const char* word;
    const char* quoted;
  } kCases[] = {
      {"fix.dat", "fix.dat"},
      {"sub/dir/fix-1_a.dat", "sub/dir/fix-1_a.dat"},
      {"/abs/path.dat", "/abs/path.dat"},
      {"C:fix.dat", "C:fix.dat"},
      {"", "''"},
      {"my fix.dat", "'my fix.dat'"},
      {"it's.dat", "'it'\\''s.dat'"},
      {"$HOME.dat", "'$HOME.dat'"},
      {"a*b", "'a*b'"},
      {"~fix.dat", "'~fix.dat'"},
      {"a\\b.dat", "'a\\b.dat'"},
      {"semi;colon", "'semi;colon'"},
      {"new\nline", "'new\nline'"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ShellQuoted(c.word), c.quoted) << c.word;
}

}  // namespace
}  // namespace morvit
