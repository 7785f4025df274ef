// morvit-kit SUBCOMMAND ...: makes, checks, tries, places and reverses patch
// data files for morvit.

#include <string>
#include <vector>

#include "kit/kit.h"
#include "services/platform/posix_platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  morvit::PosixPlatform platform;
  return morvit::RunKit(platform, words);
}
