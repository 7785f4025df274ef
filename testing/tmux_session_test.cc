/*
 * Runs short shell commands in real tmux panes and checks the cells, cursor, files and exit status
 * they leave. Each test starts its own session and waits for text before sending keys, or for the
 * exit before reading results, because the pane changes asynchronously.
 */
#include "testing/tmux_session.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/required_component.h"

namespace morvit {
namespace {

class TmuxSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { MORVIT_REQUIRE_COMPONENT(TmuxSession::Available(), "tmux"); }
};

TEST_F(TmuxSessionTest, FillsThePaneAndRecordsTheExitStatus) {
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Start("exit 3", {.columns = 20, .rows = 5, .fill = '~'}));
  ASSERT_EQ(3, tmux.WaitForExit());
  std::string full;
  for (int row = 0; row < 5; ++row) full += std::string(20, '~') + "\n";
  EXPECT_EQ(full, tmux.ScreenText());
  // The fill ends in row 5, column 20, so the cursor reads one past it, 21.
  EXPECT_EQ((TmuxCursor{5, 21, true}), tmux.Cursor()) << "the pending wrap";
}

TEST_F(TmuxSessionTest, PadsUnwrittenCellsAndReadsKeys) {
  TmuxSession tmux;
  // The doubled backslashes leave octal escapes for the shell's printf, which emits the three
  // UTF-8 bytes of U+2588.
  ASSERT_TRUE(tmux.Start("printf '\\342\\226\\210 ready\\n'; read line; printf 'got %s' \"$line\"",
                         {.columns = 30, .rows = 4}));
  ASSERT_TRUE(tmux.WaitForText("ready"));
  tmux.SendKeys("it's");
  tmux.SendKey("Enter");
  ASSERT_EQ(0, tmux.WaitForExit());
  std::vector<std::string> rows = tmux.Screen();
  ASSERT_EQ(4u, rows.size());
  // Padding counts cells, not bytes: 1 + 6 + 23 = 30.
  EXPECT_EQ("\u2588 ready" + std::string(23, ' '), rows[0]);
  EXPECT_EQ("it's" + std::string(26, ' '), rows[1]) << "the terminal's own echo";
  EXPECT_EQ("got it's" + std::string(22, ' '), rows[2]);
  EXPECT_EQ(std::string(30, ' '), rows[3]);
  EXPECT_EQ((TmuxCursor{3, 9, true}), tmux.Cursor());
}

TEST_F(TmuxSessionTest, RunsWithAUtf8LocaleAndExtraEnvironment) {
  TmuxSession tmux;
  // The relative path lands in directory(), the command's working directory, where ReadFile looks.
  ASSERT_TRUE(tmux.Start("printf '%s %s' \"$LANG\" \"$EXTRA\" > seen",
                         {.environment = {{"EXTRA", "a b"}}}));
  ASSERT_EQ(0, tmux.WaitForExit());
  EXPECT_EQ("C.UTF-8 a b", tmux.ReadFile("seen"));
  EXPECT_EQ(25u, tmux.Screen().size()) << "80 x 25 unless told otherwise";
}

TEST_F(TmuxSessionTest, InterruptKeyEndsTheCommandButNotThePane) {
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Start("printf ready; exec sleep 30"));
  ASSERT_TRUE(tmux.WaitForText("ready"));
  tmux.SendKey("C-c");
  EXPECT_EQ(128 + 2, tmux.WaitForExit()) << "ended by SIGINT, and the status recorded";
}

}  // namespace
}  // namespace morvit
