// morvit-kit find-deviation TARGET DATA: every deviation under which the
// verifying pass passes, and every one under which the target is already
// patched, or else the closest candidates. The data file is read once into
// a plan (patch_plan.h) and the target once into memory; each deviation then
// costs a few byte compares, and each one found is confirmed by a dry run of
// the real pass logic.

#include <algorithm>
#include <cstdio>

#include "kit/json.h"
#include "kit/kit_support.h"
#include "kit/loaded_patch.h"
#include "kit/patch_plan.h"
#include "kit/subcommands.h"
#include "patch/dry_run.h"
#include "services/platform/write_holding_platform.h"

namespace morvit {

namespace {

// Dry runs are made for this many deviations at most; a target that passes
// under more (a file of zeros, say) gets the rest listed unconfirmed.
constexpr size_t kMostConfirmed = 16;
// Closest candidates shown, and failing records named for each.
constexpr size_t kClosestShown = 3;
constexpr size_t kFailuresShown = 10;

struct Candidate {
  int32_t deviation = 0;
  int matching = 0;
  std::vector<int> failing;  // record numbers
};

}  // namespace

int RunFindDeviation(Invocation& in) {
  const std::string& target_name = in.arguments.operands[0];
  const std::string& data_name = in.arguments.operands[1];
  std::string error;
  std::string target_path;
  if (!ResolveFileName(in.platform, target_name, &target_path, &error)) {
    return in.Fail(kKitCannotRead, error);
  }
  LoadedPatch loaded;
  if (const int status = LoadPatch(in, data_name, &loaded); status != kKitOk) return status;
  const PatchPlan& plan = loaded.plan;
  TargetReadLock lock(in.platform);
  if (!lock.Take(target_path, &error)) return in.Fail(kKitInUse, error);
  std::string bytes;
  if (!ReadInputFile(in.platform, target_path, &bytes, &error)) {
    return in.Fail(kKitCannotRead, error);
  }
  const TargetBytes target(bytes);

  std::vector<int32_t> passing;
  std::vector<int32_t> patched;
  for (int32_t d = kLowestDeviation; d <= kHighestDeviation; ++d) {
    if (VerifyingPassPasses(plan, target, d)) passing.push_back(d);
    if (FullyPatched(plan, target, d)) patched.push_back(d);
  }

  // Confirmation: the run's own logic, on a copy of the target in memory.
  std::vector<std::string> json_applies;
  std::string text;
  bool some_confirmed = false;
  for (size_t i = 0; i < passing.size(); ++i) {
    const auto d = static_cast<int16_t>(passing[i]);
    std::string outcome = "not confirmed";
    if (i < kMostConfirmed) {
      WriteHoldingPlatform holding(in.platform);
      holding.HoldFile(target_path, bytes);
      const DryRunResult run = DryRun(holding, target_name, data_name, d);
      outcome = run.done() ? "confirmed" : "the changing pass ends with " + DescribeEnd(run);
      some_confirmed |= run.done();
    }
    json_applies.push_back(JsonObject().Add("deviation", d).Add("dry_run", outcome).Text());
    text += "deviation " + std::to_string(d) + ": Morvit applies the patch (" + outcome + ")\n";
  }
  for (int32_t d : patched) text += "deviation " + std::to_string(d) + ": already patched\n";

  std::vector<Candidate> closest;
  if (passing.empty() && patched.empty()) {
    // Identifiers matching under each deviation, counted record by record so
    // that each record's comparisons run over one window of the target.
    std::vector<int> matching(kHighestDeviation - kLowestDeviation + 1, 0);
    for (const PlannedRecord& record : plan.records) {
      for (int32_t d = kLowestDeviation; d <= kHighestDeviation; ++d) {
        matching[d - kLowestDeviation] += IdentifierPasses(record, target, d);
      }
    }
    std::vector<int32_t> order(matching.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i) + kLowestDeviation;
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      return matching[a - kLowestDeviation] > matching[b - kLowestDeviation];
    });
    for (size_t i = 0; i < kClosestShown && i < order.size(); ++i) {
      Candidate candidate{order[i], matching[order[i] - kLowestDeviation], {}};
      for (const PlannedRecord& record : plan.records) {
        if (!IdentifierPasses(record, target, candidate.deviation)) {
          candidate.failing.push_back(record.data->number);
        }
      }
      closest.push_back(std::move(candidate));
    }
    text += "no deviation applies the patch; the closest:\n";
    for (const Candidate& c : closest) {
      text += "deviation " + std::to_string(c.deviation) + ": " + std::to_string(c.matching) +
              " of " + std::to_string(plan.records.size()) + " identifiers match; failing records:";
      for (size_t i = 0; i < c.failing.size() && i < kFailuresShown; ++i) {
        text.append(" ").append(std::to_string(c.failing[i]));
      }
      if (c.failing.size() > kFailuresShown) text += " ...";
      text += "\n";
    }
  }

  if (in.json) {
    std::vector<int64_t> patched_list(patched.begin(), patched.end());
    std::vector<std::string> json_closest;
    for (const Candidate& c : closest) {
      std::vector<int64_t> failing(c.failing.begin(), c.failing.end());
      json_closest.push_back(JsonObject()
                                 .Add("deviation", c.deviation)
                                 .Add("matching", c.matching)
                                 .Add("records", static_cast<int64_t>(plan.records.size()))
                                 .AddRaw("failing_records", JsonNumbers(failing))
                                 .Text());
    }
    in.out += JsonObject()
                  .Add("target", target_name)
                  .Add("data", data_name)
                  .AddRaw("applies", JsonArray(json_applies))
                  .AddRaw("patched", JsonNumbers(patched_list))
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
