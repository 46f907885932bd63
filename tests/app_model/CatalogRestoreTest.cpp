// The queue brought into line with the archive catalog over the real engine: files proven on
// a disk are restored per track and counted once, the notices (quiet or not), the catalog
// views and the reloads, and each failure in its own place.
#include <gmock/gmock.h>

#include "AppModelTestSupport.h"
#include "StoreTestSupport.h"
#include "store/Statement.h"

namespace vandrel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Parentheses choose the count-and-character constructor, giving 64 letters; braces would build a
// two-character string instead.
const std::string kRestoredHash(64, 'a');
const std::string kOtherHash(64, 'b');
// The expected number is the sum over both tracks, 12 photo files and 3 video files, so the notice
// appears once with 15 and not once per track.
const std::string kFifteenRestored =
    "Восстановлено из каталога: 15 файлов уже лежат на архивных дисках и не будут скачиваться повторно.";

// Rows are written through a separate connection to the database file the engine uses, and the
// tests then read the result both from the model's fields and from the files table. What a disk
// holds is therefore described purely by seeded rows; no media files are created.
class CatalogRestoreTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        db_ = std::make_unique<RawConnection>(databaseFile());
        seedVolume(*db_, "V1", std::nullopt);
        // The destination ids must keep the form "destination:" plus the track's raw value,
        // because jobOnDisk builds the same text to attach its jobs to these rows.
        seedDestinationRow(*db_, "destination:photo", "V1", "/media/u/V1/Photo");
        seedDestinationRow(*db_, "destination:video", "V1", "/media/u/V1/Video");
    }
    // A queued job of `track` with `count` files of 100 bytes, each matched to a present disk
    // file of the same size whose content hash is `diskHash` (the cloud files' hash is
    // kRestoredHash).
    void jobOnDisk(const std::string& jobID, MediaTrack track, int count, const std::string& diskHash = kRestoredHash) {
        // The raw track value is used three times below: as the job's media track, as the end of
        // its destination id and as the last folder of the archive root.
        const std::string raw(rawValue(track));
        std::vector<SeedFile> files;
        // File ids are the job id plus a running number, so "photos" with 12 files gives photos-0
        // to photos-11. Job ids must differ within a test, otherwise these ids collide.
        for (int i = 0; i < count; ++i) files.push_back({.id = jobID + "-" + std::to_string(i)});
        seedQueueJob(*db_, {.id = jobID, .projectID = "proj-" + jobID, .mediaTrack = raw,
                            .destinationID = "destination:" + raw},
                     files);
        const std::string root = "/media/u/V1/" + raw;
        for (const auto& file : files) {
            // The archive row and the match row have to describe the same file: the path split
            // here into root and relative part is joined again for ?2 below, and size and hash are
            // equal in both. The test then varies only whether that hash equals the cloud file's.
            seedArchiveFile(*db_, "V1", root, jobID + "/" + file.id, 100, 1000.0, diskHash);
            Statement match(db_->handle(),
                            "INSERT INTO local_cloud_matches(cloud_file_id,volume_uuid,local_path,content_hash,size,"
                            "match_kind,verified_at) VALUES(?1,'V1',?2,?3,100,'expected_path','2026-01-01 00:00:00');");
            match.bindText(1, file.id).bindText(2, root + "/" + jobID + "/" + file.id).bindText(3, diskHash);
            match.run();
        }
    }
    // The count comes back as text, which is why callers compare it with "12" and not 12. The
    // dereference is sound because a count(*) query without grouping yields exactly one row, even
    // over an empty table.
    std::string verifiedCount(const std::string& track) {
        return *value("SELECT count(*) FROM files WHERE verification_state='verified' AND media_track='" + track + "';");
    }
    // The recorded call is compared whole, including the argument after the colon:
    // "loadProjectRenames:200" matches, "loadProjectRenames" alone would not.
    bool called(const std::string& call) const {
        const auto calls = gateway_->calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    std::unique_ptr<RawConnection> db_;
};

