/*
 * Exercises SQLiteStore::compact() and exportDiagnostics() on a migrated database in a temporary
 * home. The compaction tests judge a run by its traces: the files left in the data folder and the
 * Trash, the rows seen through the store and through separate connections, and SQLite's integrity
 * check. Together they fix the contract: stale working files go, a smaller copy takes over the
 * database's path, the old file stays beside it as a dated backup, and stores open in the same
 * process move to the new file. A database held by another process or a foreign connection gives
 * the busy message and leaves no files behind. The closing tests cover the layout, row limit and
 * redaction of the export.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StoreTestSupport.h"
#include "platform/FileSystemError.h"
#include "store/SQLiteStore.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::RawConnection;

// The time handed to compact() ends up in the backup's name, in UTC without separators: 10:05:00Z
// becomes T100500Z. These times and the two names below must change together.
const SystemTime kFirst = *parseIso8601("2026-05-01T10:00:00Z");
const SystemTime kSecond = *parseIso8601("2026-05-01T10:05:00Z");
constexpr const char* kFirstBackup = "vandrel-before-compact-20260501T100000Z.sqlite3";
constexpr const char* kSecondBackup = "vandrel-before-compact-20260501T100500Z.sqlite3";

// A database in a temporary home, whose Trash is the home's own.
class CompactionTest : public test::TempHomeTest {
protected:
    // The base class runs first because home() is used right after it. The store is opened only
    // once the database file has been put in place.
    void SetUp() override {
        TempHomeTest::SetUp();
        folder_ = home() / "data";
        test::copyMigratedDatabase(database());
        store_ = std::make_unique<SQLiteStore>(database());
        store_->migrate();
    }
    // The store closes its connection before the base class tears the home down.
    void TearDown() override {
        store_.reset();
        TempHomeTest::TearDown();
    }

    fs::path database() const { return folder_ / "vandrel.sqlite3"; }
    fs::path trash() const { return home() / ".local/share/Trash"; }

    // Sorted, because directory iteration has no defined order and the tests compare whole lists.
    // A missing folder counts as empty.
    static std::vector<std::string> entries(const fs::path& folder) {
        std::vector<std::string> names;
        if (!fs::exists(folder)) return names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The folder's files other than the live database's own.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (auto& name : entries(folder_)) {
            // The prefix also covers the -wal and -shm files beside the database. Backups and the
            // working copy start with "vandrel-" and are therefore kept in the list.
            if (!name.starts_with("vandrel.sqlite3")) names.push_back(name);
        }
        return names;
    }

    // Rows that leave many free pages behind once deleted.
    void fillAndFree() {
        // Each of the 3000 rows carries 1000 hex digits, about 3 MB in all. Random content keeps
        // the rows distinct, and deleting all but ids 1 to 10 leaves the 10 rows that the tests
        // count later.
        store_->execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
                        "INSERT INTO job_history(job_id,event,timestamp,reason) "
                        "SELECT 'job:'||i,'started',datetime('now'),hex(randomblob(500)) FROM n;"
                        "DELETE FROM job_history WHERE id>10;");
    }
    // Takes the store as a parameter so that a second store's view can be compared with that of
    // store_.
    std::int64_t historyRows(SQLiteStore& store) { return store.queryInt("SELECT count(*) FROM job_history;"); }
    std::string integrity() const { return test::queryValue(database(), "PRAGMA integrity_check;").value_or(""); }

    // Only a StoreError is turned into its message; another exception escapes and fails the test.
    // An action that succeeds yields "no error", which cannot match the expected busy text.
    static std::string busyMessage(const std::function<void()>& action) {
        try {
            action();
        } catch (const StoreError& error) {
            return error.message();
        }
        return "no error";
    }

    fs::path folder_;
    std::unique_ptr<SQLiteStore> store_;
};

TEST_F(CompactionTest, ReadOnlyStoreRefusesAndWritesNothing) {
    SQLiteStore readOnly(database(), /*readOnly=*/true);
    try {
        readOnly.compact(kFirst);
        FAIL() << "a read-only store compacted";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::execute);
        EXPECT_STREQ(error.what(), "Ошибка SQLite: Соединение только для чтения");
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CompactionTest, CompactionShrinksTheFileKeepsTheDataAndLeavesABackup) {
    fillAndFree();
    // Only the main file is measured, not its write-ahead log, and the returned saving must equal
    // the difference of exactly these two sizes.
    const auto sizeBefore = static_cast<std::int64_t>(fs::file_size(database()));
    const std::int64_t saved = store_->compact(kFirst);

    EXPECT_GT(saved, 0);
    EXPECT_EQ(saved, sizeBefore - static_cast<std::int64_t>(fs::file_size(database())));
    EXPECT_EQ(leftovers(), std::vector<std::string>{kFirstBackup});
    EXPECT_EQ(historyRows(*store_), 10);
    EXPECT_EQ(integrity(), "ok");
    // The backup also has 10 rows, not 3000: it is the database as it stood when compact() was
    // called, after the deletion.
    EXPECT_EQ(test::queryValue(folder_ / kFirstBackup, "SELECT count(*) FROM job_history;"), "10");

    // The reopened connection has the store's settings and takes writes.
    EXPECT_EQ(test::queryValue(database(), "PRAGMA journal_mode;"), "wal");
    // Foreign keys and the synchronous level belong to a connection, not to the file, so they have
    // to be asked through the store itself. Level 2 is SQLite's FULL.
    EXPECT_EQ(store_->queryInt("PRAGMA foreign_keys;"), 1);
    EXPECT_EQ(store_->queryInt("PRAGMA synchronous;"), 2);
    store_->execute("INSERT INTO job_history(job_id,event,timestamp) VALUES('job:new','started',datetime('now'));");
    // Counted through a separate connection to the path, which shows that the new row went into
    // the file now living there and not into the backup.
    EXPECT_EQ(test::queryValue(database(), "SELECT count(*) FROM job_history;"), "11");

    EXPECT_EQ(store_->compact(kSecond), 0) << "nothing left to save";
}

