// morvit-kit check DATA [DEVIATION]: each problem of a data file with its
// line, column and record: errors for what would stop morvit under the
// deviation (0 by default) on a target the file fits, warnings for what it
// reads but probably not as meant.

#include "kit/data_file_check.h"
#include "kit/json.h"
#include "kit/kit_support.h"
#include "kit/loaded_patch.h"
#include "kit/shown_text.h"
#include "kit/subcommands.h"

namespace morvit {

int RunCheck(Invocation& in) {
  // The first operand must be present: nothing here tests the count. It is the name as typed,
  // which the reports show instead of the resolved path.
  const std::string& name = in.arguments.operands[0];
  int16_t deviation = 0;
  if (!TakeDeviation(in, 1, &deviation)) return kKitUsage;
  std::string path;
  std::string bytes;
  std::string error;
  if (!ResolveFileName(in.platform, name, &path, &error) ||
      !ReadInputFile(in.platform, path, &bytes, &error)) {
    return in.Fail(kKitCannotRead, error);
  }
  if (const int status = RefuseIfNotText(in, name, bytes); status != kKitOk) return status;
  // The bytes give the problems their lines and columns, while CheckDataFile reads the file again
  // by name for its trial runs. Both readings must see the same contents, or places and verdicts
  // would not belong together.
  const CheckReport report = CheckDataFile(in.platform, name, bytes, deviation);
  if (in.json) {
    std::vector<std::string> problems;
    for (const Problem& p : report.problems) {
      problems.push_back(JsonObject()
                             .Add("severity", p.error ? "error" : "warning")
                             .Add("line", p.line)
                             .Add("column", p.column)
                             .Add("record", p.record)
                             .Add("field", p.field)
                             .Add("message", p.message)
                             .Text());
    }
    in.out += JsonObject()
                  .Add("data", name)
                  .Add("deviation", deviation)
                  .Add("status", report.status)
                  .Add("errors", report.errors)
                  .Add("warnings", report.warnings)
                  .AddRaw("problems", JsonArray(problems))
                  .Text() +
              "\n";
    // The status is that of the run foreseen, not a count of problems, so a file with warnings
    // alone returns 0. Returning here keeps the text report out of the JSON output.
    return report.status;
  }
  for (const Problem& p : report.problems) {
    // Record 0 stands for the header, and an empty field name leaves no gap: "patch.dat:3:1:
    // error: record 1 kind: ..." but "patch.dat:4:1: error: header: ...".
    in.out += ShownText(name) + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) +
              ": " + (p.error ? "error" : "warning") + ": " +
              (p.record == 0 ? std::string("header") : "record " + std::to_string(p.record)) +
              (p.field.empty() ? "" : " " + p.field) + ": " + p.message + "\n";
  }
  auto count = [](int n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
  };
  // Written even when there are no problems, so a clean file still gives one line.
  in.out += ShownText(name) + ": " + count(report.errors, "error") + ", " +
            count(report.warnings, "warning") + "\n";
  return report.status;
}

}  // namespace morvit
