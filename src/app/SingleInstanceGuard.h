#pragma once
// The single-instance guard: an ordinary launch ends at once while another instance of the
// application runs on the same database. The instance is the holder of an exclusive flock
// on "<database>.instance-lock" beside the live database it guards (the data folder is
// created when missing),
// so every start on that database meets the same lock however it was started (with or
// without a session runtime folder, from cron, through su). The lock is taken once per
// process and kept for its life, and the descriptor is close-on-exec so spawned processes
// never inherit it. Copies of the program at different paths are the same application.
// Every mode switch bypasses the guard. A running instance is neither activated nor told
// anything.
#include <filesystem>
#include <string>

#include "support/LaunchSwitches.h"

namespace vandrel::app {

inline constexpr std::string_view kAlreadyRunningMessage = "Vandrel уже запущен";

// The guard's lock file: beside the default database of the current environment.
std::filesystem::path singleInstanceLockPath();

enum class GuardOutcome {
    proceed,        // a mode switch, or the lock is now held by this process
    otherInstance,  // another process holds the lock: end with status 0
};

// Decides the guard for `arguments`: a mode switch (isOrdinaryLaunch false) proceeds without
// touching anything; otherwise the lock is tried (a second call in the same process finds
// it held by itself and proceeds). Throws FileSystemError when the lock file cannot be
// used (the caller ends with status 2).
GuardOutcome checkSingleInstance(const Arguments& arguments);

// findOtherRunningInstance: true when this launch must end because another instance runs.
// Throws as checkSingleInstance.
bool findOtherRunningInstance(const Arguments& arguments);

}  // namespace vandrel::app