TEST_F(CompactionTest, CompactingTwiceMovesOlderBackupsToTheTrash) {
    store_->compact(kFirst);
    // Shares the backups' prefix but not their extension, and is expected in the Trash as well:
    // the prefix is enough to be moved.
    test::writeFile(folder_ / "vandrel-before-compact-notes.txt", "not a database");
    store_->compact(kSecond);

    EXPECT_EQ(leftovers(), std::vector<std::string>{kSecondBackup});
    EXPECT_EQ(entries(trash() / "files"),
              (std::vector<std::string>{kFirstBackup, "vandrel-before-compact-notes.txt"}));
    // In the freedesktop.org Trash layout each entry under files has a .trashinfo of the same name
    // under info, recording where it came from. The newline in the search makes the path match to
    // its end.
    const std::string info = test::readFile(trash() / "info" / (std::string(kFirstBackup) + ".trashinfo"));
    EXPECT_NE(info.find("Path=" + (folder_ / kFirstBackup).string() + "\n"), std::string::npos) << info;
    EXPECT_EQ(integrity(), "ok");
}

TEST_F(CompactionTest, LeftoversOfAnInterruptedCompactionAreRemovedFirst) {
    test::writeFile(folder_ / "vandrel-compacting.sqlite3", "half a copy");
    // SQLite finds a write-ahead log by the database's name, so a stale log has to go together
    // with the half-written copy.
    test::writeFile(folder_ / "vandrel-compacting.sqlite3-wal", std::string(4096, '\x7f'));
    fillAndFree();
    store_->compact(kFirst);
    EXPECT_EQ(leftovers(), std::vector<std::string>{kFirstBackup});
    EXPECT_EQ(integrity(), "ok");
    EXPECT_EQ(historyRows(*store_), 10);
}

TEST_F(CompactionTest, BackupNameAlreadyTakenLeavesTheDatabaseInPlace) {
    test::writeFile(folder_ / kFirstBackup, "someone else's file");
    fillAndFree();
    // The clash surfaces as a FileSystemError, not as a StoreError. The checks below then need the
    // store to be usable again and the working copy to be gone.
    EXPECT_THROW(store_->compact(kFirst), FileSystemError);
    EXPECT_EQ(test::readFile(folder_ / kFirstBackup), "someone else's file") << "never overwritten";
    EXPECT_EQ(historyRows(*store_), 10) << "the store reopened the unchanged file";
    EXPECT_EQ(integrity(), "ok");
    EXPECT_FALSE(fs::exists(folder_ / "vandrel-compacting.sqlite3"));
}

// ---- Other connections ---------------------------------------------------------------------

TEST_F(CompactionTest, StoresOfThisProcessFollowTheSwap) {
    SQLiteStore reader(database(), /*readOnly=*/true);
    fillAndFree();
    EXPECT_EQ(historyRows(reader), 10);
    store_->compact(kFirst);
    store_->execute("INSERT INTO job_history(job_id,event,timestamp) VALUES('job:new','started',datetime('now'));");
    // A reader left on the old file (now the backup) would still count 10.
    EXPECT_EQ(historyRows(reader), 11);
    // query_only is a setting of the connection, so it must have been applied again when the
    // reader moved to the new file.
    EXPECT_EQ(reader.queryInt("PRAGMA query_only;"), 1);
    EXPECT_THROW(reader.execute("DELETE FROM job_history;"), StoreError);
}

