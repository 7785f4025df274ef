// morvit-kit: makes, checks, tries, places and reverses patch data files.
// It reads data files with the same record reader and pass logic as morvit
// and never writes a target.

#ifndef MORVIT_KIT_KIT_H_
#define MORVIT_KIT_KIT_H_

#include <string>
#include <vector>

#include "services/platform/platform.h"

namespace morvit {

// The whole program: `words` are the arguments after its name. Writes its
// results to standard output and its messages to standard error; returns
// the exit status.
int RunKit(Platform& platform, const std::vector<std::string>& words);

}  // namespace morvit

#endif  // MORVIT_KIT_KIT_H_
