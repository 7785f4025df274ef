// End-to-end tests of how the morvit executable meets signals, in a real
// terminal (tmux): the end signals in either pass and in either output
// mode, and during the end prompt; a stop and a continue; a run started in
// the background; a window that changes size. Each run is paused at a
// known place, its patch data file coming through a pipe or from the
// keyboard that the test feeds, so that the signal cannot come too early
// or too late. The exit status, the message, the target's bytes and the
// terminal's settings (`stty -g` before and after) are checked.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/fifo_writer.h"
#include "testing/tmux_session.h"

namespace morvit {
namespace {

const std::string kTarget = "ABCDEFGH";
// Two byte patch records: a over A, then b over B.
const std::string kHead = "Signal test\r\nCopyright 1994 Morvit Data Desk\r\n";
const std::vector<std::string> kRecords = {"1,first",      "0.000,65,0,1", "97",     "1,second",
                                           "0.001,66,0,1", "98",           "999,end"};
const std::string kPatched = "abCDEFGH";
// The lines of the changing pass typed before the pause: the first record,
// written, and the head of the second, whose position the run then awaits.
constexpr size_t kLinesBeforePause = 4;

const std::string kBannerRow = " Morvit........Written by the Morvit Data Desk, 1994";
const std::string kReferenceRow = " Reference  : target.bin";
const std::string kDataSourceRow = " Data source: Signal test   Copyright 1994 Morvit Data Desk";
const std::string kPrompt = "Hit any key to return to system";

std::string Data() {
  std::string data = kHead;
  for (const std::string& record : kRecords) data += record + "\r\n";
  return data;
}

std::string Binary() {
  const char* binary = std::getenv("MORVIT_BINARY");
  return binary != nullptr ? binary : "";
}

std::string Quote(std::string_view text) { return TmuxSession::ShellQuote(text); }

std::string Padded(std::string row, int width) {
  row.resize(static_cast<size_t>(width), ' ');
  return row;
}

// The program run on target.bin with `data_name` and deviation 0, after
// `redirection` (for instance ">out"), recording its process id in the
// file "pid"; the terminal's settings are kept before it (file "before")
// and after it ("after").
std::string Command(const std::string& data_name, const std::string& redirection = "",
                    const std::string& launch = "") {
  std::string program = "sh -c " + Quote("echo $$ > pid; exec \"$0\" \"$@\" " + redirection) + " " +
                        Quote(Binary()) + " target.bin " + Quote(data_name) + " 0";
  if (!launch.empty()) program = launch + " " + Quote(program);
  return "stty -g > before; " + program + "; status=$?; stty -g > after; exit $status";
}

void Send(TmuxSession& tmux, const std::string& signal) {
  std::string pid = tmux.ReadFile("pid");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(0, std::system(("kill -" + signal + " " + pid).c_str())) << signal;
}

// The terminal's settings now, as `stty -g` shows them (file "tty" names
// the terminal: the command must write it).
std::string SettingsNow(TmuxSession& tmux) {
  std::string tty = tmux.ReadFile("tty");
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  std::string settings = tmux.directory() + "/now";
  if (std::system(("stty -g < " + Quote(tty) + " > " + Quote(settings)).c_str()) != 0) return "";
  return tmux.ReadFile("now");
}

bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class MorvitSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Binary().empty()) GTEST_SKIP() << "MORVIT_BINARY is not set; run the tests through ctest";
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  static void ExpectSettingsPutBack(TmuxSession& tmux) {
    EXPECT_FALSE(tmux.ReadFile("before").empty());
    EXPECT_EQ(tmux.ReadFile("before"), tmux.ReadFile("after"));
  }
};

