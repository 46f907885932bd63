/*
 * Stores resume checkpoints, a log of transfer events and one report in a SQLite file, so that a
 * transfer can be continued by a later process. Operations on the database take the mutex first
 * and then use helpers whose names end in Locked. Those helpers expect the mutex to be held and
 * must not take it again, because std::mutex is not recursive. Parameters travel as Value
 * variants, which are bound to a Statement in list order. migrate has to run before the other
 * operations, since their SQL names tables that only it creates.
 */
#include "acceptance/DualVolumeAcceptanceProfileStore.h"

#include <sqlite3.h>

#include <system_error>
#include <type_traits>

#include "platform/AppFolders.h"
#include "store/Statement.h"
#include "store/StoreError.h"

namespace vandrel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProfileFolder = "VandrelAcceptance";
// The name selects the database, so changing it starts an empty profile and leaves the old file,
// with its checkpoints, behind.
constexpr const char* kLiveProfileName = "dual-volume-v0.9.2.sqlite3";
constexpr int kBusyTimeoutMilliseconds = 10000;

constexpr std::string_view kJournalModeWAL = "PRAGMA journal_mode=WAL;";
// In WAL mode this level syncs the log at each commit, so a recorded offset survives a power loss.
// Unlike the journal mode, the setting is not stored in the file and has to be made again on each
// connection.
constexpr std::string_view kSynchronousFull = "PRAGMA synchronous=FULL;";
// IF NOT EXISTS leaves a table that is already there as it is, so a column added to this text
// would not reach existing profiles. The CHECK on acceptance_reports limits that table to a single
// row.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS acceptance_schema(\n"
    "  version INTEGER PRIMARY KEY,\n"
    "  applied_at TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS acceptance_checkpoints(\n"
    "  file_id TEXT NOT NULL,\n"
    "  partial_path TEXT NOT NULL,\n"
    "  source_rev TEXT NOT NULL,\n"
    "  source_hash TEXT NOT NULL,\n"
    "  expected_size INTEGER NOT NULL,\n"
    "  chunk_index INTEGER NOT NULL,\n"
    "  durable_offset INTEGER NOT NULL,\n"
    "  state TEXT NOT NULL,\n"
    "  retries INTEGER NOT NULL,\n"
    "  last_error TEXT,\n"
    "  updated_at TEXT NOT NULL,\n"
    "  PRIMARY KEY(file_id,partial_path)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS acceptance_events(\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  timestamp TEXT NOT NULL,\n"
    "  file_id TEXT NOT NULL,\n"
    "  event TEXT NOT NULL,\n"
    "  bytes INTEGER NOT NULL,\n"
    "  reason TEXT\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS acceptance_reports(\n"
    "  id INTEGER PRIMARY KEY CHECK(id=1),\n"
    "  report_json BLOB NOT NULL,\n"
    "  updated_at TEXT NOT NULL\n"
    ");\n"
    "INSERT OR IGNORE INTO acceptance_schema(version,applied_at)\n"
    "VALUES(1,datetime('now'));";

constexpr std::string_view kDurableOffset =
    "SELECT COALESCE(durable_offset,0) FROM acceptance_checkpoints\nWHERE file_id=? AND partial_path=? LIMIT 1;";
constexpr std::string_view kCheckpointIdentity =
    "SELECT source_rev,source_hash,expected_size FROM acceptance_checkpoints\nWHERE file_id=? AND partial_path=? LIMIT 1;";
constexpr std::string_view kResetCheckpoint = "DELETE FROM acceptance_checkpoints WHERE file_id=? AND partial_path=?;";
// The ten placeholders are filled by position from the list in recordChunk, so both must change
// together. On a conflict all columns outside the key are replaced, which means that a chunk
// without an error also clears the last_error of an earlier one.
constexpr std::string_view kUpsertCheckpoint =
    "INSERT INTO acceptance_checkpoints(\n"
    "  file_id,partial_path,source_rev,source_hash,expected_size,chunk_index,\n"
    "  durable_offset,state,retries,last_error,updated_at\n"
    ") VALUES(?,?,?,?,?,?,?,?,?,?,datetime('now'))\n"
    "ON CONFLICT(file_id,partial_path) DO UPDATE SET\n"
    "  source_rev=excluded.source_rev,source_hash=excluded.source_hash,\n"
    "  expected_size=excluded.expected_size,chunk_index=excluded.chunk_index,\n"
    "  durable_offset=excluded.durable_offset,state=excluded.state,\n"
    "  retries=excluded.retries,last_error=excluded.last_error,\n"
    "  updated_at=excluded.updated_at;";
