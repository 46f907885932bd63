// Pause and resume across engines: a pause another engine on the same database stored
// reaches a transfer at its checkpoint and a resume it stored later reaches the queue
// runner too; a resume whose store write fails leaves the track paused.
#include <optional>

#include <gtest/gtest.h>

#include "QueueRunnerTestSupport.h"

namespace vandrel::test {
namespace {

class TrackPauseTest : public QueueRunnerTest {};

// What another process's pause or resume command does: an engine of its own on the same
// database, not started.
void setPausedFromOtherEngine(VandrelCoreParts parts, bool paused) {
    VandrelCore other(std::move(parts));
    other.setTrackPaused(paused, MediaTrack::video);
}

TEST_F(TrackPauseTest, AResumeStoredByAnotherEngineReachesARunPausedFromTheStore) {
    smallFileJob("job:s", 3);
    authorise();
    startCore();
    core_->setContinuousQueue(true, MediaTrack::video);
    core_->markLocallyPreflighted("job:s");
    TransferControl& control = core_->transferControl(MediaTrack::video);
    const std::optional<PendingTransfer> first = store_->nextPendingTransfer(MediaTrack::video);
    ASSERT_TRUE(first);

    // Paused elsewhere while the file downloads: its checkpoint reads the stored pause.
    setPausedFromOtherEngine(parts(), true);
    EXPECT_FALSE(core_->transferWithCheckpoints(*first, control, 1));
    ASSERT_TRUE(control.paused());
    core_->runQueue(true, MediaTrack::video);
    ASSERT_EQ(verifiedRows(), 0);

    // Resumed elsewhere: the next run lifts the pause it took from the store and goes on.
    setPausedFromOtherEngine(parts(), false);
    core_->runQueue(true, MediaTrack::video);
    EXPECT_FALSE(control.holdsWork());
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE verification_state='verified';"), 3);
    EXPECT_EQ(value("SELECT state FROM jobs;"), "verified");
}

TEST_F(TrackPauseTest, AResumeWhoseStoreWriteFailsLeavesTheTrackPaused) {
    smallFileJob("job:f", 1);
    startCore();
    TransferControl& control = core_->transferControl(MediaTrack::video);
    core_->setTrackPaused(true, MediaTrack::video);
    core_->store().setBusyTimeoutForTesting(50);
    {
        RawConnection writer(databaseFile());
        writer.exec("BEGIN IMMEDIATE;");
        EXPECT_THROW(core_->setTrackPaused(false, MediaTrack::video), StoreError);
        writer.exec("ROLLBACK;");
    }
    // The database still says paused, and so does the control.
    EXPECT_EQ(value("SELECT paused FROM track_settings WHERE media_track='video';"), "1");
    EXPECT_TRUE(control.holdsWork());

    core_->setTrackPaused(false, MediaTrack::video);
    EXPECT_EQ(value("SELECT paused FROM track_settings WHERE media_track='video';"), "0");
    EXPECT_FALSE(control.holdsWork());
}

}  // namespace
}  // namespace vandrel::test
