// The engine's operations on tracks, the queue plan and the overviews, on a real database
// with simulated volumes: pause and resume of one track (with the pause signal both tracks
// share), continuous mode, requeue of interrupted jobs, the manual and automatic queue
// order, the 30-second gate of the estimates, and the health of each track's disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "EngineTestSupport.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::Rows;

// Seconds since 1970. The fake clock is set to this instant and the seeded throughput buckets are
// dated back from it, so both must use the same constant.
constexpr double kOverviewNow = 1'800'000'000.0;

// Tests seed rows through db_, make the engine with makeCore(), call it, and then read the tables
// back with value() and jobStates(). No queue run is started here, so job states change only
// through the calls under test.
class QueueOperationsTest : public test::VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        db_ = std::make_unique<test::RawConnection>(databaseFile());
        test::seedDestinationRow(*db_, "destination:video", "VOL-V", "/media/u/VOL-V/RAW VIDEO");
        test::seedDestinationRow(*db_, "destination:photo", "VOL-P", "/media/u/VOL-P/RAW PHOTOS");
    }
    // Seeds one job holding one file, with the other ids derived from the job's: "a" gives project
    // "P-a" and file "f-a". The destination id is built from the track, so the track must be
    // "video" or "photo" to match the rows seeded in SetUp.
    void job(const std::string& id, const std::string& track, const std::string& state, long long position = 1,
             const std::string& verification = "discovered") {
        test::seedQueueJob(*db_,
                           {.id = id,
                            .projectID = "P-" + id,
                            .mediaTrack = track,
                            .state = state,
                            .queuePosition = position,
                            .destinationID = "destination:" + track},
                           {{.id = "f-" + id, .verificationState = verification}});
    }
    // First column of the first row. "none" means that the query found no row and "NULL" that it
    // found a row holding SQL NULL, so a test can tell a setting never written from one written
    // empty.
    std::string value(const std::string& sql) const {
        const Rows result = rows(sql);
        return result.empty() || result[0].empty() ? "none" : result[0][0].value_or("NULL");
    }
    // One "id=state " entry per job of the track, sorted by id. The space follows the last entry
    // too, so expected strings must end in one; a track without jobs gives an empty string.
    std::string jobStates(const std::string& track) const {
        std::string out;
        for (const auto& row : rows("SELECT id,state FROM jobs WHERE media_track='" + track + "' ORDER BY id;"))
            out += *row[0] + "=" + *row[1] + " ";
        return out;
    }

    // The test's own connection, used to change rows and add a trigger without going through the
    // engine or store_.
    std::unique_ptr<test::RawConnection> db_;
};

// ---- Tracks ----------------------------------------------------------------------------------

TEST_F(QueueOperationsTest, PausingATrackStopsItAtItsCheckpointAndRaisesItsOwnSignal) {
    job("p-down", "photo", "downloading");
    job("p-wait", "photo", "queued");
    job("v-wait", "video", "queued");
    auto core = makeCore();

    core->setTrackPaused(true, MediaTrack::photo);
    EXPECT_TRUE(core->pauseSignal(MediaTrack::photo)->read());
    EXPECT_FALSE(core->pauseSignal(MediaTrack::video)->read());  // the video track's hashing goes on
    EXPECT_TRUE(core->transferControl(MediaTrack::photo).pauseRequested());
    EXPECT_FALSE(core->transferControl(MediaTrack::video).pauseRequested());
    // A queued job has nothing under way and is paused at once, while a downloading one is only
    // asked to pause. With no run active to reach a checkpoint, p-down stays in pause_requested.
    EXPECT_EQ(jobStates("photo"), "p-down=pause_requested p-wait=paused ");
    EXPECT_EQ(jobStates("video"), "v-wait=queued ");
    EXPECT_EQ(value("SELECT paused FROM track_settings WHERE media_track='photo';"), "1");

    core->setTrackPaused(false, MediaTrack::photo);
    EXPECT_FALSE(core->pauseSignal(MediaTrack::photo)->read());
    EXPECT_FALSE(core->transferControl(MediaTrack::photo).pauseRequested());
    EXPECT_FALSE(core->transferControl(MediaTrack::photo).paused());
    // Resuming queues both kinds again: the paused job and the one whose pause was requested but
    // never completed.
    EXPECT_EQ(jobStates("photo"), "p-down=queued p-wait=queued ");
    EXPECT_EQ(value("SELECT paused FROM track_settings WHERE media_track='photo';"), "0");
}

