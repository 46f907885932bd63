// A pause stored by another process reaches the queue runner of a child at its next durable
// checkpoint: the child's large download stops there (its partial file ends at the durable
// offset, nothing further is fetched), the runner returns, and every video job stays paused.
// A skip waiting for its checkpoint is no such pause.
#include <thread>

#include "ArchiveChildFixture.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

class StoredPauseTest : public ArchiveChildTest {
protected:
    // The child runs the queue runner itself: no automatic run at start-up holds the track.
    ArchiveQueue queue() const override { return {.autoResume = false}; }
    void authorise() {
        auto store = openStore();
        AcceptanceReport report;
        report.generatedAt = "2026-05-01T10:00:00Z";
        report.appVersion = "1.0";
        report.result = "passed";
        store->saveAcceptanceReport(report);
        RawConnection(databaseFile())
            .exec("INSERT INTO audit_log(timestamp,actor,event_type,entity_type,details_json) VALUES(datetime('now'),"
                  "'manager','queue_preview_confirmed','queue',json_object('autoStart',false,'cloudMutation',false));");
    }
    std::int64_t largeDurableOffset() const {
        const auto offset = durableOffsets();
        return offset.empty() ? 0 : offset.begin()->second;
    }
};

TEST_F(StoredPauseTest, APauseStoredByAnotherProcessStopsTheChildsDownloadAtItsNextDurableCheckpoint) {
    authorise();
    // 16 MiB a second: a checkpoint every four seconds, the whole file in about twenty.
    server_.injectFault("files/download", FakeCloudServer::Fault::slowDrip(16 * 1'048'576), 10);
    ChildProcess child = startChild("queue");
    ASSERT_TRUE(waitForStartUp(child)) << logText();
    while (largeDurableOffset() == 0) ASSERT_FALSE(child.wait(20ms)) << logText();
    const std::int64_t beforePause = largeDurableOffset();

    // What the pause command does: an engine of its own on the same database, not started.
    {
        VandrelCoreParts parts;
        parts.databasePath = databaseFile();
        parts.keychain = std::make_shared<KeychainTokenStore>(
            KeychainTokenStore::Options{std::make_shared<platform::MemorySecretStore>()});
        parts.volumes = &volumes_;
        VandrelCore pauser(std::move(parts));
        pauser.setTrackPaused(true, MediaTrack::video);
    }

    const auto status = child.wait(120s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << logText();
    EXPECT_NE(logText().find("ended\n"), std::string::npos) << logText();
    const std::int64_t durable = largeDurableOffset();
    EXPECT_GE(durable, beforePause);  // the first checkpoint after the pause was stored
    EXPECT_LT(durable, kLargeSize);
    EXPECT_EQ(value("SELECT count(*) FROM files WHERE verification_state='verified';"), "0");
    EXPECT_EQ(rows("SELECT id,state FROM jobs ORDER BY id;"),
              (Rows{row({"job:large", "paused"}), row({"job:small", "paused"})}));
    // The partial file holds exactly the durable bytes.
    const std::filesystem::path partial = finals_.front().string() + ".partial";
    ASSERT_TRUE(std::filesystem::exists(partial));
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(partial)), durable);
    EXPECT_EQ(integrityCheck(databaseFile()), "ok");
}

}  // namespace
}  // namespace vandrel::test
