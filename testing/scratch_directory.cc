/*
 * Creates a uniquely named temporary directory on construction and deletes it on destruction; file
 * access and shell commands in between all work from the one stored path.
 */
#include "testing/scratch_directory.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/tmux_session.h"

namespace morvit {

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "morvit-run-XXXXXX").string();
  // mkdtemp replaces the X's in the string's own buffer, so on success pattern already holds the
  // final name.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  if (path_.empty()) return;
  // Passing an error_code selects the overload that reports removal errors there instead of
  // throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDirectory::PathOf(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void ScratchDirectory::WriteFile(std::string_view name, std::string_view contents) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out << contents;
}

std::optional<std::string> ScratchDirectory::ReadFile(std::string_view name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

int ScratchDirectory::Run(const std::string& command) const {
  std::string line = "cd " + TmuxSession::ShellQuote(path_) + " && " + command;
  int status = std::system(line.c_str());
  // WEXITSTATUS has meaning only after a normal exit, so a shell ended by a signal gives -1, while
  // exit 3 gives 3.
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace morvit
