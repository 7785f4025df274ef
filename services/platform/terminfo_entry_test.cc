/*
 * Checks the terminfo functions against entries built in memory, entries installed on the system
 * and lists of expected paths. The built entries start from one well-formed EntryShape; a case
 * changes a field or two and passes the shape through Compiled, so that a refusal comes from a
 * known defect. Each test walks a table of inputs with their expected results and prints the name
 * or path of a case that fails.
 */
#include "services/platform/terminfo_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace morvit {
namespace {

// Low byte first, as the reader expects. Negative values keep their two's complement form: -1
// becomes FF FF and -2 becomes FE FF, which the reader's sign extension turns back into -1 and -2.
void PutShort(std::string* bytes, int value) {
  bytes->push_back(static_cast<char>(value & 0xFF));
  bytes->push_back(static_cast<char>((value >> 8) & 0xFF));
}

// A compiled entry in the layout of term(5): header, names, booleans,
// numbers, string offsets, string table. `cup` is the offset stored for
// cursor_address (-1: absent) when there are `strings` offsets.
struct EntryShape {
  int magic = 0432;
  std::string names = "test|a test terminal";
  int booleans = 3;  // odd with the names' size, so the pad byte is needed
  int numbers = 2;
  int strings = 11;
  int cup = 0;
  // The length 17 takes in the 16 characters of the capability and the literal's own terminator.
  // With the NUL appended the table has 18 bytes, so offsets 0 to 17 lie inside it.
  std::string table = std::string("\x1b[%i%p1%d;%p2%dH", 17) + '\0';
};

std::string Compiled(const EntryShape& shape) {
  const std::string names = shape.names + '\0';
  std::string bytes;
  // Six values of two bytes make the 12-byte header, and their order is fixed by the format. The
  // size of the names counts their closing NUL.
  for (int value : {shape.magic, static_cast<int>(names.size()), shape.booleans, shape.numbers,
                    shape.strings, static_cast<int>(shape.table.size())}) {
    PutShort(&bytes, value);
  }
  bytes += names;
  bytes.append(static_cast<size_t>(shape.booleans), '\1');
  if (bytes.size() % 2 != 0) bytes.push_back('\0');
  const int number_size = shape.magic == 01036 ? 4 : 2;
  // A negative count still goes into the header as it is, but must not reach append, where it
  // would turn into a huge size.
  bytes.append(static_cast<size_t>(std::max(0, shape.numbers) * number_size), '\x50');
  // Only index 10, cursor_address, gets `cup`; the others are absent, so a reader that looks at a
  // wrong index finds nothing. With 10 strings the loop ends before that index.
  for (int i = 0; i < shape.strings; ++i) PutShort(&bytes, i == 10 ? shape.cup : -1);
  return bytes + shape.table;
}

TEST(TerminfoEntryTest, CursorAddressIsFoundInWellFormedEntriesOnly) {
  const EntryShape plain;
  EntryShape wide_numbers;
  wide_numbers.magic = 01036;
  EntryShape even_names;  // no pad byte before the numbers
  even_names.names = "tst";
  even_names.booleans = 4;
  EntryShape no_cup;
  no_cup.cup = -1;
  EntryShape cancelled_cup;
  cancelled_cup.cup = -2;
  EntryShape too_few_strings;  // the list ends before cursor_address
  too_few_strings.strings = 10;
  EntryShape cup_past_table;
  // Past the 18 bytes of the table, though the offset itself is not negative.
  cup_past_table.cup = 40;
  EntryShape foreign;
  foreign.magic = 0x7f45;
  EntryShape negative_count;
  negative_count.numbers = -1;

  // The plain entry has 12 + 21 + 3 + 4 + 22 + 18 = 80 bytes. Cut to 79, its table ends past the
  // data; cut to 11, it is shorter than the header.
  const struct {
    const char* what;
    std::string entry;
    bool can_place;
  } kCases[] = {
      {"16-bit numbers", Compiled(plain), true},
      {"32-bit numbers", Compiled(wide_numbers), true},
      {"no pad byte", Compiled(even_names), true},
      {"no cup", Compiled(no_cup), false},
      {"cancelled cup", Compiled(cancelled_cup), false},
      {"too few strings", Compiled(too_few_strings), false},
      {"cup past the table", Compiled(cup_past_table), false},
      {"not an entry", Compiled(foreign), false},
      {"negative count", Compiled(negative_count), false},
      {"cut in the table", Compiled(plain).substr(0, Compiled(plain).size() - 1), false},
      {"cut in the header", Compiled(plain).substr(0, 11), false},
      {"empty", "", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TerminfoEntryCanPlaceCursor(c.entry), c.can_place) << c.what;
  }
}

// The system's own entries, where the database is installed: a real
// terminal places its cursor, "dumb" does not.
TEST(TerminfoEntryTest, SystemEntriesOfARealAndADumbTerminal) {
  const struct {
    const char* path;
    bool can_place;
  } kCases[] = {{"/lib/terminfo/x/xterm", true}, {"/lib/terminfo/d/dumb", false}};
  int read = 0;
  for (const auto& c : kCases) {
    std::ifstream file(c.path, std::ios::binary);
    // A system may have one entry and not the other, so a file that does not open is passed over,
    // and the test counts as skipped only when neither could be read.
    if (!file) continue;
    const std::string entry{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(TerminfoEntryCanPlaceCursor(entry), c.can_place) << c.path;
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "no terminal description database in /lib/terminfo";
}

TEST(TerminfoEntryTest, PathsFollowTheSearchOrder) {
  const std::vector<std::string> system = {
      "/etc/terminfo/x/xterm",  "/etc/terminfo/78/xterm",      "/lib/terminfo/x/xterm",
      "/lib/terminfo/78/xterm", "/usr/share/terminfo/x/xterm", "/usr/share/terminfo/78/xterm"};
  // Takes its list by value, so the shared system paths are appended to a copy and stay usable for
  // the next case.
  auto with_system = [&](std::vector<std::string> first) {
    first.insert(first.end(), system.begin(), system.end());
    return first;
  };
  // The 78 in the paths is the hexadecimal code of "x". The empty element in "/a::/b" adds no
  // folder of its own, and variables set to empty strings give the same list as unset ones.
  const struct {
    const char* what;
    std::string term;
    TerminfoEnvironment environment;
    std::vector<std::string> paths;
  } kCases[] = {
      {"nothing set", "xterm", {}, system},
      {"every variable",
       "xterm",
       {"/t", "/home/u", "/a::/b"},
       with_system({"/t/x/xterm", "/t/78/xterm", "/home/u/.terminfo/x/xterm",
                    "/home/u/.terminfo/78/xterm", "/a/x/xterm", "/a/78/xterm", "/b/x/xterm",
                    "/b/78/xterm"})},
      {"empty variables", "xterm", {"", "", ""}, system},
      {"no name", "", {}, {}},
      {"a name with a slash", "../x", {}, {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TerminfoEntryPaths(c.term, c.environment), c.paths) << c.what;
  }
}

}  // namespace
}  // namespace morvit
