/*
 * Gives EndNotice reasons as a run would show them and compares the complete line, so that
 * trimming, masking of control characters, the status and the final line feed are all checked in
 * one string.
 */
#include "driver/end_notice.h"

#include <gtest/gtest.h>

#include <string>

namespace morvit {
namespace {

// Only blanks, control characters, full stops and colons are cut from the end, so the bracket
// after "to end" stays. An empty reason still gives a whole line, with two blanks meeting where
// the text would stand.
TEST(EndNoticeTest, ReasonAsShownWithoutWhatSurroundsIt) {
  const struct {
    std::string shown;
    int status;
    std::string notice;
  } kCases[] = {
      {" Wrong file or already modified.\r", 1,
       "morvit: Wrong file or already modified (status 1)\n"},
      {" Bad data file; aborting attempt......\r", 3,
       "morvit: Bad data file; aborting attempt (status 3)\n"},
      {"         Morvit requires three command line arguments:", 2,
       "morvit: Morvit requires three command line arguments (status 2)\n"},
      {"Ended by SIGTERM (a request to end)", 143,
       "morvit: Ended by SIGTERM (a request to end) (status 143)\n"},
      // A file name may hold anything; the notice stays one line.
      {" /t/a\nb.morvit-undo is not an undo file of this target; left alone.", 4,
       "morvit: /t/a?b.morvit-undo is not an undo file of this target; left alone (status 4)\n"},
      {"", 4, "morvit:  (status 4)\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EndNotice(c.shown, c.status), c.notice) << c.shown;
  }
}

}  // namespace
}  // namespace morvit
