// The whole program on the memory platform: an arbitrary patch data file
// against the example target, under the deviation 0 or 16 (the example's
// own), whichever the input's bytes pick. Checked, besides the sanitizers'
// own checks:
//   - the run ends as the reference reading (reference_run.h) says it must:
//     "Done" with the same target bytes, the identifier error, the bad data
//     file, or a fatal message with the same error text;
//   - a run that does not end with "Done" leaves the target byte-identical
//     and never called a write;
//   - a done run writes only in the changing pass (after the target's
//     second opening) and only bytes that some patch record names;
//   - every run closes its files and gives the interrupt key back.
// The target's openings and writes are noted by a layer over the platform
// (target_watch.h); the platform and the layer are made once and reset for
// every run.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/reference_run.h"
#include "fuzz/target_watch.h"
#include "services/runtime/error_table.h"
#include "testing/memory_platform.h"

namespace morvit {
namespace {

constexpr const char* kTargetPath = "/work/target.com";
constexpr const char* kDataPath = "/work/patch.dat";
// The target is the first file the platform gets.
constexpr uint64_t kTargetInode = 1;

std::string& ExampleTarget() {
  static std::string target;
  return target;
}

bool EndsWith(const std::string& text, std::string_view end) { return text.ends_with(end); }

// The error text of the fatal message that ends the output, or "" if it
// does not end with one.
std::string_view FatalText(std::string_view output) {
  constexpr std::string_view kAfterText = " in module MORVIT   at address ";
  const size_t after = output.rfind(kAfterText);
  if (after == output.npos || output.size() != after + kAfterText.size() + 9 + 2) return "";
  const size_t start = output.rfind("\r\n", after);
  return start == output.npos ? "" : output.substr(start + 2, after - start - 2);
}

// One platform for every run, made new by Reset: a new one would allocate
// and fill anew the target that a run has grown to megabytes.
MemoryPlatform& RunPlatform() {
  static MemoryPlatform* platform = new MemoryPlatform;
  return *platform;
}

void CheckRun(std::string_view data, int16_t deviation) {
  const std::string& target = ExampleTarget();
  MemoryPlatform& memory = RunPlatform();
  memory.Reset();
  memory.SetNextInode(kTargetInode);
  memory.AddFile(kTargetPath, target);
  memory.AddFile(kDataPath, data);
  static TargetWatch* const kWatch = new TargetWatch(memory, kTargetPath, kTargetInode);
  TargetWatch& platform = *kWatch;
  platform.Reset();
  // Made once: the words are the same for every input.
  static const std::vector<std::string> kWords[] = {{"target.com", "patch.dat", "0"},
                                                    {"target.com", "patch.dat", "16"}};
  const int status = RunMorvit(platform, kWords[deviation == 0 ? 0 : 1]);
  const std::string& output = memory.standard_output();
  const std::string* after = memory.FileBytes(kTargetPath);
  FUZZ_CHECK(after != nullptr, "the target is gone");

  FUZZ_CHECK(memory.OpenHandleCount() == 0, "files left open");
  FUZZ_CHECK(!memory.interrupt_key_ignored(), "interrupt key not given back");

  const ReferenceOutcome expected = ReferenceRun(target, data, deviation);
  FUZZ_CHECK(status == ExitStatus(expected.end), "status %d, expected %d", status,
             ExitStatus(expected.end));
  switch (expected.end) {
    case EndReason::kDone:
      static const std::string kDone = "Done" + std::string(63, ' ') + "\r\n";
      FUZZ_CHECK(EndsWith(output, kDone));
      break;
    case EndReason::kWrongFile:
      FUZZ_CHECK(EndsWith(output, "\r\n Wrong file or already modified.\r\n"));
      break;
    case EndReason::kBadDataFile:
      FUZZ_CHECK(EndsWith(output, "\r\n Bad data file; aborting attempt......\r\n"));
      break;
    default: {
      const std::string_view text = FatalText(output);
      FUZZ_CHECK(text == ErrorText(expected.error), "fatal \"%s\", expected \"%s\"",
                 std::string(text).c_str(), std::string(ErrorText(expected.error)).c_str());
      break;
    }
  }

  // Writes to the target alone: the undo file beside it is written too.
  if (status != 0) {
    FUZZ_CHECK(*after == target, "a refused run changed the target");
    FUZZ_CHECK(platform.writes().empty(), "a refused run wrote");
    return;
  }
  FUZZ_CHECK(expected.IsResult(target, *after), "the target is not what the records make of it");
  for (const TargetWatch::Write& write : platform.writes()) {
    // The verifying pass's opening, the lock's beside it, then the
    // changing pass's.
    FUZZ_CHECK(write.openings_before == 3, "a write outside the changing pass");
    for (size_t i = 0; i < write.size; ++i) {
      FUZZ_CHECK(expected.written.contains(write.offset + 1 + static_cast<int64_t>(i)),
                 "a write at byte %lld that no record names",
                 static_cast<long long>(write.offset + 1 + static_cast<int64_t>(i)));
    }
  }
}

}  // namespace
}  // namespace morvit

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::ifstream in(MORVIT_EXAMPLE_TARGET, std::ios::binary);
  morvit::ExampleTarget().assign(std::istreambuf_iterator<char>(in), {});
  FUZZ_CHECK(!morvit::ExampleTarget().empty(), "no example target at %s", MORVIT_EXAMPLE_TARGET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  // One run an input, not one under each deviation: twice the inputs in the
  // same time, and any mutation flips the choice half the time, so both
  // deviations see the whole corpus's variety. The sum of the bytes, not
  // the length, so that a change in place flips it too.
  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i) sum += bytes[i];
  morvit::CheckRun(data, (sum & 1) != 0 ? int16_t{16} : int16_t{0});
  return 0;
}
