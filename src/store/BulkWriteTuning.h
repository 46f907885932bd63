#pragma once
// What a transaction body that writes rows by the hundred thousand uses (the inventory
// commit, the confirmation of a queue preview). Internal to the store. The page cache and
// the index rebuild run inside the caller's transaction, so a failure anywhere brings the
// indexes back with the rollback; the foreign-key setting lives around a transaction.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "store/Statement.h"
#include "store/StoreTransaction.h"

namespace vandrel::store_detail {

// The connection's page cache is `kib` KiB while the object lives, then what it was before.
// Writes that walk a table and its indexes in orders that do not match one another would
// otherwise read nearly every index page again from the operating system for each row, and
// spill half-written pages into the log.
class ScopedPageCache {
public:
    ScopedPageCache(StoreTransaction& tx, std::int64_t kib) : tx_(tx), previous_(tx.queryInt("PRAGMA cache_size;")) {
        tx_.execute("PRAGMA cache_size=-" + std::to_string(kib) + ";");
    }
    ~ScopedPageCache() {
        try {
            tx_.execute("PRAGMA cache_size=" + std::to_string(previous_) + ";");
        } catch (const std::exception&) {
            // Only a size: a failure here leaves the larger cache until the connection closes.
        }
    }
    ScopedPageCache(const ScopedPageCache&) = delete;
    ScopedPageCache& operator=(const ScopedPageCache&) = delete;

private:
    StoreTransaction& tx_;
    const std::int64_t previous_;
};

// While the object lives, SQLite does not look up the parent of each row written (the
// connection's foreign_keys setting, which only changes outside a transaction: make the
// object before the transaction begins and let it end after it). Only for a transaction
// whose every statement is written so that its rows' parents exist by construction or are
// checked set-wise before the commit. At the end the setting is what it was; should the
// transaction still be open then (its rollback failed), it is rolled back first, since
// the setting cannot change inside it.
class ForeignKeysUnenforced {
public:
    explicit ForeignKeysUnenforced(sqlite3* db) : db_(db) {
        Statement setting(db_, "PRAGMA foreign_keys;");
        enforced_ = setting.step() && setting.int64(0) != 0;
        if (enforced_) Statement(db_, "PRAGMA foreign_keys=OFF;").run();
    }
    ~ForeignKeysUnenforced() {
        if (!enforced_) return;
        if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr);
    }
    ForeignKeysUnenforced(const ForeignKeysUnenforced&) = delete;
    ForeignKeysUnenforced& operator=(const ForeignKeysUnenforced&) = delete;

private:
    sqlite3* db_;
    bool enforced_ = false;
};

// With `rebuild`, drops the table's own indexes (only the one named `onlyIndex` when given;
// the primary key's index has no definition and stays) so that the rows are written without
// a random B-tree insert per row and index; restore() builds them again from their stored definitions, one sort each. An
// index build sorts in memory up to the connection's cache size, so the cache is
// `buildCacheKiB` while the builds run and `afterCacheKiB` after them.
class TableIndexRebuild {
public:
    TableIndexRebuild(StoreTransaction& tx, const std::string& table, bool rebuild, const char* onlyIndex = nullptr)
        : tx_(tx) {
        if (!rebuild) return;
        std::vector<std::string> names;
        Statement list = tx_.prepare(
            "SELECT name,sql FROM sqlite_schema WHERE type='index' AND tbl_name=?1 AND sql IS NOT NULL "
            "AND (?2 IS NULL OR name=?2) ORDER BY name;");
        list.bindText(1, table).bindText(2, onlyIndex ? std::optional<std::string>(onlyIndex) : std::nullopt);
        while (list.step()) {
            names.push_back(list.text(0));
            definitions_.push_back(list.text(1));
        }
        // The names are the schema's own (no quote inside them).
        for (const std::string& name : names) tx_.execute("DROP INDEX \"" + name + "\";");
    }

    // Builds the dropped indexes again; called once the rows are written.
    void restore(std::int64_t buildCacheKiB, std::int64_t afterCacheKiB) {
        if (definitions_.empty()) return;
        tx_.execute("PRAGMA cache_size=-" + std::to_string(buildCacheKiB) + ";");
        for (const std::string& definition : definitions_) tx_.execute(definition);
        tx_.execute("PRAGMA cache_size=-" + std::to_string(afterCacheKiB) + ";");
        definitions_.clear();
    }

private:
    StoreTransaction& tx_;
    std::vector<std::string> definitions_;
};

}  // namespace vandrel::store_detail
