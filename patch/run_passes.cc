#include "patch/run_passes.h"

#include <algorithm>

#include "patch/attribution.h"
#include "patch/byte_text.h"
#include "patch/page_offset.h"
#include "patch/page_offset_text.h"
#include "services/runtime/program_end.h"

namespace morvit {

namespace {

using enum PrintSeparator;

}  // namespace

std::vector<std::string_view> RunTexts() {
  return {kReferenceLabel, kDataSourceLabel, kBadDataFileLine, kIdentifierErrorLabel,
          kWrongFileLine,  kVerifyingWord,   kChangingWord};
}

void PatchRun::RunPasses(const std::string& target_name, const std::string& data_name,
                         int16_t deviation) {
  target_name_ = target_name;
  data_name_ = data_name;
  deviation_ = deviation;
  console_.PrintText(kReferenceLabel, kSemicolon);
  console_.PrintText(target_name_, kSemicolon);
  console_.PrintText("", kLineEnd);
  for (bool verifying : {true, false}) {
    verifying_ = verifying;
    RunPass();
  }
}

void PatchRun::Survey(const std::string& target_name, const std::string& data_name,
                      int16_t deviation) {
  target_name_ = target_name;
  data_name_ = data_name;
  deviation_ = deviation;
  surveying_ = true;
  verifying_ = true;
  RunPass();
}

void PatchRun::RunPass() {
  if (verifying_) {
    planned_writes_.Clear();
    log_.Clear();
  }
  records_.ResetFingerprint();
  next_fingerprint_ = 0;
  BeginPass();
  if (verifying_) {
    ReportRecovery();
  } else {
    GuardPlannedWrites();
  }
  while (RunRecord()) {
  }
  files_.CloseAllFiles();
}

void PatchRun::BeginPass() {
  files_.OpenFile(target_name_, kTargetFile, FileMode::kByteAccess);
  files_.OpenFile(data_name_, kDataFile, FileMode::kSequentialReading);
  // Only an observer is shown the labels.
  records_.SetKeepingLabels(observed());
  if (verifying_) {
    data_read_again_ = files_.IsCharacterDevice(kDataFile);
    // The changing pass replays the log: the text is read once, and no
    // fingerprint is held to it.
    if (!data_read_again_) files_.KeepNoCopy(kDataFile);
    records_.SetFingerprinting(data_read_again_);
    source_ = data_read_again_ ? static_cast<RecordSource*>(&records_) : &recorder_;
  } else if (!data_read_again_) {
    replay_.Rewind();
    source_ = &replay_;
  }
  source_->ReadHeader(&header_);
  if (observed()) observer_->OnHeader(header_);
  if (!AttributionIsValid(header_.attribution)) {
    console_.PrintText("", kLineEnd);
    console_.PrintText(kBadDataFileLine, kLineEnd);
    EndProgram(EndReason::kBadDataFile);
  }
  if (verifying_) {
    console_.PrintText(kDataSourceLabel, kSemicolon);
    console_.PrintText(header_.source, kComma);
    console_.PrintText(header_.attribution, kLineEnd);
  }
  console_.MoveCursor(6, 2);
  console_.PrintText(verifying_ ? kVerifyingWord : kChangingWord, kLineEnd);
}

void PatchRun::ReportRecovery() {
  const Recovery found = files_.RecoveryAtOpening(kTargetFile);
  const std::string line = files_.TakeRecoveryLine();
  if (!line.empty()) console_.PrintText(line, kLineEnd);
  if (found == Recovery::kForeign) EndProgram(EndReason::kForeignUndoFile);
}

void PatchRun::GuardPlannedWrites() {
  // Every run holds a byte at least, so the bytes planned bound the runs:
  // one pass over the chunks, and no list copied as it grows. Of a large
  // list's room, only the pages that its runs fill are ever touched.
  UndoRecord planned;
  planned.ranges.reserve(planned_writes_.size());
  planned.new_bytes.reserve(planned_writes_.size());
  planned_writes_.ForEachRun([&](int32_t first_position, std::string_view bytes) {
    const auto offset = static_cast<uint32_t>(first_position - 1);
    const auto length = static_cast<uint32_t>(bytes.size());
    std::vector<UndoRange>& ranges = planned.ranges;
    if (!ranges.empty() && ranges.back().offset + ranges.back().length == offset) {
      ranges.back().length += length;
    } else {
      ranges.push_back({offset, length});
    }
    planned.new_bytes.append(bytes);
  });
  for (const int32_t position : planned_writes_.rewritten_positions()) {
    planned.rewritten.push_back(static_cast<uint32_t>(position - 1));
  }
  std::sort(planned.rewritten.begin(), planned.rewritten.end());
  planned.rewritten.erase(std::unique(planned.rewritten.begin(), planned.rewritten.end()),
                          planned.rewritten.end());
  const std::string line = files_.PrepareChanges(kTargetFile, std::move(planned));
  if (!line.empty()) console_.PrintText(line, kLineEnd);
}

bool PatchRun::RunRecord() {
  source_->ReadHead(&record_);
  FetchAheadForNextRecord();
  ++record_counter_;
  console_.MoveCursor(6, 12);
  console_.PrintLong(record_counter_, kComma);
  if (record_.IsByteRecord()) {
    RunByteRecord();
    return true;
  }
  if (record_.IsDisplacementRecord()) {
    RunDisplacementRecord();
    return true;
  }
  CheckSameFieldsAsVerified();
  if (record_.IsEnd()) return false;
  if (observed()) {
    BeginVerdict();
    verdict_.unknown_kind = true;
    Observe();
  }
  ReportIdentifierError();
}

void PatchRun::FetchAheadForNextRecord() {
  // The identifier read and the overlay's lookup at a record's position
  // miss the cache as often as not. Fetched a record ahead, their memory
  // comes while this record is run.
  int32_t written = 0;
  if (!source_->NextPositionHint(&written)) return;
  const int64_t position = int64_t{written} - deviation_;
  if (!IsExactPosition(position)) return;
  files_.PrefetchByteAt(kTargetFile, static_cast<int32_t>(position));
  if (verifying_) planned_writes_.Prefetch(static_cast<int32_t>(position));
}

void PatchRun::CheckSameFieldsAsVerified() {
  // A replayed record is the one the verifying pass checked.
  if (!data_read_again_) return;
  if (verifying_) {
    verified_fingerprints_.push_back(records_.fingerprint());
    return;
  }
  if (next_fingerprint_ >= verified_fingerprints_.size() ||
      verified_fingerprints_[next_fingerprint_++] != records_.fingerprint()) {
    RaiseFatalError(ErrorNumber::kDeviceIoError);
  }
}

void PatchRun::BeginVerdict() {
  verdict_.number = record_counter_;
  verdict_.unknown_kind = false;
  verdict_.error.reset();
  verdict_.in_range = false;
  verdict_.position = 0;
  verdict_.target_byte = 0;
  verdict_.written_before = false;
  verdict_.planned_byte = 0;
  verdict_.matches = true;
  verdict_.first_write = 0;
  verdict_.writes.clear();
}

void PatchRun::Observe() {
  verdict_.record = record_;
  observer_->OnRecord(verdict_);
}

void PatchRun::Refuse() {
  if (observed()) {
    verdict_.matches = false;
    if (surveying_) return;
    Observe();
  }
  ReportIdentifierError();
}

bool PatchRun::SurveyPastOutOfRange() {
  if (!observed()) return false;
  verdict_.error = ErrorNumber::kBadRecordNumber;
  verdict_.matches = false;
  if (!surveying_) {
    Observe();
    return false;
  }
  for (int32_t i = 1; record_.IsByteRecord() && i <= record_.count; ++i) source_->ReadValue();
  Observe();
  return true;
}

void PatchRun::RunByteRecord() {
  source_->ReadFields(&record_);
  CheckSameFieldsAsVerified();
  const int64_t unchecked = PositionAfterDeviation(record_.position, deviation_);
  if (observed()) {
    BeginVerdict();
    verdict_.position_as_written = unchecked + deviation_;
  }
  // Refused before anything is read there.
  if (!IsExactPosition(unchecked)) {
    if (SurveyPastOutOfRange()) return;
    RaiseFatalError(ErrorNumber::kBadRecordNumber);
  }
  const auto position = static_cast<int32_t>(unchecked);
  const int target_byte = files_.ReadByteAt(kTargetFile, position);
  // Looked up before the progress row is printed, though judged after it:
  // the lookup often misses the cache, and meanwhile the row is made.
  const int planned_byte = verifying_ ? planned_writes_.ByteAt(position, target_byte) : 0;
  console_.PrintLong(position, kComma);
  PrintPageOffsetOf(position);
  if (observed()) {
    verdict_.in_range = true;
    verdict_.position = position;
    verdict_.target_byte = target_byte;
    verdict_.written_before = planned_writes_.ByteAt(position, -1) >= 0;
    verdict_.planned_byte = planned_byte;  // observed: a verifying pass
    verdict_.first_write = int64_t{position} + record_.offset;
  }
  if (target_byte != record_.identifier) Refuse();
  if (verifying_ && planned_byte != record_.identifier) {
    Refuse();
  }

  const bool patches = record_.Writes();
  const bool writes = patches && !verifying_;
  values_.clear();
  if (observer_ == nullptr) {
    TakeByteValues(position, verifying_ && patches, writes);
  } else {
    TakeObservedByteValues(position, patches, writes);
  }
  if (record_.count > 0) CheckSameFieldsAsVerified();
  if (observed()) Observe();
  // The verifying pass has range-checked every value, so the changing pass
  // writes the record's bytes at once.
  if (!values_.empty()) files_.WriteBytesAt(kTargetFile, position + record_.offset, values_);
}

void PatchRun::TakeByteValues(int32_t position, bool plans, bool writes) {
  const int64_t first_write = int64_t{position} + record_.offset;
  int16_t ready[kValueBatch];
  uint8_t bytes[kValueBatch];
  // The index is wide enough that a count of 32767 ends after the last value.
  for (int32_t i = 1; i <= record_.count;) {
    // At most 32767: the count less the values taken, all in int32_t.
    const int32_t values_left = int32_t{record_.count} - i + 1;
    const auto left = static_cast<size_t>(values_left);
    size_t taken = source_->TakeReadyValues(ready, std::min(left, kValueBatch));
    if (taken == 0) {
      ready[0] = source_->ReadValue();
      taken = 1;
    }
    // Each value checked in its turn as TakeObservedByteValues checks it
    // without an observer; planned or kept together once all have passed,
    // which nothing can tell apart from one at a time, since a value that
    // fails ends the run.
    const int64_t batch_first = first_write + i - 1;
    for (size_t k = 0; k < taken; ++k) {
      bytes[k] = CharByte(ready[k]);
      if (plans && batch_first + static_cast<int64_t>(k) < 1) {
        RaiseFatalError(ErrorNumber::kBadRecordNumber);
      }
    }
    if (plans) planned_writes_.AddRun(static_cast<int32_t>(batch_first), bytes, taken);
    if (writes) values_.append(reinterpret_cast<const char*>(bytes), taken);
    i += static_cast<int32_t>(taken);
  }
}

void PatchRun::TakeObservedByteValues(int32_t position, bool patches, bool writes) {
  // The index is wide enough that a count of 32767 ends after the last value.
  for (int32_t i = 1; i <= record_.count; ++i) {
    const int16_t field = source_->ReadValue();
    if (observed() && (field < 0 || field > 255)) {
      verdict_.error = ErrorNumber::kIllegalFunctionCall;
      if (surveying_) continue;
      Observe();
    }
    const uint8_t value = CharByte(field);
    const int64_t write_position = int64_t{position} + record_.offset + i - 1;
    // Only a write the changing pass could not make is refused: a check
    // record's values name no write.
    if (verifying_ && patches) {
      if (write_position < 1) {
        if (observed()) {
          verdict_.error = ErrorNumber::kBadRecordNumber;
          if (surveying_) continue;
          Observe();
        }
        RaiseFatalError(ErrorNumber::kBadRecordNumber);
      }
      planned_writes_.Add(static_cast<int32_t>(write_position), value);
      if (observer_ != nullptr) verdict_.writes.push_back(static_cast<char>(value));
    }
    if (writes) values_.push_back(static_cast<char>(value));
  }
}

void PatchRun::RunDisplacementRecord() {
  source_->ReadFields(&record_);
  CheckSameFieldsAsVerified();
  // Both adjustments first (either may overflow), then the checks.
  const int64_t unchecked = PositionAfterDeviation(record_.position, deviation_);
  const int64_t unchecked_target = PositionAfterDeviation(record_.target, deviation_);
  if (observed()) {
    BeginVerdict();
    verdict_.position_as_written = unchecked + deviation_;
    verdict_.target_as_written = unchecked_target + deviation_;
  }
  if (!IsExactPosition(unchecked) || !IsExactPosition(unchecked_target)) {
    if (SurveyPastOutOfRange()) return;
    RaiseFatalError(ErrorNumber::kBadRecordNumber);
  }
  const auto position = static_cast<int32_t>(unchecked);
  const auto target = static_cast<int32_t>(unchecked_target);
  const int target_byte = files_.ReadByteAt(kTargetFile, position);
  // As for a byte record: looked up before the row, judged after it.
  const int planned_byte = verifying_ ? planned_writes_.ByteAt(position, target_byte) : 0;
  console_.PrintLong(position, kComma);
  PrintPageOffsetValue(record_.position, static_cast<int32_t>(unchecked + deviation_));
  if (observed()) {
    verdict_.in_range = true;
    verdict_.position = position;
    verdict_.target_byte = target_byte;
    verdict_.written_before = planned_writes_.ByteAt(position, -1) >= 0;
    verdict_.planned_byte = planned_byte;  // observed: a verifying pass
    verdict_.first_write = int64_t{position} + 1;
  }
  if (verifying_) {
    if (planned_byte != record_.identifier) Refuse();
  } else if (target_byte != record_.identifier) {
    ReportIdentifierError();
  }

  // Cut to 16 bits without a range check: the displacement wraps.
  const auto displacement = static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint32_t>(target) - static_cast<uint32_t>(position)));
  const std::array<char, 2> bytes = ShortBytes(displacement);
  const std::string_view text(bytes.data(), bytes.size());
  if (!record_.Writes()) {
    if (observed()) Observe();
    return;
  }
  if (verifying_) {
    planned_writes_.Add(position + 1, static_cast<uint8_t>(text[0]));
    planned_writes_.Add(position + 2, static_cast<uint8_t>(text[1]));
    if (observer_ != nullptr) {
      verdict_.writes = text;
      Observe();
    }
  } else {
    files_.WriteBytesAt(kTargetFile, position + 1, text);
  }
}

