#include "services/files/undo_record.h"

#include <algorithm>
#include <array>

namespace morvit {

namespace {

constexpr std::string_view kMagic = "MORVUNDO";
constexpr uint32_t kVersion = 2;
// Up to the range count, and the count of rewritten offsets.
constexpr size_t kHeaderSize = 57 + 4;
constexpr size_t kChecksumSize = 4;
constexpr uint8_t kCreatedFlag = 1;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

void Put(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads little-endian integers from the front of a view; false once the
// view is too short.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : rest_(bytes) {}
  bool Take(int bytes, uint64_t* value) {
    if (rest_.size() < static_cast<size_t>(bytes)) return false;
    *value = 0;
    for (int i = 0; i < bytes; ++i) {
      *value |= uint64_t{static_cast<unsigned char>(rest_[i])} << (8 * i);
    }
    rest_.remove_prefix(static_cast<size_t>(bytes));
    return true;
  }
  bool TakeBytes(size_t n, std::string_view* bytes) {
    if (rest_.size() < n) return false;
    *bytes = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return true;
  }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace

uint64_t UndoRecord::OriginalLength(const UndoRange& range) const {
  if (range.offset >= original_size) return 0;
  return std::min<uint64_t>(range.length, original_size - range.offset);
}

bool UndoRecord::Fits(const FileIdentity& file, int64_t file_birth_time) const {
  const bool same_birth = birth_time == 0 || file_birth_time == 0 || birth_time == file_birth_time;
  return file.device == device && file.inode == inode && same_birth && file.size >= original_size &&
         file.size <= planned_size;
}

bool UndoRecord::HoldsOnlyItsBytes(
    const std::function<bool(uint64_t offset, size_t n, std::string* into)>& read) const {
  std::string found;
  size_t next_original = 0;
  size_t next_new = 0;
  auto loose = rewritten.begin();
  for (const UndoRange& range : ranges) {
    const auto original_length = static_cast<size_t>(OriginalLength(range));
    const std::string_view original(original_bytes.data() + next_original, original_length);
    const std::string_view written(new_bytes.data() + next_new, range.length);
    next_original += original_length;
    next_new += range.length;
    if (!read(range.offset, range.length, &found)) return false;
    for (size_t i = 0; i < found.size(); ++i) {
      const uint64_t offset = uint64_t{range.offset} + i;
      while (loose != rewritten.end() && *loose < offset) ++loose;
      if (loose != rewritten.end() && *loose == offset) continue;
      const char byte = found[i];
      if (byte == written[i]) continue;
      // Past the original end a byte not written yet reads as zero.
      if (i < original.size() ? byte != original[i] : byte != '\0') return false;
    }
  }
  return true;
}

uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  crc = ~crc;
  for (char c : bytes) crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool EncodeUndoRecordInPieces(const UndoRecord& record, size_t piece_size,
                              const std::function<bool(std::string_view)>& sink) {
  std::string out(kMagic);
  uint32_t crc = 0;
  // Hands on what is gathered once it reaches a piece's size, keeping the
  // checksum of everything handed on.
  auto flush = [&]() {
    if (out.size() < piece_size) return true;
    crc = Crc32(out, crc);
    const bool taken = sink(out);
    out.clear();
    return taken;
  };
  Put(&out, kVersion, 4);
  Put(&out, record.device, 8);
  Put(&out, record.inode, 8);
  Put(&out, static_cast<uint64_t>(record.birth_time), 8);
  Put(&out, record.original_size, 8);
  Put(&out, record.planned_size, 8);
  Put(&out, record.created ? kCreatedFlag : 0, 1);
  Put(&out, record.ranges.size(), 4);
  size_t next_original = 0;
  size_t next_new = 0;
  for (const UndoRange& range : record.ranges) {
    Put(&out, range.offset, 4);
    Put(&out, range.length, 4);
    const auto original_length = static_cast<size_t>(record.OriginalLength(range));
    out.append(record.original_bytes, next_original, original_length);
    next_original += original_length;
    if (!flush()) return false;
    out.append(record.new_bytes, next_new, range.length);
    next_new += range.length;
    if (!flush()) return false;
  }
  Put(&out, record.rewritten.size(), 4);
  for (const uint32_t offset : record.rewritten) {
    Put(&out, offset, 4);
    if (!flush()) return false;
  }
  // The last piece carries the checksum of everything before it.
  crc = Crc32(out, crc);
  Put(&out, crc, 4);
  return sink(out);
}

std::string EncodeUndoRecord(const UndoRecord& record) {
  std::string whole;
  EncodeUndoRecordInPieces(record, size_t{1} << 16, [&](std::string_view piece) {
    whole.append(piece);
    return true;
  });
  return whole;
}

UndoDecoding DecodeUndoRecord(std::string_view bytes, UndoRecord* record) {
  *record = UndoRecord();
  Cursor in(bytes);
  std::string_view magic;
  uint64_t version = 0;
  if (!in.TakeBytes(kMagic.size(), &magic) || magic != kMagic || !in.Take(4, &version)) {
    return UndoDecoding::kNotAnUndoFile;
  }
  if (version != kVersion) return UndoDecoding::kNotAnUndoFile;
  if (bytes.size() < kHeaderSize + kChecksumSize) return UndoDecoding::kDamaged;
  const std::string_view covered = bytes.substr(0, bytes.size() - kChecksumSize);
  Cursor checksum(bytes.substr(covered.size()));
  uint64_t stored = 0;
  checksum.Take(4, &stored);
  if (Crc32(covered) != stored) return UndoDecoding::kDamaged;

  Cursor fields(covered.substr(kMagic.size() + 4));
  uint64_t flags = 0;
  uint64_t count = 0;
  fields.Take(8, &record->device);
  fields.Take(8, &record->inode);
  uint64_t birth_time = 0;
  fields.Take(8, &birth_time);
  record->birth_time = static_cast<int64_t>(birth_time);
  fields.Take(8, &record->original_size);
  fields.Take(8, &record->planned_size);
  fields.Take(1, &flags);
  fields.Take(4, &count);
  record->created = (flags & kCreatedFlag) != 0;
  if (record->planned_size < record->original_size) return UndoDecoding::kDamaged;
  uint64_t end_of_previous = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t offset = 0;
    uint64_t length = 0;
    std::string_view original;
    std::string_view written;
    if (!fields.Take(4, &offset) || !fields.Take(4, &length)) return UndoDecoding::kDamaged;
    const UndoRange range{static_cast<uint32_t>(offset), static_cast<uint32_t>(length)};
    if (offset < end_of_previous || length == 0 || offset + length > record->planned_size ||
        !fields.TakeBytes(record->OriginalLength(range), &original) ||
        !fields.TakeBytes(length, &written)) {
      return UndoDecoding::kDamaged;
    }
    end_of_previous = offset + length;
    record->ranges.push_back(range);
    record->original_bytes.append(original);
    record->new_bytes.append(written);
  }
  uint64_t rewritten = 0;
  if (!fields.Take(4, &rewritten)) return UndoDecoding::kDamaged;
  for (uint64_t i = 0; i < rewritten; ++i) {
    uint64_t offset = 0;
    if (!fields.Take(4, &offset) ||
        (!record->rewritten.empty() && offset <= record->rewritten.back())) {
      return UndoDecoding::kDamaged;
    }
    record->rewritten.push_back(static_cast<uint32_t>(offset));
  }
  if (!fields.empty()) return UndoDecoding::kDamaged;
  return UndoDecoding::kDecoded;
}

}  // namespace morvit
