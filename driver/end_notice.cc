#include "driver/end_notice.h"

#include "driver/driver.h"

namespace morvit {

namespace {

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < ' ' || byte == 0x7F;
}

// Blanks and control characters (the CR of a line end, the bell before a
// mismatch's lines) around the text, then the full stops of
// " Bad data file; aborting attempt......" and the colon of the usage.
std::string_view Trimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || IsControl(c); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (blank(text.back()) || text.back() == '.' || text.back() == ':')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::string EndReasonText(const RunEnd& end, std::string_view last_shown_line) {
  if (!end.text.empty()) return end.text;
  if (end.reason == EndReason::kUsage) return UsageReason();
  return std::string(last_shown_line);
}

std::string EndNotice(std::string_view reason, int status) {
  std::string line = "morvit: ";
  // The reason, the status and what stands around them, in one allocation.
  line.reserve(line.size() + reason.size() + 24);
  for (const char c : Trimmed(reason)) line.push_back(IsControl(c) ? '?' : c);
  line.append(" (status ").append(std::to_string(status)).append(")\n");
  return line;
}

}  // namespace morvit
