// Queue order (automatic and pinned), capacity notices and fills, capacity reads, track
// settings, jobs by volume and retargeting a track's queue.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

using test::RawConnection;
using test::row;
using test::Rows;

class QueueOrderTest : public test::StoreTest {
protected:
    void SetUp() override {
        store_ = openStore();
        db_ = std::make_unique<RawConnection>(databaseFile());
        store_->saveDestinationProfile(test::testProfile(MediaTrack::video, "VOL-V", "/media/u/VOL-V/RAW VIDEO"));
        store_->saveDestinationProfile(test::testProfile(MediaTrack::photo, "VOL-P", "/media/u/VOL-P/RAW PHOTOS"));
    }

    // A project with one job on `track`; the project id is the job id without "job:".
    void job(const std::string& id, const std::string& title, std::optional<std::string> date, const std::string& state,
             long long position, const std::string& track = "video") {
        const std::string project = id.substr(4);
        test::seedProject(*db_, {.id = project, .title = title, .eventDate = std::move(date)});
        test::seedJob(*db_, {.id = id,
                             .projectID = project,
                             .mediaTrack = track,
                             .state = state,
                             .queuePosition = position,
                             .destinationID = "destination:" + track});
    }
    void file(const std::string& jobID, const std::string& fileID, long long size, bool included = true,
              const std::string& verification = "discovered") {
        const std::string project = value("SELECT project_id FROM jobs WHERE id='" + jobID + "';").value();
        const std::string track = value("SELECT media_track FROM jobs WHERE id='" + jobID + "';").value();
        test::seedFile(*db_, {.id = fileID,
                              .projectID = project,
                              .displayPath = "/" + project + "/" + fileID,
                              .size = size,
                              .mediaTrack = track,
                              .verificationState = verification});
        test::seedJobFile(*db_, jobID, fileID, included ? 1 : 0, 1);
    }
    std::string positions(const std::string& track = "video") {
        return value("SELECT group_concat(id||'='||queue_position,' ') FROM (SELECT id,queue_position FROM jobs "
                     "WHERE media_track='" + track + "' ORDER BY queue_position,id);")
            .value_or("");
    }

    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<RawConnection> db_;
};

// ---- Automatic and manual order -----------------------------------------------------------

TEST_F(QueueOrderTest, AutomaticOrderPutsPartlyArchivedProjectsFirstAfterTheActiveOnes) {
    job("job:bravo", "Bravo", "2024-02-01", "queued", 1);
    job("job:alpha", "alpha", "2024-02-01", "retry_backoff", 2);
    job("job:old", "Old", "2023-01-01", "waiting_for_disk", 3);
    job("job:partial", "Partial", "2025-01-01", "failed_needs_attention", 4);
    file("job:partial", "pv", 10, true, "verified");
    file("job:partial", "pq", 10);
    job("job:undated", "Aaa", std::nullopt, "insufficient_space", 5);
    job("job:twinb", "Twin", "2024-03-01", "queued", 6);
    job("job:twina", "twin", "2024-03-01", "waiting_for_new_disk", 20);
    job("job:running", "Running", "2020-01-01", "downloading", 7);
    job("job:skipped", "Skipped", "2020-01-01", "skipped_for_now", 50);
    job("job:done", "Done", "2020-01-01", "verified", 60);
    job("job:photo", "Photo", "2020-01-01", "queued", 1, "photo");

    store_->refreshAutomaticQueueOrder(MediaTrack::video);
    EXPECT_EQ(positions(), "job:running=7 job:partial=8 job:old=9 job:alpha=10 job:bravo=11 job:twina=12 "
                           "job:twinb=13 job:undated=14 job:skipped=50 job:done=60");
    EXPECT_EQ(positions("photo"), "job:photo=1");

    // Already in order: nothing is written.
    db_->exec("UPDATE jobs SET updated_at='untouched';");
    store_->refreshAutomaticQueueOrder(MediaTrack::video);
    EXPECT_EQ(value("SELECT count(*) FROM jobs WHERE updated_at<>'untouched';"), "0");

    // Without an active job the waiting ones start at 1.
    db_->exec("UPDATE jobs SET state='queued' WHERE id='job:running';");
    store_->refreshAutomaticQueueOrder(MediaTrack::video);
    EXPECT_EQ(value("SELECT queue_position FROM jobs WHERE id='job:partial';"), "1");
    EXPECT_EQ(value("SELECT queue_position FROM jobs WHERE id='job:running';"), "2");
}

