#include "testing/forked_cases.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace morvit {
namespace {

// The child's report: its outcome, then each failure, each a header line
// and the bytes it counts.
//   <outcome bytes>\n<outcome>
//   <line> <file bytes> <message bytes>\n<file><message>
void AppendFailure(const testing::TestPartResult& result, std::string* out) {
  const std::string file = result.file_name() != nullptr ? result.file_name() : "";
  const std::string message = result.message();
  out->append(std::to_string(result.line_number()));
  out->push_back(' ');
  out->append(std::to_string(file.size()));
  out->push_back(' ');
  out->append(std::to_string(message.size()));
  out->push_back('\n');
  out->append(file);
  out->append(message);
}

// Takes the outcome from the child's report and reports its failures as
// the parent's own; false when the report is cut short.
bool TakeReport(const std::string& text, std::string* outcome) {
  outcome->clear();
  size_t at = text.find('\n');
  size_t outcome_size = 0;
  if (at == std::string::npos || std::sscanf(text.c_str(), "%zu", &outcome_size) != 1 ||
      text.size() - (at + 1) < outcome_size) {
    return false;
  }
  *outcome = text.substr(at + 1, outcome_size);
  at += 1 + outcome_size;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    int line = 0;
    size_t file_size = 0;
    size_t message_size = 0;
    if (std::sscanf(text.substr(at, end - at).c_str(), "%d %zu %zu", &line, &file_size,
                    &message_size) != 3 ||
        text.size() - (end + 1) < file_size + message_size) {
      return false;
    }
    const std::string file = text.substr(end + 1, file_size);
    const std::string message = text.substr(end + 1 + file_size, message_size);
    if (file.empty()) {
      ADD_FAILURE() << message;
    } else {
      ADD_FAILURE_AT(file.c_str(), line) << message;
    }
    at = end + 1 + file_size + message_size;
  }
  return true;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

}  // namespace

ForkedCases::ForkedCases() = default;

ForkedCases::~ForkedCases() {
  if (child_) Finish();
}

bool ForkedCases::Branch(const std::string& what) {
  if (child_) return false;
  int ends[2];
  if (pipe(ends) != 0) {
    ADD_FAILURE() << what << ": no pipe to the case's process: " << std::strerror(errno);
    return false;
  }
  // What the parent has buffered is written once, by the parent.
  std::fflush(stdout);
  std::fflush(stderr);
  [[maybe_unused]] const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << what << ": no process for the case: " << std::strerror(errno);
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (pid == 0) {
#ifdef __linux__
    // A case's process never outlives the test's, killed at a timeout, say.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
#endif
    close(ends[0]);
    child_ = true;
    to_parent_ = ends[1];
    // The child has this thread only; its findings go to the holder even
    // where the parent had a test's own reporter in place.
    held_ = std::make_unique<testing::TestPartResultArray>();
    holder_ = std::make_unique<testing::ScopedFakeTestPartResultReporter>(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, held_.get());
    return true;
  }
  close(ends[1]);
  const std::string report = ReadAll(ends[0]);
  close(ends[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ++branches_;
  // A process that ended some other way than through Finish may still have
  // handed over its report.
  const bool reported = TakeReport(report, &outcome_);
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << what << ": the case's process was killed by signal " << WTERMSIG(status)
                  << " (" << strsignal(WTERMSIG(status)) << ")";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << what << ": the case's process ended with status " << WEXITSTATUS(status);
  } else if (!reported) {
    ADD_FAILURE() << what << ": the case's report is cut short";
  }
  return false;
}

void ForkedCases::Finish(const std::string& outcome) {
  if (!child_) {
    std::fputs("ForkedCases::Finish called outside a case's process\n", stderr);
    std::abort();
  }
  std::string report = std::to_string(outcome.size());
  report.push_back('\n');
  report.append(outcome);
  if (held_ != nullptr) {
    for (int i = 0; i < held_->size(); ++i) {
      const testing::TestPartResult& result = held_->GetTestPartResult(i);
      if (result.failed()) AppendFailure(result, &report);
    }
  }
  WriteAll(to_parent_, report);
  close(to_parent_);
  // No exit handlers, no buffers flushed: they are the parent's.
  _exit(0);
}

}  // namespace morvit
