/*
 * Runs the program's body in a fixed order: banner, arguments, deviation, passes, "Done". With too
 * few arguments it shows the usage text and ends before any file name is used. UsageReason and
 * DriverLines build their strings from the same constants that are printed, so a change of wording
 * reaches both the screen and their callers.
 */
#include "driver/driver.h"

#include <algorithm>
#include <string_view>

#include "patch/deviation_argument.h"
#include "patch/run_passes.h"
#include "services/runtime/program_end.h"

namespace morvit {

namespace {

constexpr std::string_view kTitle = " Morvit";
constexpr std::string_view kNotice = "Written by the Morvit Data Desk, 1994";
static_assert(kNotice.size() == 37);
constexpr std::string_view kRequirement = " requires three command line arguments:";
constexpr std::string_view kArgumentList = " [outfile] [datafile] [deviation] <enter>";
constexpr std::string_view kBannerDots = "........";
constexpr std::string_view kDone = "Done";

void PrintUsage(Console& console) {
  using enum PrintSeparator;
  console.PrintText("        ", kSemicolon);
  console.PrintText(kTitle, kSemicolon);
  console.PrintText(kRequirement, kLineEnd);
  console.PrintText("", kLineEnd);
  console.PrintText("        ", kSemicolon);
  console.PrintText(kTitle, kSemicolon);
  console.PrintText(kArgumentList, kLineEnd);
  console.PrintText("", kLineEnd);
}

}  // namespace

std::string UsageReason() {
  std::string reason(kTitle);
  reason += kRequirement;
  return reason;
}

std::vector<std::string> DriverLines() {
  std::string banner(kTitle);
  banner.append(kBannerDots).append(kNotice);
  std::string arguments(kTitle);
  arguments.append(kArgumentList);
  return {banner, UsageReason(), arguments, std::string(kDone)};
}

void SplitCommandLine(const std::vector<std::string>& words, int* count,
                      std::vector<std::string>* arguments, int maximum) {
  *count = 0;
  arguments->clear();
  arguments->reserve(std::min(words.size(), static_cast<size_t>(std::max(maximum, 0))));
  for (const std::string& word : words) {
    // Tested before the push, so a maximum of 0 takes nothing. With a maximum of 3, five words
    // leave `count` at 3 and the last two unread.
    if (*count == maximum) break;
    arguments->push_back(word);
    ++*count;
  }
}

void RunDriver(Console& console, Files& files, const std::vector<std::string>& words) {
  using enum PrintSeparator;
  console.ClearScreen();
  PatchRun run(console, files);  // its record counter starts at 0 here
  console.PrintText(kTitle, kSemicolon);
  console.PrintText(kBannerDots, kSemicolon);
  console.PrintText(kNotice, kLineEnd);
  console.PrintText("", kLineEnd);
  console.PrintText("", kLineEnd);

  int count = 0;
  std::vector<std::string> arguments;
  SplitCommandLine(words, &count, &arguments, kMaximumArgumentCount);
  // Guards the indexes 0 to 2 below, and relies on EndProgram not returning.
  if (count < 3) {
    PrintUsage(console);
    EndProgram(EndReason::kUsage);
  }
  const std::string& target_name = arguments[0];
  const std::string& data_name = arguments[1];
  // Converted before RunPasses, so that a deviation that does not fit ends the run with no file
  // opened or created.
  int16_t deviation = DeviationOfArgument(arguments[2]);

  run.RunPasses(target_name, data_name, deviation);

  console.MoveCursor(6, 2);
  // Padded to 4 + 63 = 67 characters, which overwrites longer text left on that line.
  console.PrintText(std::string(kDone).append(63, ' '), kLineEnd);
  EndProgram(EndReason::kDone);
}

}  // namespace morvit
