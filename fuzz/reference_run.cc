#include "fuzz/reference_run.h"

#include <optional>

#include "patch/attribution.h"
#include "patch/page_offset.h"
#include "services/files/files.h"
#include "services/input/field_reader.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

constexpr int kDataFile = 2;

class Reference {
 public:
  Reference(Files& files, const std::string& target, int16_t deviation)
      : reader_(files), original_(target), current_(target), deviation_(deviation) {}

  // Returns the end, or throws what a field or a conversion raised.
  EndReason Run(std::set<int64_t>* named) {
    std::string source = Text();
    std::string attribution = Text();
    if (!AttributionIsValid(attribution)) return EndReason::kBadDataFile;
    for (;;) {
      const int16_t kind = Short();
      Text();  // the label
      if (kind == 999) return EndReason::kDone;
      if (kind < 0 || kind > 3) return EndReason::kWrongFile;
      const float position_field = Single();
      const int16_t identifier = Short();
      if (kind <= 1) {
        const int16_t offset = Short();
        const int16_t count = Short();
        const int64_t position = Adjusted(position_field);
        if (!IsExactPosition(position)) RaiseFatalError(ErrorNumber::kBadRecordNumber);
        if (ByteAt(original_, position) != identifier) return EndReason::kWrongFile;
        if (ByteAt(current_, position) != identifier) return EndReason::kWrongFile;
        std::string values;
        for (int64_t i = 1; i <= count; ++i) {
          const int16_t value = Short();
          if (value < 0 || value > 255) RaiseFatalError(ErrorNumber::kIllegalFunctionCall);
          // A check record writes nothing, so its values may lie anywhere.
          if (kind == 1 && position + offset + i - 1 < 1) {
            RaiseFatalError(ErrorNumber::kBadRecordNumber);
          }
          values.push_back(static_cast<char>(value));
        }
        if (kind == 1) Write(position + offset, values, named);
      } else {
        const float target_field = Single();
        const int64_t position = Adjusted(position_field);
        const int64_t target = Adjusted(target_field);
        if (!IsExactPosition(position)) RaiseFatalError(ErrorNumber::kBadRecordNumber);
        if (!IsExactPosition(target)) RaiseFatalError(ErrorNumber::kBadRecordNumber);
        if (ByteAt(current_, position) != identifier) return EndReason::kWrongFile;
        const uint16_t displacement = static_cast<uint16_t>(target - position);
        const char bytes[2] = {static_cast<char>(displacement & 0xFF),
                               static_cast<char>(displacement >> 8)};
        if (kind == 3) Write(position + 1, std::string(bytes, 2), named);
      }
    }
  }

  const std::string& current() const { return current_; }

 private:
  std::string Text() {
    std::string text;
    reader_.BeginReadingStatement(kDataFile);
    reader_.ReadTextField(&text);
    reader_.EndReadingStatement();
    return text;
  }
  int16_t Short() {
    int16_t value = 0;
    reader_.BeginReadingStatement(kDataFile);
    reader_.ReadShortField(&value);
    reader_.EndReadingStatement();
    return value;
  }
  float Single() {
    float value = 0;
    reader_.BeginReadingStatement(kDataFile);
    reader_.ReadSingleField(&value);
    reader_.EndReadingStatement();
    return value;
  }
  int64_t Adjusted(float value) const { return int64_t{PageOffsetToPosition(value)} - deviation_; }

  static int ByteAt(const std::string& bytes, int64_t position) {
    const auto index = static_cast<size_t>(position - 1);
    return index < bytes.size() ? static_cast<unsigned char>(bytes[index]) : 0;
  }

  void Write(int64_t position, const std::string& bytes, std::set<int64_t>* named) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto index = static_cast<size_t>(position - 1) + i;
      named->insert(position + static_cast<int64_t>(i));
      if (index >= current_.size()) current_.resize(index + 1, '\0');
      current_[index] = bytes[i];
    }
  }

  FieldReader reader_;
  const std::string original_;
  std::string current_;
  const int16_t deviation_;
};

}  // namespace

ReferenceOutcome ReferenceRun(const std::string& target, const std::string& data,
                              int16_t deviation) {
  FakePlatform platform;
  platform.AddFile("/work/data", data);
  Files files(platform);
  files.OpenFile("data", kDataFile, FileMode::kSequentialReading);
  Reference reference(files, target, deviation);
  ReferenceOutcome outcome;
  try {
    outcome.end = reference.Run(&outcome.named);
  } catch (const FatalError& error) {
    outcome.end = EndReason::kFatalError;
    outcome.error = error.number;
  }
  if (outcome.end == EndReason::kDone) outcome.result = reference.current();
  files.CloseAllFiles();
  return outcome;
}

}  // namespace morvit