TEST_F(CompactionTest, StatementsKeptPreparedBetweenCallsDoNotHoldTheSwapBack) {
    // Both stores keep the page read of a hashing pass prepared; a connection with an open
    // statement cannot be closed, so each store must let it go for the swap.
    SQLiteStore reader(database(), /*readOnly=*/true);
    // No files are recorded for this volume; the call matters only for the statement it leaves
    // prepared.
    EXPECT_TRUE(reader.loadUnhashedArchiveFiles("V-1", 200).empty());
    EXPECT_TRUE(store_->loadUnhashedArchiveFiles("V-1", 200).empty());
    fillAndFree();
    EXPECT_GT(store_->compact(kFirst), 0);
    EXPECT_TRUE(reader.loadUnhashedArchiveFiles("V-1", 200).empty());
    EXPECT_TRUE(store_->loadUnhashedArchiveFiles("V-1", 200).empty());
    EXPECT_EQ(historyRows(reader), 10);
    EXPECT_EQ(integrity(), "ok");
}

TEST_F(CompactionTest, WritesOfAnotherStoreDuringCompactionAreNeitherLostNorMisplaced) {
    fillAndFree();
    SQLiteStore writer(database());
    SQLiteStore reader(database(), /*readOnly=*/true);
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> written{0};
    std::thread writing([&] {
        while (!stop) {
            try {
                writer.execute("INSERT INTO job_history(job_id,event,timestamp) VALUES('w','tick',datetime('now'));");
                // Counted only after the insert has returned, so the total equals the rows that
                // were committed.
                ++written;
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
                return;
            }
        }
    });
    // Ends the thread on every way out of the test, since destroying a joinable std::thread
    // terminates the program. It is declared after the flag and the thread, so it is destroyed
    // before them.
    struct StopWriting {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~StopWriting() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } stopWriting{stop, writing};
    // Gives up after 30 seconds without failing, so that a writer that stopped early cannot hang
    // the test; the check on the total catches it.
    const auto waitForMoreThan = [&](std::int64_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (written <= count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    waitForMoreThan(20);
    for (int round = 0; round < 3; ++round) {
        // A minute more per round gives each backup its own name: 10:00, 10:01, 10:02. Only the
        // last one remains in the folder, the earlier two having been moved away.
        store_->compact(kFirst + std::chrono::minutes(round));
        // The writer goes on, into the compacted file.
        waitForMoreThan(written + 20);
    }
    // The writer must have finished before the counts are compared, or an insert could land
    // between the query and the read of the counter.
    stop = true;
    writing.join();

    // At least 21 writes precede the loop, and each round waits for 21 more than it found: 42, 63,
    // then 84.
    EXPECT_GT(written, 80);
    EXPECT_EQ(integrity(), "ok");
    EXPECT_EQ(store_->queryInt("SELECT count(*) FROM job_history WHERE job_id='w';"), written.load());
    EXPECT_EQ(reader.queryInt("SELECT count(*) FROM job_history WHERE job_id='w';"), written.load());
    EXPECT_EQ(leftovers(), std::vector<std::string>{"vandrel-before-compact-20260501T100200Z.sqlite3"});
}

TEST_F(CompactionTest, AStoreOfAnotherProcessMakesTheCompactionWait) {
    fillAndFree();
    // One pipe tells the parent that the child has the database open, the other tells the child
    // that it may finish.
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return into the test runner: exceptions become exit codes, and _exit
    // skips the fixture's teardown and the inherited store's destructor.
    if (child == 0) {
        int status = 0;
        try {
            SQLiteStore other(database(), /*readOnly=*/true);
            char signal = 'r';
            if (::write(toParent[1], &signal, 1) != 1 || ::read(toChild[0], &signal, 1) != 1) status = 3;
            // Read after the parent's attempt, so it also shows that the refused compaction left
            // the file usable for the other process.
            if (other.queryInt("SELECT count(*) FROM job_history;") != 10) status = 4;
        } catch (...) {
            status = 2;
        }
        ::_exit(status);
    }
    char signal = 0;
    ASSERT_EQ(::read(toParent[0], &signal, 1), 1);

    EXPECT_EQ(busyMessage([&] { store_->compact(kFirst); }), SQLiteStore::kCompactionBusyMessage);
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "no copy and no backup are left";
    EXPECT_EQ(historyRows(*store_), 10);

    ASSERT_EQ(::write(toChild[1], &signal, 1), 1);
    int status = -1;
    // Waiting for the exit ensures that the child's hold on the database has ended before the
    // compaction is tried again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);

    EXPECT_GT(store_->compact(kFirst), 0) << "once the other process is gone";
    EXPECT_EQ(integrity(), "ok");
}

// A connection that takes no lock file (another program's) is noticed as well.
TEST_F(CompactionTest, AForeignConnectionMakesTheCompactionWait) {
    {
        RawConnection foreign(database());
        // BEGIN alone takes no snapshot; the SELECT does. It has to run before fillAndFree() so
        // that the later changes are newer than what this connection is reading.
        foreign.exec("BEGIN; SELECT count(*) FROM job_history;");
        fillAndFree();
        // The refusal is expected here, so a short wait keeps the test quick.
        store_->setBusyTimeoutForTesting(50);
        // Reading an older snapshot: the checkpoint cannot finish.
        EXPECT_EQ(busyMessage([&] { store_->compact(kFirst); }), SQLiteStore::kCompactionBusyMessage);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        // Idle but open: its log and shared memory outlive the store's connection.
        foreign.exec("COMMIT;");
        EXPECT_EQ(busyMessage([&] { store_->compact(kFirst); }), SQLiteStore::kCompactionBusyMessage);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        EXPECT_EQ(historyRows(*store_), 10);
        store_->execute("INSERT INTO job_history(job_id,event,timestamp) VALUES('job:new','started',datetime('now'));");
        // The 10 rows plus the new one are visible to the foreign connection, so after two
        // refusals both still share one file.
        EXPECT_EQ(foreign.rows("SELECT count(*) FROM job_history;"), test::Rows{test::row({"11"})});
    }
    EXPECT_NO_THROW(store_->compact(kFirst));
    EXPECT_EQ(leftovers(), std::vector<std::string>{kFirstBackup});
    EXPECT_EQ(historyRows(*store_), 11);
    EXPECT_EQ(integrity(), "ok");
}

// ---- Diagnostics export ----------------------------------------------------------------------

std::vector<std::string> keysOf(const ordered_json& object) {
    // ordered_json keeps the order of the document, so comparing this list checks the order of the
    // keys too.
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST_F(CompactionTest, DiagnosticsOfAnEmptyHistory) {
    const ordered_json document = ordered_json::parse(store_->exportDiagnostics());
    EXPECT_EQ(keysOf(document),
              (std::vector<std::string>{"generatedAt", "databasePath", "oauthTokensIncluded", "history"}));
    const auto generatedAt = parseIso8601(document["generatedAt"].get<std::string>());
    ASSERT_TRUE(generatedAt.has_value()) << document["generatedAt"];
    // The export takes no time argument, so its stamp can only be held against the clock, with a
    // minute's tolerance either way.
    EXPECT_LT(std::chrono::abs(*generatedAt - toSystemTime(std::chrono::system_clock::now())), std::chrono::minutes(1));
    EXPECT_EQ(document["databasePath"], database().string());
    EXPECT_EQ(document["oauthTokensIncluded"], false);
    EXPECT_EQ(document["history"], ordered_json::array());
}

TEST_F(CompactionTest, DiagnosticsCarryTheNewest2000RowsAndNoSecret) {
    const std::string token = "sl.u.AbCdEfGhIjKlMnOpQrStUvWxYz0123456789";
    const std::string reason = "HTTP 401 for Authorization: Bearer " + token + " at " + (home() / "x").string();
    // Inserted past the store, so the token and the home path are really in the table and the
    // export has to remove them.
    RawConnection(database())
        .exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
              "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
              "SELECT 'job:'||i,'file:'||i,'failed',datetime('now'),i,1,'" + reason + "' FROM n;");

    const std::string text = store_->exportDiagnostics();
    EXPECT_EQ(text.find(token), std::string::npos);
    // A piece from the middle of the token is searched for as well, so masking only its ends would
    // not pass.
    EXPECT_EQ(text.find("AbCdEfGhIjKlMnOp"), std::string::npos);
    const ordered_json document = ordered_json::parse(text);
    EXPECT_EQ(document["oauthTokensIncluded"], false);
    const ordered_json& history = document["history"];
    // Newest first and capped at 2000: of ids 1 to 5000, those from 5000 down to 3001 remain.
    ASSERT_EQ(history.size(), 2000u);
    EXPECT_EQ(history.front()["id"], 5000);
    EXPECT_EQ(history.back()["id"], 3001);
    EXPECT_EQ(history.front()["jobID"], "job:5000");
    EXPECT_EQ(history.front()["bytes"], 5000);
    // Redaction must be selective: the home path disappears while the useful part of the reason,
    // the HTTP status, stays.
    const std::string exported = history.front()["reason"].get<std::string>();
    EXPECT_EQ(exported.find(home().string()), std::string::npos) << exported;
    EXPECT_NE(exported.find("HTTP 401"), std::string::npos) << exported;
}

}  // namespace
}  // namespace vandrel