TEST_F(QueueOrderTest, APinnedTrackKeepsItsManualOrder) {
    job("job:a", "A", "2024-01-01", "queued", 1);
    job("job:b", "B", "2024-02-01", "queued", 2);
    job("job:c", "C", "2024-03-01", "paused", 4);
    job("job:p", "P", "2024-03-01", "queued", 1, "photo");
    EXPECT_FALSE(store_->isQueueOrderPinned(MediaTrack::video));

    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store_->applyManualQueueOrder(tx, MediaTrack::video, {"job:b", "job:p", "job:a", "job:missing"});
    });
    EXPECT_EQ(positions(), "job:c=4 job:b=5 job:a=7");
    EXPECT_EQ(positions("photo"), "job:p=1") << "a job of the other track is not moved";
    EXPECT_TRUE(store_->isQueueOrderPinned(MediaTrack::video));
    EXPECT_FALSE(store_->isQueueOrderPinned(MediaTrack::photo));
    EXPECT_EQ(value("SELECT value_json FROM app_settings WHERE key='queue_order_pinned:video';"), R"({"pinned":1})");
    EXPECT_EQ(rows("SELECT actor,entity_type,entity_id,details_json FROM audit_log "
                   "WHERE event_type='queue_order_set_manually';"),
              (Rows{row({"manager", "job", "job:b", R"({"track":"video","jobs":4,"cloudMutation":0})"})}));

    store_->refreshAutomaticQueueOrder(MediaTrack::video);
    EXPECT_EQ(positions(), "job:c=4 job:b=5 job:a=7") << "pinned: the automatic order leaves it alone";

    store_->setQueueOrderPinned(MediaTrack::video, false);
    EXPECT_FALSE(store_->isQueueOrderPinned(MediaTrack::video));
    store_->refreshAutomaticQueueOrder(MediaTrack::video);
    EXPECT_EQ(positions(), "job:c=4 job:a=5 job:b=6");

    store_->inImmediateTransaction(
        [&](SQLiteStore::Tx& tx) { store_->applyManualQueueOrder(tx, MediaTrack::photo, {}); });
    EXPECT_EQ(value("SELECT entity_id FROM audit_log WHERE event_type='queue_order_set_manually' "
                    "ORDER BY id DESC LIMIT 1;"),
              "");
}

// ---- Capacity notices ---------------------------------------------------------------------

TEST_F(QueueOrderTest, CapacityNoticesAreHeldBackWithinTheirCooldown) {
    const SystemTime t0 = *SQLiteStore::parseTimestamp("2026-05-01T10:00:00Z");
    const auto at = [&](int seconds) { return t0 + std::chrono::seconds(seconds); };
    constexpr double kCooldown = 21600;
    const std::optional<std::string> projectA = std::string("A");
    const std::optional<std::string> projectB = std::string("B");
    struct Claim {
        const char* name;
        MediaTrack track;
        std::optional<std::string> project;
        int secondsAfterStart;
        bool expected;
    };
    const std::vector<Claim> claims = {
        {"first notice", MediaTrack::video, projectA, 0, true},
        {"one second later", MediaTrack::video, projectA, 1, false},
        {"another project", MediaTrack::video, projectB, 1, true},
        {"the whole track", MediaTrack::video, std::nullopt, 1, true},
        {"the other track", MediaTrack::photo, projectA, 1, true},
        {"just before the cooldown ends", MediaTrack::video, projectA, 21599, false},
        {"exactly the cooldown", MediaTrack::video, projectA, 21600, true},
        {"right after it was sent again", MediaTrack::video, projectA, 21601, false},
    };
    for (const auto& c : claims) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store_->claimCapacityNotification(c.track, "capacity_low", c.project, "Мало места", kCooldown,
                                                    at(c.secondsAfterStart)),
                  c.expected);
    }
    EXPECT_EQ(rows("SELECT dedupe_key,media_track,event_type,project_id,last_sent_at,details_json "
                   "FROM capacity_notifications ORDER BY dedupe_key;"),
              (Rows{row({"photo:capacity_low:A", "photo", "capacity_low", "A", "2026-05-01T10:00:01Z",
                         R"({"message":"Мало места","cloudMutation":0})"}),
                    row({"video:capacity_low:A", "video", "capacity_low", "A", "2026-05-01T16:00:00Z",
                         R"({"message":"Мало места","cloudMutation":0})"}),
                    row({"video:capacity_low:B", "video", "capacity_low", "B", "2026-05-01T10:00:01Z",
                         R"({"message":"Мало места","cloudMutation":0})"}),
                    row({"video:capacity_low:track", "video", "capacity_low", "NULL", "2026-05-01T10:00:01Z",
                         R"({"message":"Мало места","cloudMutation":0})"})}));

    // A stored time later than now holds the notice back; an unreadable one lets it through.
    EXPECT_FALSE(store_->claimCapacityNotification(MediaTrack::video, "capacity_low", projectB, "m", kCooldown, t0));
    db_->exec("UPDATE capacity_notifications SET last_sent_at='yesterday' WHERE dedupe_key='video:capacity_low:B';");
    EXPECT_TRUE(store_->claimCapacityNotification(MediaTrack::video, "capacity_low", projectB, "m", kCooldown, t0));
}

