// morvit TARGET DATAFILE DEVIATION
//
// Applies the changes that DATAFILE lists to TARGET, after checking that
// every one of them finds TARGET as expected.

#include <string>
#include <vector>

#include "driver/driver.h"
#include "services/platform/posix_platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  morvit::PosixPlatform platform;
  return morvit::RunMorvit(platform, words);
}
