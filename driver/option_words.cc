/*
 * Decides from the command words alone whether a run may go on, and answers in its place when it
 * may not. AnswerOptionWords takes the verdict of JudgeOptionWords, turns it into one text and one
 * write through the platform, and returns the exit status; an empty result is the caller's sign to
 * carry on. No state is kept between calls, and the texts are built without the platform.
 */
#include "driver/option_words.h"

#include <string_view>

// Set by the build from the project's version, as for morvit-kit.
#ifndef MORVIT_VERSION
#define MORVIT_VERSION "0.0.0"
#endif

namespace morvit {

namespace {

constexpr std::string_view kDryRunHint =
    "for a dry run: morvit-kit status TARGET DATAFILE DEVIATION";

// Two dashes are needed: a word such as -5 passes as an ordinary one, while a bare "--" counts as
// an option word.
bool IsOptionWord(const std::string& word) { return word.starts_with("--"); }

// The word as the line shows it: a control character would break the line.
std::string Shown(const std::string& word) {
  std::string shown;
  for (const char c : word) {
    // Where char is signed, a byte from 0x80 up would be negative and so fall below the space.
    // Unsigned, 0xC3 is 195 and is kept, while a tab (9) becomes '?'.
    const auto byte = static_cast<unsigned char>(c);
    shown.push_back(byte < ' ' || byte == 0x7F ? '?' : c);
  }
  return shown;
}

}  // namespace

OptionVerdict JudgeOptionWords(const std::vector<std::string>& words) {
  // The first option word settles the verdict: for "a --x --help" the word reported is --x.
  for (const std::string& word : words) {
    if (!IsOptionWord(word)) continue;
    if (words.size() == 1 && word == "--help") return {OptionAnswer::kHelp, word};
    if (words.size() == 1 && word == "--version") return {OptionAnswer::kVersion, word};
    return {OptionAnswer::kRefused, word};
  }
  // Reached for an empty list too; the default verdict is kNone.
  return {};
}

std::string HelpText() {
  return "usage: morvit TARGET DATAFILE DEVIATION\n"
         "       morvit --help | --version\n"
         "\n"
         "Changes bytes of TARGET as the patch data file DATAFILE lists them, once\n"
         "every identifier it names has been found in TARGET; a TARGET that is not\n"
         "the file the patch was made for, or is patched already, is left as it was.\n"
         "\n"
         "  TARGET     the file to change\n"
         "  DATAFILE   the patch data file; KYBD: reads it from the keyboard (typed\n"
         "             once for each pass), COM1: or COM2: from a serial port\n"
         "  DEVIATION  a whole number subtracted from every position; 0 for none\n"
         "\n"
         "morvit takes no options: any other word beginning with \"--\" ends it with\n"
         "nothing opened (status 64). To see what a run would do, writing nothing:\n"
         "  morvit-kit status TARGET DATAFILE DEVIATION\n"
         "\n"
         "Exit status: 0 done; 1 wrong file or already modified; 2 fewer than three\n"
         "words; 3 bad data file; 4 a fatal error; 5 could not start; 64 an option\n"
         "word; 128 + N signal N ended the run. With standard output redirected,\n"
         "every end but done is also told in one line on standard error.\n"
         "See man morvit.\n";
}

std::string VersionText() { return std::string("morvit ") + MORVIT_VERSION + "\n"; }

std::string RefusalLine(const std::string& word) {
  std::string line = "morvit: ";
  // JudgeOptionWords refuses these two only in company, so calling them unknown would mislead.
  if (word == "--help" || word == "--version") {
    line.append(word).append(" must be the only word");
  } else {
    line.append("unknown option ").append(Shown(word));
  }
  line.append("; nothing was done (").append(kDryRunHint).append(")\n");
  return line;
}

std::optional<int> AnswerOptionWords(Platform& platform, const std::vector<std::string>& words) {
  const OptionVerdict verdict = JudgeOptionWords(words);
  switch (verdict.answer) {
    case OptionAnswer::kNone:
      return std::nullopt;
    case OptionAnswer::kHelp:
      platform.WriteStandardOutput(HelpText());
      return 0;
    case OptionAnswer::kVersion:
      platform.WriteStandardOutput(VersionText());
      return 0;
    case OptionAnswer::kRefused:
      break;
  }
  platform.WriteStandardError(RefusalLine(verdict.word));
  return kOptionWordStatus;
}

}  // namespace morvit
