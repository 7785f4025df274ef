// The in-place text take against the plain reading of its rule: the first
// comma, carriage return, line feed or NUL ends the text, and the field's
// end must lie in the bytes.

#include "services/input/plain_field_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace morvit {
namespace {

// What TakeText gives for `bytes` (nullopt: it takes nothing), and the
// bytes it consumes, by the rule read byte by byte.
struct Taken {
  std::optional<std::string> text;
  size_t consumed = 0;
  bool operator==(const Taken&) const = default;
};

Taken ByTheRule(std::string_view bytes) {
  size_t start = 0;
  while (start < bytes.size() && bytes[start] == ' ') ++start;
  if (start == bytes.size() || bytes[start] == '"' || bytes[start] == '\t') return {};
  size_t stop = start;
  while (stop < bytes.size() &&
         std::string_view(",\r\n\0", 4).find(bytes[stop]) == std::string_view::npos) {
    ++stop;
  }
  size_t next = 0;
  if (stop == bytes.size()) return {};
  if (bytes[stop] == ',') {
    next = stop + 1;
  } else if (bytes[stop] == '\r' && stop + 1 < bytes.size()) {
    next = bytes[stop + 1] == '\n' ? stop + 2 : stop + 1;
  } else {
    return {};
  }
  size_t end = stop;
  while (end > start && bytes[end - 1] == ' ') --end;
  return {std::string(bytes.substr(start, end - start)), next};
}

Taken ByTheScan(std::string_view bytes) {
  PlainFieldScan scan(bytes);
  std::string_view text;
  if (!scan.TakeText(&text)) return {};
  return {std::string(text), scan.consumed()};
}

TEST(PlainFieldScanTest, TextsEndWhereTheRuleEndsThem) {
  // Stops and near-stops (bytes one off a stop's, a byte with its high bit
  // set, a blank, a tab) at every place of texts of up to 40 bytes, and
  // the bytes cut at every length.
  const std::string_view kBytes("ab ,\r\n\0\t\"\x2d\x2b\x0c\x0e\x0b\x01\xac\x8d\xff", 19);
  std::mt19937 random(1994);
  for (int i = 0; i < 20000; ++i) {
    std::string bytes;
    const size_t length = random() % 41;
    for (size_t k = 0; k < length; ++k) {
      // Mostly letters, so that stops fall at every place of a word.
      bytes +=
          random() % 4 == 0 ? kBytes[random() % kBytes.size()] : static_cast<char>('c' + k % 20);
    }
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
      const std::string_view cut_bytes(bytes.data(), cut);
      ASSERT_EQ(ByTheScan(cut_bytes), ByTheRule(cut_bytes))
          << "bytes: " << testing::PrintToString(std::string(cut_bytes));
    }
  }
}

}  // namespace
}  // namespace morvit
