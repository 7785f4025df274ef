// Words of the command line that begin with "--". The program reads its
// three words as it always has and takes no options; but a word such as
// --dry-run, read as a file name or as the deviation 0, would have a run
// patch its target for real. So any such word, in any place, ends the
// program before anything is opened or shown, with one line on standard
// error and the status 64 (EX_USAGE of <sysexits.h>). Only a lone --help
// or --version is answered, on standard output, with the status 0.

#ifndef MORVIT_DRIVER_OPTION_WORDS_H_
#define MORVIT_DRIVER_OPTION_WORDS_H_

#include <optional>
#include <string>
#include <vector>

#include "services/platform/platform.h"

namespace morvit {

inline constexpr int kOptionWordStatus = 64;

enum class OptionAnswer {
  kNone,     // no word begins with "--": the run goes on
  kHelp,     // "--help" alone
  kVersion,  // "--version" alone
  kRefused,  // another "--" word, or --help or --version among other words
};

struct OptionVerdict {
  OptionAnswer answer = OptionAnswer::kNone;
  // The first word beginning with "--", for kRefused.
  std::string word;
};

OptionVerdict JudgeOptionWords(const std::vector<std::string>& words);

// What is written for each answer: the help and the version line for
// standard output, the refusal's line for standard error.
std::string HelpText();
std::string VersionText();
std::string RefusalLine(const std::string& word);

// Writes the answer the words call for and returns the exit status;
// nothing, having written nothing, when no word begins with "--".
std::optional<int> AnswerOptionWords(Platform& platform, const std::vector<std::string>& words);

}  // namespace morvit

#endif  // MORVIT_DRIVER_OPTION_WORDS_H_
