// The subcommands of morvit-kit, one file each, and their table: the words
// each takes, its line of help and its fuller --help.

#ifndef MORVIT_KIT_SUBCOMMANDS_H_
#define MORVIT_KIT_SUBCOMMANDS_H_

#include <span>
#include <string>
#include <vector>

#include "kit/arguments.h"
#include "kit/invocation.h"

namespace morvit {

int RunMake(Invocation& in);
int RunCheck(Invocation& in);
int RunStatus(Invocation& in);
int RunFindDeviation(Invocation& in);
int RunReverse(Invocation& in);
int RunShow(Invocation& in);

struct Subcommand {
  const char* name;
  int (*run)(Invocation&);
  const char* synopsis;  // the words after the name
  const char* help;      // one line
  // For SUBCOMMAND --help: its operands and options, one a line, then its
  // exit statuses.
  const char* details;
  std::vector<OptionRule> options;  // besides --json and --help
  size_t fewest_operands;
  size_t most_operands;
  // The first this many operands name files read whole, where "-" is
  // standard input (the rest: a deviation).
  size_t file_operands = 0;
};

std::span<const Subcommand> Subcommands();

}  // namespace morvit

#endif  // MORVIT_KIT_SUBCOMMANDS_H_