// datetime('now') has whole seconds in UTC, so events within one second share a timestamp and only
// the rising id tells their order.
constexpr std::string_view kInsertEvent =
    "INSERT INTO acceptance_events(timestamp,file_id,event,bytes,reason)\nVALUES(datetime('now'),?,?,?,?);";
constexpr std::string_view kUpsertReport =
    "INSERT INTO acceptance_reports(id,report_json,updated_at)\n"
    "VALUES(1,?,datetime('now'))\n"
    "ON CONFLICT(id) DO UPDATE SET report_json=excluded.report_json,\n"
    "  updated_at=excluded.updated_at;";

using Value = DualVolumeAcceptanceProfileStore::Value;

// A default Value holds monostate and is stored as NULL, which keeps an absent text distinct from
// an empty one.
Value optionalText(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// A statement over `sql` with `values` bound in order.
Statement prepared(sqlite3* db, std::string_view sql, const std::vector<Value>& values) {
    Statement statement(db, sql);
    // SQLite numbers parameters from 1. A parameter without a value counts as NULL, so a list that
    // is too short shows up only when a NOT NULL column refuses the row.
    int position = 1;
    for (const Value& value : values) DualVolumeAcceptanceProfileStore::bind(value, statement, position++);
    return statement;
}

}  // namespace

fs::path DualVolumeAcceptanceProfileStore::liveProfileURL() {
    return platform::dataHomeDirectory() / kProfileFolder / kLiveProfileName;
}

DualVolumeAcceptanceProfileStore::DualVolumeAcceptanceProfileStore(const fs::path& file) {
    // SQLite creates a missing file but not the folders above it.
    fs::create_directories(file.parent_path());
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    // SQLite usually hands back a connection even when opening fails, and the message belongs to
    // it, so the text is copied before the close. The close has to happen here because the
    // destructor does not run for a constructor that throws. Without a connection the message
    // comes from the result code, and closing null does nothing.
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw StoreError::open(std::move(message));
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    db_ = db;
}

DualVolumeAcceptanceProfileStore::~DualVolumeAcceptanceProfileStore() { sqlite3_close_v2(db_); }

void DualVolumeAcceptanceProfileStore::migrate() {
    std::lock_guard lock(mutex_);
    executeLocked(kJournalModeWAL);
    // Set ahead of the schema so that the tables are already written at this level.
    executeLocked(kSynchronousFull);
    executeLocked(kSchema);
}

std::int64_t DualVolumeAcceptanceProfileStore::durableOffset(const std::string& fileID, const std::string& partialPath) {
    std::lock_guard lock(mutex_);
    return durableOffsetLocked(fileID, partialPath);
}

std::int64_t DualVolumeAcceptanceProfileStore::durableOffsetLocked(const std::string& fileID,
                                                                   const std::string& partialPath) {
    return queryIntLocked(kDurableOffset, {fileID, partialPath});
}

std::optional<RemoteFileIdentity> DualVolumeAcceptanceProfileStore::checkpointIdentity(const std::string& fileID,
                                                                                       const std::string& partialPath) {
    std::lock_guard lock(mutex_);
    // A failing step throws here, unlike in queryIntLocked, so nullopt really means that no
    // checkpoint is stored.
    Statement statement = prepared(db_, kCheckpointIdentity, {fileID, partialPath});
    if (!statement.step()) return std::nullopt;
    RemoteFileIdentity identity;
    identity.id = fileID;
    identity.rev = statement.text(0);
    identity.contentHash = statement.text(1);
    identity.size = statement.int64(2);
    return identity;
}

void DualVolumeAcceptanceProfileStore::resetCheckpoint(const std::string& fileID, const std::string& partialPath) {
    std::lock_guard lock(mutex_);
    // Removes offset and identity together, so afterwards the offset reads as 0 and the identity
    // as nullopt. The logged events stay.
    runLocked(kResetCheckpoint, {fileID, partialPath});
}

