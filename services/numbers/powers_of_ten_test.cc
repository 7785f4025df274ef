#include "services/numbers/powers_of_ten.h"

#include <gtest/gtest.h>

#include <random>

#include "testing/exact_reference.h"

namespace morvit {
namespace {

void ExpectSame(const Extended& actual, const Extended& expected, int row) {
  EXPECT_EQ(actual.IsNegative(), expected.IsNegative()) << row;
  EXPECT_EQ(actual.significand(), expected.significand()) << row;
  EXPECT_EQ(actual.exponent(), expected.exponent()) << row;
}

TEST(PowersOfTenTest, EveryTabledPowerIsTheNearest64BitValue) {
  int tabled = 0;
  for (int k = -320; k <= 320; ++k) {
    if (!IsTabledPowerOfTen(k)) continue;
    ++tabled;
    ExpectSame(PowerOfTen(k), reference::ToExtended(reference::FractionOfPowerOfTen(k)), k);
  }
  EXPECT_EQ(tabled, 2 * (7 + 7 + 5));
}

// A check of the reference itself: 10^k below 2^64 is held exactly, and
// 10^24 = 10^8 * 10^16 exactly (5^24 < 2^64).
TEST(PowersOfTenTest, SmallPowersAreExact) {
  int64_t expected = 1;
  for (int k = 1; k <= 16; ++k) {
    expected *= 10;
    if (!IsTabledPowerOfTen(k)) continue;
    int64_t whole = 0;
    ASSERT_TRUE(PowerOfTen(k).ToInt64(&whole)) << k;
    EXPECT_EQ(whole, expected) << k;
  }
  EXPECT_TRUE(PowerOfTen(8) * PowerOfTen(16) == PowerOfTen(24));
}

// The octal-digit products, against the same products formed from exact
// values and rounded the slow way.
TEST(PowersOfTenTest, ScalingMatchesExactReferenceOnGeneratedInputs) {
  std::mt19937_64 random(346);
  for (int i = 0; i < 3000; ++i) {
    const uint64_t s = random() % 1000000000000000000ull;
    const int p = static_cast<int>(random() % (314 + 346 + 1)) - 346;
    ExpectSame(ScaleByPowerOfTen(Extended::FromUnsigned(s), p), reference::ScaleByPowerOfTen(s, p),
               p);
  }
}

}  // namespace
}  // namespace morvit
