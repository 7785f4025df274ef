#include "services/numbers/powers_of_ten.h"

#include <array>
#include <cstdlib>

#include "services/numbers/big_unsigned.h"

namespace morvit {
namespace {

using u128 = unsigned __int128;

BigUnsigned ExactPowerOfTen(int exponent) {
  BigUnsigned power(1);
  for (int i = 0; i < exponent; ++i) power.MultiplyBy(10);
  return power;
}

// 10^exponent (exponent > 0) or its reciprocal, rounded to 64 bits. The
// exact value is cut to at least 127 significant bits, and whatever was
// cut off is passed on as the sticky part, so rounding sees the exact value.
Extended RoundedPowerOfTen(int exponent) {
  const BigUnsigned power = ExactPowerOfTen(std::abs(exponent));
  const int length = power.BitLength();
  if (exponent > 0) {
    if (length <= 128) return Extended::FromParts(false, power.Low128(), 0);
    BigUnsigned top = power;
    const int cut = length - 128;
    top.ShiftRight(cut);
    BigUnsigned back = top;
    back.ShiftLeft(cut);
    return Extended::FromParts(false, top.Low128(), cut, !(back == power));
  }
  // 2^scale / 10^|exponent| has 127 or 128 bits.
  const int scale = length + 127;
  BigUnsigned quotient;
  BigUnsigned remainder;
  BigUnsigned::Divide(BigUnsigned::PowerOfTwo(scale), power, &quotient, &remainder);
  return Extended::FromParts(false, quotient.Low128(), -scale, !remainder.IsZero());
}

// Index of a tabled exponent's magnitude: 1..7 at 0..6, 8..56 at 7..13,
// 64..320 at 14..18.
int TableIndex(int magnitude) {
  if (magnitude < 8) return magnitude - 1;
  if (magnitude < 64) return 7 + magnitude / 8 - 1;
  return 14 + magnitude / 64 - 1;
}

constexpr int kTableSize = 19;

struct Table {
  std::array<Extended, kTableSize> positive;
  std::array<Extended, kTableSize> negative;
};

const Table& TheTable() {
  static const Table table = [] {
    Table built;
    for (int magnitude = 1; magnitude <= 320; ++magnitude) {
      if (!IsTabledPowerOfTen(magnitude)) continue;
      built.positive[TableIndex(magnitude)] = RoundedPowerOfTen(magnitude);
      built.negative[TableIndex(magnitude)] = RoundedPowerOfTen(-magnitude);
    }
    return built;
  }();
  return table;
}

}  // namespace

bool IsTabledPowerOfTen(int exponent) {
  const int magnitude = std::abs(exponent);
  if (magnitude >= 1 && magnitude <= 7) return true;
  if (magnitude >= 8 && magnitude <= 56) return magnitude % 8 == 0;
  return magnitude >= 64 && magnitude <= 320 && magnitude % 64 == 0;
}

const Extended& PowerOfTen(int exponent) {
  const Table& table = TheTable();
  const int index = TableIndex(std::abs(exponent));
  return exponent > 0 ? table.positive[index] : table.negative[index];
}

Extended ScaleByPowerOfTen(const Extended& value, int p) {
  const int magnitude = std::abs(p);
  const int sign = p < 0 ? -1 : 1;
  const int factors[] = {magnitude % 8, 8 * (magnitude / 8 % 8), 64 * (magnitude / 64)};
  Extended result = value;
  for (int factor : factors) {
    if (factor != 0) result = result * PowerOfTen(sign * factor);
  }
  return result;
}

}  // namespace morvit
