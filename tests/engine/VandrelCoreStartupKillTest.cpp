// Start-up killed with SIGKILL at random moments (a compaction due, history to trim) and
// started again each time must end started, with a sound database.
#include <gtest/gtest.h>

#include <random>

#include "EngineTestSupport.h"
#include "support/ChildProcess.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

class VandrelCoreStartupKillTest : public StoreTest {
protected:
    // A database worth compacting at start-up: a marker 8 days old, 60 % of the file free,
    // and history beyond what start-up keeps.
    void seed(const std::filesystem::path& file) {
        copyMigratedDatabase(file);
        RawConnection db(file);
        db.exec("CREATE TABLE junk(b BLOB);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 30000) "
                "INSERT INTO junk SELECT randomblob(1000) FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 120000) "
                "INSERT INTO job_history(job_id,event,timestamp,reason) "
                "SELECT 'job','e',datetime('now'),hex(randomblob(40)) FROM n;"
                "DROP TABLE junk;"
                "INSERT INTO app_settings(key,value_json,updated_at) "
                "VALUES('auto_vacuum',json_object('at',unixepoch('now','-8 days')),datetime('now'));");
    }
    // Runs the child to its end; its wait status.
    std::optional<int> runToEnd(const std::filesystem::path& database, std::chrono::milliseconds limit) {
        ChildProcess child({VANDREL_STARTUP_CHILD, database.string()}, dir_.path() / "child.log");
        return child.wait(limit);
    }
};

TEST_F(VandrelCoreStartupKillTest, KilledAtRandomMomentsStartUpEndsStartedWithASoundDatabase) {
    // How long an undisturbed start-up takes here, on a copy.
    const auto probe = dir_.path() / "probe" / "vandrel.sqlite3";
    seed(probe);
    const auto began = std::chrono::steady_clock::now();
    const auto probeStatus = runToEnd(probe, 120s);
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    ASSERT_TRUE(probeStatus && WIFEXITED(*probeStatus) && WEXITSTATUS(*probeStatus) == 0) << readFile(dir_.path() / "child.log");
    ASSERT_EQ(queryValue(probe, "SELECT count(*) FROM job_history"), "100000");
    ASSERT_TRUE(queryValue(probe, "SELECT count(*) FROM job_history WHERE event='database_compacted'") == "1");

    const auto database = dir_.path() / "live" / "vandrel.sqlite3";
    seed(database);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, duration.count());
    int kills = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
        ChildProcess child({VANDREL_STARTUP_CHILD, database.string()}, dir_.path() / "child.log");
        if (child.wait(std::chrono::milliseconds(moment(random)))) continue;  // ended before its kill
        child.kill();
        child.wait(30s);
        ++kills;
    }
    RecordProperty("kills", kills);
    const auto status = runToEnd(database, 120s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(dir_.path() / "child.log");
    EXPECT_EQ(queryValue(database, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(queryValue(database, "SELECT count(*) FROM job_history"), "100000");
    // The compaction happened once at most: afterwards its marker is new.
    EXPECT_LE(std::stoi(*queryValue(database, "SELECT count(*) FROM job_history WHERE event='database_compacted'")), 1);
}

}  // namespace
}  // namespace vandrel::test
