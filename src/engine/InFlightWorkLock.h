#pragma once
// The in-flight work lock: a lock file beside the database that a process holds while it
// may be transferring or scanning. The application holds it for its whole life; a
// command-line mode that starts an engine on the same database tries it for its start-up
// and, when another process holds it, leaves that process's downloads and scans alone
// (no restart reconciliation, no recovery of interrupted scans: they are not interrupted).
#include <filesystem>
#include <optional>

#include "platform/ExclusiveFileLock.h"

namespace vandrel {

class InFlightWorkLock {
public:
    // The lock file of the database at `databasePath`: "<database>.inflight-lock".
    static std::filesystem::path lockPathFor(const std::filesystem::path& databasePath);
    // The lock, or nullopt while another process (or another holder in this process) has
    // it. Throws FileSystemError when the lock file cannot be opened or locked.
    static std::optional<InFlightWorkLock> tryAcquire(const std::filesystem::path& databasePath);

private:
    explicit InFlightWorkLock(platform::ExclusiveFileLock lock) : lock_(std::move(lock)) {}
    platform::ExclusiveFileLock lock_;
};

}  // namespace vandrel