TEST_F(QueueOperationsTest, InterruptedJobsComeBackOnlyToATrackThatGoesOnByItself) {
    struct Case {
        bool continuous, autoResume, paused;
        std::int64_t requeued;
    };
    // The first case allows the requeue and each later one flips a single flag, so each of the
    // three conditions is shown to block it alone.
    const std::vector<Case> cases = {
        {true, true, false, 2}, {false, true, false, 0}, {true, false, false, 0}, {true, true, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.continuous << c.autoResume << c.paused);
        // The same five job ids are seeded again for each case, and the event recorded by the
        // first case must be gone before the later ones expect none.
        db_->exec("DELETE FROM job_files; DELETE FROM jobs; DELETE FROM files; DELETE FROM job_history;");
        job("paused", "photo", "paused");
        job("skipped", "photo", "skipped_for_now");
        job("manager", "photo", "skipped_for_now");
        // This job has the same state as "skipped"; only the recovery decision tells them apart. A
        // skip decided by the manager must survive the requeue.
        db_->exec("UPDATE jobs SET recovery_decision='skipped_for_now_by_manager' WHERE id='manager';");
        job("done", "photo", "skipped_for_now", 1, "verified");  // nothing left to download
        job("video", "video", "paused");
        store_->saveTrackSettings(MediaTrack::photo, c.continuous, c.autoResume, c.paused);
        auto core = makeCore();
        // Of the four photo jobs two count, "paused" and "skipped". The other two stay skipped,
        // one by the manager's decision and one because its only file is verified.
        EXPECT_EQ(core->requeueInterruptedJobs(MediaTrack::photo), c.requeued);
        if (c.requeued > 0) {
            EXPECT_EQ(jobStates("photo"), "done=skipped_for_now manager=skipped_for_now paused=queued skipped=queued ");
            EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                                    {"interrupted_jobs_requeued", "track=photo jobs=2"}}));
        } else {
            EXPECT_TRUE(events().empty());
        }
        EXPECT_EQ(jobStates("video"), "video=paused ");
    }
}

TEST_F(QueueOperationsTest, ContinuousModeIsKeptPerTrackAndOnlyVideoWritesTheGlobalSetting) {
    auto core = makeCore();
    core->setContinuousQueue(true, MediaTrack::photo);
    EXPECT_TRUE(core->continuousQueueEnabled(MediaTrack::photo));
    EXPECT_FALSE(core->continuousQueueEnabled(MediaTrack::video));
    EXPECT_EQ(value("SELECT continuous_enabled FROM track_settings WHERE media_track='photo';"), "1");
    // No row at all, rather than a row saying false: the photo track leaves the global setting
    // untouched.
    EXPECT_EQ(value("SELECT value_json FROM app_settings WHERE key='continuous_queue';"), "none");

    core->setContinuousQueue(true, MediaTrack::video);
    EXPECT_EQ(value("SELECT value_json FROM app_settings WHERE key='continuous_queue';"), R"({"enabled":true})");
    core->setContinuousQueue(false, MediaTrack::video);
    EXPECT_EQ(value("SELECT value_json FROM app_settings WHERE key='continuous_queue';"), R"({"enabled":false})");
    // Each call records one event, in call order, and the event's name carries whether the mode
    // went on or off.
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                            {"continuous_queue_enabled", "manager_confirmed; mediaTrack=photo; cloudMutation=false"},
                            {"continuous_queue_enabled", "manager_confirmed; mediaTrack=video; cloudMutation=false"},
                            {"continuous_queue_disabled", "manager_confirmed; mediaTrack=video; cloudMutation=false"}}));
}