// ---- Capacity reads and fills ---------------------------------------------------------------

TEST_F(QueueOrderTest, RemainingBytesSubtractDurableProgress) {
    job("job:a", "Project A", "2024-01-01", "queued", 1);
    file("job:a", "half", 1000);
    test::seedTelemetry(*db_, "half", 300);
    file("job:a", "over", 100);
    test::seedTelemetry(*db_, "over", 500);
    file("job:a", "chunked", 1000);
    test::seedChunk(*db_, "chunked", "queued", 400);
    test::seedChunk(*db_, "chunked", "queued", 600);
    test::seedChunk(*db_, "chunked", "downloading", 900);
    file("job:a", "done", 5000, true, "verified");
    file("job:a", "left out", 7000, false);
    db_->exec("UPDATE jobs SET temporary_overhead_snapshot=64,destination_safety_reserve_snapshot=NULL,"
              "started_at='2026-05-01 10:00:00' WHERE id='job:a';");

    const auto snapshot = store_->loadJobCapacitySnapshot("job:a");
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(*snapshot, (JobCapacitySnapshot{"job:a", "Project A", MediaTrack::video, 700 + 0 + 400, 64, 0,
                                              SQLiteStore::parseTimestamp("2026-05-01 10:00:00"), true}));

    db_->exec("UPDATE jobs SET size_snapshot_at=NULL WHERE id='job:a';");
    EXPECT_EQ(store_->loadJobCapacitySnapshot("job:a")->remainingBytes, std::nullopt);
    EXPECT_EQ(store_->loadJobCapacitySnapshot("job:none"), std::nullopt);
}

// The capacity gate's read: the full snapshot while the job has not started, nothing after.
TEST_F(QueueOrderTest, UnstartedSnapshotIsTheSnapshotUntilTheJobStarts) {
    job("job:a", "Project A", "2024-01-01", "queued", 1);
    file("job:a", "half", 1000);
    test::seedTelemetry(*db_, "half", 300);
    file("job:a", "done", 5000, true, "verified");
    struct Case {
        const char* name;
        const char* jobID;
        const char* startedAt;  // SQL value of jobs.started_at
        bool snapshot;
    };
    for (const Case& c : {Case{"not started", "job:a", "NULL", true},
                          Case{"started", "job:a", "'2026-05-01 10:00:00'", false},
                          Case{"no such job", "job:none", "NULL", false}}) {
        SCOPED_TRACE(c.name);
        db_->exec(std::string("UPDATE jobs SET started_at=") + c.startedAt + ";");
        const auto unstarted = store_->loadUnstartedJobCapacitySnapshot(c.jobID);
        if (c.snapshot) {
            ASSERT_TRUE(unstarted.has_value());
            EXPECT_EQ(*unstarted, *store_->loadJobCapacitySnapshot(c.jobID));
            EXPECT_EQ(unstarted->remainingBytes, 700);
            EXPECT_FALSE(unstarted->hasStarted);
        } else {
            EXPECT_EQ(unstarted, std::nullopt);
        }
    }
}

TEST_F(QueueOrderTest, CandidatesDescribeEveryUnfinishedJob) {
    job("job:plain", "Plain", "2024-01-01", "queued", 3);
    file("job:plain", "p1", 10);
    job("job:partial", "Partial", "2024-01-01", "queued", 2);
    file("job:partial", "pv", 10, true, "verified");
    job("job:durable", "Durable", "2024-01-01", "paused", 1);
    file("job:durable", "d1", 10);
    test::seedTelemetry(*db_, "d1", 1);
    job("job:dup", "Dup", "2024-01-01", "queued", 4);
    file("job:dup", "x1", 10, false);
    db_->exec("UPDATE files SET duplicate_of_path='/elsewhere/x1' WHERE id='x1';");
    job("job:review", "Review", "2024-01-01", "queued", 5);
    test::seedFile(*db_, {.id = "r1", .projectID = "review", .displayPath = "/r1"});
    test::seedJobFile(*db_, "job:review", "r1", 0, 1, std::string("Needs REVIEW by manager"));
    job("job:urgent", "Urgent", "2024-01-01", "queued", 9);
    db_->exec("UPDATE jobs SET priority=5,destination_volume_uuid_snapshot='VOL-X' WHERE id='job:urgent';");
    job("job:done", "Done", "2024-01-01", "verified", 0);
    job("job:skip", "Skip", "2024-01-01", "skipped_for_now", 0);

    const auto candidates = store_->loadProjectCapacityCandidates(MediaTrack::video);
    std::vector<std::string> summary;
    for (const auto& c : candidates) {
        summary.push_back(c.id + ":" + std::to_string(c.queuePosition) + (c.hasStarted ? " started" : "") +
                          (c.isPartial ? " partial" : "") + (c.requiresManualReview ? " review" : "") +
                          (c.remainingBytes ? " " + std::to_string(*c.remainingBytes) : " unsized"));
    }
    EXPECT_EQ(summary, (std::vector<std::string>{"job:urgent:9 0", "job:durable:1 partial 9", "job:partial:2 partial 0",
                                                 "job:plain:3 10", "job:dup:4 review 0", "job:review:5 review 0"}));
    EXPECT_EQ(candidates[0].boundVolumeUUID, "VOL-X");
    EXPECT_EQ(candidates[0].title, "Urgent");
    EXPECT_EQ(candidates[0].mediaTrack, MediaTrack::video);
    EXPECT_EQ(candidates[1].boundVolumeUUID, std::nullopt);
}

