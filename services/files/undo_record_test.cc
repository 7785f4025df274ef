#include "services/files/undo_record.h"

#include <gtest/gtest.h>

#include <string>

namespace morvit {
namespace {

UndoRecord TwoRanges() {
  UndoRecord record;
  record.device = 0x0102030405060708u;
  record.inode = 0x1122334455667788u;
  record.original_size = 100;
  record.planned_size = 130;
  record.ranges = {{9, 1}, {20, 3}};
  record.original_bytes = std::string("A\0\xff\x80", 4);
  return record;
}

// The bytes of the format, pinned: a file written by this build must read
// the same in every later one.
TEST(UndoRecordTest, EncodingIsTheDocumentedLayout) {
  UndoRecord record;
  record.device = 0x0102;
  record.inode = 3;
  record.original_size = 16;
  record.planned_size = 18;
  record.created = true;
  record.ranges = {{5, 2}};
  record.original_bytes = "xy";
  const std::string encoded = EncodeUndoRecord(record);
  std::string expected("MORVUNDO", 8);
  expected += std::string("\x01\0\0\0", 4);
  expected += std::string("\x02\x01\0\0\0\0\0\0", 8);
  expected += std::string("\x03\0\0\0\0\0\0\0", 8);
  expected += std::string("\x10\0\0\0\0\0\0\0", 8);
  expected += std::string("\x12\0\0\0\0\0\0\0", 8);
  expected += std::string("\x01", 1);
  expected += std::string("\x01\0\0\0", 4);
  expected += std::string("\x05\0\0\0\x02\0\0\0xy", 10);
  ASSERT_EQ(encoded.substr(0, encoded.size() - 4), expected);
  const uint32_t crc = Crc32(expected);
  EXPECT_EQ(encoded.substr(encoded.size() - 4),
            std::string({static_cast<char>(crc), static_cast<char>(crc >> 8),
                         static_cast<char>(crc >> 16), static_cast<char>(crc >> 24)}));
}

TEST(UndoRecordTest, Crc32KnownValues) {
  EXPECT_EQ(Crc32(""), 0u);
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  // Continued in two pieces, the same as in one.
  EXPECT_EQ(Crc32("56789", Crc32("1234")), 0xCBF43926u);
}

TEST(UndoRecordTest, RecordsComeBackAsEncoded) {
  UndoRecord empty;
  UndoRecord created = TwoRanges();
  created.created = true;
  UndoRecord wide = TwoRanges();
  wide.original_size = uint64_t{1} << 40;
  wide.planned_size = (uint64_t{1} << 40) + 7;
  wide.ranges = {{0, 1}, {0xFFFFFFF0u, 3}};
  const UndoRecord kRecords[] = {empty, TwoRanges(), created, wide};
  for (const UndoRecord& record : kRecords) {
    UndoRecord decoded;
    ASSERT_EQ(DecodeUndoRecord(EncodeUndoRecord(record), &decoded), UndoDecoding::kDecoded)
        << record.ranges.size() << " ranges";
    EXPECT_EQ(decoded, record);
  }
}

// In pieces of any size the bytes are those of the whole, the checksum
// included; a sink that refuses stops the encoding.
TEST(UndoRecordTest, PiecesMakeTheWhole) {
  UndoRecord record = TwoRanges();
  record.ranges.push_back({30, 5});
  record.original_bytes += "12345";
  const std::string whole = EncodeUndoRecord(record);
  for (size_t piece_size : {1, 7, 64, 1 << 16}) {
    std::string joined;
    int pieces = 0;
    EXPECT_TRUE(EncodeUndoRecordInPieces(record, piece_size, [&](std::string_view piece) {
      joined.append(piece);
      ++pieces;
      return true;
    }));
    EXPECT_EQ(joined, whole) << piece_size;
    EXPECT_EQ(pieces > 1, piece_size < whole.size()) << piece_size;
  }
  int calls = 0;
  EXPECT_FALSE(EncodeUndoRecordInPieces(record, 1, [&](std::string_view) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

// No damaged file is ever played back: every shortened file and every
// changed byte is refused.
TEST(UndoRecordTest, EveryCutAndEveryChangedByteIsRefused) {
  const std::string encoded = EncodeUndoRecord(TwoRanges());
  UndoRecord decoded;
  for (size_t size = 0; size < encoded.size(); ++size) {
    EXPECT_NE(DecodeUndoRecord(encoded.substr(0, size), &decoded), UndoDecoding::kDecoded)
        << "cut to " << size;
  }
  for (size_t i = 0; i < encoded.size(); ++i) {
    std::string changed = encoded;
    changed[i] = static_cast<char>(changed[i] ^ 0x10);
    EXPECT_NE(DecodeUndoRecord(changed, &decoded), UndoDecoding::kDecoded) << "byte " << i;
  }
  EXPECT_NE(DecodeUndoRecord(encoded + "x", &decoded), UndoDecoding::kDecoded);
}

// A well-formed checksum over a record that cannot be one.
TEST(UndoRecordTest, ImpossibleRecordsAreDamaged) {
  struct Case {
    const char* name;
    void (*change)(UndoRecord*);
  };
  const Case kCases[] = {
      {"ranges out of order",
       [](UndoRecord* r) {
         r->ranges = {{20, 3}, {9, 1}};
       }},
      {"ranges overlap",
       [](UndoRecord* r) {
         r->ranges = {{9, 12}, {20, 3}};
       }},
      {"range past the original end",
       [](UndoRecord* r) {
         r->ranges = {{9, 1}, {98, 3}};
       }},
      {"empty range",
       [](UndoRecord* r) {
         r->ranges = {{9, 1}, {20, 0}};
       }},
      {"planned size below the original", [](UndoRecord* r) { r->planned_size = 99; }},
  };
  for (const Case& c : kCases) {
    UndoRecord record = TwoRanges();
    c.change(&record);
    size_t total = 0;
    for (const UndoRange& range : record.ranges) total += range.length;
    record.original_bytes.resize(total, 'z');
    UndoRecord decoded;
    EXPECT_EQ(DecodeUndoRecord(EncodeUndoRecord(record), &decoded), UndoDecoding::kDamaged)
        << c.name;
  }
}

TEST(UndoRecordTest, OtherFilesAreNotUndoFiles) {
  std::string other_version = EncodeUndoRecord(TwoRanges());
  other_version[8] = 2;
  const std::string kOthers[] = {"", "MORVUND", "hello, world\n", other_version};
  for (const std::string& bytes : kOthers) {
    UndoRecord decoded;
    EXPECT_EQ(DecodeUndoRecord(bytes, &decoded), UndoDecoding::kNotAnUndoFile) << bytes;
  }
}

TEST(UndoRecordTest, FitsTheFileItWasMadeFor) {
  const UndoRecord record = TwoRanges();  // size 100, up to 130
  struct Case {
    uint64_t device, inode, size;
    bool fits;
  };
  const Case kCases[] = {
      {record.device, record.inode, 100, true},
      {record.device, record.inode, 130, true},
      {record.device, record.inode, 115, true},
      {record.device, record.inode, 99, false},  // cut shorter since
      {record.device, record.inode, 131, false},
      {record.device + 1, record.inode, 100, false},
      {record.device, record.inode + 1, 100, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(record.Fits(c.device, c.inode, c.size), c.fits)
        << c.device << " " << c.inode << " " << c.size;
  }
}

}  // namespace
}  // namespace morvit
