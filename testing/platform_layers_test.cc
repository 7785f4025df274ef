// The fakes as layers: a test's own layer over the memory platform changes
// only the calls it overrides, and the fault-injecting layer over it logs
// and counts what the layers underneath did.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "testing/fault_injecting_platform.h"
#include "testing/forwarding_platform.h"
#include "testing/memory_platform.h"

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

}  // namespace
}  // namespace morvit
