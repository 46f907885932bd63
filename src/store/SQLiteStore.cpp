#include "store/SQLiteStore.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "platform/AppFolders.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// How much of the database file a read-only connection maps into memory (SQLite's largest
// map): the polled read models scan large indexes, and a mapped page costs no read call and
// no copy. Mapped pages are the file system's cache, shared and reclaimable, not memory of
// the process's own. The file is never shrunk in place (a compaction swaps files while the
// connections are closed), so a mapped page never vanishes under a reader.
constexpr std::int64_t kReadConnectionMapBytes = 2147418112;

std::string connectionMessage(sqlite3* db, int rc) {
    if (db) {
        const char* message = sqlite3_errmsg(db);
        if (message && *message) return message;
    }
    return sqlite3_errstr(rc);
}

}  // namespace

// ---- Construction and connection -----------------------------------------------------

fs::path StoreCore::defaultDatabasePath() {
    return platform::dataDirectory() / kDatabaseFileName;
}

StoreCore::StoreCore(std::optional<fs::path> databasePath, bool readOnly) {
    fs::path file;
    if (databasePath) {
        file = *databasePath;
        const fs::path folder = file.parent_path();
        if (!folder.empty()) fs::create_directories(folder);
    } else {
        file = defaultDatabasePath();
    }
    databasePath_ = std::move(file);
    readOnly_ = readOnly;
    // The shared lock on the lock file comes first: a compaction that is swapping the file
    // right now finishes before this store opens it, and none starts while it stays open.
    // Only an open store joins the gate through which compactions of this process close it.
    acquireSharedFileLock();
    try {
        db_ = openConnection(databasePath_, readOnly_);
        StatementPool::attach(db_, &statementPool_);
        followLogSizeLocked();
        joinFileGate();
    } catch (...) {
        closeConnection();
        releaseSharedFileLock();
        throw;
    }
}

StoreCore::~StoreCore() {
    leaveFileGate();
    closeConnection();
    releaseSharedFileLock();
}

SQLiteStore::SQLiteStore(std::optional<fs::path> databasePath, bool readOnly)
    : StoreCore(std::move(databasePath), readOnly) {}

SQLiteStore::~SQLiteStore() {
    // Telemetry waiting for its batched write goes out before the connection closes.
    stopTelemetryFlusher();
    try {
        flushTelemetry();
    } catch (...) {
        // Best effort: telemetry is display data, and a destructor must not throw.
    }
}

sqlite3* StoreCore::openConnection(const fs::path& path, bool readOnly) {
    // The read-only connection is used only under the store's lock (StoreCore.h): no mutex
    // of SQLite's own around each call.
    const int flags = readOnly ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX)
                               : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = connectionMessage(db, rc);
        sqlite3_close_v2(db);
        throw StoreError::open(std::move(message));
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    if (readOnly) {
        char* error = nullptr;
        const std::string pragmas =
            "PRAGMA query_only=ON;PRAGMA mmap_size=" + std::to_string(kReadConnectionMapBytes) + ";";
        const int pragma = sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, &error);
        if (pragma != SQLITE_OK) {
            std::string message = error ? error : connectionMessage(db, pragma);
            sqlite3_free(error);
            sqlite3_close_v2(db);
            throw StoreError::open(std::move(message));
        }
    }
    return db;
}

void StoreCore::closeConnection() noexcept {
    dropCachedStatementsLocked();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        ++connectionsClosed_;
    }
}

void StoreCore::setBusyTimeoutForTesting(int milliseconds) {
    OperationLock lock(*this);
    sqlite3_busy_timeout(connection(), milliseconds);
}

// ---- The store's lock ----------------------------------------------------------------

StoreCore::OperationLock::OperationLock(StoreCore& store) : store_(store) {
    if (store_.lockOwner_.load() == std::this_thread::get_id()) {
        throw std::logic_error(
            "SQLiteStore: an operation was started from inside another operation of the same store");
    }
    store_.waitingOperations_.fetch_add(1);
    std::unique_lock lock(store_.mutex_);
    store_.waitingOperations_.fetch_sub(1);
    // While another store of the same file swaps it, this store has no connection.
    store_.resumed_.wait(lock, [this] { return !store_.suspended_; });
    if (store_.needsReopen_) store_.reopenAfterSwapLocked();
    store_.lockOwner_.store(std::this_thread::get_id());
    lock.release();
}

