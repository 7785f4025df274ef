#include "testing/tmux_session.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace morvit {
namespace {

constexpr int kPollMilliseconds = 20;
// The pane counts as settled when this many polls in a row see the same
// screen and cursor.
constexpr int kSettledPolls = 3;

// Runs a shell command line; its standard output.
std::string Run(const std::string& command, int* exit_status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (exit_status != nullptr) *exit_status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pclose(pipe);
  if (exit_status != nullptr) *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

size_t CodePoints(std::string_view utf8) {
  size_t count = 0;
  for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

void Sleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

bool TmuxSession::Available() {
  int status = 0;
  Run("tmux -V >/dev/null 2>&1", &status);
  return status == 0;
}

std::string TmuxSession::ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

TmuxSession::TmuxSession() {
  std::string pattern = (std::filesystem::temp_directory_path() / "morvit-tmux-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) directory_ = pattern;
  static std::atomic<int> counter{0};
  socket_name_ = "morvit-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                 directory_.substr(directory_.size() - 6);
}

TmuxSession::~TmuxSession() {
  if (started_) Tmux("kill-server");
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

bool TmuxSession::Start(const std::string& command, const TmuxOptions& options) {
  if (started_ || directory_.empty()) return false;
  columns_ = options.columns;
  rows_ = options.rows;

  // The script itself outlives an interrupt key (SendKey("C-c")) sent to
  // the pane, so that it still records the command's status; the command
  // gets the interrupt as usual (a trap with an action is not inherited).
  std::string script = "trap : INT\n";
  if (options.fill != 0) {
    // Full rows with line feeds between them, the last without one: the
    // screen does not scroll and the cursor ends in the last cell.
    std::string fill;
    for (int row = 0; row < rows_; ++row) {
      fill += std::string(columns_, options.fill);
      if (row + 1 < rows_) fill += '\n';
    }
    WriteFile("fill", fill);
    script += "cat fill\n";
  }
  script += "LANG=C.UTF-8; export LANG; unset LC_ALL\n";
  for (const auto& [name, value] : options.environment) {
    script += name;
    script += '=';
    script += ShellQuote(value);
    script += "; export ";
    script += name;
    script += '\n';
  }
  // In a subshell, so that an exit in the command ends only the command.
  script += "(\n" + command + "\n)\n";
  script += "echo $? > status.new && mv status.new status\n";
  script += "exec sleep 600\n";
  WriteFile("run.sh", script);

  int status = 0;
  Tmux("new-session -d -s S -x " + std::to_string(columns_) + " -y " + std::to_string(rows_) +
           " -c " + ShellQuote(directory_) + " " + ShellQuote("sh ./run.sh"),
       &status);
  started_ = status == 0;
  return started_;
}

std::optional<int> TmuxSession::WaitForExit(int timeout_milliseconds) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_milliseconds);
  std::string status;
  while ((status = ReadFile("status")).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    Sleep(kPollMilliseconds);
  }
  // The command has ended, but tmux may not have read all it wrote yet.
  std::string last;
  for (int same = 0; same < kSettledPolls && std::chrono::steady_clock::now() < deadline;) {
    TmuxCursor cursor = Cursor();
    std::string now = ScreenText() + std::to_string(cursor.row) + "," +
                      std::to_string(cursor.column) + (cursor.visible ? "v" : "h");
    same = now == last ? same + 1 : 0;
    last = now;
    Sleep(kPollMilliseconds);
  }
  return std::atoi(status.c_str());
}

bool TmuxSession::WaitForScreen(
    const std::function<bool(const std::vector<std::string>&)>& condition,
    int timeout_milliseconds) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_milliseconds);
  while (!condition(Screen())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Sleep(kPollMilliseconds);
  }
  return true;
}

bool TmuxSession::WaitForText(std::string_view text, int timeout_milliseconds) {
  return WaitForScreen(
      [text](const std::vector<std::string>& rows) {
        for (const std::string& row : rows) {
          if (row.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout_milliseconds);
}

std::vector<std::string> TmuxSession::Screen() {
  std::istringstream lines(Tmux("capture-pane -p -N -t S"));
  std::vector<std::string> rows;
  std::string line;
  while (static_cast<int>(rows.size()) < rows_ && std::getline(lines, line)) {
    size_t cells = CodePoints(line);
    if (cells < static_cast<size_t>(columns_)) line.append(columns_ - cells, ' ');
    rows.push_back(line);
  }
  while (static_cast<int>(rows.size()) < rows_) rows.emplace_back(columns_, ' ');
  return rows;
}

std::string TmuxSession::ScreenText() {
  std::string text;
  for (const std::string& row : Screen()) text += row + '\n';
  return text;
}

TmuxCursor TmuxSession::Cursor() {
  std::string answer =
      Tmux("display -p -t S " + ShellQuote("#{cursor_x},#{cursor_y} #{cursor_flag}"));
  TmuxCursor cursor;
  int x = -1, y = -1, flag = 0;
  if (sscanf(answer.c_str(), "%d,%d %d", &x, &y, &flag) == 3) {
    cursor = TmuxCursor{y + 1, x + 1, flag != 0};
  }
  return cursor;
}

void TmuxSession::Resize(int columns, int rows) {
  Tmux("resize-window -t S -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  columns_ = columns;
  rows_ = rows;
}

void TmuxSession::SendKeys(std::string_view text) { Tmux("send-keys -t S -l " + ShellQuote(text)); }

void TmuxSession::SendKey(std::string_view name) { Tmux("send-keys -t S " + ShellQuote(name)); }

std::string TmuxSession::Tmux(const std::string& arguments, int* exit_status) {
  // No user configuration, the session's own server, a UTF-8 client (so
  // that captures keep the glyphs), and no outer tmux to nest into.
  return Run("env -u TMUX LANG=C.UTF-8 LC_ALL=C.UTF-8 tmux -u -f /dev/null -L " +
                 ShellQuote(socket_name_) + " " + arguments + " 2>&1",
             exit_status);
}

std::string TmuxSession::ReadFile(const std::string& name) const {
  std::ifstream in(directory_ + "/" + name, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void TmuxSession::WriteFile(const std::string& name, std::string_view contents) const {
  std::ofstream out(directory_ + "/" + name, std::ios::binary);
  out << contents;
}

}  // namespace morvit
