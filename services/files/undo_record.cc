/*
 * Turns an UndoRecord into the undo file's bytes and back, and tells whether a file can still be
 * the one a record was made for. Encoding gathers fields in a growable buffer, hands them to a
 * sink in pieces and carries a running CRC from one piece to the next, so the checksum can close
 * the stream. Decoding goes the other way with a cursor: magic and version first, then the
 * checksum over the whole, and only then the fields and their order. Both directions, and the
 * comparison with a file, walk the ranges in order and rely on OriginalLength to know how many
 * original bytes belong to each.
 */
#include "services/files/undo_record.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace morvit {

namespace {

constexpr std::string_view kMagic = "MORVUNDO";
constexpr uint32_t kVersion = 2;
// Up to the range count, and the count of rewritten offsets.
constexpr size_t kHeaderSize = 57 + 4;
constexpr size_t kChecksumSize = 4;
constexpr uint8_t kCreatedFlag = 1;

// Table k gives the checksum of a byte followed by k zero bytes, so that
// eight bytes are taken in one step ("slicing by 8"): the undo file of a
// dense run is megabytes.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
// Table 0 is the remainder of a single byte, worked out bit by bit. Each later table pushes the
// previous one's entry through one more zero byte, so table 0 must be complete before the second
// loop starts.
constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][i] = c;
  }
  for (size_t k = 1; k < tables.size(); ++k) {
    for (size_t i = 0; i < 256; ++i) {
      tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
    }
  }
  return tables;
}
constexpr CrcTables kCrcTables = MakeCrcTables();

// The bytes gathered for the next piece. A dense run's undo record is
// hundreds of thousands of small appends (two integers and a few bytes a
// range): each is a copy into a buffer that keeps room for an integer more,
// without a string's checks around it.
class PieceBuffer {
 public:
  explicit PieceBuffer(size_t capacity)
      : bytes_(std::make_unique_for_overwrite<char[]>(capacity + kSlack)), capacity_(capacity) {}

  void Append(std::string_view bytes) {
    // The subtraction cannot wrap, because size_ never exceeds capacity_ between calls.
    if (capacity_ - size_ < bytes.size()) Grow(bytes.size());
    std::memcpy(bytes_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  // The low `count` bytes of `value`, least significant first.
  void Put(uint64_t value, int count) {
    char little_endian[kSlack];
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(little_endian, &value, kSlack);
    } else {
      for (size_t i = 0; i < kSlack; ++i) little_endian[i] = static_cast<char>(value >> (8 * i));
    }
    // All eight go in at once (the slack has room for them); `count` stay.
    std::memcpy(bytes_.get() + size_, little_endian, kSlack);
    size_ += static_cast<size_t>(count);
    // The copy above may have run into the slack, so room is restored here, after the write. With
    // capacity 8 and size 8, putting 4 bytes gives size 12, and Grow(0) makes the capacity max(12,
    // 16) = 16.
    if (size_ > capacity_) Grow(0);
  }
  size_t size() const { return size_; }
  std::string_view view() const { return {bytes_.get(), size_}; }
  void clear() { size_ = 0; }

 private:
  static constexpr size_t kSlack = 8;

  void Grow(size_t more) {
    // Doubling alone may not be enough for a tiny buffer: with capacity 1 and nothing stored,
    // appending 8 bytes needs max(8, 2) = 8.
    const size_t capacity = std::max(size_ + more, 2 * capacity_);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity + kSlack);
    std::memcpy(grown.get(), bytes_.get(), size_);
    bytes_ = std::move(grown);
    capacity_ = capacity;
  }

  // capacity_ + kSlack bytes; size_ <= capacity_ between calls.
  std::unique_ptr<char[]> bytes_;
  size_t capacity_;
  size_t size_ = 0;
};

// Reads little-endian integers from the front of a view; false once the
// view is too short.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : rest_(bytes) {}
  bool Take(int bytes, uint64_t* value) {
    // A failed take consumes nothing and leaves *value as it was.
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
  // Returning early also keeps the subtraction below from wrapping. With an original size of 100,
  // a range at 98 of length 5 has 2 original bytes, and one at 110 has none.
  if (range.offset >= original_size) return 0;
  return std::min<uint64_t>(range.length, original_size - range.offset);
}

bool UndoRecord::Fits(const FileIdentity& file, int64_t file_birth_time) const {
  // A birth time of 0 means unknown and matches any other, leaving device, inode and size to
  // decide.
  const bool same_birth = birth_time == 0 || file_birth_time == 0 || birth_time == file_birth_time;
  return file.device == device && file.inode == inode && same_birth && file.size >= original_size &&
         file.size <= planned_size;
}

