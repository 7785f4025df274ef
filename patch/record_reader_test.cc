#include "patch/record_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "services/files/files.h"
#include "services/input/field_reader.h"
#include "testing/fake_platform.h"
#include "testing/fake_run.h"
#include "testing/raised_by.h"

namespace morvit {
namespace {

constexpr int kDataFile = 2;

// A data file open for sequential reading, and a reader over it.
struct OpenDataFile {
  explicit OpenDataFile(const std::string& data) {
    platform.AddFile("/work/patch.dat", data);
    files.OpenFile("patch.dat", kDataFile, FileMode::kSequentialReading);
  }

  FakePlatform platform;
  Files files{platform};
  FieldReader fields{files};
  RecordReader reader{fields, kDataFile};
};

TEST(RecordReaderTest, ReadsEveryKindFieldByFieldInTheFilesOrder) {
  OpenDataFile file(DataFile({"1,\"first, patch\"", "13.089,232,1,2", "16,0", "3,jump",
                              "20.100,232,25.010", "7,odd", "0,check,0.009,5,-3,-1", "999,end"},
                             "\"My program, 2.1\""));
  RecordReader& reader = file.reader;
  Header header;
  reader.ReadHeader(&header);
  EXPECT_EQ(header.source, "My program, 2.1");
  EXPECT_EQ(header.attribution, "Copyright 1994 Morvit Data Desk");

  Record record;
  reader.ReadHead(&record);
  EXPECT_EQ(record.kind, kBytePatchRecord);
  EXPECT_EQ(record.label, "first, patch");
  reader.ReadFields(&record);
  EXPECT_EQ(record.position, 13.089f);
  EXPECT_EQ(record.identifier, 232);
  EXPECT_EQ(record.offset, 1);
  EXPECT_EQ(record.count, 2);
  EXPECT_EQ(reader.ReadValue(), 16);
  EXPECT_EQ(reader.ReadValue(), 0);

  reader.ReadHead(&record);
  reader.ReadFields(&record);
  EXPECT_EQ(record.kind, kDisplacementPatchRecord);
  EXPECT_EQ(record.position, 20.1f);
  EXPECT_EQ(record.identifier, 232);
  EXPECT_EQ(record.target, 25.01f);

  // An unknown kind has no fields: the previous record's stay.
  reader.ReadHead(&record);
  reader.ReadFields(&record);
  EXPECT_EQ(record.kind, 7);
  EXPECT_EQ(record.position, 20.1f);
  EXPECT_EQ(record.identifier, 232);

  // A negative count: no values; the next field is the next record's kind.
  reader.ReadHead(&record);
  reader.ReadFields(&record);
  EXPECT_EQ(record.kind, kByteCheckRecord);
  EXPECT_EQ(record.offset, -3);
  EXPECT_EQ(record.count, -1);

  reader.ReadHead(&record);
  EXPECT_TRUE(record.IsEnd());
  EXPECT_EQ(record.label, "end");
}

TEST(RecordReaderTest, ErrorsComeAtTheFieldThatCausesThem) {
  // Each step reads one part: H the header, h a head, f the fields, v a
  // value. The last step raises the error.
  const struct {
    std::string data;
    const char* steps;
    ErrorNumber error;
  } kCases[] = {
      {"only the source\r\n", "H", ErrorNumber::kInputPastEndOfFile},
      {DataFile({}) + "999", "h", ErrorNumber::kInputPastEndOfFile},
      {DataFile({"1,a", "0.009,5,1"}), "hf", ErrorNumber::kInputPastEndOfFile},
      {DataFile({"1,a", "0.009,5,1,2", "7"}), "hfvv", ErrorNumber::kInputPastEndOfFile},
      {DataFile({"1,a", "0.009,5,1,1", "40000"}), "hfv", ErrorNumber::kOverflow},
      {DataFile({"1,a", "0.009,70000,1,1"}), "hf", ErrorNumber::kOverflow},
      {DataFile({"40000,a"}), "h", ErrorNumber::kOverflow},
      {DataFile({"3,a", "0.009,5"}), "hf", ErrorNumber::kInputPastEndOfFile},
      {DataFile({"1,a", "0.009%,5,1,1"}), "hf", ErrorNumber::kTypeMismatch},
      // Plain values before a bad one are taken ahead; the bad one raises
      // when it is asked for, and not before.
      {DataFile({"1,a", "0.009,5,1,4", "7,&H1F,40000,8"}), "hfvvv", ErrorNumber::kOverflow},
      {DataFile({"1,a", "0.009,5,1,3", "7,8"}), "hfvvv", ErrorNumber::kInputPastEndOfFile},
      {DataFile({"1,a", "0.009,5,40000,1"}), "hf", ErrorNumber::kOverflow},
      {DataFile({"1,a", "0.009,5,1,2", "7,8", "40000,b"}), "hfvvh", ErrorNumber::kOverflow},
  };
  for (const auto& c : kCases) {
    OpenDataFile file(c.data);
    RecordReader& reader = file.reader;
    Header header;
    Record record;
    if (c.steps[0] != 'H') reader.ReadHeader(&header);
    const std::string steps = c.steps;
    for (size_t i = 0; i < steps.size(); ++i) {
      auto step = [&] {
        switch (steps[i]) {
          case 'H':
            reader.ReadHeader(&header);
            break;
          case 'h':
            reader.ReadHead(&record);
            break;
          case 'f':
            reader.ReadFields(&record);
            break;
          default:
            reader.ReadValue();
            break;
        }
      };
      if (i + 1 < steps.size()) {
        step();
      } else {
        EXPECT_EQ(RaisedBy(step), c.error) << c.data;
      }
    }
  }
}

// Every step a pass takes, read as the byte rules alone read them or as
// the run reads them (fields and values taken ahead with their record's
// head where they lie in the block), with the first block cut after
// `first_block` bytes (0: none). A raised error ends the list.
std::string StepsRead(const std::string& data, FieldReader::Gathering gathering, size_t first_block,
                      bool keeping_labels) {
  FakePlatform platform;
  platform.AddFile("/work/patch.dat", data);
  if (first_block > 0) platform.ShortTransfer(CallKind::kRead, 1, first_block);
  Files files(platform);
  files.OpenFile("patch.dat", kDataFile, FileMode::kSequentialReading);
  FieldReader fields(files, gathering);
  RecordReader reader(fields, kDataFile);
  reader.SetKeepingLabels(keeping_labels);
  std::string steps;
  try {
    Header header;
    reader.ReadHeader(&header);
    Record record;
    do {
      reader.ReadHead(&record);
      steps.append(std::to_string(record.kind)).append(" ").append(record.label).append(":");
      reader.ReadFields(&record);
      if (record.IsByteRecord() || record.IsDisplacementRecord()) {
        steps.append(std::to_string(record.position)).append(" ");
        steps.append(std::to_string(record.identifier)).append(" ");
        steps.append(std::to_string(record.offset)).append(" ");
        steps.append(std::to_string(record.target)).append(" ");
      }
      for (int i = 0; record.IsByteRecord() && i < record.count; ++i) {
        steps.append(" ").append(std::to_string(reader.ReadValue()));
      }
      steps.append("|");
    } while (!record.IsEnd() && (record.IsByteRecord() || record.IsDisplacementRecord()));
  } catch (const FatalError& error) {
    steps.append("!").append(std::to_string(static_cast<int>(error.number)));
  }
  return steps;
}

// Records of each kind with fields and values of the plain forms and of
// others, a bad value and a bad field last, with the block cut at every
// byte: what is taken ahead is what the byte rules read, and the errors
// come at the same step.
TEST(RecordReaderTest, RecordsTakenAheadReadAsTheByteRulesRead) {
  // More values than are taken ahead at once.
  std::string many = "7";
  for (int i = 1; i < 70; ++i) many.append(i % 9 == 0 ? ",&h2" : ",7");
  for (const char* last : {"40000,b", "1,c\r\n5.000,1,0,2\r\n1,9%", "1,d\r\n1.000, 2 ,0,1\r\n7"}) {
    const std::string data =
        DataFile({"1,record 1", "13.089,232,1,3", "16,&HFF,&o7", "3,b", "20.100,&H1F,25.010",
                  "0, spaced , 0.009,5,-3,2", "1, 2", "2,\"q,uoted\",1.5,255,-0.25", "1,x",
                  "13.089,1,0,70", many, last});
    for (bool keeping_labels : {true, false}) {
      const std::string expected =
          StepsRead(data, FieldReader::Gathering::kByteByByte, 0, keeping_labels);
      for (size_t cut = 0; cut < data.size(); ++cut) {
        ASSERT_EQ(StepsRead(data, FieldReader::Gathering::kFromBuffer, cut, keeping_labels),
                  expected)
            << "cut after " << cut;
      }
    }
  }
}

TEST(RecordReaderTest, FingerprintTellsOtherNumbersApartButNotOtherTexts) {
  auto fingerprint = [](const std::string& data) {
    OpenDataFile file(data);
    RecordReader& reader = file.reader;
    Header header;
    Record record;
    reader.ReadHeader(&header);
    reader.ReadHead(&record);
    reader.ReadFields(&record);
    for (int i = 0; i < record.count; ++i) reader.ReadValue();
    return reader.fingerprint();
  };
  const uint64_t base = fingerprint(DataFile({"1,a", "0.009,5,1,2", "7,8"}));
  EXPECT_EQ(fingerprint(DataFile({"1,other label", "0.009,5,1,2", "7,8"}, "other source")), base);
  EXPECT_NE(fingerprint(DataFile({"1,a", "0.009,5,1,2", "8,7"})), base);
  EXPECT_NE(fingerprint(DataFile({"1,a", "0.009,5,1,2", "7,9"})), base);
  EXPECT_NE(fingerprint(DataFile({"0,a", "0.009,5,1,2", "7,8"})), base);
  EXPECT_NE(fingerprint(DataFile({"1,a", "0.01,5,1,2", "7,8"})), base);
}

}  // namespace
}  // namespace morvit
