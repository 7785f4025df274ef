// A safe point's look for noted signals, at the cost of one load while none
// has come.
//
// The console and the byte access poll after every operation, hundreds of
// thousands of times in a dense run; through the platform's layers each poll
// was a chain of virtual calls that found nothing almost every time. A
// platform that keeps a flag of noted signals names it (NotedSignalFlag) and
// only a set flag costs a call; one that keeps none is polled every time.

#ifndef MORVIT_SERVICES_PLATFORM_SIGNAL_POLL_H_
#define MORVIT_SERVICES_PLATFORM_SIGNAL_POLL_H_

#include <atomic>

#include "services/platform/platform.h"

namespace morvit {

class SignalPoll {
 public:
  // The flag is asked for once: a platform's flag never moves.
  explicit SignalPoll(Platform& platform)
      : platform_(platform), flag_(platform.NotedSignalFlag()) {}

  // Platform::PollSignals, when a signal may have been noted.
  void operator()() {
    if (flag_ == nullptr || flag_->load(std::memory_order_relaxed) != 0) platform_.PollSignals();
  }

 private:
  Platform& platform_;
  const std::atomic<int>* flag_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_PLATFORM_SIGNAL_POLL_H_