// The database holds no jobs here, so the outcome depends on the quiet flag alone: a quiet run
// leaves no notice, a run the user asked for says that nothing needs downloading.
TEST_F(CatalogRestoreTest, NothingToRestoreIsShownOnlyWhenAsked) {
    struct Case {
        bool quiet;
        std::optional<std::string> notice;
    };
    for (const Case& c : {Case{true, std::nullopt},
                          Case{false, std::string("Каталог и очередь согласованы: повторно качать нечего.")}}) {
        SCOPED_TRACE(c.quiet);
        // A new model for each case starts without a notice, so the text checked can only come
        // from the run just made.
        auto model = makeModel();
        QCoro::waitFor(model->reconcileQueueWithCatalog(c.quiet));
        EXPECT_EQ(model->catalogRestoreMessage(), c.notice);
        EXPECT_EQ(model->lastTransferMessage(), std::nullopt);
        // With nothing restored the queue has not changed, so its snapshots are not read again.
        EXPECT_FALSE(called("loadQueueSnapshots"));
    }
}

TEST_F(CatalogRestoreTest, BothTracksAreRestoredCountedAndReloaded) {
    jobOnDisk("photos", MediaTrack::photo, 12);
    jobOnDisk("videos", MediaTrack::video, 3);
    // The match row and the archive row agree with each other on kOtherHash, yet the cloud file's
    // own hash is kRestoredHash. Equal size and an existing match are not enough: this file must
    // stay out of the count, which is 15 and not 16.
    jobOnDisk("lookalike", MediaTrack::video, 1, kOtherHash);  // same size, other content
    auto model = makeModel();
    // A preparation that no stored preview could produce is planted first. Finding it gone
    // afterwards shows that the preview was really read again, not left as it was.
    QueuePreparationSummary stale;
    stale.eligibleProjects = 9;
    model->setQueuePreparation(stale);

    // Quiet suppresses only the "nothing to do" notice; restored files are announced even in a
    // quiet run.
    QCoro::waitFor(model->reconcileQueueWithCatalog(true));

    EXPECT_EQ(model->catalogRestoreMessage(), kFifteenRestored);
    EXPECT_EQ(model->lastTransferMessage(), kFifteenRestored);
    EXPECT_EQ(verifiedCount("photo"), "12");
    EXPECT_EQ(verifiedCount("video"), "3");
    EXPECT_EQ(*value("SELECT verification_state FROM files WHERE id='lookalike-0';"), "discovered");
    // The reloaded queue holds all three jobs, including the lookalike job whose file was not
    // restored.
    EXPECT_EQ(model->queue().size(), 3u);
    ASSERT_TRUE(model->queueAggregate());
    EXPECT_EQ(model->queuePreparation(), std::nullopt);  // reloaded: no preview is stored
    EXPECT_TRUE(called("restoreVerifiedStateFromArchiveIndex:photo"));
    EXPECT_TRUE(called("loadProjectRenames:200"));

    // Nothing is left to restore the second time.
    QCoro::waitFor(model->reconcileQueueWithCatalog(false));
    // Files already verified are not counted again, so the repeated run, this time not quiet, ends
    // in the other notice.
    EXPECT_EQ(model->catalogRestoreMessage(), "Каталог и очередь согласованы: повторно качать нечего.");
}

