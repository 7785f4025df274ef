/*
 * Takes one morvit-kit command line from its words to its exit status. Table describes the
 * subcommands, and the help texts, the option rules, the operand limits and the choice of files to
 * hold come from it. RunKit picks an entry, parses the remaining words, prepares the file operands
 * and runs the subcommand over two layers: a recorder of opened files on top of the held inputs,
 * on top of the real platform. Output text gathers in an Invocation and is written at the end by
 * `finish`, which can still turn a success into a failure.
 */
#include "kit/kit.h"

#include <algorithm>
#include <span>

#include "kit/data_file_output.h"
#include "kit/file_read_recorder.h"
#include "kit/held_inputs.h"
#include "kit/invocation.h"
#include "kit/json.h"
#include "kit/kit_messages.h"
#include "kit/kit_support.h"
#include "kit/subcommands.h"
#include "services/platform/whole_file.h"

#ifndef MORVIT_VERSION
// Stands in when the build defines no version.
#define MORVIT_VERSION "0.0.0"
#endif

namespace morvit {

namespace {

// The numbers that close an entry are the fewest operands, the most, and how many of the first
// ones are files. For check they are 1, 2 and 1: DATA may be followed by a DEVIATION, which is
// then not taken for a file name. An option marked true takes a value. The table is built at the
// first call and lives until the program ends, so pointers into it stay good.
const std::vector<Subcommand>& Table() {
  static const std::vector<Subcommand> table = {
      {"make",
       RunMake,
       "ORIGINAL MODIFIED [-o DATA] [--source TEXT] [--checks N]",
       "write the data file that turns ORIGINAL into MODIFIED",
       "  -o, --output DATA  write the data file there (renamed into place)\n"
       "                     instead of to standard output\n"
       "  --source TEXT      the header's source text (default: MODIFIED's name)\n"
       "  --checks N         byte check records at unchanged bytes (default 4)\n"
       "  --json             one JSON object on standard output\n"
       "exit status: 0 made; 64 usage; 65 no patch can be made; 66 an input\n"
       "unreadable; 73 the output unwritable\n",
       {{"-o", true}, {"--output", true}, {"--source", true}, {"--checks", true}},
       2,
       2,
       2},
      {"check",
       RunCheck,
       "DATA [DEVIATION]",
       "report each problem of a data file by line and column",
       "  DEVIATION  judge the file for this deviation (default 0)\n"
       "  --json     one JSON object on standard output\n"
       "exit status: 0 morvit applies the file to a target it fits (there may be\n"
       "warnings); 1, 3 or 4 the status morvit would end with; 64 usage; 65 not a\n"
       "data file; 66 unreadable\n",
       {},
       1,
       2,
       1},
      {"show",
       RunShow,
       "DATA [DEVIATION]",
       "list what a data file changes, without a target",
       "  DEVIATION  place the records by this deviation (default 0)\n"
       "  --json     one JSON object on standard output\n"
       "Each record: its number, kind, position as written and the byte under the\n"
       "deviation, and identifier; then each byte it writes as `cmp -l` prints a\n"
       "difference: the byte's position (decimal, from 1), the old byte and the new\n"
       "one (octal); the old byte is the identifier where the record names that\n"
       "byte, else \"?\".\n"
       "exit status: 0 listed; 64 usage; 65 a data file morvit does not read through;\n"
       "66 unreadable\n",
       {},
       1,
       2,
       1},
      {"status",
       RunStatus,
       "TARGET DATA [DEVIATION]",
       "show what morvit would do: each record's verdict and a summary",
       "  DEVIATION  as morvit's third argument (default 0)\n"
       "  --json     one JSON object on standard output\n"
       "exit status: 0 unpatched; 1 patched; 2 partly patched; 3 foreign; 64 usage;\n"
       "65 the data file unusable; 66 an input unreadable; 75 a run of morvit is\n"
       "changing the target\n",
       {},
       2,
       3,
       2},
      {"find-deviation",
       RunFindDeviation,
       "TARGET DATA",
       "find the deviations under which the data file applies",
       "  --json  one JSON object on standard output\n"
       "exit status: 0 a deviation applies the patch; 1 none does, but the target\n"
       "is patched under one; 3 neither; 64 usage; 65 the data file unusable;\n"
       "66 an input unreadable; 75 a run of morvit is changing the target\n",
       {},
       2,
       2,
       2},
      {"reverse",
       RunReverse,
       "ORIGINAL DATA [DEVIATION] [-o UNDO]",
       "write the data file that undoes DATA",
       "  DEVIATION       the deviation DATA is applied with (default 0)\n"
       "  -o, --output UNDO  write the undo file there instead of to standard output\n"
       "  --json          one JSON object on standard output\n"
       "exit status: 0 made; 64 usage; 65 no undo file can be made; 66 an input\n"
       "unreadable; 73 the output unwritable; 75 a run of morvit is changing\n"
       "ORIGINAL\n",
       {{"-o", true}, {"--output", true}},
       2,
       3,
       2},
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
    // Pads the name to a column of 16, and would cut a longer one. "find-deviation" has 14
    // letters, which leaves two spaces before its help.
    name.resize(16, ' ');
    text += "  " + name + s.help + "\n";
  }
  text +=
      "\n"
      "Each takes --json (one JSON object on standard output) and --help.\n"
      "A file operand - is standard input; -o - (or no -o) is standard output.\n"
      "Exit status: 0 success (status: unpatched); 1 patched, 2 partly patched,\n"
      "3 foreign (status; find-deviation: 1 patched only, 3 none applies);\n"
      "check: 0, or the status morvit would end with (1, 3, 4); 64 usage,\n"
      "65 data file unusable or patch refused, 66 input unreadable,\n"
      "73 output unwritable or refused (standard output included), 75 the target\n"
      "in use by a run of morvit (status, find-deviation, reverse).\n";
  return text;
}

// Printed after a message about bad words, and also the beginning of SubcommandHelp.
std::string SubcommandUsage(const Subcommand& s) {
  return std::string("usage: morvit-kit ") + s.name + " [--json] " + s.synopsis + "\n" + s.help +
         "\n";
}

std::string SubcommandHelp(const Subcommand& s) {
  std::string text = SubcommandUsage(s);
  text.append("\n").append(s.details);
  return text;
}

// --json anywhere among the words before "--": the words may be wrong, but
// the caller asked for JSON.
bool AsksForJson(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word == "--") break;
    if (word == "--json") return true;
  }
  return false;
}

}  // namespace

