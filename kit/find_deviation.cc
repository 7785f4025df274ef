// morvit-kit find-deviation TARGET DATA: the deviations under which morvit
// applies the data file to the target, nearest to 0 first, each confirmed
// by a dry run of the real passes on the real file; those under which the
// target is patched already; or else the closest candidates, with the
// records a survey under each finds failing. A sieve built from the run's
// verdicts (deviation_prefilter.h) picks the deviations worth trying.

#include <algorithm>
#include <cstdlib>

#include "kit/deviation_prefilter.h"
#include "kit/json.h"
#include "kit/kit_support.h"
#include "kit/loaded_patch.h"
#include "kit/subcommands.h"
#include "patch/dry_run.h"
#include "services/platform/write_holding_platform.h"

namespace morvit {

namespace {

// Deviations tried by a dry run and listed, of those that pass the sieve;
// the rest are counted.
constexpr size_t kMostTried = 8;
// Deviations listed under which the target is patched already.
constexpr size_t kMostPatchedShown = 8;
// Closest candidates shown, and failing records named for each.
constexpr size_t kClosestShown = 3;
constexpr size_t kFailuresShown = 10;

// Nearest to 0 first; of two as near, the positive one.
bool Nearer(int32_t a, int32_t b) {
  if (std::abs(a) != std::abs(b)) return std::abs(a) < std::abs(b);
  return a > b;
}

struct Candidate {
  int32_t deviation = 0;
  int matching = 0;
  int records = 0;
  std::vector<int> failing;  // record numbers
};

std::string MoreText(size_t more, const char* what) {
  return "and " + std::to_string(more) + " more deviation" + (more == 1 ? "" : "s") + " " + what +
         "\n";
}

}  // namespace

int RunFindDeviation(Invocation& in) {
  const std::string& target_name = in.arguments.operands[0];
  const std::string& data_name = in.arguments.operands[1];
  std::string error;
  std::string target_path;
  std::string data_path;
  if (!ResolveFileName(in.platform, target_name, &target_path, &error) ||
      !ResolveFileName(in.platform, data_name, &data_path, &error)) {
    return in.Fail(kKitCannotRead, error);
  }
  TargetReadLock lock(in.platform);
  if (!lock.Take(target_path, &error)) return in.Fail(kKitInUse, error);
  std::string target;
  if (!ReadInputFile(in.platform, target_path, &target, &error)) {
    return in.Fail(kKitCannotRead, error);
  }
  LoadedPatch loaded;
  if (const int status = LoadPatch(in, data_name, target_path, &target, 0, &loaded);
      status != kKitOk) {
    return status;
  }
  // The sieve needs the verdicts of a deviation where every record is in
  // range; the nearest to 0 of those.
  int32_t lowest = 0;
  int32_t highest = 0;
  DeviationsInRangeOfAll(loaded.verdicts, &lowest, &highest);
  const int32_t surveyed = lowest > highest ? 0 : std::clamp(0, lowest, highest);
  if (surveyed != 0) {
    const int status =
        LoadPatch(in, data_name, target_path, &target, static_cast<int16_t>(surveyed), &loaded);
    if (status != kKitOk) return status;
  }
  const DeviationPrefilter sieve(loaded.verdicts, surveyed);

  std::vector<int32_t> passing;
  std::vector<int32_t> patched;
  for (int32_t d = sieve.lowest(); d <= sieve.highest(); ++d) {
    if (sieve.Passes(target, d)) passing.push_back(d);
    if (sieve.Patched(target, d)) patched.push_back(d);
  }
  std::sort(passing.begin(), passing.end(), Nearer);
  std::sort(patched.begin(), patched.end(), Nearer);

  // The real passes on the real file, its writes held: the run's own
  // answer, a target that cannot be written included.
  std::vector<std::string> json_applies;
  std::vector<std::string> confirmed_lines;
  std::vector<std::string> refused_lines;
  bool some_confirmed = false;
  for (size_t i = 0; i < passing.size() && i < kMostTried; ++i) {
    const auto d = static_cast<int16_t>(passing[i]);
    WriteHoldingPlatform holding(in.platform);
    VerdictList heard;
    const DryRunResult run = DryRun(holding, target_name, data_name, d, &heard);
    const std::string outcome = run.done() ? "confirmed" : DescribeRunEnd(run, heard.verdicts());
    some_confirmed |= run.done();
    json_applies.push_back(JsonObject().Add("deviation", d).Add("dry_run", outcome).Text());
    if (run.done()) {
      confirmed_lines.push_back("deviation " + std::to_string(d) +
                                ": Morvit applies the patch (confirmed)\n");
    } else {
      refused_lines.push_back("deviation " + std::to_string(d) +
                              ": the identifiers match, but Morvit ends with: " + outcome + "\n");
    }
  }
  std::string text;
  for (const std::string& line : confirmed_lines) text += line;
  for (const std::string& line : refused_lines) text += line;
  const size_t untried = passing.size() > kMostTried ? passing.size() - kMostTried : 0;
  if (untried > 0) text += MoreText(untried, "whose identifiers match, not tried");
  for (size_t i = 0; i < patched.size() && i < kMostPatchedShown; ++i) {
    text += "deviation " + std::to_string(patched[i]) + ": already patched\n";
  }
  const size_t patched_unshown =
      patched.size() > kMostPatchedShown ? patched.size() - kMostPatchedShown : 0;
  if (patched_unshown > 0) text += MoreText(patched_unshown, "already patched");

  std::vector<Candidate> closest;
  if (passing.empty() && patched.empty()) {
    std::vector<int32_t> order;
    std::vector<int> matching(static_cast<size_t>(kHighestDeviation - kLowestDeviation + 1), 0);
    for (int32_t d = kLowestDeviation; d <= kHighestDeviation; ++d) {
      matching[static_cast<size_t>(d - kLowestDeviation)] = sieve.Matching(target, d);
      order.push_back(d);
    }
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      const int ma = matching[static_cast<size_t>(a - kLowestDeviation)];
      const int mb = matching[static_cast<size_t>(b - kLowestDeviation)];
      return ma != mb ? ma > mb : Nearer(a, b);
    });
    // What the run finds under each: a survey's verdicts.
    for (size_t i = 0; i < kClosestShown && i < order.size(); ++i) {
      LoadedPatch at;
      Invocation quiet{in.platform, in.arguments, in.json, {}, {}, {}, {}};
      if (LoadPatch(quiet, data_name, target_path, &target, static_cast<int16_t>(order[i]), &at) !=
          kKitOk) {
        continue;
      }
      Candidate candidate{order[i], 0, static_cast<int>(at.verdicts.size()), {}};
      for (const RecordVerdict& verdict : at.verdicts) {
        if (verdict.passes()) {
          ++candidate.matching;
        } else {
          candidate.failing.push_back(verdict.number);
        }
      }
      closest.push_back(std::move(candidate));
    }
    text += "no deviation applies the patch; the closest:\n";
    for (const Candidate& c : closest) {
      text += "deviation " + std::to_string(c.deviation) + ": " + std::to_string(c.matching) +
              " of " + std::to_string(c.records) + " identifiers match; failing records:";
      for (size_t i = 0; i < c.failing.size() && i < kFailuresShown; ++i) {
        text.append(" ").append(std::to_string(c.failing[i]));
      }
      if (c.failing.size() > kFailuresShown) text += " ...";
      text += "\n";
    }
  }

  if (in.json) {
    std::vector<int64_t> patched_list(
        patched.begin(),
        patched.begin() + static_cast<ptrdiff_t>(patched.size() - patched_unshown));
    std::vector<std::string> json_closest;
    for (const Candidate& c : closest) {
      std::vector<int64_t> failing(c.failing.begin(), c.failing.end());
      json_closest.push_back(JsonObject()
                                 .Add("deviation", c.deviation)
                                 .Add("matching", c.matching)
                                 .Add("records", c.records)
                                 .AddRaw("failing_records", JsonNumbers(failing))
                                 .Text());
    }
    in.out += JsonObject()
                  .Add("target", target_name)
                  .Add("data", data_name)
                  .AddRaw("applies", JsonArray(json_applies))
                  .Add("applies_not_tried", static_cast<int64_t>(untried))
                  .AddRaw("patched", JsonNumbers(patched_list))
                  .Add("patched_not_shown", static_cast<int64_t>(patched_unshown))
                  .AddRaw("closest", JsonArray(json_closest))
                  .Text() +
              "\n";
  } else {
    in.out += text;
  }
  if (some_confirmed) return kKitOk;
  return patched.empty() ? kKitForeign : kKitPatched;
}

}  // namespace morvit
