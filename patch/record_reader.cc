#include "patch/record_reader.h"

#include <bit>

#include "patch/record_fields.h"

namespace morvit {

void RecordReader::ReadHeader(Header* header) {
  fields_.BeginReadingStatement(file_);
  fields_.ReadTextField(&header->source);
  fields_.ReadTextField(&header->attribution);
  fields_.EndReadingStatement();
}

void RecordReader::ReadHead(Record* record) {
  fields_.BeginReadingStatement(file_);
  fields_.ReadShortField(&record->kind);
  fields_.ReadTextField(&record->label);
  fields_.EndReadingStatement();
  Fold(static_cast<uint16_t>(record->kind));
}

void RecordReader::ReadFields(Record* record) {
  for (const RecordField& field : FieldsOfKind(record->kind)) {
    if (field.single != nullptr) {
      record->*field.single = ReadSingle();
    } else {
      record->*field.whole = ReadShort();
    }
  }
}

float RecordReader::ReadSingle() {
  float value = 0;
  fields_.BeginReadingStatement(file_);
  fields_.ReadSingleField(&value);
  fields_.EndReadingStatement();
  Fold(std::bit_cast<uint32_t>(value));
  return value;
}

}  // namespace morvit