// ---- Queue plan ------------------------------------------------------------------------------

TEST_F(QueueOperationsTest, AManualOrderPinsTheTrackAndAnEmptyListOnlyRecordsTheEvent) {
    job("a", "video", "queued", 1);
    job("b", "video", "queued", 2);
    job("c", "video", "queued", 3);
    auto core = makeCore();
    const std::string positions = "SELECT group_concat(id||'='||queue_position,' ') FROM "
                                  "(SELECT id,queue_position FROM jobs WHERE media_track='video' ORDER BY id);";

    // An empty list neither renumbers nor pins, yet its event is still recorded, with count=0.
    core->setQueuePosition(MediaTrack::video, {});
    EXPECT_EQ(value(positions), "a=1 b=2 c=3");
    EXPECT_FALSE(store_->isQueueOrderPinned(MediaTrack::video));

    core->setQueuePosition(MediaTrack::video, {"c", "a"});
    // Listed jobs are numbered by their place in the list: c gets 1 and a gets 2. The unlisted b
    // keeps its 2, so two jobs can share a position after a partial order.
    EXPECT_EQ(value(positions), "a=2 b=2 c=1");
    EXPECT_TRUE(store_->isQueueOrderPinned(MediaTrack::video));
    EXPECT_FALSE(store_->isQueueOrderPinned(MediaTrack::photo));
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                            {"queue_order_set_manually", "track=video count=0"},
                            {"queue_order_set_manually", "track=video count=2"}}));

    // Automatic again: unpinned and renumbered, then the event.
    core->restoreAutomaticQueueOrder(MediaTrack::video);
    EXPECT_FALSE(store_->isQueueOrderPinned(MediaTrack::video));
    EXPECT_EQ(events().back(), (std::pair<std::string, std::string>{"queue_order_automatic_restored", "track=video"}));
}

TEST_F(QueueOperationsTest, AFailingRenumberingLeavesTheTrackUnpinnedAndRecordsNothing) {
    job("a", "video", "queued", 5);
    job("b", "video", "queued", 4);
    auto core = makeCore();
    // The manual order must differ from the automatic one, so that restoring has positions to
    // change and runs into the trigger below.
    core->setQueuePosition(MediaTrack::video, {"b", "a"});  // the automatic order is a, b
    // Added only after the manual order is set, since that call updates queue_position as well.
    // The trigger is part of the database schema, so it also fires for updates made on the
    // engine's connection.
    db_->exec("CREATE TRIGGER refuse_order BEFORE UPDATE OF queue_position ON jobs "
              "BEGIN SELECT RAISE(ABORT,'order refused'); END;");
    const auto before = rows("SELECT id,queue_position FROM jobs ORDER BY id;");
    const std::size_t eventsBefore = events().size();

    EXPECT_ANY_THROW(core->restoreAutomaticQueueOrder(MediaTrack::video));
    // Unpinning comes first and is not undone when the renumbering throws. The event comes last,
    // so it is not reached, and the positions stay as the manual order left them.
    EXPECT_FALSE(store_->isQueueOrderPinned(MediaTrack::video));
    EXPECT_EQ(rows("SELECT id,queue_position FROM jobs ORDER BY id;"), before);
    EXPECT_EQ(events().size(), eventsBefore);
}

TEST_F(QueueOperationsTest, ConfirmationWithoutAPlanChangesNoEngineState) {
    auto core = makeCore();
    // Both values are set beforehand so that a confirmation which authorised the queue or dropped
    // the preflight marks before looking for the plan would show up below.
    core->setManagerQueueAuthorized(false);
    core->markLocallyPreflighted("job:x");
    // The kind of the error matters, so it is caught and examined; the failure after the call
    // covers the case where nothing is thrown.
    try {
        core->confirmQueuePlan();
        ADD_FAILURE() << "no plan was stored";
    } catch (const QueuePreparationError& error) {
        EXPECT_EQ(error.kind(), QueuePreparationError::Kind::previewMissing);
    }
    EXPECT_FALSE(core->managerQueueAuthorized());
    EXPECT_TRUE(core->isLocallyPreflighted("job:x"));
    try {
        core->queuePreparationSummary(/*acceptancePassed=*/false);
        ADD_FAILURE() << "acceptance did not pass";
    } catch (const QueuePreparationError& error) {
        EXPECT_EQ(error.kind(), QueuePreparationError::Kind::acceptanceRequired);
    }
    // Neither refused call may leave a stored preview behind.
    EXPECT_EQ(value("SELECT count(*) FROM app_settings WHERE key='queue_preview';"), "0");
}

