#include "services/console/number_format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace morvit {
namespace {

// Multiplies a little-endian vector of decimal digits by a factor below
// 2^31.
void MultiplyDigits(std::vector<uint8_t>* digits, int64_t factor) {
  int64_t carry = 0;
  for (uint8_t& d : *digits) {
    int64_t product = d * factor + carry;
    d = static_cast<uint8_t>(product % 10);
    carry = product / 10;
  }
  while (carry > 0) {
    digits->push_back(static_cast<uint8_t>(carry % 10));
    carry /= 10;
  }
}

// Multiplies by base^count, up to `step` factors at a time.
void MultiplyByPower(std::vector<uint8_t>* digits, int base, int count, int step) {
  while (count > 0) {
    int n = count < step ? count : step;
    int64_t factor = 1;
    for (int i = 0; i < n; ++i) factor *= base;
    MultiplyDigits(digits, factor);
    count -= n;
  }
}

// Every digit of the exact value. A float is m x 2^e with m below 2^24 and
// e in -149..104, so this is m x 2^e (e >= 0) or m x 5^-e / 10^-e (e < 0):
// at most about 120 digits, computed by plain schoolbook multiplication.
}  // namespace

DecimalDigits ExactDecimalInFull(float magnitude) {
  uint32_t bits = std::bit_cast<uint32_t>(magnitude);
  uint32_t biased = (bits >> 23) & 0xFF;
  uint32_t mantissa = bits & 0x7FFFFF;
  int exponent2 = -149;
  if (biased != 0) {
    mantissa |= 0x800000;
    exponent2 = static_cast<int>(biased) - 150;
  }
  std::vector<uint8_t> digits;  // least significant first
  for (uint32_t m = mantissa; m > 0; m /= 10) digits.push_back(static_cast<uint8_t>(m % 10));
  int decimal_places = 0;
  // 2^30 and 5^13 are the largest powers below 2^31.
  MultiplyByPower(&digits, 2, exponent2, 30);
  MultiplyByPower(&digits, 5, -exponent2, 13);
  if (exponent2 < 0) decimal_places = -exponent2;

  DecimalDigits result;
  result.exponent = static_cast<int>(digits.size()) - decimal_places;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) result.digits.push_back('0' + *it);
  return result;
}

DecimalDigits ExactDecimal(float magnitude) {
  // m x 2^e exactly as one 128-bit integer and a count of decimal places:
  // m x 2^e for 0 <= e <= 103, m x 5^-e with -e places for -44 <= e < 0
  // (m < 2^24 and 5^44 < 2^104). Outside that, the digit-vector way.
  using u128 = unsigned __int128;
  const auto bits = std::bit_cast<uint32_t>(magnitude);
  const uint32_t biased = (bits >> 23) & 0xFF;
  uint32_t mantissa = bits & 0x7FFFFF;
  int exponent2 = -149;
  if (biased != 0) {
    mantissa |= 0x800000;
    exponent2 = static_cast<int>(biased) - 150;
  }
  if (exponent2 < -44 || exponent2 > 103) return ExactDecimalInFull(magnitude);
  u128 whole = mantissa;
  int decimal_places = 0;
  if (exponent2 >= 0) {
    whole <<= exponent2;
  } else {
    for (int i = 0; i < -exponent2; ++i) whole *= 5;
    decimal_places = -exponent2;
  }
  // At most 39 digits: two chunks of 19 and one more.
  constexpr uint64_t kChunk = 10000000000000000000ull;
  char text[40];
  char* start = text + sizeof(text);
  while (whole != 0) {
    auto chunk = static_cast<uint64_t>(whole % kChunk);
    whole /= kChunk;
    for (int i = 0; i < 19 && (chunk != 0 || whole != 0); ++i) {
      *--start = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  }
  DecimalDigits result;
  result.digits.assign(start, text + sizeof(text));
  result.exponent = static_cast<int>(result.digits.size()) - decimal_places;
  return result;
}

namespace {

void DropTrailingZeros(DecimalDigits* d) {
  while (!d->digits.empty() && d->digits.back() == '0') d->digits.pop_back();
}

// Adds one unit in the last place of d->digits; a carry out of the first
// digit leaves "1" and raises the exponent.
void IncrementLastDigit(DecimalDigits* d) {
  for (size_t i = d->digits.size(); i-- > 0;) {
    if (d->digits[i] != '9') {
      ++d->digits[i];
      return;
    }
    d->digits[i] = '0';
  }
  // All digits were 9 and are now 0: keep one of them and make it the 1.
  // (Resizing in place rather than assigning a literal also keeps g++ 12 at
  // -O3 from seeing an overlapping copy that cannot happen.)
  d->digits.resize(1);
  d->digits[0] = '1';
  ++d->exponent;
}

std::string TwoDigitExponent(int value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  return text;
}

}  // namespace

std::string FormatInteger(int32_t value) {
  char text[kLongestInteger];
  return std::string(text, FormatIntegerInto(value, text));
}

DecimalDigits RoundedDecimal(float magnitude, int significant) {
  DecimalDigits d = ExactDecimal(magnitude);
  if (static_cast<int>(d.digits.size()) > significant) {
    std::string rest = d.digits.substr(significant);
    d.digits.resize(significant);
    bool above_half =
        rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string::npos);
    bool half = rest[0] == '5' && !above_half;
    bool last_odd = (d.digits.back() - '0') % 2 == 1;
    if (above_half || (half && last_odd)) IncrementLastDigit(&d);
  }
  DropTrailingZeros(&d);
  return d;
}

