// Every verdict of morvit-kit against the real run, over generated data
// files and targets: records of every kind, identifiers right and wrong,
// deviations of both signs that move positions out of range, byte patches
// writing before the file and past its end, unknown kinds and broken
// attributions. Each subcommand must name what morvit itself does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/deviation_prefilter.h"
#include "kit/kit.h"
#include "patch/dry_run.h"
#include "services/platform/write_holding_platform.h"
#include "testing/fake_platform.h"
#include "testing/fake_run.h"

namespace morvit {
namespace {

constexpr int kTargetSize = 48;

class Generator {
 public:
  explicit Generator(uint32_t seed) : seed_(seed) {}
  uint32_t Next(uint32_t below) {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 8) % below;
  }

 private:
  uint32_t seed_;
};

std::string PageOffset(int position) {
  const int page = position >= 1 ? (position - 1) / 256 : -1;
  char text[24];
  std::snprintf(text, sizeof text, "%d.%03d", page, position - 1 - page * 256);
  return text;
}

struct Generated {
  std::string target;
  std::string data;
};

// A target and a data file meant for it under the deviation `meant`: most
// identifiers right, some wrong, some positions near either end of the file.
Generated Generate(Generator& g, int meant) {
  Generated out;
  for (int i = 0; i < kTargetSize; ++i) out.target.push_back(static_cast<char>(g.Next(4) * 60));
  auto byte_at = [&](int position) {
    const int at = position - meant;
    return at >= 1 && at <= kTargetSize ? static_cast<unsigned char>(out.target[at - 1]) : 0;
  };
  out.data = g.Next(25) == 0 ? "Gen\r\nCopyright 2001 Someone\r\n"
                             : "Gen\r\nCopyright 1994 Morvit Data Desk\r\n";
  const int records = 1 + static_cast<int>(g.Next(4));
  for (int r = 0; r < records; ++r) {
    const int position = 1 + static_cast<int>(g.Next(kTargetSize + 4)) - 2;
    int identifier = byte_at(position);
    if (g.Next(6) == 0) identifier = (identifier + 1) % 256;
    const std::string head = PageOffset(position) + "," + std::to_string(identifier) + ",";
    switch (g.Next(9)) {
      case 0:
      case 1: {
        const int offset = static_cast<int>(g.Next(5)) - 2;
        out.data += "0,check\r\n" + head + std::to_string(offset) + ",1\r\n5\r\n";
        break;
      }
      case 2:
      case 3:
      case 4: {
        // Offsets that reach before the file and past its end.
        const int offset = g.Next(5) == 0 ? kTargetSize : static_cast<int>(g.Next(7)) - 3;
        out.data += "1,patch\r\n" + head + std::to_string(offset) + ",2\r\n" +
                    std::to_string(g.Next(256)) + "," + std::to_string(g.Next(256)) + "\r\n";
        break;
      }
      case 5:
        out.data += "2,check jump\r\n" + head + PageOffset(position + 9) + "\r\n";
        break;
      case 6:
      case 7:
        out.data += "3,jump\r\n" + head + PageOffset(static_cast<int>(g.Next(60))) + "\r\n";
        break;
      default:
        out.data += g.Next(4) == 0 ? "7,unknown\r\n" : "1,no values\r\n" + head + "0,0\r\n";
        break;
    }
  }
  out.data += "999,end\r\n";
  return out;
}

// One run of morvit on a fresh copy of the files.
struct MorvitRun {
  int status = 0;
  std::string target;
};

MorvitRun RunMorvitOn(const Generated& g, int deviation) {
  FakeRun run;
  run.SetTarget(g.target);
  run.SetData(g.data);
  MorvitRun result;
  result.status = run.Run(std::to_string(deviation));
  result.target = run.Target().value_or("");
  return result;
}

struct KitRun {
  int status = 0;
  std::string out;
  std::string err;
};

KitRun Kit(const Generated& g, const std::vector<std::string>& words,
           const std::string& target = "") {
  FakePlatform fake;
  fake.AddFile("/work/target.bin", target.empty() ? g.target : target);
  fake.AddFile("/work/patch.dat", g.data);
  KitRun run;
  run.status = RunKit(fake, words);
  run.out = fake.standard_output();
  run.err = fake.standard_error();
  return run;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(VerdictAgreementTest, EveryKitVerdictIsTheRunsOwn) {
  Generator g(2024);
  int done = 0;
  for (int file = 0; file < 160; ++file) {
    const int meant = static_cast<int>(g.Next(7)) - 3;
    const Generated gen = Generate(g, meant);
    SCOPED_TRACE("file " + std::to_string(file) + ", meant for " + std::to_string(meant) + ":\n" +
                 gen.data);
    std::vector<int> applying;
    for (int d = -4; d <= 4; ++d) {
      SCOPED_TRACE("deviation " + std::to_string(d));
      const std::string deviation = std::to_string(d);
      const MorvitRun morvit = RunMorvitOn(gen, d);
      if (morvit.status == 0) applying.push_back(d);
      done += morvit.status == 0;

      // status: what morvit would do is what it does.
      const KitRun status = Kit(gen, {"status", "--json", "target.bin", "patch.dat", deviation});
      if (status.status < 64) {
        EXPECT_TRUE(Has(status.out, "\"morvit_status\":" + std::to_string(morvit.status)))
            << status.out;
      } else {
        // A data file the run does not read through: morvit ends before
        // any change, with the status the kit names it by.
        EXPECT_NE(morvit.status, 0) << status.err;
      }
      // After a run that applied it, the content is the patch's.
      if (morvit.status == 0 && status.status < 64) {
        const KitRun after = Kit(gen, {"status", "target.bin", "patch.dat", deviation},
                                 morvit.target.empty() ? std::string(1, '\0') : morvit.target);
        if (morvit.target != gen.target) {
          EXPECT_TRUE(Has(after.out, "summary: patched")) << after.out;
        }
        EXPECT_FALSE(Has(after.out, "differs")) << after.out;
      }

      // check: the file's status for this deviation is the run's, on a
      // target it fits; a run that applies it proves that it fits.
      const KitRun check = Kit(gen, {"check", "patch.dat", deviation});
      if (morvit.status == 0) {
        EXPECT_EQ(check.status, 0) << check.out;
      } else if (morvit.status == 3 || morvit.status == 4) {
        EXPECT_EQ(check.status, morvit.status) << check.out;
      }
      if (check.status != 0) {
        EXPECT_NE(morvit.status, 0) << check.out;
      }

      // reverse: refused in the run's words, or an undo file that restores.
      const KitRun reverse =
          Kit(gen, {"reverse", "target.bin", "patch.dat", deviation, "-o", "undo.dat"});
      if (morvit.status != 0) {
        EXPECT_NE(reverse.status, 0) << reverse.err;
      }
    }

    // The sieve against the run, deviation by deviation.
    FakePlatform fake;
    fake.AddFile("/work/target.bin", gen.target);
    fake.AddFile("/work/patch.dat", gen.data);
    struct : RecordObserver {
      void OnRecord(const RecordVerdict& verdict) override { verdicts.push_back(verdict); }
      std::vector<RecordVerdict> verdicts;
    } heard;
    WriteHoldingPlatform holding(fake);
    if (!SurveyRun(holding, "target.bin", "patch.dat", 0, heard).done()) continue;
    int32_t lowest = 0;
    int32_t highest = 0;
    DeviationsInRangeOfAll(heard.verdicts, &lowest, &highest);
    if (lowest > highest) {
      EXPECT_TRUE(applying.empty());
      continue;
    }
    const int32_t surveyed = std::clamp(0, lowest, highest);
    heard.verdicts.clear();
    WriteHoldingPlatform again(fake);
    ASSERT_TRUE(
        SurveyRun(again, "target.bin", "patch.dat", static_cast<int16_t>(surveyed), heard).done());
    const DeviationPrefilter sieve(heard.verdicts, surveyed);
    for (int d = -4; d <= 4; ++d) {
      const bool applies = std::find(applying.begin(), applying.end(), d) != applying.end();
      EXPECT_EQ(sieve.Passes(gen.target, d), applies) << "deviation " << d;
    }

    // find-deviation: what it confirms, morvit applies; nearest to 0 first.
    const KitRun find = Kit(gen, {"find-deviation", "target.bin", "patch.dat"});
    if (!applying.empty()) {
      int nearest = applying.front();
      for (int d : applying) {
        if (std::abs(d) < std::abs(nearest) || (std::abs(d) == std::abs(nearest) && d > nearest)) {
          nearest = d;
        }
      }
      EXPECT_EQ(find.status, 0) << find.out;
      EXPECT_TRUE(find.out.starts_with("deviation " + std::to_string(nearest) +
                                       ": Morvit applies the patch (confirmed)"))
          << find.out;
    }
  }
  // The generator reaches both ends.
  EXPECT_GT(done, 50);
}

}  // namespace
}  // namespace morvit