// Runs `command` with the patch data file coming through a pipe, of which
// the header and the first record are written before `during` acts: the
// run has begun its verifying pass by then and waits for the rest, which
// is written after. In screen mode check records follow until the screen
// shows the verifying pass (it is drawn as records come in). Returns the
// exit status.
std::optional<int> RunFromPipe(TmuxSession& tmux, const std::string& command, bool screen,
                               const std::function<void()>& during) {
  tmux.WriteFile("target.bin", kTarget);
  FifoWriter data(tmux.directory() + "/patch.dat");
  EXPECT_TRUE(data.made());
  if (!tmux.Start(command, {.fill = '~'}) || !data.Open()) return std::nullopt;
  const std::string all = Data();
  const size_t split = all.find("1,second");
  data.Write(all.substr(0, split));
  const std::string check = "0,check C\r\n0.002,67,0,0\r\n";
  for (int i = 0; screen && i < 200 && !tmux.WaitForText(" Verifying", 50); ++i) {
    data.Write(check);
  }
  during();
  data.Write(all.substr(split));
  data.Close();
  return tmux.WaitForExit();
}

// Types lines at the keyboard as the raw keyboard takes them: Enter, then
// Ctrl-J for the line feed the reader looks for after a carriage return.
void Type(TmuxSession& tmux, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    tmux.SendKeys(kRecords[i]);
    tmux.SendKey("Enter");
    tmux.SendKey("C-j");
  }
}

void TypeHead(TmuxSession& tmux) {
  for (std::string_view line : {"Signal test", "Copyright 1994 Morvit Data Desk"}) {
    tmux.SendKeys(line);
    tmux.SendKey("Enter");
    tmux.SendKey("C-j");
  }
}

// Runs `command` with the patch data file typed at the keyboard (KYBD:),
// each part once the run shows (`shown`: a word, and a record's counter
// when not empty) that it waits for it, with the
// keyboard read raw: all of the data for the verifying pass once the
// reference row is out, then, once the verifying pass's end record is
// counted, the changing pass up to the second record's position, where
// `during` acts once the second record is counted.
std::optional<int> RunFromKeyboard(
    TmuxSession& tmux, const std::string& command,
    const std::function<bool(std::string_view, std::string_view)>& shown,
    const std::function<void()>& during) {
  tmux.WriteFile("target.bin", kTarget);
  if (!tmux.Start(command)) return std::nullopt;
  EXPECT_TRUE(Eventually([&] { return shown("Reference", ""); })) << tmux.ScreenText();
  TypeHead(tmux);
  Type(tmux, 0, kRecords.size());
  EXPECT_TRUE(Eventually([&] { return shown("Verifying", " 3 "); })) << tmux.ScreenText();
  TypeHead(tmux);
  Type(tmux, 0, kLinesBeforePause);
  EXPECT_TRUE(Eventually([&] { return shown("Changing", " 5 "); })) << tmux.ScreenText();
  during();
  return tmux.WaitForExit();
}

struct SignalCase {
  const char* signal;
  int status;
  const char* line;
};
const SignalCase kTerm = {"TERM", 143, "Ended by SIGTERM (a request to end)"};
const SignalCase kHup = {"HUP", 129, "Ended by SIGHUP (the terminal hung up)"};
const SignalCase kQuit = {"QUIT", 131, "Ended by SIGQUIT (the quit key)"};
// Numbered differently from system to system (10, 12 and 14 on Linux).
const SignalCase kUsr1 = {"USR1", 128 + SIGUSR1, "Ended by SIGUSR1 (a user signal)"};
const SignalCase kUsr2 = {"USR2", 128 + SIGUSR2, "Ended by SIGUSR2 (a user signal)"};
const SignalCase kAlrm = {"ALRM", 128 + SIGALRM, "Ended by SIGALRM (a timer ran out)"};

// With standard output redirected, standard error gets the signal's line
// and the status.
std::string Notice(const SignalCase& c) {
  return std::string("morvit: ")
      .append(c.line)
      .append(" (status ")
      .append(std::to_string(c.status))
      .append(")\n");
}

