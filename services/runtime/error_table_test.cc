/*
 * Checks the number-to-text lookup from both sides: numbers with an entry, and numbers in the gaps
 * between entries.
 */
#include "services/runtime/error_table.h"

#include <gtest/gtest.h>

namespace morvit {
namespace {

TEST(ErrorTableTest, TextsOfTheNumbersTheServicesRaise) {
  const struct {
    // A plain int, not the enumerator, so that a changed value in the enum fails here too.
    int number;
    const char* text;
  } kCases[] = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {63, "Bad record number"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {255, "Unprintable error"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ErrorText(static_cast<ErrorNumber>(c.number)), c.text) << c.number;
  }
}

TEST(ErrorTableTest, NumbersMissingFromTheTableAreUnprintable) {
  // Below the first entry (0, 1, 2) and between neighbours: 8 after 7, 26 after 25, 100 and 254
  // after 76. The enum's fixed int type makes these casts well defined.
  for (int number : {0, 1, 2, 8, 26, 100, 254}) {
    EXPECT_EQ(ErrorText(static_cast<ErrorNumber>(number)), "Unprintable error") << number;
  }
}

}  // namespace
}  // namespace morvit
