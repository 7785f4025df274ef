#include "services/numbers/plain_forms.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "services/numbers/scan_number.h"
#include "services/runtime/program_end.h"

namespace morvit {
namespace {

// ScanNumberInFull's value, or nothing when it raises.
std::optional<double> InFull(std::string_view text, NumberTarget target) {
  try {
    return ScanNumberInFull(text, target);
  } catch (const FatalError&) {
    return std::nullopt;
  }
}

// The plain scan of `text` followed by a comma, as a field holds it, and
// followed by a comma and more, as in a block with bytes to spare: it must
// take the whole text and give the full scan's value, or take nothing
// where the full scan raises. Returns false, having failed the test, when
// it does not.
bool ShortAgrees(const std::string& text) {
  const std::optional<double> full = InFull(text, NumberTarget::kShort);
  for (const char* tail : {",", ",\r\n12345678"}) {
    const std::string field = text + tail;
    int16_t value = 0;
    const char* after = ScanPlainShort(field.data(), field.data() + field.size(), &value);
    if (!full) {
      EXPECT_EQ(after, nullptr) << text << " is taken, where the full scan raises";
      if (after != nullptr) return false;
      continue;
    }
    EXPECT_EQ(after, field.data() + text.size()) << text << " followed by " << tail;
    EXPECT_EQ(value, *full) << text << " followed by " << tail;
    if (after != field.data() + text.size() || value != *full) return false;
  }
  return true;
}

// Every text of every form: each sign before 1 to 5 digits (leading zeros,
// and the values past both ends of the range, included); 1 to 4 hexadecimal
// digits in every mix of cases; 1 to 6 octal digits after each spelling of
// the base.
TEST(PlainFormsTest, EveryShortTextScansAsTheFullScanDoes) {
  char digits[16];
  for (int length = 1; length <= 5; ++length) {
    int limit = 1;
    for (int i = 0; i < length; ++i) limit *= 10;
    for (int n = 0; n < limit; ++n) {
      std::snprintf(digits, sizeof digits, "%0*d", length, n);
      for (const char* sign : {"", "-", "+"}) {
        if (!ShortAgrees(sign + std::string(digits))) return;
      }
    }
  }
  const std::string_view hex = "0123456789abcdefABCDEF";
  const std::string_view octal = "01234567";
  auto every_spelling = [](std::string_view alphabet, int length, auto&& check) {
    std::string text(static_cast<size_t>(length), alphabet[0]);
    size_t total = 1;
    for (int i = 0; i < length; ++i) total *= alphabet.size();
    for (size_t k = 0; k < total; ++k) {
      size_t rest = k;
      for (int i = 0; i < length; ++i, rest /= alphabet.size()) {
        text[static_cast<size_t>(i)] = alphabet[rest % alphabet.size()];
      }
      if (!check(text)) return false;
    }
    return true;
  };
  for (int length = 1; length <= 4; ++length) {
    for (const char* base : {"&H", "&h"}) {
      ASSERT_TRUE(
          every_spelling(hex, length, [&](const std::string& t) { return ShortAgrees(base + t); }));
    }
  }
  for (int length = 1; length <= 6; ++length) {
    for (const char* base : {"&O", "&o", "&"}) {
      ASSERT_TRUE(every_spelling(octal, length,
                                 [&](const std::string& t) { return ShortAgrees(base + t); }));
    }
  }
}

TEST(PlainFormsTest, OtherShortTextsAreLeftToTheFullScan) {
  const char* const kRows[] = {
      "",          "-",        "+",      "--1",    "+-1",     " 1",      "\t1",  "&",
      "&H",        "&O",       "&h-1",   "&H+1",   "&HG",     "&8",      "&O8",  "&H12345",
      "&O1234567", "&1234567", "123456", "000000", "-000000", "1234567", "&H 1", "&200000",
      "&o777777",  "32768",    "-32769", "99999",  ".5",      "a",       "&G",   "&Q1",
  };
  for (const char* row : kRows) {
    for (const char* tail : {",", ",\r\n12345678"}) {
      const std::string field = std::string(row) + tail;
      int16_t value = 7;
      EXPECT_EQ(ScanPlainShort(field.data(), field.data() + field.size(), &value), nullptr) << row;
      EXPECT_EQ(value, 7) << row;
    }
  }
  // Bytes of every value after one to six digits: only a digit makes the
  // number go on.
  for (int length = 1; length <= 6; ++length) {
    for (int b = 0; b < 256; ++b) {
      std::string field(static_cast<size_t>(length), '1');
      field.push_back(static_cast<char>(b));
      field.append("\xFF\xFA\x00\x39\x2F\x3A\x30");
      int16_t value = 0;
      const char* after = ScanPlainShort(field.data(), field.data() + field.size(), &value);
      const bool digit = b >= '0' && b <= '9';
      const int taken = length + (digit ? 1 : 0);
      if (taken > 5) {
        EXPECT_EQ(after, nullptr) << length << " digits, then byte " << b;  // past the form
      } else {
        EXPECT_EQ(after, field.data() + taken) << length << " digits, then byte " << b;
        EXPECT_EQ(value, std::stoi(field.substr(0, static_cast<size_t>(taken)))) << b;
      }
    }
  }
  // What follows the number is the caller's to look at: the scan stops at
  // the first byte that is not a digit of its form.
  const struct {
    const char* text;
    size_t taken;
    int16_t value;
  } kStops[] = {
      {"12abc", 2, 12}, {"&HFFFF&", 6, -1}, {"&17 ", 3, 15}, {"1.5", 1, 1},
      {"7%", 1, 7},     {"&O178", 4, 15},   {"-0", 2, 0},    {"&hfF", 4, 255},
  };
  for (const auto& c : kStops) {
    const std::string_view text = c.text;
    int16_t value = 0;
    const char* after = ScanPlainShort(text.data(), text.data() + text.size(), &value);
    EXPECT_EQ(after, text.data() + c.taken) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// Every page.offset text of a whole number up to 16384 and three decimals
// up to 255: the texts of byte positions 1 to 4,194,305 and the few past
// the last of them.
TEST(PlainFormsTest, EveryPageOffsetTextScansAsTheFullScanDoes) {
  char text[24];
  for (uint32_t whole = 0; whole <= 16384; ++whole) {
    for (uint32_t decimals = 0; decimals <= 255; ++decimals) {
      const int length = std::snprintf(text, sizeof text, "%u.%03u,\r\n1,2,3,4", whole, decimals);
      const std::string_view number(text, std::string_view(text).find(','));
      const double full = ScanNumberInFull(number, NumberTarget::kSingle);
      // Ended at the byte after the number, and with bytes to spare, where
      // no byte the scan looks at needs a bound check.
      for (const char* end : {text + number.size() + 1, text + length}) {
        const PlainPageOffset plain = ScanPlainPageOffset(text, end);
        if (plain.after != text + number.size() ||
            std::bit_cast<uint32_t>(plain.value) !=
                std::bit_cast<uint32_t>(static_cast<float>(full)) ||
            plain.thousandths != whole * 1000 + decimals) {
          ADD_FAILURE() << number << ": " << plain.value << " instead of " << full;
          return;
        }
      }
    }
  }
}

TEST(PlainFormsTest, OtherDecimalTextsAreLeftToTheFullScan) {
  const char* const kRows[] = {
      "",          "0",          "13",      "13.",     "13.08",   "13.0890", ".089",
      "013.089",   "00.000",     "-13.089", "+13.089", "13.256",  "13.999",  "16385.000",
      "99999.000", "123456.000", "13,089",  "13 .089", "13. 089", "13.08a",  "1e3.000",
  };
  for (const char* row : kRows) {
    for (const char* tail : {",", ",\r\n12345678"}) {
      const std::string field = std::string(row) + tail;
      EXPECT_EQ(ScanPlainPageOffset(field.data(), field.data() + field.size()).after, nullptr)
          << row;
    }
  }
  // What follows the third decimal, if not a digit, is the caller's.
  const std::string_view text = "13.089e1";
  const PlainPageOffset plain = ScanPlainPageOffset(text.data(), text.data() + text.size());
  EXPECT_EQ(plain.after, text.data() + 6);
  EXPECT_EQ(plain.value, 13.089f);
  EXPECT_EQ(plain.thousandths, 13089u);
}

}  // namespace
}  // namespace morvit