// The candidates' figures are read as sums per job; the one statement over every joined file
// that they replace is the oracle on a queue with each kind of file on both tracks.
TEST_F(QueueOrderTest, CandidatesEqualTheStatementOverEveryFile) {
    for (const std::string& track : {std::string("video"), std::string("photo")}) {
        const std::string t = track.substr(0, 1);
        job("job:" + t + "plain", "Plain", "2024-01-01", "queued", 3, track);
        file("job:" + t + "plain", t + "p1", 10);
        file("job:" + t + "plain", t + "p2", 7, false);  // excluded, no reason
        job("job:" + t + "mixed", "Mixed", "2024-01-01", "retry_backoff", 2, track);
        file("job:" + t + "mixed", t + "mv", 100, true, "verified");
        file("job:" + t + "mixed", t + "mt", 100);    // telemetry
        file("job:" + t + "mixed", t + "mc", 100);    // a durable chunk, no telemetry
        file("job:" + t + "mixed", t + "mz", 100);    // telemetry 0 beside a chunk: telemetry holds
        file("job:" + t + "mixed", t + "mo", 50);     // more durable than its size
        file("job:" + t + "mixed", t + "mx", 30, false);
        test::seedTelemetry(*db_, t + "mt", 40);
        test::seedTelemetry(*db_, t + "mz", 0);
        test::seedTelemetry(*db_, t + "mo", 80);
        test::seedTelemetry(*db_, t + "mv", 100);
        for (const std::string& chunk : {t + "mc", t + "mz"}) {
            db_->exec("INSERT INTO chunks(file_id,chunk_index,offset,length,state,bytes_written,retries,partial_path,"
                      "updated_at) VALUES('" + chunk + "',0,0,64,'queued',25,0,'/p','2026-05-01 10:00:00'),('" +
                      chunk + "',1,64,64,'done',60,0,'/p','2026-05-01 10:00:00');");
        }
        db_->exec("UPDATE files SET duplicate_of_path='/elsewhere' WHERE id='" + t + "mx';");
        job("job:" + t + "verifiedonly", "VerifiedOnly", "2024-01-01", "paused", 4, track);
        file("job:" + t + "verifiedonly", t + "v1", 5, true, "verified");
        job("job:" + t + "durableverified", "DurableVerified", "2024-01-01", "queued", 5, track);
        file("job:" + t + "durableverified", t + "dv", 5, true, "verified");
        file("job:" + t + "durableverified", t + "dq", 9);
        test::seedTelemetry(*db_, t + "dv", 5);
        job("job:" + t + "review", "Review", "2024-01-01", "queued", 6, track);
        file("job:" + t + "review", t + "r0", 12);
        test::seedFile(*db_, {.id = t + "r1", .projectID = t + "review", .displayPath = "/" + t + "r1"});
        test::seedJobFile(*db_, "job:" + t + "review", t + "r1", 0, 2, std::string("needs review"));
        job("job:" + t + "unsized", "Unsized", "2024-01-01", "queued", 7, track);
        file("job:" + t + "unsized", t + "u1", 11);
        job("job:" + t + "started", "Started", "2024-01-01", "downloading", 1, track);
        file("job:" + t + "started", t + "s1", 13);
        job("job:" + t + "empty", "Empty", "2024-01-01", "queued", 8, track);
        job("job:" + t + "done", "Done", "2024-01-01", "verified", 9, track);
        file("job:" + t + "done", t + "d1", 3, true, "verified");
        job("job:" + t + "skip", "Skip", "2024-01-01", "skipped_for_now", 10, track);
        file("job:" + t + "skip", t + "k1", 3);
        db_->exec("UPDATE jobs SET size_snapshot_at=NULL WHERE id='job:" + t + "unsized';");
        db_->exec("UPDATE jobs SET started_at='2026-05-01 10:00:00',priority=2,destination_volume_uuid_snapshot='VOL-S' "
                  "WHERE id='job:" + t + "started';");
    }
    // One file in two jobs of a track: each job counts it.
    test::seedJobFile(*db_, "job:vplain", "vmt", 1, 2);

    const std::string oracle =
        "SELECT j.id,p.title,j.queue_position,CASE WHEN j.size_snapshot_at IS NULL THEN NULL ELSE "
        "COALESCE(sum(CASE WHEN jf.included=1 AND f.verification_state<>'verified' THEN max(0,f.size-"
        "COALESCE(t.durable_bytes,(SELECT max(c.bytes_written) FROM chunks c WHERE c.file_id=f.id "
        "AND c.state='queued'),0)) ELSE 0 END),0) END,j.started_at IS NOT NULL,"
        "(sum(CASE WHEN jf.included=1 AND f.verification_state='verified' THEN 1 ELSE 0 END)>0 "
        "OR COALESCE(sum(CASE WHEN jf.included=1 AND f.id IS NOT NULL THEN COALESCE(t.durable_bytes,"
        "(SELECT max(c.bytes_written) FROM chunks c WHERE c.file_id=f.id AND c.state='queued'),0) ELSE 0 END),0)>0),"
        "sum(CASE WHEN jf.included=0 AND (f.duplicate_of_path IS NOT NULL "
        "OR jf.snapshot_reason LIKE '%review%') THEN 1 ELSE 0 END)>0,"
        "j.destination_volume_uuid_snapshot "
        "FROM jobs j JOIN projects p ON p.id=j.project_id "
        "LEFT JOIN job_files jf ON jf.job_id=j.id LEFT JOIN files f ON f.id=jf.file_id "
        "LEFT JOIN transfer_telemetry t ON t.file_id=f.id "
        "WHERE j.media_track=?1 AND j.state NOT IN ('verified','skipped_for_now') "
        "GROUP BY j.id ORDER BY j.priority DESC,j.queue_position;";
    for (const MediaTrack track : {MediaTrack::video, MediaTrack::photo}) {
        Rows expected;
        std::string sql = oracle;
        sql.replace(sql.find("?1"), 2, "'" + std::string(rawValue(track)) + "'");
        for (const auto& r : rows(sql)) {
            expected.push_back({r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]});
        }
        Rows candidates;
        for (const ProjectCapacityCandidate& c : store_->loadProjectCapacityCandidates(track)) {
            EXPECT_EQ(c.mediaTrack, track);
            const auto number = [](std::optional<std::int64_t> v) {
                return v ? std::optional<std::string>(std::to_string(*v)) : std::nullopt;
            };
            candidates.push_back({c.id, c.title, std::to_string(c.queuePosition), number(c.remainingBytes),
                                  c.hasStarted ? "1" : "0", c.isPartial ? "1" : "0",
                                  c.requiresManualReview ? "1" : "0", c.boundVolumeUUID});
        }
        EXPECT_EQ(candidates, expected) << rawValue(track);
        EXPECT_EQ(candidates.size(), 8u);
    }
}