// An end signal during the verifying pass: the run ends with its line and
// status, nothing written, the terminal as it was.
TEST_F(MorvitSignalsTest, EndSignalDuringTheVerifyingPass) {
  struct Case {
    SignalCase signal;
    bool screen;
  };
  for (const Case& c :
       {Case{kTerm, true}, Case{kHup, true}, Case{kQuit, true}, Case{kUsr1, true},
        Case{kUsr2, true}, Case{kAlrm, true}, Case{kTerm, false}, Case{kHup, false},
        Case{kQuit, false}, Case{kUsr1, false}, Case{kUsr2, false}, Case{kAlrm, false}}) {
    SCOPED_TRACE(std::string(c.signal.signal) + (c.screen ? ", screen" : ", stream"));
    TmuxSession tmux;
    std::optional<int> status =
        RunFromPipe(tmux, Command("patch.dat", c.screen ? "" : ">out 2>errors"), c.screen,
                    [&] { Send(tmux, c.signal.signal); });
    EXPECT_EQ(c.signal.status, status);
    if (c.screen) {
      std::vector<std::string> rows = tmux.Screen();
      EXPECT_EQ(Padded(kBannerRow, 80), rows[0]);
      EXPECT_EQ(Padded(kDataSourceRow, 80), rows[4]);
      // Below the progress row: on the row after it when the signal ended
      // the run between records, right below it when it came inside one
      // (the progress line unfinished).
      const int line_row = rows[6] == Padded(c.signal.line, 80) ? 7 : 8;
      EXPECT_EQ(Padded(c.signal.line, 80), rows[line_row - 1]) << tmux.ScreenText();
      EXPECT_EQ((TmuxCursor{line_row + 1, 1, true}), tmux.Cursor());
    } else {
      const std::string out = tmux.ReadFile("out");
      EXPECT_TRUE(out.ends_with("\r\n" + std::string(c.signal.line) + "\r\n")) << out;
      EXPECT_EQ(tmux.ReadFile("errors"), Notice(c.signal));
    }
    EXPECT_EQ(kTarget, tmux.ReadFile("target.bin"));
    ExpectSettingsPutBack(tmux);
  }
}

// An end signal during the changing pass, after its first write: the run
// ends with its line and status, the target is rolled back to what it was
// before the run and its undo file removed, and the keyboard's terminal
// modes (raw while the data is typed) are put back.
TEST_F(MorvitSignalsTest, EndSignalDuringTheChangingPass) {
  struct Case {
    SignalCase signal;
    bool screen;
  };
  for (const Case& c :
       {Case{kTerm, true}, Case{kQuit, true}, Case{kUsr1, true}, Case{kAlrm, true},
        Case{kHup, false}, Case{kTerm, false}, Case{kUsr2, false}, Case{kAlrm, false}}) {
    SCOPED_TRACE(std::string(c.signal.signal) + (c.screen ? ", screen" : ", stream"));
    TmuxSession tmux;
    // What the run shows before it reads the keyboard: the reference row,
    // or a pass's word and a record's counter (in stream mode, written out
    // before each read of the keyboard).
    const std::string undo_file = tmux.directory() + "/target.bin.morvit-undo";
    auto waits_for = [&](std::string_view word, std::string_view counter) {
      if (!c.screen) {
        const std::string out = tmux.ReadFile("out");
        const size_t begin = out.find(word);
        std::string counted(counter);
        if (!counter.empty()) counted.append(11, ' ');
        return begin != std::string::npos && out.find(counted, begin) != std::string::npos;
      }
      if (counter.empty()) return tmux.ScreenText().find(word) != std::string::npos;
      return tmux.Screen()[5].starts_with(
          std::string(" ").append(Padded(std::string(word), 10)).append(counter));
    };
    std::optional<int> status =
        RunFromKeyboard(tmux, Command("KYBD:", c.screen ? "" : ">out 2>errors"), waits_for, [&] {
          EXPECT_TRUE(std::filesystem::exists(undo_file)) << "kept while the changing pass writes";
          Send(tmux, c.signal.signal);
        });
    EXPECT_EQ(c.signal.status, status);
    const std::string shown = c.screen ? tmux.ScreenText() : tmux.ReadFile("out");
    EXPECT_NE(shown.find(c.signal.line), std::string::npos) << shown;
    EXPECT_NE(shown.find("Target restored"), std::string::npos) << shown;
    // The signal, not the line after it; on the terminal, no notice.
    EXPECT_EQ(tmux.ReadFile("errors"), c.screen ? "" : Notice(c.signal));
    EXPECT_EQ(kTarget, tmux.ReadFile("target.bin")) << "rolled back";
    EXPECT_FALSE(std::filesystem::exists(undo_file)) << "no undo file left";
    ExpectSettingsPutBack(tmux);
  }
}

