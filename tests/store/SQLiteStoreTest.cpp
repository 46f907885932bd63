#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::RawConnection;
using test::row;
using test::Rows;
using test::StoreTest;

// Runs `action`, expecting a StoreError of `kind`; returns its SQLite message.
template <class F>
std::string storeErrorMessage(F&& action, StoreError::Kind kind = StoreError::Kind::execute) {
    try {
        action();
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
        return error.message();
    }
    ADD_FAILURE() << "no StoreError was thrown";
    return {};
}

// ---- Opening -------------------------------------------------------------------------

TEST_F(StoreTest, ReadWriteOpenCreatesFolderAndFile) {
    const fs::path file = dir_.path() / "nested" / "deeper" / "db.sqlite3";
    SQLiteStore store(file);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(store.databasePath(), file);
    EXPECT_FALSE(store.isReadOnly());
    EXPECT_EQ(store.queryInt("PRAGMA busy_timeout;"), SQLiteStore::kBusyTimeoutMilliseconds);
    EXPECT_EQ(store.queryInt("PRAGMA query_only;"), 0);
}

class StoreDefaultLocationTest : public test::TempHomeTest {};

TEST_F(StoreDefaultLocationTest, DefaultStoreLivesInTheDataFolder) {
    const fs::path expected = home() / ".local/share/Vandrel/vandrel.sqlite3";
    ASSERT_FALSE(fs::exists(expected.parent_path()));
    SQLiteStore store;
    EXPECT_EQ(store.databasePath(), expected);
    EXPECT_TRUE(fs::is_regular_file(expected));
}

TEST_F(StoreTest, ReadOnlyOpenOfMissingFileFailsWithOpenError) {
    const fs::path file = dir_.path() / "missing.sqlite3";
    try {
        SQLiteStore store(file, /*readOnly=*/true);
        FAIL() << "opened a missing file";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::open);
        EXPECT_EQ(std::string(error.what()), "Не удалось открыть SQLite: " + error.message());
        EXPECT_FALSE(error.message().empty());
    }
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(StoreTest, ReadOnlyStoreServesSelectsAndRefusesWrites) {
    {
        auto writer = openStore();
        writer->execute("INSERT INTO app_settings(key,value_json,updated_at) VALUES('k','1',datetime('now'));");
        SQLiteStore reader(databaseFile(), /*readOnly=*/true);
        EXPECT_TRUE(reader.isReadOnly());
        EXPECT_EQ(reader.queryInt("PRAGMA query_only;"), 1);
        EXPECT_EQ(reader.queryInt("SELECT count(*) FROM app_settings;"), 1);
        EXPECT_EQ(reader.queryInt("SELECT count(*) FROM schema_migrations;"), SQLiteStore::kSchemaVersion);

        for (const char* write : {
                 "INSERT INTO app_settings(key,value_json,updated_at) VALUES('x','1','now');",
                 "UPDATE app_settings SET value_json='2';",
                 "DELETE FROM app_settings;",
             }) {
            EXPECT_FALSE(storeErrorMessage([&] { reader.execute(write); }).empty()) << write;
        }
        // A write through a prepared statement inside a transaction is refused as well.
        storeErrorMessage([&] {
            reader.inImmediateTransaction([](SQLiteStore::Tx& tx) {
                tx.prepare("DELETE FROM app_settings;").run();
            });
        });
        // The writer still sees its row and can keep writing.
        writer->execute("UPDATE app_settings SET value_json='3';");
    }
    EXPECT_EQ(value("SELECT value_json FROM app_settings WHERE key='k';"), "3");
}

// ---- Statement primitives ------------------------------------------------------------

TEST_F(StoreTest, ExecuteStopsAtTheFirstFailingStatement) {
    auto store = openStore();
    const std::string message = storeErrorMessage([&] {
        store->execute(
            "INSERT INTO app_settings(key,value_json,updated_at) VALUES('first','1','t');"
            "INSERT INTO no_such_table VALUES(1);"
            "INSERT INTO app_settings(key,value_json,updated_at) VALUES('third','1','t');");
    });
    EXPECT_EQ(message, "no such table: no_such_table");
    EXPECT_EQ(rows("SELECT key FROM app_settings ORDER BY key;"), (Rows{row({"first"})}));
}

