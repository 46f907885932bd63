// The staged batch called directly: a cancelled batch starts no further file once the
// first window is out; the first failure is the one thrown, after every file ended, and a
// deferral the manager asked for is applied on the way out, resuming the track.
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "QueueRunnerTestSupport.h"
#include "model/ArchivePaths.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StagedBatchTest : public QueueRunnerTest {
protected:
    // Every file of the job already lies at its final path with the cloud's bytes: each
    // transfer accepts it without a download (and without looking at a cancellation).
    void placeOnDisk(const std::string& jobID) {
        for (const auto& r : rows("SELECT f.display_path FROM files f JOIN job_files j ON j.file_id=f.id WHERE "
                                  "j.job_id='" + jobID + "';")) {
            const fs::path final = expectedArchiveFileURL(identity_.destinationPath, jobID, "shared", r[0]->substr(1));
            fs::create_directories(final.parent_path());
            std::ofstream(final, std::ios::binary) << server_.fileContent(*r[0]);
        }
    }
    std::int64_t verifiedFiles() const { return count("SELECT count(*) FROM files WHERE verification_state='verified';"); }
};

TEST_F(StagedBatchTest, ACancelledBatchStartsNoFileBeyondItsFirstWindow) {
    smallFileJob("job:c", 8);
    placeOnDisk("job:c");
    authorise();
    startCore();
    const std::optional<PendingTransfer> first = store_->nextPendingTransfer(MediaTrack::video);
    ASSERT_TRUE(first);
    std::stop_source stop;
    stop.request_stop();
    const std::optional<bool> blocked = core_->transferStagedBatch(
        *first, core_->transferControl(MediaTrack::video), {}, CancelToken(stop.get_token()));
    EXPECT_EQ(blocked, std::optional<bool>(false));
    // The first file and the three of the first fetch (solid-state window), no refill.
    EXPECT_EQ(verifiedFiles(), 4);
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
}

TEST_F(StagedBatchTest, TheFirstFailureIsThrownAfterAllFilesAndAPendingDeferralIsApplied) {
    smallFileJob("job:f", 2);
    authorise();
    startCore();
    deferAtCheckpoint("job:f");
    TransferControl& control = core_->transferControl(MediaTrack::video);
    const std::optional<PendingTransfer> first = store_->nextPendingTransfer(MediaTrack::video);
    ASSERT_TRUE(first);
    // The first file meets another file at its final path: a failure without any download.
    // The second one's download waits at the server until that failure is recorded, then
    // fails as well.
    const fs::path final =
        expectedArchiveFileURL(identity_.destinationPath, "job:f", "shared", first->relativePath);
    fs::create_directories(final.parent_path());
    std::ofstream(final, std::ios::binary) << "another file";
    server_.holdUntilConcurrent("files/download", 1000, 600s);
    server_.injectFault("files/download", FakeCloudServer::Fault::pathNotFound());
    auto batch = std::async(std::launch::async,
                            [&] { return core_->transferStagedBatch(*first, control, {}); });
    while (count("SELECT count(*) FROM files WHERE local_status='conflict_review';") == 0)
        ASSERT_EQ(batch.wait_for(1ms), std::future_status::timeout) << "the batch ended first";
    while (server_.requestCount("files/download") == 0)
        ASSERT_EQ(batch.wait_for(1ms), std::future_status::timeout) << "the batch ended first";
    control.requestPause();  // as a skip asked while the job downloads does
    server_.openGate("files/download");

    try {
        batch.get();
        ADD_FAILURE() << "no failure thrown";
    } catch (const TransferEngineError& error) {
        EXPECT_EQ(error.kind(), TransferEngineError::Kind::existingFinalConflict);
    }
    EXPECT_EQ(server_.requestCount("files/download"), 1u);
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE verification_state='verified';"), 0);
    // The deferral: the job is skipped (its files remain), the setting gone, the track resumed.
    EXPECT_EQ(rows("SELECT state,recovery_decision FROM jobs;"),
              (Rows{row({"skipped_for_now", "project_deferred_at_durable_checkpoint"})}));
    EXPECT_EQ(count("SELECT count(*) FROM app_settings WHERE key='pending_project_deferral';"), 0);
    EXPECT_FALSE(control.holdsWork());
}

}  // namespace
}  // namespace vandrel::test
