// morvit-kit SUBCOMMAND ...: makes, checks, tries, places and reverses patch
// data files for morvit.

#include "kit/kit.h"
#include "services/platform/system_platform.h"

int main(int argc, char** argv) {
  morvit::SystemPlatform platform;
  return morvit::RunKit(platform, morvit::CommandLineWords(argc, argv));
}
