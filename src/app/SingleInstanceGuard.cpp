// The single-instance guard over an exclusive lock file held for the process's life.
#include "app/SingleInstanceGuard.h"

#include <mutex>
#include <optional>

#include "platform/ExclusiveFileLock.h"
#include "store/SQLiteStore.h"

namespace vandrel::app {

namespace {

std::mutex gGuardMutex;
// Never released: the lock lasts until the process ends.
std::optional<platform::ExclusiveFileLock>* gHeldLock = nullptr;

}  // namespace

std::filesystem::path singleInstanceLockPath() {
    std::filesystem::path path = SQLiteStore::defaultDatabasePath();
    path += ".instance-lock";
    return path;
}

GuardOutcome checkSingleInstance(const Arguments& arguments) {
    if (!isOrdinaryLaunch(arguments)) return GuardOutcome::proceed;
    std::lock_guard lock(gGuardMutex);
    if (gHeldLock) return GuardOutcome::proceed;
    std::optional<platform::ExclusiveFileLock> held = platform::ExclusiveFileLock::tryAcquire(singleInstanceLockPath());
    if (!held) return GuardOutcome::otherInstance;
    gHeldLock = new std::optional<platform::ExclusiveFileLock>(std::move(held));
    return GuardOutcome::proceed;
}

bool findOtherRunningInstance(const Arguments& arguments) {
    return checkSingleInstance(arguments) == GuardOutcome::otherInstance;
}

}  // namespace vandrel::app