// Estimates worked out by the display connection reach the database at most every 30 s;
// those gathered in between stay pending.
TEST_F(QueueOperationsTest, EstimatesAreMovedIntoTheDatabaseAtMostEvery30Seconds) {
    job("v", "video", "queued");
    db_->exec("UPDATE files SET size=1000000000;");
    for (int ago : {90, 60, 30}) {
        // Each bucket holds 3,000,000 bytes over 30 active seconds, a steady 100,000 bytes per
        // second, so there is a measured speed to estimate the 1,000,000,000-byte file from.
        db_->exec("INSERT INTO track_throughput_buckets(media_track,bucket_start,durable_bytes,active_seconds,"
                  "updated_at) VALUES('video'," + std::to_string(static_cast<long long>(kOverviewNow) - ago) +
                  ",3000000,30,datetime('now'));");
    }
    clock_->setNow(fromSecondsSince1970(kOverviewNow));
    auto core = makeCore();
    core->startUp();
    // Asserted because the last line of the test dereferences the display connection.
    ASSERT_TRUE(core->readStore());
    core->persistPendingETAEstimates();  // nothing pending yet; the gate starts now
    (void)core->trackOverviews();         // the display connection works out the estimates
    const std::string cached = "SELECT count(*) FROM eta_cache WHERE scope='active_queue:video';";

    clock_->advance(std::chrono::seconds(10));
    core->persistPendingETAEstimates();
    // Ten seconds into the gate the call writes nothing, but it must not drop the estimate either:
    // the later call finds it without the overviews being asked for again.
    EXPECT_EQ(value(cached), "0");
    clock_->advance(std::chrono::seconds(20));  // exactly 30 s after the first call
    core->persistPendingETAEstimates();
    // The limit is inclusive: 10 + 20 seconds is exactly 30, and that is enough to write.
    EXPECT_EQ(value(cached), "1");
    EXPECT_TRUE(core->readStore()->takePendingETAs().empty());
}

// ---- Track overviews ---------------------------------------------------------------------------