// SQLite's own checkpoint (inside a commit, under the store's lock) is off: the log is
// checkpointed between operations and starts again from its beginning instead of growing
// with every commit, also after a write of recomputable rows changed the connection's
// settings for a while.
TEST_F(StoreTest, TheLogIsCheckpointedBetweenOperations) {
    auto store = openStore();
    store->migrate();
    const std::string value(200 * 1024, 'x');  // about fifty pages a commit
    const std::uintmax_t pageBytes = static_cast<std::uintmax_t>(store->queryInt("PRAGMA page_size;"));
    const std::uintmax_t bound = (SQLiteStore::kIdleCheckpointPages + 200) * pageBytes;
    for (const bool afterRecomputableWrite : {false, true}) {
        SCOPED_TRACE(afterRecomputableWrite ? "after a recomputable write" : "at first");
        if (afterRecomputableWrite) {
            try {
                store->recordScannedFileHashes("scan", "VOL", {{"/media/u/VOL/a.jpg", 1, 0, std::string(64, 'a')}});
            } catch (const StoreError&) {
                // Only its change of the connection's settings matters here.
            }
        }
        for (int i = 0; i < 100; ++i) {
            store->execute("INSERT OR REPLACE INTO app_settings(key,value_json,updated_at) VALUES('big" +
                           std::to_string(i) + "','\"" + value + "\"',datetime('now'));");
        }
        EXPECT_LE(fs::file_size(databaseFile().string() + "-wal"), bound);
    }
}

TEST_F(StoreTest, QueryIntReadsFirstColumnAndZeroWhenNoRow) {
    auto store = openStore();
    EXPECT_EQ(store->queryInt("SELECT 9000000000;"), 9'000'000'000);
    EXPECT_EQ(store->queryInt("SELECT 1 FROM app_settings WHERE key='none';"), 0);
    EXPECT_EQ(store->queryInt("SELECT NULL;"), 0);
    EXPECT_EQ(storeErrorMessage([&] { store->queryInt("SELECT count(*) FROM nope;"); }), "no such table: nope");
    EXPECT_TRUE(store->hasAppliedMigration(SQLiteStore::kSchemaVersion));
    EXPECT_FALSE(store->hasAppliedMigration(SQLiteStore::kSchemaVersion + 1));
}

// A statement that fails while stepping is an error, never "no rows" or 0: a guard count
// that reads 0 on a busy or corrupt database would let the guarded action through.
TEST_F(StoreTest, StepFailuresAreErrorsNotEmptyResults) {
    auto store = openStore();
    EXPECT_EQ(storeErrorMessage([&] { store->queryInt("SELECT json_extract('{broken','$.a');"); }),
              "malformed JSON");

    // A failure after some rows does not end the list quietly.
    std::vector<std::string> seen;
    const std::string message = storeErrorMessage([&] {
        store->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
            Statement select = tx.prepare(
                "SELECT json_extract(v,'$.a') FROM (SELECT '{\"a\":\"one\"}' AS v UNION ALL SELECT '{broken');");
            while (select.step()) seen.push_back(select.text(0));
        });
    });
    EXPECT_EQ(message, "malformed JSON");
    EXPECT_EQ(seen, (std::vector<std::string>{"one"}));

    // A write that cannot get the lock reports "database is locked" instead of 0.
    RawConnection other(databaseFile());
    other.exec("BEGIN IMMEDIATE;");
    store->setBusyTimeoutForTesting(20);
    EXPECT_EQ(storeErrorMessage([&] {
                  store->queryInt(
                      "INSERT INTO app_settings(key,value_json,updated_at) VALUES('x','1','t') RETURNING 1;");
              }),
              "database is locked");
    other.exec("ROLLBACK;");
}

// ---- Transactions --------------------------------------------------------------------

struct BodyFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr const char* kInsertA =
    "INSERT INTO app_settings(key,value_json,updated_at) VALUES('a','1',datetime('now'));";
constexpr const char* kInsertB =
    "INSERT INTO app_settings(key,value_json,updated_at) VALUES('b','1',datetime('now'));";

TEST_F(StoreTest, TransactionCommitsAndReturnsTheBodyResult) {
    auto store = openStore();
    const std::string result = store->inImmediateTransaction([](SQLiteStore::Tx& tx) {
        tx.execute(kInsertA);
        tx.execute(kInsertB);
        return std::to_string(tx.queryInt("SELECT count(*) FROM app_settings;"));
    });
    EXPECT_EQ(result, "2");
    EXPECT_EQ(value("SELECT count(*) FROM app_settings;"), "2");
}

TEST_F(StoreTest, BodyFailureRollsBackAndRethrowsTheFirstError) {
    auto store = openStore();
    EXPECT_THROW(store->inImmediateTransaction([](SQLiteStore::Tx& tx) {
        tx.execute(kInsertA);
        throw BodyFailure("body failed");
    }),
                 BodyFailure);
    const std::string message = storeErrorMessage([&] {
        store->inImmediateTransaction([](SQLiteStore::Tx& tx) {
            tx.execute(kInsertA);
            tx.execute(kInsertA);  // duplicate key
        });
    });
    EXPECT_EQ(message, "UNIQUE constraint failed: app_settings.key");
    EXPECT_EQ(value("SELECT count(*) FROM app_settings;"), "0");

    // The connection is usable afterwards, outside any transaction.
    store->inImmediateTransaction([](SQLiteStore::Tx& tx) { tx.execute(kInsertB); });
    EXPECT_EQ(value("SELECT count(*) FROM app_settings;"), "1");
}

