#pragma once
// Statements that several operation files of the store share. Internal to the store: each
// helper runs on a connection whose store lock the caller holds (inside an operation or a
// transaction body).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Time.h"

struct sqlite3;

namespace vandrel {
class SQLiteStore;
}

namespace vandrel::store_detail {

// The whole store a topic's operation runs on: one topic reaches another's bodies (and
// operations) through it.
template <class Topic>
SQLiteStore& wholeStore(Topic& topic) {
    return static_cast<SQLiteStore&>(topic);
}

// nlohmann::json's error id for text that is not valid UTF-8.
inline constexpr int kInvalidUTF8ErrorID = 316;

// The upsert of one app_settings row (value as JSON text, updated_at now).
void upsertSetting(sqlite3* db, std::string_view key, std::string_view valueJSON);
void deleteSetting(sqlite3* db, std::string_view key);
// value_json of the key's row; nullopt when there is no row or the value is NULL.
std::optional<std::string> readSetting(sqlite3* db, std::string_view key);
// A JSON array of the ids ("[\"a\",\"b\"]"), bound where SQL reads a list through
// json_each or json(); "[]" when an id is not UTF-8.
std::string jsonIDArray(const std::vector<std::string>& ids);
// One application event row of job_history.
void insertApplicationEvent(sqlite3* db, std::string_view event, const std::optional<std::string>& reason);
// The time of the newest audit row of the type, in the datetime('now') form only.
std::optional<SystemTime> newestAuditTime(sqlite3* db, std::string_view eventType);

// Runs `transaction` (a whole BEGIN ... COMMIT, outside any other) for writes the disk can
// give again (catalogue rows and content hashes of a scan), then puts the connection's
// settings back, also when it throws:
// - synchronous=NORMAL: the commits do not wait for the disk; the next commit at FULL makes
//   them durable with its own. A killed process loses nothing either way (the log is in the
//   system's cache); a power loss may lose such commits, never half of one.
// - statement journals in memory (temp_store=MEMORY): each upsert of a batch would otherwise
//   copy the pages it changes into a temporary file. No temporary table outlives an
//   operation of the store, so switching the setting drops none in use.
// - a page cache of kRecomputableWriteCacheKiB, so that a batch's pages are not spilled
//   into the log before its commit.
// The log is checkpointed after the operation, as after any other (store/StoreCore.h).
inline constexpr int kRecomputableWriteCacheKiB = 64 * 1024;
void runRecomputableWrite(sqlite3* db, const std::function<void()>& transaction);

}  // namespace vandrel::store_detail
