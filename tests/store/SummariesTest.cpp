// Queue summaries on a two-disk fixture: the active queue's totals with the capacity
// warning per disk, track overviews, recently verified work, local file candidates, the
// size lookups and the inventory rows.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/JobChanges.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

using test::RawConnection;
using test::row;
using test::Rows;
using test::SeedFile;

// A fixed time in seconds since 1970, in January 2027, passed wherever a summary takes the current
// time. Rows seeded with SQLite's datetime('now') still follow the real clock.
constexpr double kSummaryNow = 1'800'000'000.0;

// Works on one database file through two connections: the store whose figures are checked, and a
// raw one that seeds rows and changes them behind the store's back. Free space comes from a map
// keyed by folder, so tests choose each disk's figure without depending on the machine. A test
// usually calls disk() for a track's destination, then job() for its queue, then reads a summary.
class SummariesTest : public test::StoreTest {
protected:
    void SetUp() override {
        // The store comes first because it brings the database file into being, and the raw
        // connection opens existing files only.
        store_ = openStore();
        db_ = std::make_unique<RawConnection>(databaseFile());
        photoRoot_ = (dir_.path() / "photo-disk" / "Photos").string();
        videoRoot_ = (dir_.path() / "video-disk" / "Video").string();
        // The folders are really created, since a destination folder that does not exist gives no
        // free-space figure even when the map has an entry for it.
        fs::create_directories(photoRoot_);
        fs::create_directories(videoRoot_);
        // The lookup needs the exact path string that disk() stored. A folder without an entry
        // answers nullopt, which stands for a failed read and not for a full disk.
        store_->setFreeSpaceReaderForTesting([this](const std::string& folder) -> std::optional<std::int64_t> {
            auto found = free_.find(folder);
            if (found == free_.end()) return std::nullopt;
            return found->second;
        });
    }

    // Calling it again for the same track saves the profile anew and replaces the free figure of
    // that root, which lets a test loop over several capacities.
    void disk(MediaTrack track, const std::string& volume, const std::string& root, std::int64_t reserve,
              std::int64_t freeBytes, bool enabled = true) {
        DestinationProfile profile = test::testProfile(track, volume, root, enabled);
        // The test identity comes with a reserve of 1000 bytes, so the case's own value is put in
        // before saving.
        profile.identity->safetyReserveBytes = reserve;
        store_->saveDestinationProfile(profile);
        free_[root] = freeBytes;
    }
    // Each job gets a project of its own unless one is named: job:a belongs to P-job:a, and file
    // a1 in it has the path /P-job:a/a1. Later SQL in the tests relies on these derived names.
    void job(const std::string& id, const std::string& state, const std::vector<SeedFile>& files,
             const std::string& track = "video", const std::string& project = "") {
        // The job row names a destination, so a placeholder is inserted for the track first. OR
        // IGNORE keeps a row with that id that is already there, which lets a test add several
        // jobs on one track.
        db_->exec("INSERT OR IGNORE INTO destinations(id,volume_uuid,expected_mount_point,security_bookmark,filesystem,"
                  "safety_reserve_bytes,last_seen_at) VALUES('destination:" + track + "','LEGACY-" + track +
                  "','/nowhere',X'','ext4',0,'2000-01-01 00:00:00');");
        test::seedQueueJob(*db_,
                           {.id = id,
                            .projectID = project.empty() ? "P-" + id : project,
                            .mediaTrack = track,
                            .state = state,
                            .destinationID = "destination:" + track},
                           files);
    }
    QueueAggregateSummary summary() { return store_->loadQueueAggregateSummary(fromSecondsSince1970(kSummaryNow)); }

    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<RawConnection> db_;
    std::string photoRoot_;
    std::string videoRoot_;
    std::map<std::string, std::int64_t> free_;
};

