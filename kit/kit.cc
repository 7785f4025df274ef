#include "kit/kit.h"

#include <span>

#include "kit/invocation.h"
#include "kit/subcommands.h"

#ifndef MORVIT_VERSION
#define MORVIT_VERSION "0.0.0"
#endif

namespace morvit {

namespace {

const std::vector<Subcommand>& Table() {
  static const std::vector<Subcommand> table = {
      {"make",
       RunMake,
       "ORIGINAL MODIFIED [-o DATA] [--source TEXT] [--checks N]",
       "write the data file that turns ORIGINAL into MODIFIED",
       {{"-o", true}, {"--output", true}, {"--source", true}, {"--checks", true}},
       2,
       2},
      {"check",
       RunCheck,
       "DATA [DEVIATION]",
       "report each problem of a data file by line and column",
       {},
       1,
       2},
      {"status",
       RunStatus,
       "TARGET DATA [DEVIATION]",
       "show what morvit would do: each record's verdict and a summary",
       {},
       2,
       3},
      {"find-deviation",
       RunFindDeviation,
       "TARGET DATA",
       "find the deviations under which the data file applies",
       {},
       2,
       2},
      {"reverse",
       RunReverse,
       "ORIGINAL DATA [DEVIATION] [-o UNDO]",
       "write the data file that undoes DATA",
       {{"-o", true}, {"--output", true}},
       2,
       3},
  };
  return table;
}

std::string Usage() {
  std::string text =
      "usage: morvit-kit [--help] [--version] SUBCOMMAND [--json] ...\n"
      "\n"
      "Makes, checks and tries patch data files for morvit; never changes a target.\n"
      "\n"
      "subcommands:\n";
  for (const Subcommand& s : Table()) {
    std::string name = s.name;
    name.resize(16, ' ');
    text += "  " + name + s.help + "\n";
  }
  text +=
      "\n"
      "Each takes --json (one JSON object on standard output) and --help.\n"
      "Exit status: 0 success (status: unpatched); 1 patched, 2 partly patched,\n"
      "3 foreign (status; find-deviation: 1 patched only, 3 none applies);\n"
      "check: 0, or the status morvit would end with (1, 3, 4); 64 usage,\n"
      "65 data file unusable or patch refused, 66 input unreadable,\n"
      "73 output unwritable.\n";
  return text;
}

std::string SubcommandUsage(const Subcommand& s) {
  return std::string("usage: morvit-kit ") + s.name + " [--json] " + s.synopsis + "\n" + s.help +
         "\n";
}

}  // namespace

std::span<const Subcommand> Subcommands() { return Table(); }

int RunKit(Platform& platform, const std::vector<std::string>& words) {
  Invocation in{platform, {}, false, {}, {}};
  int status = kKitOk;
  auto finish = [&](int result) {
    if (!in.out.empty()) platform.WriteStandardOutput(in.out);
    if (!in.err.empty()) platform.WriteStandardError(in.err);
    return result;
  };
  if (words.empty()) {
    in.err += Usage();
    return finish(kKitUsage);
  }
  const std::string& first = words[0];
  if (first == "--help" || first == "-h" || first == "help") {
    in.out += Usage();
    return finish(kKitOk);
  }
  if (first == "--version") {
    in.out += std::string("morvit-kit ") + MORVIT_VERSION + "\n";
    return finish(kKitOk);
  }
  const Subcommand* chosen = nullptr;
  for (const Subcommand& s : Table()) {
    if (first == s.name) chosen = &s;
  }
  if (chosen == nullptr) {
    in.Fail(kKitUsage, "unknown subcommand " + first + " (morvit-kit --help lists them)");
    return finish(kKitUsage);
  }
  std::vector<OptionRule> rules = chosen->options;
  rules.push_back({"--json", false});
  rules.push_back({"--help", false});
  rules.push_back({"-h", false});
  std::string error;
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (!ParseArguments(rest, rules, &in.arguments, &error)) {
    in.Fail(kKitUsage, error);
    in.err += SubcommandUsage(*chosen);
    return finish(kKitUsage);
  }
  if (in.arguments.Has("--help") || in.arguments.Has("-h")) {
    in.out += SubcommandUsage(*chosen);
    return finish(kKitOk);
  }
  // --output is the long spelling of -o.
  if (auto output = in.arguments.Value("--output")) in.arguments.options["-o"] = *output;
  const size_t operands = in.arguments.operands.size();
  if (operands < chosen->fewest_operands || operands > chosen->most_operands) {
    in.Fail(kKitUsage, std::string(chosen->name) + " takes " + chosen->synopsis);
    return finish(kKitUsage);
  }
  in.json = in.arguments.Has("--json");
  status = chosen->run(in);
  return finish(status);
}

}  // namespace morvit
