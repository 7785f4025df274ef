/*
 * Pins the conversions between characters, codes and two-byte texts at the ends of their ranges,
 * taking a refusal as the error number RaisedBy returns.
 */
#include "patch/byte_text.h"

#include <gtest/gtest.h>

#include <functional>

#include "services/runtime/program_end.h"
#include "testing/raised_by.h"

namespace morvit {
namespace {

TEST(ByteTextTest, CharCodeIsTheUnsignedCodeOfTheFirstCharacter) {
  EXPECT_EQ(CharCode("A"), 65);
  // 0xC8 is 200; where char is signed it would come out as -56 without the cast to unsigned char.
  EXPECT_EQ(CharCode("\xC8x"), 200);
  EXPECT_EQ(CharCode(std::string(1, '\0')), 0);
  EXPECT_EQ(CharCode("\xFF"), 255);
  EXPECT_EQ(RaisedBy([] { CharCode(""); }), ErrorNumber::kIllegalFunctionCall);
}

TEST(ByteTextTest, CharTextTakesZeroTo255) {
  for (int code : {0, 1, 26, 127, 128, 255}) {
    EXPECT_EQ(CharText(static_cast<int16_t>(code)), std::string(1, static_cast<char>(code)))
        << code;
  }
  // 256 and -256 have a low byte of 0, so cutting the code to a byte would wrongly accept them.
  for (int code : {256, -1, -256, 32767, -32768}) {
    EXPECT_EQ(RaisedBy([code] { CharText(static_cast<int16_t>(code)); }),
              ErrorNumber::kIllegalFunctionCall)
        << code;
  }
}

TEST(ByteTextTest, ShortTextIsLowByteThenHighByte) {
  // Negative values go by their 16-bit pattern: -2 is 0xFFFE, so 254 comes first, then 255.
  const struct {
    int value;
    unsigned char low, high;
  } kCases[] = {
      {0, 0, 0},         {-2, 254, 255}, {258, 2, 1}, {-32768, 0, 128},
      {32767, 255, 127}, {255, 255, 0},  {256, 0, 1}, {-1, 255, 255},
  };
  for (const auto& c : kCases) {
    const std::string text = ShortText(static_cast<int16_t>(c.value));
    ASSERT_EQ(text.size(), 2u) << c.value;
    EXPECT_EQ(static_cast<unsigned char>(text[0]), c.low) << c.value;
    EXPECT_EQ(static_cast<unsigned char>(text[1]), c.high) << c.value;
  }
}

}  // namespace
}  // namespace morvit
