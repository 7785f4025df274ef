// morvit TARGET DATAFILE DEVIATION
//
// Applies the changes that DATAFILE lists to TARGET, after checking that
// every one of them finds TARGET as expected.

#include "driver/driver.h"
#include "services/platform/system_platform.h"

int main(int argc, char** argv) {
  morvit::SystemPlatform platform;
  return morvit::RunMorvit(platform, morvit::CommandLineWords(argc, argv));
}
