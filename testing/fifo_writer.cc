#include "testing/fifo_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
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

bool FifoWriter::WaitUntilReaderWaits(int pid, int timeout_milliseconds) {
  if (fd_ < 0) return false;
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_milliseconds);
  const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
  for (;;) {
    int unread = -1;
    std::ifstream in(wchan);
    const std::string waits_in(std::istreambuf_iterator<char>(in), {});
    // A read that waits is in "pipe_read" (or "anon_pipe_read"); a reader
    // that waits for its data in poll() first, to let signals in, is in
    // "do_sys_poll".
    const bool waits = waits_in.find("pipe_read") != std::string::npos ||
                       waits_in.find("poll") != std::string::npos;
    if (ioctl(fd_, FIONREAD, &unread) == 0 && unread == 0 && waits) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void FifoWriter::Close() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

}  // namespace morvit
