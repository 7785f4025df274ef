/*
 * Checks how Extended rounds, compares, stores and raises, first on rows worked out by hand and
 * then on generated operands. Make builds most hand-written values from a whole number and a power
 * of two. Arithmetic results go to ExpectSame, while stores to double and float are mostly
 * compared as bit patterns. Two of the generated tests turn their operands into exact fractions
 * and compare Extended with the result rounded from those; a third compares with the machine's own
 * double sum. The tests share no state, and the random ones use fixed seeds.
 */
#include "services/numbers/extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <optional>
#include <random>

#include "services/runtime/program_end.h"
#include "testing/exact_reference.h"
#include "testing/raised_by.h"

namespace morvit {
namespace {

using u128 = unsigned __int128;

// (-1)^negative * m * 2^e; exact when m's significant bits span at most
// 64, as in every use here.
Extended Make(u128 m, int32_t e, bool negative = false) {
  // FromParts moves the top set bit to bit 63, so m need not be normalized: Make(1, -64) is held
  // as 2^63 * 2^-127.
  return Extended::FromParts(negative, m, e);
}

// The cast comes before the shift so that the shift is done in 128 bits; n must be 0 to 127.
u128 Pow2(int n) { return static_cast<u128>(1) << n; }

// Compares the fields because == takes +0 and -0 as equal. A nonzero value has only one form, as
// bit 63 of its significand is set, so equal values have equal fields. For a zero the exponent
// counts too: x-x must come out with the exponent 0 of Extended().
void ExpectSame(const Extended& actual, const Extended& expected, const std::string& what) {
  EXPECT_EQ(actual.IsNegative(), expected.IsNegative()) << what;
  EXPECT_EQ(actual.significand(), expected.significand()) << what;
  EXPECT_EQ(actual.exponent(), expected.exponent()) << what;
}

// Results whose 64-bit rounding is known by hand.
TEST(ExtendedTest, OperationsRoundToNearestEven) {
  const Extended one = Extended::FromInteger(1);
  const Extended three = Extended::FromInteger(3);
  // The last bit of 1 is worth 2^-63, so adding 2^-64 is a tie; the significand 2^63 is even and
  // stays. From 1+2^-63 the significand 2^63 + 1 is odd, so the same tie goes up to 2^63 + 2,
  // which is 1+2^-62. Just below 1 the spacing halves to 2^-64, which makes 2^-65 the tie there.
  struct Case {
    const char* what;
    Extended actual;
    Extended expected;
  } cases[] = {
      // 1/3 = 0.010101...: 64 bits 0xAAAA...AAAA, then 1010...: up.
      {"1/3", one / three, Make(0xAAAAAAAAAAAAAAABull, -65)},
      {"2/3", Extended::FromInteger(2) / three, Make(0xAAAAAAAAAAAAAAABull, -64)},
      {"-1/3", -one / three, Make(0xAAAAAAAAAAAAAAABull, -65, true)},
      // Exactly half a unit of the last bit: to the even neighbour.
      {"1+2^-64", one + Make(1, -64), one},
      {"(1+2^-63)+2^-64", Make(Pow2(63) + 1, -63) + Make(1, -64), Make(Pow2(62) + 1, -62)},
      // Lost bits far below the tie still decide it.
      {"1+(2^-64+2^-120)", one + Make(Pow2(56) + 1, -120), Make(Pow2(63) + 1, -63)},
      {"1-2^-65 (tie below 1)", one - Make(1, -65), one},
      {"1-(2^-65+2^-128)", one - Make(Pow2(63) + 1, -128), Make(~uint64_t{0}, -64)},
      {"1-2^-200", one - Make(1, -200), one},
      {"(2^64-1)*(2^64-1)", Make(~uint64_t{0}, 0) * Make(~uint64_t{0}, 0),
       Make(~uint64_t{0} - 1, 64)},
      {"x-x is +0", three - three, Extended()},
      {"-0 + -0 is -0", -Extended() + -Extended(), -Extended()},
      {"INT64_MIN", Extended::FromInteger(INT64_MIN), Make(Pow2(63), 0, true)},
  };
  for (const Case& c : cases) ExpectSame(c.actual, c.expected, c.what);
}

TEST(ExtendedTest, ComparisonsTreatZerosAsEqual) {
  const Extended zero;
  EXPECT_TRUE(zero == -zero);
  EXPECT_FALSE(zero < -zero);
  // Among negative values the larger magnitude is the smaller number.
  EXPECT_TRUE(Extended::FromInteger(-2) < Extended::FromInteger(-1));
  // A default zero has exponent 0 while 0.5 is held as 2^63 * 2^-64, so exponents alone would
  // order these two wrongly.
  EXPECT_TRUE(-zero < Extended::FromDouble(0.5));
  EXPECT_TRUE(Extended::FromDouble(-0.5) < zero);
  EXPECT_FALSE(Extended::FromInteger(3) < Extended::FromInteger(3));
}

// One row per rounding boundary, one column per stored type; nullopt
// means "Overflow".
TEST(ExtendedTest, StoresRoundAtEveryBoundary) {
  // Above 1 doubles are 2^-52 apart, so 1+2^-53 is a tie and goes to 1.0, while 1+3*2^-53 ties up
  // to 1+2^-51. At the top, the largest single plus half a unit ties towards 2^128, which no float
  // holds, so the store raises; 2^93 less than that still rounds down to FLT_MAX.
  struct Case {
    const char* what;
    Extended value;
    std::optional<double> as_double;
    std::optional<float> as_float;
  } cases[] = {
      {"1+2^-53 (double tie)", Make(Pow2(53) + 1, -53), 1.0, 1.0f},
      {"1+2^-52+2^-53 (double tie, odd)", Make(Pow2(53) + 3, -53), 1 + 0x1p-51, 1.0f},
      {"-(1+2^-53)", Make(Pow2(53) + 1, -53, true), -1.0, -1.0f},
      {"1+2^-24 (single tie)", Make(Pow2(24) + 1, -24), 1 + 0x1p-24, 1.0f},
      {"1+3*2^-24 (single tie, odd)", Make(Pow2(24) + 3, -24), 1 + 0x3p-24, 1 + 0x1p-22f},
      {"largest double", Extended::FromDouble(DBL_MAX), DBL_MAX, std::nullopt},
      {"largest double + half unit", Make((Pow2(53) - 1) * 2 + 1, 970), std::nullopt, std::nullopt},
      {"just under that", Make(((Pow2(53) - 1) * 2 + 1) * Pow2(10) - 1, 960), DBL_MAX,
       std::nullopt},
      {"largest single", Extended::FromFloat(FLT_MAX), FLT_MAX, FLT_MAX},
      {"largest single + half unit", Make((Pow2(24) - 1) * 2 + 1, 103), 0x1.ffffffp127,
       std::nullopt},
      {"just under that", Make(((Pow2(24) - 1) * 2 + 1) * Pow2(10) - 1, 93),
       0x1.ffffffp127 - 0x1p93, FLT_MAX},
      {"smallest double denormal", Make(1, -1074), 0x1p-1074, 0.0f},
      {"half of it (tie to 0)", Make(1, -1075), 0.0, 0.0f},
      {"three quarters of it", Make(3, -1076), 0x1p-1074, 0.0f},
      {"one and a half of it (tie to 2)", Make(3, -1075), 0x1p-1073, 0.0f},
      {"under the smallest normal by half a denormal", Make(Pow2(53) - 1, -1075), 0x1p-1022, 0.0f},
      {"smallest single denormal", Make(1, -149), 0x1p-149, 0x1p-149f},
      {"half of it (tie to 0)", Make(1, -150), 0x1p-150, 0.0f},
      {"one and a half of it", Make(3, -150), 0x3p-150, 0x1p-148f},
      {"largest single denormal + half", Make(Pow2(24) - 1, -150), 0x1.fffffep-127, 0x1p-126f},
      {"-0", -Extended(), -0.0, -0.0f},
  };
  for (const Case& c : cases) {
    if (c.as_double) {
      // Bit patterns are compared because -0.0 == 0.0 would let a lost sign pass.
      EXPECT_EQ(std::bit_cast<uint64_t>(c.value.ToDouble()), std::bit_cast<uint64_t>(*c.as_double))
          << c.what << ": " << c.value.ToDouble();
    } else {
      EXPECT_EQ(RaisedBy([&] { c.value.ToDouble(); }), ErrorNumber::kOverflow) << c.what;
    }
    // Checked apart from the double, since one value may fit one type only: DBL_MAX stores as a
    // double and overflows a float.
    if (c.as_float) {
      EXPECT_EQ(std::bit_cast<uint32_t>(c.value.ToFloat()), std::bit_cast<uint32_t>(*c.as_float))
          << c.what << ": " << c.value.ToFloat();
    } else {
      EXPECT_EQ(RaisedBy([&] { c.value.ToFloat(); }), ErrorNumber::kOverflow) << c.what;
    }
  }
}

TEST(ExtendedTest, FloorAndRoundToWhole) {
  // Ties show the two roundings apart: -2.5 has floor -3 but goes to the even -2. 2^80 is held as
  // 2^63 * 2^17, has no fraction bits and must come back unchanged.
  struct Case {
    Extended x;
    double floor;
    double nearest;
  } cases[] = {
      {Extended::FromDouble(2.5), 2, 2},
      {Extended::FromDouble(3.5), 3, 4},
      {Extended::FromDouble(-2.5), -3, -2},
      {Extended::FromDouble(-0.5), -1, -0.0},
      {Extended::FromDouble(0.5), 0, 0},
      {Extended::FromDouble(-1.5), -2, -2},
      {Extended::FromDouble(2.999), 2, 3},
      {Extended::FromDouble(0x1p-100), 0, 0},
      {Extended::FromDouble(-0x1p-100), -1, -0.0},
      {Extended::FromDouble(0x1p80), 0x1p80, 0x1p80},
      {Extended::FromInteger(-7), -7, -7},
      // 64-bit values with their units and halves bits in use.
      {Make(Pow2(63) + 1, -1), 0x1p62, 0x1p62},
      {Make(Pow2(63) + 3, -1), 0x1p62 + 1, 0x1p62 + 2},
      {Make(Pow2(63) + 1, -1, true), -0x1p62 - 1, -0x1p62},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.x.Floor().ToDouble(), c.floor) << c.x.ToDouble();
    // Compared as bits, unlike the floor, because a negative value that rounds to zero must keep
    // its sign: -0.5 gives -0.0.
    const double nearest = c.x.RoundToWhole().ToDouble();
    EXPECT_EQ(std::bit_cast<uint64_t>(nearest), std::bit_cast<uint64_t>(c.nearest))
        << c.x.ToDouble() << " gave " << nearest;
  }
}

TEST(ExtendedTest, ToInt64TakesOnlyWholeNumbersInRange) {
  int64_t out = 0;
  EXPECT_TRUE(Extended::FromInteger(INT64_MIN).ToInt64(&out));
  EXPECT_EQ(out, INT64_MIN);
  EXPECT_TRUE(Extended::FromInteger(INT64_MAX).ToInt64(&out));
  EXPECT_EQ(out, INT64_MAX);
  // 2^63 is one past INT64_MAX. It has the same magnitude as INT64_MIN, accepted above, so the
  // range check must take the sign into account.
  EXPECT_FALSE(Make(Pow2(63), 0).ToInt64(&out));
  EXPECT_FALSE(Extended::FromDouble(0.5).ToInt64(&out));
  // Integers have no signed zero, so -0 counts as whole and comes out as 0.
  EXPECT_TRUE((-Extended()).ToInt64(&out));
  EXPECT_EQ(out, 0);
}

TEST(ExtendedTest, InvalidOperationsAndOverflowRaiseOverflow) {
  // 2^16000 is itself within the 15-bit exponent range, which ends near 2^16384. Its square,
  // 2^32000, and its quotient by 2^-1000, 2^17000, are both past it.
  const Extended huge = Make(1, 16000);
  EXPECT_EQ(RaisedBy([&] { huge* huge; }), ErrorNumber::kOverflow);
  EXPECT_EQ(RaisedBy([&] { huge / Make(1, -1000); }), ErrorNumber::kOverflow);
  EXPECT_EQ(RaisedBy([] { Extended::FromInteger(1) / Extended(); }), ErrorNumber::kOverflow);
  // Extended has no form for an infinity or a NaN, so they must be refused on the way in.
  EXPECT_EQ(RaisedBy([] { Extended::FromDouble(INFINITY); }), ErrorNumber::kOverflow);
  EXPECT_EQ(RaisedBy([] { Extended::FromDouble(NAN); }), ErrorNumber::kOverflow);
  EXPECT_EQ(RaisedBy([] { Extended::FromFloat(-INFINITY); }), ErrorNumber::kOverflow);
}

// The fast operations against exact fractions rounded the slow way, over
// operands with every alignment distance from 0 past 128 bits.
TEST(ExtendedTest, MatchesExactReferenceOnGeneratedOperands) {
  std::mt19937_64 random(20240601);
  auto operand = [&] {
    // Setting bit 63 keeps the significand normalized. The mask below clears at most the low 62
    // bits, so that bit survives it.
    uint64_t significand = random() | (uint64_t{1} << 63);
    // Short significands give exact ties and cancellations.
    if (random() % 3 == 0) significand &= ~((uint64_t{1} << (random() % 63)) - 1);
    // Gives -150 to 149, so two operands can lie up to 299 binary places apart. The cast comes
    // before the subtraction, which would otherwise wrap in unsigned arithmetic.
    const int32_t exponent = static_cast<int32_t>(random() % 300) - 150;
    return Make(significand, exponent, random() % 2 == 0);
  };
  for (int i = 0; i < 20000; ++i) {
    const Extended a = operand();
    const Extended b = operand();
    const reference::Fraction fa = reference::FractionOf(a);
    const reference::Fraction fb = reference::FractionOf(b);
    const std::string row = std::to_string(i);
    ExpectSame(a + b, reference::ToExtended(reference::Add(fa, fb)), row + " +");
    ExpectSame(a - b, reference::ToExtended(reference::Add(fa, reference::Negate(fb))), row + " -");
    ExpectSame(a * b, reference::ToExtended(reference::Multiply(fa, fb)), row + " *");
    ExpectSame(a / b, reference::ToExtended(reference::Divide(fa, fb)), row + " /");
  }
}

TEST(ExtendedTest, StoresMatchExactReferenceIncludingDenormals) {
  std::mt19937_64 random(7);
  // Even rounds draw exponents -1150 to -1011, giving magnitudes from 2^-1087 to below 2^-946, on
  // both sides of the smallest normal double, 2^-1022. Odd rounds draw -230 to -171, from 2^-167
  // to below 2^-106, around the smallest normal float, 2^-126. Nothing here is large enough to
  // raise.
  for (int i = 0; i < 20000; ++i) {
    const uint64_t significand = random() | (uint64_t{1} << 63);
    // Exponents around the double and the single denormal ranges.
    const int32_t exponent = i % 2 == 0 ? static_cast<int32_t>(random() % 140) - 1150
                                        : static_cast<int32_t>(random() % 60) - 230;
    const Extended x = Make(significand, exponent, random() % 2 == 0);
    const reference::Fraction exact = reference::FractionOf(x);
    EXPECT_EQ(std::bit_cast<uint64_t>(x.ToDouble()),
              std::bit_cast<uint64_t>(reference::ToDouble(exact)))
        << significand << " " << exponent;
    // In even rounds x is far below half the smallest float denormal, so the result is a zero,
    // whose sign the bit comparison also checks.
    EXPECT_EQ(std::bit_cast<uint32_t>(x.ToFloat()),
              std::bit_cast<uint32_t>(reference::ToFloat(exact)))
        << significand << " " << exponent;
  }
}

// The sum of two doubles is exact in 64 bits when they are close in size,
// so storing it must agree with the machine's correctly rounded double sum.
TEST(ExtendedTest, ExactSumsStoreLikeMachineDoubleSums) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 20000; ++i) {
    // Scales a by 1 to 128, so that the addends often need aligning yet stay close in size.
    const double a = std::ldexp(unit(random), static_cast<int>(random() % 8));
    const double b = unit(random);
    EXPECT_EQ((Extended::FromDouble(a) + Extended::FromDouble(b)).ToDouble(), a + b)
        << a << " " << b;
  }
}

// A product held to 64 bits and then stored to double is rounded twice;
// the machine's double product is rounded once. These differ:
// 955104485500000000 * 10^9 lies just below a double midpoint that the
// 64-bit rounding lands on, and the tie then goes to the even neighbour.
TEST(ExtendedTest, DoubleRoundingDiffersFromMachineDouble) {
  const double s = 955104485500000000.0;  // exact
  const double scale = 1e9;               // exact
  // The multiplication rounds first, the store second. Doubles of this size are 2^37 apart and
  // 64-bit values 2^26 apart. The exact product lies 19 * 2^17 = 2490368 above the midpoint of two
  // doubles, less than half of 2^26, so the first rounding lands on the midpoint and the store
  // ties down to the even neighbour.
  const double in_extended = (Extended::FromDouble(s) * Extended::FromDouble(scale)).ToDouble();
  EXPECT_EQ(in_extended, 9.5510448549999993e+26);
  // Rounded once, the product still lies above the midpoint and goes to the upper neighbour, 2^37
  // higher than the result above.
  EXPECT_EQ(s * scale, 9.5510448550000007e+26);
}

}  // namespace
}  // namespace morvit