TEST_F(QueueOperationsTest, EachTracksDiskHealthComesFromTheProbe) {
    struct Case {
        std::string name;
        // Spoils one thing in a setup that would otherwise be connected, either in the profile or
        // on the simulated disk.
        std::function<void(DestinationProfile&, const std::string& uuid)> arrange;
        DestinationHealth health;
        bool hasFree;
    };
    // With the folder deleted the volume is still mounted with the right UUID, so the result is
    // missing; a wrong UUID or mount point gives wrongVolume even though the folder exists.
    const std::vector<Case> cases = {
        {"connected", [](DestinationProfile&, const std::string&) {}, DestinationHealth::connected, true},
        {"disabled profile", [](DestinationProfile& p, const std::string&) { p.enabled = false; },
         DestinationHealth::notConfigured, false},
        {"no identity", [](DestinationProfile& p, const std::string&) { p.identity.reset(); },
         DestinationHealth::notConfigured, false},
        {"folder deleted", [](DestinationProfile& p, const std::string&) { fs::remove_all(p.identity->destinationPath); },
         DestinationHealth::missing, false},
        {"another disk's UUID", [](DestinationProfile& p, const std::string&) { p.identity->volumeUUID = "OTHER"; },
         DestinationHealth::wrongVolume, false},
        {"mounted elsewhere", [](DestinationProfile& p, const std::string&) { p.identity->expectedMountPoint = "/mnt/x"; },
         DestinationHealth::wrongVolume, false},
        {"read-only disk", [this](DestinationProfile&, const std::string& uuid) { volumes_.setReadOnly(uuid, true); },
         DestinationHealth::readOnly, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh volume for each case, so that a deleted folder or a read-only flag does not
        // carry over to the next one.
        const std::string uuid = "VOL-" + std::to_string(++n);
        const fs::path mount = media_ / uuid;
        volumes_.add({.volumeUUID = uuid, .mountPoint = mount, .freeBytes = 5'000'000});
        const fs::path root = mount / "RAW PHOTOS";
        fs::create_directories(root);
        DestinationIdentity identity = test::testIdentity(uuid, root.string(), 1000);
        identity.expectedMountPoint = mount.string();
        DestinationProfile profile = DestinationProfile::makeDefault(MediaTrack::photo, identity);
        profile.enabled = true;
        // Runs after the folder and the complete profile exist, because some cases delete or reset
        // them, and before the profile is saved and the engine made.
        c.arrange(profile, uuid);
        store_->saveDestinationProfile(profile);
        auto core = makeCore();
        const std::vector<TrackQueueOverview> overviews = core->trackOverviews();
        ASSERT_EQ(overviews.size(), 2u);
        EXPECT_EQ(overviews[0].mediaTrack, MediaTrack::photo);
        EXPECT_EQ(overviews[1].mediaTrack, MediaTrack::video);
        EXPECT_EQ(overviews[0].health, c.health);
        // Free space and the forecast are given for a connected disk only. The read-only disk also
        // has 5,000,000 bytes free, but its overview leaves them out.
        EXPECT_EQ(overviews[0].freeBytes, c.hasFree ? std::optional<std::int64_t>(5'000'000) : std::nullopt);
        EXPECT_EQ(overviews[0].capacityForecast.has_value(), c.hasFree);
        // The destination row seeded in SetUp does not count as a profile. A track without one
        // still gets its overview, with a default name.
        EXPECT_EQ(overviews[1].health, DestinationHealth::notConfigured);  // no video profile
        EXPECT_EQ(overviews[1].destinationName, "Video archive");
    }
}

TEST_F(QueueOperationsTest, CapacityOfAMissingFolderIsAbsentForTheForecastAndAnErrorForSuggestions) {
    auto core = makeCore();
    EXPECT_EQ(core->capacityForecast(MediaTrack::video), std::nullopt);  // not configured
    EXPECT_EQ(core->capacitySuggestions(MediaTrack::video), std::nullopt);

    volumes_.add({.volumeUUID = "VOL-C", .mountPoint = media_ / "VOL-C", .freeBytes = 10'000});
    const fs::path root = media_ / "VOL-C" / "RAW VIDEO";
    fs::create_directories(root);
    DestinationIdentity identity = test::testIdentity("VOL-C", root.string(), 1000);
    // The mount point is the volume's root, not the archive folder below it; a mismatch would make
    // the disk count as the wrong volume, as in the test above.
    identity.expectedMountPoint = (media_ / "VOL-C").string();
    DestinationProfile profile = DestinationProfile::makeDefault(MediaTrack::video, identity);
    profile.enabled = true;
    // Saved after the engine was made, so the next call also shows that the engine picks up a new
    // profile without being rebuilt.
    store_->saveDestinationProfile(profile);
    const std::optional<CapacityForecast> forecast = core->capacityForecast(MediaTrack::video);
    ASSERT_TRUE(forecast.has_value());
    EXPECT_EQ(forecast->capacityETASeconds, std::nullopt);  // no estimate given

    fs::remove_all(root);
    EXPECT_EQ(core->capacityForecast(MediaTrack::video), std::nullopt);
    // For the same missing folder the forecast is absent but the suggestions throw, so callers of
    // capacitySuggestions must handle an exception as well as an empty result.
    EXPECT_ANY_THROW(core->capacitySuggestions(MediaTrack::video));
}

}  // namespace
}  // namespace vandrel
