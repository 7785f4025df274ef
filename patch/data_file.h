// A patch data file read whole into values, through the record reader, for
// the tools that look at a data file as a whole rather than run it: every
// record with its values, in the order and with the numbers the run reads,
// and where reading stopped and why.

#ifndef MORVIT_PATCH_DATA_FILE_H_
#define MORVIT_PATCH_DATA_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "patch/record.h"
#include "services/files/files.h"
#include "services/input/field_reader.h"
#include "services/runtime/program_end.h"

namespace morvit {

struct DataRecord {
  // Counted as the run's verifying pass counts: 1 for the first record.
  int number = 0;
  Record record;
  // A byte record's values as read (the run refuses those outside 0..255).
  std::vector<int16_t> values;
};

struct DataFile {
  bool opened = false;
  Header header;
  bool attribution_valid = false;
  // Every record read, the end record or the record of unknown kind last.
  std::vector<DataRecord> records;
  // The end record was read.
  bool complete = false;
  // The record last read has a kind that is none of the five.
  bool unknown_kind = false;
  // What stopped the reading before the end record: the opening, or a field
  // that could not be read.
  std::optional<FatalError> failure;

  // Read through to the end record with a valid attribution and no unknown
  // kind: the run would read it so.
  bool ReadsThrough() const { return complete && attribution_valid; }
};

// Reads the data file `name` (the file service's names) as file 2. The header
// is checked but a failing attribution does not stop the reading; the first
// record of unknown kind does, as does any failure of the field reader. An
// observer, if given, sees every field.
DataFile ReadDataFile(Files& files, const std::string& name, FieldObserver* observer = nullptr);

}  // namespace morvit

#endif  // MORVIT_PATCH_DATA_FILE_H_
