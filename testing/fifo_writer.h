// Test support: a named pipe that a program under test reads as a file,
// fed by the test while the program runs. The program then cannot get
// ahead of the test: it waits for every byte the test has not written yet,
// and it cannot end before the test closes the pipe.

#ifndef MORVIT_TESTING_FIFO_WRITER_H_
#define MORVIT_TESTING_FIFO_WRITER_H_

#include <string>
#include <string_view>

namespace morvit {

class FifoWriter {
 public:
  // Makes the named pipe at `path` (it must not exist yet).
  explicit FifoWriter(std::string path);
  // Closes the writing end, if open. The pipe's name stays.
  ~FifoWriter();
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

  // True when the pipe was made.
  bool made() const { return made_; }
  // Waits until a reader has opened the pipe, then opens it for writing.
  // False after the timeout.
  bool Open(int timeout_milliseconds = 10000);
  // Writes all of `bytes`; false when the reader has gone (no SIGPIPE).
  bool Write(std::string_view bytes);
  // Waits until the reader, the process `pid`, has taken every byte written
  // so far and waits in a read of the pipe for more: it has then done all
  // it can with those bytes, and the test may change what it works on at a
  // known point of its input. False after the timeout.
  bool WaitUntilReaderWaits(int pid, int timeout_milliseconds = 10000);
  // The reader then sees the end of the data.
  void Close();

 private:
  std::string path_;
  bool made_ = false;
  int fd_ = -1;
};

}  // namespace morvit

#endif  // MORVIT_TESTING_FIFO_WRITER_H_
