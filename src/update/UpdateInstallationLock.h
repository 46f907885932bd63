#pragma once
// The installation lock: one installer at a time per installed program folder. The lock
// file holds the owner's process identifier in decimal (no line feed), mode 0600.
//
// Taking it: the file is written as an unnamed O_TMPFILE file in the same folder (a
// temporary name there where the file system has none), locked with flock(2) and
// hard-linked into place, so the lock file is never seen empty or half written, and a
// taker killed on the way leaves no temporary behind. When a file is already there, it is refused (updaterAlreadyRunning) unless it
// is stale: its trimmed text is a decimal 32-bit process identifier, kill(pid, 0) fails
// with ESRCH, and its flock is free (a live owner keeps it locked). A stale file is
// unlinked only while this call holds its flock and it is still the file at the path, so
// two installers never both take over; at most one stale file is removed per attempt.
// Unreadable, malformed, alive, not probeable (EPERM) or a second collision: refused.
// Other failures: replacementFailed("lock error <errno>").
//
// Releasing (destruction) unlinks the file if it is still ours and closes it. A holder
// that dies leaves the file behind with its identifier, to be taken over as stale.
#include <filesystem>

namespace vandrel {

class UpdateInstallationLock {
public:
    explicit UpdateInstallationLock(std::filesystem::path path);
    ~UpdateInstallationLock();
    UpdateInstallationLock(const UpdateInstallationLock&) = delete;
    UpdateInstallationLock& operator=(const UpdateInstallationLock&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    int descriptor() const noexcept { return descriptor_; }

private:
    std::filesystem::path path_;
    int descriptor_ = -1;
};

}  // namespace vandrel
