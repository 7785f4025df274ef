// The field reader over arbitrary bytes. The first byte chooses the kinds
// of the fields asked for (two bits a field: text, short integer, single
// precision), the rest is the data file. Fields are read until the reader
// raises. Checked:
//   - it raises only the errors a field can end with;
//   - every field consumes at least one byte, so the reading ends;
//   - values are what their kind allows: texts without NUL and within the
//     text limit, finite numbers;
//   - how the platform hands out the bytes does not matter: one byte or
//     three bytes a read give the same fields as whole blocks;
//   - nothing after a Ctrl-Z counts: the data cut at its first Ctrl-Z
//     gives the same fields;
//   - the in-place scan of the buffered bytes gives what the byte-by-byte
//     rules alone give.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "services/files/files.h"
#include "services/input/field_reader.h"
#include "services/runtime/program_end.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

constexpr int kDataFile = 2;
constexpr size_t kLongestText = 32767;

struct Reading {
  // Each field as text: "T" and the text, "S" or "F" and the value.
  std::vector<std::string> fields;
  ErrorNumber ended_with = ErrorNumber::kUnprintableError;

  bool operator==(const Reading&) const = default;
};

Reading ReadAll(const std::string& data, uint8_t kinds, std::optional<size_t> read_size,
                FieldReader::Gathering gathering = FieldReader::Gathering::kFromBuffer) {
  FakePlatform platform;
  platform.AddFile("/work/data.txt", data);
  if (read_size) platform.Inject(Injection::Short(CallKind::kRead, *read_size).FromThenOn());
  Reading reading;
  {
    Files files(platform);
    files.OpenFile("data.txt", kDataFile, FileMode::kSequentialReading);
    FieldReader reader(files, gathering);
    try {
      for (size_t i = 0;; ++i) {
        FUZZ_CHECK(i <= data.size() + 1, "a field read consumed no byte");
        reader.BeginReadingStatement(kDataFile);
        switch ((kinds >> (2 * (i % 4))) & 3) {
          case 0:
          case 3: {
            std::string text;
            reader.ReadTextField(&text);
            FUZZ_CHECK(text.size() <= kLongestText);
            FUZZ_CHECK(text.find('\0') == std::string::npos, "a NUL in a text field");
            reading.fields.push_back("T" + text);
            break;
          }
          case 1: {
            int16_t value = 0;
            reader.ReadShortField(&value);
            reading.fields.push_back("S" + std::to_string(value));
            break;
          }
          case 2: {
            float value = 0;
            reader.ReadSingleField(&value);
            FUZZ_CHECK(std::isfinite(value));
            char text[40];
            std::snprintf(text, sizeof text, "F%a", static_cast<double>(value));
            reading.fields.push_back(text);
            break;
          }
        }
        reader.EndReadingStatement();
      }
    } catch (const FatalError& error) {
      reading.ended_with = error.number;
    }
    files.CloseAllFiles();
  }
  FUZZ_CHECK(platform.OpenHandleCount() == 0);
  return reading;
}

}  // namespace
}  // namespace morvit

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using morvit::ErrorNumber;
  if (size == 0) return 0;
  const uint8_t kinds = bytes[0];
  const std::string data(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  const morvit::Reading whole = morvit::ReadAll(data, kinds, std::nullopt);
  const ErrorNumber end = whole.ended_with;
  FUZZ_CHECK(end == ErrorNumber::kInputPastEndOfFile || end == ErrorNumber::kOverflow ||
                 end == ErrorNumber::kTypeMismatch || end == ErrorNumber::kIllegalFunctionCall,
             "ended with error %d", static_cast<int>(end));

  FUZZ_CHECK(morvit::ReadAll(data, kinds, std::nullopt,
                             morvit::FieldReader::Gathering::kByteByByte) == whole,
             "the buffer scan and the byte-by-byte rules give other fields");
  for (size_t read_size : {1, 3}) {
    FUZZ_CHECK(morvit::ReadAll(data, kinds, read_size) == whole,
               "reads of %zu bytes give other fields", read_size);
  }
  const size_t ctrl_z = data.find('\x1a');
  if (ctrl_z != std::string::npos) {
    FUZZ_CHECK(morvit::ReadAll(data.substr(0, ctrl_z), kinds, std::nullopt) == whole,
               "bytes after a Ctrl-Z changed the fields");
  }
  return 0;
}
