// The words of one subcommand: its options and the rest, the operands.
//
// An option is a word beginning with "-" that the subcommand names, written
// "--name VALUE", "--name=VALUE" or, for one-letter names, "-o VALUE"; a
// flag takes no value. "--" ends the options. A lone "-" is an operand, and
// so is a negative number such as "-16", so that a deviation can be given
// without "--".

#ifndef MORVIT_KIT_ARGUMENTS_H_
#define MORVIT_KIT_ARGUMENTS_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvit {

struct OptionRule {
  std::string name;  // "--checks", "-o"
  bool takes_value = false;
};

struct Arguments {
  std::vector<std::string> operands;
  // By option name as the rules spell it; flags map to "".
  std::map<std::string, std::string> options;

  bool Has(const std::string& name) const { return options.contains(name); }
  std::optional<std::string> Value(const std::string& name) const;
};

// False, with a message in `error`, for an unknown option or a missing value.
bool ParseArguments(const std::vector<std::string>& words, const std::vector<OptionRule>& rules,
                    Arguments* arguments, std::string* error);

}  // namespace morvit

#endif  // MORVIT_KIT_ARGUMENTS_H_
