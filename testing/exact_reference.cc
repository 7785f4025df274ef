#include "testing/exact_reference.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace morvit::reference {
namespace {

BigUnsigned ShiftedLeftCopy(BigUnsigned value, int bits) {
  value.ShiftLeft(bits);
  return value;
}

// (-1)^negative * magnitude * 2^exponent as a fraction.
Fraction FromScaled(bool negative, const BigUnsigned& magnitude, int exponent) {
  Fraction f;
  f.negative = negative && !magnitude.IsZero();
  f.numerator = magnitude;
  if (exponent >= 0) {
    f.numerator.ShiftLeft(exponent);
  } else {
    f.denominator = BigUnsigned::PowerOfTwo(-exponent);
  }
  return f;
}

// |a| + |b| or ||a| - |b|| with the sign of the result.
Fraction AddMagnitudes(const Fraction& a, const Fraction& b) {
  BigUnsigned left = a.numerator * b.denominator;
  BigUnsigned right = b.numerator * a.denominator;
  Fraction sum;
  sum.denominator = a.denominator * b.denominator;
  if (a.negative == b.negative) {
    left.Add(right);
    sum.numerator = left;
    sum.negative = a.negative;
  } else if (right < left) {
    left.Subtract(right);
    sum.numerator = left;
    sum.negative = a.negative;
  } else {
    right.Subtract(left);
    sum.numerator = right;
    sum.negative = b.negative;
  }
  if (sum.numerator.IsZero()) sum.negative = false;
  return sum;
}

// floor(dividend / divisor) and the remainder by long division, a quotient
// bit at a time from the highest one the quotient can have down: as many
// steps as the quotient has bits, where one a dividend bit would take as
// many as the dividend has (thousands for a large power of ten).
void DivideForShortQuotient(BigUnsigned dividend, const BigUnsigned& divisor, BigUnsigned* quotient,
                            BigUnsigned* remainder) {
  *quotient = BigUnsigned();
  // dividend < divisor * 2^(top + 1), so the quotient has at most top + 1
  // bits; each step keeps dividend < divisor * 2^i.
  const int top = dividend.BitLength() - divisor.BitLength();
  BigUnsigned shifted = ShiftedLeftCopy(divisor, top < 0 ? 0 : top);
  for (int i = top; i >= 0; --i) {
    quotient->ShiftLeft(1);
    if (!(dividend < shifted)) {
      dividend.Subtract(shifted);
      quotient->Add(BigUnsigned(1));
    }
    shifted.ShiftRight(1);
  }
  *remainder = std::move(dividend);
}

}  // namespace

Fraction FractionOf(const Extended& value) {
  return FromScaled(value.IsNegative(), BigUnsigned(value.significand()), value.exponent());
}

Fraction FractionOf(double value) {
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);
  // fraction * 2^53 is a whole number below 2^53 for every finite double.
  const auto whole = static_cast<uint64_t>(std::ldexp(fraction, 53));
  return FromScaled(std::signbit(value), BigUnsigned(whole), exponent - 53);
}

Fraction FractionOfPowerOfTen(int exponent) {
  BigUnsigned power(1);
  for (int i = 0; i < std::abs(exponent); ++i) power.MultiplyBy(10);
  Fraction f;
  if (exponent >= 0) {
    f.numerator = power;
  } else {
    f.numerator = BigUnsigned(1);
    f.denominator = power;
  }
  return f;
}

Fraction Add(const Fraction& a, const Fraction& b) { return AddMagnitudes(a, b); }

Fraction Negate(Fraction a) {
  a.negative = !a.negative && !a.numerator.IsZero();
  return a;
}

Fraction Multiply(const Fraction& a, const Fraction& b) {
  Fraction product;
  product.numerator = a.numerator * b.numerator;
  product.denominator = a.denominator * b.denominator;
  product.negative = a.negative != b.negative && !product.numerator.IsZero();
  return product;
}

Fraction Divide(const Fraction& a, const Fraction& b) {
  Fraction quotient;
  quotient.numerator = a.numerator * b.denominator;
  quotient.denominator = a.denominator * b.numerator;
  quotient.negative = a.negative != b.negative && !quotient.numerator.IsZero();
  return quotient;
}

Rounded Round(const Fraction& value, const BinaryFormat& format) {
  if (value.numerator.IsZero()) return {};
  // The binade: 2^leading <= value < 2^(leading + 1).
  int leading = value.numerator.BitLength() - value.denominator.BitLength();
  auto at_least_power = [&](int e) {  // value >= 2^e
    if (e >= 0) return !(value.numerator < ShiftedLeftCopy(value.denominator, e));
    return !(ShiftedLeftCopy(value.numerator, -e) < value.denominator);
  };
  while (!at_least_power(leading)) --leading;
  while (at_least_power(leading + 1)) ++leading;

  // The unit of the last kept bit; denormals keep theirs at the smallest.
  const int normal_leading = leading < format.min_exponent ? format.min_exponent : leading;
  const int unit = normal_leading - (format.precision - 1);
  BigUnsigned dividend = value.numerator;
  BigUnsigned divisor = value.denominator;
  if (unit >= 0) {
    divisor.ShiftLeft(unit);
  } else {
    dividend.ShiftLeft(-unit);
  }
  BigUnsigned quotient;
  BigUnsigned remainder;
  DivideForShortQuotient(dividend, divisor, &quotient, &remainder);
  remainder.ShiftLeft(1);
  const int order = Compare(remainder, divisor);
  if (order > 0 || (order == 0 && quotient.Bit(0))) quotient.Add(BigUnsigned(1));
  return {quotient.Low128(), unit};
}

Extended ToExtended(const Fraction& value) {
  const Rounded rounded = Round(value, kExtendedFormat);
  return Extended::FromParts(value.negative, rounded.significand, rounded.exponent);
}

double ToDouble(const Fraction& value) {
  const Rounded rounded = Round(value, kDoubleFormat);
  // Exact: the rounded value is a double.
  const double magnitude =
      std::ldexp(static_cast<double>(static_cast<uint64_t>(rounded.significand)), rounded.exponent);
  return value.negative ? -magnitude : magnitude;
}

float ToFloat(const Fraction& value) {
  const Rounded rounded = Round(value, kSingleFormat);
  const float magnitude =
      std::ldexp(static_cast<float>(static_cast<uint64_t>(rounded.significand)), rounded.exponent);
  return value.negative ? -magnitude : magnitude;
}

Extended ScaleByPowerOfTen(uint64_t s, int p) {
  const int magnitude = std::abs(p);
  const int sign = p < 0 ? -1 : 1;
  Fraction product = FractionOf(Extended::FromUnsigned(s));
  for (int factor : {magnitude % 8, 8 * (magnitude / 8 % 8), 64 * (magnitude / 64)}) {
    if (factor == 0) continue;
    const Fraction power = FractionOf(ToExtended(FractionOfPowerOfTen(sign * factor)));
    product = FractionOf(ToExtended(Multiply(product, power)));
  }
  return ToExtended(product);
}

}  // namespace morvit::reference
