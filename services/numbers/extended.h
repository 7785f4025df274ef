// Extended: the 64-bit-significand floating value in which every
// intermediate result is held, computed exactly in integers so that no
// result depends on the machine's floating-point unit. Every operation
// rounds to nearest, ties to even; overflow and invalid operations raise
// "Overflow".
//
// A value is (-1)^sign * significand * 2^exponent with a 64-bit
// significand whose top bit is set (or 0 for a zero). Exponents follow the
// 15-bit range of the x87 extended format; results below its normal range
// lose significand bits as denormals do. Zeros are signed as in IEEE 754
// (the sign of an exact zero sum is + unless both addends are -0).

#ifndef MORVIT_SERVICES_NUMBERS_EXTENDED_H_
#define MORVIT_SERVICES_NUMBERS_EXTENDED_H_

#include <cstdint>

namespace morvit {

class Extended {
 public:
  Extended() = default;  // +0
  // Exact. An infinity or a NaN raises "Overflow".
  static Extended FromDouble(double value);
  static Extended FromFloat(float value);
  // Exact.
  static Extended FromInteger(int64_t value);
  static Extended FromUnsigned(uint64_t value);
  // The positive value significand * 2^exponent, exactly.
  // REQUIRES: bit 63 of significand is set.
  static constexpr Extended FromNormalParts(uint64_t significand, int32_t exponent) {
    return Extended(false, significand, exponent);
  }
  // The value (-1)^negative * significand * 2^exponent, rounded to 64 bits
  // (exact unless `sticky` is set, which says the true value lies a little
  // above that magnitude). Raises "Overflow" past the exponent range.
  static Extended FromParts(bool negative, unsigned __int128 significand, int32_t exponent,
                            bool sticky = false);

  // Correctly rounded (to nearest, ties to even), denormals included.
  // Raise "Overflow" when the value is too large for the type.
  double ToDouble() const;
  float ToFloat() const;

  // The largest whole number not above the value (-0.5 gives -1).
  Extended Floor() const;
  // The nearest whole number, ties to the even one (2.5 gives 2).
  Extended RoundToWhole() const;
  // True and *out set when the value is a whole number within int64.
  bool ToInt64(int64_t* out) const;

  bool IsZero() const { return significand_ == 0; }
  bool IsNegative() const { return negative_; }
  uint64_t significand() const { return significand_; }
  int32_t exponent() const { return exponent_; }

  Extended operator-() const;
  friend Extended operator+(const Extended& a, const Extended& b);
  friend Extended operator-(const Extended& a, const Extended& b);
  friend Extended operator*(const Extended& a, const Extended& b);
  // Division by zero raises "Overflow".
  friend Extended operator/(const Extended& a, const Extended& b);
  // Numeric comparison: +0 equals -0.
  friend bool operator==(const Extended& a, const Extended& b);
  friend bool operator<(const Extended& a, const Extended& b);
  friend bool operator>(const Extended& a, const Extended& b) { return b < a; }
  friend bool operator<=(const Extended& a, const Extended& b) { return !(b < a); }
  friend bool operator>=(const Extended& a, const Extended& b) { return !(a < b); }

 private:
  constexpr Extended(bool negative, uint64_t significand, int32_t exponent)
      : negative_(negative), significand_(significand), exponent_(exponent) {}

  bool negative_ = false;
  uint64_t significand_ = 0;  // 0, or with bit 63 set
  int32_t exponent_ = 0;      // of the significand's last bit
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_NUMBERS_EXTENDED_H_
