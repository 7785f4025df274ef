// Makes the data file that turns one file into another, and proves it before
// anyone writes it: the run's own pass logic applies it in memory, must
// reach "Done" with exactly the wanted bytes, and must refuse a second run.

#ifndef MORVIT_KIT_PATCH_BUILDER_H_
#define MORVIT_KIT_PATCH_BUILDER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "services/platform/platform.h"

namespace morvit {

struct PatchRequest {
  std::string source;  // the header's first field, as it should read
  int checks = 0;      // check records to add
  // The deviation the file is for: every position is written this many
  // bytes after the place it names.
  int16_t deviation = 0;
  // The label of each byte patch record, before its number ("patch 3").
  std::string label = "patch";
};

struct BuiltPatch {
  std::string text;
  int patch_records = 0;
  int check_records = 0;
  int64_t changed_bytes = 0;
};

// False, with the reason, when the format cannot express the change (a
// shorter `after`, identical files, a change beyond the last position a data
// file names exactly) or when the proof fails.
bool BuildPatch(Platform& platform, std::string_view before, std::string_view after,
                const PatchRequest& request, BuiltPatch* built, std::string* error);

// True when `morvit TARGET DATA DEVIATION` would reach "Done" on a target of
// these bytes and leave `expected` in it, and a second run would be refused;
// otherwise false with what happened instead.
bool ProvePatch(Platform& platform, std::string_view target, std::string_view data_text,
                int16_t deviation, std::string_view expected, std::string* error);

}  // namespace morvit

#endif  // MORVIT_KIT_PATCH_BUILDER_H_
