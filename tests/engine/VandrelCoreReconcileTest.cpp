// The queue against the local archive: failed jobs whose file lies on their disk verified
// at start-up, and the per-file progress with its carry.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "destinations/DestinationCoordinator.h"
#include "model/ArchivePaths.h"
#include "platform/FileAttributes.h"
#include "transfer/ContentHasher.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

class VandrelCoreReconcileTest : public VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        db_ = std::make_unique<RawConnection>(databaseFile());
        seedDestinationRow(*db_, "destination:video", "VOL-V", "/media/u/VOL-V/v");
    }

    // A destination folder on a plugged simulated disk, stored as the destinations row `id`.
    DestinationIdentity addDisk(const std::string& uuid, const std::string& id) {
        volumes_.add({uuid, media_ / uuid, "", "ext4", false, std::nullopt, {}});
        fs::create_directories(media_ / uuid / "RAW VIDEO");
        DestinationIdentity identity =
            DestinationCoordinator(volumes_).makeIdentity(media_ / uuid / "RAW VIDEO", false).identity;
        store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) { store_->upsertDestinationRow(tx, id, identity); });
        seedVolume(*db_, uuid, std::nullopt);
        return identity;
    }
    // A failed job whose current file `fileID` (content `content`) is on no disk yet.
    void seedFailedJob(const std::string& jobID, const std::string& destinationID, const std::string& uuid,
                       const std::string& fileID, const std::string& content, long long position) {
        seedQueueJob(*db_,
                     {.id = jobID, .projectID = jobID, .state = "failed_needs_attention", .queuePosition = position,
                      .destinationID = destinationID, .currentFileID = fileID, .volumeSnapshot = uuid},
                     {{.id = fileID, .size = static_cast<long long>(content.size())}});
        db_->exec("UPDATE files SET dropbox_id=id,content_hash='" + inMemoryContentHash(content) + "' WHERE id='" +
                  fileID + "';");
    }
    // Writes the file where the archive expects it and indexes it (no stored hash).
    void placeOnDisk(const DestinationIdentity& identity, const std::string& project, const std::string& fileID,
                     const std::string& content) {
        const fs::path path =
            expectedArchiveFileURL(identity.destinationPath, project, "shared", "/" + project + "/" + fileID);
        writeFile(path, content);
        const double mtime = platform::FileAttributeReader::system().attributesOfItem(path).modificationTime;
        seedArchiveFile(*db_, identity.volumeUUID, identity.destinationPath,
                        path.string().substr(identity.destinationPath.size() + 1),
                        static_cast<long long>(content.size()), mtime);
    }
    PendingTransfer fileOf(const std::string& jobID, const std::string& fileID, std::int64_t size) {
        PendingTransfer t;
        t.jobID = jobID;
        t.projectName = "Project " + jobID;
        t.relativePath = jobID + "/folder/" + fileID + ".mov";
        t.file.id = fileID;
        t.file.size = size;
        return t;
    }

    std::unique_ptr<RawConnection> db_;
};

TEST_F(VandrelCoreReconcileTest, StartUpVerifiesAFailedJobWhoseFileIsOnItsDisk) {
    const DestinationIdentity disk = addDisk("VOL-A", "destination:a");
    const DestinationIdentity gone = addDisk("VOL-GONE", "destination:gone");
    // First in queue order: a job whose disk is not plugged (skipped, the next is still looked at).
    seedFailedJob("gone", "destination:gone", "VOL-GONE", "g1", "gone-content", 1);
    placeOnDisk(gone, "gone", "g1", "gone-content");
    volumes_.unplug("VOL-GONE");
    seedFailedJob("found", "destination:a", "VOL-A", "f1", "found-content", 2);
    placeOnDisk(disk, "found", "f1", "found-content");
    // A job whose indexed file of the same size holds other bytes stays failed.
    seedFailedJob("other", "destination:a", "VOL-A", "o1", "other-content", 3);
    placeOnDisk(disk, "other", "o1", "changed-bytes");

    auto core = makeCore();
    core->startUp();
    EXPECT_EQ(rows("SELECT id,state FROM jobs ORDER BY id;"),
              (Rows{row({"found", "verified"}), row({"gone", "failed_needs_attention"}),
                    row({"other", "failed_needs_attention"})}));
    EXPECT_EQ(rows("SELECT id,verification_state,local_status FROM files ORDER BY id;"),
              (Rows{row({"f1", "verified", "already_present_verified"}), row({"g1", "discovered", "needs_download"}),
                    row({"o1", "discovered", "needs_download"})}));
    EXPECT_EQ(DestinationAccess::liveCount(), 0);
    const auto steps = core->lastStartUpStepTimes();
    ASSERT_GE(steps.size(), 2u);
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](const auto& s) { return s.first == "localArchive"; }));
}

