// The fakes as layers: a test's own layer over the memory platform changes
// only the calls it overrides, the fault-injecting layer over it logs and
// counts what the layers underneath did, and a refusing platform refuses
// what a test platform did not override.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "services/platform/forwarding_platform.h"
#include "testing/fault_injecting_platform.h"
#include "testing/memory_platform.h"
#include "testing/refusing_platform.h"

namespace morvit {
namespace {

// Positioned reads fail as on a bad sector; everything else is the memory
// platform's.
class BadSectorPlatform : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  PlatformError ReadAt(Handle, int64_t, char*, size_t, size_t* moved) override {
    *moved = 0;
    return ErrorFromErrno(EIO);
  }
};

TEST(PlatformLayersTest, ALayerChangesOnlyWhatItOverrides) {
  MemoryPlatform memory;
  memory.AddFile("/work/data.bin", "abcdef");
  BadSectorPlatform bad(memory);
  CallPaths paths;
  paths.resolve = [&memory](const std::string& path) { return memory.Resolve(path); };
  FaultInjectingPlatform fault(bad, paths);

  Handle handle = kNoHandle;
  ASSERT_TRUE(fault.Open("data.bin", Access::kRead, &handle).ok());
  char buffer[8];
  size_t moved = 99;
  EXPECT_EQ(fault.ReadAt(handle, 0, buffer, 4, &moved).posix_errno, EIO);
  EXPECT_EQ(moved, 0u);
  ASSERT_TRUE(fault.Read(handle, buffer, 4, &moved).ok());
  EXPECT_EQ(std::string(buffer, moved), "abcd");
  fault.ShortTransfer(CallKind::kRead, 1, 1);
  ASSERT_TRUE(fault.Read(handle, buffer, 4, &moved).ok());
  EXPECT_EQ(std::string(buffer, moved), "e");
  EXPECT_TRUE(fault.Close(handle).ok());
  EXPECT_EQ(memory.OpenHandleCount(), 0u);

  // The log names the resolved path behind the handle and what each call
  // returned, the failure of the layer underneath included.
  ASSERT_EQ(fault.calls().size(), 5u);
  EXPECT_EQ(fault.calls()[1].path, "/work/data.bin");
  EXPECT_EQ(fault.calls()[1].result.posix_errno, EIO);
  EXPECT_EQ(fault.calls()[3].moved, 1u);
  EXPECT_EQ(fault.BytesRead("/work/data.bin"), 5);
}

// A test platform of a few calls: the rest fail the test and name the call.
TEST(PlatformLayersTest, ACallNotOverriddenFailsTheTest) {
  class ClockOnly : public RefusingPlatform {
   public:
    ClockOnly() : RefusingPlatform("the clock user") {}
    int64_t MonotonicMilliseconds() override { return 7; }
  } platform;
  EXPECT_EQ(platform.MonotonicMilliseconds(), 7);
  size_t moved = 0;
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(platform.WriteAt(5, 0, "x", 1, &moved).ok()),
                          "the clock user called Platform::WriteAt");
}

}  // namespace
}  // namespace morvit