void PatchRun::PrintPageOffsetOf(int32_t position) {
  // As PrintSingle(PositionToPageOffset(position)) prints it: the number's
  // text and one blank.
  char text[kLongestPageOffsetText + 1];
  const size_t length = FormatPageOffsetInto(position, text);
  text[length] = ' ';
  console_.PrintPlainText(std::string_view(text, length + 1), kLineEnd);
}

void PatchRun::PrintPageOffsetValue(float value, int32_t position) {
  // As PrintSingle(value) prints it.
  char text[kLongestPageOffsetText + 1];
  const size_t length = FormatPageOffsetValueInto(value, position, text);
  text[length] = ' ';
  console_.PrintPlainText(std::string_view(text, length + 1), kLineEnd);
}

void PatchRun::ReportIdentifierError() {
  // The changing pass has written by now: what it wrote is undone before
  // the message, which then, as its status 1, means that nothing changed.
  // The end shows the line that says so.
  if (!verifying_) files_.RollBackChanges();
  console_.SoundBell();
  console_.PrintText("", kLineEnd);
  console_.PrintText(kIdentifierErrorLabel, kSemicolon);
  console_.PrintSingle(record_.position, kSemicolon);
  console_.PrintText("/", kSemicolon);
  console_.PrintShort(record_.identifier, kSemicolon);
  console_.PrintText("/", kSemicolon);
  console_.PrintLong(record_counter_, kLineEnd);
  console_.PrintText("", kLineEnd);
  console_.PrintText(kWrongFileLine, kLineEnd);
  EndProgram(EndReason::kWrongFile);
}

}  // namespace morvit