class CapacityFillTest : public QueueOrderTest {
protected:
    void SetUp() override {
        QueueOrderTest::SetUp();
        job("job:active", "Active", "2024-01-01", "downloading", 2);
        job("job:started", "Started", "2024-01-01", "queued", 3);
        db_->exec("UPDATE jobs SET started_at='2026-05-01 10:00:00' WHERE id IN ('job:started','job:active');");
        job("job:four", "Four", "2024-01-01", "queued", 4);
        job("job:five", "Five", "2024-01-01", "queued", 5);
        job("job:unsized", "Unsized", "2024-01-01", "queued", 6);
        db_->exec("UPDATE jobs SET size_snapshot_at=NULL WHERE id='job:unsized';");
        job("job:photo", "Photo", "2024-01-01", "queued", 1, "photo");
    }
};

TEST_F(CapacityFillTest, ChosenProjectsMoveAheadOfTheOtherWaitingOnes) {
    store_->confirmCapacityFill(MediaTrack::video, {"job:five"});
    // Every listed job is numbered after the active base (2), the active one included.
    EXPECT_EQ(positions(), "job:active=3 job:started=4 job:five=5 job:four=6 job:unsized=7");
    EXPECT_TRUE(store_->isQueueOrderPinned(MediaTrack::video));
    EXPECT_EQ(rows("SELECT actor,entity_type,entity_id,details_json FROM audit_log "
                   "WHERE event_type='capacity_fill_confirmed';"),
              (Rows{row({"manager", "queue", "video", R"({"projectIDs":["job:five"],"cloudMutation":0})"})}));
}

