#include "patch/page_offset_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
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

std::string ValueTextOf(float value) {
  char text[kLongestPageOffsetText];
  return std::string(text, FormatPageOffsetValueInto(value, PageOffsetToPosition(value), text));
}

// A displacement record shows its position as written: the page.offset
// value of every exact position takes the integer path, and the floats
// beside those values and outside their range (as far as they convert to
// a position at all) fall back to FormatSingle.
TEST(PageOffsetTextTest, EveryValueAsWrittenAsFormatSingleWritesIt) {
  for (int32_t position = kFirstExactPosition; position <= kLastExactPosition; ++position) {
    const float value = PositionToPageOffset(position);
    if (ValueTextOf(value) != FormatSingle(value)) {
      ADD_FAILURE() << position << ": " << ValueTextOf(value) << " instead of "
                    << FormatSingle(value);
      break;
    }
    // The neighbouring floats are no exact position's value (only a sample:
    // each takes FormatSingle's full path).
    if (position % 61 != 0) continue;
    for (const float near : {std::nextafter(value, -1.0f), std::nextafter(value, 1e9f)}) {
      ASSERT_EQ(ValueTextOf(near), FormatSingle(near)) << position << " " << near;
    }
  }
  const float kOthers[] = {-0.0f,
                           -1.0f,
                           -13.089f,
                           13.0889f,
                           16384.001f,
                           16385.0f,
                           16385.1f,
                           1e6f,
                           -1e6f,
                           8388607.0f,
                           std::numeric_limits<float>::denorm_min()};
  for (const float value : kOthers) {
    EXPECT_EQ(ValueTextOf(value), FormatSingle(value)) << std::bit_cast<uint32_t>(value);
  }
}

}  // namespace
}  // namespace morvit
