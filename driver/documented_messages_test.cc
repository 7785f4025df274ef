// Every text that morvit and morvit-kit can print, taken from the code's
// own tables and constants, must stand in the README's message table and
// in the manual pages; so must every exit status. A new message fails here
// until it is documented, and a page cannot drift from the program.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "driver/end_notice.h"
#include "driver/option_words.h"
#include "kit/invocation.h"
#include "kit/kit_messages.h"
#include "patch/run_passes.h"
#include "services/files/target_undo.h"
#include "services/runtime/error_table.h"
#include "services/runtime/output_failure_report.h"
#include "services/runtime/program_end.h"
#include "services/runtime/runtime.h"

#ifndef MORVIT_SOURCE_TREE
#error "MORVIT_SOURCE_TREE must name the source tree"
#endif

namespace morvit {
namespace {

// The error texts that no run can raise, and so are in no page: their
// numbers stand in the table because the table is the program's whole list
// of error numbers. Out of paper needs a printer, which is never opened
// (LPT1: is a bad file mode); the others are internal or a fallback.
const std::set<std::string_view> kDeliberatelyUndocumentedErrors = {
    "Out of string space",      // no part of the program raises it
    "Out of paper",             // no platform error is read as a printer out of paper
    "Bad file name or number",  // the program's own file numbers are always valid
    "File already open",        // the program never opens a file number twice
    "Unprintable error",        // the text of a number the table does not hold
};

std::string ReadSourceFile(const std::string& relative) {
  std::ifstream in(std::string(MORVIT_SOURCE_TREE) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << relative;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs of white space made one blank, none at the ends: the pages wrap
// their lines anywhere, and a few texts have two blanks inside.
std::string Collapsed(std::string_view text) {
  std::string out;
  bool blank = false;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

// Built anew by appending: g++ 12 at -O3 misreads a string replaced in
// place.
void ReplaceAll(std::string* text, std::string_view from, std::string_view to) {
  std::string result;
  size_t done = 0;
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, done)) {
    result.append(*text, done, at - done).append(to);
    done = at + from.size();
  }
  result.append(*text, done, std::string::npos);
  *text = std::move(result);
}

// A macro's arguments: words, or "quoted" words holding blanks.
std::vector<std::string> MacroArguments(std::string_view rest) {
  std::vector<std::string> arguments;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    if (i == rest.size()) break;
    std::string argument;
    if (rest[i] == '"') {
      ++i;
      while (i < rest.size() && rest[i] != '"') argument.push_back(rest[i++]);
      ++i;
    } else {
      while (i < rest.size() && rest[i] != ' ') argument.push_back(rest[i++]);
    }
    arguments.push_back(argument);
  }
  return arguments;
}

// A manual page's groff source as the reader sees its words: the font
// macros' arguments put together, each section headed by "@SECTION NAME@",
// every other request a break, the escapes undone.
std::string ManPageText(const std::string& source) {
  static const std::set<std::string_view> kJoinedWithBlanks = {"B", "I", "SM", "SB"};
  static const std::set<std::string_view> kAlternating = {"BR", "RB", "IR", "RI", "BI", "IB"};
  std::string text;
  std::istringstream lines(source);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".\\\"")) continue;
    if (!line.starts_with(".")) {
      text.append(line).append("\n");
      continue;
    }
    const size_t space = line.find(' ');
    const std::string macro = line.substr(1, space == std::string::npos ? space : space - 1);
    const std::vector<std::string> arguments =
        MacroArguments(space == std::string::npos ? "" : std::string_view(line).substr(space));
    std::string joined;
    for (const std::string& argument : arguments) {
      if (kJoinedWithBlanks.contains(macro) && !joined.empty()) joined.push_back(' ');
      joined.append(argument);
    }
    if (macro == "SH" || macro == "SS") {
      text.append("\n@SECTION ").append(joined).append("@\n");
    } else if (kJoinedWithBlanks.contains(macro) || kAlternating.contains(macro)) {
      text.append(joined).append("\n");
    } else {
      text.append("\n");
    }
  }
  for (const std::string_view quote : {"\\(lq", "\\(rq", "\\(dq"}) ReplaceAll(&text, quote, "\"");
  for (const std::string_view font : {"\\fB", "\\fI", "\\fR", "\\fP", "\\c", "\\&", "\\|"}) {
    ReplaceAll(&text, font, "");
  }
  ReplaceAll(&text, "\\-", "-");
  ReplaceAll(&text, "\\ ", " ");
  ReplaceAll(&text, "\\e", "\\");
  return text;
}

