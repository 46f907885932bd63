// The confirmation of a queue preview writes, for a whole queue at once, exactly the rows
// that the job-by-job way writes: one INSERT of the job row, its history row and
// snapshotJobFiles per (project, track), in order. Two copies of one seeded queue (started,
// paused, verified and not yet started jobs, excluded, service, verified and new files on
// both tracks) are confirmed, one each way, and every row of jobs, job_files and job_history
// must be the same (times written now read as "now").
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

using test::FileSeed;
using test::RawConnection;
using test::Rows;

constexpr const char* kSeededAt = "2020-01-01 00:00:00";

FileSeed file(const std::string& id, const std::string& project, const std::string& path, const std::string& track,
              long long size) {
    return {.id = id, .projectID = project, .displayPath = path, .size = size, .mediaTrack = track};
}

// A queue in mid-run after a later inventory changed its projects.
void seedQueue(SQLiteStore& store, RawConnection& db) {
    store.saveDestinationProfile(test::testProfile(MediaTrack::video, "VOL-V", "/media/u/VOL-V/RAW VIDEO"));
    store.saveDestinationProfile(test::testProfile(MediaTrack::photo, "VOL-P", "/media/u/VOL-P/RAW PHOTOS"));
    db.exec("INSERT INTO job_history(job_id,event,timestamp) VALUES('application','inventory_started','t'),"
            "('application','inventory_completed','t');");
    const std::vector<std::pair<std::string, std::optional<std::string>>> projects = {
        {"started", "2024-02-01"}, {"paused", "2024-01-15"}, {"done", "2023-12-01"},
        {"fresh", std::nullopt},   {"renamed", "2024-02-01"}, {"unmapped", "2024-03-01"}};
    for (const auto& [id, date] : projects) {
        test::seedProject(db, {.id = id, .title = "Shoot " + id, .eventDate = date,
                               .mappingStatus = id == "unmapped" ? "Требует сопоставления" : "mapped"});
    }
    // Every project has files on both tracks: included, excluded by hand, service files
    // (one the manager took back in), verified ones.
    for (const auto& [project, date] : projects) {
        (void)date;
        for (const std::string track : {"video", "photo"}) {
            const std::string ext = track == "video" ? ".mov" : ".cr3";
            const std::string p = "/" + project + "/" + track + "/";
            for (int i = 0; i < 6; ++i) {
                test::seedFile(db, file(project + "-" + track + std::to_string(i), project,
                                        p + "c" + std::to_string(5 - i) + ext, track, 100 + i));
            }
            FileSeed manual = file(project + "-" + track + "-manual", project, p + "m" + ext, track, 7);
            manual.included = 0;
            manual.exclusionReason = "Manual";
            test::seedFile(db, manual);
            FileSeed service = file(project + "-" + track + "-service", project, p + "._c0" + ext, track, 1);
            service.included = 0;
            service.exclusionReason = "Служебный файл: служебная копия";
            test::seedFile(db, service);
            FileSeed taken = file(project + "-" + track + "-taken", project, p + "._c1" + ext, track, 2);
            taken.exclusionReason = "Служебный файл: служебная копия";
            test::seedFile(db, taken);
            FileSeed unnamed = file(project + "-" + track + "-unnamed", project, p + "u" + ext, track, 3);
            unnamed.included = 0;
            test::seedFile(db, unnamed);
            FileSeed done = file(project + "-" + track + "-done", project, p + "d" + ext, track, 900);
            done.verificationState = "verified";
            test::seedFile(db, done);
        }
    }
    // Jobs from an earlier confirmation: started (working on a file the inventory has since
    // excluded), paused, verified, and not yet started with an older snapshot.
    const auto job = [&](const std::string& id, const std::string& project, const std::string& track,
                         const std::string& state, bool started, std::optional<std::string> current) {
        test::seedJob(db, {.id = id, .projectID = project, .mediaTrack = track, .state = state,
                           .queuePosition = 5, .destinationID = "destination:" + track,
                           .startedAt = started ? std::optional<std::string>(kSeededAt) : std::nullopt,
                           .currentFileID = std::move(current), .sizeSnapshotAt = kSeededAt});
        for (int i = 0; i < 4; ++i) {
            test::seedJobFile(db, id, project + "-" + track + std::to_string(i), 1, i + 1, "confirmed_inventory_snapshot");
        }
        test::seedJobFile(db, id, project + "-" + track + "-manual", 0, 5, "Manual");
        db.exec("UPDATE job_files SET created_at='" + std::string(kSeededAt) + "' WHERE job_id='" + id + "';");
    };
    job("job:started", "started", "video", "downloading", true, "started-video1");
    job("job:photo:started", "started", "photo", "queued", false, std::nullopt);
    job("job:paused", "paused", "video", "paused", true, std::nullopt);
    job("job:photo:paused", "paused", "photo", "paused", true, "paused-photo2");
    job("job:done", "done", "video", "verified", true, std::nullopt);
    job("job:photo:renamed", "renamed", "photo", "queued", false, std::nullopt);
    db.exec("UPDATE jobs SET updated_at='" + std::string(kSeededAt) + "';");
    // The later inventory: files excluded (one of them the current file), one verified, and
    // project "done" fully verified on the photo track.
    db.exec("UPDATE files SET included=0,exclusion_reason='Manual' "
            "WHERE id IN ('started-video1','started-video2','paused-photo2','paused-photo3','started-photo0');"
            "UPDATE files SET verification_state='verified' WHERE id IN ('paused-video0','started-video3');"
            "UPDATE files SET verification_state='verified' WHERE project_id='done' AND media_track='photo';");
    (void)store.prepareQueuePreview(/*store=*/true);
}