TEST_F(SummariesTest, TotalsCountTheActiveQueue) {
    disk(MediaTrack::video, "VOL-V", videoRoot_, 10, 1'000'000);
    disk(MediaTrack::photo, "VOL-P", photoRoot_, 10, 1'000'000);
    // Of these four files d1 and d2 are selected, 150 bytes together. dx and dy are excluded, and
    // dx alone counts as a possible duplicate because it has a duplicate path.
    job("job:down", "downloading",
        {{.id = "d1", .size = 100}, {.id = "d2", .size = 50, .verificationState = "verified"},
         {.id = "dx", .size = 70, .included = 0, .duplicateOfPath = std::string("/elsewhere/dx")},
         {.id = "dy", .size = 30, .included = 0}});
    test::seedTelemetry(*db_, "d1", 40);
    job("job:done", "verified", {{.id = "v1", .size = 10, .verificationState = "verified"}}, "photo");
    job("job:chunks", "paused", {{.id = "c1", .size = 20}}, "photo");
    test::seedChunk(*db_, "c1", "queued", 500);  // more than the file: counts as its size
    // A skipped job must add nothing to any figure: neither the 1000 bytes of s1 nor sx as an
    // excluded file.
    job("job:skipped", "skipped_for_now", {{.id = "s1", .size = 1000}, {.id = "sx", .size = 5, .included = 0}});
    // A job without an included file is not counted as a project, but its file still counts as
    // excluded. That makes three excluded files: dx, dy and n1.
    job("job:nothing", "queued", {{.id = "n1", .size = 1, .included = 0}});
    // The overlap figures are read from this stored setting. They are not derived from the queue,
    // so they match no file seeded above.
    db_->exec(R"(INSERT INTO app_settings VALUES('inventory_overlap_dedupe','{"files":3,"bytes":4096}',datetime('now'));)");

    const QueueAggregateSummary s = summary();
    // The three projects are those of job:down, job:done and job:chunks; job:done is the ready
    // one. Selected bytes are 100 + 50 + 10 + 20 = 180, of which d2 and v1 make 60 verified.
    EXPECT_EQ(s.totalProjects, 3);
    EXPECT_EQ(s.readyProjects, 1);
    EXPECT_EQ(s.remainingProjects, 2);
    EXPECT_EQ(s.totalFiles, 4);
    EXPECT_EQ(s.verifiedFiles, 2);
    EXPECT_EQ(s.remainingFiles, 2);
    EXPECT_EQ(s.selectedBytes, 180);
    EXPECT_EQ(s.verifiedBytes, 60);
    EXPECT_EQ(s.remainingBytes, 60);  // 180 - 60 verified - 40 durable - 20 complete chunks
    EXPECT_EQ(s.potentialDuplicateFiles, 1);
    EXPECT_EQ(s.potentialDuplicateBytes, 70);
    EXPECT_EQ(s.excludedFiles, 3);
    EXPECT_EQ(s.overlapDeduplicatedFiles, 3);
    EXPECT_EQ(s.overlapDeduplicatedBytes, 4096);
    EXPECT_EQ(s.safetyReserveBytes, 10);
    EXPECT_EQ(s.freeBytes, 1'000'000);
    EXPECT_EQ(s.projectedFreeBytes, 1'000'000 - 60);  // the video disk's share: 100 - 40
    EXPECT_EQ(s.capacityWarning, std::nullopt);
    EXPECT_EQ(s.activeQueueETA.status, StableETAEstimate::Status::warmingUp);
}

