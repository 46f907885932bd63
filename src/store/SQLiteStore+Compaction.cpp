// Compaction with a backup, the diagnostics export, and the coordination that lets a
// compaction replace the database file safely while other stores use it.
//
// SQLite finds a database's write-ahead log and shared memory by the file's name. Renaming
// a database file that another connection still has open lets that connection's frames be
// applied to the wrong file and its writes land in the backup. So the swap happens only
// when no other connection has the file open:
//  - every store, in any process, holds a shared lock (an open-file-description lock) on
//    "<database>-lock" while its connection is open; the swap needs the exclusive lock and
//    is skipped as busy when it cannot get it at once;
//  - stores of this process on the same file share a FileGate: for the swap the compacting
//    store closes their connections (they wait meanwhile, then reopen at their next
//    operation), so they never keep the old file;
//  - a checkpoint that cannot finish means some other connection is still reading: skip.
// The copy is taken while the others keep working; when another connection committed after
// the copy was taken, it is taken again once the others are closed, so no write is lost.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/Redaction.h"
#include "platform/FileSystemError.h"
#include "platform/Trash.h"
#include "store/SQLiteStore.h"

namespace vandrel {

namespace fs = std::filesystem;

struct StoreCore::FileGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool swapping = false;               // a compaction is swapping the file now
    std::vector<StoreCore*> members;     // stores of this process with the file open
};

namespace {

// Files that SQLite keeps beside a database, by suffix.
constexpr const char* kSideFileSuffixes[] = {"-wal", "-shm", "-journal"};
// Those that exist while a connection has a database in write-ahead-log mode open.
constexpr const char* kLiveSideFileSuffixes[] = {"-wal", "-shm"};

fs::path withSuffix(const fs::path& file, std::string_view suffix) { return fs::path(file.native() + std::string(suffix)); }

// The size of the file; 0 when it cannot be read.
std::int64_t fileSize(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return 0;
    return static_cast<std::int64_t>(info.st_size);
}

bool entryExists(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT) return false;
    throw FileSystemError(errno, "lstat", path);
}

void removeQuietly(const fs::path& path) { ::unlink(path.c_str()); }

void removeIfPresent(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw FileSystemError(errno, "unlink", path);
}

// A move within one folder that never replaces an existing file.
void moveNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        throw FileSystemError(errno, "rename", from);
    }
}

void removeCompactionCopy(const fs::path& copy) {
    removeQuietly(copy);
    for (const char* suffix : kSideFileSuffixes) removeQuietly(withSuffix(copy, suffix));
}

[[noreturn]] void throwBusy() { throw StoreError::execute(std::string(SQLiteStore::kCompactionBusyMessage)); }

// Moves every older compaction backup of the folder (with its -wal and -shm files) to the
// Trash; backups are never deleted outright. Failures leave the file where it is.
void pruneCompactionBackups(const fs::path& newBackup, const fs::path& folder) {
    const std::string newName = newBackup.filename().native();
    std::vector<fs::path> older;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().native();
        if (name.starts_with(SQLiteStore::kCompactionBackupPrefix) && !name.starts_with(newName)) {
            older.push_back(it->path());
        }
    }
    for (const fs::path& file : older) {
        try {
            platform::Trash::system().trashItem(file);
        } catch (const std::exception&) {
            // The backup stays; the next compaction tries again.
        }
    }
}

struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

// Runs `action` when the scope ends, unless dismissed.
template <class Action>
class ScopeExit {
public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ~ScopeExit() { action_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action action_;
};

}  // namespace

// ---- The file gate and the lock file -------------------------------------------------------

std::shared_ptr<StoreCore::FileGate> StoreCore::gateFor(const fs::path& databasePath) {
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<FileGate>> registry;

    std::error_code error;
    fs::path key = fs::weakly_canonical(fs::absolute(databasePath), error);
    if (error) key = fs::absolute(databasePath).lexically_normal();

    std::lock_guard lock(registryMutex);
    std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<FileGate>& slot = registry[key.native()];
    std::shared_ptr<FileGate> gate = slot.lock();
    if (!gate) {
        gate = std::make_shared<FileGate>();
        slot = gate;
    }
    return gate;
}

void StoreCore::joinFileGate() {
    gate_ = gateFor(databasePath_);
    std::lock_guard lock(gate_->mutex);
    gate_->members.push_back(this);
}

void StoreCore::leaveFileGate() {
    if (!gate_) return;
    std::unique_lock lock(gate_->mutex);
    // A compaction that is swapping the file may be about to suspend or resume this store.
    gate_->changed.wait(lock, [this] { return !gate_->swapping; });
    std::erase(gate_->members, this);
}

