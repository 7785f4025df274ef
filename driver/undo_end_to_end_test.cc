// End-to-end tests of the executable with a target that someone else
// changes during the run. The patch data file comes through a named pipe
// that the test writes: the program reads it in the verifying pass, and the
// test waits until it has done all it can with what it was given before it
// changes the target. The changing pass reads the copy kept from the pipe.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "testing/fifo_writer.h"
#include "testing/scratch_directory.h"
#include "testing/tmux_session.h"

namespace morvit {
namespace {

std::string Binary() {
  const char* binary = std::getenv("MORVIT_BINARY");
  return binary != nullptr ? binary : "";
}

std::string Header() { return "Change test\r\nCopyright 1994 Morvit Data Desk\r\n"; }

// Runs morvit on target.bin and the pipe patch.dat, output to "out" and
// standard error to "errors", and feeds the pipe: `before` first, then
// `during()` once the program waits for more, then `after`, then the end
// of the data. Returns the status.
std::optional<int> RunThroughPipe(ScratchDirectory& scratch, std::string_view before,
                                  const std::function<void()>& during, std::string_view after) {
  FifoWriter data(scratch.PathOf("patch.dat"));
  EXPECT_TRUE(data.made());
  // The shell that records its pid becomes the program.
  const std::string command = "sh -c " +
                              TmuxSession::ShellQuote(
                                  "echo $$ > pid; exec \"$0\" target.bin patch.dat 0 >out 2>errors "
                                  "</dev/null") +
                              " " + TmuxSession::ShellQuote(Binary());
  std::future<int> status = std::async(std::launch::async, [&] { return scratch.Run(command); });
  if (!data.Open()) return std::nullopt;
  const int pid = std::atoi(scratch.ReadFile("pid").value_or("0").c_str());
  EXPECT_TRUE(data.Write(before));
  EXPECT_TRUE(data.WaitUntilReaderWaits(pid)) << "the program did not wait for more data";
  during();
  EXPECT_TRUE(data.Write(after));
  data.Close();
  return status.get();
}

void SetByte(const std::string& path, size_t offset, char value) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.put(value);
}

class MorvitUndoEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Binary().empty()) GTEST_SKIP() << "MORVIT_BINARY is not set; run the tests through ctest";
  }
};

bool UndoFileLeft(const ScratchDirectory& scratch) {
  return std::filesystem::exists(scratch.PathOf("target.bin.morvit-undo")) ||
         std::filesystem::exists(scratch.PathOf("target.bin.morvit-undo.new"));
}

// An identifier that the verifying pass found, changed by someone else
// before the changing pass comes to it: the changing pass, which has
// written by then, stops with " Wrong file or already modified." and
// status 1, and its writes are undone, so that status 1 still means that
// the run changed nothing.
TEST_F(MorvitUndoEndToEndTest, TargetChangedBetweenThePassesIsLeftAsItWas) {
  ScratchDirectory scratch;
  std::string target(40, '.');
  target[9] = 5;
  target[19] = 6;
  scratch.WriteFile("target.bin", target);
  std::optional<int> status = RunThroughPipe(
      scratch, Header() + "1,a\r\n0.009,5,0,1\r\n7\r\n0,b\r\n0.019,6,0,0\r\n0,c\r\n",
      [&] { SetByte(scratch.PathOf("target.bin"), 19, 9); }, "0.029,46,0,0\r\n999,end\r\n");
  EXPECT_EQ(status, 1);
  const std::string out = scratch.ReadFile("out").value_or("");
  EXPECT_TRUE(
      out.ends_with(" Error @ identifier: .019 / 6 / 6 \r\n\r\n"
                    " Wrong file or already modified.\r\n"
                    " Target restored: the changes of this run are undone.\r\n"))
      << out;
  // The reason, not the line that follows it.
  EXPECT_EQ(scratch.ReadFile("errors"), "morvit: Wrong file or already modified (status 1)\n");
  target[19] = 9;  // someone else's change stays
  EXPECT_EQ(scratch.ReadFile("target.bin"), target);
  EXPECT_FALSE(UndoFileLeft(scratch));
}

// The target cut shorter by someone else while the program reads it
// through its mapping: the read of a page that is gone ends the run with
// "Device I/O error" and status 4, not with SIGBUS.
TEST_F(MorvitUndoEndToEndTest, TargetCutWhileMappedEndsAsADeviceError) {
  ScratchDirectory scratch;
  scratch.WriteFile("target.bin", std::string(3 * 4096, '.'));
  std::optional<int> status = RunThroughPipe(
      scratch, Header() + "0,a\r\n0.009,46,0,0\r\n0,b\r\n",
      [&] { std::filesystem::resize_file(scratch.PathOf("target.bin"), 100); },
      "40.000,46,0,0\r\n999,end\r\n");  // byte 10241, on the third page
  EXPECT_EQ(status, 4);
  const std::string out = scratch.ReadFile("out").value_or("");
  EXPECT_NE(out.find("\r\nDevice I/O error in module MORVIT   at address "), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Target restored"), std::string::npos) << "nothing was written: " << out;
  EXPECT_EQ(scratch.ReadFile("errors"), "morvit: Device I/O error (status 4)\n");
  EXPECT_EQ(scratch.ReadFile("target.bin"), std::string(100, '.'));
  EXPECT_FALSE(UndoFileLeft(scratch));
}

}  // namespace
}  // namespace morvit