// A fatal end while the patch data file is typed at the keyboard (a value
// out of range) puts the keyboard's modes back too.
TEST_F(MorvitSignalsTest, KeyboardModesPutBackAfterAFatalEnd) {
  TmuxSession tmux;
  tmux.WriteFile("target.bin", kTarget);
  ASSERT_TRUE(tmux.Start(Command("KYBD:", ">out")));
  ASSERT_TRUE(Eventually([&] {
    return tmux.ReadFile("out").find("Reference") != std::string::npos;
  })) << "reads the keyboard raw from then on";
  TypeHead(tmux);
  for (std::string_view line : {"1,first", "0.000,65,0,1", "300"}) {
    tmux.SendKeys(line);
    tmux.SendKey("Enter");
    tmux.SendKey("C-j");
  }
  EXPECT_EQ(4, tmux.WaitForExit());
  EXPECT_NE(tmux.ReadFile("out").find("Illegal function call"), std::string::npos)
      << tmux.ReadFile("out");
  EXPECT_EQ(kTarget, tmux.ReadFile("target.bin"));
  ExpectSettingsPutBack(tmux);
}

// While "Hit any key to return to system" waits, an end signal ends the
// wait as a key would: the line break after the prompt, the cursor shown,
// the terminal put back, and the status of the fatal end.
TEST_F(MorvitSignalsTest, EndSignalDuringTheEndPrompt) {
  for (const SignalCase& c : {kTerm, kHup, kQuit, kUsr1, kUsr2, kAlrm}) {
    SCOPED_TRACE(c.signal);
    TmuxSession tmux;
    tmux.WriteFile("target.bin", kTarget);
    ASSERT_TRUE(tmux.Start(Command("missing.dat"), {.fill = '~'}));
    ASSERT_TRUE(tmux.WaitForText(kPrompt)) << tmux.ScreenText();
    Send(tmux, c.signal);
    EXPECT_EQ(4, tmux.WaitForExit());
    std::vector<std::string> rows = tmux.Screen();
    EXPECT_EQ(Padded(kBannerRow, 80), rows[0]);
    EXPECT_TRUE(rows[5].starts_with("File not found in module MORVIT   at address "))
        << tmux.ScreenText();
    EXPECT_EQ(Padded(kPrompt, 80), rows[7]);
    EXPECT_EQ((TmuxCursor{9, 1, true}), tmux.Cursor());
    EXPECT_EQ(kTarget, tmux.ReadFile("target.bin"));
    ExpectSettingsPutBack(tmux);
  }
}

