#include "driver/last_shown_line.h"

#include <gtest/gtest.h>

#include <random>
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
      {"an unfinished line finished, then blank lines", {"fir", "st\r\n\r\n  \r\n"}, "first\r"},
      {"blank lines before the one that shows", {"\r\n\r\n", "\r\nlast\r\n\r\n"}, "last\r"},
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

// Over generated writes of short lines, the line kept is the one a plain
// look at everything written, line by line, finds.
TEST(LastShownLineTest, KeepsWhatALookAtTheWholeOutputFinds) {
  std::mt19937 random(1994);
  const char kBytes[] = {' ', ' ', 'x', '\r', '\n', '\n', '\a'};
  for (int round = 0; round < 2000; ++round) {
    FakePlatform fake;
    LastShownLine shown(fake);
    std::string all;
    for (int write = static_cast<int>(random() % 6); write > 0; --write) {
      std::string bytes;
      for (int k = static_cast<int>(random() % 12); k > 0; --k) {
        bytes += kBytes[random() % sizeof kBytes];
      }
      shown.WriteStandardOutput(bytes);
      all += bytes;
    }
    std::string expected;
    size_t begin = 0;
    for (size_t end; (end = all.find('\n', begin)) != std::string::npos; begin = end + 1) {
      const std::string line = all.substr(begin, end - begin);
      if (LineShowsAnything(line)) expected = line;
    }
    if (LineShowsAnything(all.substr(begin))) expected = all.substr(begin);
    ASSERT_EQ(expected, shown.line()) << "round " << round;
  }
}

}  // namespace
}  // namespace morvit
