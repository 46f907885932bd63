#pragma once
// SQLiteStore: the one gateway to the application's SQLite database (the queue and the
// archive tables live in the same file and are reached through the same object).
//
// One store runs one operation at a time: every public method takes the store's lock for
// its whole run, and private bodies assume the lock is held. A multi-statement write is one
// call, inImmediateTransaction(body), which runs BEGIN IMMEDIATE … COMMIT (ROLLBACK on
// failure) under the lock; the body receives a Tx through which it reaches the connection.
// Transactions never nest: asking for one inside another is a loud error, never a join.
//
// Further operations of the store live in SQLiteStore+<Theme>.cpp files.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "store/SqlText.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "support/Time.h"

struct sqlite3;

namespace vandrel {

class SQLiteStore {
public:
    // The schema version that migrate() brings a database to.
    static constexpr int kSchemaVersion = 26;
    // How long a statement waits for another connection's lock before it fails.
    static constexpr int kBusyTimeoutMilliseconds = 10000;
    static constexpr const char* kDatabaseFileName = "vandrel.sqlite3";

    // "vandrel.sqlite3" in the application's data folder (the folder is created).
    static std::filesystem::path defaultDatabasePath();

    // Opens the database at `databasePath` (default: defaultDatabasePath()), creating its
    // folder when missing; folder failures are thrown as the file system's own error.
    // Read-write opens create the file; read-only opens require it and set query_only.
    // A failed open throws StoreError::open. Migrations are not run here: the owner of the
    // read-write store calls migrate() before any other operation.
    explicit SQLiteStore(std::optional<std::filesystem::path> databasePath = std::nullopt,
                         bool readOnly = false);
    ~SQLiteStore();
    SQLiteStore(const SQLiteStore&) = delete;
    SQLiteStore& operator=(const SQLiteStore&) = delete;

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

    // ---- Schema ---------------------------------------------------------------------
    // Sets the connection pragmas (WAL, synchronous=FULL, foreign_keys=ON) and applies every
    // missing version up to kSchemaVersion, each in its own immediate transaction together
    // with its schema_migrations row.
    void migrate();
    // The same, stopping after `upToVersion`; builds databases at an older version (tests).
    void migrate(int upToVersion);

    // ---- Transactions ---------------------------------------------------------------
    // Handed to a transaction body; valid only while the body runs. Its calls run on the
    // store's connection inside the open transaction (the store's lock is held).
    class Tx {
    public:
        void execute(std::string_view sql);
        std::int64_t queryInt(std::string_view sql);
        Statement prepare(std::string_view sql);
        SQLiteStore& store() noexcept { return store_; }

    private:
        friend class SQLiteStore;
        explicit Tx(SQLiteStore& store) : store_(store) {}
        SQLiteStore& store_;
    };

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

private:
    // Holds the store's lock for one operation. A second operation started on the thread
    // that already holds the lock (a body calling a public method) throws std::logic_error
    // instead of deadlocking.
    class OperationLock {
    public:
        explicit OperationLock(SQLiteStore& store);
        ~OperationLock();
        OperationLock(const OperationLock&) = delete;
        OperationLock& operator=(const OperationLock&) = delete;

    private:
        SQLiteStore& store_;
    };

    static sqlite3* openConnection(const std::filesystem::path& path, bool readOnly);
    void closeConnection() noexcept;

    // Bodies: the lock is held by the caller.
    sqlite3* connection() const;  // throws StoreError::execute when there is none
    void executeLocked(std::string_view sql);
    std::int64_t queryIntLocked(std::string_view sql);
    Statement prepare(std::string_view sql);
    bool hasAppliedMigrationLocked(int version);
    void migrateLocked(int upToVersion);
    void runTransaction(const std::function<void(Tx&)>& body);

    std::mutex mutex_;
    std::atomic<std::thread::id> lockOwner_{};

    sqlite3* db_ = nullptr;
    std::filesystem::path databasePath_;
    bool readOnly_ = false;
};

}  // namespace vandrel
