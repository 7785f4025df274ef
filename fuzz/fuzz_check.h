// Checks for the fuzz targets: a failed check prints what failed and
// aborts, which libFuzzer reports as a crash and keeps the input of.

#ifndef MORVIT_FUZZ_FUZZ_CHECK_H_
#define MORVIT_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                                                       \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      __VA_OPT__(std::fprintf(stderr, __VA_ARGS__); std::fputc('\n', stderr);)           \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

#endif  // MORVIT_FUZZ_FUZZ_CHECK_H_
