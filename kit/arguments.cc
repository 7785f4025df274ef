/*
 * Splits a subcommand's words, in one pass from left to right, into operands, kept in order, and
 * options checked against the caller's rules. The pass stops at the first word it must refuse, so
 * after a false return the result may already hold the words before it. Results are added to what
 * the caller's object holds; nothing is cleared first.
 */
#include "kit/arguments.h"

#include <cctype>

namespace morvit {

namespace {

// Only the second character is tested: "-16", "-.5" and also "-1x" count as numbers, "-x" does
// not. The cast keeps isdigit defined for bytes above 127.
bool LooksLikeNumber(const std::string& word) {
  return word.size() >= 2 && word[0] == '-' &&
         (std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
}

const OptionRule* FindRule(const std::vector<OptionRule>& rules, const std::string& name) {
  for (const OptionRule& rule : rules) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> Arguments::Value(const std::string& name) const {
  auto found = options.find(name);
  if (found == options.end()) return std::nullopt;
  return found->second;
}

bool ParseArguments(const std::vector<std::string>& words, const std::vector<OptionRule>& rules,
                    Arguments* arguments, std::string* error) {
  bool options_ended = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Tested before "--", so a second "--" is an operand.
    if (options_ended || word.size() < 2 || word[0] != '-' || LooksLikeNumber(word)) {
      arguments->operands.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    std::string name = word;
    std::optional<std::string> value;
    const size_t equals = word.find('=');
    // Splits at the first "=": "--a=b=c" gives "b=c". "-o=x" is not split and is looked up whole.
    if (word.starts_with("--") && equals != std::string::npos) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
    }
    const OptionRule* rule = FindRule(rules, name);
    if (rule == nullptr) {
      *error = "unknown option " + name;
      return false;
    }
    if (!rule->takes_value) {
      if (value) {
        *error = "option " + name + " takes no value";
        return false;
      }
      arguments->options[name] = "";
      continue;
    }
    if (!value) {
      if (i + 1 == words.size()) {
        *error = "option " + name + " needs a value";
        return false;
      }
      // Taken whatever it looks like, even "--"; advancing i keeps the loop from reading it again.
      value = words[++i];
    }
    // A repeated option keeps its last value.
    arguments->options[name] = *value;
  }
  return true;
}

}  // namespace morvit