// The figures read by merged index scans equal those of one plain statement per figure over
// the joined tables, on a queue with partly written files (telemetry, durable chunks, a
// file larger than its chunk), a file in two jobs, excluded possible duplicates, skipped and
// verified jobs on both tracks.
TEST_F(SummariesTest, TotalsEqualOneStatementPerFigure) {
    disk(MediaTrack::video, "VOL-V", videoRoot_, 10, 1'000'000);
    disk(MediaTrack::photo, "VOL-P", photoRoot_, 10, 1'000'000);
    job("job:v1", "downloading",
        {{.id = "a1", .size = 1000}, {.id = "a2", .size = 300, .verificationState = "verified"},
         {.id = "a3", .size = 70, .included = 0, .duplicateOfPath = std::string("/disk/a3")},
         {.id = "a4", .size = 90, .included = 0}, {.id = "a5", .size = 400}});
    // a1 has 250 of its 1000 bytes written, so 750 remain in each job that holds it.
    test::seedTelemetry(*db_, "a1", 250);
    test::seedChunk(*db_, "a5", "queued", 100);
    // Chunks in this state do not count as durable. a5 therefore has 100 bytes written, not 300 or
    // 400, and 300 of its 400 remain.
    test::seedChunk(*db_, "a5", "downloading", 300);
    job("job:v2", "verified", {{.id = "b1", .size = 55, .verificationState = "verified"}});
    // The skipped job carries a large file, written bytes and a possible duplicate, so a query
    // that forgets to leave it out shows up in several figures at once.
    job("job:v3", "skipped_for_now",
        {{.id = "c1", .size = 5000}, {.id = "c2", .size = 8, .included = 0, .duplicateOfPath = std::string("/x")}});
    test::seedTelemetry(*db_, "c1", 4000);
    job("job:p1", "paused",
        {{.id = "d1", .size = 20}, {.id = "d2", .size = 33, .included = 0, .duplicateOfPath = std::string("/y")},
         {.id = "d3", .size = 44, .verificationState = "verified"}},
        "photo");
    test::seedChunk(*db_, "d1", "queued", 500);  // more than the file: counts as its size
    test::seedJobFile(*db_, "job:p1", "a1", 1, 9);  // one file in two jobs counts in both
    // This job has no included file: it adds one excluded file and no project.
    job("job:p2", "queued", {{.id = "e1", .size = 1, .included = 0}}, "photo");
    job("job:p3", "failed_needs_attention", {{.id = "f1", .size = 77}}, "photo");
    // A telemetry row with zero bytes differs from no row: the zero is taken as it stands and the
    // chunks are not consulted. All 77 bytes remain.
    test::seedTelemetry(*db_, "f1", 0);

    // The figures as single statements over the joined tables.
    const std::string active =
        " FROM jobs j JOIN job_files jf ON jf.job_id=j.id JOIN files f ON f.id=jf.file_id "
        "LEFT JOIN transfer_telemetry t ON t.file_id=f.id WHERE j.state<>'skipped_for_now' ";
    // Telemetry wins over chunks. Without it the largest queued chunk figure counts, not the sum
    // of the chunks, and a file with neither has nothing written.
    const std::string durable =
        "COALESCE(t.durable_bytes,(SELECT max(c.bytes_written) FROM chunks c WHERE c.file_id=f.id "
        "AND c.state='queued'),0)";
    // Takes the single number of a query. The at() calls throw when no row comes back, and the
    // sums are wrapped in COALESCE because a sum over no rows is NULL, which could not be
    // dereferenced.
    auto figure = [&](const std::string& sql) { return std::stoll(*db_->rows(sql).at(0).at(0)); };
    const std::int64_t selected = figure("SELECT COALESCE(sum(f.size),0)" + active + "AND jf.included=1;");
    const std::int64_t verified =
        figure("SELECT COALESCE(sum(f.size),0)" + active + "AND jf.included=1 AND f.verification_state='verified';");
    // The written bytes are capped at the size file by file. d1 has a chunk of 500 but counts as
    // 20; a cap on the total alone would let its surplus hide work left on other files.
    const std::int64_t partial = figure("SELECT COALESCE(sum(min(f.size," + durable + ")),0)" + active +
                                        "AND jf.included=1 AND f.verification_state<>'verified';");
    // Left without a semicolon so that further conditions can be added at the end.
    const std::string projects =
        "SELECT count(*) FROM jobs j WHERE j.state<>'skipped_for_now' AND EXISTS(SELECT 1 FROM job_files jf "
        "WHERE jf.job_id=j.id AND jf.included=1)";

    const QueueAggregateSummary s = summary();
    // Each pair holds the summary's value and the same figure from plain SQL. Here 2896 bytes are
    // selected, 399 verified and 620 partly written, which leaves 1877.
    const std::vector<std::pair<std::int64_t, std::int64_t>> figures = {
        {s.totalProjects, figure(projects + ";")},
        {s.readyProjects, figure(projects + " AND j.state='verified';")},
        {s.totalFiles, figure("SELECT count(*)" + active + "AND jf.included=1;")},
        {s.verifiedFiles, figure("SELECT count(*)" + active + "AND jf.included=1 AND f.verification_state='verified';")},
        {s.selectedBytes, selected},
        {s.verifiedBytes, verified},
        {s.remainingBytes, std::max<std::int64_t>(selected - verified - partial, 0)},
        {s.potentialDuplicateFiles,
         figure("SELECT count(*)" + active + "AND jf.included=0 AND f.duplicate_of_path IS NOT NULL;")},
        {s.potentialDuplicateBytes,
         figure("SELECT COALESCE(sum(f.size),0)" + active + "AND jf.included=0 AND f.duplicate_of_path IS NOT NULL;")},
        {s.excludedFiles, figure("SELECT count(*)" + active + "AND jf.included=0;")},
    };
    // The index in the message tells which pair differs, counting from 0 in the order of the list.
    for (std::size_t i = 0; i < figures.size(); ++i) EXPECT_EQ(figures[i].first, figures[i].second) << "figure " << i;
    // The seeded queue gives every figure something to count.
    EXPECT_EQ(s.totalFiles, 8);
    // The terms are a1 in job:v1, a5, a1 again in job:p1, and f1. d1 adds nothing because its
    // chunk covers the whole file.
    EXPECT_EQ(s.remainingBytes, 1000 - 250 + 400 - 100 + 1000 - 250 + 77);
    EXPECT_EQ(s.potentialDuplicateFiles, 2);

    // A track's overview: its projects and what is left to write of its files.
    for (const MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
        // The job's track decides, not the file's: a1 was seeded as a video file, yet its 750
        // bytes in job:p1 belong to the photo overview. Photo has 827 bytes left and video 1050,
        // together the 1877 of the summary.
        const std::string onTrack = "AND j.media_track='" + std::string(rawValue(track)) + "' ";
        const TrackQueueOverview overview = store_->loadTrackQueueOverview(
            track, DestinationHealth::connected, std::nullopt, fromSecondsSince1970(kSummaryNow));
        EXPECT_EQ(overview.totalProjects, figure(projects + onTrack + ";"));
        EXPECT_EQ(overview.readyProjects, figure(projects + onTrack + "AND j.state='verified';"));
        // The remainder is worked out per file and cut off at zero, so an oversized chunk figure
        // cannot lower the total of the track.
        EXPECT_EQ(overview.remainingBytes,
                  figure("SELECT COALESCE(sum(CASE WHEN f.verification_state='verified' THEN 0 ELSE max(f.size-" +
                         durable + ",0) END),0)" + active + onTrack + "AND jf.included=1;"))
            << rawValue(track);

        // The forecast takes its candidates' figures from the overview's own merge: it equals
        // the forecast over the candidates as they read alone, on a roomy and on a tight disk.
        const std::optional<DestinationProfile> profile = store_->loadDestinationProfile(track);
        // An assertion and not an expectation, because the profile and its identity are
        // dereferenced below.
        ASSERT_TRUE(profile && profile->identity);
        const std::vector<ProjectCapacityCandidate> candidates = store_->loadProjectCapacityCandidates(track);
        ASSERT_FALSE(candidates.empty());
        // With 400 bytes free neither the 827 photo bytes nor the 1050 video bytes fit, while
        // 1,000,000 has room for both. The forecast is thus compared on both sides of the limit.
        for (const std::int64_t freeBytes : {std::int64_t{1'000'000}, std::int64_t{400}}) {
            const TrackQueueOverview withFree = store_->loadTrackQueueOverview(
                track, DestinationHealth::connected, freeBytes, fromSecondsSince1970(kSummaryNow));
            // The estimate is taken from the overview itself, so a difference here points at the
            // candidates or at the capacity inputs and not at timing.
            EXPECT_EQ(withFree.capacityForecast,
                      capacityForecast(candidates, freeBytes, profile->tempOverheadBytes,
                                       profile->identity->safetyReserveBytes, profile->identity->volumeUUID,
                                       withFree.eta))
                << rawValue(track) << " with " << freeBytes << " bytes free";
        }
    }
}

