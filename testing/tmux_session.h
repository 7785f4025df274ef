// Test support: a real terminal emulator (tmux) for end-to-end tests of
// what a program shows. Each TmuxSession runs its own private tmux server
// with no user configuration and one pane, runs one command in it, and
// reads back the pane's cells and cursor.
//
//   MORVIT_REQUIRE_COMPONENT(TmuxSession::Available(), "tmux");  // required_component.h
//   TmuxSession tmux;
//   ASSERT_TRUE(tmux.Start(TmuxSession::ShellQuote(binary) + " a b", {.fill = '~'}));
//   ASSERT_TRUE(tmux.WaitForText("Hit any key"));
//   tmux.SendKeys("x");
//   EXPECT_EQ(4, tmux.WaitForExit());
//   std::vector<std::string> rows = tmux.Screen();
//
// The command runs through a small shell script that keeps the pane alive
// after it ends (so that nothing like tmux's "Pane is dead" line scrolls
// the screen) and records its exit status, also when an interrupt key
// sent to the pane ends the command. The script sets LANG=C.UTF-8 and
// unsets LC_ALL, so the program sees a UTF-8 locale.

#ifndef MORVIT_TESTING_TMUX_SESSION_H_
#define MORVIT_TESTING_TMUX_SESSION_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvit {

struct TmuxOptions {
  int columns = 80;
  int rows = 25;
  // When not 0, every cell of the pane is filled with this character
  // before the command starts, leaving the cursor in the last cell, so
  // that a screen the program does not wholly clear shows.
  char fill = 0;
  // Extra environment variables for the command.
  std::vector<std::pair<std::string, std::string>> environment = {};
};

// Cursor position, 1-based like the console's rows and columns. After a
// character in the last column tmux reports the column after it (the
// pending wrap), as the console does.
struct TmuxCursor {
  int row = 0;
  int column = 0;
  bool visible = false;
  bool operator==(const TmuxCursor&) const = default;
};

class TmuxSession {
 public:
  // True when a tmux binary can be run.
  static bool Available();
  // `text` in single quotes for a shell command line.
  static std::string ShellQuote(std::string_view text);

  // Makes the session's private directory; no server runs yet.
  TmuxSession();
  // Ends the server (kill-server on its own socket) and removes the
  // directory with everything in it.
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // A directory of this session's own, for the files a test hands to its
  // command; it is also the command's working directory.
  const std::string& directory() const { return directory_; }
  // Writes (replaces) the file `name` in directory().
  void WriteFile(const std::string& name, std::string_view contents) const;
  // The contents of the file `name` in directory(); empty when missing.
  std::string ReadFile(const std::string& name) const;

  // Starts the server with one pane of the given size running `command`,
  // a shell command line. Call once. False when tmux did not start.
  bool Start(const std::string& command, const TmuxOptions& options = {});

  // Waits for the command to end and for the pane to settle (what it wrote
  // is shown); its exit status, or nothing after the timeout.
  std::optional<int> WaitForExit(int timeout_milliseconds = 10000);
  // Waits until `condition` holds for the screen; false after the timeout.
  bool WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& condition,
                     int timeout_milliseconds = 10000);
  // Waits until `text` appears on one row of the screen.
  bool WaitForText(std::string_view text, int timeout_milliseconds = 10000);

  // The pane's rows, each exactly `columns` cells (UTF-8, one code point
  // a cell; cells never written read as blanks).
  std::vector<std::string> Screen();
  // Screen() joined with '\n' after every row, for readable failures.
  std::string ScreenText();
  TmuxCursor Cursor();

  // Changes the pane's size, as a user resizing the window would: the
  // command gets SIGWINCH. Screen() reads the new size from then on.
  void Resize(int columns, int rows);

  // Types `text` as it is (send-keys -l).
  void SendKeys(std::string_view text);
  // Sends one key by its tmux name: "Enter", "Escape", "C-c".
  void SendKey(std::string_view name);

 private:
  // Runs tmux on this session's server; its standard output (and error).
  std::string Tmux(const std::string& arguments, int* exit_status = nullptr);

  std::string directory_;
  std::string socket_name_;
  int columns_ = 80;
  int rows_ = 25;
  bool started_ = false;
};

}  // namespace morvit

#endif  // MORVIT_TESTING_TMUX_SESSION_H_
