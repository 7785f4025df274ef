// The program after start-up: the banner, the arguments, the usage text,
// the deviation, the two passes and the closing "Done".

#ifndef MORVIT_DRIVER_DRIVER_H_
#define MORVIT_DRIVER_DRIVER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "services/console/console.h"
#include "services/files/files.h"
#include "services/platform/platform.h"

namespace morvit {

inline constexpr int kMaximumArgumentCount = 3;

// Takes at most `maximum` of the words the program received into
// `arguments` (numbered from 0) and sets `count`. Later words are ignored.
void SplitCommandLine(const std::vector<std::string>& words, int* count,
                      std::vector<std::string>* arguments, int maximum);

// The first line of the usage text, which says why a run shows it, as it
// stands on the screen but for the blanks before it.
std::string UsageReason();

// The lines the driver shows, as they stand on the screen but for the
// blanks before them: the banner, the two of the usage text, and "Done".
std::vector<std::string> DriverLines();

// Never returns: ends through EndProgram or a fatal error.
[[noreturn]] void RunDriver(Console& console, Files& files, const std::vector<std::string>& words);

// The whole program over a platform: start-up, the driver and the end.
// `words` are the arguments after the program's name. Returns the exit
// status.
int RunMorvit(Platform& platform, const std::vector<std::string>& words);

}  // namespace morvit

#endif  // MORVIT_DRIVER_DRIVER_H_
