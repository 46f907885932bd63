#pragma once
// StoreCore: what every operation of SQLiteStore shares: the one connection to the
// database file, the store's lock, transactions, statement primitives, the schema, and
// sharing the file with the other stores of this process during a compaction.
//
// One store runs one operation at a time: every public operation takes the store's lock
// (OperationLock) for its whole run, and private bodies assume the lock is held. A
// multi-statement write is one call, inImmediateTransaction(body), which runs BEGIN
// IMMEDIATE … COMMIT (ROLLBACK on failure) under the lock; the body receives a Tx through
// which it reaches the connection. Transactions never nest: asking for one inside another
// is a loud error, never a join.
//
// The read-only connection is opened without SQLite's own connection mutex
// (SQLITE_OPEN_NOMUTEX): the store's lock already serialises every use of it, and the
// polled read models make one API call per column per row, a quarter of whose cost was
// that mutex. So it is reached only under the lock: connection() throws std::logic_error
// when a thread that does not hold the lock asks for it, and a Statement never outlives
// the operation that prepared it (the cached ones are finalized with the lock held or
// when the store closes). The read-write connection keeps SQLite's mutex.
//
// The operations themselves live in one class per topic (store/<Topic>Store.h), each a
// virtual base user of this core; SQLiteStore (store/SQLiteStore.h) joins them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "store/ReadStamp.h"
#include "store/Statement.h"
#include "store/StatementPool.h"
#include "store/StoreError.h"
#include "store/StoreHousekeepingConstants.h"
#include "store/StoreTransaction.h"
#include "support/Time.h"

struct sqlite3;

namespace vandrel {

class StoreCore : public StoreHousekeepingConstants {
public:
    // The schema version that migrate() brings a database to.
    static constexpr int kSchemaVersion = 29;
    // How long a statement waits for another connection's lock before it fails.
    static constexpr int kBusyTimeoutMilliseconds = 10000;
    static constexpr const char* kDatabaseFileName = "vandrel.sqlite3";
    // When the write-ahead log is checkpointed (see followLogSizeLocked below).
    static constexpr int kIdleCheckpointPages = 1000;
    static constexpr int kBoundCheckpointPages = 8000;

    // "vandrel.sqlite3" in the application's data folder (the folder is created).
    static std::filesystem::path defaultDatabasePath();

    const std::filesystem::path& databasePath() const noexcept { return databasePath_; }
    bool isReadOnly() const noexcept { return readOnly_; }

    // ---- Statement primitives --------------------------------------------------------
    // Runs every statement of `sql` in order (sqlite3_exec), stopping at the first failure,
    // which is thrown as StoreError::execute ("SQLite error" when SQLite gives no message).
    void execute(std::string_view sql);
    // Column 0 of the first row as an integer; 0 when there is no row. Preparation and step
    // failures throw StoreError::execute.
    std::int64_t queryInt(std::string_view sql);
    bool hasAppliedMigration(int version);
    // What the connection would read now (store/ReadStamp.h); none while a transaction is
    // open on it.
    std::optional<ReadStamp> readStamp();

    // ---- Schema ---------------------------------------------------------------------
    // Sets the connection pragmas (WAL, synchronous=FULL, foreign_keys=ON) and applies every
    // missing version up to kSchemaVersion, each in its own immediate transaction together
    // with its schema_migrations row.
    void migrate();
    // The same, stopping after `upToVersion`; builds databases at an older version (tests).
    void migrate(int upToVersion);
    // Whether the database holds this program's newest migration (false for a new file, or
    // an older database, before its first start-up has migrated it).
    bool isMigrated();

    // ---- Transactions ---------------------------------------------------------------
    // Handed to a transaction body: store/StoreTransaction.h.
    using Tx = StoreTransaction;

    // BEGIN IMMEDIATE; body; COMMIT. A failed BEGIN is thrown before the body runs and
    // without a ROLLBACK. When the body or the COMMIT fails, ROLLBACK runs (its own error is
    // dropped) and the first error is rethrown. Returns the body's result after the COMMIT.
    template <class Body>
    std::invoke_result_t<Body&, Tx&> inImmediateTransaction(Body&& body) {
        using Result = std::invoke_result_t<Body&, Tx&>;
        OperationLock lock(*this);
        if constexpr (std::is_void_v<Result>) {
            runTransaction([&](Tx& tx) { body(tx); });
        } else {
            std::optional<Result> result;
            runTransaction([&](Tx& tx) { result.emplace(body(tx)); });
            return std::move(*result);
        }
    }

    // ---- Stored time stamps ---------------------------------------------------------
    // ISO 8601 ("2026-05-01T10:00:00Z", offsets allowed, no fractional seconds), else the
    // datetime('now') form "2026-05-01 10:00:00" (UTC); nullopt when neither fits.
    static std::optional<SystemTime> parseTimestamp(std::string_view text);

    // Test hook: shortens the busy time-out so lock contention can be tested quickly.
    void setBusyTimeoutForTesting(int milliseconds);

protected:
    // Opens the database at `databasePath` (default: defaultDatabasePath()), creating its
    // folder when missing; folder failures are thrown as the file system's own error.
    // Read-write opens create the file; read-only opens require it and set query_only.
    // A failed open throws StoreError::open.
    StoreCore(std::optional<std::filesystem::path> databasePath, bool readOnly);
    // Only for the topic classes' own constructors, which never run it: the one StoreCore
    // of a store is built by SQLiteStore, the most derived class.
    StoreCore() = default;
    // Leaves the file gate, closes the connection and releases the lock file.
    ~StoreCore();
    StoreCore(const StoreCore&) = delete;
    StoreCore& operator=(const StoreCore&) = delete;