void StoreCore::acquireSharedFileLock() {
    if (lockFd_ < 0) {
        const fs::path lockFile = withSuffix(databasePath_, kLockFileSuffix);
        // A read-only open of a missing database fails anyway; leave no lock file behind.
        struct stat info {};
        if (readOnly_ && ::stat(databasePath_.c_str(), &info) != 0) return;
        int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 && readOnly_) fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // A reader on a folder it cannot write reads without the lock; a writer needs it.
            if (readOnly_) return;
            throw StoreError::open(FileSystemError(errno, "open", lockFile).what());
        }
        lockFd_ = fd;
    }
    struct flock lock = wholeFile(F_RDLCK);
    // Waits only while a compaction swaps the file (a few renames). Where the file system
    // has no such locks the store works unlocked and compactions fail closed (busy).
    while (::fcntl(lockFd_, F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
    }
}

void StoreCore::releaseSharedFileLock() {
    if (lockFd_ >= 0) {
        ::close(lockFd_);  // ends the lock
        lockFd_ = -1;
    }
}

bool StoreCore::upgradeFileLock() {
    if (lockFd_ < 0) return false;
    struct flock lock = wholeFile(F_WRLCK);
    return ::fcntl(lockFd_, F_OFD_SETLK, &lock) == 0;
}

void StoreCore::downgradeFileLock() {
    if (lockFd_ < 0) return;
    struct flock lock = wholeFile(F_RDLCK);
    ::fcntl(lockFd_, F_OFD_SETLK, &lock);
}

bool StoreCore::suspendForSwap() {
    // The compacting thread itself runs an operation of this store: it cannot close it.
    if (lockOwner_.load() == std::this_thread::get_id()) return false;
    std::lock_guard lock(mutex_);
    if (db_) {
        dropCachedStatementsLocked();
        // sqlite3_close (not _v2) refuses while a statement is still open, instead of
        // keeping the file open behind our back.
        if (sqlite3_close(db_) != SQLITE_OK) return false;
        db_ = nullptr;
        ++connectionsClosed_;
        needsReopen_ = true;
    }
    releaseSharedFileLock();
    suspended_ = true;
    return true;
}

void StoreCore::resumeAfterSwap() {
    {
        std::lock_guard lock(mutex_);
        suspended_ = false;
    }
    resumed_.notify_all();
}

void StoreCore::reopenAfterSwapLocked() {
    acquireSharedFileLock();
    try {
        db_ = openConnection(databasePath_, readOnly_);
        StatementPool::attach(db_, &statementPool_);
        followLogSizeLocked();
    } catch (...) {
        releaseSharedFileLock();
        throw;
    }
    needsReopen_ = false;
    if (!readOnly_) applyConnectionPragmasLocked();
}

void StoreCore::applyConnectionPragmasLocked() {
    executeLocked("PRAGMA journal_mode=WAL;");
    executeLocked("PRAGMA synchronous=FULL;");
    executeLocked("PRAGMA foreign_keys=ON;");
}

void StoreCore::followLogSizeLocked() {
    logPages_.store(0);
    checkpointedPages_ = 0;
    // Replaces SQLite's automatic checkpoint (a hook of its own) on this connection.
    if (!readOnly_ && db_) sqlite3_wal_hook(db_, &StoreCore::onLogCommit, this);
}

int StoreCore::onLogCommit(void* store, sqlite3*, const char*, int pages) {
    static_cast<StoreCore*>(store)->logPages_.store(pages);
    return SQLITE_OK;
}

void StoreCore::checkpointIfDueLocked() noexcept {
    if (readOnly_ || db_ == nullptr) return;
    const int logged = logPages_.load();
    if (logged < checkpointedPages_) checkpointedPages_ = 0;  // the log started again from its beginning
    const int pending = logged - checkpointedPages_;
    if (pending < kIdleCheckpointPages) return;
    if (pending < kBoundCheckpointPages && waitingOperations_.load() > 0) return;
    if (sqlite3_get_autocommit(db_) == 0) return;  // never inside a transaction
    int inLog = 0, moved = 0;
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &inLog, &moved) == SQLITE_OK &&
        moved >= inLog) {
        checkpointedPages_ = logged;
        return;
    }
    // Busy, or readers of older pages held it back: tried again once the log grew by half
    // as much again, not after every operation.
    checkpointedPages_ = std::max(0, logged - kIdleCheckpointPages / 2);
}

void StoreCore::passiveCheckpointLocked() {
    Statement statement = prepare("PRAGMA wal_checkpoint(PASSIVE);");
    statement.step();
}

bool StoreCore::truncateCheckpointLocked() {
    Statement statement = prepare("PRAGMA wal_checkpoint(TRUNCATE);");
    // The first column is 1 when another connection kept the checkpoint from finishing.
    return !statement.step() || statement.int64(0) == 0;
}

void StoreCore::vacuumIntoLocked(const fs::path& target) {
    Statement statement = prepare("VACUUM INTO ?1;");
    statement.bindText(1, target.native());
    statement.run();
}

// ---- Compaction ----------------------------------------------------------------------------

std::int64_t HousekeepingStore::compact(SystemTime at) {
    OperationLock lock(*this);
    return compactLocked(at);
}

