/*
 * Replays a patch data file record by record to work out how a run over the same target must end
 * and which bytes it must write. ReferenceRun puts the data on an in-memory platform and lets
 * Reference pull fields from it, collecting writes in the outcome's map. The target string itself
 * is never altered: reads of the current state look in the map first and fall back to the target.
 * IsResult later lays that map over the target to judge a finished file.
 */
#include "fuzz/reference_run.h"

#include <algorithm>
#include <cstring>

#include "patch/attribution.h"
#include "patch/page_offset.h"
#include "services/files/files.h"
#include "services/input/field_reader.h"
#include "testing/memory_platform.h"

namespace morvit {
namespace {

constexpr int kDataFile = 2;

// Holds the target and the map by reference, so both must outlive it. Writing straight into the
// caller's map keeps the earlier records' writes there when Run throws.
class Reference {
 public:
  Reference(Files& files, const std::string& target, int16_t deviation,
            std::map<int64_t, char>* written)
      : reader_(files), original_(target), written_(*written), deviation_(deviation) {}

  // Returns the end, or throws what a field or a conversion raised.
  EndReason Run() {
    Text();  // the source
    if (!AttributionIsValid(Text())) return EndReason::kBadDataFile;
    for (;;) {
      const int16_t kind = Short();
      Text();  // the label
      if (kind == 999) return EndReason::kDone;
      // Kinds 0 and 1 are byte records, 2 and 3 displacement records; only the odd kinds write.
      // Another kind ends the run before any more of its fields are read.
      if (kind < 0 || kind > 3) return EndReason::kWrongFile;
      const float position_field = Single();
      const int16_t identifier = Short();
      if (kind <= 1) {
        const int16_t offset = Short();
        const int16_t count = Short();
        // Converted only after offset and count are read, so an error in those fields comes before
        // one about the position.
        const int64_t position = Adjusted(position_field);
        if (!IsExactPosition(position)) RaiseFatalError(ErrorNumber::kBadRecordNumber);
        if (OriginalByteAt(position) != identifier) return EndReason::kWrongFile;
        if (CurrentByteAt(position) != identifier) return EndReason::kWrongFile;
        std::string values;
        // A zero or negative count reads no values, and the Write below then stores nothing.
        for (int64_t i = 1; i <= count; ++i) {
          const int16_t value = Short();
          if (value < 0 || value > 255) RaiseFatalError(ErrorNumber::kIllegalFunctionCall);
          // A check record writes nothing, so its values may lie anywhere.
          if (kind == 1 && position + offset + i - 1 < 1) {
            RaiseFatalError(ErrorNumber::kBadRecordNumber);
          }
          values.push_back(static_cast<char>(value));
        }
        // Stored only once every value has been read and accepted: a record that fails halfway
        // leaves none of its bytes in the map.
        if (kind == 1) Write(position + offset, values);
      } else {
        const float target_field = Single();
        const int64_t position = Adjusted(position_field);
        const int64_t target = Adjusted(target_field);
        if (!IsExactPosition(position)) RaiseFatalError(ErrorNumber::kBadRecordNumber);
        if (!IsExactPosition(target)) RaiseFatalError(ErrorNumber::kBadRecordNumber);
        if (CurrentByteAt(position) != identifier) return EndReason::kWrongFile;
        // The distance is kept modulo 65536 and stored low byte first: from position 10 to target
        // 5 it is -5, or 0xFFFB, written as FB then FF at positions 11 and 12.
        const uint16_t displacement = static_cast<uint16_t>(target - position);
        const char bytes[2] = {static_cast<char>(displacement & 0xFF),
                               static_cast<char>(displacement >> 8)};
        if (kind == 3) Write(position + 1, std::string(bytes, 2));
      }
    }
  }

 private:
  // Good until the next text field is read: one string serves them all.
  const std::string& Text() {
    reader_.BeginReadingStatement(kDataFile);
    reader_.ReadTextField(&text_);
    reader_.EndReadingStatement();
    return text_;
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

  int OriginalByteAt(int64_t position) const {
    // Positions count from 1. Position 0 would wrap to the largest size_t, fail the bound below
    // and read as 0, just like a position past the end.
    const auto index = static_cast<size_t>(position - 1);
    return index < original_.size() ? static_cast<unsigned char>(original_[index]) : 0;
  }

  int CurrentByteAt(int64_t position) const {
    const auto found = written_.find(position);
    return found == written_.end() ? OriginalByteAt(position)
                                   : static_cast<unsigned char>(found->second);
  }

  void Write(int64_t position, const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      written_[position + static_cast<int64_t>(i)] = bytes[i];
    }
  }

  FieldReader reader_;
  std::string text_;
  const std::string& original_;
  std::map<int64_t, char>& written_;
  const int16_t deviation_;
};

}  // namespace

bool ReferenceOutcome::IsResult(const std::string& target, std::string_view bytes) const {
  // The map is ordered, so its last key is the highest position written, which is also the length
  // needed to hold that byte.
  const int64_t last_written = written.empty() ? 0 : written.rbegin()->first;
  if (bytes.size() != std::max<size_t>(target.size(), static_cast<size_t>(last_written))) {
    return false;
  }
  // Between two written positions the bytes are the target's or, past its
  // end, zeros; compared a stretch at a time.
  static const char kZeros[4096] = {};
  // Takes the 0-based range from `from` up to but not including `to`. With a 100-byte target, 90
  // to 120 compares 10 bytes with the target and 20 with zeros; 110 to 120 compares zeros alone.
  auto untouched = [&](size_t from, size_t to) {
    const size_t in_target = std::min(to, std::max(from, target.size()));
    if (in_target > from &&
        std::memcmp(bytes.data() + from, target.data() + from, in_target - from) != 0) {
      return false;
    }
    for (size_t at = in_target; at < to; at += sizeof kZeros) {
      if (std::memcmp(bytes.data() + at, kZeros, std::min(sizeof kZeros, to - at)) != 0) {
        return false;
      }
    }
    return true;
  };
  size_t next = 0;  // the index after the last one compared
  for (const auto& [position, byte] : written) {
    const auto index = static_cast<size_t>(position - 1);
    if (!untouched(next, index) || bytes[index] != byte) return false;
    next = index + 1;
  }
  return untouched(next, bytes.size());
}

ReferenceOutcome ReferenceRun(const std::string& target, std::string_view data, int16_t deviation) {
  // Made once, and new again for each reading.
  static MemoryPlatform* const kPlatform = new MemoryPlatform;
  // Calls share this platform, so one must finish before the next begins.
  MemoryPlatform& platform = *kPlatform;
  platform.Reset();
  platform.AddFile("/work/data", data);
  Files files(platform);
  files.OpenFile("data", kDataFile, FileMode::kSequentialReading);
  // Read once: nothing is kept for a later opening.
  files.KeepNoCopy(kDataFile);
  ReferenceOutcome outcome;
  Reference reference(files, target, deviation, &outcome.written);
  try {
    outcome.end = reference.Run();
  } catch (const FatalError& error) {
    outcome.end = EndReason::kFatalError;
    outcome.error = error.number;
  }
  // Reached after a fatal error too, since it is caught above.
  files.CloseAllFiles();
  return outcome;
}

}  // namespace morvit
