// The dual-volume profile database: its checkpoint rows as a transfer journal, events,
// reports, migrations and the values bound byte-exact, on a real file.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "acceptance/DualVolumeAcceptanceProfileStore.h"
#include "store/StoreError.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// Rows of a query on a separate connection, each cell as text ("NULL" for NULL).
std::vector<std::vector<std::string>> rowsOf(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    // Read-only mode neither creates nor changes the database, so a wrong path shows as a failed
    // query instead of a new empty file. The handle is separate from the store's own, so the rows
    // it sees are the ones already committed.
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::vector<std::vector<std::string>> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const auto* text = sqlite3_column_text(stmt, c);
            // The length comes from sqlite3_column_bytes, so a zero byte inside a cell doesn't cut
            // it short. It is asked for after sqlite3_column_text because that call may convert
            // the cell, and the count must belong to the converted text. A cell holding the word
            // NULL reads the same as a real NULL.
            row.push_back(text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, c))
                               : "NULL");
        }
        out.push_back(std::move(row));
    }
    // The statement has to go first: sqlite3_close refuses a connection that still has an open
    // statement.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// Only the id varies. The quote and percent sign in the revision would upset SQL built by pasting
// or formatting, and path and namespace are filled in so that a test can see them missing from
// what the store gives back.
RemoteFileIdentity fileNamed(std::string id) {
    return {std::move(id), "rev'1%", 9'437'184, std::string(64, 'a'), "/Съёмка/a.cr3", std::string("ns")};
}

class ProfileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Neither folder exists yet and SQLite makes no folders itself, so each test also relies
        // on the constructor creating the parents.
        file_ = dir_.path() / "nested" / "profile" / "dual-volume-acceptance.sqlite3";
        store_ = std::make_unique<DualVolumeAcceptanceProfileStore>(file_);
        store_->migrate();
    }
    using Rows = std::vector<std::vector<std::string>>;
    // Sorting by both key columns fixes the row order, so whole tables can be compared. Numbers
    // come back as decimal text.
    Rows checkpoints() const {
        return rowsOf(file_, "SELECT file_id,partial_path,source_rev,chunk_index,durable_offset,state,retries,"
                             "COALESCE(last_error,'NULL') FROM acceptance_checkpoints ORDER BY file_id,partial_path");
    }

    // Members are destroyed in reverse order, so the store closes its database before the
    // directory object goes. Keep store_ declared after dir_.
    TempDir dir_;
    fs::path file_;
    std::unique_ptr<DualVolumeAcceptanceProfileStore> store_;
};

TEST_F(ProfileStoreTest, OneRowPerPartialCarriesTheLastDurableOffset) {
    const RemoteFileIdentity a = fileNamed("id:a");
    EXPECT_EQ(store_->durableOffset("id:a", "/p"), 0);
    EXPECT_EQ(store_->checkpointIdentity("id:a", "/p"), std::nullopt);

    struct Step {
        TransferState state;
        std::int64_t offset;
        std::int64_t expectedDurable;
    };
    // Only queued and verifying move the durable offset. The downloading step at 2 MiB leaves it
    // at 1 MiB, verifying lifts it to 3 MiB, and the last step at 4 MiB leaves it there.
    const std::vector<Step> steps = {
        {TransferState::downloading, 0, 0},             // a new row starts at 0
        {TransferState::queued, 1'048'576, 1'048'576},  // durable
        {TransferState::downloading, 2'097'152, 1'048'576},
        {TransferState::verifying, 3'145'728, 3'145'728},  // moves like queued
        {TransferState::waiting_for_network, 4'194'304, 3'145'728},
    };
    std::int64_t index = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(rawValue(step.state)));
        store_->recordChunk(a, "/p", index++, step.offset, 1'048'576, step.state, 2, std::string("boom"));
        EXPECT_EQ(store_->durableOffset("id:a", "/p"), step.expectedDurable);
    }
    // Five calls for the same id and partial path leave one row. It takes index, state, retries
    // and error from the last call, while the offset stays at 3145728 from the verifying step.
    EXPECT_EQ(checkpoints(), (Rows{{"id:a", "/p", "rev'1%", "4", "3145728", "waiting_for_network", "2", "boom"}}));
    // The identity as recorded, without path or namespace.
    EXPECT_EQ(store_->checkpointIdentity("id:a", "/p"),
              (RemoteFileIdentity{"id:a", "rev'1%", 9'437'184, std::string(64, 'a'), "", std::nullopt}));
    // A row whose durable offset never advanced reads 0.
    store_->recordChunk(fileNamed("id:b"), "/q", 0, 5, 5, TransferState::downloading, 0, std::nullopt);
    EXPECT_EQ(store_->durableOffset("id:b", "/q"), 0);
}

