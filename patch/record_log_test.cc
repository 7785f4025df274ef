#include "patch/record_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch/record_reader.h"
#include "services/files/files.h"
#include "services/input/field_reader.h"
#include "testing/fake_platform.h"
#include "testing/fake_run.h"

namespace morvit {
namespace {

constexpr int kDataFile = 2;

// Everything a pass takes from a source, one data file through.
std::vector<std::string> StepsOf(RecordSource& source) {
  std::vector<std::string> steps;
  Header header;
  source.ReadHeader(&header);
  steps.push_back(header.source + "|" + header.attribution);
  Record record;
  do {
    source.ReadHead(&record);
    source.ReadFields(&record);
    std::string step = std::to_string(record.kind) + " " + std::to_string(record.position) + " " +
                       std::to_string(record.identifier);
    if (record.IsByteRecord()) {
      step.append(" ").append(std::to_string(record.offset));
      step.append(" ").append(std::to_string(record.count)).append(":");
      for (int i = 0; i < record.count; ++i)
        step.append(" ").append(std::to_string(source.ReadValue()));
    }
    if (record.IsDisplacementRecord()) step += " -> " + std::to_string(record.target);
    steps.push_back(step);
  } while (!record.IsEnd());
  return steps;
}

TEST(RecordLogTest, ReplayDeliversWhatTheRecordedReadingDelivered) {
  FakePlatform platform;
  platform.AddFile("/work/patch.dat",
                   DataFile({"1,a", "13.089,232,1,2", "16,0", "3,b", "20.100,232,25.010",
                             "0,c,0.009,5,-3,-1", "7,odd", "2,d,1.5,&HFF,-0.25", "999,end"},
                            "\"Source, quoted\""));
  Files files(platform);
  files.OpenFile("patch.dat", kDataFile, FileMode::kSequentialReading);
  FieldReader fields(files);
  RecordReader reader(fields, kDataFile);
  RecordLog log;
  RecordLog::Recorder recorder(reader, log);
  const std::vector<std::string> read = StepsOf(recorder);

  RecordLog::Replay replay(log);
  EXPECT_EQ(StepsOf(replay), read);
  replay.Rewind();
  EXPECT_EQ(StepsOf(replay), read);
  ASSERT_EQ(read.size(), 7u);
  EXPECT_EQ(read[0], "Source, quoted|Copyright 1994 Morvit Data Desk");
  EXPECT_EQ(read[1], "1 13.089000 232 1 2: 16 0");
}

}  // namespace
}  // namespace morvit
