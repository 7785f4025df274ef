// The field reader: divides the patch data file into fields (texts, short
// integers, single-precision values) by its separator, quoting and
// line-end rules, one reading statement at a time.

#ifndef MORVIT_SERVICES_INPUT_FIELD_READER_H_
#define MORVIT_SERVICES_INPUT_FIELD_READER_H_

#include <cstdint>
#include <string>

#include "services/files/files.h"

namespace morvit {

class FieldReader {
 public:
  explicit FieldReader(Files& files) : files_(files) {}

  // Selects the file, open for sequential reading, that the field reads
  // of this statement take their bytes from.
  void BeginReadingStatement(int file_number);
  // Each raises "Input past end of file" when nothing but blanks is left.
  void ReadTextField(std::string* destination);
  void ReadShortField(int16_t* destination);
  void ReadSingleField(float* destination);
  // Deselects the file; reads and discards nothing.
  void EndReadingStatement();

 private:
  enum class FieldKind { kText, kNumeric };
  // Collects the characters of the next field.
  std::string GatherField(FieldKind kind);

  Files& files_;
  int file_number_ = 0;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_INPUT_FIELD_READER_H_
