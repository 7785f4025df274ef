#include "patch/run_passes.h"

#include <bit>

#include "patch/attribution.h"
#include "patch/page_offset.h"
#include "services/runtime/program_end.h"

namespace morvit {

namespace {

using enum PrintSeparator;

constexpr int16_t kByteCheckRecord = 0;
constexpr int16_t kBytePatchRecord = 1;
constexpr int16_t kDisplacementCheckRecord = 2;
constexpr int16_t kDisplacementPatchRecord = 3;
constexpr int16_t kEndRecord = 999;

}  // namespace

void PatchRun::RunPasses(const std::string& target_name, const std::string& data_name,
                         int16_t deviation) {
  target_name_ = target_name;
  data_name_ = data_name;
  deviation_ = deviation;
  console_.PrintText(" Reference  : ", kSemicolon);
  console_.PrintText(target_name_, kSemicolon);
  console_.PrintText("", kLineEnd);
  for (bool verifying : {true, false}) {
    verifying_ = verifying;
    overlay_.clear();
    fields_fingerprint_ = 0;
    next_fingerprint_ = 0;
    BeginPass();
    while (RunRecord()) {
    }
    files_.CloseAllFiles();
  }
}

void PatchRun::BeginPass() {
  files_.OpenFile(target_name_, kTargetFile, FileMode::kByteAccess);
  files_.OpenFile(data_name_, kDataFile, FileMode::kSequentialReading);
  std::string source;
  std::string attribution;
  reader_.BeginReadingStatement(kDataFile);
  reader_.ReadTextField(&source);
  reader_.ReadTextField(&attribution);
  reader_.EndReadingStatement();
  if (!AttributionIsValid(attribution)) {
    console_.PrintText("", kLineEnd);
    console_.PrintText(" Bad data file; aborting attempt......", kLineEnd);
    EndProgram(EndReason::kBadDataFile);
  }
  if (verifying_) {
    console_.PrintText(" Data source: ", kSemicolon);
    console_.PrintText(source, kComma);
    console_.PrintText(attribution, kLineEnd);
  }
  console_.MoveCursor(6, 2);
  console_.PrintText(verifying_ ? "Verifying" : "Changing    ", kLineEnd);
  probe_.assign(1, 'X');
}

bool PatchRun::RunRecord() {
  int16_t kind = 0;
  std::string label;
  reader_.BeginReadingStatement(kDataFile);
  reader_.ReadShortField(&kind);
  reader_.ReadTextField(&label);
  reader_.EndReadingStatement();
  Fold(static_cast<uint16_t>(kind));
  ++record_counter_;
  console_.MoveCursor(6, 12);
  console_.PrintLong(record_counter_, kComma);
  switch (kind) {
    case kByteCheckRecord:
    case kBytePatchRecord:
      RunByteRecord(kind == kBytePatchRecord);
      return true;
    case kDisplacementCheckRecord:
    case kDisplacementPatchRecord:
      RunDisplacementRecord(kind == kDisplacementPatchRecord);
      return true;
    case kEndRecord:
      CheckSameFieldsAsVerified();
      return false;
    default:
      CheckSameFieldsAsVerified();
      ReportIdentifierError();
  }
}

int16_t PatchRun::ReadShort() {
  int16_t value = 0;
  reader_.BeginReadingStatement(kDataFile);
  reader_.ReadShortField(&value);
  reader_.EndReadingStatement();
  Fold(static_cast<uint16_t>(value));
  return value;
}

float PatchRun::ReadSingle() {
  float value = 0;
  reader_.BeginReadingStatement(kDataFile);
  reader_.ReadSingleField(&value);
  reader_.EndReadingStatement();
  Fold(std::bit_cast<uint32_t>(value));
  return value;
}

void PatchRun::Fold(uint32_t field) {
  fields_fingerprint_ = (fields_fingerprint_ ^ field) * 0x9E3779B97F4A7C15u;
  fields_fingerprint_ ^= fields_fingerprint_ >> 29;
}

void PatchRun::CheckSameFieldsAsVerified() {
  if (verifying_) {
    verified_fingerprints_.push_back(fields_fingerprint_);
    return;
  }
  if (next_fingerprint_ >= verified_fingerprints_.size() ||
      verified_fingerprints_[next_fingerprint_++] != fields_fingerprint_) {
    RaiseFatalError(ErrorNumber::kDeviceIoError);
  }
}

int64_t PatchRun::Adjusted(float value) const {
  return int64_t{PageOffsetToPosition(value)} - deviation_;
}

int32_t PatchRun::CheckedPosition(int64_t adjusted) {
  // Checked before it becomes a page.offset value again: outside the exact
  // range the round trip would land on another byte (0 comes back as 488).
  if (!IsExactPosition(adjusted)) RaiseFatalError(ErrorNumber::kBadRecordNumber);
  return static_cast<int32_t>(adjusted);
}

int PatchRun::ByteAfterEarlierWrites(int32_t position, int target_byte) const {
  const auto chunk = static_cast<size_t>(position) / 256;
  if (position < 1 || chunk >= overlay_.size() || overlay_[chunk] == nullptr) return target_byte;
  const OverlayChunk& found = *overlay_[chunk];
  return found.written[position % 256] ? found.bytes[position % 256] : target_byte;
}

void PatchRun::AddToOverlay(int32_t position, uint8_t byte) {
  const auto chunk = static_cast<size_t>(position) / 256;
  if (chunk >= overlay_.size()) overlay_.resize(chunk + 1);
  if (overlay_[chunk] == nullptr) overlay_[chunk] = std::make_unique<OverlayChunk>();
  overlay_[chunk]->bytes[position % 256] = byte;
  overlay_[chunk]->written[position % 256] = true;
}

void PatchRun::RunByteRecord(bool patches) {
  position_ = ReadSingle();
  identifier_ = ReadShort();
  int16_t offset = ReadShort();
  int16_t count = ReadShort();
  CheckSameFieldsAsVerified();
  float adjusted_position = PositionToPageOffset(CheckedPosition(Adjusted(position_)));
  int32_t position = PageOffsetToPosition(adjusted_position);
  files_.ReadBytesAt(kTargetFile, position, &probe_);
  console_.PrintLong(position, kComma);
  console_.PrintSingle(adjusted_position, kLineEnd);
  int target_byte = CharCode(probe_);
  if (target_byte != identifier_) ReportIdentifierError();
  if (verifying_ && ByteAfterEarlierWrites(position, target_byte) != identifier_) {
    ReportIdentifierError();
  }

  bool writes = patches && !verifying_;
  std::string values;
  // The index is wide enough that a count of 32767 ends after the last value.
  for (int32_t i = 1; i <= count; ++i) {
    std::string value = CharText(ReadShort());
    int64_t write_position = int64_t{position} + offset + i - 1;
    if (verifying_) {
      if (write_position < 1) RaiseFatalError(ErrorNumber::kBadRecordNumber);
      if (patches)
        AddToOverlay(static_cast<int32_t>(write_position), static_cast<uint8_t>(value[0]));
    }
    if (writes) values += value;
  }
  if (count > 0) CheckSameFieldsAsVerified();
  // The verifying pass has range-checked every value, so the changing pass
  // writes the record's bytes at once.
  if (!values.empty()) files_.WriteBytesAt(kTargetFile, position + offset, values);
}

void PatchRun::RunDisplacementRecord(bool patches) {
  position_ = ReadSingle();
  identifier_ = ReadShort();
  float target = ReadSingle();
  CheckSameFieldsAsVerified();
  // Both adjustments first (either may overflow), then the checks.
  const int64_t unchecked = Adjusted(position_);
  const int64_t unchecked_target = Adjusted(target);
  int32_t adjusted = CheckedPosition(unchecked);
  int32_t adjusted_target_position = CheckedPosition(unchecked_target);
  float adjusted_position = PositionToPageOffset(adjusted);
  float adjusted_target = PositionToPageOffset(adjusted_target_position);
  int32_t position = PageOffsetToPosition(adjusted_position);
  files_.ReadBytesAt(kTargetFile, position, &probe_);
  console_.PrintLong(position, kComma);
  console_.PrintSingle(position_, kLineEnd);
  int target_byte = CharCode(probe_);
  if (verifying_) {
    if (ByteAfterEarlierWrites(position, target_byte) != identifier_) ReportIdentifierError();
  } else if (target_byte != identifier_) {
    ReportIdentifierError();
  }

  // Cut to 16 bits without a range check: the displacement wraps.
  auto displacement = static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint32_t>(PageOffsetToPosition(adjusted_target)) -
                            static_cast<uint32_t>(position)));
  std::string text = ShortText(displacement);
  if (!patches) return;
  if (verifying_) {
    AddToOverlay(position + 1, static_cast<uint8_t>(text[0]));
    AddToOverlay(position + 2, static_cast<uint8_t>(text[1]));
  } else {
    files_.WriteBytesAt(kTargetFile, position + 1, text);
  }
}

void PatchRun::ReportIdentifierError() {
  console_.SoundBell();
  console_.PrintText("", kLineEnd);
  console_.PrintText(" Error @ identifier:", kSemicolon);
  console_.PrintSingle(position_, kSemicolon);
  console_.PrintText("/", kSemicolon);
  console_.PrintShort(identifier_, kSemicolon);
  console_.PrintText("/", kSemicolon);
  console_.PrintLong(record_counter_, kLineEnd);
  console_.PrintText("", kLineEnd);
  console_.PrintText(" Wrong file or already modified.", kLineEnd);
  EndProgram(EndReason::kWrongFile);
}

}  // namespace morvit
