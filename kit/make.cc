// morvit-kit make ORIGINAL MODIFIED [-o DATA] [--source TEXT] [--checks N]

#include <cstdlib>

#include "kit/data_file_output.h"
#include "kit/data_file_writer.h"
#include "kit/json.h"
#include "kit/kit_support.h"
#include "kit/loaded_patch.h"
#include "kit/patch_builder.h"
#include "kit/subcommands.h"

namespace morvit {

namespace {

// "dir/new.bin" gives "new.bin"; a path without a slash comes back whole.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Needs both operands present, since they are taken by index without a test here.
int RunMake(Invocation& in) {
  const std::string& original_name = in.arguments.operands[0];
  const std::string& modified_name = in.arguments.operands[1];
  PatchRequest request;
  request.source = in.arguments.Value("--source").value_or(BaseName(modified_name));
  request.checks = kDefaultChecks;
  if (auto checks = in.arguments.Value("--checks")) {
    char* end = nullptr;
    const long n = std::strtol(checks->c_str(), &end, 10);
    // An empty value needs its own test, because strtol would return 0 with `end` at the
    // terminator. "12x" stops at the x and is refused, and a number too large for long comes back
    // as the largest or smallest long, which the range refuses.
    if (checks->empty() || *end != '\0' || n < 0 || n > 1000) {
      return in.Fail(kKitUsage, "--checks " + *checks + ": a whole number from 0 to 1000");
    }
    request.checks = static_cast<int>(n);
  }
  std::string error;
  DataFileOutput output;
  // The output is chosen before any input is read, so an unusable -o is reported first.
  if (!ChooseDataFileOutput(in.platform, in.arguments.Value("-o"), &output, &error)) {
    return in.Fail(kKitCannotWrite, error);
  }

  std::string original;
  std::string modified;
  if (!ReadInputFile(in.platform, original_name, &original, &error) ||
      !ReadInputFile(in.platform, modified_name, &modified, &error)) {
    return in.Fail(kKitCannotRead, error);
  }
  BuiltPatch built;
  // BuildPatch includes the proof, so PutDataFile below gets only text that has passed it.
  if (!BuildPatch(in.platform, original, modified, request, &built, &error)) {
    return in.Fail(kKitRefused, "no data file made: " + error);
  }
  DataFileWritten written;
  if (const int status = PutDataFile(in, output, built.text, &written); status != kKitOk) {
    return status;
  }

  std::string summary = output.name + ": " + std::to_string(built.patch_records) +
                        " patch records, " + std::to_string(built.check_records) +
                        " check records, " + std::to_string(built.changed_bytes) + " changed bytes";
  if (written.ordinary_file) {
    summary += "; apply with: morvit " + TargetWordForHint(in, original_name, "ORIGINAL") + " " +
               ShellQuoted(output.name) + " 0";
  }
  // For standard output no name is passed, which makes ReportMadePatch give the text in place of
  // the summary.
  ReportMadePatch(in, JsonObject().Add("original", original_name).Add("modified", modified_name),
                  "data",
                  output.standard_output ? std::nullopt : std::optional<std::string>(output.name),
                  built, summary);
  return kKitOk;
}

}  // namespace morvit
