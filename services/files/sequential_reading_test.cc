// Which sequential reads are announced first (Files::SetBeforeWaiting):
// every read that may wait for data, and no other.

#include "services/files/sequential_reading.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "services/files/files.h"
#include "services/platform/forwarding_platform.h"
#include "testing/fake_platform.h"
#include "testing/raised_by.h"

namespace morvit {
namespace {

constexpr const char* kData = "/work/FIX.DAT";

// Reports the data file as a file of another kind: the in-memory platform
// has no pipes, and how the data is delivered does not matter here.
class KindReporting : public ForwardingPlatform {
 public:
  KindReporting(Platform& inner, std::optional<FileKind> kind)
      : ForwardingPlatform(inner), kind_(kind) {}

  PlatformError GetFileStatus(Handle handle, FileStatus* status) override {
    const PlatformError error = ForwardingPlatform::GetFileStatus(handle, status);
    if (kind_) status->kind = *kind_;
    return error;
  }

 private:
  std::optional<FileKind> kind_;
};

TEST(SequentialReadingTest, ReadsThatMayWaitAreAnnounced) {
  const struct {
    const char* what;
    std::optional<FileKind> kind;  // nothing: as it is, a regular file
    bool status_fails;
    bool announced;
    size_t reads;  // in blocks of 64 KiB for a regular file, else of 512
  } kCases[] = {
      {"a disk file", std::nullopt, false, false, 2},
      {"a block device", FileKind::kBlockDevice, false, false, 4},
      {"a FIFO or a pipe", FileKind::kFifo, false, true, 4},
      {"a socket", FileKind::kOther, false, true, 4},
      // Better an early look at the screen than none.
      {"a file whose status cannot be had", std::nullopt, true, true, 4},
  };
  for (const auto& c : kCases) {
    FakePlatform fake;
    fake.AddFile(kData, std::string(1200, 'x'));  // three blocks of 512
    if (c.status_fails) fake.Inject(Injection::Fail(CallKind::kFileStatus, EIO));
    KindReporting platform(fake, c.kind);
    Files files(platform);
    int announced = 0;
    files.SetBeforeWaiting([&] { ++announced; });
    ASSERT_EQ(RaisedTextBy([&] { files.OpenFile("FIX.DAT", 2, FileMode::kSequentialReading); }),
              kNothingRaised)
        << c.what;
    while (files.ReadNextByte(2) != kEndOfData) {
    }
    // Each read of the file, the last one that finds its end included.
    EXPECT_EQ(announced, c.announced ? static_cast<int>(fake.CountOf(CallKind::kRead)) : 0)
        << c.what;
    EXPECT_EQ(fake.CountOf(CallKind::kRead), c.reads) << c.what;
    files.CloseAllFiles();
  }
}

}  // namespace
}  // namespace morvit
