// BigUnsigned: a plain arbitrary-precision unsigned integer, slow and
// simple, for computing exact values once (the powers-of-ten table) and for
// the exact reference arithmetic of the tests.

#ifndef MORVIT_SERVICES_NUMBERS_BIG_UNSIGNED_H_
#define MORVIT_SERVICES_NUMBERS_BIG_UNSIGNED_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvit {

class BigUnsigned {
 public:
  BigUnsigned() = default;  // 0
  explicit BigUnsigned(uint64_t value);
  static BigUnsigned FromU128(unsigned __int128 value);
  // 2^exponent. REQUIRES: exponent >= 0.
  static BigUnsigned PowerOfTwo(int exponent);

  bool IsZero() const { return limbs_.empty(); }
  // Number of significant bits (0 for 0).
  int BitLength() const;
  bool Bit(int index) const;

  void MultiplyBy(uint32_t factor);
  void Add(const BigUnsigned& other);
  void ShiftLeft(int bits);
  // floor(this / 2^bits).
  void ShiftRight(int bits);
  // REQUIRES: *this >= other.
  void Subtract(const BigUnsigned& other);

  friend BigUnsigned operator*(const BigUnsigned& a, const BigUnsigned& b);
  // Sets *quotient and *remainder. REQUIRES: !divisor.IsZero().
  static void Divide(const BigUnsigned& dividend, const BigUnsigned& divisor, BigUnsigned* quotient,
                     BigUnsigned* remainder);

  // The low 128 bits.
  unsigned __int128 Low128() const;

  friend int Compare(const BigUnsigned& a, const BigUnsigned& b);  // -1, 0, 1
  friend bool operator==(const BigUnsigned& a, const BigUnsigned& b) { return Compare(a, b) == 0; }
  friend bool operator<(const BigUnsigned& a, const BigUnsigned& b) { return Compare(a, b) < 0; }

 private:
  void Trim();

  std::vector<uint32_t> limbs_;  // least significant first, no high zeros
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_NUMBERS_BIG_UNSIGNED_H_
