/*
 * Splits the text at its commas and checks each field on its own, starting from the defaults of a
 * fresh SerialSettings. An empty field skips its check, and the caller's struct is assigned only
 * once the last check has passed.
 */
#include "services/files/serial_settings.h"

#include <algorithm>
#include <vector>

namespace morvit {

namespace {

constexpr int kSpeeds[] = {75,   110,  150,  300,   600,   1200,  1800,
                           2400, 4800, 9600, 19200, 38400, 57600, 115200};

// A whole number of one to six decimal digits, or -1.
int DigitsValue(std::string_view field) {
  // Six digits fit the longest speed, 115200, and keep the value at 999999 or less, so the int
  // cannot overflow.
  if (field.empty() || field.size() > 6) return -1;
  int value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

bool ParseSerialSettings(std::string_view text, SerialSettings* settings) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (fields.size() > 4) return false;
  // Pads with empty views: "1200" splits into one field, and the three added ones keep their
  // defaults.
  fields.resize(4);

  SerialSettings parsed;
  if (!fields[0].empty()) {
    parsed.speed = DigitsValue(fields[0]);
    // Also refuses malformed digits, since their -1 is not in the table.
    if (std::find(std::begin(kSpeeds), std::end(kSpeeds), parsed.speed) == std::end(kSpeeds)) {
      return false;
    }
  }
  if (!fields[1].empty()) {
    if (fields[1].size() != 1) return false;
    char parity = fields[1][0];
    if (parity >= 'a' && parity <= 'z') parity = static_cast<char>(parity - 'a' + 'A');
    if (std::string_view("NEOMS").find(parity) == std::string_view::npos) return false;
    parsed.parity = parity;
  }
  if (!fields[2].empty()) {
    parsed.data_bits = DigitsValue(fields[2]);
    // The length check refuses "08", which DigitsValue reads as 8.
    if (fields[2].size() != 1 || parsed.data_bits < 5 || parsed.data_bits > 8) return false;
  }
  if (!fields[3].empty()) {
    parsed.stop_bits = DigitsValue(fields[3]);
    if (fields[3].size() != 1 || parsed.stop_bits < 1 || parsed.stop_bits > 2) return false;
  }
  *settings = parsed;
  return true;
}

}  // namespace morvit