TEST_F(StoreTest, CommitFailureRollsBackTheBody) {
    auto store = openStore();
    const std::string message = storeErrorMessage([&] {
        store->inImmediateTransaction([](SQLiteStore::Tx& tx) {
            tx.execute("PRAGMA defer_foreign_keys=ON;");
            tx.execute(kInsertA);
            tx.execute("INSERT INTO job_files(job_id,file_id,included,queue_order,created_at) "
                       "VALUES('no-job','no-file',1,1,'t');");
        });
    });
    EXPECT_EQ(message, "FOREIGN KEY constraint failed");
    EXPECT_EQ(value("SELECT count(*) FROM app_settings;"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM job_files;"), "0");
}

TEST_F(StoreTest, FailedBeginThrowsWithoutRunningTheBody) {
    auto store = openStore();
    RawConnection other(databaseFile());
    other.exec("BEGIN IMMEDIATE;");
    other.exec(kInsertB);
    store->setBusyTimeoutForTesting(50);

    bool ran = false;
    EXPECT_EQ(storeErrorMessage([&] {
                  store->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
                      ran = true;
                      tx.execute(kInsertA);
                  });
              }),
              "database is locked");
    EXPECT_FALSE(ran);

    // The other connection's transaction was not disturbed.
    other.exec("COMMIT;");
    EXPECT_EQ(rows("SELECT key FROM app_settings;"), (Rows{row({"b"})}));
    store->inImmediateTransaction([](SQLiteStore::Tx& tx) { tx.execute(kInsertA); });
    EXPECT_EQ(value("SELECT count(*) FROM app_settings;"), "2");
}

// Transactions never nest and never silently join an open one.
TEST_F(StoreTest, NestedTransactionsAreRefused) {
    auto store = openStore();

    // A store operation started from inside a body is a programming error.
    EXPECT_THROW(store->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        tx.execute(kInsertA);
        store->inImmediateTransaction([](SQLiteStore::Tx& inner) { inner.execute(kInsertB); });
    }),
                 std::logic_error);
    EXPECT_EQ(value("SELECT count(*) FROM app_settings;"), "0");

    // A connection already inside a transaction: refused before BEGIN, and the open
    // transaction is not rolled back by the refusal.
    store->execute("BEGIN;");
    store->execute(kInsertA);
    bool ran = false;
    EXPECT_EQ(storeErrorMessage([&] {
                  store->inImmediateTransaction([&](SQLiteStore::Tx&) { ran = true; });
              }),
              std::string(kNestedTransactionMessage));
    EXPECT_FALSE(ran);
    store->execute("COMMIT;");
    EXPECT_EQ(rows("SELECT key FROM app_settings;"), (Rows{row({"a"})}));
}

// One store runs one operation at a time: concurrent read-modify-write transactions from
// several threads lose no update.
TEST_F(StoreTest, OperationsFromManyThreadsRunOneAtATime) {
    auto store = openStore();
    store->execute("INSERT INTO app_settings(key,value_json,updated_at) VALUES('counter','0','t');");
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                store->inImmediateTransaction([](SQLiteStore::Tx& tx) {
                    const auto current = tx.queryInt("SELECT value_json FROM app_settings WHERE key='counter';");
                    Statement update = tx.prepare("UPDATE app_settings SET value_json=?1 WHERE key='counter';");
                    update.bindText(1, std::to_string(current + 1)).run();
                });
                store->queryInt("SELECT count(*) FROM app_settings;");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(store->queryInt("SELECT value_json FROM app_settings WHERE key='counter';"), kThreads * kRounds);
}

// The read-only connection has no mutex of SQLite's own: the store's lock alone keeps reads
// from several threads apart, each with its own whole answer, also while a writer changes
// the rows between them (every change keeps the sum of the values at zero).
TEST_F(StoreTest, ReadOnlyStoreReadsFromManyThreadsOneAtATime) {
    auto writer = openStore();
    writer->execute(
        "INSERT INTO app_settings(key,value_json,updated_at) VALUES('a','5','t'),('b','-5','t'),('c','0','t');");
    SQLiteStore reader(databaseFile(), /*readOnly=*/true);
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::vector<std::thread> threads;
    std::vector<int> wrongSums(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                if (reader.queryInt("SELECT sum(CAST(value_json AS INTEGER)) FROM app_settings;") != 0) ++wrongSums[t];
                if (reader.queryInt("SELECT count(*) FROM app_settings;") != 3) ++wrongSums[t];
            }
        });
    }
    for (int i = 0; i < kRounds; ++i) {
        writer->execute("BEGIN IMMEDIATE;UPDATE app_settings SET value_json=CAST(value_json AS INTEGER)+" +
                        std::to_string(i) + " WHERE key='a';UPDATE app_settings SET value_json=CAST(value_json "
                        "AS INTEGER)-" + std::to_string(i) + " WHERE key='c';COMMIT;");
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrongSums, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace vandrel