StoreCore::OperationLock::~OperationLock() {
    store_.checkpointIfDueLocked();
    store_.lockOwner_.store(std::thread::id{});
    store_.mutex_.unlock();
}

// ---- Statement primitives ------------------------------------------------------------

sqlite3* StoreCore::connection() const {
    if (!db_) throw StoreError::execute(std::string(kNoConnectionMessage));
    if (readOnly_ && lockOwner_.load() != std::this_thread::get_id()) {
        throw std::logic_error("SQLiteStore: the read-only connection was used without the store's lock");
    }
    return db_;
}

void StoreCore::execute(std::string_view sql) {
    OperationLock lock(*this);
    executeLocked(sql);
}

std::int64_t StoreCore::queryInt(std::string_view sql) {
    OperationLock lock(*this);
    return queryIntLocked(sql);
}

bool StoreCore::hasAppliedMigration(int version) {
    OperationLock lock(*this);
    return hasAppliedMigrationLocked(version);
}

void StoreCore::executeLocked(std::string_view sql) {
    sqlite3* db = connection();
    // sqlite3_exec needs a terminated string.
    const std::string text(sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = (error && *error) ? std::string(error) : std::string("SQLite error");
        sqlite3_free(error);
        throw StoreError::execute(std::move(message));
    }
    sqlite3_free(error);
}

std::int64_t StoreCore::queryIntLocked(std::string_view sql) {
    Statement statement = prepare(sql);
    return statement.step() ? statement.int64(0) : 0;
}

Statement StoreCore::prepare(std::string_view sql) {
    return statementPool_.take(connection(), sql);
}

Statement& StoreCore::cachedStatementLocked(std::string_view sql) {
    const auto kept = cachedStatements_.find(sql.data());
    if (kept != cachedStatements_.end()) {
        kept->second.reset();
        return kept->second;
    }
    return cachedStatements_.emplace(sql.data(), prepare(sql)).first->second;
}

void StoreCore::dropCachedStatementsLocked() noexcept {
    cachedStatements_.clear();
    StatementPool::detach(db_);
    statementPool_.clear();
}

std::optional<ReadStamp> StoreCore::readStamp() {
    OperationLock lock(*this);
    return readStampLocked();
}

std::optional<ReadStamp> StoreCore::readStampLocked() {
    sqlite3* db = connection();
    if (sqlite3_get_autocommit(db) == 0) return std::nullopt;
    return ReadStamp{connectionsClosed_, queryIntLocked("PRAGMA data_version;"), sqlite3_total_changes64(db)};
}

bool StoreCore::hasAppliedMigrationLocked(int version) {
    Statement statement = prepare("SELECT count(*) FROM schema_migrations WHERE version=?1;");
    statement.bindInt(1, version);
    return statement.step() && statement.int64(0) > 0;
}

// ---- Transactions --------------------------------------------------------------------

void StoreTransaction::execute(std::string_view sql) { store_.executeLocked(sql); }

std::int64_t StoreTransaction::queryInt(std::string_view sql) { return store_.queryIntLocked(sql); }

Statement StoreTransaction::prepare(std::string_view sql) { return store_.prepare(sql); }

void StoreCore::runTransaction(const std::function<void(Tx&)>& body) {
    // A connection outside autocommit mode is already inside a transaction; BEGIN would
    // fail there anyway, but say why, and never roll back a transaction that is not ours.
    if (sqlite3_get_autocommit(connection()) == 0) {
        throw StoreError::execute(std::string(kNestedTransactionMessage));
    }
    executeLocked("BEGIN IMMEDIATE;");
    try {
        Tx tx(*this);
        body(tx);
        executeLocked("COMMIT;");
    } catch (...) {
        try {
            executeLocked("ROLLBACK;");
        } catch (...) {
            // The first error is the one to report.
        }
        throw;
    }
}

void StoreCore::requireOwnTransaction(Tx& tx) const {
    if (&tx.store() != this) {
        throw std::logic_error("SQLiteStore: a transaction body was given another store's transaction");
    }
}

sqlite3* StoreTransaction::connection() {
    return store_.connection();
}

// ---- Time stamps ---------------------------------------------------------------------

std::optional<SystemTime> StoreCore::parseTimestamp(std::string_view text) {
    if (auto moment = parseIso8601(text, /*allowFraction=*/false)) return moment;
    return parseSqliteDateTime(text);
}

}  // namespace vandrel
