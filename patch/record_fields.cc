/*
 * Maps a record kind to the ordered table of fields that follow its head, each entry naming the
 * Record member to fill.
 */
#include "patch/record_fields.h"

namespace morvit {

namespace {

constexpr RecordField kByteRecordFields[] = {
    {"position", &Record::position, nullptr},
    {"identifier", nullptr, &Record::identifier},
    {"offset", nullptr, &Record::offset},
    {"count", nullptr, &Record::count},
};

constexpr RecordField kDisplacementRecordFields[] = {
    {"position", &Record::position, nullptr},
    {"identifier", nullptr, &Record::identifier},
    {"target", &Record::target, nullptr},
};

}  // namespace

// The span views a table that lives as long as the program, so it can be kept.
std::span<const RecordField> FieldsOfKind(int16_t kind) {
  switch (kind) {
    case kByteCheckRecord:
    case kBytePatchRecord:
      return kByteRecordFields;
    case kDisplacementCheckRecord:
    case kDisplacementPatchRecord:
      return kDisplacementRecordFields;
    default:
      // Kind 999 and unknown kinds get an empty span, so a loop over it does nothing.
      return {};
  }
}

}  // namespace morvit
