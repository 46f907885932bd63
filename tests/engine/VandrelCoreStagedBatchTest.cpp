// The staged batch called directly: a cancelled batch starts no further file once the
// first window is out.
#include <fstream>

#include <gtest/gtest.h>

#include "QueueRunnerTestSupport.h"
#include "model/ArchivePaths.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace vandrel::test
