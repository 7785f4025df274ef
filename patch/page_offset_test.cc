#include "patch/page_offset.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "services/runtime/program_end.h"
#include "testing/raised_by.h"

namespace morvit {
namespace {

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

// The integer shortcuts against the conversions in extended arithmetic:
// both ways for every position of the exact range, and page.offset values
// as the field reader makes them and as any bit pattern may be.
TEST(PageOffsetTest, ShortcutsGiveWhatTheFullConversionsGive) {
  auto expect_same_position = [](float value) {
    ASSERT_EQ(PageOffsetToPosition(value), PageOffsetToPositionInFull(value))
        << std::hexfloat << value << " " << std::bit_cast<uint32_t>(value);
  };
  for (int32_t position = 1; position <= 4194305; ++position) {
    const float value = PositionToPageOffset(position);
    ASSERT_EQ(std::bit_cast<uint32_t>(value),
              std::bit_cast<uint32_t>(PositionToPageOffsetInFull(position)))
        << position;
    expect_same_position(value);
  }
  // Every page.offset text of the first and last pages, and some offsets of
  // every page, as the nearest single-precision value.
  for (int page = 0; page <= 16385; ++page) {
    const bool every_offset = page < 64 || page > 16320;
    for (int offset = 0; offset < 1000; offset += every_offset ? 1 : 37) {
      expect_same_position(static_cast<float>(page + offset / 1000.0));
    }
  }
  // Bit patterns around the shortcut's edges and spread over all of them.
  for (float edge : {0.0f, -0.0f, 0x1p-10f, 1.0f, 16384.0f, 16385.0f, 0x1p22f}) {
    const auto bits = std::bit_cast<uint32_t>(edge);
    for (uint32_t d = 0; d < 2000; ++d) {
      for (uint32_t near : {bits + d, bits - d}) {
        if (std::isfinite(std::bit_cast<float>(near))) {
          expect_same_position(std::bit_cast<float>(near));
        }
      }
    }
  }
  std::mt19937 random(16385);
  for (int i = 0; i < 300000; ++i) {
    const float value = std::bit_cast<float>(static_cast<uint32_t>(random()));
    if (!std::isfinite(value) || std::fabs(value) > 8e6f) continue;
    expect_same_position(value);
  }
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
