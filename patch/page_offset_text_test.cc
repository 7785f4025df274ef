#include "patch/page_offset_text.h"

#include <gtest/gtest.h>

#include <string>

#include "patch/page_offset.h"
#include "services/console/number_format.h"

namespace morvit {
namespace {

std::string TextOf(int32_t position) {
  char text[kLongestPageOffsetText];
  return std::string(text, FormatPageOffsetInto(position, text));
}

TEST(PageOffsetTextTest, Examples) {
  const struct {
    int32_t position;
    const char* text;
  } kCases[] = {
      {1, " 0"},
      {2, " .001"},
      {101, " .1"},
      {257, " 1"},
      {3418, " 13.089"},
      {5222, " 20.101"},
      {2560001, " 10000"},
      {2560002, " 10000"},
      {2560007, " 10000.01"},
      {2560250, " 10000.25"},
      {4194304, " 16383.25"},
      {4194305, " 16384"},
  };
  for (const auto& c : kCases) EXPECT_EQ(TextOf(c.position), c.text) << c.position;
}

TEST(PageOffsetTextTest, EveryExactPositionAsFormatSingleWritesItsPageOffsetValue) {
  for (int32_t position = kFirstExactPosition; position <= kLastExactPosition; ++position) {
    const std::string expected = FormatSingle(PositionToPageOffset(position));
    if (TextOf(position) != expected) {
      ADD_FAILURE() << position << ": " << TextOf(position) << " instead of " << expected;
      break;
    }
  }
}

}  // namespace
}  // namespace morvit
