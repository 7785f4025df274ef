// Which byte each record kind's identifier is compared with, in which pass:
// one table over the record kind, whether an earlier record of the same
// data file writes the identifier's byte, which of the two bytes the
// identifier names, and whether someone else changed the byte between the
// passes.

#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "testing/fake_platform.h"
#include "testing/fake_run.h"

namespace morvit {
namespace {

constexpr int kIdentifierByte = 20;  // 0.019
constexpr char kTargetsByte = 33;    // what the target holds there
constexpr char kWrittenByte = 66;    // what the earlier record writes there
constexpr char kChangedByte = 77;    // what someone else puts there

// A fake whose target gets kChangedByte at kIdentifierByte when the
// changing pass opens it.
class ChangedBetweenPasses : public FakePlatform {
 public:
  bool change = false;

  PlatformError Open(const std::string& path, Access access, Handle* handle) override {
    if (path == FakeRun::kTargetPath && access == Access::kReadWrite && ++target_openings_ == 2 &&
        change) {
      std::string bytes = *FileContents(path);
      bytes[kIdentifierByte - 1] = kChangedByte;
      AddFile(path, bytes);
    }
    return FakePlatform::Open(path, access, handle);
  }

 private:
  int target_openings_ = 0;
};

TEST(IdentifierRulesTest, EachKindIsComparedWithItsByteInEachPass) {
  // Per kind 0, 1, 2, 3: D the run is done, V refused in the verifying pass,
  // C refused in the changing pass.
  const struct {
    bool written_earlier;
    bool names_written_byte;
    bool changed_between_passes;
    const char* outcomes;
  } kCases[] = {
      {false, false, false, "DDDD"},
      {false, false, true, "CCCC"},
      {false, true, false, "VVVV"},
      {false, true, true, "VVVV"},
      {true, false, false, "VVVV"},
      {true, false, true, "VVVV"},
      // Only a displacement record checks the byte an earlier record
      // writes; the changing pass then finds it there, whatever happened
      // to the target's own byte.
      {true, true, false, "VVDD"},
      {true, true, true, "VVDD"},
  };
  for (const auto& c : kCases) {
    for (int kind = 0; kind <= 3; ++kind) {
      const int identifier =
          static_cast<unsigned char>(c.names_written_byte ? kWrittenByte : kTargetsByte);
      // The earlier record checks byte 10 and writes byte 20, or byte 11.
      const std::string earlier = c.written_earlier ? "0.009,5,10,1" : "0.009,5,1,1";
      const std::string fields = kind < 2 ? "0.019," + std::to_string(identifier) + ",1,0"
                                          : "0.019," + std::to_string(identifier) + ",0.030";
      std::string target(40, '\0');
      target[9] = 5;
      target[kIdentifierByte - 1] = kTargetsByte;
      ChangedBetweenPasses platform;
      platform.change = c.changed_between_passes;
      platform.AddFile(FakeRun::kTargetPath, target);
      platform.AddFile(FakeRun::kDataPath,
                       DataFile({"1,earlier", earlier, std::to_string(kWrittenByte),
                                 std::to_string(kind) + ",record", fields, "999,end"}));
      const int status = RunMorvit(platform, {"target.bin", "patch.dat", "0"});
      const std::string& output = platform.standard_output();
      const bool changing = output.find("Changing") != std::string::npos;
      const char outcome = status == 0 ? 'D' : status == 1 && changing ? 'C' : 'V';
      EXPECT_EQ(outcome, c.outcomes[kind])
          << "kind " << kind << ", written earlier " << c.written_earlier
          << ", names the written byte " << c.names_written_byte << ", changed "
          << c.changed_between_passes << ", status " << status << "\n"
          << output;
      if (outcome == 'V') {
        EXPECT_NE(output.find(" Wrong file or already modified."), std::string::npos);
        EXPECT_EQ(*platform.FileContents(FakeRun::kTargetPath), target);
      }
    }
  }
}

}  // namespace
}  // namespace morvit
