#include "driver/last_shown_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fake_platform.h"

namespace morvit {
namespace {

// Whatever pieces the console's output comes in (its buffer is flushed at
// any byte), the line kept is the last one that shows anything, and every
// byte still reaches standard output.
TEST(LastShownLineTest, KeepsTheLastLineThatShowsAnything) {
  const std::string kLong(LastShownLine::kLongestKept + 10, 'x');
  const struct {
    const char* what;
    std::vector<std::string> writes;
    std::string line;
  } kCases[] = {
      {"nothing written", {}, ""},
      {"one line", {" Wrong file.\r\n"}, " Wrong file.\r"},
      {"empty lines after it", {" Bad data\r\n\r\n", "\r\n"}, " Bad data\r"},
      {"the bell and its line end", {" 1 \r\n", "\a", "\r\n"}, " 1 \r"},
      {"split over writes", {"\r\n Wro", "ng fi", "le.\r\n"}, " Wrong file.\r"},
      {"the later of two in one write", {"first\r\nsecond\r\n"}, "second\r"},
      {"an unfinished line", {"first\r\n", " 5 "}, " 5 "},
      {"an unfinished line of blanks", {"first\r\n", "   "}, "first\r"},
      {"a finished line after an unfinished one", {"fir", "st\r\nsecond\r\n"}, "second\r"},
      {"a long line, cut", {kLong + "\r\n"}, kLong.substr(0, LastShownLine::kLongestKept)},
      {"a long unfinished line, cut",
       {kLong, "y\r\n"},
       kLong.substr(0, LastShownLine::kLongestKept)},
  };
  for (const auto& c : kCases) {
    FakePlatform fake;
    LastShownLine shown(fake);
    std::string all;
    for (const std::string& bytes : c.writes) {
      EXPECT_TRUE(shown.WriteStandardOutput(bytes)) << c.what;
      all += bytes;
    }
    EXPECT_EQ(shown.line(), c.line) << c.what;
    EXPECT_EQ(fake.standard_output(), all) << c.what;
  }
}

}  // namespace
}  // namespace morvit
