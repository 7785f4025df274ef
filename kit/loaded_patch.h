// What status, find-deviation and reverse begin with: the deviation
// operand, and the data file read whole and planned, or the failure each
// of them reports the same way.

#ifndef MORVIT_KIT_LOADED_PATCH_H_
#define MORVIT_KIT_LOADED_PATCH_H_

#include <cstdint>
#include <optional>
#include <string>

#include "kit/invocation.h"
#include "kit/json.h"
#include "kit/patch_builder.h"
#include "kit/patch_plan.h"
#include "patch/data_file.h"

namespace morvit {

// The plan points into the data file's records: keep the two together.
struct LoadedPatch {
  DataFile data;
  PatchPlan plan;
};

// The deviation from operand `index`, 0 when there is none. False, with the
// message added, when morvit would refuse it.
bool TakeDeviation(Invocation& in, size_t index, int16_t* deviation);

// Reads and plans the data file `name`. Returns kKitOk, or the status of the
// failure it has reported: a file that cannot be read, or one that morvit
// would not read through or that no deviation can apply.
int LoadPatch(Invocation& in, const std::string& name, LoadedPatch* loaded);

// What make and reverse print once the data file is made and, with -o,
// written: `json` holds the subcommand's own fields; `file_key` names the
// field of the file written; `summary` is the line for -o without --json.
void ReportMadePatch(Invocation& in, JsonObject json, const char* file_key,
                     const std::optional<std::string>& output, const BuiltPatch& built,
                     const std::string& summary);

}  // namespace morvit

#endif  // MORVIT_KIT_LOADED_PATCH_H_
