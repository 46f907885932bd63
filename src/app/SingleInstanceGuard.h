#pragma once
// The single-instance guard: an ordinary launch ends at once while another instance of the
// application runs. The instance is the holder of an exclusive flock on
// "$XDG_RUNTIME_DIR/<bundle identifier>.lock" (the data folder when XDG_RUNTIME_DIR is not
// set); the lock is taken once per process and kept for its life, and the descriptor is
// close-on-exec so spawned processes never inherit it. Copies of the program at different
// paths are the same application (one bundle identifier). Every mode switch bypasses the
// guard. A running instance is neither activated nor told anything.
#include <filesystem>
#include <string>

#include "app/LaunchSwitches.h"

namespace vandrel::app {

inline constexpr std::string_view kAlreadyRunningMessage = "Vandrel уже запущен";

// The guard's lock file for the current environment.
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
