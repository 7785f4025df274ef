#include "patch/dry_run.h"

#include "patch/run_passes.h"
#include "services/console/console.h"
#include "services/files/files.h"
#include "services/runtime/run_settling.h"

namespace morvit {

namespace {

// Runs `body` over a console and files of its own, and ends as morvit ends.
template <typename Body>
DryRunResult RunHeld(WriteHoldingPlatform& platform, Body body) {
  DryRunResult result;
  const size_t output_before = platform.standard_output().size();
  Console console(platform, /*screen_mode=*/false);
  Files files(platform);
  // A dry run only reads the target: other readers may read it too, a run
  // that changes it may not.
  files.SetLockMode(LockMode::kShared);
  // The program's ends as morvit has them: the changes kept on "Done" (the
  // undo file beside the target removed), undone on every other end.
  const SettledRun settled = SettleRun(
      [&] {
        console.Start();
        PatchRun run(console, files);
        body(run);
      },
      [&] { files.CommitChanges(); }, [&] { return files.RollBackChanges(); });
  result.end = settled.reason;
  if (settled.reason == EndReason::kFatalError) result.error = settled.fatal.number;
  // Closing files that were only read, or held, cannot fail in a way that
  // changes the outcome; the end is already decided.
  for (int attempt = 0; attempt < 8; ++attempt) {
    try {
      files.CloseAllFiles();
      break;
    } catch (const FatalError&) {
    }
  }
  console.Finish(result.end == EndReason::kFatalError);
  result.output = platform.standard_output().substr(output_before);
  return result;
}

}  // namespace

DryRunResult DryRun(WriteHoldingPlatform& platform, const std::string& target_name,
                    const std::string& data_name, int16_t deviation, RecordObserver* observer) {
  return RunHeld(platform, [&](PatchRun& run) {
    run.SetObserver(observer);
    run.RunPasses(target_name, data_name, deviation);
  });
}

DryRunResult SurveyRun(WriteHoldingPlatform& platform, const std::string& target_name,
                       const std::string& data_name, int16_t deviation, RecordObserver& observer) {
  return RunHeld(platform, [&](PatchRun& run) {
    run.SetObserver(&observer);
    run.Survey(target_name, data_name, deviation);
  });
}

std::string DescribeEnd(const DryRunResult& result) {
  switch (result.end) {
    case EndReason::kDone:
      return "Done";
    case EndReason::kWrongFile:
      return "Wrong file or already modified";
    case EndReason::kBadDataFile:
      return "Bad data file";
    case EndReason::kFatalError:
      return std::string(ErrorText(result.error));
    case EndReason::kUsage:
    case EndReason::kStartUpFailure:
    case EndReason::kForeignUndoFile:
      break;
    case EndReason::kTargetInUse:
      return "in use by another run";
  }
  return "?";
}

}  // namespace morvit
