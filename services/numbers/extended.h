// Extended: the 64-bit-significand floating value in which every
// intermediate result is held, computed exactly in integers so that no
// result depends on the machine's floating-point unit. Every operation
// rounds to nearest, ties to even; overflow and invalid operations raise
// "Overflow".

#ifndef MORVIT_SERVICES_NUMBERS_EXTENDED_H_
#define MORVIT_SERVICES_NUMBERS_EXTENDED_H_

#include <cstdint>

namespace morvit {

class Extended {
 public:
  Extended() = default;  // +0
  static Extended FromDouble(double value);
  static Extended FromFloat(float value);
  static Extended FromInteger(int64_t value);

  // Correctly rounded (to nearest, ties to even). Raise "Overflow" when
  // the value is too large for the type.
  double ToDouble() const;
  float ToFloat() const;

  friend Extended operator+(const Extended& a, const Extended& b);
  friend Extended operator-(const Extended& a, const Extended& b);
  friend Extended operator*(const Extended& a, const Extended& b);
  friend Extended operator/(const Extended& a, const Extended& b);
  friend bool operator==(const Extended& a, const Extended& b);
  friend bool operator<(const Extended& a, const Extended& b);

  // To be filled in: significand, exponent, sign.
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_NUMBERS_EXTENDED_H_