// Walks the ranges once, with running positions into original_bytes and new_bytes. The views are
// built from raw pointers, so both strings must hold as many bytes as the ranges call for. The
// iterator over rewritten only moves forward, which works because ranges and rewritten offsets
// both increase.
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
    // Only bytes actually read are compared, so a file that ends inside a range passes for the
    // rest of it: for offset 110, length 2, a file of 111 bytes has one byte checked. The read
    // must not give more than was asked, since `written` is indexed by the same i.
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
  const auto& t = kCrcTables;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  // Inverting here undoes the inversion at the return, which is what lets a returned value be
  // passed in again to continue.
  crc = ~crc;
  for (; n >= 8; p += 8, n -= 8) {
    // The running checksum is folded into the first four bytes. Of the eight, p[0] has seven bytes
    // after it and so uses table 7, while p[7] uses table 0. Building the words by shifts makes
    // the result independent of alignment and byte order.
    const uint32_t low = (p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24) ^ crc;
    const uint32_t high = p[4] | p[5] << 8 | p[6] << 16 | uint32_t{p[7]} << 24;
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^
          t[0][high >> 24];
  }
  for (; n > 0; ++p, --n) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool EncodeUndoRecordInPieces(const UndoRecord& record, size_t piece_size,
                              const std::function<bool(std::string_view)>& sink) {
  PieceBuffer out(piece_size);
  out.Append(kMagic);
  uint32_t crc = 0;
  // Hands on what is gathered once it reaches a piece's size, keeping the
  // checksum of everything handed on.
  auto flush = [&]() {
    // Tested only after a whole append, so a piece can be larger than piece_size; a long range's
    // bytes are not split.
    if (out.size() < piece_size) return true;
    crc = Crc32(out.view(), crc);
    const bool taken = sink(out.view());
    out.clear();
    return taken;
  };
  out.Put(kVersion, 4);
  out.Put(record.device, 8);
  out.Put(record.inode, 8);
  out.Put(static_cast<uint64_t>(record.birth_time), 8);
  out.Put(record.original_size, 8);
  out.Put(record.planned_size, 8);
  out.Put(record.created ? kCreatedFlag : 0, 1);
  out.Put(record.ranges.size(), 4);
  size_t next_original = 0;
  size_t next_new = 0;
  for (const UndoRange& range : record.ranges) {
    out.Put(range.offset, 4);
    out.Put(range.length, 4);
    const auto original_length = static_cast<size_t>(record.OriginalLength(range));
    // Taking the view first avoids copying the bytes into a temporary string. For a range past the
    // original end the length is 0 and nothing is appended.
    out.Append(std::string_view(record.original_bytes).substr(next_original, original_length));
    next_original += original_length;
    if (!flush()) return false;
    out.Append(std::string_view(record.new_bytes).substr(next_new, range.length));
    next_new += range.length;
    if (!flush()) return false;
  }
  out.Put(record.rewritten.size(), 4);
  for (const uint32_t offset : record.rewritten) {
    out.Put(offset, 4);
    if (!flush()) return false;
  }
  // The last piece carries the checksum of everything before it.
  crc = Crc32(out.view(), crc);
  out.Put(crc, 4);
  // Even when the last flush emptied the buffer, this piece holds at least the four checksum
  // bytes.
  return sink(out.view());
}

std::string EncodeUndoRecord(const UndoRecord& record) {
  std::string whole;
  // The result can be ignored, as this sink never refuses.
  EncodeUndoRecordInPieces(record, size_t{1} << 16, [&](std::string_view piece) {
    whole.append(piece);
    return true;
  });
  return whole;
}

// *record is reset first and filled along the way, so after kDamaged it may hold part of a record;
// use it only on kDecoded.
UndoDecoding DecodeUndoRecord(std::string_view bytes, UndoRecord* record) {
  *record = UndoRecord();
  Cursor in(bytes);
  std::string_view magic;
  uint64_t version = 0;
  if (!in.TakeBytes(kMagic.size(), &magic) || magic != kMagic || !in.Take(4, &version)) {
    return UndoDecoding::kNotAnUndoFile;
  }
  if (version != kVersion) return UndoDecoding::kNotAnUndoFile;
  // The smallest file, with no ranges and no rewritten offsets, is 61 + 4 = 65 bytes. Past this
  // check the subtraction below cannot wrap, and the fixed header fields are sure to be there, so
  // their Take results go unchecked.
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
  // The count is not used to reserve memory; one that is too large ends at the first failed Take.
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t offset = 0;
    uint64_t length = 0;
    std::string_view original;
    std::string_view written;
    if (!fields.Take(4, &offset) || !fields.Take(4, &length)) return UndoDecoding::kDamaged;
    const UndoRange range{static_cast<uint32_t>(offset), static_cast<uint32_t>(length)};
    // The sums are 64-bit, so a range near the 32-bit limit does not wrap. Ranges may touch but
    // not overlap: after offset 9, length 12, the previous end is 21, so an offset of 20 is
    // refused and 21 is accepted.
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
  // Offsets must strictly increase, so duplicates are refused too; HoldsOnlyItsBytes depends on
  // this order.
  for (uint64_t i = 0; i < rewritten; ++i) {
    uint64_t offset = 0;
    if (!fields.Take(4, &offset) ||
        (!record->rewritten.empty() && offset <= record->rewritten.back())) {
      return UndoDecoding::kDamaged;
    }
    record->rewritten.push_back(static_cast<uint32_t>(offset));
  }
  // Bytes left over mean the counts do not account for the whole file, even though its checksum
  // matched.
  if (!fields.empty()) return UndoDecoding::kDamaged;
  return UndoDecoding::kDecoded;
}

}  // namespace morvit
