// Test support: a private directory for the files of one end-to-end run,
// and running a shell command in it, outside any terminal.
//
//   ScratchDirectory scratch;
//   scratch.WriteFile("target.bin", bytes);
//   int status = scratch.Run("morvit target.bin patch.dat 0 </dev/null >out");
//   std::optional<std::string> out = scratch.ReadFile("out");

#ifndef MORVIT_TESTING_SCRATCH_DIRECTORY_H_
#define MORVIT_TESTING_SCRATCH_DIRECTORY_H_

#include <optional>
#include <string>
#include <string_view>

namespace morvit {

class ScratchDirectory {
 public:
  // Makes a new directory under the system's temporary directory; path()
  // is empty when that failed.
  ScratchDirectory();
  // Removes the directory with everything in it.
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  // `name` inside the directory.
  std::string PathOf(std::string_view name) const;

  // Writes (replaces) the file `name`.
  void WriteFile(std::string_view name, std::string_view contents) const;
  // The contents of the file `name`, or nothing when there is no such file.
  std::optional<std::string> ReadFile(std::string_view name) const;

  // Runs a shell command line with the directory as its working directory
  // and its standard streams as this process has them (redirect them in the
  // command). The command's exit status, or -1 when it did not exit.
  int Run(const std::string& command) const;

 private:
  std::string path_;
};

}  // namespace morvit

#endif  // MORVIT_TESTING_SCRATCH_DIRECTORY_H_
