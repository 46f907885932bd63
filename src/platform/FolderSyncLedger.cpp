/*
 * Decides whether a folder change still needs an fsync by comparing counters kept under one mutex.
 * A change noted as 5 is durable once a sync stamped 5 or higher succeeds; one noted as 6 while
 * that sync runs must wait for another.
 */
#include "platform/FolderSyncLedger.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "platform/FileOps.h"
#include "platform/FileSystemError.h"

namespace vandrel::platform {

namespace {

// One ledger per process: the highest stamp whose changes a finished sync covered, per folder.
struct Ledger {
    std::mutex mutex;
    std::uint64_t sequence = 0;
    std::map<std::pair<dev_t, ino_t>, std::uint64_t> covered;
};

Ledger& ledger() {
    static Ledger instance;
    return instance;
}

}  // namespace

FolderChange noteFolderChange(const std::filesystem::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) throw FileSystemError(errno, "stat", folder);
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    return {folder, status.st_dev, status.st_ino, ++l.sequence};
}

bool isFolderChangeDurable(const FolderChange& change) {
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    const auto found = l.covered.find({change.device, change.inode});
    return found != l.covered.end() && found->second >= change.sequence;
}

void makeFolderChangeDurable(const FolderChange& change) {
    // The check has released the mutex by now, as it must: synchronizeDirectory locks it again.
    if (!isFolderChangeDurable(change)) synchronizeDirectory(change.folder);
}

std::uint64_t folderSyncStamp() noexcept {
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    return l.sequence;
}

void recordFolderSynchronized(dev_t device, ino_t inode, std::uint64_t stamp) {
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    std::uint64_t& covered = l.covered[{device, inode}];
    // Overlapping syncs can finish out of order, so a late, lower stamp must not take back
    // coverage.
    if (stamp > covered) covered = stamp;
}

}  // namespace vandrel::platform
