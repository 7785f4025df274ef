#include "services/files/undo_record.h"

#include <array>

namespace morvit {

namespace {

constexpr std::string_view kMagic = "MORVUNDO";
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 49;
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

bool UndoRecord::Fits(uint64_t file_device, uint64_t file_inode, uint64_t file_size) const {
  return file_device == device && file_inode == inode && file_size >= original_size &&
         file_size <= planned_size;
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
  Put(&out, record.original_size, 8);
  Put(&out, record.planned_size, 8);
  Put(&out, record.created ? kCreatedFlag : 0, 1);
  Put(&out, record.ranges.size(), 4);
  size_t next_byte = 0;
  for (const UndoRange& range : record.ranges) {
    Put(&out, range.offset, 4);
    Put(&out, range.length, 4);
    out.append(record.original_bytes, next_byte, range.length);
    next_byte += range.length;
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
    if (!fields.Take(4, &offset) || !fields.Take(4, &length) ||
        !fields.TakeBytes(length, &original)) {
      return UndoDecoding::kDamaged;
    }
    if (offset < end_of_previous || length == 0 || offset + length > record->original_size) {
      return UndoDecoding::kDamaged;
    }
    end_of_previous = offset + length;
    record->ranges.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(length)});
    record->original_bytes.append(original);
  }
  if (!fields.empty()) return UndoDecoding::kDamaged;
  return UndoDecoding::kDecoded;
}

}  // namespace morvit
