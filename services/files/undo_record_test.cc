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
  record.birth_time = 1700000000123456789;
  record.ranges = {{9, 1}, {20, 3}, {110, 2}};
  record.original_bytes = std::string("A\0\xff\x80", 4);
  record.new_bytes = "Bxyzpq";
  record.rewritten = {21};
  return record;
}

// Fills in bytes for ranges a case has changed: z for every original one,
// n for every new one.
void FillBytes(UndoRecord* record) {
  size_t original = 0;
  size_t written = 0;
  for (const UndoRange& range : record->ranges) {
    original += record->OriginalLength(range);
    written += range.length;
  }
  record->original_bytes.resize(original, 'z');
  record->new_bytes.resize(written, 'n');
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
  record.birth_time = 0x0405;
  // The second range begins inside the original size and ends past it.
  record.ranges = {{5, 2}, {15, 3}};
  record.original_bytes = "xyw";
  record.new_bytes = "XYWUV";
  record.rewritten = {6};
  const std::string encoded = EncodeUndoRecord(record);
  std::string expected("MORVUNDO", 8);
  expected += std::string("\x02\0\0\0", 4);
  expected += std::string("\x02\x01\0\0\0\0\0\0", 8);
  expected += std::string("\x03\0\0\0\0\0\0\0", 8);
  expected += std::string("\x05\x04\0\0\0\0\0\0", 8);
  expected += std::string("\x10\0\0\0\0\0\0\0", 8);
  expected += std::string("\x12\0\0\0\0\0\0\0", 8);
  expected += std::string("\x01", 1);
  expected += std::string("\x02\0\0\0", 4);
  expected += std::string("\x05\0\0\0\x02\0\0\0xyXY", 12);
  expected += std::string("\x0f\0\0\0\x03\0\0\0wWUV", 12);
  expected += std::string("\x01\0\0\0\x06\0\0\0", 8);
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

// Eight bytes a step against the checksum taken bit by bit, over every
// length up to a few steps and from every alignment.
TEST(UndoRecordTest, Crc32AsBitByBit) {
  auto bit_by_bit = [](std::string_view bytes) {
    uint32_t crc = ~0u;
    for (const char c : bytes) {
      crc ^= static_cast<unsigned char>(c);
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
  };
  std::string bytes;
  for (int i = 0; i < 64; ++i) bytes += static_cast<char>(i * 151 + 7);
  for (size_t start = 0; start < 8; ++start) {
    for (size_t length = 0; start + length <= bytes.size(); ++length) {
      const std::string_view piece = std::string_view(bytes).substr(start, length);
      ASSERT_EQ(Crc32(piece), bit_by_bit(piece)) << start << " " << length;
    }
  }
}

TEST(UndoRecordTest, RecordsComeBackAsEncoded) {
  UndoRecord empty;
  UndoRecord created = TwoRanges();
  created.created = true;
  UndoRecord wide = TwoRanges();
  wide.original_size = uint64_t{1} << 40;
  wide.planned_size = (uint64_t{1} << 40) + 7;
  wide.ranges = {{0, 1}, {0xFFFFFFF0u, 3}};
  wide.new_bytes = "abcd";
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
  record.ranges.insert(record.ranges.begin() + 2, {30, 5});
  record.original_bytes += "12345";
  record.new_bytes += "67890";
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
      {"range past the planned size",
       [](UndoRecord* r) {
         r->ranges = {{9, 1}, {128, 3}};
       }},
      {"rewritten offsets out of order",
       [](UndoRecord* r) {
         r->rewritten = {21, 20};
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
    FillBytes(&record);
    UndoRecord decoded;
    EXPECT_EQ(DecodeUndoRecord(EncodeUndoRecord(record), &decoded), UndoDecoding::kDamaged)
        << c.name;
  }
}

TEST(UndoRecordTest, OtherFilesAreNotUndoFiles) {
  std::string other_version = EncodeUndoRecord(TwoRanges());
  other_version[8] = 1;
  const std::string kOthers[] = {"", "MORVUND", "hello, world\n", other_version};
  for (const std::string& bytes : kOthers) {
    UndoRecord decoded;
    EXPECT_EQ(DecodeUndoRecord(bytes, &decoded), UndoDecoding::kNotAnUndoFile) << bytes;
  }
}

TEST(UndoRecordTest, FitsTheFileItWasMadeFor) {
  const UndoRecord record = TwoRanges();  // size 100, up to 130
  const int64_t born = record.birth_time;
  struct Case {
    uint64_t device, inode, size;
    int64_t birth_time;
    bool fits;
  };
  const Case kCases[] = {
      {record.device, record.inode, 100, born, true},
      {record.device, record.inode, 130, born, true},
      {record.device, record.inode, 115, born, true},
      {record.device, record.inode, 100, 0, true},     // the file system keeps none
      {record.device, record.inode, 99, born, false},  // cut shorter since
      {record.device, record.inode, 131, born, false},
      {record.device + 1, record.inode, 100, born, false},
      {record.device, record.inode + 1, 100, born, false},
      // Removed and made anew with the same inode.
      {record.device, record.inode, 100, born + 1, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(record.Fits(FileIdentity{c.device, c.inode, c.size}, c.birth_time), c.fits)
        << c.device << " " << c.inode << " " << c.size << " " << c.birth_time;
  }
}

// A file a run stopped anywhere leaves holds in each range, byte by byte,
// its original or its new bytes; any other file is not the record's.
TEST(UndoRecordTest, HoldsOnlyOriginalOrNewBytes) {
  const UndoRecord record = TwoRanges();
  // Offsets 9, 20-22 (21 written twice) and, past the original end of 100,
  // 110-111.
  std::string original(100, '.');
  original[9] = 'A';
  original.replace(20, 3, std::string("\0\xff\x80", 3));
  struct Case {
    const char* name;
    std::string file;
    bool holds;
  };
  // Each byte put in one by one: g++ 12 at -O3 misreads a string replaced
  // in place.
  auto with = [&](size_t size, size_t offset, std::string_view bytes) {
    std::string file = original;
    file.resize(size, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) file[offset + i] = bytes[i];
    return file;
  };
  std::string patched = with(112, 110, "pq");
  patched[9] = 'B';
  for (size_t i = 0; i < 3; ++i) patched[20 + i] = "xyz"[i];
  const Case kCases[] = {
      {"the original", original, true},
      {"patched whole", patched, true},
      {"stopped half-way in a range", with(100, 20, "x"), true},
      {"a byte written twice holds an earlier value", with(100, 21, "?"), true},
      {"grown, the last range not written yet", with(112, 9, "B"), true},
      {"grown part-way", with(111, 110, "p"), true},
      {"another byte in a range", with(100, 22, "?"), false},
      {"another byte in the first range", with(100, 9, "C"), false},
      {"past the original end, neither zero nor new", with(112, 111, "?"), false},
  };
  for (const Case& c : kCases) {
    const bool holds = record.HoldsOnlyItsBytes([&](uint64_t offset, size_t n, std::string* into) {
      *into = offset < c.file.size() ? c.file.substr(offset, n) : std::string();
      return true;
    });
    EXPECT_EQ(holds, c.holds) << c.name;
  }
  EXPECT_FALSE(record.HoldsOnlyItsBytes([](uint64_t, size_t, std::string*) { return false; }))
      << "a failing read";
}

}  // namespace
}  // namespace morvit
