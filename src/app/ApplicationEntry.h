#pragma once
// The program's start-up order, decided before anything else exists:
//  1. installer helper modes ("--updater-lock-holder-acceptance",
//     "--updater-executable-acceptance", "--apply-staged-update", in this order; the
//     first present one runs and its status ends the process, UpdateInstaller.h);
//  2. the single-instance guard (an ordinary launch while another instance runs prints
//     "Vandrel уже запущен" on standard error and ends with 0; a lock file that cannot be
//     used ends with 2 and a line on standard error); a launch with one "vandrel:" address
//     as its argument instead hands a sign-in callback address to the running instance
//     (CallbackRelay.h), drops any other, and ends with 0 silently;
//  2a. the staged-update acknowledgement ("--acknowledge-staged-update"): once written,
//     the program is started again as an ordinary launch and this one ends with 0; when
//     refused, start-up goes on (see 7);
//  3. the keychain self-checks ("--keychain-dp-self-test", then
//     "--keychain-system-bridge-self-test"): one report line;
//  4. the UI smoke report ("--ui-smoke"), before any runner;
//  5. the first runner whose switch is present, in the table's order (RunnerTable.h): it
//     prints its report and ends the process, so exactly one runner runs;
//  6. the built-in self-test ("--self-test");
//  7. the window (`WindowStart`), with its preview and acceptance modes (a refused
//     acknowledgement ends here too); without a terminal on standard output an ordinary
//     launch first names, on standard error, the arguments it did not know (a scripted
//     typo stays visible).
// A runner this build does not have ends at its place with status 69 (kNotInThisBuild) and
// "<switch> не входит в эту сборку" on standard error, having written nothing. Nothing
// before step 7 creates a Qt object or the view model.
#include <functional>

#include "app/RunnerFrame.h"
#include "support/LaunchSwitches.h"

namespace vandrel::app {

inline constexpr int kNotInThisBuild = 69;
inline constexpr std::string_view kNotInThisBuildSuffix = " не входит в эту сборку";

// Opens the window and runs the application; returns its exit status.
using WindowStart = std::function<int(const Arguments&)>;

// Runs the start-up order; returns the exit status when the process is to end normally
// (runners and the inline reports end it themselves through the environment's sink).
int runApplication(const Arguments& arguments, const RunnerEnvironment& environment, const WindowStart& window);

}  // namespace vandrel::app