TEST_F(ProfileStoreTest, ResetAndRelocationTouchOnlyWhatTheyName) {
    // The three rows share an id or a partial path in pairs, so a reset that matched on only one
    // half of the key would remove a neighbour too.
    store_->recordChunk(fileNamed("id:a"), "/p", 0, 10, 10, TransferState::queued, 0, std::nullopt);
    store_->recordChunk(fileNamed("id:a"), "/other", 0, 20, 20, TransferState::queued, 0, std::nullopt);
    store_->recordChunk(fileNamed("id:b"), "/p", 0, 30, 30, TransferState::queued, 0, std::nullopt);
    TransferJournal& journal = *store_;
    // For this store a relocation leaves the row where it was: the offset is still found under the
    // old path, and the new path reads 0 like any unknown key.
    journal.relocateCheckpoint("id:a", "/p", "/moved");
    EXPECT_EQ(store_->durableOffset("id:a", "/p"), 10);
    EXPECT_EQ(store_->durableOffset("id:a", "/moved"), 0);
    store_->resetCheckpoint("id:a", "/p");
    EXPECT_EQ(checkpoints().size(), 2u);
    EXPECT_EQ(store_->durableOffset("id:a", "/other"), 20);
    EXPECT_EQ(store_->durableOffset("id:b", "/p"), 30);
}

TEST_F(ProfileStoreTest, EventsReportsAndTextsAreStoredByteExact) {
    // The quote would end a pasted SQL literal and let the rest run as a statement; the Cyrillic
    // letters and guillemets show that multi-byte text survives as well.
    const std::string awkward = "it's 100% «съёмка» \"x\"; DROP TABLE acceptance_events;--";
    store_->recordTransferEvent(awkward, "chunk_completed", 4'194'304, std::nullopt);
    // The awkward text changes places with the plain one, so between them the two events put it
    // into each text column of the table.
    store_->recordTransferEvent("id:a", awkward, 1, awkward);
    EXPECT_EQ(rowsOf(file_, "SELECT file_id,event,bytes,COALESCE(reason,'NULL') FROM acceptance_events ORDER BY id"),
              (Rows{{awkward, "chunk_completed", "4194304", "NULL"}, {"id:a", awkward, "1", awkward}}));
    store_->recordChunk(fileNamed(awkward), awkward, 0, 7, 7, TransferState::queued, 0, awkward);
    EXPECT_EQ(store_->durableOffset(awkward, awkward), 7);

    DualVolumeAcceptanceReport first;
    first.result = "failed";
    first.notes = {awkward};
    store_->saveReport(first);
    DualVolumeAcceptanceReport second = first;
    second.result = "passed";
    // The second save replaces the first: one row remains, and it parses back to the report marked
    // passed.
    store_->saveReport(second);
    const Rows reports = rowsOf(file_, "SELECT id,typeof(report_json),report_json FROM acceptance_reports");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][1], "blob");
    EXPECT_EQ(json::parse(reports[0][2]).get<DualVolumeAcceptanceReport>(), second);
}

