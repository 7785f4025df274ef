// Exact reference arithmetic for the tests: values held as exact signed
// fractions of big integers, and their rounding to a binary format done
// the slow, obvious way (find the binade, divide, compare the remainder
// with half the divisor). Test-only; the fast code in extended.cc,
// binary_rounding.cc and powers_of_ten.cc is checked against it.

#ifndef MORVIT_TESTING_EXACT_REFERENCE_H_
#define MORVIT_TESTING_EXACT_REFERENCE_H_

#include <cstdint>

#include "services/numbers/big_unsigned.h"
#include "services/numbers/binary_rounding.h"
#include "services/numbers/extended.h"

namespace morvit::reference {

// (-1)^negative * numerator / denominator; denominator > 0.
struct Fraction {
  bool negative = false;
  BigUnsigned numerator;
  BigUnsigned denominator{1};
};

Fraction FractionOf(const Extended& value);
Fraction FractionOf(double value);
Fraction FractionOfPowerOfTen(int exponent);

Fraction Add(const Fraction& a, const Fraction& b);
Fraction Negate(Fraction a);
Fraction Multiply(const Fraction& a, const Fraction& b);
// REQUIRES: b is not zero.
Fraction Divide(const Fraction& a, const Fraction& b);

// The magnitude rounded to nearest, ties to even, with `format`'s
// precision and denormal limit, as significand * 2^exponent; the
// significand may reach 2^precision. The exponent range is not checked.
struct Rounded {
  unsigned __int128 significand = 0;
  int32_t exponent = 0;
};
Rounded Round(const Fraction& value, const BinaryFormat& format);

// The value rounded to 64 bits, as an Extended.
Extended ToExtended(const Fraction& value);
// The value rounded to double or single precision. REQUIRES: in range.
double ToDouble(const Fraction& value);
float ToFloat(const Fraction& value);

// s * 10^p the slow way: the table's powers rounded from their exact
// values, each product rounded from its exact value, in the octal-digit
// order of the decimal scan.
Extended ScaleByPowerOfTen(uint64_t s, int p);

}  // namespace morvit::reference

#endif  // MORVIT_TESTING_EXACT_REFERENCE_H_
