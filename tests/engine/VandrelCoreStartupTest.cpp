// Construction and start-up of the engine over a real database file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "EngineTestSupport.h"
#include "model/ArchivePaths.h"

namespace vandrel::test {
namespace {

// Builds an engine over a real SQLite file and checks what construction alone does, what startUp()
// then loads, trims and records, and how it behaves when a step fails. The usual path is to write
// rows through a separate connection, build the engine, call startUp(), then read the outcome back
// through engine getters or SQL. Rows must be in the file before startUp(), because that call is
// what turns stored settings into engine state. Year grouping is the exception to per-engine
// state: it sits behind free functions and is shared by the tests of the process.
class VandrelCoreStartupTest : public VandrelCoreTest {
protected:
    // startUp() sets the year grouping from the database, and the value outlives the engine.
    // Without this reset, a case that stored "enabled":0 would leave grouping off for whichever
    // test runs next.
    void TearDown() override { setArchiveYearGroupingEnabled(true); }
    // Opens a connection of its own for the one call and closes it on return, so seeding leaves
    // nothing open when the engine starts on the same file.
    void exec(std::string_view sql) {
        RawConnection db(databaseFile());
        db.exec(sql);
    }
    std::int64_t count(std::string_view sql) { return std::stoll(value(sql).value_or("0")); }
};

TEST_F(VandrelCoreStartupTest, AFreshEngineHoldsItsConstructionStateAndStartsNothing) {
    auto core = makeCore();
    EXPECT_FALSE(core->networkAvailable());
    EXPECT_FALSE(core->autoResume());
    EXPECT_FALSE(core->managerQueueAuthorized());
    EXPECT_FALSE(core->preventSleep());
    for (MediaTrack track : kAllMediaTracks) {
        EXPECT_FALSE(core->trackAutoResume(track));
        EXPECT_FALSE(core->continuousQueueEnabled(track));
        EXPECT_FALSE(core->transferControl(track).pauseRequested());
        // The pause signal is asked as well as the transfer control, since a pause may reach a
        // transfer by either route and neither may be raised after construction.
        EXPECT_FALSE(core->pauseSignal(track)->read());
    }
    EXPECT_EQ(core->readStore(), nullptr);
    // Until startUp() opens the read-only connection, reads for display fall back to the
    // read-write store, so callers get a usable store at any time.
    EXPECT_EQ(core->displayStore(), core->sharedStore());
    EXPECT_EQ(core->bandwidthLimiter().megabitsPerSecond(), std::nullopt);
    EXPECT_TRUE(core->transferInProgress().empty());
    EXPECT_EQ(monitor_->starts(), 0);
}

TEST_F(VandrelCoreStartupTest, ADatabaseFolderThatCannotBeMadeFailsConstruction) {
    std::ofstream(dir_.path() / "plain-file") << "x";
    VandrelCoreParts p = parts();
    // The parent of the wanted folder is a regular file, so no directory can be created below it.
    // The error must come from the constructor, not later from startUp().
    p.databasePath = dir_.path() / "plain-file" / "Vandrel" / "vandrel.sqlite3";
    EXPECT_ANY_THROW(VandrelCore core(std::move(p)));
    EXPECT_EQ(monitor_->starts(), 0);
}

TEST_F(VandrelCoreStartupTest, ANewDatabaseStartsWithDefaultsAndOneMaintenanceRow) {
    VandrelCoreParts p = parts();
    // The folder "fresh" does not exist yet, so this run also covers creating it. Later queries
    // must use the store's own path, because databaseFile() names the fixture's other database.
    p.databasePath = dir_.path() / "fresh" / "vandrel.sqlite3";
    VandrelCore core(std::move(p));
    const RecoverySummary summary = core.startUp();

    // The four counters are zero and the message is the store's fixed text for the case where
    // nothing had to be recovered.
    EXPECT_EQ(summary, (RecoverySummary{0, 0, 0, 0, std::string(SQLiteStore::kNoRecoveryMessage)}));
    EXPECT_FALSE(core.autoResume());
    EXPECT_TRUE(archiveYearGroupingEnabled());
    for (MediaTrack track : kAllMediaTracks) {
        EXPECT_FALSE(core.trackAutoResume(track));
        EXPECT_FALSE(core.continuousQueueEnabled(track));
        EXPECT_FALSE(core.transferControl(track).pauseRequested());
    }
    ASSERT_NE(core.readStore(), nullptr);
    EXPECT_TRUE(core.readStore()->isReadOnly());
    EXPECT_EQ(core.readStore()->databasePath(), core.store().databasePath());
    // Row count and details are joined into one string, so a second maintenance row and a changed
    // retention limit would each fail the same comparison.
    EXPECT_EQ(queryValue(core.store().databasePath(),
                         "SELECT count(*)||' '||max(details_json) FROM audit_log WHERE event_type='bounded_maintenance'"),
              R"(1 {"speedSampleDays":90,"historyRows":100000})");
    EXPECT_EQ(monitor_->starts(), 1);
    EXPECT_TRUE(core.networkAvailable());  // the monitor's first report
    const auto steps = core.lastStartUpStepTimes();
    ASSERT_FALSE(steps.empty());
    // Only the first and last step names are fixed here. Steps may be added between them, but
    // migration has to come before anything that reads tables.
    EXPECT_EQ(steps.front().first, "migrate");
    EXPECT_EQ(steps.back().first, "summary");
}

TEST_F(VandrelCoreStartupTest, StoredSwitchesDecideAutoResumeAndYearGrouping) {
    struct Case {
        std::optional<std::string> autoResume;    // value_json of auto_resume, or no row
        std::optional<std::string> yearGrouping;  // value_json of destination_year_grouping
        bool expectAutoResume;
        bool expectGrouping;
    };
    // The two switches have opposite defaults: auto-resume is off and year grouping is on. 1 and
    // true switch on, 0 and false switch off, and a missing row or missing key gives the default.
    // So does a value of another kind: 2 leaves auto-resume off, and the string "0" leaves
    // grouping on.
    const Case cases[] = {
        {R"({"enabled":1})", R"({"enabled":0})", true, false},
        {R"({"enabled":true})", R"({"enabled":1})", true, true},
        {R"({"enabled":0})", R"({})", false, true},
        {R"({})", std::nullopt, false, true},
        {std::nullopt, R"({"enabled":false})", false, false},
        {R"({"enabled":2})", R"({"enabled":"0"})", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoResume.value_or("no row") + " / " + c.yearGrouping.value_or("no row"));
        // All cases share one database file, so both rows go first; otherwise a "no row" case
        // would read the value of the case before it.
        exec("DELETE FROM app_settings WHERE key IN ('auto_resume','destination_year_grouping')");
        RawConnection db(databaseFile());
        for (const auto& [key, json] : {std::pair{"auto_resume", c.autoResume},
                                        std::pair{"destination_year_grouping", c.yearGrouping}}) {
            if (!json) continue;
            Statement insert(db.handle(),
                             "INSERT INTO app_settings(key,value_json,updated_at) VALUES(?1,?2,datetime('now'))");
            insert.bindText(1, key).bindText(2, *json);
            insert.run();
        }
        // Replaced before makeCore(), so each case's engine gets a monitor that has not been
        // started by an earlier one.
        monitor_ = std::make_shared<FakeNetworkPathMonitor>();
        auto core = makeCore();
        core->startUp();
        EXPECT_EQ(core->autoResume(), c.expectAutoResume);
        EXPECT_EQ(archiveYearGroupingEnabled(), c.expectGrouping);
    }
}

TEST_F(VandrelCoreStartupTest, APausedTrackStartsPausedAndTrackSwitchesAreLoaded) {
    // In each of the three columns the tracks hold opposite values, so a mix-up of tracks or of
    // columns cannot pass unnoticed.
    exec("INSERT OR REPLACE INTO track_settings(media_track,continuous_enabled,auto_resume_enabled,paused,updated_at) "
         "VALUES('photo',1,0,1,datetime('now')),('video',0,1,0,datetime('now'))");
    auto core = makeCore();
    core->startUp();
    EXPECT_TRUE(core->transferControl(MediaTrack::photo).pauseRequested());
    EXPECT_FALSE(core->transferControl(MediaTrack::video).pauseRequested());
    EXPECT_TRUE(core->continuousQueueEnabled(MediaTrack::photo));
    EXPECT_FALSE(core->trackAutoResume(MediaTrack::photo));
    EXPECT_FALSE(core->continuousQueueEnabled(MediaTrack::video));
    EXPECT_TRUE(core->trackAutoResume(MediaTrack::video));
}

// A stored limit the limiter refuses no longer ends every launch: it is ignored (no limit),
// the row stays for the manager to correct, and an event says so.
TEST_F(VandrelCoreStartupTest, AnInvalidStoredBandwidthLimitIsIgnoredAndReported) {
    struct Case {
        const char* json;
        std::optional<double> applied;
        std::vector<std::pair<std::string, std::string>> events;
    };
    // 50 is applied. 0, 10000.5 and -3 are refused and leave no limit plus one event, whose text
    // shows the number as a real: 0 becomes "mbps=0.0". A null counts as no limit stored, so it
    // gives no event.
    const Case cases[] = {
        {R"({"mbps":50.0})", 50.0, {}},
        {R"({"mbps":0})", std::nullopt, {{"bandwidth_limit_ignored", "mbps=0.0"}}},
        {R"({"mbps":10000.5})", std::nullopt, {{"bandwidth_limit_ignored", "mbps=10000.5"}}},
        {R"({"mbps":-3})", std::nullopt, {{"bandwidth_limit_ignored", "mbps=-3.0"}}},
        {R"({"mbps":null})", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // events() is compared whole, so events of the previous case have to be cleared first.
        exec("DELETE FROM job_history");
        RawConnection db(databaseFile());
        Statement insert(db.handle(),
                         "INSERT OR REPLACE INTO app_settings(key,value_json,updated_at) "
                         "VALUES('bandwidth_limit',?1,datetime('now'))");
        insert.bindText(1, c.json);
        insert.run();
        monitor_ = std::make_shared<FakeNetworkPathMonitor>();
        auto core = makeCore();
        EXPECT_NO_THROW(core->startUp());
        EXPECT_EQ(core->bandwidthLimiter().megabitsPerSecond(), c.applied);
        EXPECT_EQ(events(), c.events);
        // Compared as text: start-up may ignore the limit but must not rewrite, normalise or
        // delete the stored row.
        EXPECT_EQ(value("SELECT value_json FROM app_settings WHERE key='bandwidth_limit'"), c.json);
    }
}

TEST_F(VandrelCoreStartupTest, StagingOfOlderCompletedInventoriesIsPurged) {
    // Of the completed sessions only "newest" keeps its files. "running" stays because it is not
    // completed, whatever its date.
    seedStagedSessions({{"old", "completed", "2026-01-01 00:00:00"},
                        {"middle", "completed", "2026-02-01 00:00:00"},
                        {"newest", "completed", "2026-03-01 00:00:00"},
                        {"running", "listing", "2026-04-01 00:00:00"}});
    auto core = makeCore();
    core->startUp();
    EXPECT_EQ(rows("SELECT session_id, count(*) FROM inventory_staging_files GROUP BY session_id ORDER BY 1"),
              (Rows{row({"newest", "2"}), row({"running", "2"})}));
}

TEST_F(VandrelCoreStartupTest, HistoryKeepsItsNewestHundredThousandRowsAndOldSpeedSamplesGo) {
    // Five rows above the limit of 100000, so ids 1 to 5 must go and 6 to 100005 remain. The speed
    // samples lie one day on either side of the 90-day limit, and their different averages show
    // which one survived.
    exec(R"(
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 100005)
        INSERT INTO job_history(job_id,event,timestamp) SELECT 'job','e',datetime('now') FROM n;
        INSERT INTO speed_samples(job_id,bucket_start,average_bps,sample_count) VALUES
          ('job',datetime('now','-91 days'),1,1),('job',datetime('now','-89 days'),2,1);)");
    auto core = makeCore();
    core->startUp();
    // Restricted to the seeded job, so history rows that start-up itself might write do not
    // disturb the count.
    EXPECT_EQ(rows("SELECT count(*), min(id), max(id) FROM job_history WHERE job_id='job'"),
              (Rows{row({"100000", "6", "100005"})}));
    EXPECT_EQ(rows("SELECT average_bps FROM speed_samples"), (Rows{row({"2.0"})}));
}

TEST_F(VandrelCoreStartupTest, AReadOnlyConnectionThatCannotOpenLeavesTheEngineOnItsStore) {
    auto core = makeCore();
    // The schema has to be in place before the file is unlinked.
    core->store().migrate();
    // The read-write connection keeps its open file; a new connection finds nothing at the path.
    ASSERT_EQ(::unlink(databaseFile().c_str()), 0);
    // The read-only connection is optional: failing to open it must not end start-up, and display
    // reads then stay on the read-write store.
    EXPECT_NO_THROW(core->startUp());
    EXPECT_EQ(core->readStore(), nullptr);
    EXPECT_EQ(core->displayStore(), core->sharedStore());
}

TEST_F(VandrelCoreStartupTest, StartingAgainReplacesTheReadConnectionAndKeepsOneMonitor) {
    auto core = makeCore();
    core->startUp();
    const auto first = core->readStore();
    core->startUp();
    EXPECT_NE(core->readStore(), first);
    EXPECT_EQ(monitor_->starts(), 1);
    // Maintenance runs at every start-up, so two runs leave two rows, while the monitor is started
    // only by the first.
    EXPECT_EQ(value("SELECT count(*) FROM audit_log WHERE event_type='bounded_maintenance'"), "2");
}

TEST_F(VandrelCoreStartupTest, AFailingStepEndsStartUpBeforeTheLaterSteps) {
    // The engine needs this table to load its track switches. The checks below fix the order: a
    // failure here comes before maintenance is recorded and before the network monitor starts, so
    // a half-started engine never reports a network.
    exec("DROP TABLE track_settings");
    auto core = makeCore();
    EXPECT_THROW(core->startUp(), StoreError);
    EXPECT_EQ(value("SELECT count(*) FROM audit_log WHERE event_type='bounded_maintenance'"), "0");
    EXPECT_EQ(monitor_->starts(), 0);
    EXPECT_FALSE(core->networkAvailable());
}

}  // namespace
}  // namespace vandrel::test