TEST_F(ProfileStoreTest, ASecondStoreOnTheFileReadsTheFirstsRowsAndMigratingAgainKeepsThem) {
    store_->recordChunk(fileNamed("id:a"), "/p", 3, 4'194'304, 4'194'304, TransferState::queued, 0, std::nullopt);
    // The version row is kept from before the second migration. An equal applied_at afterwards
    // shows that migrating again doesn't write the row anew.
    const Rows schema = rowsOf(file_, "SELECT version,applied_at FROM acceptance_schema");
    ASSERT_EQ(schema.size(), 1u);

    // The first store is still open here, so two connections share the file.
    DualVolumeAcceptanceProfileStore restarted(file_);
    restarted.migrate();
    EXPECT_EQ(restarted.durableOffset("id:a", "/p"), 4'194'304);
    EXPECT_EQ(rowsOf(file_, "SELECT version,applied_at FROM acceptance_schema"), schema);
    // WAL mode is recorded in the database file itself, which is why a separate connection can see
    // it.
    EXPECT_EQ(rowsOf(file_, "PRAGMA journal_mode"), (Rows{{"wal"}}));
}

TEST_F(ProfileStoreTest, StatementsBindEveryKindOfValue) {
    store_->execute("CREATE TABLE t(v);");
    using Value = DualVolumeAcceptanceProfileStore::Value;
    store_->run("INSERT INTO t(v) VALUES(?),(?),(?),(?),(?);",
                {Value(), Value(std::string("x'y")), Value(std::int64_t{-5}), Value(Bytes{1, 2}), Value(Bytes{})});
    // The length of an integer counts the characters of its text, so -5 gives 2. Empty Bytes must
    // arrive as a blob of length 0 and not as NULL.
    EXPECT_EQ(rowsOf(file_, "SELECT typeof(v),length(v) FROM t ORDER BY rowid"),
              (Rows{{"null", "NULL"}, {"text", "3"}, {"integer", "2"}, {"blob", "2"}, {"blob", "0"}}));
    EXPECT_EQ(store_->queryInt("SELECT count(*) FROM t WHERE v=?;", {Value(std::string("x'y"))}), 1);
    // A query without a row gives 0, so callers can't tell it from a stored 0.
    EXPECT_EQ(store_->queryInt("SELECT v FROM t WHERE 0;", {}), 0);
    // A statement that gives a row is not a run; a bad text or a failed step is StoreError.
    EXPECT_THROW(store_->run("SELECT 1;", {}), StoreError);
    EXPECT_THROW(store_->run("INSERT INTO nowhere VALUES(1);", {}), StoreError);
    EXPECT_THROW(store_->queryInt("SELEC 1;", {}), StoreError);
    EXPECT_THROW(store_->execute("CREATE TABLE t(v);"), StoreError);
}

TEST(ProfileStoreOpen, AFileThatCannotBeOpenedIsAnOpenError) {
    TempDir dir;
    // A directory at the database path exists but can't be opened as a file, so the failure comes
    // from SQLite and not from creating the parents.
    fs::create_directories(dir.path() / "a-folder.sqlite3");
    try {
        DualVolumeAcceptanceProfileStore store(dir.path() / "a-folder.sqlite3");
        FAIL() << "opened";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::open);
        // rfind with position 0 tests for a prefix; the rest of the message is left open.
        EXPECT_EQ(std::string(error.what()).rfind("Не удалось открыть SQLite: ", 0), 0u);
    }
    // A parent that is a file: the file system's error.
    writeFile(dir.path() / "plain", "x");
    EXPECT_THROW(DualVolumeAcceptanceProfileStore(dir.path() / "plain" / "p.sqlite3"), fs::filesystem_error);
}

TEST(ProfileStoreOpen, TheLiveProfileLivesInItsOwnFolderOfTheDataHome) {
    TempDir dir;
    ScopedEnv env;
    env.set("XDG_DATA_HOME", (dir.path() / "data").string());
    EXPECT_EQ(DualVolumeAcceptanceProfileStore::liveProfileURL(),
              dir.path() / "data" / "VandrelAcceptance" / "dual-volume-v0.9.2.sqlite3");
    // Asking for the path creates the data home but not the profile's own folder, so a mere lookup
    // leaves no trace of a profile.
    EXPECT_TRUE(fs::is_directory(dir.path() / "data"));
    EXPECT_FALSE(fs::exists(dir.path() / "data" / "VandrelAcceptance"));
}

}  // namespace
}  // namespace vandrel::test
