/*
 * Checks the arithmetic through identities: the same value is reached by two routes, or an
 * operation is undone by its inverse, so few expected constants are needed.
 */
#include "services/numbers/big_unsigned.h"

#include <gtest/gtest.h>

namespace morvit {
namespace {

// 10^k built by repeated multiplication must match 2^k * 5^k built apart.
TEST(BigUnsignedTest, PowersOfTenAgreeWithShiftedPowersOfFive) {
  BigUnsigned ten(1);
  BigUnsigned five(1);
  for (int k = 1; k <= 400; ++k) {
    ten.MultiplyBy(10);
    five.MultiplyBy(5);
    BigUnsigned shifted = five;
    // k up to 400 covers shifts by whole limbs as well as every bit offset within a limb.
    shifted.ShiftLeft(k);
    ASSERT_EQ(Compare(ten, shifted), 0) << k;
  }
}

TEST(BigUnsignedTest, DivideRecoversDividend) {
  BigUnsigned dividend = BigUnsigned::PowerOfTwo(700);
  dividend.Add(BigUnsigned(12345));
  BigUnsigned divisor(1);
  // 7^90 has 253 bits, so divisor, quotient and remainder all span several limbs.
  for (int i = 0; i < 90; ++i) divisor.MultiplyBy(7);
  BigUnsigned quotient;
  BigUnsigned remainder;
  BigUnsigned::Divide(dividend, divisor, &quotient, &remainder);
  EXPECT_TRUE(remainder < divisor);
  BigUnsigned back = quotient * divisor;
  back.Add(remainder);
  EXPECT_EQ(Compare(back, dividend), 0);
}

TEST(BigUnsignedTest, ShiftsSubtractAndLowBits) {
  BigUnsigned value = BigUnsigned::FromU128(
      (static_cast<unsigned __int128>(0x0123456789abcdefULL) << 64) | 0xfedcba9876543210ULL);
  // The top byte 0x01 has seven leading zeros: 128 - 7 = 121.
  EXPECT_EQ(value.BitLength(), 121);
  BigUnsigned shifted = value;
  shifted.ShiftLeft(37);
  shifted.ShiftRight(37);
  EXPECT_EQ(Compare(shifted, value), 0);
  shifted.ShiftRight(64);
  EXPECT_EQ(static_cast<uint64_t>(shifted.Low128()), 0x0123456789abcdefULL);
  // The borrow must run through three zero limbs and clear the top one.
  BigUnsigned difference = BigUnsigned::PowerOfTwo(96);
  difference.Subtract(BigUnsigned(1));
  EXPECT_EQ(difference.BitLength(), 96);
  EXPECT_EQ(difference.Low128(), (static_cast<unsigned __int128>(1) << 96) - 1);
}

}  // namespace
}  // namespace morvit