// The job-by-job confirmation: the pairs in order, then per pair its job row, history row
// and snapshot, in one transaction (the audit row left out).
std::int64_t confirmJobByJob(SQLiteStore& store) {
    const Rows pairs = test::queryRows(
        store.databasePath(),
        "SELECT p.id,f.media_track FROM projects p JOIN files f ON f.project_id=p.id "
        "WHERE f.included=1 AND f.verification_state<>'verified' AND p.mapping_status<>'Требует сопоставления' "
        "AND NOT EXISTS (SELECT 1 FROM catalog_covered_projects cc WHERE cc.project_id=p.id "
        "AND cc.media_track=f.media_track) AND EXISTS (SELECT 1 FROM destination_profiles dp "
        "WHERE dp.media_track=f.media_track AND dp.enabled=1 AND dp.volume_uuid IS NOT NULL "
        "AND dp.destination_path IS NOT NULL) GROUP BY p.id,f.media_track "
        "ORDER BY f.media_track,COALESCE(p.event_date,p.fallback_date,'9999-12-31'),p.title COLLATE NOCASE,p.id;");
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        std::map<std::string, std::int64_t> positions;
        for (const auto& pair : pairs) {
            const std::string& project = *pair[0];
            const std::string& track = *pair[1];
            const std::string jobID = (track == "photo" ? "job:photo:" : "job:") + project;
            Statement insert = tx.prepare(
                "INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,current_file_id,"
                "current_chunk,recovery_decision,retry_after,started_at,paused_at,completed_at,updated_at,media_track,"
                "destination_profile_id,destination_volume_uuid_snapshot,destination_mount_snapshot,"
                "destination_root_snapshot,destination_filesystem_snapshot,destination_safety_reserve_snapshot,"
                "destination_security_bookmark_snapshot,temporary_overhead_snapshot,expected_remaining_bytes,"
                "size_snapshot_at) "
                "SELECT ?1,?2,dp.id,?3,0,'queued',NULL,NULL,'created_from_confirmed_preview',NULL,NULL,NULL,NULL,"
                "datetime('now'),?4,dp.id,dp.volume_uuid,dp.expected_mount_point,dp.destination_path,dp.filesystem,"
                "dp.safety_reserve_bytes,dp.security_bookmark,dp.temp_overhead_bytes,"
                "(SELECT COALESCE(sum(f.size),0) FROM files f WHERE f.project_id=?2 AND f.media_track=?4 "
                "AND f.included=1 AND f.verification_state<>'verified'),datetime('now') "
                "FROM destination_profiles dp WHERE dp.media_track=?4 AND dp.enabled=1 "
                "AND dp.volume_uuid IS NOT NULL AND dp.destination_path IS NOT NULL LIMIT 1 "
                "ON CONFLICT(id) DO UPDATE SET "
                "queue_position=CASE WHEN jobs.started_at IS NULL THEN excluded.queue_position "
                "ELSE jobs.queue_position END,recovery_decision=CASE WHEN jobs.started_at IS NULL "
                "THEN 'confirmed_preview_refreshed' ELSE jobs.recovery_decision END,updated_at=datetime('now');");
            insert.bindText(1, jobID).bindText(2, project).bindInt(3, ++positions[track]).bindText(4, track);
            insert.run();
            Statement history = tx.prepare(
                "INSERT INTO job_history(job_id,event,timestamp,bytes,retries,reason) "
                "VALUES(?1,'queued',datetime('now'),0,0,?2);");
            history.bindText(1, jobID).bindText(2, "confirmed_preview_oldest_first:" + track);
            history.run();
            store.snapshotJobFiles(tx, jobID, project, track == "photo" ? MediaTrack::photo : MediaTrack::video);
        }
    });
    return static_cast<std::int64_t>(pairs.size());
}