// The text from `heading` to the next heading of the same kind (`next`);
// empty, and a failure, when there is no such heading.
std::string Between(const std::string& text, const std::string& heading, const std::string& next) {
  const size_t start = text.find(heading);
  EXPECT_NE(start, std::string::npos) << "no " << heading;
  if (start == std::string::npos) return "";
  const size_t end = text.find(next, start + heading.size());
  return text.substr(start, end == std::string::npos ? end : end - start);
}

std::string ManSection(const std::string& page, const std::string& name) {
  return Collapsed(
      Between(ManPageText(ReadSourceFile(page)), "@SECTION " + name + "@", "@SECTION"));
}

std::string ReadmeSection(const std::string& heading) {
  return Collapsed(Between(ReadSourceFile("README.md"), "\n## " + heading + "\n", "\n## "));
}

// The pieces of a text that a page must show: the text cut where a name or
// a number of its own goes, each piece without the blanks around it, and
// pieces without a letter (a full stop after a name) left out.
std::vector<std::string> Pieces(const std::vector<std::string_view>& parts) {
  std::vector<std::string> pieces;
  for (const std::string_view part : parts) {
    const std::string piece = Collapsed(part);
    bool letter = false;
    for (const char c : piece) letter = letter || std::isalpha(static_cast<unsigned char>(c)) != 0;
    if (letter) pieces.push_back(piece);
  }
  return pieces;
}

// `line` cut at each `mark`: the texts around it.
std::vector<std::string_view> CutAt(std::string_view line, std::string_view mark) {
  std::vector<std::string_view> parts;
  for (size_t at = line.find(mark); at != std::string_view::npos; at = line.find(mark)) {
    parts.push_back(line.substr(0, at));
    line.remove_prefix(at + mark.size());
  }
  parts.push_back(line);
  return parts;
}

bool HasWord(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || std::isalnum(static_cast<unsigned char>(text[at - 1])) == 0;
    const size_t end = at + word.size();
    const bool ends =
        end == text.size() || std::isalnum(static_cast<unsigned char>(text[end])) == 0;
    if (starts && ends) return true;
  }
  return false;
}

// Every message of morvit, each as the pieces a page must show.
std::vector<std::vector<std::string>> MorvitMessages() {
  std::vector<std::vector<std::string>> messages;
  for (const ErrorNumber number : ErrorNumbers()) {
    const std::string_view text = ErrorText(number);
    if (!kDeliberatelyUndocumentedErrors.contains(text)) messages.push_back(Pieces({text}));
  }
  const std::string fatal = FatalMessage(FatalError{ErrorNumber::kFileNotFound, RaiseSite::Here()});
  const std::string_view file_not_found = ErrorText(ErrorNumber::kFileNotFound);
  const size_t address = fatal.find(" at address ");
  const size_t after_text = fatal.find(file_not_found) + file_not_found.size();
  messages.push_back(Pieces({std::string_view(fatal).substr(
      after_text, address + std::string_view(" at address ").size() - after_text)}));
  for (const std::string_view text : RunTexts()) messages.push_back(Pieces({text}));
  for (const std::string& line : DriverLines()) messages.push_back(Pieces({line}));
  messages.push_back(Pieces({EndPromptText()}));
  for (const EndSignal signal : kEndSignals) messages.push_back(Pieces({SignalText(signal)}));
  for (const UndoLineText& line : UndoLineTexts()) {
    messages.push_back(Pieces({line.before, line.after}));
  }
  messages.push_back(Pieces({kOutputFailureNotice}));
  const std::string unknown = RefusalLine("--WORD");
  messages.push_back(Pieces(CutAt(unknown, "--WORD")));
  const std::string not_alone = RefusalLine("--help");
  messages.push_back(Pieces(CutAt(not_alone, "--help")));
  // The status is cut off: the pages write it as N.
  const std::string notice = EndNotice("REASON", 0);
  messages.push_back(Pieces({std::string_view(notice).substr(0, notice.rfind("0)"))}));
  return messages;
}

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Letter case aside: a manual page writes a placeholder such as REASON in
// small italics.
void ExpectEveryPiece(const std::vector<std::vector<std::string>>& messages,
                      const std::string& where, const std::string& page_text) {
  ASSERT_FALSE(page_text.empty()) << where;
  const std::string text = Lowered(page_text);
  for (const std::vector<std::string>& pieces : messages) {
    ASSERT_FALSE(pieces.empty());
    for (const std::string& piece : pieces) {
      EXPECT_NE(text.find(Lowered(piece)), std::string::npos)
          << where << " does not show \"" << piece << "\" (of \"" << pieces.front() << "\")";
    }
  }
}