// Each disk is compared with what remains to be written to it, not with both tracks' bytes.
TEST_F(SummariesTest, CapacityWarningIsWorkedOutPerDisk) {
    // The expected projection belongs to the video disk and is its free space minus its remaining
    // bytes, without the reserve: 10,000 - 500 = 9500 in the first case.
    struct Case {
        const char* name;
        std::int64_t videoFree, videoReserve, videoRemaining;
        std::int64_t photoFree, photoReserve, photoRemaining;
        bool warning;
        std::optional<std::int64_t> projected;
    };
    // In the first case the photo disk has 1000 - 100 = 900 bytes for 2000, so it warns although
    // the video disk has room. In the second, video has 2000 bytes for its 1500; adding the photo
    // track's 1000 would make 2500 and warn wrongly. The last two set the limit: 90 usable bytes
    // are too few for 95 but enough for exactly 90.
    const Case cases[] = {
        {"photo disk full, video disk roomy", 10'000, 1000, 500, 1000, 100, 2000, true, 9500},
        {"video fits alone, photo on its own disk", 3000, 1000, 1500, 1'000'000'000, 0, 1000, false, 1500},
        {"free minus reserve below remaining", 100, 10, 95, 1'000'000, 0, 0, true, 5},
        {"free minus reserve equals remaining", 100, 10, 90, 1'000'000, 0, 0, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disk(MediaTrack::video, "VOL-V", videoRoot_, c.videoReserve, c.videoFree);
        disk(MediaTrack::photo, "VOL-P", photoRoot_, c.photoReserve, c.photoFree);
        // Each case reuses the same ids, so the queue is emptied first. Rows that name others go
        // before the rows they name, because this connection enforces foreign keys.
        db_->exec("DELETE FROM job_files; DELETE FROM jobs; DELETE FROM files; DELETE FROM sources; DELETE FROM projects;");
        job("job:v", "queued", {{.id = "v", .size = c.videoRemaining}});
        job("job:p", "queued", {{.id = "p", .size = c.photoRemaining}}, "photo");
        const QueueAggregateSummary s = summary();
        EXPECT_EQ(s.capacityWarning.has_value(), c.warning);
        if (c.warning) {
            EXPECT_EQ(*s.capacityWarning, SQLiteStore::kCapacityWarningText);
        }
        // The summary's free space, reserve and projection describe the video disk even when the
        // warning comes from the photo disk, as in the first case.
        EXPECT_EQ(s.freeBytes, c.videoFree);
        EXPECT_EQ(s.safetyReserveBytes, c.videoReserve);
        EXPECT_EQ(s.projectedFreeBytes, c.projected);
    }
}

// Two folders with one volume UUID count as one disk. Either track's 500 bytes would fit into 1000
// - 100 = 900, but together they need 1000, so the warning appears and 1000 - 1000 = 0 is
// projected. Adding up the two free figures would give 2000 and hide the shortage.
TEST_F(SummariesTest, TracksOnOneVolumeShareItsFreeSpace) {
    const std::string shared = (dir_.path() / "shared").string();
    fs::create_directories(shared + "/p");
    fs::create_directories(shared + "/v");
    disk(MediaTrack::video, "VOL-S", shared + "/v", 100, 1000);
    disk(MediaTrack::photo, "VOL-S", shared + "/p", 100, 1000);
    job("job:v", "queued", {{.id = "v", .size = 500}});
    job("job:p", "queued", {{.id = "p", .size = 500}}, "photo");
    const QueueAggregateSummary s = summary();
    EXPECT_TRUE(s.capacityWarning);
    EXPECT_EQ(s.projectedFreeBytes, 0);
}

// Goes through three ways of having no free-space figure: no destination, a folder that does not
// exist, and a read that fails. In each the figure stays empty and no warning is given, although
// 500 bytes are waiting.
TEST_F(SummariesTest, NoFreeSpaceFiguresWithoutAReadableDestination) {
    job("job:v", "queued", {{.id = "v", .size = 500}});
    QueueAggregateSummary s = summary();  // no identity on the profile, no legacy folder
    EXPECT_EQ(s.freeBytes, std::nullopt);
    EXPECT_EQ(s.capacityWarning, std::nullopt);

    // disk() registers a free figure for this folder too, but the folder was not created, so the
    // figure is not used. The reserve comes from the profile and is still reported.
    disk(MediaTrack::video, "VOL-V", (dir_.path() / "missing").string(), 10, 0);
    s = summary();
    EXPECT_EQ(s.safetyReserveBytes, 10);
    EXPECT_EQ(s.freeBytes, std::nullopt);
    EXPECT_EQ(s.projectedFreeBytes, std::nullopt);
    EXPECT_EQ(s.capacityWarning, std::nullopt);

    // The folder exists this time, which leaves the failing read as the reason for the missing
    // figure. Treating that failure as zero bytes free would raise a warning.
    disk(MediaTrack::video, "VOL-V", videoRoot_, 10, 0);
    free_.clear();  // the free-space read fails
    s = summary();
    EXPECT_EQ(s.freeBytes, std::nullopt);
    EXPECT_EQ(s.capacityWarning, std::nullopt);
}

// The video queue holds a half-finished job, a verified one and a skipped one, with a photo job
// beside them that must not leak in. Two projects count and one is ready. What remains is a1's 300
// bytes less the 100 written.
TEST_F(SummariesTest, TrackOverviewFiguresAndForecast) {
    disk(MediaTrack::video, "VOL-V", videoRoot_, 1000, 0);
    job("job:a", "downloading", {{.id = "a1", .size = 300}, {.id = "a2", .size = 200, .verificationState = "verified"}});
    job("job:b", "verified", {{.id = "b1", .size = 50, .verificationState = "verified"}});
    job("job:s", "skipped_for_now", {{.id = "s1", .size = 999}});
    job("job:photo", "queued", {{.id = "p1", .size = 7}}, "photo");
    // The current project is found through the job's current file, so a1 has to be set there
    // before the title can appear in the overview.
    db_->exec("UPDATE jobs SET current_file_id='a1' WHERE id='job:a';"
              "UPDATE projects SET title='Свадьба' WHERE id='P-job:a';");
    test::seedTelemetry(*db_, "a1", 100);
    // The speed is set by an update, so it needs the telemetry row inserted just before; without
    // that row it would change nothing.
    db_->exec("UPDATE transfer_telemetry SET rolling_bps=2500 WHERE file_id='a1';");

    TrackQueueOverview overview =
        store_->loadTrackQueueOverview(MediaTrack::video, DestinationHealth::connected, 10'000, fromSecondsSince1970(kSummaryNow));
    EXPECT_EQ(overview.destinationProfileID, "destination:video");
    EXPECT_EQ(overview.destinationPath, videoRoot_);
    EXPECT_EQ(overview.volumeUUID, "VOL-V");
    EXPECT_EQ(overview.health, DestinationHealth::connected);
    EXPECT_EQ(overview.totalProjects, 2);
    EXPECT_EQ(overview.readyProjects, 1);
    EXPECT_EQ(overview.remainingProjects, 1);
    EXPECT_EQ(overview.remainingBytes, 200);
    // The reserved bytes are what the queue still has to write, not the profile's safety reserve
    // of 1000. The projection leaves that reserve out as well: 10,000 - 200 = 9800.
    EXPECT_EQ(overview.reservedBytes, 200);
    EXPECT_EQ(overview.freeBytes, 10'000);
    EXPECT_EQ(overview.projectedFreeBytes, 9800);
    EXPECT_EQ(overview.currentProject, "Свадьба");
    EXPECT_EQ(overview.speedBytesPerSecond, 2500.0);
    ASSERT_TRUE(overview.capacityForecast);
    EXPECT_EQ(overview.capacityForecast->remainingQueueBytes, 200);

    // Without a free-space figure there is nothing to project from, so both values stay empty
    // instead of counting from zero.
    overview = store_->loadTrackQueueOverview(MediaTrack::video, DestinationHealth::missing, std::nullopt,
                                              fromSecondsSince1970(kSummaryNow));
    EXPECT_EQ(overview.projectedFreeBytes, std::nullopt);
    EXPECT_EQ(overview.capacityForecast, std::nullopt);

    // With no profile stored, the overview still needs a name and an id. Both then come from the
    // track, while path and volume stay empty.
    db_->exec("DELETE FROM destination_profiles;");
    // Video has to stay last in this list, because the check after the loop reads the overview
    // left by the final pass.
    for (const auto& [track, name] : {std::pair{MediaTrack::photo, "Photo archive"}, std::pair{MediaTrack::video, "Video archive"}}) {
        overview = store_->loadTrackQueueOverview(track, DestinationHealth::notConfigured, std::nullopt,
                                                  fromSecondsSince1970(kSummaryNow));
        EXPECT_EQ(overview.destinationName, name);
        EXPECT_EQ(overview.destinationProfileID, DestinationProfile::idFor(track));
        EXPECT_EQ(overview.destinationPath, std::nullopt);
        EXPECT_EQ(overview.volumeUUID, std::nullopt);
    }
    // The queue figures do not depend on a profile: the video track still has its 200 bytes to
    // write.
    EXPECT_EQ(overview.remainingBytes, 200);
}

// The overviews of one refresh share what they read of the queue until the database
// changes: each change, by another connection or by the store's own, shows in the next read.
TEST_F(SummariesTest, OverviewsFollowEveryChangeOfTheDatabase) {
    job("job:a", "queued", {{.id = "a1", .size = 300}, {.id = "a2", .size = 200}});
    job("job:photo", "queued", {{.id = "p1", .size = 7}}, "photo");
    // A second store on the same file, opened read-only, keeps its own view of the queue. It has
    // to notice changes made through connections other than its own.
    SQLiteStore display(databaseFile(), /*readOnly=*/true);
    const auto remaining = [&](SQLiteStore& store, MediaTrack track) {
        return store.loadTrackQueueOverview(track, DestinationHealth::notConfigured, std::nullopt,
                                            fromSecondsSince1970(kSummaryNow))
            .remainingBytes;
    };
    struct Case {
        const char* change;
        bool byTheStore;  // else by another connection
        bool marked;      // with the jobs' change mark, as the store's writes of a job's files add it
        std::int64_t video;
        std::int64_t photo;
    };
    // The cases build on each other. Video starts at 300 + 200 = 500; verifying a1 leaves 200, 50
    // written bytes of a2 leave 150, and skipping the job leaves 0. Photo stays at 7 until p1 is
    // excluded. The telemetry and job state changes come without the mark and must show all the
    // same.
    const std::vector<Case> cases = {
        {"", false, false, 500, 7},
        {"UPDATE files SET verification_state='verified' WHERE id='a1';", false, true, 200, 7},
        {"INSERT INTO transfer_telemetry(file_id,durable_bytes,updated_at) VALUES('a2',50,'t');", true, false, 150, 7},
        {"UPDATE job_files SET included=0 WHERE file_id='p1';", true, true, 150, 0},
        {"UPDATE jobs SET state='skipped_for_now' WHERE id='job:a';", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // The mark is appended to the same text, so the change has to end in a semicolon for the
        // two to run as separate statements.
        const std::string sql = std::string(c.change) + (c.marked ? store_detail::kMarkEveryJobSql : "");
        if (c.byTheStore) store_->execute(sql);
        else db_->exec(sql);
        // Both stores are read after each change, so the same change is seen once by the
        // connection that may have written it and once by one that did not.
        for (SQLiteStore* store : {store_.get(), &display}) {
            EXPECT_EQ(remaining(*store, MediaTrack::photo), c.photo);
            EXPECT_EQ(remaining(*store, MediaTrack::video), c.video);
            // The summary covers both tracks, so it must equal the sum of the two overviews read
            // just before.
            EXPECT_EQ(store->loadQueueAggregateSummary(fromSecondsSince1970(kSummaryNow)).remainingBytes,
                      c.video + c.photo);
        }
    }
}

// The windows are in minutes: b, verified two hours ago, falls inside 180 but outside 60. Rows are
// timed against the real clock because the call takes no current time.
TEST_F(SummariesTest, RecentlyVerifiedCountsEachFileOnceWithItsLargestBytes) {
    job("job:v", "queued", {{.id = "a"}, {.id = "b"}});
    job("job:p", "queued", {{.id = "p"}}, "photo");
    // File a appears twice and counts once with 150, the larger figure, not with 250. The started
    // event and the photo job must not show up, so their 999 and 5 bytes would give them away.
    db_->exec("INSERT INTO job_history(job_id,file_id,event,timestamp,bytes) VALUES"
              "('job:v','a','verified',datetime('now','-20 seconds'),100),"
              "('job:v','a','verified',datetime('now','-10 seconds'),150),"
              "('job:v','b','verified',datetime('now','-2 hours'),70),"
              "('job:v','b','started',datetime('now'),999),"
              "('job:p','p','verified',datetime('now'),5);");
    // A window of 0 still includes a, verified seconds ago. The longest window adds b: two files
    // and 150 + 70 = 220 bytes.
    EXPECT_EQ(store_->loadRecentlyVerified(MediaTrack::video, {0, 60, 180}),
              (std::vector<RealizedThroughput>{{0, 1, 150}, {60, 1, 150}, {180, 2, 220}}));
    EXPECT_TRUE(store_->loadRecentlyVerified(MediaTrack::video, {}).empty());
    // Rows without a file count as one file together; a file without bytes counts with none.
    db_->exec("INSERT INTO job_history(job_id,file_id,event,timestamp,bytes) VALUES"
              "('job:v',NULL,'verified',datetime('now'),40),('job:v',NULL,'verified',datetime('now'),NULL),"
              "('job:v','c','verified',datetime('now'),NULL);");
    // The two rows without a file add one file and 40 bytes, and c adds one file and no bytes.
    // That gives 3 files with 190 bytes, and with b in the longest window 4 files with 260.
    EXPECT_EQ(store_->loadRecentlyVerified(MediaTrack::video, {0, 60, 180}),
              (std::vector<RealizedThroughput>{{0, 3, 190}, {60, 3, 190}, {180, 4, 260}}));
}

// Of the seeded files just v1 and v2 are expected. v3 is verified already, and p1 is on the photo
// track, whose profile is disabled.
TEST_F(SummariesTest, LocalFileCandidatesUseTheNewestJobSnapshotElseTheProfile) {
    disk(MediaTrack::video, "VOL-V", videoRoot_, 0, 0);
    disk(MediaTrack::photo, "VOL-P", photoRoot_, 0, 0, /*enabled=*/false);
    job("job:v", "queued", {{.id = "v1"}, {.id = "v2"}, {.id = "v3", .verificationState = "verified"}});
    job("job:p", "queued", {{.id = "p1"}}, "photo");
    // The job's update time is moved to February 2026 because seedJob gives all jobs the same
    // January date. That makes it newer than job:old, added below. v2 also gets cached local
    // values and an override for its path.
    db_->exec("UPDATE jobs SET destination_root_snapshot='/snap/new',updated_at='2026-02-01 00:00:00' WHERE id='job:v';"
              "UPDATE projects SET archive_folder_name='Archive name' WHERE id='P-job:v';"
              "UPDATE files SET local_size=5,local_mtime=1.5,local_hash='h' WHERE id='v2';"
              "INSERT INTO local_path_overrides VALUES('v2','moved/v2','/e','/a','r',datetime('now'),datetime('now'));");
    // An older job holding v1 with another snapshot, and one that excludes it.
    test::seedJob(*db_, {.id = "job:old", .projectID = "P-job:v", .rootSnapshot = std::string("/snap/old")});
    test::seedJobFile(*db_, "job:old", "v1", 1, 1);
    // This job becomes the newest of the three, but it excludes v1, so its snapshot must not be
    // chosen.
    test::seedJob(*db_, {.id = "job:excl", .projectID = "P-job:v", .rootSnapshot = std::string("/snap/excl")});
    test::seedJobFile(*db_, "job:excl", "v1", 0, 1);
    db_->exec("UPDATE jobs SET updated_at='2027-01-01 00:00:00' WHERE id='job:excl';");

    const std::vector<LocalFileCandidate> candidates = store_->loadLocalFileCandidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].fileID, "v1");
    // The archive folder name takes precedence over the project's title, which is P-job:v here.
    EXPECT_EQ(candidates[0].projectName, "Archive name");
    EXPECT_EQ(candidates[0].sourceLabel, "shared");
    EXPECT_EQ(candidates[0].relativePath, "/P-job:v/v1");
    EXPECT_EQ(candidates[0].destinationPath, "/snap/new");
    EXPECT_EQ(candidates[0].expectedHash, std::string(64, 'a'));
    // v1 has no cached size, which stays distinct from a cached size of zero; v2 carries the
    // values set above.
    EXPECT_EQ(candidates[0].cachedSize, std::nullopt);
    // The override replaces the path stored with the file, which for v1 is the display path that
    // seedFile copied.
    EXPECT_EQ(candidates[1].relativePath, "moved/v2");
    EXPECT_EQ(candidates[1].cachedSize, 5);
    EXPECT_EQ(candidates[1].cachedModificationTime, 1.5);
    EXPECT_EQ(candidates[1].cachedHash, "h");

    // Without the newest snapshot the two files part ways: v1 falls back to the older job that
    // includes it, while v2 is in no other job and gets the video profile's root.
    db_->exec("UPDATE jobs SET destination_root_snapshot=NULL WHERE id='job:v';");
    EXPECT_EQ(store_->loadLocalFileCandidates()[0].destinationPath, "/snap/old");
    EXPECT_EQ(store_->loadLocalFileCandidates()[1].destinationPath, videoRoot_);
}

// Two lookups are compared: one over the included files of all jobs, and one over the files of a
// single track, which also sees excluded files.
TEST_F(SummariesTest, SizeLookupsPickTheSmallestMatchingFile) {
    job("job:v", "queued",
        {{.id = "big", .size = 500}, {.id = "b-mid", .size = 200}, {.id = "a-mid", .size = 200},
         {.id = "small", .size = 10, .included = 0}});
    job("job:p", "queued", {{.id = "photo", .size = 150}}, "photo");
    // The smallest file in the range wins whatever its track: photo with 150 comes before the two
    // files of 200.
    EXPECT_EQ(store_->findFileDisplayPathBySize(100, 1000), "/P-job:p/photo");
    EXPECT_EQ(store_->findFileDisplayPathBySize(-5, 9), std::nullopt);  // the excluded file does not count
    // The upper bound is inclusive, since both matches have exactly 200 bytes. The tie goes to
    // a-mid although b-mid was inserted first, so the result does not hang on insertion order.
    EXPECT_EQ(store_->findFileDisplayPathBySize(180, 200), "/P-job:v/a-mid");

    // small is excluded from its job and still found here, unlike in the lookup without a track.
    EXPECT_EQ(store_->findTrackFileBySize(MediaTrack::video, 0, 1000),
              (std::pair<std::string, std::int64_t>{"/P-job:v/small", 10}));
    // Cutting one character leaves hashes of 63 characters, and files with such a hash are passed
    // over. With small and a-mid gone, b-mid is the next smallest.
    db_->exec("UPDATE files SET content_hash=substr(content_hash,2) WHERE id IN('small','a-mid');");
    EXPECT_EQ(store_->findTrackFileBySize(MediaTrack::video, 0, 1000),
              (std::pair<std::string, std::int64_t>{"/P-job:v/b-mid", 200}));
    // The photo file has 150 bytes, one below the lower bound.
    EXPECT_EQ(store_->findTrackFileBySize(MediaTrack::photo, 151, 1000), std::nullopt);
}

TEST_F(SummariesTest, InventoryRowsCarryTheNewestSummaryAndAStatus) {
    // The status follows from the mapping and from the cloud and local figures of the newest
    // summary, so each case sets just those. The event date serves the order and the date parsing.
    struct Case {
        const char* id;
        const char* eventDate;  // or NULL
        const char* mapping;
        const char* details;    // newest inventory summary, or nullptr
        const char* status;
    };
    // Zero cloud files decide before the mapping does, as a against b shows. c has no local files.
    // d matches in count and bytes but is not verified yet, and e is one byte short with 9 of 10.
    // f has no summary and ends up like a project with zero files.
    const Case cases[] = {
        {"a", "2024-01-01T10:00:00Z", "Требует сопоставления", R"({"cloudFiles":0,"sources":["x"]})",
         "Исключено: нет подходящих видео"},
        {"b", "2024-01-02T10:00:00Z", "Требует сопоставления", R"({"cloudFiles":2})", "Требует сопоставления"},
        {"c", "2024-01-03", "discovered", R"({"cloudFiles":2,"cloudBytes":10})", "Не скачано"},
        {"d", nullptr, "discovered", R"({"cloudFiles":2,"cloudBytes":10,"localFiles":2,"localBytes":10})",
         "Требует hash verification"},
        {"e", nullptr, "discovered", R"({"cloudFiles":2,"cloudBytes":10,"localFiles":2,"localBytes":9})", "Частично"},
        {"f", nullptr, "discovered", nullptr, "Исключено: нет подходящих видео"},
    };
    for (const Case& c : cases) {
        test::seedProject(*db_, {.id = c.id,
                                 .title = std::string("T-") + c.id,
                                 .eventDate = c.eventDate ? std::optional<std::string>(c.eventDate) : std::nullopt,
                                 .mappingStatus = c.mapping});
        if (c.details) {
            // An older summary with 99 cloud files goes in before the real one. Both are stamped
            // by the same statement, so the timestamp cannot tell them apart and the later row has
            // to win.
            db_->exec("INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) VALUES"
                      "(datetime('now'),'system','inventory_summary','project','" + std::string(c.id) +
                      "','{\"cloudFiles\":99}'),"
                      "(datetime('now'),'system','inventory_summary','project','" + std::string(c.id) + "','" +
                      c.details + "');");
        }
    }
    // d and e get a third summary with the same figures, so their statuses stay, and with source
    // lists. The list of e mixes in a number, the list of d is all text.
    db_->exec(R"(INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) VALUES)"
              R"((datetime('now'),'system','inventory_summary','project','e','{"cloudFiles":2,"cloudBytes":10,)"
              R"("localFiles":2,"localBytes":9,"sources":["Shared",7]}'),)"
              R"((datetime('now'),'system','inventory_summary','project','d','{"cloudFiles":2,"cloudBytes":10,)"
              R"("localFiles":2,"localBytes":10,"sources":["Shared","Team"]}');)");

    const std::vector<InventoryRow> inventory = store_->loadInventoryRows();
    // The rows are indexed below, so a wrong count has to stop the test here. The three projects
    // without a date take the places 0 to 2, which puts a, the earliest dated one, at 3.
    ASSERT_EQ(inventory.size(), 6u);
    std::map<std::string, InventoryRow> byID;
    for (const InventoryRow& r : inventory) byID[r.id] = r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Looking up an id that is absent would insert an empty row, so a missing project shows as
        // a wrong status and not as a crash.
        EXPECT_EQ(byID[c.id].status, c.status);
    }
    // Projects without a date first, then by date.
    EXPECT_EQ(inventory[3].id, "a");
    EXPECT_EQ(byID["a"].eventDate, parseIso8601("2024-01-01T10:00:00Z"));
    EXPECT_EQ(byID["c"].eventDate, std::nullopt);  // a plain date is not a date and time
    EXPECT_EQ(byID["a"].sourceLabels, (std::vector<std::string>{"x"}));
    EXPECT_EQ(byID["d"].sourceLabels, (std::vector<std::string>{"Shared", "Team"}));
    // One entry that is not text makes the whole list count as empty; the valid label beside it is
    // not kept.
    EXPECT_TRUE(byID["e"].sourceLabels.empty());
    EXPECT_EQ(byID["d"].cloudBytes, 10);
    // Without a summary the counts are zero, not unknown.
    EXPECT_EQ(byID["f"].cloudFiles, 0);
}

}  // namespace
}  // namespace vandrel
