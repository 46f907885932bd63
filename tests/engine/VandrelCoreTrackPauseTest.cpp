// Pause and resume across tracks and engines: a pause another engine on the same database
// stored reaches a transfer at its checkpoint and a resume it stored later reaches the
// queue runner too; a resume whose store write fails leaves the track paused; and a pause
// of the photo track, which stops every hashing, makes a video transfer that must hash a
// copy on the disk wait without using the processor instead of taking the file again and
// again.
#include <pthread.h>
#include <time.h>

#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "QueueRunnerTestSupport.h"
#include "platform/FileAttributes.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

// A video file whose copy check must hash a file of its name and size elsewhere on the
// disk, run while the photo track is paused.
struct OtherTrackPauseCase {
    const char* name;
    std::int64_t size;
    bool continuous;
    bool endsByOwnPause;  // else by the photo track's resume
};

void PrintTo(const OtherTrackPauseCase& c, std::ostream* out) { *out << c.name; }

class OtherTrackPauseTest : public QueueRunnerTest, public testing::WithParamInterface<OtherTrackPauseCase> {
protected:
    // Processor time the thread has used so far.
    static std::chrono::nanoseconds cpuTime(std::thread& thread) {
        clockid_t clock{};
        if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return {};
        timespec now{};
        clock_gettime(clock, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }
};

TEST_P(OtherTrackPauseTest, AVideoTransferWaitsQuietlyWhileThePhotoTrackIsPaused) {
    const OtherTrackPauseCase& c = GetParam();
    const std::string cloudPath = "/job:w/CLIP.MOV";
    if (c.size > 100'000) {
        server_.addGeneratedFile(cloudPath, c.size, 21);
    } else {
        server_.addFile(cloudPath, std::string(static_cast<std::size_t>(c.size), 'c'));
    }
    queueJob("job:w", {{cloudPath, c.size}});
    // Another file of that name and size on the disk, not yet hashed: the copy check reads it.
    const fs::path other = media_ / "VOL-R" / "elsewhere" / "CLIP.MOV";
    fs::create_directories(other.parent_path());
    std::ofstream(other, std::ios::binary) << 'd';
    fs::resize_file(other, static_cast<std::uintmax_t>(c.size));
    seedArchiveFile(*db_, "VOL-R", (media_ / "VOL-R").string(), "elsewhere/CLIP.MOV", c.size,
                    platform::FileAttributeReader::system().attributesOfItem(other).modificationTime, std::nullopt,
                    true);
    authorise();
    startCore();
    core_->setContinuousQueue(c.continuous, MediaTrack::video);
    core_->markLocallyPreflighted("job:w");
    core_->setTrackPaused(true, MediaTrack::photo);

    std::exception_ptr failure;
    std::thread run([&] {
        try {
            core_->runQueue(c.continuous, MediaTrack::video);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    const auto before = cpuTime(run);
    std::this_thread::sleep_for(3s);
    const auto used = cpuTime(run) - before;
    EXPECT_LT(used, 500ms) << "the video run kept working while the photo track was paused";
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
    EXPECT_EQ(core_->transferInProgress(), std::set<MediaTrack>{MediaTrack::video});

    if (c.endsByOwnPause) {
        // Its own track paused: the waiting transfer gives up, and the run ends.
        core_->setTrackPaused(true, MediaTrack::video);
        run.join();
        EXPECT_EQ(server_.requestCount("files/download"), 0u);
    } else {
        // The photo track resumed: the check reads the other file (not a copy) and the
        // file downloads.
        core_->setTrackPaused(false, MediaTrack::photo);
        run.join();
        EXPECT_EQ(value("SELECT verification_state FROM files;"), "verified");
        EXPECT_EQ(value("SELECT content_hash IS NOT NULL FROM local_archive_files;"), "1");
    }
    if (failure) std::rethrow_exception(failure);
    EXPECT_TRUE(core_->transferInProgress().empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, OtherTrackPauseTest,
                         testing::Values(OtherTrackPauseCase{"LargeFile", VandrelCore::kLargeFileThreshold + 1, false, true},
                                         OtherTrackPauseCase{"SmallFilesContinuous", 4096, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vandrel::test