// The progress of one job through its files, as the screens see it.
TEST_F(VandrelCoreReconcileTest, PerFileProgressAndItsCarry) {
    std::vector<SeedFile> files;
    for (int i = 0; i < 10; ++i) files.push_back({.id = "f" + std::to_string(i), .size = 100});
    seedQueueJob(*db_, {.id = "job:a", .projectID = "a"}, files);
    seedQueueJob(*db_, {.id = "job:b", .projectID = "b", .queuePosition = 2}, {{.id = "b1", .size = 7}});
    auto core = makeCore();
    clock_->setNow(fromSecondsSince1970(1'800'000'000));

    core->startPerFileReconcile(fileOf("job:a", "f0", 100));
    const auto started = core->projectPreflight();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->totalFiles, 10);
    EXPECT_EQ(started->totalBytes, 1000);
    EXPECT_EQ(started->currentFile, "f0.mov");
    EXPECT_EQ(started->currentFileBytes, 100);
    core->finishPerFileReconcile(fileOf("job:a", "f0", 100), false);
    core->startPerFileReconcile(fileOf("job:a", "f1", 100));
    core->finishPerFileReconcile(fileOf("job:a", "f1", 100), false);
    clock_->advance(std::chrono::seconds(30));
    core->startPerFileReconcile(fileOf("job:a", "f2", 100));
    // A file of another job than the one shown changes nothing when it ends.
    core->finishPerFileReconcile(fileOf("job:b", "b1", 7), false);
    const auto beforeDownload = core->projectPreflight();
    ASSERT_TRUE(beforeDownload);
    EXPECT_EQ(std::make_tuple(beforeDownload->examinedFiles, beforeDownload->matchedFiles,
                              beforeDownload->examinedBytes, beforeDownload->currentFile),
              std::make_tuple(2, 2, 200, std::optional<std::string>("f2.mov")));
    EXPECT_EQ(beforeDownload->startedAt, started->startedAt);

    // A download withdraws the progress into the carry; a second one in a row keeps it.
    core->finishPerFileReconcile(fileOf("job:a", "f2", 100), true);
    EXPECT_FALSE(core->projectPreflight());
    core->finishPerFileReconcile(fileOf("job:a", "f3", 100), true);

    // The next file of the job comes back from the carry, without counting again: the
    // store now has fewer files left, the totals stay.
    db_->exec("UPDATE files SET verification_state='verified' WHERE id IN ('f0','f1','f2');");
    core->startPerFileReconcile(fileOf("job:a", "f3", 100));
    ProjectPreflightProgress expected = *started;
    expected.currentFile = "f3.mov";
    expected.examinedFiles = 3;
    expected.matchedFiles = 2;
    expected.examinedBytes = 300;
    expected.meterAtFileStart = core->projectPreflight()->meterAtFileStart;
    EXPECT_EQ(core->projectPreflight(), expected);

    // Another job starts afresh and ignores the carry of job:a ...
    core->startPerFileReconcile(fileOf("job:b", "b1", 7));
    EXPECT_EQ(std::make_tuple(core->projectPreflight()->jobID, core->projectPreflight()->totalFiles,
                              core->projectPreflight()->examinedFiles, core->projectPreflight()->startedAt),
              std::make_tuple(std::string("job:b"), 1, 0, clock_->now()));
    // ... and so does job:a after it: its carry belonged to the job shown before job:b.
    core->startPerFileReconcile(fileOf("job:a", "f4", 100));
    EXPECT_EQ(std::make_tuple(core->projectPreflight()->totalFiles, core->projectPreflight()->examinedFiles),
              std::make_tuple(7, 0));
}

TEST_F(VandrelCoreReconcileTest, AFailedCountChangesNothing) {
    seedQueueJob(*db_, {.id = "job:a", .projectID = "a"}, {{.id = "f0", .size = 100}});
    auto core = makeCore();
    core->startPerFileReconcile(fileOf("job:a", "f0", 100));
    const auto shown = core->projectPreflight();
    db_->exec("DROP TABLE job_files;");
    EXPECT_THROW(core->startPerFileReconcile(fileOf("job:b", "b1", 7)), StoreError);
    EXPECT_EQ(core->projectPreflight(), shown);
}

}  // namespace
}  // namespace vandrel::test
