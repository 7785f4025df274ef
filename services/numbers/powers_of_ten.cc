/*
 * Scales a number by a power of ten using at most three rounded multiplications by constants. The
 * two arrays share one index layout: the exponent's magnitude picks the slot and its sign picks
 * the array. Since 383 = 7 + 56 + 320, splitting an exponent into octal digits reaches the whole
 * permitted range from few entries. The scaling step builds only factors that the arrays hold, so
 * the lookup does no check of its own.
 */
#include "services/numbers/powers_of_ten.h"

#include <array>
#include <cstdlib>

namespace morvit {
namespace {

// Index of a tabled exponent's magnitude: 1..7 at 0..6, 8..56 at 7..13,
// 64..320 at 14..18.
int TableIndex(int magnitude) {
  // The magnitude must be a tabled one: 0 would give index -1, and 9 would land on the slot of 8.
  // For example, 56 gives 7 + 7 - 1 = 13 and 320 gives 14 + 5 - 1 = 18.
  if (magnitude < 8) return magnitude - 1;
  if (magnitude < 64) return 7 + magnitude / 8 - 1;
  return 14 + magnitude / 64 - 1;
}

constexpr int kTableSize = 19;

// Each entry is 10^k rounded to the nearest 64-bit significand, ties to
// even, worked out once from the exact big-integer values; the tests check
// every entry against them.
constexpr std::array<Extended, kTableSize> kPositivePowers = {
    Extended::FromNormalParts(0xA000000000000000ull, -60),   // 10^1
    Extended::FromNormalParts(0xC800000000000000ull, -57),   // 10^2
    Extended::FromNormalParts(0xFA00000000000000ull, -54),   // 10^3
    Extended::FromNormalParts(0x9C40000000000000ull, -50),   // 10^4
    Extended::FromNormalParts(0xC350000000000000ull, -47),   // 10^5
    Extended::FromNormalParts(0xF424000000000000ull, -44),   // 10^6
    Extended::FromNormalParts(0x9896800000000000ull, -40),   // 10^7
    Extended::FromNormalParts(0xBEBC200000000000ull, -37),   // 10^8
    Extended::FromNormalParts(0x8E1BC9BF04000000ull, -10),   // 10^16
    Extended::FromNormalParts(0xD3C21BCECCEDA100ull, 16),    // 10^24
    Extended::FromNormalParts(0x9DC5ADA82B70B59Eull, 43),    // 10^32
    Extended::FromNormalParts(0xEB194F8E1AE525FDull, 69),    // 10^40
    Extended::FromNormalParts(0xAF298D050E4395D7ull, 96),    // 10^48
    Extended::FromNormalParts(0x82818F1281ED44A0ull, 123),   // 10^56
    Extended::FromNormalParts(0xC2781F49FFCFA6D5ull, 149),   // 10^64
    Extended::FromNormalParts(0x93BA47C980E98CE0ull, 362),   // 10^128
    Extended::FromNormalParts(0xE070F78D3927556Bull, 574),   // 10^192
    Extended::FromNormalParts(0xAA7EEBFB9DF9DE8Eull, 787),   // 10^256
    Extended::FromNormalParts(0x81842F29F2CCE376ull, 1000),  // 10^320
};

// Same order as the positive powers, because both are read with the same index. An entry's value
// is significand * 2^exponent: the first significand is about 0.8 * 2^64, and times 2^-67 that is
// 0.1.
constexpr std::array<Extended, kTableSize> kNegativePowers = {
    Extended::FromNormalParts(0xCCCCCCCCCCCCCCCDull, -67),    // 10^-1
    Extended::FromNormalParts(0xA3D70A3D70A3D70Aull, -70),    // 10^-2
    Extended::FromNormalParts(0x83126E978D4FDF3Bull, -73),    // 10^-3
    Extended::FromNormalParts(0xD1B71758E219652Cull, -77),    // 10^-4
    Extended::FromNormalParts(0xA7C5AC471B478423ull, -80),    // 10^-5
    Extended::FromNormalParts(0x8637BD05AF6C69B6ull, -83),    // 10^-6
    Extended::FromNormalParts(0xD6BF94D5E57A42BCull, -87),    // 10^-7
    Extended::FromNormalParts(0xABCC77118461CEFDull, -90),    // 10^-8
    Extended::FromNormalParts(0xE69594BEC44DE15Bull, -117),   // 10^-16
    Extended::FromNormalParts(0x9ABE14CD44753B53ull, -143),   // 10^-24
    Extended::FromNormalParts(0xCFB11EAD453994BAull, -170),   // 10^-32
    Extended::FromNormalParts(0x8B61313BBABCE2C6ull, -196),   // 10^-40
    Extended::FromNormalParts(0xBB127C53B17EC159ull, -223),   // 10^-48
    Extended::FromNormalParts(0xFB158592BE068D2Full, -250),   // 10^-56
    Extended::FromNormalParts(0xA87FEA27A539E9A5ull, -276),   // 10^-64
    Extended::FromNormalParts(0xDDD0467C64BCE4A1ull, -489),   // 10^-128
    Extended::FromNormalParts(0x91FF83775423CC06ull, -701),   // 10^-192
    Extended::FromNormalParts(0xC0314325637A193Aull, -914),   // 10^-256
    Extended::FromNormalParts(0xFD00B897478238D1ull, -1127),  // 10^-320
};

}  // namespace

// Zero is not tabled, and 57 to 63 fail the last test too.
bool IsTabledPowerOfTen(int exponent) {
  const int magnitude = std::abs(exponent);
  if (magnitude >= 1 && magnitude <= 7) return true;
  if (magnitude >= 8 && magnitude <= 56) return magnitude % 8 == 0;
  return magnitude >= 64 && magnitude <= 320 && magnitude % 64 == 0;
}

// The reference is to a static constant, so it stays valid after the call.
const Extended& PowerOfTen(int exponent) {
  const int index = TableIndex(std::abs(exponent));
  return exponent > 0 ? kPositivePowers[index] : kNegativePowers[index];
}

Extended ScaleByPowerOfTen(const Extended& value, int p) {
  const int magnitude = std::abs(p);
  const int sign = p < 0 ? -1 : 1;
  // For p = -346 these are 2, 24 and 320, giving 10^-2, 10^-24 and 10^-320. A magnitude of 384
  // would ask for 384, which has no entry.
  const int factors[] = {magnitude % 8, 8 * (magnitude / 8 % 8), 64 * (magnitude / 64)};
  Extended result = value;
  // Each product is rounded, so another order could change the last bit. ScanPlainNumber repeats
  // this order in plain integers and must stay in step.
  for (int factor : factors) {
    // A zero factor has no table slot; with p = 0 the value comes back unchanged.
    if (factor != 0) result = result * PowerOfTen(sign * factor);
  }
  return result;
}

}  // namespace morvit
