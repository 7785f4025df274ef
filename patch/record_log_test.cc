#include "patch/record_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "patch/page_offset.h"
#include "patch/record_reader.h"
#include "services/files/files.h"
#include "services/input/field_reader.h"
#include "testing/fake_platform.h"
#include "testing/fake_run.h"

namespace morvit {
namespace {

constexpr int kDataFile = 2;

// Everything a pass takes from a source, one data file through: a byte
// record's values one at a time, or, with a `batch`, up to that many at
// once of those the source has ready.
std::vector<std::string> StepsOf(RecordSource& source, size_t batch = 0, int* hints = nullptr) {
  std::vector<std::string> steps;
  Header header;
  source.ReadHeader(&header);
  steps.push_back(header.source + "|" + header.attribution);
  Record record;
  // The byte position hinted for the record after the one read, where
  // there was one: never another than the one that record's page.offset
  // names.
  bool hinted = false;
  int32_t hint = 0;
  do {
    source.ReadHead(&record);
    int32_t next_hint = 0;
    const bool next_hinted = source.NextPositionHint(&next_hint);
    source.ReadFields(&record);
    if (hinted) {
      EXPECT_EQ(hint, PageOffsetToPosition(record.position)) << record.kind;
      if (hints != nullptr) ++*hints;
    }
    hinted = next_hinted;
    hint = next_hint;
    std::string step = std::to_string(record.kind) + " " + std::to_string(record.position) + " " +
                       std::to_string(record.identifier);
    if (record.IsByteRecord()) {
      step.append(" ").append(std::to_string(record.offset));
      step.append(" ").append(std::to_string(record.count)).append(":");
      for (int i = 0; i < record.count;) {
        int16_t values[8];
        size_t taken =
            batch == 0 ? 0
                       : source.TakeReadyValues(values, std::min(batch, size_t(record.count - i)));
        if (taken == 0) {
          values[0] = source.ReadValue();
          taken = 1;
        }
        for (size_t k = 0; k < taken; ++k, ++i) step.append(" ").append(std::to_string(values[k]));
      }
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

  // Recorded again into the cleared log, as each run's verifying pass
  // does: nothing of the first recording is written into the new one.
  files.CloseAllFiles();
  files.OpenFile("patch.dat", kDataFile, FileMode::kSequentialReading);
  log.Clear();
  int hints = 0;
  EXPECT_EQ(StepsOf(recorder), read);
  replay.Rewind();
  EXPECT_EQ(StepsOf(replay, 0, &hints), read);
  EXPECT_EQ(hints, 3);  // at the records with fields after the first
}

// A log of several chunks, with numbers of one byte and of three (every
// kind but 0..3, negative numbers, 255 and up) mixed, so that entries meet
// the ends of the chunks in every position.
TEST(RecordLogTest, ReplayGoesOnFromChunkToChunk) {
  const char* const kValues[] = {"0", "254", "255", "-1", "32767", "-32768", "7", "&HFFFF"};
  std::string lines = DataFile({});
  auto line = [&](const std::string& text) { lines.append(text).append("\r\n"); };
  for (int i = 0; i < 12000; ++i) {
    const int count = i % 7;
    line(std::to_string(i % 4) + ",r");
    if (i % 4 < 2) {
      line(std::to_string(i % 16384) + ".001," + kValues[i % 8] + ",1," + std::to_string(count));
      std::string values;
      for (int k = 0; k < count; ++k) values.append(k == 0 ? "" : ",").append(kValues[(i + k) % 8]);
      if (count > 0) line(values);
    } else {
      line("0.5," + std::string(kValues[i % 8]) + ",2.25");
    }
  }
  line("999,end");
  FakePlatform platform;
  platform.AddFile("/work/patch.dat", lines);
  Files files(platform);
  files.OpenFile("patch.dat", kDataFile, FileMode::kSequentialReading);
  FieldReader fields(files);
  RecordReader reader(fields, kDataFile);
  RecordLog log;
  RecordLog::Recorder recorder(reader, log);
  int read_hints = 0;
  const std::vector<std::string> read = StepsOf(recorder, 0, &read_hints);
  ASSERT_GT(log.size(), 2u * 64 * 1024);
  RecordLog::Replay replay(log);
  int replayed_hints = 0;
  EXPECT_EQ(StepsOf(replay, 0, &replayed_hints), read);
  // Every record but the last is followed by one with fields. The reading
  // hints where it took the whole record and the next position ahead: a
  // byte record followed by a byte record, whose position is plain (a
  // displacement's 0.5 is not). The replay hints at every one.
  EXPECT_GT(read_hints, 2900);  // of 3,000, some cut by a block end
  EXPECT_EQ(replayed_hints, 11999);
  // Values logged and replayed in batches meet the chunks' ends too.
  for (size_t batch : {1, 3, 8}) {
    replay.Rewind();
    EXPECT_EQ(StepsOf(replay, batch), read) << batch;
  }
  RecordLog batched_log;
  {
    Files again(platform);
    again.OpenFile("patch.dat", kDataFile, FileMode::kSequentialReading);
    FieldReader again_fields(again);
    RecordReader again_reader(again_fields, kDataFile);
    RecordLog::Recorder batched(again_reader, batched_log);
    EXPECT_EQ(StepsOf(batched, 5), read);
  }
  RecordLog::Replay batched_replay(batched_log);
  EXPECT_EQ(StepsOf(batched_replay), read);
}

}  // namespace
}  // namespace morvit
