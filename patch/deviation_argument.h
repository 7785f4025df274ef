// The deviation as the program's third argument gives it, read once for
// the run and for every tool that takes a deviation the way the run does.

#ifndef MORVIT_PATCH_DEVIATION_ARGUMENT_H_
#define MORVIT_PATCH_DEVIATION_ARGUMENT_H_

#include <cstdint>
#include <string>

namespace morvit {

// The deviation an argument gives: its number, read in upper case and
// rounded to a short integer. Raises "Overflow" or "Type mismatch" as the
// number conversion does.
int16_t DeviationOfArgument(const std::string& argument);

}  // namespace morvit

#endif  // MORVIT_PATCH_DEVIATION_ARGUMENT_H_