// SIGTSTP puts the terminal back (settings and cursor) before the program
// stops; SIGCONT takes it again and draws the whole screen anew over what
// was written meanwhile; the run then completes.
TEST_F(MorvitSignalsTest, StopAndContinueInScreenMode) {
  TmuxSession tmux;
  std::optional<int> status = RunFromPipe(tmux, "tty > tty; " + Command("patch.dat"), true, [&] {
    const std::string before = tmux.ReadFile("before");
    EXPECT_NE(before, SettingsNow(tmux)) << "echo is off while the screen is drawn";
    Send(tmux, "TSTP");
    EXPECT_TRUE(Eventually([&] { return SettingsNow(tmux) == before && tmux.Cursor().visible; }))
        << "put back before stopping";
    // What another program might leave on the terminal meanwhile.
    std::string tty = tmux.ReadFile("tty");
    tty.pop_back();
    ASSERT_EQ(0, std::system(("printf '\\033[2J\\033[Hjunk' > " + Quote(tty)).c_str()));
    ASSERT_TRUE(tmux.WaitForText("junk"));
    Send(tmux, "CONT");
    EXPECT_TRUE(tmux.WaitForScreen([&](const std::vector<std::string>& rows) {
      return rows[0] == Padded(kBannerRow, 80) && rows[4] == Padded(kDataSourceRow, 80);
    })) << tmux.ScreenText();
    EXPECT_EQ(tmux.ScreenText().find("junk"), std::string::npos) << tmux.ScreenText();
    EXPECT_NE(before, SettingsNow(tmux)) << "taken again";
    EXPECT_FALSE(tmux.Cursor().visible);
  });
  EXPECT_EQ(0, status);
  EXPECT_TRUE(tmux.Screen()[5].starts_with(" Done")) << tmux.ScreenText();
  EXPECT_EQ(kPatched, tmux.ReadFile("target.bin"));
  ExpectSettingsPutBack(tmux);
}

// Started in the background of a shell with job control, a run that draws
// its screen neither stops itself (it would, setting the terminal) nor
// changes the terminal under the shell. (The pane's shell has SIGTTOU
// ignored, under which nothing would stop: the job gets the default.)
TEST_F(MorvitSignalsTest, StartedInTheBackgroundRunsThrough) {
  TmuxSession tmux;
  std::optional<int> status = RunFromPipe(
      tmux,
      Command("patch.dat", "",
              "env --default-signal=TTOU,TTIN bash -c 'set -m; sh -c \"$0\" & wait $!'"),
      true, [] {});
  EXPECT_EQ(0, status);
  EXPECT_TRUE(tmux.Screen()[5].starts_with(" Done")) << tmux.ScreenText();
  EXPECT_EQ(kPatched, tmux.ReadFile("target.bin"));
  ExpectSettingsPutBack(tmux);
}

// A window made smaller shows the top left of the screen, every row whole
// up to the window's edge and none wrapped onto another; made larger
// again, the whole screen.
TEST_F(MorvitSignalsTest, WindowSizeChangesRedraw) {
  TmuxSession tmux;
  std::optional<int> status = RunFromPipe(tmux, Command("patch.dat"), true, [&] {
    tmux.Resize(40, 12);
    EXPECT_TRUE(tmux.WaitForScreen([&](const std::vector<std::string>& rows) {
      return rows.size() == 12 && rows[0] == Padded(kBannerRow, 40) &&
             rows[3] == Padded(kReferenceRow, 40) && rows[4] == Padded(kDataSourceRow, 40) &&
             rows[5].starts_with(" Verifying") && rows[6] == Padded("", 40);
    })) << tmux.ScreenText();
    tmux.Resize(80, 25);
    EXPECT_TRUE(tmux.WaitForScreen([&](const std::vector<std::string>& rows) {
      return rows[0] == Padded(kBannerRow, 80) && rows[4] == Padded(kDataSourceRow, 80);
    })) << tmux.ScreenText();
  });
  EXPECT_EQ(0, status);
  std::vector<std::string> rows = tmux.Screen();
  EXPECT_EQ(Padded(kBannerRow, 80), rows[0]);
  EXPECT_EQ(Padded(kDataSourceRow, 80), rows[4]);
  EXPECT_EQ(Padded(" Done", 80), rows[5]);
  for (int row = 6; row < 25; ++row) EXPECT_EQ(Padded("", 80), rows[row]) << "row " << row + 1;
  EXPECT_EQ(kPatched, tmux.ReadFile("target.bin"));
  ExpectSettingsPutBack(tmux);
}

}  // namespace
}  // namespace morvit