TEST_F(CapacityFillTest, IneligibleChoicesAreRefusedWithoutChange) {
    const std::string before = positions();
    for (const std::vector<std::string>& choice : std::vector<std::vector<std::string>>{
             {}, {"job:started"}, {"job:unsized"}, {"job:active"}, {"job:photo"}, {"job:five", "job:nobody"}}) {
        SCOPED_TRACE(choice.empty() ? "(empty)" : choice.back());
        try {
            store_->confirmCapacityFill(MediaTrack::video, choice);
            ADD_FAILURE() << "accepted";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.message(), "Capacity fill contains a started or ineligible project.");
        }
    }
    EXPECT_EQ(positions(), before);
    EXPECT_FALSE(store_->isQueueOrderPinned(MediaTrack::video));
    EXPECT_EQ(value("SELECT count(*) FROM audit_log WHERE event_type IN "
                    "('capacity_fill_confirmed','queue_order_set_manually');"),
              "0");
}

// ---- Small reads and track settings -----------------------------------------------------------

TEST_F(QueueOrderTest, JobMediaTrackReadsOnlyKnownTracks) {
    job("job:v", "V", std::nullopt, "queued", 1);
    job("job:p", "P", std::nullopt, "queued", 1, "photo");
    job("job:x", "X", std::nullopt, "queued", 1);
    db_->exec("UPDATE jobs SET media_track='audio' WHERE id='job:x';");
    EXPECT_EQ(store_->loadJobMediaTrack("job:v"), MediaTrack::video);
    EXPECT_EQ(store_->loadJobMediaTrack("job:p"), MediaTrack::photo);
    EXPECT_EQ(store_->loadJobMediaTrack("job:x"), std::nullopt);
    EXPECT_EQ(store_->loadJobMediaTrack("job:none"), std::nullopt);
}

TEST_F(QueueOrderTest, TrackSettingsKeepSwitchesThatAreNotGiven) {
    db_->exec("DELETE FROM track_settings;");
    EXPECT_EQ(store_->loadTrackSettings(MediaTrack::photo), (TrackSettingsSnapshot{MediaTrack::photo, false, false, false}));
    store_->saveTrackSettings(MediaTrack::photo, true, true, std::nullopt);
    store_->saveTrackSettings(MediaTrack::photo, std::nullopt, std::nullopt, true);
    EXPECT_EQ(store_->loadTrackSettings(MediaTrack::photo), (TrackSettingsSnapshot{MediaTrack::photo, true, true, true}));
    store_->saveTrackSettings(MediaTrack::photo, false, std::nullopt, std::nullopt);
    EXPECT_EQ(store_->loadTrackSettings(MediaTrack::photo), (TrackSettingsSnapshot{MediaTrack::photo, false, true, true}));
    EXPECT_EQ(store_->loadTrackSettings(MediaTrack::video), (TrackSettingsSnapshot{MediaTrack::video, false, false, false}));
    EXPECT_EQ(value("SELECT count(*) FROM track_settings;"), "1");
}

// ---- Jobs by volume and retargeting -----------------------------------------------------------

class RetargetTest : public QueueOrderTest {
protected:
    void SetUp() override {
        QueueOrderTest::SetUp();
        db_->exec("UPDATE archive_volumes SET display_name='Archive One' WHERE volume_uuid='VOL-V';");
        job("job:fresh", "Fresh", "2024-01-01", "queued", 1);
        file("job:fresh", "f1", 10);
        job("job:durable", "Durable", "2024-01-02", "queued", 2);
        file("job:durable", "d1", 10);
        test::seedTelemetry(*db_, "d1", 1);
        job("job:disk", "Disk", "2024-01-03", "waiting_for_disk", 3);
        job("job:newdisk", "New disk", "2024-01-04", "waiting_for_new_disk", 4);
        job("job:chunk", "Chunk", "2024-01-05", "insufficient_space", 5);
        file("job:chunk", "c1", 10);
        test::seedChunk(*db_, "c1", "queued", 5);
        job("job:done", "Done", "2024-01-06", "verified", 6);
        job("job:skipped", "Skipped", "2024-01-07", "skipped_for_now", 7);
        job("job:photo", "Photo", "2024-01-01", "queued", 1, "photo");
        db_->exec("UPDATE jobs SET destination_volume_uuid_snapshot='VOL-V',"
                  "destination_root_snapshot='/media/u/VOL-V/RAW VIDEO' WHERE media_track='video';");
    }
};

