/*
 * Takes short fields the inline path declines, such as blank-led ones.
 */
#include "services/input/plain_field_scan.h"

namespace morvit {

bool PlainFieldScan::TakeOtherShort(int16_t* value) {
  int16_t plain = 0;
  // FieldEnd passes nullptr through, so one test covers both failures.
  const char* const next = FieldEnd(ScanPlainShort(SkipBlanks(p_), end_, &plain));
  if (next == nullptr) return false;
  *value = plain;
  p_ = next;
  return true;
}

}  // namespace morvit
