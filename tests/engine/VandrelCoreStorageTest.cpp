// Database storage maintenance: when a compaction is due, the two compactions end to end on
// a real database file, the backups, the storage report and the staging purge.
#include <gtest/gtest.h>

#include <fstream>

#include "EngineTestSupport.h"
#include "engine/DatabaseCompaction.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

// Checks the rule for when a compaction is due on plain numbers, then runs the real compactions,
// purges and backup removal through the engine. A compaction depends on the share of free pages,
// the age of the stored marker and, at start-up, the free space on the database's volume. The
// fixture sets all three: it drops a filled table, writes the marker by the fake clock and
// registers a simulated volume. compactDatabaseIfNeeded() needs an existing marker, whereas
// compactDatabase() also runs without one; a completed compaction makes the next wait seven days.
TEST(DatabaseCompactionTest, DueOnlyWithEnoughFreePagesAndAnOldEnoughMarker) {
    const SystemTime now = fromSecondsSince1970(1'800'000'000);
    const auto ago = [&](double seconds) { return std::optional(fromSecondsSince1970(1'800'000'000 - seconds)); };
    const std::optional<SystemTime> none;
    struct Case {
        const char* name;
        DatabasePageFigures figures;
        std::optional<SystemTime> marker;
        CompactionMarkerRule rule;
        bool due;
    };
    // With a page size of 1, pages equal bytes. 1,000 free of 4,000 is exactly the 0.25 share that
    // suffices, so the cases using it depend on the marker alone.
    const DatabasePageFigures quarter{1, 4'000, 1'000};
    // Either free-space condition is enough. 1,073,741,824 free bytes are due although they are
    // only about 11 % of the file; one byte less is due only because it is exactly a quarter, and
    // 0.2499 is not. The empty file must not lead to a division by zero. The marker limit is
    // inclusive: 604,800 seconds is old enough.
    const Case cases[] = {
        {"1 GiB free, small ratio", {1, 10'000'000'000, 1'073'741'824}, ago(8 * 86400), CompactionMarkerRule::required, true},
        {"1 GiB - 1 at exactly 0.25", {1, 4'294'967'292, 1'073'741'823}, ago(8 * 86400), CompactionMarkerRule::required, true},
        {"ratio 0.2499", {1, 10'000, 2'499}, ago(8 * 86400), CompactionMarkerRule::required, false},
        {"empty file", {4096, 0, 0}, ago(8 * 86400), CompactionMarkerRule::optional, false},
        {"marker 6 d 23 h", quarter, ago(6 * 86400 + 23 * 3600), CompactionMarkerRule::optional, false},
        {"marker exactly 7 d", quarter, ago(604'800), CompactionMarkerRule::required, true},
        {"no marker at start-up", quarter, none, CompactionMarkerRule::required, false},
        {"no marker on request", quarter, none, CompactionMarkerRule::optional, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isCompactionDue(c.figures, c.marker, now, c.rule), c.due);
    }
    // 1,000,000,000 live bytes need 1,200,000,000 plus a fixed 268,435,456. The next line shows
    // the fixed part alone: 10 pages with 20 free would give -10 live bytes, which count as 0.
    EXPECT_EQ(compactionHeadroomBytes({1, 1'000'000'000, 0}), 1'468'435'456);
    EXPECT_EQ(compactionHeadroomBytes({1, 10, 20}), 268'435'456);  // live bytes never below 0
}

class VandrelCoreStorageTest : public VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        // The database's folder is a volume whose free space the test sets.
        platform::SimulatedVolume volume;
        // setFreeBytes() finds the volume by this string, so the tests must use the same one.
        volume.volumeUUID = "DATA-VOLUME";
        volume.mountPoint = dir_.path();
        volumes_.add(std::move(volume));
    }
    // About a third of the file becomes free pages.
    void leaveFreePages() {
        // Roughly 3 MB of blobs are written and the table dropped. SQLite puts the pages on its
        // free list and does not shrink the file, which is the state a compaction is for.
        RawConnection db(databaseFile());
        db.exec("CREATE TABLE junk(b BLOB);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 3000) "
                "INSERT INTO junk SELECT randomblob(1000) FROM n;"
                "DROP TABLE junk;");
    }
    // The age is measured on the fake clock, the one the engine compares with. updated_at takes
    // SQLite's real time and plays no part in the age.
    void writeMarker(double secondsAgo) {
        RawConnection db(databaseFile());
        Statement s(db.handle(),
                    "INSERT OR REPLACE INTO app_settings(key,value_json,updated_at) "
                    "VALUES('auto_vacuum',json_object('at',?1),datetime('now'))");
        s.bindDouble(1, secondsSince1970(clock_->now()) - secondsAgo);
        s.run();
    }
    // Read through SQL on the file, not from the engine. The order of the three values must match
    // the struct: page size, page count, free pages.
    DatabasePageFigures figures() {
        return {std::stoll(*value("PRAGMA page_size")), std::stoll(*value("PRAGMA page_count")),
                std::stoll(*value("PRAGMA freelist_count"))};
    }
    bool hasCompactionBackup() {
        // rfind with position 0 is a starts-with test. Only the database's own folder is searched,
        // not its subfolders.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            if (entry.path().filename().string().rfind(SQLiteStore::kCompactionBackupPrefix, 0) == 0) return true;
        return false;
    }
    void seedStaging() {
        seedStagedSessions({{"old", "completed", "2026-01-01 00:00:00"},
                            {"new", "completed", "2026-03-01 00:00:00"},
                            {"running", "listing", "2026-04-01 00:00:00"}});
    }
};

TEST_F(VandrelCoreStorageTest, StartUpCompactsOnlyWithAnOldMarkerAndRoomForTheCopy) {
    leaveFreePages();
    auto core = makeCore();
    // 1 TiB is far more than the copy needs, so the missing marker is the only thing that can hold
    // the compaction back.
    volumes_.setFreeBytes("DATA-VOLUME", 1LL << 40);
    core->compactDatabaseIfNeeded();  // no marker yet
    EXPECT_FALSE(hasCompactionBackup());

    writeMarker(8 * 86400);
    // Computed after the marker is written, since that write can itself take a page. One byte
    // below this figure must refuse and the exact figure must pass. The refused attempt must leave
    // the file as it is, or the figure would no longer fit.
    const std::int64_t headroom = compactionHeadroomBytes(figures());
    volumes_.setFreeBytes("DATA-VOLUME", headroom - 1);
    core->compactDatabaseIfNeeded();
    EXPECT_FALSE(hasCompactionBackup());

    volumes_.setFreeBytes("DATA-VOLUME", headroom);
    const auto readerBefore = core->readStore();
    core->compactDatabaseIfNeeded();
    EXPECT_TRUE(hasCompactionBackup());
    EXPECT_EQ(figures().freelistCount, 0);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].first, "database_compacted");
    EXPECT_EQ(events()[0].second.rfind("startup freed=", 0), 0u);
    // "startup freed=" is 14 characters long, so the number begins at index 14.
    EXPECT_GT(std::stoll(events()[0].second.substr(14)), 0);
    EXPECT_NE(core->readStore(), nullptr);
    // The compaction must leave the engine with a newly opened read connection, not the one it had
    // before.
    EXPECT_NE(core->readStore(), readerBefore);
    // Equality is exact because the fake clock stands still; the marker has to survive storage as
    // seconds without losing precision.
    EXPECT_EQ(core->store().loadSettingMarkerDate("auto_vacuum"), clock_->now());
}

TEST_F(VandrelCoreStorageTest, TheRequestedCompactionPurgesVacuumsAndWaitsAWeek) {
    seedStaging();
    leaveFreePages();
    auto core = makeCore();
    // No marker exists yet, which does not hold back a requested compaction.
    const auto saved = core->compactDatabase();
    ASSERT_TRUE(saved.has_value());
    EXPECT_GT(*saved, 0);
    EXPECT_EQ(rows("SELECT session_id, count(*) FROM inventory_staging_files GROUP BY 1 ORDER BY 1"),
              (Rows{row({"new", "2"}), row({"running", "2"})}));
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                            {"database_compacted", "auto freed=" + std::to_string(*saved) + " rows=2"}}));
    // Free pages are made again so that the refusal below can only come from the marker. 6 days 23
    // hours is too early; one more hour makes exactly seven days, which is enough.
    leaveFreePages();
    clock_->advance(std::chrono::hours(6 * 24 + 23));
    EXPECT_EQ(core->compactDatabase(), std::nullopt);
    clock_->advance(1h);
    EXPECT_NE(core->compactDatabase(), std::nullopt);
}

TEST_F(VandrelCoreStorageTest, PurgingStagingKeepsTheNewestCompletedAndRunningSessions) {
    seedStaging();
    auto core = makeCore();
    const auto [rowsDeleted, bytes] = core->purgeInventoryStaging();
    EXPECT_EQ(rowsDeleted, 2);
    // Deleting two small rows need not empty a whole page, so the byte figure may be 0 and only a
    // negative one is wrong.
    EXPECT_GE(bytes, 0);
}

TEST_F(VandrelCoreStorageTest, BackupsAreListedAndRemovedByAgeAndName) {
    auto core = makeCore();
    EXPECT_TRUE(core->storageReport().backups.empty());  // no Backups folder
    core->store().saveAutoResumeEnabled(true);           // something in the write-ahead log
    const auto folder = dir_.path() / "Backups";
    std::filesystem::create_directories(folder / "vandrel-pre-volume-replacement-2026");
    std::ofstream(folder / "vandrel-pre-volume-replacement-2026" / "vandrel.sqlite3") << std::string(1000, 'a');
    std::ofstream(folder / "notes.txt") << std::string(300, 'n');
    std::ofstream(folder / "Vandrel.app-backup") << std::string(50, 'b');
    const auto setAge = [&](const char* name, int days) {
        const auto when = std::chrono::file_clock::from_sys(clock_->now() - std::chrono::hours(24 * days));
        // Ages are set after all files are written, because creating a file inside the backup
        // folder would set the folder's time back to the present. last_write_time() takes
        // file_clock times, hence the conversion.
        std::filesystem::last_write_time(folder / name, when);
    };
    setAge("vandrel-pre-volume-replacement-2026", 40);
    setAge("notes.txt", 40);
    setAge("Vandrel.app-backup", 29);

    const StorageReport report = core->storageReport();
    EXPECT_EQ(report.backups.size(), 3u);
    EXPECT_EQ(report.databaseBytes, static_cast<std::int64_t>(std::filesystem::file_size(databaseFile())));
    EXPECT_GT(report.walBytes, 0);
    // 1000 + 300 + 50 = 1350. A backup that is a folder counts with the size of its contents.
    EXPECT_EQ(report.totalBytes(), report.databaseBytes + report.walBytes + 1350);

    // Only the 40-day-old folder goes. notes.txt is as old but its name is not that of a backup,
    // and Vandrel.app-backup at 29 days is still too young. Passing false then removes both
    // whatever their name or age: 300 + 50.
    EXPECT_EQ(core->removeBackups(true), 1000);
    EXPECT_EQ(core->removeBackups(false), 350);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // With nothing left to remove the call returns 0 and writes no event, which is why only two
    // are expected below.
    EXPECT_EQ(core->removeBackups(false), 0);
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                            {"backups_removed", "expired count=1 freed=1000"},
                            {"backups_removed", "all count=2 freed=350"}}));
}

}  // namespace
}  // namespace vandrel::test
