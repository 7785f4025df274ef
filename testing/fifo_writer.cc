#include "testing/fifo_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace morvit {

FifoWriter::FifoWriter(std::string path) : path_(std::move(path)) {
  made_ = mkfifo(path_.c_str(), 0600) == 0;
}

FifoWriter::~FifoWriter() { Close(); }

bool FifoWriter::Open(int timeout_milliseconds) {
  if (!made_ || fd_ >= 0) return false;
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_milliseconds);
  // Without O_NONBLOCK the opening would wait for a reader for ever; with
  // it, it fails with ENXIO until there is one.
  while ((fd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
    if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int flags = fcntl(fd_, F_GETFL);
  return flags >= 0 && fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool FifoWriter::Write(std::string_view bytes) {
  if (fd_ < 0) return false;
  // A reader that has gone must fail the write, not end the test process:
  // SIGPIPE is held back for the write and a pending one taken away.
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  bool ok = true;
  while (ok && !bytes.empty()) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno != EINTR) {
      ok = false;
    }
  }
  if (!ok && errno == EPIPE) {
    timespec no_wait = {0, 0};
    sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

void FifoWriter::Close() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

}  // namespace morvit