std::int64_t StoreCore::compactLocked(SystemTime at) {
    if (readOnly_) throw StoreError::execute(std::string(kReadOnlyConnectionMessage));

    const fs::path database = databasePath_;
    const fs::path folder = database.parent_path();
    const fs::path compacting = folder / kCompactingFileName;
    const fs::path backup =
        folder / (std::string(kCompactionBackupPrefix) + formatCompactStamp(at) + ".sqlite3");
    const std::int64_t sizeBefore = fileSize(database);

    // A copy left by an interrupted compaction (with any side files SQLite left for it).
    removeCompactionCopy(compacting);

    // Moves what it can of the log into the file before the copy. A truncating checkpoint
    // here would hold the write lock while it waits for readers and make busy writers of
    // other stores fail; the one that must finish runs below, once no one else is connected.
    passiveCheckpointLocked();
    const std::int64_t versionBeforeCopy = queryIntLocked("PRAGMA data_version;");
    vacuumIntoLocked(compacting);

    {
        // Claim the swap among the stores of this process and close the others.
        std::vector<StoreCore*> others;
        {
            std::lock_guard gateLock(gate_->mutex);
            if (gate_->swapping) {
                removeCompactionCopy(compacting);
                throwBusy();
            }
            gate_->swapping = true;
            for (StoreCore* member : gate_->members) {
                if (member != this) others.push_back(member);
            }
        }
        std::vector<StoreCore*> suspended;
        ScopeExit endClaim([&] {
            for (StoreCore* store : suspended)
                store->resumeAfterSwap();
            {
                std::lock_guard gateLock(gate_->mutex);
                gate_->swapping = false;
            }
            gate_->changed.notify_all();
        });
        auto skipAsBusy = [&] {
            removeCompactionCopy(compacting);
            throwBusy();
        };
        for (StoreCore* store : others) {
            if (!store->suspendForSwap()) skipAsBusy();
            suspended.push_back(store);
        }
        // Stores of other processes.
        if (!upgradeFileLock()) skipAsBusy();
        ScopeExit downgrade([this] { downgradeFileLock(); });

        // Nobody else cooperating has the file open now; a connection that still reads it
        // keeps the checkpoint from finishing.
        if (!truncateCheckpointLocked()) skipAsBusy();
        if (queryIntLocked("PRAGMA data_version;") != versionBeforeCopy) {
            // Another connection committed after the copy was taken: take it again.
            removeCompactionCopy(compacting);
            vacuumIntoLocked(compacting);
        }
        dropCachedStatementsLocked();
        if (sqlite3_close(db_) != SQLITE_OK) skipAsBusy();
        db_ = nullptr;
        ++connectionsClosed_;

        std::exception_ptr failure;
        try {
            // The last connection to close removes the log and shared-memory files. When they
            // are still there, a connection that takes no lock file (another program, or one
            // this process opened by itself) still has the database open: no swap then.
            for (const char* suffix : kLiveSideFileSuffixes) {
                if (entryExists(withSuffix(database, suffix))) throwBusy();
            }
            // Side files of the copy would be taken for the new database's own.
            for (const char* suffix : kSideFileSuffixes) removeIfPresent(withSuffix(compacting, suffix));
            moveNoReplace(database, backup);
            try {
                moveNoReplace(compacting, database);
            } catch (...) {
                try {
                    moveNoReplace(backup, database);
                } catch (const std::exception&) {
                    // The database stays under the backup's name (see below).
                }
                throw;
            }
        } catch (...) {
            failure = std::current_exception();
            removeCompactionCopy(compacting);
        }

        // Opening a missing file would create an empty database in its place: the store
        // stays without a connection instead, and the database under the backup's name.
        if (failure && !entryExists(database)) std::rethrow_exception(failure);
        db_ = openConnection(database, /*readOnly=*/false);
        StatementPool::attach(db_, &statementPool_);
        followLogSizeLocked();
        applyConnectionPragmasLocked();
        if (failure) std::rethrow_exception(failure);
    }

    pruneCompactionBackups(backup, folder);
    return std::max<std::int64_t>(0, sizeBefore - fileSize(database));
}

// ---- Diagnostics export --------------------------------------------------------------------

std::string HousekeepingStore::exportDiagnostics() {
    const std::string generatedAt = formatIso8601(toSystemTime(std::chrono::system_clock::now()));
    std::vector<HistoryRow> rows = loadRecentHistory(kDiagnosticsHistoryRows);

    ordered_json history = ordered_json::array();
    for (HistoryRow& row : rows) {
        // Reasons are error texts; they may quote a credential or a home folder.
        if (row.reason) row.reason = redactSecrets(*row.reason);
        history.push_back(ordered_json(json(row)));
    }
    ordered_json document = ordered_json::object();
    document["generatedAt"] = generatedAt;
    document["databasePath"] = databasePath().string();
    document["oauthTokensIncluded"] = false;
    document["history"] = std::move(history);
    return jsonutil::orderedCompact(document);
}

}  // namespace vandrel
