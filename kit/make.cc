// morvit-kit make ORIGINAL MODIFIED [-o DATA] [--source TEXT] [--checks N]

#include <cstdlib>

#include "kit/data_file_writer.h"
#include "kit/json.h"
#include "kit/kit_support.h"
#include "kit/patch_builder.h"
#include "kit/subcommands.h"

namespace morvit {

namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int RunMake(Invocation& in) {
  const std::string& original_name = in.arguments.operands[0];
  const std::string& modified_name = in.arguments.operands[1];
  PatchRequest request;
  request.source = in.arguments.Value("--source").value_or(BaseName(modified_name));
  request.checks = kDefaultChecks;
  if (auto checks = in.arguments.Value("--checks")) {
    char* end = nullptr;
    const long n = std::strtol(checks->c_str(), &end, 10);
    if (checks->empty() || *end != '\0' || n < 0 || n > 1000) {
      return in.Fail(kKitUsage, "--checks " + *checks + ": a whole number from 0 to 1000");
    }
    request.checks = static_cast<int>(n);
  }

  std::string original;
  std::string modified;
  std::string error;
  if (!ReadInputFile(in.platform, original_name, &original, &error) ||
      !ReadInputFile(in.platform, modified_name, &modified, &error)) {
    return in.Fail(kKitCannotRead, error);
  }
  BuiltPatch built;
  if (!BuildPatch(in.platform, original, modified, request, &built, &error)) {
    return in.Fail(kKitRefused, "no data file made: " + error);
  }
  const std::optional<std::string> output = in.arguments.Value("-o");
  if (output && !WriteOutputFile(in.platform, *output, built.text, &error)) {
    return in.Fail(kKitCannotWrite, error);
  }

  if (in.json) {
    JsonObject json;
    json.Add("original", original_name).Add("modified", modified_name);
    if (output) {
      json.Add("data", *output);
    } else {
      json.AddNull("data").Add("text", built.text);
    }
    json.Add("patch_records", built.patch_records)
        .Add("check_records", built.check_records)
        .Add("changed_bytes", built.changed_bytes);
    in.out += json.Text() + "\n";
  } else if (output) {
    in.out += *output + ": " + std::to_string(built.patch_records) + " patch records, " +
              std::to_string(built.check_records) + " check records, " +
              std::to_string(built.changed_bytes) + " changed bytes; apply with: morvit " +
              original_name + " " + *output + " 0\n";
  } else {
    in.out += built.text;
  }
  return kKitOk;
}

}  // namespace morvit