    friend class StoreTransaction;

    // Holds the store's lock for one operation. A second operation started on the thread
    // that already holds the lock (a body calling a public method) throws std::logic_error
    // instead of deadlocking.
    class OperationLock {
    public:
        explicit OperationLock(StoreCore& store);
        ~OperationLock();
        OperationLock(const OperationLock&) = delete;
        OperationLock& operator=(const OperationLock&) = delete;

    private:
        StoreCore& store_;
    };

    static sqlite3* openConnection(const std::filesystem::path& path, bool readOnly);
    void closeConnection() noexcept;

    // Bodies: the lock is held by the caller.
    // Throws StoreError::execute when there is none, std::logic_error when the connection is
    // the read-only one and this thread does not hold the store's lock.
    sqlite3* connection() const;
    void executeLocked(std::string_view sql);
    std::int64_t queryIntLocked(std::string_view sql);
    // From the connection's pool of statements already prepared (StatementPool).
    Statement prepare(std::string_view sql);
    // A statement of constant text kept prepared on this connection (for reads that run
    // many times in a row, such as the pages of a hashing pass), reset and unbound. The
    // caller resets it again when done, also on failure. Every cached statement is
    // finalized before the connection closes: SQLite refuses to close a connection with
    // open statements.
    Statement& cachedStatementLocked(std::string_view sql);
    void dropCachedStatementsLocked() noexcept;
    // The connection's stamp now; none while a transaction is open on it (rows it wrote
    // there may still be rolled back).
    std::optional<ReadStamp> readStampLocked();
    bool hasAppliedMigrationLocked(int version);
    void migrateLocked(int upToVersion);
    void runTransaction(const std::function<void(Tx&)>& body);
    // Throws std::logic_error when `tx` is a transaction of another store.
    void requireOwnTransaction(Tx& tx) const;

    // ---- Sharing the database file with other stores (SQLiteStore+Compaction.cpp) -----
    // Stores of this process on one file share a gate; a compaction claims it for the swap.
    struct FileGate;
    static std::shared_ptr<FileGate> gateFor(const std::filesystem::path& databasePath);
    void joinFileGate();   // waits while a swap runs; registers this store
    void leaveFileGate();  // waits while a swap runs; unregisters
    void acquireSharedFileLock();   // blocking shared lock on the lock file (opens it)
    void releaseSharedFileLock();   // unlocks and closes the lock file
    bool upgradeFileLock();         // shared -> exclusive without waiting; false when busy
    void downgradeFileLock();       // exclusive -> shared
    // Called by a compacting store of the same file: closes this store's connection and
    // holds its operations until resumeAfterSwap. False when that is not possible now.
    bool suspendForSwap();
    void resumeAfterSwap();
    // Lock held: opens the connection again after a swap (with the lock file's shared lock).
    void reopenAfterSwapLocked();
    void applyConnectionPragmasLocked();
    // ---- Checkpoints of the write-ahead log (SQLiteStore+Compaction.cpp) ---------------
    // SQLite's own checkpoint runs inside the commit that fills the log past 1000 pages:
    // under the store's lock, where every other operation waits while it copies pages into
    // the database file and waits for the disk. The read-write connection does without it:
    // a hook follows the log's size after each commit, and a passive checkpoint (it neither
    // waits for readers nor holds up writers) runs as an operation ends, outside any
    // transaction, once the log holds kIdleCheckpointPages pages not yet checkpointed and
    // no other operation waits for the store, or once it holds kBoundCheckpointPages
    // whoever waits. Durability is that of the commits, which are durable in the log; a
    // checkpoint only moves their pages into the database file. (The page counts stand
    // with the public constants, for tests.)
    // On every newly opened read-write connection (lock held, or before the store is shared).
    void followLogSizeLocked();
    void checkpointIfDueLocked() noexcept;
    static int onLogCommit(void* store, sqlite3* db, const char* database, int pages);
    void passiveCheckpointLocked();  // wal_checkpoint(PASSIVE): never waits, never blocks writers
    bool truncateCheckpointLocked();  // wal_checkpoint(TRUNCATE); false when it reported busy
    void vacuumIntoLocked(const std::filesystem::path& target);
    std::int64_t compactLocked(SystemTime at);

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> lockOwner_{};
    std::atomic<int> waitingOperations_{0};  // operations waiting for mutex_
    std::atomic<int> logPages_{0};  // pages in the log after this connection's last commit
    int checkpointedPages_ = 0;     // of those, the pages the last checkpoint went past (lock held)
    std::shared_ptr<FileGate> gate_;
    int lockFd_ = -1;
    bool suspended_ = false;    // closed for another store's swap; operations wait
    bool needsReopen_ = false;  // the connection is opened again at the next operation
    std::condition_variable resumed_;

    sqlite3* db_ = nullptr;
    std::uint64_t connectionsClosed_ = 0;  // ReadStamp::connection: which opening db_ is
    // Both emptied before db_ closes (the cached statements first: they end into the pool).
    StatementPool statementPool_;
    // Keyed by the address of the constant text.
    std::map<const char*, Statement> cachedStatements_;
    std::filesystem::path databasePath_;
    bool readOnly_ = false;
};

}  // namespace vandrel
