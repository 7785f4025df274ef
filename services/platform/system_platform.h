// The platform of the system the program is built for, and the words of
// its command line.
//
// The programs' main() makes a SystemPlatform and takes its words from
// CommandLineWords, so that no caller names the system: PosixPlatform on
// POSIX systems, WindowsPlatform on Windows.

#ifndef MORVIT_SERVICES_PLATFORM_SYSTEM_PLATFORM_H_
#define MORVIT_SERVICES_PLATFORM_SYSTEM_PLATFORM_H_

#include <string>
#include <vector>

#if defined(_WIN32)
#include "services/platform/windows_platform.h"
#else
#include "services/platform/posix_platform.h"
#endif

namespace morvit {

#if defined(_WIN32)
using SystemPlatform = WindowsPlatform;

// The words after the program's name, in UTF-8: on Windows taken from the
// command line in UTF-16 (GetCommandLineW), as the C library's argv holds
// them in the ANSI code page and loses what it cannot show.
std::vector<std::string> CommandLineWords(int argc, char** argv);
#else
using SystemPlatform = PosixPlatform;

// The words after the program's name, as the system gave them.
inline std::vector<std::string> CommandLineWords(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
#endif

}  // namespace morvit

#endif  // MORVIT_SERVICES_PLATFORM_SYSTEM_PLATFORM_H_