// Two kinds of failure are told apart. A failing restoration ends the run before any reload, while
// a failing reload after it leaves the restored marks and the success notice in place and affects
// only its own fields.
TEST_F(CatalogRestoreTest, EachFailureEndsOrSkipsWhatItShould) {
    struct Case {
        std::string failing;
        std::optional<std::string> notice;  // catalogRestoreMessage
        std::optional<std::string> error;   // errorMessage
        bool videoRestored;
        std::size_t locations;  // the one the restoration records, unless unreadable
        // One planted rename is still there if the reload failed or was never reached. A
        // successful reload gives 0, since the database holds no renames.
        std::size_t renames;
    };
    const std::string restored = "Восстановлено из каталога: 1 файлов уже лежат на архивных дисках и не будут "
                                 "скачиваться повторно.";
    const std::vector<Case> cases = {
        {"restoreVerifiedStateFromArchiveIndex:photo", "Не удалось восстановить отметки из каталога: сбой", std::nullopt,
         false, 1, 1},
        {"restoreVerifiedStateFromArchiveIndex:video", "Не удалось восстановить отметки из каталога: сбой", std::nullopt,
         false, 1, 1},
        {"loadDiskProjectArchiveLocations", restored, std::nullopt, true, 0, 0},
        {"loadProjectRenames", restored, std::nullopt, true, 1, 1},
        {"loadQueueSnapshots", restored, "Очередь обновлена не полностью: сбой", true, 1, 0},
        {"loadQueueAggregateSummary", restored, "Очередь обновлена не полностью: сбой", true, 1, 0},
        {"loadQueuePreview", restored, "Очередь обновлена не полностью: сбой", true, 1, 0},
    };
    // The only file is a video, so the failing photo step shows that an error in the first track
    // also keeps the second from being restored.
    jobOnDisk("videos", MediaTrack::video, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        // Earlier cases may have left the file verified; without this reset the next case would
        // have nothing to restore and would show no success notice.
        db_->exec("UPDATE files SET verification_state='discovered';");
        auto model = makeModel();
        // One empty entry stands in each list beforehand, so that "emptied" (0) can be told from
        // "left alone" (1). For locations, 1 can also mean the planted entry was replaced by the
        // one the restoration records.
        model->setProjectArchiveLocations({ProjectArchiveLocation{}});
        model->setProjectRenames({ProjectRename{}});
        gateway_->fail(c.failing, std::make_exception_ptr(std::runtime_error("сбой")));
        QCoro::waitFor(model->reconcileQueueWithCatalog(true));
        EXPECT_EQ(model->catalogRestoreMessage(), c.notice);
        EXPECT_EQ(model->errorMessage(), c.error);
        EXPECT_EQ(verifiedCount("video"), c.videoRestored ? "1" : "0");
        EXPECT_EQ(model->projectArchiveLocations().size(), c.locations);
        EXPECT_EQ(model->projectRenames().size(), c.renames);
    }
}

// Each track is restored as a unit of its own: an error in the video track undoes nothing in the
// photo track, which is handled first.
TEST_F(CatalogRestoreTest, AnAbortedTrackLeavesTheTrackRestoredBeforeIt) {
    jobOnDisk("photos", MediaTrack::photo, 2);
    jobOnDisk("videos", MediaTrack::video, 2);
    // The WHEN clause lets photo updates through and stops the first video update. RAISE(ABORT)
    // makes SQLite undo that statement and return the given text as its error, which the notice
    // must then carry.
    db_->exec("CREATE TRIGGER refuse_video BEFORE UPDATE OF verification_state ON files "
              "WHEN NEW.media_track='video' BEGIN SELECT RAISE(ABORT,'видео под замком'); END;");
    auto model = makeModel();
    QCoro::waitFor(model->reconcileQueueWithCatalog(true));
    ASSERT_TRUE(model->catalogRestoreMessage());
    // Only the start and the trigger's text are checked, because the engine may put its own words
    // between them.
    EXPECT_THAT(*model->catalogRestoreMessage(), StartsWith("Не удалось восстановить отметки из каталога: "));
    EXPECT_THAT(*model->catalogRestoreMessage(), HasSubstr("видео под замком"));
    EXPECT_EQ(verifiedCount("photo"), "2");
    EXPECT_EQ(verifiedCount("video"), "0");
    // The two restored photos are not announced as a success when a later track fails.
    EXPECT_EQ(model->lastTransferMessage(), std::nullopt);
}

}  // namespace
}  // namespace vandrel::test
