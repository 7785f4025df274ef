#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "driver/before_opening.h"
#include "driver/driver.h"
#include "driver/end_notice.h"
#include "driver/last_shown_line.h"
#include "driver/option_words.h"
#include "services/runtime/output_failure_report.h"
#include "services/runtime/runtime.h"

namespace morvit {

int RunMorvit(Platform& system, const std::vector<std::string>& words) {
  // Everything goes through the report, which notes a failed write to
  // standard output; the run itself never learns of one.
  OutputFailureReport platform(system);
  // An option word is answered before anything is opened or shown.
  if (std::optional<int> answered = AnswerOptionWords(platform, words)) {
    platform.ReportOnce();
    return *answered;
  }
  // With standard output redirected the console writes through it: the
  // line its output shows last is the reason a refused run gives.
  LastShownLine shown(platform);
  // The files are opened through it: opening a FIFO may wait.
  BeforeOpeningForReading opening(platform);
  Runtime runtime(platform);
  std::unique_ptr<Console> console;
  std::unique_ptr<Files> files;
  auto make_actions = [&] {
    const bool screen_mode = runtime.console_output();
    console = std::make_unique<Console>(screen_mode ? static_cast<Platform&>(platform) : shown,
                                        screen_mode);
    files = std::make_unique<Files>(opening);
    // The syncs are most of what a small run takes; a user who needs no
    // protection from a crash of the system can leave them out.
    files->SetDurable(!platform.EnvironmentHas("MORVIT_NO_SYNC"));
    // Before a call that may wait for as long as it takes (the read of the
    // keyboard, a serial port or a pipe, the opening of a FIFO), the user
    // sees everything printed so far.
    files->SetBeforeWaiting([&] { console->PrepareForDirectOutput(); });
    opening.SetHook([&] { console->PrepareForDirectOutput(); });
    files->SetEchoTypedKeys([&](std::string_view keys) { console->EchoTypedKeys(keys); });
    EndActions actions;
    actions.start_console = [&] { console->Start(); };
    actions.before_direct_output = [&] { console->PrepareForDirectOutput(); };
    actions.close_files = [&] { files->CloseAllFiles(); };
    actions.roll_back = [&] { return files->RollBackChanges(); };
    actions.commit = [&] { files->CommitChanges(); };
    actions.finish_console = [&](bool after_fatal_error) { console->Finish(after_fatal_error); };
    actions.redraw_console = [&] { console->Redraw(); };
    return actions;
  };
  auto body = [&] { RunDriver(*console, *files, words); };
  // Passed by reference: a std::function holding either lambda itself
  // would allocate for its captures on every run.
  const int status = runtime.Run(std::ref(make_actions), std::ref(body));
  platform.ReportOnce();
  // A terminal shows the reason itself; a script would see only the status.
  if (status != 0 && !runtime.console_output()) {
    platform.WriteStandardError(EndNotice(EndReasonText(runtime.end(), shown.line()), status));
  }
  return status;
}

}  // namespace morvit
