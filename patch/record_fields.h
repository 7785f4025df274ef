// The fields of each record kind after its head, in the order the file
// holds them: one table that the record reader, the record log and the
// data file checker all follow, so that none of them lists a kind's fields
// of its own.

#ifndef MORVIT_PATCH_RECORD_FIELDS_H_
#define MORVIT_PATCH_RECORD_FIELDS_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "patch/record.h"

namespace morvit {

// One field: its name in messages, and the member of Record it fills.
// Exactly one of the two members is set: a page.offset value (read as a
// single-precision number) or a whole number (a short integer).
struct RecordField {
  std::string_view name;
  float Record::*single = nullptr;
  int16_t Record::*whole = nullptr;
};

inline constexpr RecordField kByteRecordFields[] = {
    {"position", &Record::position, nullptr},
    {"identifier", nullptr, &Record::identifier},
    {"offset", nullptr, &Record::offset},
    {"count", nullptr, &Record::count},
};

inline constexpr RecordField kDisplacementRecordFields[] = {
    {"position", &Record::position, nullptr},
    {"identifier", nullptr, &Record::identifier},
    {"target", &Record::target, nullptr},
};

// The fields after the head of a record of `kind`: none for the end record
// and for unknown kinds. A byte record's values follow its fields; they are
// not in the table, as their number is the record's count. Inline: every
// record's reading, logging and replay asks.
inline std::span<const RecordField> FieldsOfKind(int16_t kind) {
  switch (kind) {
    case kByteCheckRecord:
    case kBytePatchRecord:
      return kByteRecordFields;
    case kDisplacementCheckRecord:
    case kDisplacementPatchRecord:
      return kDisplacementRecordFields;
    default:
      return {};
  }
}

// Calls visit(field) for each field of a record of `kind`, in order. Over
// each kind's fixed table, so that the compiler can lay the calls out one
// by one, every member known: the record reader, the log and its replay go
// through a record's fields this way.
template <typename Visit>
inline void VisitFieldsOfKind(int16_t kind, Visit&& visit) {
  switch (kind) {
    case kByteCheckRecord:
    case kBytePatchRecord:
      for (const RecordField& field : kByteRecordFields) visit(field);
      return;
    case kDisplacementCheckRecord:
    case kDisplacementPatchRecord:
      for (const RecordField& field : kDisplacementRecordFields) visit(field);
      return;
    default:
      return;
  }
}

}  // namespace morvit

#endif  // MORVIT_PATCH_RECORD_FIELDS_H_