TEST_F(RetargetTest, JobsAreGroupedByVolumeAndRoot) {
    db_->exec("UPDATE jobs SET destination_root_snapshot=NULL WHERE id='job:newdisk';");  // the profile's root
    test::seedDestinationRow(*db_, "LEGACY", "VOL-L", "/m/L");
    db_->exec("UPDATE jobs SET destination_volume_uuid_snapshot=NULL,destination_root_snapshot=NULL,"
              "destination_profile_id=NULL,destination_id='LEGACY' WHERE id='job:disk';");
    job("job:lost", "Lost", std::nullopt, "queued", 9);
    db_->exec("UPDATE jobs SET destination_volume_uuid_snapshot='' WHERE id='job:lost';");

    const auto bindings = store_->loadTrackJobsByVolume(MediaTrack::video);
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0], (QueueVolumeBinding{MediaTrack::video, "VOL-V", "/media/u/VOL-V/RAW VIDEO",
                                               std::string("Archive One"), std::string("01 video"), 4, 2, 1}));
    EXPECT_EQ(bindings[1], (QueueVolumeBinding{MediaTrack::video, "VOL-L", "/m/L", std::nullopt, std::nullopt, 1, 0, 0}));
}

TEST_F(RetargetTest, RetargetMovesOnlyJobsWithNothingWritten) {
    const DestinationProfile target = test::testProfile(MediaTrack::video, "VOL-NEW", "/media/u/VOL-NEW/RAW VIDEO", true);
    const DestinationRetargetResult result = store_->retargetTrackQueue(MediaTrack::video, target, true);
    EXPECT_EQ(result, (DestinationRetargetResult{MediaTrack::video, std::string("destination:video"), "destination:video",
                                                 {"job:fresh", "job:newdisk"},
                                                 {"job:durable", "job:disk", "job:chunk", "job:skipped"}}));
    EXPECT_EQ(store_->loadDestinationProfile(MediaTrack::video), target);
    EXPECT_EQ(rows("SELECT id,state,destination_id,destination_volume_uuid_snapshot,destination_root_snapshot,"
                   "destination_mount_snapshot,recovery_decision,CAST(destination_security_bookmark_snapshot AS TEXT) "
                   "FROM jobs WHERE destination_volume_uuid_snapshot='VOL-NEW' ORDER BY id;"),
              (Rows{row({"job:fresh", "queued", "destination:video", "VOL-NEW", "/media/u/VOL-NEW/RAW VIDEO",
                         "/media/u/VOL-NEW", "manager_confirmed_destination_retarget",
                         R"({"volumeUUID":"VOL-NEW","path":"/media/u/VOL-NEW/RAW VIDEO"})"}),
                    row({"job:newdisk", "queued", "destination:video", "VOL-NEW", "/media/u/VOL-NEW/RAW VIDEO",
                         "/media/u/VOL-NEW", "manager_confirmed_destination_retarget",
                         R"({"volumeUUID":"VOL-NEW","path":"/media/u/VOL-NEW/RAW VIDEO"})"})}));
    EXPECT_EQ(rows("SELECT actor,entity_type,entity_id,details_json FROM audit_log "
                   "WHERE event_type='destination_retarget_confirmed';"),
              (Rows{row({"manager", "destination_profile", "destination:video",
                         R"({"mediaTrack":"video","oldVolumeUUID":"VOL-V","newVolumeUUID":"VOL-NEW",)"
                         R"("oldRoot":"/media/u/VOL-V/RAW VIDEO","newRoot":"/media/u/VOL-NEW/RAW VIDEO",)"
                         R"("affectedJobIDs":["job:fresh","job:newdisk"],)"
                         R"("blockedJobIDs":["job:durable","job:disk","job:chunk","job:skipped"],"cloudMutation":0})"})}));
    EXPECT_EQ(value("SELECT sticker_number FROM archive_volumes WHERE volume_uuid='VOL-NEW';"), "03 video");
}