void DualVolumeAcceptanceProfileStore::recordChunk(const RemoteFileIdentity& file, const std::string& partialPath,
                                                   std::int64_t chunkIndex, std::int64_t offset, std::int64_t,
                                                   TransferState state, std::int64_t retries,
                                                   const std::optional<std::string>& lastError) {
    std::lock_guard lock(mutex_);
    // With a row at 4194304, a chunk recorded at 8388608 in another state leaves the offset at
    // 4194304; once it is recorded as queued, the offset moves to 8388608.
    const bool durable = state == TransferState::queued || state == TransferState::verifying;
    // The previous offset has to be read before the upsert overwrites the row, and through the
    // Locked variant because this method already holds the mutex.
    const std::int64_t durableOffset = durable ? offset : durableOffsetLocked(file.id, partialPath);
    runLocked(kUpsertCheckpoint, {file.id, partialPath, file.rev, file.contentHash, file.size, chunkIndex, durableOffset,
                                  std::string(rawValue(state)), retries, optionalText(lastError)});
}

void DualVolumeAcceptanceProfileStore::recordTransferEvent(const std::string& fileID, const std::string& event,
                                                           std::int64_t bytes, const std::optional<std::string>& reason) {
    std::lock_guard lock(mutex_);
    runLocked(kInsertEvent, {fileID, event, bytes, optionalText(reason)});
}

void DualVolumeAcceptanceProfileStore::saveReport(const DualVolumeAcceptanceReport& report) {
    // Encoding comes before the lock and the write, so a report that cannot be encoded leaves the
    // previous one in place and other callers are not held up meanwhile.
    const std::string text = json(report).dump();
    std::lock_guard lock(mutex_);
    // The Bytes type selects the blob binding; a std::string would be stored as text, since a BLOB
    // column does not convert it.
    runLocked(kUpsertReport, {Bytes(text.begin(), text.end())});
}

void DualVolumeAcceptanceProfileStore::execute(std::string_view sql) {
    std::lock_guard lock(mutex_);
    executeLocked(sql);
}

void DualVolumeAcceptanceProfileStore::executeLocked(std::string_view sql) {
    // sqlite3_exec needs text that ends in a null character, which a string_view does not promise.
    const std::string text(sql);
    char* error = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return;
    // SQLite allocates this message, so it is copied and then released. It can be null, for
    // example when memory runs out, and the connection's own message is used instead.
    std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw StoreError::execute(std::move(message));
}

void DualVolumeAcceptanceProfileStore::run(std::string_view sql, const std::vector<Value>& values) {
    std::lock_guard lock(mutex_);
    runLocked(sql, values);
}

void DualVolumeAcceptanceProfileStore::runLocked(std::string_view sql, const std::vector<Value>& values) {
    Statement statement = prepared(db_, sql, values);
    // An insert, update or delete without RETURNING finishes without a row, so a row means that a
    // reading statement was passed in. A step that fails throws on its own.
    if (statement.step()) throw StoreError::execute(sqlite3_errmsg(db_));
}

std::int64_t DualVolumeAcceptanceProfileStore::queryInt(std::string_view sql, const std::vector<Value>& values) {
    std::lock_guard lock(mutex_);
    return queryIntLocked(sql, values);
}

std::int64_t DualVolumeAcceptanceProfileStore::queryIntLocked(std::string_view sql, const std::vector<Value>& values) {
    // Preparing stands outside the try block, so a wrong statement or a missing table still
    // throws; only a failure while stepping or reading becomes 0.
    Statement statement = prepared(db_, sql, values);
    try {
        return statement.step() ? statement.int64(0) : 0;
    } catch (const StoreError&) {
        return 0;  // a failing step reads as no row
    }
}

void DualVolumeAcceptanceProfileStore::bind(const Value& value, Statement& statement, int position) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The branches are chosen at compile time from the type the variant holds. The last
            // one takes whatever the others do not name, today only Bytes, so a new alternative in
            // Value needs its own branch ahead of it.
            if constexpr (std::is_same_v<T, std::monostate>) {
                statement.bindNull(position);
            } else if constexpr (std::is_same_v<T, std::string>) {
                statement.bindText(position, v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                statement.bindInt(position, v);
            } else {
                statement.bindBlob(position, v);
            }
        },
        value);
}

}  // namespace vandrel
