#include "kit/loaded_patch.h"

#include "kit/json.h"
#include "kit/kit_support.h"
#include "services/files/files.h"

namespace morvit {

bool TakeDeviation(Invocation& in, size_t index, int16_t* deviation) {
  *deviation = 0;
  if (in.arguments.operands.size() <= index) return true;
  std::string error;
  if (ParseDeviation(in.arguments.operands[index], deviation, &error)) return true;
  in.Fail(kKitUsage, error);
  return false;
}

int LoadPatch(Invocation& in, const std::string& name, LoadedPatch* loaded) {
  // Read twice (here and by a dry run), a data file must be a file.
  std::string path;
  std::string error;
  if (!ResolveFileName(in.platform, name, &path, &error)) return in.Fail(kKitCannotRead, error);
  Files files(in.platform);
  loaded->data = ReadDataFile(files, name);
  const std::optional<std::string> trouble = DataFileTrouble(loaded->data);
  if (!loaded->data.opened) return in.Fail(kKitCannotRead, name + ": " + *trouble);
  if (trouble) return in.Fail(kKitRefused, name + ": " + *trouble);
  loaded->plan = PlanPatch(loaded->data);
  if (loaded->plan.fails_everywhere) {
    return in.Fail(kKitRefused, name + ": record " + std::to_string(loaded->plan.failing_record) +
                                    ": " + *loaded->plan.fails_everywhere);
  }
  return kKitOk;
}

void ReportMadePatch(Invocation& in, JsonObject json, const char* file_key,
                     const std::optional<std::string>& output, const BuiltPatch& built,
                     const std::string& summary) {
  if (!in.json) {
    in.out += output ? summary + "\n" : built.text;
    return;
  }
  if (output) {
    json.Add(file_key, *output);
  } else {
    json.AddNull(file_key).Add("text", built.text);
  }
  json.Add("patch_records", built.patch_records)
      .Add("check_records", built.check_records)
      .Add("changed_bytes", built.changed_bytes);
  in.out += json.Text() + "\n";
}

}  // namespace morvit
