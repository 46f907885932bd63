// Pause and resume across tracks and engines: a pause another engine on the same database
// stored reaches a transfer at its checkpoint and a resume it stored later reaches the
// queue runner too; a resume whose store write fails leaves the track paused; and a pause
// of one track is that track's only.
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "QueueRunnerTestSupport.h"
#include "platform/FileAttributes.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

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

// A pause is the paused track's own: with the photo track paused, a video job whose files
// lie elsewhere on the disk (not yet hashed) is recognised in full, by the job's preflight
// or by each transfer's own look for a copy; the photo track stays paused all the while
// (its signal raised, its job not taken up again).
class OtherTrackPauseTest : public QueueRunnerTest, public testing::WithParamInterface<bool> {};

TEST_P(OtherTrackPauseTest, APauseOfThePhotoTrackNeitherStallsNorReleasesTheVideoTrack) {
    const bool preflighted = GetParam();
    constexpr int kFiles = 3;
    std::vector<std::pair<std::string, std::int64_t>> files;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "CLIP" + std::to_string(i) + ".MOV";
        const std::string content = "clip " + std::to_string(i) + std::string(4096, 'c');
        server_.addFile("/job:v/" + name, content);
        files.emplace_back("/job:v/" + name, static_cast<std::int64_t>(content.size()));
        // The same file elsewhere on the disk, known to the catalog by name and size only.
        const fs::path copy = media_ / "VOL-R" / "elsewhere" / name;
        writeFile(copy, content);
        seedArchiveFile(*db_, "VOL-R", (media_ / "VOL-R").string(), "elsewhere/" + name,
                        static_cast<std::int64_t>(content.size()),
                        platform::FileAttributeReader::system().attributesOfItem(copy).modificationTime,
                        std::nullopt, true);
    }
    queueJob("job:v", files);
    smallFileJob("job:p", 1, MediaTrack::photo);
    authorise();
    startCore();
    core_->setContinuousQueue(true, MediaTrack::video);
    if (preflighted) core_->markLocallyPreflighted("job:v");
    core_->setTrackPaused(true, MediaTrack::photo);

    // Run aside so that a stalled run fails the test instead of holding it.
    std::future<void> run = std::async(std::launch::async, [&] { core_->runQueue(true, MediaTrack::video); });
    if (run.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        ADD_FAILURE() << "the video run stalled while the photo track was paused";
        core_->setTrackPaused(true, MediaTrack::video);
        core_->setTrackPaused(false, MediaTrack::photo);
        run.wait();
        return;
    }
    run.get();
    EXPECT_EQ(count("SELECT count(*) FROM files f JOIN job_files jf ON jf.file_id=f.id "
                    "WHERE jf.job_id='job:v' AND f.verification_state='verified';"),
              kFiles);
    EXPECT_EQ(value("SELECT state FROM jobs WHERE id='job:v';"), "verified");
    EXPECT_EQ(server_.requestCount("files/download"), 0u);  // every file was a copy

    // The photo track is still paused: its hashing stays stopped, and a run takes nothing.
    EXPECT_TRUE(core_->pauseSignal(MediaTrack::photo)->read());
    EXPECT_FALSE(core_->pauseSignal(MediaTrack::video)->read());
    EXPECT_TRUE(core_->transferControl(MediaTrack::photo).holdsWork());
    core_->runQueue(true, MediaTrack::photo);
    EXPECT_EQ(value("SELECT state FROM jobs WHERE id='job:p';"), "paused");
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Checks, OtherTrackPauseTest, testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "TheTransfersOwnCheck" : "TheJobsPreflight");
});

}  // namespace
}  // namespace vandrel::test