TEST_F(RetargetTest, RefusedRetargetsWriteNothing) {
    const auto audits = [&] { return value("SELECT count(*) FROM audit_log;"); };
    const auto before = audits();
    const DestinationProfile target = test::testProfile(MediaTrack::video, "VOL-NEW", "/media/u/VOL-NEW/v");
    try {
        store_->retargetTrackQueue(MediaTrack::video, target, false);
        FAIL();
    } catch (const MultiDestinationError& error) {
        EXPECT_EQ(error.kind(), MultiDestinationError::Kind::retargetRequiresManagerConfirmation);
    }
    for (const DestinationProfile& wrong :
         {test::testProfile(MediaTrack::photo, "VOL-NEW", "/v"), DestinationProfile::makeDefault(MediaTrack::video)}) {
        try {
            store_->retargetTrackQueue(MediaTrack::video, wrong, true);
            FAIL();
        } catch (const MultiDestinationError& error) {
            EXPECT_EQ(error.kind(), MultiDestinationError::Kind::destinationNotConfigured);
            EXPECT_EQ(error.track(), MediaTrack::video);
            EXPECT_STREQ(error.what(), "Video archive не настроен. Выберите точную папку на внешнем диске.");
        }
    }
    EXPECT_EQ(audits(), before);
    EXPECT_EQ(store_->loadDestinationProfile(MediaTrack::video)->identity->volumeUUID, "VOL-V");
}

TEST_F(RetargetTest, ARetargetThatFailsHalfWayLeavesProfileAndJobsAsTheyWere) {
    const auto profileBefore = store_->loadDestinationProfile(MediaTrack::video);
    const Rows jobsBefore = rows("SELECT * FROM jobs ORDER BY id;");
    db_->exec("CREATE TRIGGER refuse BEFORE INSERT ON audit_log WHEN NEW.event_type='destination_retarget_confirmed' "
              "BEGIN SELECT RAISE(ABORT,'disk gone'); END;");
    EXPECT_THROW(store_->retargetTrackQueue(
                     MediaTrack::video, test::testProfile(MediaTrack::video, "VOL-NEW", "/media/u/VOL-NEW/v"), true),
                 StoreError);
    EXPECT_EQ(store_->loadDestinationProfile(MediaTrack::video), profileBefore);
    EXPECT_EQ(rows("SELECT * FROM jobs ORDER BY id;"), jobsBefore);
    EXPECT_EQ(value("SELECT count(*) FROM destinations WHERE volume_uuid='VOL-NEW';"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM archive_volumes WHERE volume_uuid='VOL-NEW';"), "0");
}

TEST_F(RetargetTest, RetargetBodyLeavesJobsThatStartedMeanwhile) {
    const DestinationProfile target = test::testProfile(MediaTrack::video, "VOL-NEW", "/media/u/VOL-NEW/v");
    store_->saveDestinationProfile(target);
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store_->applyJobRetarget(tx, {"job:disk", "job:fresh"}, target, MediaTrack::video, std::nullopt, "[]", "[]");
    });
    EXPECT_EQ(value("SELECT destination_volume_uuid_snapshot FROM jobs WHERE id='job:disk';"), "VOL-V");
    EXPECT_EQ(value("SELECT destination_volume_uuid_snapshot FROM jobs WHERE id='job:fresh';"), "VOL-NEW");
    EXPECT_EQ(value("SELECT details_json FROM audit_log WHERE event_type='destination_retarget_confirmed';"),
              R"({"mediaTrack":"video","oldVolumeUUID":null,"newVolumeUUID":"VOL-NEW","oldRoot":null,)"
              R"("newRoot":"/media/u/VOL-NEW/v","affectedJobIDs":[],"blockedJobIDs":[],"cloudMutation":0})");
}

TEST_F(RetargetTest, RetargetToTheCurrentProfileMovesWhatIsLeftBehind) {
    EXPECT_EQ(store_->retargetTrackQueueToProfile(MediaTrack::video), 0) << "every job is already on the profile";
    EXPECT_EQ(store_->retargetTrackQueueToProfile(MediaTrack::photo), 0) << "the photo job is on its profile";

    db_->exec("UPDATE destination_profiles SET destination_path='/media/u/VOL-V/NEW ROOT' WHERE media_track='video';");
    EXPECT_EQ(store_->retargetTrackQueueToProfile(MediaTrack::video), 2);
    EXPECT_EQ(value("SELECT group_concat(id) FROM (SELECT id FROM jobs WHERE destination_root_snapshot="
                    "'/media/u/VOL-V/NEW ROOT' ORDER BY id);"),
              "job:fresh,job:newdisk");

    // Only started jobs remain elsewhere: nothing to do.
    db_->exec("UPDATE destination_profiles SET destination_path='/media/u/VOL-V/THIRD' WHERE media_track='video';");
    db_->exec("UPDATE jobs SET state='downloading' WHERE id IN ('job:fresh','job:newdisk');");
    EXPECT_EQ(store_->retargetTrackQueueToProfile(MediaTrack::video), 0);

    db_->exec("UPDATE destination_profiles SET destination_path=NULL WHERE media_track='video';");
    EXPECT_EQ(store_->retargetTrackQueueToProfile(MediaTrack::video), 0) << "a profile without identity";
}

}  // namespace
}  // namespace vandrel
