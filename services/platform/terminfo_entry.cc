#include "services/platform/terminfo_entry.h"

#include <cstdint>
#include <cstdio>

namespace morvit {
namespace {

// Where Debian's curses library looks when nothing else is set.
constexpr const char* kSystemFolders[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

// The two header magics: 16-bit numbers, and the newer 32-bit numbers.
constexpr int kMagicShortNumbers = 0432;
constexpr int kMagicLongNumbers = 01036;
// cursor_address is the eleventh string of the standard order.
constexpr size_t kCursorAddressIndex = 10;

// A little-endian 16-bit value at `at`, read as signed as terminfo stores it.
int ShortAt(std::string_view bytes, size_t at) {
  const auto low = static_cast<uint8_t>(bytes[at]);
  const auto high = static_cast<uint8_t>(bytes[at + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

void AddFolder(const std::string& folder, std::string_view term, std::vector<std::string>* paths) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(static_cast<uint8_t>(term[0])));
  paths->push_back(folder + "/" + term[0] + "/" + std::string(term));
  paths->push_back(folder + "/" + hex + "/" + std::string(term));
}

}  // namespace

std::vector<std::string> TerminfoEntryPaths(std::string_view term,
                                            const TerminfoEnvironment& environment) {
  std::vector<std::string> paths;
  if (term.empty() || term.find('/') != std::string_view::npos) return paths;
  if (environment.terminfo && !environment.terminfo->empty()) {
    AddFolder(*environment.terminfo, term, &paths);
  }
  if (environment.home && !environment.home->empty()) {
    AddFolder(*environment.home + "/.terminfo", term, &paths);
  }
  if (environment.terminfo_dirs) {
    const std::string& list = *environment.terminfo_dirs;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      // An empty element stands for the system's folders, which follow.
      if (end > start) AddFolder(list.substr(start, end - start), term, &paths);
      start = end + 1;
    }
  }
  for (const char* system : kSystemFolders) AddFolder(system, term, &paths);
  return paths;
}

bool TerminfoEntryCanPlaceCursor(std::string_view entry) {
  constexpr size_t kHeaderSize = 12;
  if (entry.size() < kHeaderSize) return false;
  const int magic = ShortAt(entry, 0);
  if (magic != kMagicShortNumbers && magic != kMagicLongNumbers) return false;
  const int names_size = ShortAt(entry, 2);
  const int bool_count = ShortAt(entry, 4);
  const int number_count = ShortAt(entry, 6);
  const int string_count = ShortAt(entry, 8);
  const int table_size = ShortAt(entry, 10);
  if (names_size < 0 || bool_count < 0 || number_count < 0 || string_count < 0 || table_size < 0) {
    return false;
  }
  size_t at = kHeaderSize + static_cast<size_t>(names_size) + static_cast<size_t>(bool_count);
  // The numbers begin on an even byte.
  if (at % 2 != 0) ++at;
  at += static_cast<size_t>(number_count) * (magic == kMagicLongNumbers ? 4 : 2);
  const size_t offsets = at;
  const size_t table = offsets + static_cast<size_t>(string_count) * 2;
  if (table + static_cast<size_t>(table_size) > entry.size()) return false;
  if (static_cast<size_t>(string_count) <= kCursorAddressIndex) return false;
  // A negative offset is an absent (-1) or cancelled (-2) capability.
  const int cup = ShortAt(entry, offsets + kCursorAddressIndex * 2);
  return cup >= 0 && cup < table_size;
}

}  // namespace morvit
