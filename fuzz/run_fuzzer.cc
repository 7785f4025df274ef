// The whole program on the fake platform: an arbitrary patch data file
// against the example target, with the deviations 0 and 16 (the example's
// own). Checked, besides the sanitizers' own checks:
//   - the run ends as the reference reading (reference_run.h) says it must:
//     "Done" with the same target bytes, the identifier error, the bad data
//     file, or a fatal message with the same error text;
//   - a run that does not end with "Done" leaves the target byte-identical
//     and never called a write;
//   - a done run writes only in the changing pass (after the target's
//     second opening) and only bytes that some patch record names;
//   - every run closes its files and gives the interrupt key back.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/reference_run.h"
#include "services/runtime/error_table.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

constexpr const char* kTargetPath = "/work/target.com";
constexpr const char* kDataPath = "/work/patch.dat";

std::string& ExampleTarget() {
  static std::string target;
  return target;
}

bool EndsWith(const std::string& text, std::string_view end) { return text.ends_with(end); }

// The error text of the fatal message that ends the output, or "" if it
// does not end with one.
std::string FatalText(const std::string& output) {
  constexpr std::string_view kAfterText = " in module MORVIT   at address ";
  const size_t after = output.rfind(kAfterText);
  if (after == std::string::npos || output.size() != after + kAfterText.size() + 9 + 2) return "";
  const size_t start = output.rfind("\r\n", after);
  return start == std::string::npos ? "" : output.substr(start + 2, after - start - 2);
}

void CheckRun(const std::string& data, int16_t deviation) {
  const std::string& target = ExampleTarget();
  FakePlatform platform;
  platform.AddFile(kTargetPath, target);
  platform.AddFile(kDataPath, data);
  const int status = RunMorvit(platform, {"target.com", "patch.dat", std::to_string(deviation)});
  const std::string& output = platform.standard_output();
  const std::string after = *platform.FileContents(kTargetPath);

  FUZZ_CHECK(platform.OpenHandleCount() == 0, "files left open");
  FUZZ_CHECK(!platform.interrupt_key_ignored(), "interrupt key not given back");

  const ReferenceOutcome expected = ReferenceRun(target, data, deviation);
  FUZZ_CHECK(status == ExitStatus(expected.end), "status %d, expected %d", status,
             ExitStatus(expected.end));
  switch (expected.end) {
    case EndReason::kDone:
      FUZZ_CHECK(EndsWith(output, "Done" + std::string(63, ' ') + "\r\n"));
      break;
    case EndReason::kWrongFile:
      FUZZ_CHECK(EndsWith(output, "\r\n Wrong file or already modified.\r\n"));
      break;
    case EndReason::kBadDataFile:
      FUZZ_CHECK(EndsWith(output, "\r\n Bad data file; aborting attempt......\r\n"));
      break;
    default: {
      const std::string text = FatalText(output);
      FUZZ_CHECK(text == ErrorText(expected.error), "fatal \"%s\", expected \"%s\"", text.c_str(),
                 std::string(ErrorText(expected.error)).c_str());
      break;
    }
  }

  // Writes to the target alone: the undo file beside it is written too.
  auto target_writes = [&platform] {
    std::vector<FakeCall> writes;
    for (const FakeCall& call : platform.CallsOf(CallKind::kWriteAt)) {
      if (call.path == kTargetPath) writes.push_back(call);
    }
    return writes;
  };
  if (status != 0) {
    FUZZ_CHECK(after == target, "a refused run changed the target");
    FUZZ_CHECK(target_writes().empty(), "a refused run wrote");
    return;
  }
  FUZZ_CHECK(after == expected.result, "the target is not what the records make of it");
  int target_openings = 0;
  for (const FakeCall& call : platform.calls()) {
    if (call.kind == CallKind::kOpen && call.path == kTargetPath) ++target_openings;
    if (call.kind != CallKind::kWriteAt || call.path != kTargetPath) continue;
    // The verifying pass's opening, the lock's beside it, then the
    // changing pass's.
    FUZZ_CHECK(target_openings == 3, "a write outside the changing pass");
    for (size_t i = 0; i < call.size; ++i) {
      FUZZ_CHECK(expected.named.contains(call.offset + 1 + static_cast<int64_t>(i)),
                 "a write at byte %lld that no record names",
                 static_cast<long long>(call.offset + 1 + static_cast<int64_t>(i)));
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
  const std::string data(reinterpret_cast<const char*>(bytes), size);
  for (int16_t deviation : {0, 16}) morvit::CheckRun(data, deviation);
  return 0;
}
