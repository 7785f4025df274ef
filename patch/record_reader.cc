#include "patch/record_reader.h"

#include <bit>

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
  if (record->IsByteRecord()) {
    record->position = ReadSingle();
    record->identifier = ReadShort();
    record->offset = ReadShort();
    record->count = ReadShort();
  } else if (record->IsDisplacementRecord()) {
    record->position = ReadSingle();
    record->identifier = ReadShort();
    record->target = ReadSingle();
  }
}

int16_t RecordReader::ReadShort() {
  int16_t value = 0;
  fields_.BeginReadingStatement(file_);
  fields_.ReadShortField(&value);
  fields_.EndReadingStatement();
  Fold(static_cast<uint16_t>(value));
  return value;
}

float RecordReader::ReadSingle() {
  float value = 0;
  fields_.BeginReadingStatement(file_);
  fields_.ReadSingleField(&value);
  fields_.EndReadingStatement();
  Fold(std::bit_cast<uint32_t>(value));
  return value;
}

void RecordReader::Fold(uint32_t field) {
  fingerprint_ = (fingerprint_ ^ field) * 0x9E3779B97F4A7C15u;
  fingerprint_ ^= fingerprint_ >> 29;
}

}  // namespace morvit
