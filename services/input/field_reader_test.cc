#include "services/input/field_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "services/runtime/program_end.h"
#include "testing/fake_platform.h"

namespace morvit {
namespace {

constexpr int kDataFile = 2;

// Reads fields of the kinds in `kinds` ('T' text, 'S' short integer, 'F'
// single precision, 'B' a batch of three short integers, read as
// ReadPlainShortFields takes them and the rest as ReadShortField does),
// each kind letter one reading statement, from a data
// file holding `bytes`. Values come back as texts: numbers printed with %g;
// a fatal error as "!" and its number, ending the list. `first_block`: the
// bytes the first read delivers, as a read cut short would (0: a block).
std::vector<std::string> ReadFields(
    const std::string& bytes, const std::string& kinds,
    FieldReader::Gathering gathering = FieldReader::Gathering::kFromBuffer,
    const char* float_format = "%g", FieldObserver* observer = nullptr, size_t first_block = 0) {
  FakePlatform platform;
  platform.AddFile("/work/data.txt", bytes);
  if (first_block > 0) platform.ShortTransfer(CallKind::kRead, 1, first_block);
  Files files(platform);
  files.OpenFile("data.txt", kDataFile, FileMode::kSequentialReading);
  FieldReader reader(files, gathering);
  reader.SetObserver(observer);
  std::vector<std::string> values;
  try {
    for (char kind : kinds) {
      reader.BeginReadingStatement(kDataFile);
      if (kind == 'T') {
        std::string text;
        reader.ReadTextField(&text);
        values.push_back(text);
      } else if (kind == 'S') {
        int16_t value = -1;
        reader.ReadShortField(&value);
        values.push_back(std::to_string(value));
      } else if (kind == 'B') {
        int16_t batch[3] = {-1, -1, -1};
        size_t taken = reader.ReadPlainShortFields(batch, 3);
        for (; taken < 3; ++taken) reader.ReadShortField(&batch[taken]);
        for (int16_t value : batch) values.push_back(std::to_string(value));
      } else {
        float value = -1;
        reader.ReadSingleField(&value);
        char text[32];
        std::snprintf(text, sizeof text, float_format, static_cast<double>(value));
        values.push_back(text);
      }
      reader.EndReadingStatement();
    }
  } catch (const FatalError& error) {
    values.push_back("!" + std::to_string(static_cast<int>(error.number)));
  }
  files.CloseAllFiles();
  return values;
}

using Values = std::vector<std::string>;
constexpr FieldReader::Gathering kByteRules = FieldReader::Gathering::kByteByByte;
const std::string kPastEnd = "!62";

TEST(FieldReaderTest, DividesBytesIntoFields) {
  const struct {
    std::string bytes;
    std::string kinds;
    Values values;
  } kCases[] = {
      // A record head and the next line.
      {"1,first label\r\n2\r\n", "STS", {"1", "first label", "2"}},
      // Blanks around an unquoted text go; tabs go only at its start.
      {"   abc   ,x", "T", {"abc"}},
      {"abc\t,x", "T", {"abc\t"}},
      {"\tabc,x", "T", {"abc"}},
      {"  \n abc\r\n", "T", {"abc"}},
      // Quoted texts keep commas, blanks and line ends.
      {"\" a, b\r\nc \"\r\n", "T", {" a, b\r\nc "}},
      {"\"abc\"def\r\n", "TT", {"abc", "def"}},
      {"\"abc\"  ,def\r\n", "TT", {"abc", "def"}},
      {"\"unclosed, to the end", "T", {"unclosed, to the end"}},
      // A blank separates numbers but not texts; a tab separates neither.
      {"12 34\r\n", "SS", {"12", "34"}},
      {"12 34\r\n", "T", {"12 34"}},
      {"12\t34\r\n", "S", {"1234"}},
      // Numbers: trailing junk ignored, radix forms, a quote is no quote.
      {"12abc,", "S", {"12"}},
      {"&HFF,", "S", {"255"}},
      {"\"5\",", "S", {"0"}},
      {"13.089,", "F", {"13.089"}},
      {"- 5\r\n", "SS", {"0", "5"}},
      // Empty lines and fields.
      {"\r\nX\r\n", "TT", {"", "X"}},
      {"\r\n7\r\n", "SS", {"0", "7"}},
      {"12  ,34", "SS", {"12", "34"}},
      {"1,,2", "SSS", {"1", "0", "2"}},
      {"1,\r\n2\r\n", "SSS", {"1", "0", "2"}},
      {"1 \r\n2\r\n", "SS", {"1", "2"}},
      // Carriage returns alone end lines; line feeds alone do not.
      {"1\r2\r", "SS", {"1", "2"}},
      {"1\n2\n", "S", {"12"}},
      {"1\n2\n", "T", {"12"}},
      {"1\n\r2,", "S", {"12"}},
      // NUL bytes are dropped wherever they stand.
      {std::string("1\0002,a\000b", 7), "ST", {"12", "ab"}},
      // An unquoted comma splits a text.
      {"a,b\r\n", "TT", {"a", "b"}},
      // The end of data.
      {"", "T", {kPastEnd}},
      {"   ", "S", {kPastEnd}},
      {"7", "SS", {"7", kPastEnd}},
      {"\r\n", "TT", {"", kPastEnd}},
      {"1\r\n\x1a"
       "2\r\n",
       "SS",
       {"1", kPastEnd}},
      {"abc\x1a"
       "def",
       "T",
       {"abc"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ReadFields(c.bytes, c.kinds), c.values)
        << "bytes: " << c.bytes << " kinds: " << c.kinds;
  }
}

TEST(FieldReaderTest, StatementsDoNotChangeWhereFieldsEnd) {
  // The head read as one statement or as two leaves the file at the same
  // place.
  const std::string bytes = "1,label\r\n13.089\r\n";
  FakePlatform platform;
  platform.AddFile("/work/d", bytes);
  Files files(platform);
  files.OpenFile("d", kDataFile, FileMode::kSequentialReading);
  FieldReader reader(files);
  int16_t kind = 0;
  std::string label;
  float position = 0;
  reader.BeginReadingStatement(kDataFile);
  reader.ReadShortField(&kind);
  reader.ReadTextField(&label);
  reader.EndReadingStatement();
  reader.BeginReadingStatement(kDataFile);
  reader.ReadSingleField(&position);
  reader.EndReadingStatement();
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(label, "label");
  EXPECT_EQ(position, 13.089f);
  EXPECT_EQ(ReadFields(bytes, "STF"), (Values{"1", "label", "13.089"}));
}

// Quoted: built by appending, which g++ 12 at -O3 does not misread as an
// overlapping copy.
std::string Quoted(std::string text) {
  text.insert(text.begin(), '"');
  text.push_back('"');
  return text;
}

TEST(FieldReaderTest, TextsAreLimitedTo32767Characters) {
  EXPECT_EQ(ReadFields(std::string(32767, 'a') + ",", "T"), Values{std::string(32767, 'a')});
  EXPECT_EQ(ReadFields(std::string(32768, 'a') + ",", "T"), Values{"!5"});
  EXPECT_EQ(ReadFields(Quoted(std::string(32766, 'q')), "T"), Values{std::string(32766, 'q')});
  EXPECT_EQ(ReadFields(Quoted(std::string(32767, 'q')), "T"), Values{"!5"});
  // After a first field, in a block of 64 KiB, as text and as a number.
  for (const char* kinds : {"TT", "SS"}) {
    EXPECT_EQ(ReadFields("1," + std::string(32767, '7') + ",", kinds).size(), 2u) << kinds;
    EXPECT_EQ(ReadFields("1," + std::string(32768, '7') + ",", kinds).back(), "!5") << kinds;
  }
}

TEST(FieldReaderTest, NumbersTooLargeForTheirFieldEndTheProgram) {
  EXPECT_EQ(ReadFields("40000,", "S"), Values{"!6"});
  EXPECT_EQ(ReadFields("1.5%,", "S"), Values{"!13"});
  EXPECT_EQ(ReadFields("1E39,", "F"), Values{"!6"});
}

// The in-place scan of the buffered bytes, with its plain numbers, against
// the byte-by-byte rules: generated files of field pieces, separators,
// quotes, line ends of every form, NULs and Ctrl-Z, some of them longer than
// a 64 KiB block, read as a random mix of field kinds until the data runs
// out. Every value, every error and where each field ends (through all the
// fields after it) must be the same.
TEST(FieldReaderTest, BufferScanGathersAsTheByteRulesDo) {
  const char* const pieces[] = {
      "12",        "-3",      "1.5",     "13.089",    "&HFF",    "&o17",      "abc",      "a b",
      " ",         "  ",      "   ",     ",",         ",",       ",",         "\r\n",     "\r",
      "\n",        "\t",      "\"",      "\"x, y\"",  "0",       "1E3",       "40000",    "1.5%",
      "7!",        "-",       ".",       "+",         "\0",      "record 9",  "5209.119", "0.255",
      "16384.000", "13.0890", "013.089", "16385.000", "13.256",  "16384.255", "&h1f",     "&HFFFF&",
      "00012",     "32767",   "-32768",  "32768",     "99999",   "&O177777",  "&200000",  "&",
      "&H",        "+0",      "-0",      "123456",    "&H12345", "1.",        "0.00",     "2.5",
  };
  // A long file is made of pieces that end nothing with an error, each
  // with a separator after it, so that its reading goes on over the block
  // ends.
  auto raises = [](std::string_view piece) {
    for (std::string_view bad :
         {"40000", "1.5%", "32768", "99999", "&200000", "123456", "&H12345", "&HFFFF&"}) {
      if (piece == bad) return true;
    }
    return false;
  };
  const char* const kSeparators[] = {",", "\r\n", "\r"};
  std::mt19937 random(1994);
  for (int i = 0; i < 4000; ++i) {
    std::string bytes;
    const bool long_file = i % 100 == 0;
    const int count = static_cast<int>(random() % 400) + (long_file ? 30000 : 0);
    for (int k = 0; k < count; ++k) {
      const char* piece = pieces[random() % std::size(pieces)];
      while (long_file && raises(piece)) piece = pieces[random() % std::size(pieces)];
      bytes += piece;
      if (long_file) bytes += kSeparators[random() % std::size(kSeparators)];
      if (random() % 40 == 0) bytes += "\r\n";
    }
    if (random() % 8 == 0) bytes.insert(random() % (bytes.size() + 1), 1, '\x1a');
    std::string kinds;
    for (int k = 0; k < (long_file ? 40000 : 1000); ++k) kinds += "TSF"[random() % 3];
    const Values expected = ReadFields(bytes, kinds, FieldReader::Gathering::kByteByByte, "%a");
    ASSERT_EQ(ReadFields(bytes, kinds, FieldReader::Gathering::kFromBuffer, "%a"), expected)
        << "bytes: " << bytes << " kinds: " << kinds;
    if (long_file) {
      EXPECT_GT(expected.size(), 10000u) << "a long file ended early: " << expected.back();
    }
  }
}

// A field of each plain form, and fields of other forms, with each way of
// ending, cut by a block end at every byte: the plain forms are taken in
// place only where what ends them lies in the block.
TEST(FieldReaderTest, FieldsCutByABlockEndReadAsTheByteRulesDo) {
  const char* const kFields[] = {"12",        "-32768",  "&HFF", "&o17", "5209.119",
                                 "16384.000", "13.0890", "abc",  "7!",   ""};
  const char* const kEnds[] = {",", "\r\n", "\r", " ,", "  \r\n", " 9,", "\n", "\t,"};
  // What follows decides whether a line feed left behind would show.
  const char* const kAfters[] = {"\r\n7\r\n", "\n\r5,", "\r\n"};
  for (const char* field : kFields) {
    for (const char* end : kEnds) {
      for (const char* after : kAfters) {
        const std::string bytes = std::string(field) + end + after;
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
          for (const char* kinds : {"SSSS", "FFFF", "TTTT", "STFS"}) {
            ASSERT_EQ(
                ReadFields(bytes, kinds, FieldReader::Gathering::kFromBuffer, "%a", nullptr, cut),
                ReadFields(bytes, kinds, FieldReader::Gathering::kByteByByte, "%a", nullptr, cut))
                << "bytes: " << bytes << " cut after " << cut << " kinds: " << kinds;
          }
        }
      }
    }
  }
}

// Every text of up to four bytes made of digits, hexadecimal letters, the
// radix marks, signs, blanks and what ends a field, followed by more short
// fields, read alone and in batches: the common forms, taken without bound
// checks where the bytes are in reach, read as the byte rules read them.
TEST(FieldReaderTest, EveryShortTextReadsAsTheByteRulesRead) {
  const std::string_view kAlphabet = "0179aFg&HhOo- ,\r";
  std::string text;
  auto each = [&](auto& self, size_t length) -> void {
    if (length > 0) {
      for (const char* tail : {",\r\n12,&H3,&o7\r\n", "\r\n"}) {
        const std::string bytes = text + tail;
        for (const char* kinds : {"SSSS", "BS", "SB"}) {
          ASSERT_EQ(ReadFields(bytes, kinds), ReadFields(bytes, kinds, kByteRules))
              << "bytes: " << bytes << " kinds: " << kinds;
        }
      }
    }
    if (length == 4) return;
    for (char c : kAlphabet) {
      text.push_back(c);
      self(self, length + 1);
      text.pop_back();
    }
  };
  each(each, 0);
}

// Where each field lies, as an observer is told: from its first byte after
// the blanks before it to just after what it consumed. The values read are
// those read without an observer.
class SpanList : public FieldObserver {
 public:
  void OnField(int64_t begin, int64_t end, std::string_view collected) override {
    spans += std::to_string(begin) + "-" + std::to_string(end) + ":" + std::string(collected) + ";";
  }
  std::string spans;
};

TEST(FieldReaderTest, AnObserverIsToldWhereEachFieldLies) {
  const struct {
    std::string bytes;
    std::string kinds;
    std::string spans;
  } kCases[] = {
      {"  12 , abc\r\n34", "STS", "2-6:12;7-12:abc;12-14:34;"},
      {"\"a,b\" x\r\n", "TT", "0-6:\"a,b;6-9:x;"},
      {"1\n2\r\n", "S", "0-5:1\n2;"},
      {"7,", "SS", "0-2:7;"},
  };
  for (const auto& c : kCases) {
    SpanList observer;
    const Values observed =
        ReadFields(c.bytes, c.kinds, FieldReader::Gathering::kFromBuffer, "%g", &observer);
    EXPECT_EQ(observer.spans, c.spans) << c.bytes;
    EXPECT_EQ(observed, ReadFields(c.bytes, c.kinds)) << c.bytes;
  }
}

}  // namespace
}  // namespace morvit