// A time written by the confirmation reads as "now"; the seeded ones stay as they were.
std::string now(const std::string& column) {
    return "CASE WHEN " + column + ">'2021' THEN 'now' ELSE " + column + " END";
}

Rows written(const std::filesystem::path& database) {
    Rows all;
    for (const std::string& sql : {
             "SELECT id,project_id,destination_id,queue_position,priority,state,current_file_id,current_chunk,"
             "recovery_decision,retry_after,started_at,paused_at,completed_at," + now("updated_at") +
                 ",media_track,destination_profile_id,destination_volume_uuid_snapshot,destination_mount_snapshot,"
                 "destination_root_snapshot,destination_filesystem_snapshot,destination_safety_reserve_snapshot,"
                 "hex(destination_security_bookmark_snapshot),temporary_overhead_snapshot,expected_remaining_bytes," +
                 now("size_snapshot_at") + " FROM jobs ORDER BY id;",
             "SELECT job_id,file_id,included,queue_order,snapshot_reason," + now("created_at") +
                 ",media_track FROM job_files ORDER BY job_id,file_id;",
             "SELECT id,job_id,file_id,event," + now("timestamp") +
                 ",bytes,retries,reason FROM job_history WHERE job_id<>'application' ORDER BY id;"}) {
        const Rows rows = test::queryRows(database, sql);
        all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
}

class QueueConfirmationRowsTest : public test::StoreTest {};

TEST_F(QueueConfirmationRowsTest, TheWholeQueueAtOnceWritesTheRowsOfTheJobByJobWay) {
    const std::filesystem::path jobByJob = dir_.path() / "job-by-job.sqlite3";
    {
        auto store = openStore();
        RawConnection db(databaseFile());
        seedQueue(*store, db);
        store->execute("PRAGMA wal_checkpoint(TRUNCATE);");
        store->execute("VACUUM INTO '" + jobByJob.string() + "';");
    }
    std::int64_t pairs = 0;
    {
        SQLiteStore store(jobByJob);
        store.migrate();
        pairs = confirmJobByJob(store);
    }
    auto store = openStore();
    EXPECT_EQ(store->confirmQueuePreview(), pairs);
    // Six pairs on the photo track: started, paused, renamed, fresh; video: started, paused,
    // done (verified, gained files), renamed, fresh. "unmapped" and done's photo are none.
    EXPECT_EQ(pairs, 9);

    const Rows expected = written(jobByJob);
    EXPECT_GT(expected.size(), 60u);
    EXPECT_EQ(test::describe(written(databaseFile())), test::describe(expected));
    // The table of pairs lives only as long as the confirmation.
    EXPECT_EQ(store->queryInt("SELECT count(*) FROM sqlite_temp_schema;"), 0);

    // A second confirmation (nothing changed) is the same both ways too.
    {
        SQLiteStore again(jobByJob);
        again.migrate();
        (void)confirmJobByJob(again);
    }
    (void)store->confirmQueuePreview();
    EXPECT_EQ(test::describe(written(databaseFile())), test::describe(written(jobByJob)));
}

}  // namespace
}  // namespace vandrel
