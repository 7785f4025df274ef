#include "patch/data_file.h"

#include "patch/attribution.h"
#include "patch/record_reader.h"

namespace morvit {

DataFile ReadDataFile(Files& files, const std::string& name, FieldObserver* observer) {
  constexpr int kDataFileNumber = 2;
  DataFile data;
  FieldReader fields(files);
  fields.SetObserver(observer);
  RecordReader reader(fields, kDataFileNumber);
  try {
    files.OpenFile(name, kDataFileNumber, FileMode::kSequentialReading);
    data.opened = true;
    reader.ReadHeader(&data.header);
    data.attribution_valid = AttributionIsValid(data.header.attribution);
    Record record;
    for (int number = 1;; ++number) {
      reader.ReadHead(&record);
      DataRecord& entry = data.records.emplace_back();
      entry.number = number;
      // Set now and again once its fields are read, so that a record cut
      // short by a failure still shows its kind.
      entry.record = record;
      if (record.IsEnd()) {
        data.complete = true;
        break;
      }
      if (!record.IsByteRecord() && !record.IsDisplacementRecord()) {
        data.unknown_kind = true;
        break;
      }
      reader.ReadFields(&record);
      entry.record = record;
      for (int32_t i = 1; record.IsByteRecord() && i <= record.count; ++i) {
        entry.values.push_back(reader.ReadValue());
      }
    }
  } catch (const FatalError& error) {
    data.failure = error;
  }
  try {
    files.CloseAllFiles();
  } catch (const FatalError&) {
    // Only read; what it held has been read.
  }
  return data;
}

}  // namespace morvit