TEST(DocumentedMessagesTest, ManPageTextUndoesTheEscapes) {
  EXPECT_EQ(Collapsed(ManPageText(".SH DIAGNOSTICS\n"
                                  ".B Bad data file; aborting attempt......\n"
                                  "\\(lq Wrong\\-file\\(rq \\fBx\\fP, \\e\n"
                                  ".IB undofile \" is kept.\"\n"
                                  ".BR \\-\\-help \" | \" \\-\\-version\n")),
            "@SECTION DIAGNOSTICS@ Bad data file; aborting attempt...... \" Wrong-file\" x, \\ "
            "undofile is kept. --help | --version");
}

TEST(DocumentedMessagesTest, EveryMessageOfMorvitIsInTheReadmesTable) {
  ExpectEveryPiece(MorvitMessages(), "README.md's Messages", ReadmeSection("Messages"));
}

TEST(DocumentedMessagesTest, EveryMessageOfMorvitIsInItsManualPage) {
  ExpectEveryPiece(MorvitMessages(), "morvit(1)'s DIAGNOSTICS",
                   ManSection("man/morvit.1", "DIAGNOSTICS"));
}

TEST(DocumentedMessagesTest, UndocumentedErrorsAreInTheTableAndInNoPage) {
  std::set<std::string_view> in_table;
  for (const ErrorNumber number : ErrorNumbers()) in_table.insert(ErrorText(number));
  // The first cells of the README's message tables: the messages.
  std::string readme_messages;
  std::istringstream rows(Between(ReadSourceFile("README.md"), "\n## Messages\n", "\n## "));
  for (std::string row; std::getline(rows, row);) {
    if (row.starts_with("| ")) readme_messages.append(row.substr(0, row.find(" | "))).append("\n");
  }
  const std::string man_page = ManSection("man/morvit.1", "DIAGNOSTICS");
  for (const std::string_view text : kDeliberatelyUndocumentedErrors) {
    EXPECT_TRUE(in_table.contains(text)) << text << " is no longer in the error table";
    std::string quoted = "\"";
    quoted.append(text).append("\"");
    EXPECT_EQ(readme_messages.find(quoted), std::string::npos)
        << text << " is in the README's table after all";
    EXPECT_FALSE(HasWord(man_page, std::string(text))) << text << " is in morvit(1) after all";
  }
}

TEST(DocumentedMessagesTest, EveryExitStatusOfMorvitIsDocumented) {
  std::set<int> statuses = {kOptionWordStatus};
  for (const EndReason reason :
       {EndReason::kDone, EndReason::kWrongFile, EndReason::kUsage, EndReason::kBadDataFile,
        EndReason::kFatalError, EndReason::kStartUpFailure, EndReason::kForeignUndoFile,
        EndReason::kTargetInUse}) {
    statuses.insert(ExitStatus(reason));
  }
  for (const EndSignal signal : kEndSignals) statuses.insert(SignalExitStatus(signal));
  const std::string readme = ReadmeSection("Exit status");
  const std::string man_page = ManSection("man/morvit.1", "EXIT STATUS");
  for (const int status : statuses) {
    const std::string number = std::to_string(status);
    EXPECT_TRUE(HasWord(readme, number)) << "README.md's Exit status lacks " << number;
    EXPECT_TRUE(HasWord(man_page, number)) << "morvit(1)'s EXIT STATUS lacks " << number;
  }
}

TEST(DocumentedMessagesTest, EveryExitStatusOfTheKitIsDocumented) {
  std::set<int> statuses(std::begin(kKitStatuses), std::end(kKitStatuses));
  // check ends with the status morvit would end with.
  for (const EndReason reason :
       {EndReason::kDone, EndReason::kWrongFile, EndReason::kBadDataFile, EndReason::kFatalError}) {
    statuses.insert(ExitStatus(reason));
  }
  const std::string man_page = ManSection("man/morvit-kit.1", "EXIT STATUS");
  const std::string readme = ReadmeSection("Making and checking patches");
  for (const int status : statuses) {
    const std::string number = std::to_string(status);
    EXPECT_TRUE(HasWord(man_page, number)) << "morvit-kit(1)'s EXIT STATUS lacks " << number;
    // The statuses of one subcommand are told with it; those common to all
    // in one list.
    if (status >= kKitUsage) {
      EXPECT_TRUE(HasWord(readme, number)) << "README.md's morvit-kit part lacks " << number;
    }
  }
}

TEST(DocumentedMessagesTest, EveryFixedMessageOfTheKitIsDocumented) {
  std::vector<std::vector<std::string>> messages;
  for (const std::string_view text : KitFixedMessages()) messages.push_back(Pieces({text}));
  ExpectEveryPiece(messages, "README.md's Messages", ReadmeSection("Messages"));
  ExpectEveryPiece(messages, "morvit-kit(1)'s DIAGNOSTICS",
                   ManSection("man/morvit-kit.1", "DIAGNOSTICS"));
}

}  // namespace
}  // namespace morvit
