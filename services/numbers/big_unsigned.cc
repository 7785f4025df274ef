/*
 * Does exact arithmetic on a vector of 32-bit limbs, working in 64-bit intermediates so that the
 * upper half of each step is the carry or borrow for the next limb. Every operation leaves the top
 * limb non-zero, with zero as the empty vector, and BitLength and Compare depend on this.
 * Operations that can leave high zeros end in Trim. Divide is built from the others: it reads the
 * dividend through Bit and drives ShiftLeft, Compare and Subtract once per quotient bit.
 */
#include "services/numbers/big_unsigned.h"

#include <cstddef>
#include <utility>

namespace morvit {

BigUnsigned::BigUnsigned(uint64_t value) {
  limbs_ = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
  Trim();
}

BigUnsigned BigUnsigned::FromU128(unsigned __int128 value) {
  BigUnsigned result;
  for (int i = 0; i < 4; ++i) result.limbs_.push_back(static_cast<uint32_t>(value >> (32 * i)));
  result.Trim();
  return result;
}

BigUnsigned BigUnsigned::PowerOfTwo(int exponent) {
  BigUnsigned result(1);
  result.ShiftLeft(exponent);
  return result;
}

void BigUnsigned::Trim() {
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

int BigUnsigned::BitLength() const {
  if (limbs_.empty()) return 0;
  // __builtin_clz is undefined for 0, so this needs the top limb to be non-zero. 2^32 is stored as
  // {0, 1} and gives 32 + (32 - 31) = 33.
  return static_cast<int>(limbs_.size() - 1) * 32 + (32 - __builtin_clz(limbs_.back()));
}

bool BigUnsigned::Bit(int index) const {
  const size_t limb = static_cast<size_t>(index) / 32;
  return limb < limbs_.size() && ((limbs_[limb] >> (index % 32)) & 1) != 0;
}

void BigUnsigned::MultiplyBy(uint32_t factor) {
  uint64_t carry = 0;
  for (uint32_t& limb : limbs_) {
    // At most (2^32 - 1)^2 + (2^32 - 1), which stays below 2^64, so the carry is never lost.
    const uint64_t product = static_cast<uint64_t>(limb) * factor + carry;
    limb = static_cast<uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
  Trim();
}

void BigUnsigned::Add(const BigUnsigned& other) {
  if (limbs_.size() < other.limbs_.size()) limbs_.resize(other.limbs_.size(), 0);
  uint64_t carry = 0;
  for (size_t i = 0; i < limbs_.size(); ++i) {
    const uint64_t sum = limbs_[i] + carry + (i < other.limbs_.size() ? other.limbs_[i] : 0);
    limbs_[i] = static_cast<uint32_t>(sum);
    carry = sum >> 32;
  }
  if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
}

void BigUnsigned::ShiftLeft(int bits) {
  if (limbs_.empty() || bits == 0) return;
  const int whole = bits / 32;
  const int part = bits % 32;
  // The extra limb takes the bits pushed out of the top one; Trim drops it when it stays zero. A
  // shift by 37 moves one whole limb and 5 bits.
  std::vector<uint32_t> shifted(limbs_.size() + static_cast<size_t>(whole) + 1, 0);
  for (size_t i = 0; i < limbs_.size(); ++i) {
    const uint64_t wide = static_cast<uint64_t>(limbs_[i]) << part;
    shifted[i + static_cast<size_t>(whole)] |= static_cast<uint32_t>(wide);
    shifted[i + static_cast<size_t>(whole) + 1] |= static_cast<uint32_t>(wide >> 32);
  }
  limbs_ = std::move(shifted);
  Trim();
}

void BigUnsigned::ShiftRight(int bits) {
  const size_t whole = static_cast<size_t>(bits) / 32;
  const int part = bits % 32;
  if (whole >= limbs_.size()) {
    limbs_.clear();
    return;
  }
  std::vector<uint32_t> shifted(limbs_.size() - whole, 0);
  for (size_t i = 0; i < shifted.size(); ++i) {
    uint64_t wide = limbs_[i + whole];
    // The next limb supplies the bits that move down into this one.
    if (i + whole + 1 < limbs_.size()) wide |= static_cast<uint64_t>(limbs_[i + whole + 1]) << 32;
    shifted[i] = static_cast<uint32_t>(wide >> part);
  }
  limbs_ = std::move(shifted);
  Trim();
}

void BigUnsigned::Subtract(const BigUnsigned& other) {
  int64_t borrow = 0;
  for (size_t i = 0; i < limbs_.size(); ++i) {
    int64_t difference = static_cast<int64_t>(limbs_[i]) - borrow;
    if (i < other.limbs_.size()) difference -= other.limbs_[i];
    borrow = difference < 0 ? 1 : 0;
    // A negative difference borrows 2^32 from the next limb. For 2^32 - 1, {0, 1} becomes
    // {0xffffffff, 0}, and Trim then removes the high zero.
    limbs_[i] = static_cast<uint32_t>(difference + (borrow << 32));
  }
  Trim();
}

BigUnsigned operator*(const BigUnsigned& a, const BigUnsigned& b) {
  BigUnsigned result;
  if (a.IsZero() || b.IsZero()) return result;
  result.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
  for (size_t i = 0; i < a.limbs_.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.limbs_.size(); ++j) {
      // The largest possible sum is (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1, so it just fits.
      const uint64_t sum =
          static_cast<uint64_t>(a.limbs_[i]) * b.limbs_[j] + result.limbs_[i + j] + carry;
      result.limbs_[i + j] = static_cast<uint32_t>(sum);
      carry = sum >> 32;
    }
    // Earlier rows ended one limb lower, so this limb is still zero and can be assigned rather
    // than added to.
    result.limbs_[i + b.limbs_.size()] = static_cast<uint32_t>(carry);
  }
  result.Trim();
  return result;
}

void BigUnsigned::Divide(const BigUnsigned& dividend, const BigUnsigned& divisor,
                         BigUnsigned* quotient, BigUnsigned* remainder) {
  // Schoolbook binary long division, one quotient bit at a time.
  BigUnsigned q;
  // The remainder is below the divisor before each step, so after doubling and adding a bit it is
  // below twice the divisor and one subtraction is enough. 7 / 2 goes through remainders 1, 1, 1
  // and quotients 0, 1, 3.
  BigUnsigned r;
  for (int i = dividend.BitLength() - 1; i >= 0; --i) {
    r.ShiftLeft(1);
    if (dividend.Bit(i)) {
      // Shifting zero leaves no limbs, so one is needed before its low bit can be set.
      if (r.limbs_.empty()) r.limbs_.push_back(0);
      r.limbs_[0] |= 1;
    }
    q.ShiftLeft(1);
    if (Compare(r, divisor) >= 0) {
      r.Subtract(divisor);
      if (q.limbs_.empty()) q.limbs_.push_back(0);
      q.limbs_[0] |= 1;
    }
  }
  *quotient = std::move(q);
  *remainder = std::move(r);
}

unsigned __int128 BigUnsigned::Low128() const {
  unsigned __int128 result = 0;
  for (size_t i = 0; i < limbs_.size() && i < 4; ++i) {
    result |= static_cast<unsigned __int128>(limbs_[i]) << (32 * i);
  }
  return result;
}

int Compare(const BigUnsigned& a, const BigUnsigned& b) {
  // With no high zeros, the number with more limbs is the larger.
  if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
  for (size_t i = a.limbs_.size(); i-- > 0;) {
    if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace morvit
