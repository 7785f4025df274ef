// A whole run of the program in process, over a FakePlatform: the target
// and the patch data file as in-memory files, standard output recorded.

#ifndef MORVIT_TESTING_FAKE_RUN_H_
#define MORVIT_TESTING_FAKE_RUN_H_

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "testing/fake_platform.h"

namespace morvit {

// The lines of a patch data file after the standard header, joined with
// CR LF, a CR LF after the last one too.
inline std::string DataFile(std::initializer_list<std::string> records,
                            const std::string& source = "Test data",
                            const std::string& attribution = "Copyright 1994 Morvit Data Desk") {
  std::string text = source + "\r\n" + attribution + "\r\n";
  for (const std::string& line : records) text += line + "\r\n";
  return text;
}

// The line that follows the end of a run whose changes were undone.
inline constexpr const char* kRestoredLine =
    " Target restored: the changes of this run are undone.";

class FakeRun {
 public:
  static constexpr const char* kTargetPath = "/work/target.bin";
  static constexpr const char* kDataPath = "/work/patch.dat";
  // Where the target's undo file lies while the changing pass runs.
  static constexpr const char* kUndoPath = "/work/target.bin.morvit-undo";

  FakePlatform platform;

  void SetTarget(const std::string& bytes, bool read_only = false) {
    platform.AddFile(kTargetPath, bytes, read_only);
  }
  void SetData(const std::string& bytes) { platform.AddFile(kDataPath, bytes); }

  // Runs the program with these words after its name; returns the status.
  int Run(const std::vector<std::string>& words) { return RunMorvit(platform, words); }
  // Runs it on the target and data file with the deviation.
  int Run(const std::string& deviation = "0") {
    return Run({"target.bin", "patch.dat", deviation});
  }

  std::optional<std::string> Target() const { return platform.FileContents(kTargetPath); }
  const std::string& Output() const { return platform.standard_output(); }
  // The writes made to the target (not to its undo file), in order.
  std::vector<FakeCall> TargetWrites() const {
    std::vector<FakeCall> writes;
    for (const FakeCall& call : platform.CallsOf(CallKind::kWriteAt)) {
      if (call.path == kTargetPath) writes.push_back(call);
    }
    return writes;
  }
  bool HasUndoFile() const { return platform.HasFile(kUndoPath); }
};

}  // namespace morvit

#endif  // MORVIT_TESTING_FAKE_RUN_H_
