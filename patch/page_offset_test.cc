#include "patch/page_offset.h"

#include <gtest/gtest.h>

#include <cmath>

#include "services/runtime/program_end.h"

namespace morvit {
namespace {

ErrorNumber RaisedBy(const auto& action) {
  try {
    action();
  } catch (const FatalError& error) {
    return error.number;
  }
  return ErrorNumber::kUnprintableError;
}

// Page.offset values are the single-precision values nearest their
// decimal texts.
TEST(PageOffsetTest, WorkedValues) {
  struct Case {
    float page_offset;
    int32_t position;
    float back;
  } cases[] = {
      {0.0f, 1, 0.0f},
      {0.255f, 256, 0.255f},
      {1.0f, 257, 1.0f},
      {12.345f, 3418, 13.089f},
      {13.089f, 3418, 13.089f},
      {2.5f, 1013, 3.244f},
      {3.244f, 1013, 3.244f},
      {16383.255f, 4194304, 16383.255f},
      // Below byte 1 the formulas do not round-trip.
      {-1.001f, 488, 1.231f},
      {-1.101f, 388, 1.131f},
      {-1.0f, -255, -1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageOffsetToPosition(c.page_offset), c.position) << c.page_offset;
    EXPECT_EQ(PositionToPageOffset(c.position), c.back) << c.page_offset;
  }
}

TEST(PageOffsetTest, PositionsBelowOneLeaveTheExactRange) {
  struct Case {
    int32_t position;
    float page_offset;
    int32_t back;
  } cases[] = {
      {0, -1.001f, 488},
      {-100, -1.101f, 388},
      {-255, -1.0f, -255},  // multiples of -256 plus 1 do round-trip
      {-511, -2.0f, -511},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PositionToPageOffset(c.position), c.page_offset) << c.position;
    EXPECT_EQ(PageOffsetToPosition(c.page_offset), c.back) << c.position;
    EXPECT_FALSE(IsExactPosition(c.position)) << c.position;
  }
}

TEST(PageOffsetTest, DeviationMovesThePlaceBack) {
  struct Case {
    float page_offset;
    int16_t deviation;
    float adjusted;
    int32_t position;
  } cases[] = {
      {13.089f, 16, 13.073f, 3402},  {13.089f, -16, 13.105f, 3434}, {13.089f, 0, 13.089f, 3418},
      {12.345f, 0, 13.089f, 3418},   {0.0f, 1, -1.001f, 488},  // byte 0: the run must refuse it
      {0.0f, -32768, 128.0f, 32769},
  };
  for (const Case& c : cases) {
    const float adjusted = AdjustForDeviation(c.page_offset, c.deviation);
    EXPECT_EQ(adjusted, c.adjusted) << c.page_offset << " - " << c.deviation;
    EXPECT_EQ(PageOffsetToPosition(adjusted), c.position) << c.page_offset << " - " << c.deviation;
  }
}

// The whole exact range, and the first position past it.
TEST(PageOffsetTest, EveryPositionOfTheExactRangeRoundTrips) {
  for (int32_t n = 1; n <= kLastExactPosition; ++n) {
    const float page_offset = PositionToPageOffset(n);
    ASSERT_EQ(PageOffsetToPosition(page_offset), n) << n;
    ASSERT_EQ(AdjustForDeviation(page_offset, 0), page_offset) << n;
    ASSERT_TRUE(IsExactPosition(n)) << n;
  }
  const int32_t first_inexact = kLastExactPosition + 1;
  EXPECT_EQ(first_inexact, 4194306);
  EXPECT_NE(PageOffsetToPosition(PositionToPageOffset(first_inexact)), first_inexact);
  EXPECT_FALSE(IsExactPosition(first_inexact));
}

TEST(PageOffsetTest, LeavingThe32BitRangeIsOverflow) {
  EXPECT_EQ(RaisedBy([] { PageOffsetToPosition(8388608.0f); }), ErrorNumber::kOverflow);
  EXPECT_EQ(RaisedBy([] { PageOffsetToPosition(-8388609.0f); }), ErrorNumber::kOverflow);
  EXPECT_EQ(RaisedBy([] { PositionToPageOffset(INT32_MIN); }), ErrorNumber::kOverflow);
  EXPECT_EQ(RaisedBy([] { PageOffsetToPosition(INFINITY); }), ErrorNumber::kOverflow);
  // The first byte of the last whole page within the range.
  EXPECT_EQ(PageOffsetToPosition(8388607.0f), 2147483393);
}

}  // namespace
}  // namespace morvit