std::span<const Subcommand> Subcommands() { return Table(); }

int RunKit(Platform& platform, const std::vector<std::string>& words) {
  // `json` is a first guess from the raw words, so that a failure before or during parsing can
  // already be reported as JSON.
  Invocation in{platform, {}, AsksForJson(words), {}, {}, nullptr, {}};
  // The files the subcommand read, once it ran.
  const std::vector<FileRead>* files_read = nullptr;
  // Every exit goes through here: standard output is written, and checked,
  // before the messages; never into a file the subcommand read (`>> a`).
  auto finish = [&](int result) {
    // A failure with --json is one JSON object too; the message also goes
    // to standard error.
    if (in.json && result >= kKitUsage && in.out.empty()) {
      // Statuses below 64 are verdicts, not failures, so they get no error object. Text already in
      // `out` is left alone, as a second object after it would break the promise of one.
      in.out = JsonObject().Add("error", in.error).Add("status", result).Text() + "\n";
    }
    std::string error;
    // `files_read` is null until a subcommand has run, so help, the version and usage errors skip
    // this check.
    if (!in.out.empty() && files_read != nullptr &&
        !CheckStandardOutput(platform, *files_read, &error)) {
      // The text is dropped here, even with --json: standard output is one of the inputs, so the
      // message goes to standard error only.
      result = in.Fail(kKitCannotWrite, error + std::string(kNothingWritten));
    } else if (!in.out.empty()) {
      const PlatformError failure = WriteStandardOutputWhole(platform, in.out);
      if (!failure.ok()) {
        // Replaces the subcommand's own status: a make that wrote its data file still ends with 73
        // when its report cannot be written.
        result = in.Fail(kKitCannotWrite,
                         "standard output: cannot be written: " + DescribePlatformError(failure));
      }
    }
    // Comes last because the steps before it may add a message.
    if (!in.err.empty()) platform.WriteStandardError(in.err);
    return result;
  };
  if (words.empty()) {
    // Set directly and not through Fail, so standard error shows the usage alone while --json
    // still has a message to give.
    in.error = "no subcommand given";
    in.err += Usage();
    return finish(kKitUsage);
  }
  const std::string& first = words[0];
  // The first word alone decides what runs: in "--json check a.dat" the word "--json" is looked up
  // as a subcommand and refused.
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
    in.Fail(kKitUsage, "unknown subcommand " + first + std::string(kUnknownSubcommandHint));
    return finish(kKitUsage);
  }
  // A copy, as the table is constant and the options common to all subcommands are added to it.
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
  // Answered before the operands are counted, so that "status --help" works without any.
  if (in.arguments.Has("--help") || in.arguments.Has("-h")) {
    in.out += SubcommandHelp(*chosen);
    return finish(kKitOk);
  }
  // --output is the long spelling of -o.
  if (auto output = in.arguments.Value("--output")) in.arguments.options["-o"] = *output;
  const size_t operands = in.arguments.operands.size();
  if (operands < chosen->fewest_operands || operands > chosen->most_operands) {
    in.Fail(kKitUsage, std::string(chosen->name) + " takes " + chosen->synopsis);
    return finish(kKitUsage);
  }
  // The parsed words now replace the first guess, which could not tell the flag from an option's
  // value.
  in.json = in.arguments.Has("--json");

  // "-" (standard input) and named pipes among the files: read here once
  // and held, for a subcommand that reads a file twice.
  std::vector<std::string> files(
      in.arguments.operands.begin(),
      in.arguments.operands.begin() + std::min(chosen->file_operands, operands));
  // Declared before the recorder that is built on it, and so destroyed after it.
  HeldInputPlatform held(platform);
  int refused = kKitOk;
  // On a refusal the subcommand does not run, and the status and message come from
  // HoldOnceOnlyInputs.
  if (!HoldOnceOnlyInputs(platform, files, &held, &refused, &error)) {
    in.Fail(refused, error);
    return finish(refused);
  }
  // Lies over the held layer so that openings of held inputs are recorded too, with the status
  // that layer reports. With "make - b <a" the entry for "-" then carries the identity of a, and
  // an output that is a can be recognised.
  FileReadRecorder recorder(held);
  // A second Invocation is needed because `platform` is a reference and `in` is bound to the real
  // one. The arguments are moved out, so `in.arguments` must not be used from here on.
  Invocation run{recorder, std::move(in.arguments), in.json, {}, {}, &recorder.files_read(), {}};
  const int status = chosen->run(run);
  // Turns on the check of standard output in `finish`. The list belongs to `recorder`, which is
  // still alive when `finish` runs in the return statement.
  files_read = &recorder.files_read();
  // Brought back into `in`, since `finish` looks only there; `error` is needed for the JSON object
  // of a failure.
  in.out += run.out;
  in.err += run.err;
  in.error = run.error;
  return finish(status);
}

}  // namespace morvit
