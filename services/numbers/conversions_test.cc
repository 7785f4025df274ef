/*
 * Runs tables of edge cases through the conversions, comparing results exactly and using RaisedBy
 * where an overflow is expected. The cases gather around ties, range limits and signs, and the
 * last test chains text scanning with rounding to a short.
 */
#include "services/numbers/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "services/runtime/program_end.h"
#include "testing/raised_by.h"

namespace morvit {
namespace {

Extended Ext(double x) { return Extended::FromDouble(x); }

TEST(ConversionsTest, RoundToShortHalvesToEven) {
  struct Case {
    double x;
    std::optional<int16_t> expected;  // nullopt: "Overflow"
  } cases[] = {
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-0.5, 0},
      {0.49999999999999994, 0},
      {1.5, 2},
      {32767, 32767},
      {32767.49, 32767},
      {32767.5, std::nullopt},
      {-32768, -32768},
      {-32768.5, -32768},
      {-32768.51, std::nullopt},
      {40000, std::nullopt},
      {1e39, std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.expected) {
      EXPECT_EQ(RoundToShort(Ext(c.x)), *c.expected) << c.x;
    } else {
      EXPECT_EQ(RaisedBy([&] { RoundToShort(Ext(c.x)); }), ErrorNumber::kOverflow) << c.x;
    }
  }
}

TEST(ConversionsTest, RoundToLongHalvesToEven) {
  struct Case {
    double x;
    std::optional<int32_t> expected;
  } cases[] = {
      {2147483646.5, 2147483646},
      {2147483647.0, 2147483647},
      {2147483647.5, std::nullopt},
      {-2147483648.5, INT32_MIN},
      {-2147483649.0, std::nullopt},
      {4194304.5, 4194304},
      {-0.5, 0},
  };
  for (const Case& c : cases) {
    if (c.expected) {
      EXPECT_EQ(RoundToLong(Ext(c.x)), *c.expected) << c.x;
    } else {
      EXPECT_EQ(RaisedBy([&] { RoundToLong(Ext(c.x)); }), ErrorNumber::kOverflow) << c.x;
    }
  }
}

TEST(ConversionsTest, FloorValueAndLongToFloat) {
  const Extended two_five_six = LongToFloat(256);
  // -1 / 256 is -0.00390625, whose floor is -1, where truncation would give 0.
  EXPECT_EQ(FloorValue(LongToFloat(-1) / two_five_six).ToDouble(), -1);
  EXPECT_EQ(FloorValue(LongToFloat(255) / two_five_six).ToDouble(), 0);
  EXPECT_EQ(FloorValue(Ext(-0.5)).ToDouble(), -1);
  EXPECT_EQ(FloorValue(Ext(2.999)).ToDouble(), 2);
  EXPECT_EQ(FloorValue(Ext(-1e300)).ToDouble(), -1e300);  // no range limit
  EXPECT_EQ(LongToFloat(INT32_MIN).ToDouble(), -2147483648.0);
  EXPECT_EQ(LongToFloat(INT32_MAX).ToDouble(), 2147483647.0);
}

// Division truncates toward zero, so 300 / -256 is -1 and the remainder is 300 - 256 = 44,
// positive like the dividend.
TEST(ConversionsTest, LongRemainderTakesTheSignOfTheDividend) {
  struct Case {
    int32_t a, b, expected;
  } cases[] = {
      {-1, 256, -1},       {-257, 256, -1},    {-256, 256, 0},
      {300, -256, 44},     {511, 256, 255},    {0, 256, 0},
      {INT32_MIN, 256, 0}, {INT32_MIN, -1, 0}, {INT32_MAX, 256, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LongRemainder(c.a, c.b), c.expected) << c.a << " rem " << c.b;
  }
}

TEST(ConversionsTest, ValueOfTextEdgeCases) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"", 0},      {"-", 0},  {".", 0},         {"abc", 0},    {"12abc", 12}, {"1.2.3", 1.2},
      {"+.5", 0.5}, {"-0", 0}, {"1E3", 1000},    {"1e3", 1000}, {"1D2", 100},  {"1E", 1},
      {"1E+", 1},   {"E5", 0}, {"1\t000", 1000}, {"1E-400", 0},
  };
  for (const Case& c : cases) {
    const double value = ValueOfText(c.text);
    EXPECT_EQ(value, c.expected) << c.text;
    // -0.0 == 0 holds, so the comparison above cannot tell them apart; "-" and "-0" must give a
    // positive zero.
    EXPECT_FALSE(std::signbit(value)) << c.text;
  }
  // Too large a number raises, unlike "1E-400" in the table, which quietly becomes 0.
  EXPECT_EQ(RaisedBy([] { ValueOfText("1E400"); }), ErrorNumber::kOverflow);
}

// The deviation argument: RoundToShort(ValueOfText(text)).
TEST(ConversionsTest, DeviationArgument) {
  struct Case {
    const char* text;
    std::optional<int16_t> expected;
  } cases[] = {
      {"abc", 0},
      {"12abc", 12},
      {"2.5", 2},
      {"3.5", 4},
      {"&h10", 16},
      {"-&H10", 0},
      {"&H-10", -16},
      {"-32768", -32768},
      {"40000", std::nullopt},
      {"1E39", std::nullopt},
  };
  for (const Case& c : cases) {
    // 1E39 fits a double, so its overflow comes from the rounding to a short, not from the scan.
    auto deviation = [&] { return RoundToShort(Extended::FromDouble(ValueOfText(c.text))); };
    if (c.expected) {
      EXPECT_EQ(deviation(), *c.expected) << c.text;
    } else {
      EXPECT_EQ(RaisedBy(deviation), ErrorNumber::kOverflow) << c.text;
    }
  }
}

}  // namespace
}  // namespace morvit
