// The file-name normaliser over arbitrary names. Checked:
//   - device names and disk-file names raise only "Bad file name";
//   - a normalised name is an absolute path of the platform's form: "/"
//     alone or "/" and components, none empty, "." or "..", none holding a
//     character the names refuse, and no longer than the platform takes;
//   - normalising it again gives it back unchanged;
//   - the spelling found on the disk differs from it only in the case of
//     ASCII letters, or the lookup raises "Bad file name" for a name that
//     two spellings match.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "services/files/file_name.h"
#include "services/runtime/program_end.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

constexpr size_t kMaximumPathLength = 200;

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void CheckPathForm(const std::string& path) {
  FUZZ_CHECK(!path.empty() && path[0] == '/', "%s", path.c_str());
  FUZZ_CHECK(path.size() <= kMaximumPathLength);
  if (path == "/") return;
  FUZZ_CHECK(path.back() != '/', "%s", path.c_str());
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view component(path.data() + start, end - start);
    FUZZ_CHECK(!component.empty() && component != "." && component != "..", "%s", path.c_str());
    for (char c : component) {
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 32, "%s", path.c_str());
      FUZZ_CHECK(std::string_view("\"+,:;<=>[]|\\").find(c) == std::string_view::npos, "%s",
                 path.c_str());
    }
    start = end + 1;
  }
}

void CheckName(std::string_view name) {
  FakePlatform platform;
  platform.SetMaximumPathLength(kMaximumPathLength);
  platform.AddFile("/work/Data.Txt", "x");
  platform.AddFile("/work/Sub/Target.Bin", "x");
  platform.AddFile("/work/twice/a", "x");
  platform.AddFile("/work/twice/A", "x");

  try {
    DeviceName device;
    if (ParseDeviceName(name, &device)) return;
  } catch (const FatalError& error) {
    FUZZ_CHECK(error.number == ErrorNumber::kBadFileName);
    return;
  }
  std::string path;
  try {
    path = NormaliseFileName(name, platform);
  } catch (const FatalError& error) {
    FUZZ_CHECK(error.number == ErrorNumber::kBadFileName, "error %d",
               static_cast<int>(error.number));
    return;
  }
  CheckPathForm(path);
  FUZZ_CHECK(NormaliseFileName(path, platform) == path, "%s", path.c_str());
  try {
    const std::string spelled = FindExistingSpelling(path, platform);
    FUZZ_CHECK(EqualIgnoringAsciiCase(spelled, path), "%s as %s", path.c_str(), spelled.c_str());
  } catch (const FatalError& error) {
    FUZZ_CHECK(error.number == ErrorNumber::kBadFileName);
  }
}

}  // namespace
}  // namespace morvit

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  morvit::CheckName(std::string_view(reinterpret_cast<const char*>(bytes), size));
  return 0;
}
