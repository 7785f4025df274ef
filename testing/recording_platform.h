// Test support for the console's tests: a Platform that records what goes
// to standard output and answers the console's questions (terminal size,
// locale, clock) from settable fields. Every other call fails the test, so
// that a console reaching for files or the keyboard is caught.

#ifndef MORVIT_TESTING_RECORDING_PLATFORM_H_
#define MORVIT_TESTING_RECORDING_PLATFORM_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/platform/platform.h"
#include "testing/refusing_platform.h"

namespace morvit {

class RecordingPlatform : public RefusingPlatform {
 public:
  RecordingPlatform() : RefusingPlatform("the console") {}

  TerminalSize terminal_size{80, 25};
  bool utf8 = true;
  int locale_queries = 0;
  bool cursor_placeable = true;
  int64_t now = 1000;
  // StopTerminalEcho calls.
  int echo_stops = 0;
  // Every WriteStandardOutput call, in order.
  std::vector<std::string> writes;

  // All bytes written so far, as one string.
  std::string Output() const {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
  }

  TerminalSize GetTerminalSize() override { return terminal_size; }
  bool TerminalCanPlaceCursor() override { return cursor_placeable; }
  bool LocaleIsUtf8() override {
    ++locale_queries;
    return utf8;
  }
  int64_t MonotonicMilliseconds() override { return now; }
  bool WriteStandardOutput(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return true;
  }
  void StopTerminalEcho() override { ++echo_stops; }
  // The console looks for signals after every operation; none come here.
  void PollSignals() override {}
};

}  // namespace morvit

#endif  // MORVIT_TESTING_RECORDING_PLATFORM_H_
