// A whole run of a dense patch, whose many writes fall into few pages and
// so go through a writable mapping of the target: the same target as
// positioned writes give, a write that fails that way ends and undoes the
// run as any failed write does, and a dry run of it writes nothing.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "patch/dry_run.h"
#include "services/platform/write_holding_platform.h"
#include "testing/fake_run.h"

namespace morvit {
namespace {

constexpr int kRecords = 1100;

// Record k checks the zero at byte 2k + 1 and writes the byte after it.
std::string DensePatch() {
  std::string text = "Dense data\r\nCopyright 1994 Morvit Data Desk\r\n";
  for (int k = 0; k < kRecords; ++k) {
    const int offset = 2 * k;  // 0-based
    char position[16];
    std::snprintf(position, sizeof position, "%d.%03d", offset / 256, offset % 256);
    text += "1,r\r\n" + std::string(position) + ",0,1,1\r\n" + std::to_string(k % 255 + 1) + "\r\n";
  }
  return text + "999,end\r\n";
}

std::string DenseOriginal() { return std::string(2 * kRecords + 100, '\0'); }

std::string DensePatched() {
  std::string target = DenseOriginal();
  for (int k = 0; k < kRecords; ++k) target[2 * k + 1] = static_cast<char>(k % 255 + 1);
  return target;
}

TEST(MappedWritesRunTest, ADensePatchIsWrittenThroughAMapping) {
  const struct {
    const char* why;
    std::vector<Injection> injections;
    int status;
    bool patched;
    const char* said;  // in the output; "" for nothing in particular
  } kCases[] = {
      {"nothing fails", {}, 0, true, ""},
      {"no writable mapping", {Injection::Fail(CallKind::kMapForWriting, ENOMEM)}, 0, true, ""},
      {"a write the mapping cannot take is made as a call",
       {Injection::Fail(CallKind::kWriteMapping, EIO).At(500)},
       0,
       true,
       ""},
      {"and the call finds the disk full",
       {Injection::Fail(CallKind::kWriteMapping, EIO).At(500),
        Injection::Fail(CallKind::kWriteAt, ENOSPC).OnPath(FakeRun::kTargetPath)},
       4,
       false,
       "\r\nDisk full in module"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    FakeRun run;
    run.SetTarget(DenseOriginal());
    run.SetData(DensePatch());
    for (const Injection& injection : c.injections) run.platform.Inject(injection);
    EXPECT_EQ(run.Run(), c.status) << run.Output().substr(run.Output().size() - 300);
    EXPECT_EQ(*run.Target(), c.patched ? DensePatched() : DenseOriginal());
    EXPECT_NE(run.Output().find(c.said), std::string::npos);
    if (!c.patched) {
      EXPECT_TRUE(run.Output().ends_with(std::string(kRestoredLine) + "\r\n"));
    }
    EXPECT_FALSE(run.HasUndoFile());
    EXPECT_EQ(run.platform.MappingCount(), 0u);
  }
}

// Every write of the changing pass goes through the mapping once it is
// made, and none is a call.
TEST(MappedWritesRunTest, TheMappingTakesEveryWriteOfTheChangingPass) {
  FakeRun run;
  run.SetTarget(DenseOriginal());
  run.SetData(DensePatch());
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.platform.CountOf(CallKind::kMapForWriting), 1u);
  EXPECT_EQ(run.platform.CountOf(CallKind::kWriteMapping), static_cast<size_t>(kRecords));
  EXPECT_TRUE(run.TargetWrites().empty());
}

// A dry run holds what it would write: the layer that holds the writes
// gives no writable mapping, so nothing of a dense patch reaches the file.
TEST(MappedWritesRunTest, ADryRunOfADensePatchWritesNothingUnderneath) {
  FakeRun run;
  run.SetTarget(DenseOriginal());
  run.SetData(DensePatch());
  WriteHoldingPlatform holding(run.platform);
  const DryRunResult result = DryRun(holding, "target.bin", "patch.dat", 0);
  EXPECT_EQ(result.end, EndReason::kDone) << result.output;
  EXPECT_EQ(holding.HeldFile(FakeRun::kTargetPath), DensePatched());
  EXPECT_EQ(*run.Target(), DenseOriginal());
  EXPECT_EQ(run.platform.CountOf(CallKind::kMapForWriting), 0u);
  EXPECT_TRUE(run.TargetWrites().empty());
}

}  // namespace
}  // namespace morvit