namespace {

// The printed digits of a magnitude: its 16 digits, then the eighth of
// those deciding the seventh.
DecimalDigits PrintedDigitsInFull(float magnitude) {
  DecimalDigits d = RoundedDecimal(magnitude, 16);
  if (d.digits.size() > 7) {
    // Only the eighth digit counts; whatever follows it is ignored.
    bool up = d.digits[7] >= '5';
    d.digits.resize(7);
    if (up) IncrementLastDigit(&d);
    DropTrailingZeros(&d);
  }
  return d;
}

// The same digits in integers for normal magnitudes m x 2^e with
// -27 <= e <= 0 (2^-4 up to 2^24, where page.offset values lie): the exact
// value is m x 5^-e with -e decimal places, below 2^24 x 5^27 < 2^87.
// Returns false, leaving the value to PrintedDigitsInFull, elsewhere.
bool PrintedDigitsInIntegers(float magnitude, DecimalDigits* d) {
  using u128 = unsigned __int128;
  const auto bits = std::bit_cast<uint32_t>(magnitude);
  const uint32_t biased = (bits >> 23) & 0xFF;
  const int exponent2 = static_cast<int>(biased) - 150;
  if (biased == 0 || exponent2 < -27 || exponent2 > 0) return false;
  const int places = -exponent2;
  u128 exact = (bits & 0x7FFFFF) | 0x800000;
  for (int i = 0; i < places; ++i) exact *= 5;
  int count = 1;  // digits of `exact`
  for (u128 limit = 10; limit <= exact; limit *= 10) ++count;
  int exponent = count - places;

  constexpr uint64_t kSixteenDigits = 10000000000000000ull;
  uint64_t kept = 0;
  if (count > 16) {
    // To 16 digits, to nearest, ties to even.
    u128 unit = 1;
    for (int i = 16; i < count; ++i) unit *= 10;
    u128 whole = exact / unit;
    const u128 rest = exact - whole * unit;
    if (rest > unit / 2 || (rest == unit / 2 && (whole & 1) != 0)) ++whole;
    if (whole == kSixteenDigits) {
      whole /= 10;
      ++exponent;
    }
    kept = static_cast<uint64_t>(whole);
    count = 16;
  } else {
    kept = static_cast<uint64_t>(exact);
  }
  while (kept % 10 == 0) {
    kept /= 10;
    --count;
  }
  if (count > 7) {
    uint64_t unit = 1;
    for (int i = 8; i < count; ++i) unit *= 10;
    const uint64_t eight = kept / unit;
    kept = eight / 10 + (eight % 10 >= 5 ? 1 : 0);
    count = 7;
    if (kept == 10000000) {
      kept = 1000000;
      ++exponent;
    }
    while (kept % 10 == 0) {
      kept /= 10;
      --count;
    }
  }
  d->digits.resize(static_cast<size_t>(count));
  for (int i = count; i-- > 0;) {
    d->digits[static_cast<size_t>(i)] = static_cast<char>('0' + kept % 10);
    kept /= 10;
  }
  d->exponent = exponent;
  return true;
}

// Writes the sign and the digits in fixed or exponent form.
std::string LayOutSingle(float value, const DecimalDigits& d) {
  std::string text = std::signbit(value) ? "-" : " ";
  const int n = static_cast<int>(d.digits.size());
  const int e = d.exponent;

  if (e <= 7 && e - n >= -7) {
    if (e <= 0) {
      text += '.';
      text.append(-e, '0');
      text += d.digits;
    } else if (e < n) {
      text += d.digits.substr(0, e);
      text += '.';
      text += d.digits.substr(e);
    } else {
      text += d.digits;
      text.append(e - n, '0');
    }
    return text;
  }

  text += d.digits[0];
  if (n > 1) {
    text += '.';
    text += d.digits.substr(1);
  }
  text += 'E';
  text += e - 1 >= 0 ? '+' : '-';
  text += TwoDigitExponent(std::abs(e - 1));
  return text;
}

// Zero, infinities and NaNs, or nullptr for every other value.
const char* SpecialSingle(float value) {
  if (std::isnan(value)) return " NAN";
  if (std::isinf(value)) return std::signbit(value) ? "-INF" : " INF";
  if (value == 0) return " 0";
  return nullptr;
}

}  // namespace

std::string FormatSingle(float value) {
  if (const char* special = SpecialSingle(value)) return special;
  DecimalDigits d;
  if (!PrintedDigitsInIntegers(std::fabs(value), &d)) d = PrintedDigitsInFull(std::fabs(value));
  return LayOutSingle(value, d);
}

std::string FormatSingleInFull(float value) {
  if (const char* special = SpecialSingle(value)) return special;
  return LayOutSingle(value, PrintedDigitsInFull(std::fabs(value)));
}

}  // namespace morvit
