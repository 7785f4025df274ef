// ScanNumber over arbitrary texts, for each target type. Checked:
//   - it raises only "Overflow" and "Type mismatch";
//   - the value is one of the target type: a whole number within the short
//     range, a finite single- or double-precision value;
//   - leading blanks, tabs and line feeds do not change the outcome;
//   - past the 255 characters it looks at, more characters change nothing;
//   - the shortcuts change nothing: ScanNumberInFull gives the same outcome.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "services/numbers/scan_number.h"
#include "services/runtime/program_end.h"

namespace morvit {
namespace {

struct Outcome {
  uint64_t value_bits = 0;
  int error = 0;  // the error number, 0 when a value came back

  bool operator==(const Outcome&) const = default;
};

Outcome Scan(std::string_view text, NumberTarget target, bool in_full = false) {
  Outcome outcome;
  try {
    const double value = in_full ? ScanNumberInFull(text, target) : ScanNumber(text, target);
    FUZZ_CHECK(!std::isnan(value) && std::isfinite(value));
    switch (target) {
      case NumberTarget::kShort:
        FUZZ_CHECK(value == std::floor(value) && value >= -32768 && value <= 32767, "%.17g", value);
        break;
      case NumberTarget::kSingle:
        FUZZ_CHECK(static_cast<double>(static_cast<float>(value)) == value, "%.17g", value);
        break;
      case NumberTarget::kDouble:
        break;
    }
    std::memcpy(&outcome.value_bits, &value, sizeof value);
  } catch (const FatalError& error) {
    FUZZ_CHECK(error.number == ErrorNumber::kOverflow || error.number == ErrorNumber::kTypeMismatch,
               "error %d", static_cast<int>(error.number));
    outcome.error = static_cast<int>(error.number);
  }
  return outcome;
}

}  // namespace
}  // namespace morvit

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using morvit::NumberTarget;
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  const size_t lead = std::min(text.find_first_not_of(" \t\n"), text.size());
  for (NumberTarget target : {NumberTarget::kShort, NumberTarget::kSingle, NumberTarget::kDouble}) {
    const morvit::Outcome outcome = morvit::Scan(text, target);
    FUZZ_CHECK(morvit::Scan(" \t\n" + text, target) == outcome, "leading blanks changed it");
    FUZZ_CHECK(morvit::Scan(text, target, true) == outcome, "the full scan gives another outcome");
    // 257: the radix form counts its 255 from after "&" and the base letter.
    if (text.size() - lead >= 257) {
      FUZZ_CHECK(morvit::Scan(text + "1", target) == outcome, "a character past the limit counted");
    }
  }
  return 0;
}
