// Queue preview and job creation: eligibility and exclusion reasons, inventory
// completeness, confirmation into per-track jobs with frozen file lists, queue start
// authorisation, the oldest-first path and the projects the catalog already covers.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "model/ArchivePaths.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

using test::RawConnection;
using test::row;
using test::Rows;

// The same text serves as a project's mapping status, as the status of an inventory row and as the
// reason the preview reports, so it has to match the store's spelling exactly.
constexpr const char* kUnmapped = "Требует сопоставления";

// Works on one database through two connections. store_ is the object under test, while db_ is a
// plain connection that plants rows and breaks state without passing through the store's own
// checks.
class QueuePlanTest : public test::StoreTest {
protected:
    // The store is opened first, so the raw connection attaches to a database that the store has
    // already set up.
    void SetUp() override {
        store_ = openStore();
        db_ = std::make_unique<RawConnection>(databaseFile());
    }

    // The two profiles name different volumes, so a job or snapshot that picked up the wrong
    // track's destination shows in the compared columns.
    void configureBothTracks() {
        store_->saveDestinationProfile(test::testProfile(MediaTrack::video, "VOL-V", "/media/u/VOL-V/RAW VIDEO"));
        store_->saveDestinationProfile(test::testProfile(MediaTrack::photo, "VOL-P", "/media/u/VOL-P/RAW PHOTOS"));
    }
    // Inserts the two events that count as a finished inventory when no ingest session exists.
    // Their order matters: both carry the timestamp 't', so only insertion order says that
    // completion came last.
    void markInventoryComplete() {
        db_->exec("INSERT INTO job_history(job_id,event,timestamp) VALUES('application','inventory_started','t'),"
                  "('application','inventory_completed','t');");
    }
    // Files are taken without a project and copied in the loop, where projectID is overwritten
    // with the project being seeded. This lets the builders below leave the owner out, and a
    // projectID set by a caller would be lost.
    void seedProjectFiles(const std::string& project, const std::string& title, std::optional<std::string> date,
                          const std::vector<test::FileSeed>& files, const std::string& mapping = "mapped") {
        test::seedProject(*db_, {.id = project, .title = title, .eventDate = std::move(date), .mappingStatus = mapping});
        for (auto file : files) {
            file.projectID = project;
            test::seedFile(*db_, file);
        }
    }
    // Only the result varies between calls. The other two fields are filled because a stored
    // report holding nothing but a result is treated as unreadable, which the authorisation test
    // checks.
    AcceptanceReport report(const std::string& result) {
        AcceptanceReport value;
        value.generatedAt = "2026-05-01T10:00:00Z";
        value.appVersion = "1.0";
        value.result = result;
        return value;
    }

    // Members are destroyed in reverse order, so the raw connection closes before the store does.
    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<RawConnection> db_;
};

// The default sizes differ by track, 100 for video and 10 for photo, so a byte total also reveals
// which kind of file was counted.
test::FileSeed video(const std::string& id, const std::string& path, long long size = 100) {
    return {.id = id, .displayPath = path, .size = size, .mediaTrack = "video"};
}
test::FileSeed photo(const std::string& id, const std::string& path, long long size = 10) {
    return {.id = id, .displayPath = path, .size = size, .mediaTrack = "photo"};
}
// A nullopt reason leaves the file excluded with no explanation, and the preview then reports it
// under its fallback text "Excluded by rule".
test::FileSeed excluded(test::FileSeed file, std::optional<std::string> reason) {
    file.included = 0;
    file.exclusionReason = std::move(reason);
    return file;
}
// Marks a file as already checked. It stays included, yet the preview does not count it as
// eligible and a job does not count its bytes as remaining.
test::FileSeed verified(test::FileSeed file) {
    file.verificationState = "verified";
    return file;
}

// ---- Preview -----------------------------------------------------------------------------

TEST_F(QueuePlanTest, PreviewCountsEligibleFilesAndEveryExclusionReason) {
    // Each file lands in exactly one bucket. Eligible are a1, a2, c3 and d2, which is 4 files and
    // 123 bytes. Excluded are a3, b1, b2, c1, c2 and d1, which is 6 files and 1017 bytes.
    configureBothTracks();
    markInventoryComplete();
    seedProjectFiles("A", "Alpha", "2024-05-01",
                     {video("a1", "/A/a1.mov", 100), photo("a2", "/A/a2.jpg", 10), verified(video("a3", "/A/a3.mov", 1000))});
    // The project is unmapped, and that outranks a file's own reason: b2 was excluded as "Manual"
    // but is reported as unmapped together with b1, so that reason counts 2 and "Manual" does not
    // appear at all.
    seedProjectFiles("B", "Bravo", std::nullopt,
                     {video("b1", "/B/b1.mov", 1), excluded(video("b2", "/B/b2.mov", 2), "Manual")}, kUnmapped);
    seedProjectFiles("C", "Charlie", std::nullopt,
                     {excluded(video("c1", "/C/c1.mov", 3), std::nullopt),
                      excluded(video("c2", "/C/.DS_Store", 4), "Служебный файл"), photo("c3", "/C/c3.jpg", 5)});
    // The catalog already holds project D's video on an active disk.
    seedProjectFiles("D", "2024.06.01 Delta", std::nullopt, {video("d1", "/D/d1.mov", 7), photo("d2", "/D/d2.jpg", 8)});
    // The sticker names the video track, so this disk can cover only D's video. Photo d2 stays
    // eligible even though it belongs to the same project.
    test::seedCatalogVolume(*db_, "CAT-1", "04 video");
    // The match key is the project name with punctuation dropped and case folded, so "2024.06.01
    // Delta" and "2024-06-01 Delta" both give 20240601delta. One file of 7 bytes is exactly what D
    // has in video, which is enough to count as covered.
    db_->exec("INSERT INTO catalog_known_projects(volume_uuid,name,match_key,file_count,total_bytes) "
              "VALUES('CAT-1','2024-06-01 Delta','20240601delta',1,7);");

    const QueuePreparationSummary summary = store_->prepareQueuePreview(/*store=*/false);
    EXPECT_EQ(summary.eligibleProjects, 3);  // A, C (c3), D (d2)
    EXPECT_EQ(summary.eligibleFiles, 4);
    EXPECT_EQ(summary.eligibleBytes, 100 + 10 + 5 + 8);
    // Projects are counted on both sides independently. A, C and D each have eligible and excluded
    // files, so they appear in the 3 eligible and again in the 4 excluded, and the two numbers do
    // not add up to the number of projects.
    EXPECT_EQ(summary.excludedProjects, 4);
    EXPECT_EQ(summary.excludedFiles, 6);
    EXPECT_EQ(summary.excludedBytes, 1000 + 1 + 2 + 3 + 4 + 7);
    EXPECT_EQ(summary.exclusionReasons, (std::map<std::string, std::int64_t>{
                                            {"Требует сопоставления", 2},
                                            {"Уже проверено локально", 1},
                                            {"Excluded by rule", 1},
                                            {"Служебный файл", 1},
                                            {"Уже на другом диске — по общему каталогу", 1},
                                        }));
    // The test never refreshes the coverage itself, so this row shows that preparing a preview
    // recomputes it first. That happens even when the preview is not stored.
    EXPECT_EQ(rows("SELECT project_id,media_track,volume_uuid,sticker_number FROM catalog_covered_projects;"),
              (Rows{row({"D", "video", "CAT-1", "04 video"})}));
    // With store=false neither the saved preview nor an audit entry may appear. A later
    // confirmation would otherwise find a preview that was only meant to be looked at.
    EXPECT_EQ(value("SELECT count(*) FROM app_settings WHERE key='queue_preview';"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM audit_log WHERE event_type='queue_preview_prepared';"), "0");
}

TEST_F(QueuePlanTest, ADisabledTrackExcludesItsFilesByName) {
    configureBothTracks();
    markInventoryComplete();
    // Saving a second profile for a track replaces the first. The false argument switches the
    // track off while its volume and path stay configured.
    DestinationProfile photoOff = test::testProfile(MediaTrack::photo, "VOL-P", "/media/u/VOL-P/RAW PHOTOS", false);
    store_->saveDestinationProfile(photoOff);
    seedProjectFiles("A", "Alpha", std::nullopt, {video("a1", "/A/a1.mov"), photo("a2", "/A/a2.jpg")});

    // One missing track is not an error as long as the other is enabled: its files move to the
    // excluded side under a reason that names the archive, and the video file remains eligible.
    const auto summary = store_->prepareQueuePreview(false);
    EXPECT_EQ(summary.eligibleFiles, 1);
    EXPECT_EQ(summary.exclusionReasons, (std::map<std::string, std::int64_t>{{"Photo archive не настроен", 1}}));

    // With both tracks off there is nowhere to copy to, so the call throws instead of returning a
    // summary in which everything is excluded.
    store_->saveDestinationProfile(test::testProfile(MediaTrack::video, "VOL-V", "/media/u/VOL-V/RAW VIDEO", false));
    try {
        store_->prepareQueuePreview(false);
        FAIL() << "prepared without any enabled destination";
    } catch (const QueuePreparationError& error) {
        EXPECT_EQ(error.kind(), QueuePreparationError::Kind::destinationMissing);
    }
}

TEST_F(QueuePlanTest, InventoryCompletenessDecidesWhetherAPreviewIsMade) {
    struct Case {
        const char* name;
        const char* setup;
        bool complete;
    };
    // The cases build up an order of precedence. A stale configuration flag overrules everything,
    // then the most recently started session decides together with its cursors, and the
    // application's history events count only when there are no sessions at all.
    const std::vector<Case> cases = {
        {"nothing recorded", "", false},
        {"completed after started",
         "INSERT INTO job_history(job_id,event,timestamp) VALUES('application','inventory_started','t'),"
         "('application','inventory_completed','t');",
         true},
        {"started again after completion",
         "INSERT INTO job_history(job_id,event,timestamp) VALUES('application','inventory_completed','t'),"
         "('application','inventory_started','t');",
         false},
        {"invalidated after completion",
         "INSERT INTO job_history(job_id,event,timestamp) VALUES('application','inventory_completed','t'),"
         "('application','inventory_invalidated','t');",
         false},
        {"events of another job do not count",
         "INSERT INTO job_history(job_id,event,timestamp) VALUES('job:x','inventory_completed','t');", false},
        {"latest session completed with its cursors",
         "INSERT INTO inventory_ingest_sessions(id,configuration_fingerprint,state,started_at,updated_at) "
         "VALUES('s1','f','in_progress','2026-01-01 00:00:00','x'),('s2','f','completed','2026-02-01T00:00:00Z','x');"
         "INSERT INTO inventory_cursors(session_id,source_key,completed,updated_at) VALUES('s2','a',1,'x'),('s2','b',1,'x');",
         true},
        {"latest session has an open cursor",
         "INSERT INTO inventory_ingest_sessions(id,configuration_fingerprint,state,started_at,updated_at) "
         "VALUES('s2','f','completed','2026-02-01 00:00:00','x');"
         "INSERT INTO inventory_cursors(session_id,source_key,completed,updated_at) VALUES('s2','a',1,'x'),('s2','b',0,'x');",
         false},
        {"latest session has no cursor",
         "INSERT INTO inventory_ingest_sessions(id,configuration_fingerprint,state,started_at,updated_at) "
         "VALUES('s2','f','completed','2026-02-01 00:00:00','x');",
         false},
        {"newer session still running, events ignored",
         "INSERT INTO inventory_ingest_sessions(id,configuration_fingerprint,state,started_at,updated_at) "
         "VALUES('s1','f','completed','2026-01-01 00:00:00','x'),('s2','f','in_progress','2026-03-01 00:00:00','x');"
         "INSERT INTO inventory_cursors(session_id,source_key,completed,updated_at) VALUES('s1','a',1,'x');"
         "INSERT INTO job_history(job_id,event,timestamp) VALUES('application','inventory_completed','t');",
         false},
        {"stale configuration beats a complete session",
         "INSERT INTO inventory_ingest_sessions(id,configuration_fingerprint,state,started_at,updated_at) "
         "VALUES('s1','f','completed','2026-01-01 00:00:00','x');"
         "INSERT INTO inventory_cursors(session_id,source_key,completed,updated_at) VALUES('s1','a',1,'x');"
         "INSERT INTO app_settings(key,value_json,updated_at) VALUES('inventory_configuration_stale','{\"stale\":true}','x');",
         false},
    };
    // Profiles and the file are set up once, outside the loop. They survive the clean-up in each
    // round because neither is kept in the tables that it empties.
    configureBothTracks();
    seedProjectFiles("A", "Alpha", std::nullopt, {video("a1", "/A/a1.mov")});
    // Each case starts from empty inventory tables. The stale flag lives in app_settings, so that
    // table has to be emptied as well, or the flag would decide the cases after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db_->exec("DELETE FROM inventory_cursors; DELETE FROM inventory_ingest_sessions; DELETE FROM job_history; "
                  "DELETE FROM app_settings;");
        db_->exec(c.setup);
        if (c.complete) {
            // One eligible file proves that the preview was really computed, not merely that no
            // exception came.
            EXPECT_EQ(store_->prepareQueuePreview(false).eligibleFiles, 1);
        } else {
            try {
                store_->prepareQueuePreview(false);
                // ADD_FAILURE records the problem and lets the loop go on to the other cases,
                // where FAIL would leave the test at the first one.
                ADD_FAILURE() << "prepared on an incomplete inventory";
            } catch (const QueuePreparationError& error) {
                EXPECT_EQ(error.kind(), QueuePreparationError::Kind::inventoryNotComplete);
            }
        }
    }
}

TEST_F(QueuePlanTest, StoredPreviewIsSavedAuditedAndReadBack) {
    configureBothTracks();
    markInventoryComplete();
    // The apostrophe in the title would break any SQL text assembled by plain concatenation.
    seedProjectFiles("A", "O'Neil", std::nullopt, {video("a1", "/A/a1.mov", 100), photo("a2", "/A/a2.jpg", 10)});
    const auto summary = store_->prepareQueuePreview(/*store=*/true);
    const auto loaded = store_->loadQueuePreview();
    ASSERT_TRUE(loaded.has_value());
    // The whole summary is compared, so a field that is lost or rounded on its way through the
    // stored JSON fails here.
    EXPECT_EQ(*loaded, summary);
    // The audit details repeat the eligible counts, with 100 + 10 = 110 bytes, and record that
    // preparing neither started the queue nor changed anything in the cloud. Key order matters
    // because the JSON is compared as text.
    EXPECT_EQ(rows("SELECT actor,entity_type,entity_id,details_json FROM audit_log "
                   "WHERE event_type='queue_preview_prepared';"),
              (Rows{row({"manager", "queue", "NULL",
                         R"({"eligibleProjects":1,"eligibleFiles":2,"eligibleBytes":110,"autoStart":0,"cloudMutation":0})"})}));

    // A stored preview that lacks fields must raise an error in both readers. Filling the gaps
    // with zeros would present damaged data as a real preview.
    db_->exec("UPDATE app_settings SET value_json='{\"eligibleFiles\":1}' WHERE key='queue_preview';");
    EXPECT_ANY_THROW(store_->loadQueuePreview());
    EXPECT_ANY_THROW(store_->confirmQueuePreview());
}

// ---- Confirmation ------------------------------------------------------------------------

class ConfirmTest : public QueuePlanTest {
protected:
    // The base SetUp has to run first because the seeding below uses both connections. The order
    // by date is early, then the two projects of 2024-09-01, then undated, which goes last
    // although its title "alpha" would sort first.
    void SetUp() override {
        QueuePlanTest::SetUp();
        configureBothTracks();
        markInventoryComplete();
        // The ids run against the path order on purpose: l2 is /late/a.mov and l1 is /late/b.mov.
        // A file list sorted by id or by insertion would therefore come out wrong.
        seedProjectFiles("late", "zulu", "2024-09-01", {video("l1", "/late/b.mov", 50), video("l2", "/late/a.mov", 60)});
        // One file for each way into or out of a snapshot. e1 and e2 are copied, e3 is a companion
        // file and is left out of the list, e4 is listed as not included with its reason, and e5
        // is listed as included but adds no bytes because it is verified.
        seedProjectFiles("early", "Mike", "2024-01-01",
                         {video("e1", "/early/z.mov", 7), photo("e2", "/early/p.jpg", 3),
                          excluded(video("e3", "/early/._z.mov", 1), "Служебный файл: служебная копия"),
                          excluded(video("e4", "/early/skip.mov", 2), "Manual"),
                          verified(video("e5", "/early/done.mov", 100))});
        seedProjectFiles("undated", "alpha", std::nullopt, {video("u1", "/undated/u.mov", 5)});
        // Same date as "late": ordered by title without regard to case.
        seedProjectFiles("late2", "Yankee", "2024-09-01", {video("y1", "/late2/y.mov", 1)});
    }
};

TEST_F(ConfirmTest, ConfirmationMakesPerTrackJobsWithSnapshots) {
    store_->prepareQueuePreview(true);
    // The result counts jobs, not projects. Four projects give five jobs because "early" has files
    // on both tracks.
    EXPECT_EQ(store_->confirmQueuePreview(), 5);

    // Positions run separately per track, so both jobs of "early" hold position 1. A video job is
    // named job: plus the project, a photo job has photo: in between. Remaining bytes cover only
    // files still to be fetched: 7 for the video of "early", without e4 (2) and e5 (100), and 50 +
    // 60 = 110 for "late".
    EXPECT_EQ(rows("SELECT id,media_track,queue_position,state,recovery_decision,destination_id,"
                   "destination_profile_id,destination_volume_uuid_snapshot,destination_root_snapshot,"
                   "destination_mount_snapshot,destination_filesystem_snapshot,destination_safety_reserve_snapshot,"
                   "expected_remaining_bytes,size_snapshot_at IS NOT NULL FROM jobs ORDER BY media_track,queue_position;"),
              (Rows{row({"job:photo:early", "photo", "1", "queued", "created_from_confirmed_preview",
                         "destination:photo", "destination:photo", "VOL-P", "/media/u/VOL-P/RAW PHOTOS",
                         "/media/u/VOL-P", "ext4", "1000", "3", "1"}),
                    row({"job:early", "video", "1", "queued", "created_from_confirmed_preview", "destination:video",
                         "destination:video", "VOL-V", "/media/u/VOL-V/RAW VIDEO", "/media/u/VOL-V", "ext4", "1000",
                         "7", "1"}),
                    row({"job:late2", "video", "2", "queued", "created_from_confirmed_preview", "destination:video",
                         "destination:video", "VOL-V", "/media/u/VOL-V/RAW VIDEO", "/media/u/VOL-V", "ext4", "1000",
                         "1", "1"}),
                    row({"job:late", "video", "3", "queued", "created_from_confirmed_preview", "destination:video",
                         "destination:video", "VOL-V", "/media/u/VOL-V/RAW VIDEO", "/media/u/VOL-V", "ext4", "1000",
                         "110", "1"}),
                    row({"job:undated", "video", "4", "queued", "created_from_confirmed_preview",
                         "destination:video", "destination:video", "VOL-V", "/media/u/VOL-V/RAW VIDEO",
                         "/media/u/VOL-V", "ext4", "1000", "5", "1"})}));
    // The bookmark snapshot is JSON holding the volume and the path. The cast makes the column
    // comparable as text whatever storage type it has.
    EXPECT_EQ(value("SELECT CAST(destination_security_bookmark_snapshot AS TEXT) FROM jobs WHERE id='job:late';"),
              R"({"volumeUUID":"VOL-V","path":"/media/u/VOL-V/RAW VIDEO"})");
    EXPECT_EQ(value("SELECT temporary_overhead_snapshot FROM jobs WHERE id='job:late';"), "134217728");

    // Frozen file lists: display-path order, companion files left out, reasons kept.
    EXPECT_EQ(rows("SELECT job_id,file_id,included,queue_order,snapshot_reason,media_track FROM job_files "
                   "WHERE job_id IN ('job:early','job:late','job:photo:early') ORDER BY job_id,queue_order;"),
              (Rows{row({"job:early", "e5", "1", "1", "confirmed_inventory_snapshot", "video"}),
                    row({"job:early", "e4", "0", "2", "Manual", "video"}),
                    row({"job:early", "e1", "1", "3", "confirmed_inventory_snapshot", "video"}),
                    row({"job:late", "l2", "1", "1", "confirmed_inventory_snapshot", "video"}),
                    row({"job:late", "l1", "1", "2", "confirmed_inventory_snapshot", "video"}),
                    row({"job:photo:early", "e2", "1", "1", "confirmed_inventory_snapshot", "photo"})}));

    // History ids show the order of creation: the photo job first, then the video jobs in queue
    // order. The track at the end of the reason tells apart the two entries that belong to
    // "early".
    EXPECT_EQ(rows("SELECT job_id,event,bytes,retries,reason FROM job_history WHERE event='queued' ORDER BY id;"),
              (Rows{row({"job:photo:early", "queued", "0", "0", "confirmed_preview_oldest_first:photo"}),
                    row({"job:early", "queued", "0", "0", "confirmed_preview_oldest_first:video"}),
                    row({"job:late2", "queued", "0", "0", "confirmed_preview_oldest_first:video"}),
                    row({"job:late", "queued", "0", "0", "confirmed_preview_oldest_first:video"}),
                    row({"job:undated", "queued", "0", "0", "confirmed_preview_oldest_first:video"})}));
    EXPECT_EQ(value("SELECT details_json FROM audit_log WHERE event_type='queue_preview_confirmed';"),
              R"({"jobCount":5,"autoStart":0,"cloudMutation":0})");
}

// A stop before the transaction, or inside it after all its writes, leaves everything as it
// was (a reconfirmation over existing jobs, so that updates too would show); then the same
// plan confirms.
TEST_F(ConfirmTest, AStoppedConfirmationWritesNothing) {
    store_->prepareQueuePreview(true);
    store_->confirmQueuePreview();
    // A new file gives the next confirmation something to write, so a partial write could not hide
    // behind unchanged rows. The seed names no track, and the file ends up in the video job.
    test::seedFile(*db_, {.id = "e6", .projectID = "early", .displayPath = "/early/a.mov", .size = 9});
    store_->prepareQueuePreview(true);
    // Gathers all the tables a confirmation touches into one list that can be compared in a single
    // step. The updated_at columns are included so that a row rewritten with the same values can
    // show too.
    const auto everything = [&] {
        Rows all;
        for (const char* query :
             {"SELECT id,queue_position,recovery_decision,expected_remaining_bytes,updated_at FROM jobs ORDER BY id;",
              "SELECT job_id,file_id,included,queue_order FROM job_files ORDER BY job_id,file_id;",
              "SELECT count(*) FROM job_history;", "SELECT count(*) FROM audit_log;",
              "SELECT value_json,updated_at FROM app_settings WHERE key='queue_preview';"}) {
            const Rows part = rows(query);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    const Rows before = everything();
    for (const bool insideTheTransaction : {false, true}) {
        SCOPED_TRACE(insideTheTransaction ? "inside the transaction" : "before it");
        // A new source is needed in each round, because a stop request cannot be withdrawn once it
        // has been made.
        std::stop_source stop;
        if (insideTheTransaction) {
            // The hook fires within the transaction once the writes are done, so the stop arrives
            // when there is the most to roll back.
            store_->setConfirmationHookForTesting([&] { stop.request_stop(); });
        } else {
            stop.request_stop();
        }
        EXPECT_THROW(store_->confirmQueuePreview(CancelToken(stop.get_token())), CancelledError);
        // The hook holds a reference to this round's stop source, which is destroyed at the end of
        // the round. Left in place, it would be called by the final confirmation with a dangling
        // reference.
        store_->setConfirmationHookForTesting({});
        EXPECT_EQ(everything(), before);
    }
    // The same stored preview still confirms, so the stopped attempts neither used it up nor left
    // a transaction open. The e6 row shows that the update held back before now goes through.
    EXPECT_EQ(store_->confirmQueuePreview(), 5);
    EXPECT_EQ(value("SELECT count(*) FROM job_files WHERE file_id='e6';"), "1");
}

TEST_F(ConfirmTest, ReconfirmationRefreshesOnlyJobsThatHaveNotStarted) {
    store_->prepareQueuePreview(true);
    store_->confirmQueuePreview();
    // "late" has started on l2; the inventory then changes both projects.
    db_->exec("UPDATE jobs SET state='downloading',started_at='2026-05-01 10:00:00',current_file_id='l2',"
              "queue_position=9,destination_root_snapshot='/old/root' WHERE id='job:late';");
    // Both files of the started job are excluded, yet they fare differently. l2 is the file being
    // downloaded and stays included, while l1 has not begun and is switched off with its own
    // reason.
    db_->exec("UPDATE files SET included=0,exclusion_reason='Manual' WHERE id IN ('l1','l2');");
    // l3 and l0 are seeded against their path order. A started job keeps the order it has and
    // appends new files behind it, sorted by path among themselves, so l0 gets 3 and l3 gets 4,
    // although /late/0.mov would sort before everything.
    test::seedFile(*db_, {.id = "l3", .projectID = "late", .displayPath = "/late/c.mov", .size = 40});
    test::seedFile(*db_, {.id = "l0", .projectID = "late", .displayPath = "/late/0.mov", .size = 30});
    test::seedFile(*db_, {.id = "e6", .projectID = "early", .displayPath = "/early/a.mov", .size = 9});
    // Clearing the exclusion brings the companion file into the list. In the rebuilt order
    // /early/._z.mov comes first, since a dot sorts before letters, followed by a.mov, done.mov,
    // skip.mov and z.mov.
    db_->exec("UPDATE files SET included=1,exclusion_reason=NULL WHERE id='e3';");  // the manager includes it

    store_->prepareQueuePreview(true);
    // Jobs that already exist are counted as well, so the number stays at five although no job is
    // new.
    EXPECT_EQ(store_->confirmQueuePreview(), 5);

    // The started job keeps position 9, its old root and its original decision, because a running
    // copy must not change destination midway. Only its remaining bytes follow the new list: 60
    // for l2, 30 for l0 and 40 for l3 make 130, with l1 (50) gone.
    EXPECT_EQ(rows("SELECT id,queue_position,state,recovery_decision,destination_root_snapshot,expected_remaining_bytes "
                   "FROM jobs WHERE id IN ('job:late','job:early') ORDER BY id;"),
              (Rows{row({"job:early", "1", "queued", "confirmed_preview_refreshed", "/media/u/VOL-V/RAW VIDEO", "7"}),
                    row({"job:late", "9", "downloading", "created_from_confirmed_preview", "/old/root", "130"})}));
    EXPECT_EQ(rows("SELECT file_id,included,queue_order,snapshot_reason FROM job_files WHERE job_id='job:late' "
                   "ORDER BY queue_order;"),
              (Rows{row({"l2", "1", "1", "confirmed_inventory_snapshot"}),
                    row({"l1", "0", "2", "manager_confirmed_inventory_exclusion"}),
                    row({"l0", "1", "3", "manager_confirmed_format_extension"}),
                    row({"l3", "1", "4", "manager_confirmed_format_extension"})}));
    EXPECT_EQ(rows("SELECT file_id,queue_order FROM job_files WHERE job_id='job:early' ORDER BY queue_order;"),
              (Rows{row({"e3", "1"}), row({"e6", "2"}), row({"e5", "3"}), row({"e4", "4"}), row({"e1", "5"})}))
        << "a job that has not started gets its whole snapshot rebuilt";
}

TEST_F(ConfirmTest, ConfirmationNeedsAPreviewWithEligibleFiles) {
    // Checks the kind of error and not just its type, since each refusal here throws the same
    // class for a different cause.
    const auto expectRefusal = [&](QueuePreparationError::Kind kind) {
        try {
            store_->confirmQueuePreview();
            ADD_FAILURE() << "confirmed";
        } catch (const QueuePreparationError& error) {
            EXPECT_EQ(error.kind(), kind);
        }
    };
    expectRefusal(QueuePreparationError::Kind::previewMissing);
    // This preview is complete and readable but offers no eligible files. It is refused in the
    // same way as a missing one, unlike damaged JSON, which fails as an error of its own.
    db_->exec("INSERT INTO app_settings(key,value_json,updated_at) VALUES('queue_preview',"
              "'{\"generatedAt\":0,\"eligibleProjects\":0,\"eligibleFiles\":0,\"eligibleBytes\":0,"
              "\"excludedProjects\":0,\"excludedFiles\":0,\"excludedBytes\":0,\"exclusionReasons\":{}}','x');");
    expectRefusal(QueuePreparationError::Kind::previewMissing);

    store_->prepareQueuePreview(true);
    // The files change after the preview was stored. Confirmation looks at the present state of
    // the files rather than the saved counts, finds nothing left to queue and refuses before any
    // job is made.
    db_->exec("UPDATE files SET verification_state='verified';");
    expectRefusal(QueuePreparationError::Kind::destinationMissing);
    EXPECT_EQ(value("SELECT count(*) FROM jobs;"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM job_history WHERE event='queued';"), "0");
}

TEST_F(ConfirmTest, AFailingConfirmationWritesNothing) {
    store_->prepareQueuePreview(true);
    // RAISE(ABORT) undoes only the failing insert and leaves the transaction open. Job rows
    // already written disappear only because the store rolls the whole transaction back.
    db_->exec("CREATE TRIGGER refuse BEFORE INSERT ON audit_log WHEN NEW.event_type='queue_preview_confirmed' "
              "BEGIN SELECT RAISE(ABORT,'refused'); END;");
    EXPECT_THROW(store_->confirmQueuePreview(), StoreError);
    EXPECT_EQ(value("SELECT count(*) FROM jobs;"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM job_files;"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM job_history WHERE event='queued';"), "0");
}

// The confirmation checks the parents of its rows set-wise instead of SQLite row by row: a
// row whose parent is missing fails it whole with SQLite's own message, and the store's
// connection enforces foreign keys again afterwards.
TEST_F(ConfirmTest, RowsWithoutTheirParentsFailTheConfirmationAsSQLiteWould) {
    // Runs one confirmation that has to fail and then checks that no trace is left. The message is
    // compared exactly, because callers should not be able to tell the set-wise check from
    // SQLite's own.
    const auto expectForeignKeyFailure = [&](const std::function<void()>& confirm, const std::string& what) {
        try {
            confirm();
            ADD_FAILURE() << what << ": confirmed";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.message(), "FOREIGN KEY constraint failed") << what;
        }
        EXPECT_EQ(value("SELECT count(*) FROM jobs;"), "0") << what;
        EXPECT_EQ(value("SELECT count(*) FROM job_files;"), "0") << what;
        EXPECT_EQ(value("SELECT count(*) FROM job_history WHERE event='queued';"), "0") << what;
    };
    store_->prepareQueuePreview(true);
    // A new photo job would point at a destination row that is gone.
    db_->exec("DELETE FROM destinations WHERE id='destination:photo';");
    expectForeignKeyFailure([&] { store_->confirmQueuePreview(); }, "new job without its destination");
    // The setting belongs to a connection, so it has to be read through the store; db_ would
    // report its own value.
    EXPECT_EQ(store_->queryInt("PRAGMA foreign_keys;"), 1);
    // Besides the setting, an actual orphan row is tried, which proves that enforcement works
    // again and is not just reported as on.
    EXPECT_THROW(store_->execute("INSERT INTO job_files(job_id,file_id,included,queue_order,created_at) "
                                 "VALUES('job:none','l1',1,1,'now');"),
                 StoreError);

    // A pair whose track has no enabled destination gets no job, yet a snapshot: the body
    // refuses it with SQLite's check per row on and off alike.
    db_->exec("UPDATE destination_profiles SET enabled=0 WHERE media_track='video';");
    // With enforcement on, SQLite itself could refuse the row. With it off, only the store's own
    // check can, so the second round is the one that proves that check.
    for (const char* setting : {"PRAGMA foreign_keys=ON;", "PRAGMA foreign_keys=OFF;"}) {
        store_->execute(setting);
        expectForeignKeyFailure(
            [&] {
                // Calls the body directly with a hand-made pair, bypassing the selection that
                // would have dropped a disabled track. The file rows then name a job that was
                // never inserted.
                store_->inImmediateTransaction(
                    [&](SQLiteStore::Tx& tx) { store_->insertJobsFromPreview(tx, {{"late", MediaTrack::video}}); });
            },
            setting);
    }
}

// ---- Authorisation -------------------------------------------------------------------------

TEST_F(ConfirmTest, QueueStartFollowsTheReportAndTheManagersConfirmation) {
    // The conditions are added one at a time, each check failing for the one still absent: first
    // jobs, then a report, then a report that passed. The confirmation's audit entry is already
    // there from the step above.
    EXPECT_FALSE(store_->isQueueStartAuthorized()) << "no jobs";
    store_->prepareQueuePreview(true);
    store_->confirmQueuePreview();
    EXPECT_FALSE(store_->isQueueStartAuthorized()) << "no report";
    store_->saveAcceptanceReport(report("failed"));
    EXPECT_FALSE(store_->isQueueStartAuthorized()) << "a failed report";
    store_->saveAcceptanceReport(report("passed"));
    EXPECT_TRUE(store_->isQueueStartAuthorized());

    // The second text does say "passed" but lacks the other fields, and the third is valid JSON of
    // the wrong shape. None of them may authorise a start.
    for (const char* unreadable : {"not json", R"({"result":"passed"})", R"([1,2])"}) {
        SCOPED_TRACE(unreadable);
        RawConnection(databaseFile()).exec(std::string("UPDATE app_settings SET value_json='") + unreadable +
                                           "' WHERE key='acceptance_report';");
        // An unreadable report has to give a plain no. The outer macro turns an exception into a
        // failure of this case, and the loop still reaches the others.
        EXPECT_NO_THROW(EXPECT_FALSE(store_->isQueueStartAuthorized()));
    }

    // Puts a readable report back, so that the refusal below can come only from the changed audit
    // entry.
    store_->saveAcceptanceReport(report("passed"));
    // A confirmation counts as the manager's consent only while its autoStart is off. Flipping
    // that one value is enough to withdraw the authorisation.
    db_->exec("UPDATE audit_log SET details_json=json_set(details_json,'$.autoStart',1) "
              "WHERE event_type='queue_preview_confirmed';");
    EXPECT_FALSE(store_->isQueueStartAuthorized()) << "a confirmation that started automatically";
    // This event is a second way to authorise, with autoStart false as well. It takes effect while
    // the altered confirmation is still in the log.
    db_->exec("INSERT INTO audit_log(timestamp,actor,event_type,entity_type,details_json) VALUES(datetime('now'),"
              "'manager','mass_queue_authorized','queue',json_object('projectCount',1,'autoStart',false,"
              "'cloudMutation',false));");
    EXPECT_TRUE(store_->isQueueStartAuthorized()) << "the self-test's authorisation";
    // The file rows go before the jobs they belong to. The report and the authorisation remain, so
    // the refusal that follows is due to the empty queue alone.
    db_->exec("DELETE FROM job_files; DELETE FROM jobs;");
    EXPECT_FALSE(store_->isQueueStartAuthorized()) << "no jobs any more";
}

// ---- Oldest first --------------------------------------------------------------------------

TEST_F(QueuePlanTest, OldestFirstQueuesKeptRowsOnTheNewestLegacyDestination) {
    // The older row is inserted first and the newer one second; the jobs must name NEW, the one
    // with the later timestamp.
    test::seedDestinationRow(*db_, "OLD", "OLD", "/m/OLD", "2025-01-01 00:00:00");
    test::seedDestinationRow(*db_, "NEW", "NEW", "/m/NEW", "2026-01-01 00:00:00");
    seedProjectFiles("p1", "One", std::nullopt, {video("f1", "/p1/b.mov"), video("f0", "/p1/a.mov")});
    seedProjectFiles("p2", "Two", std::nullopt, {});
    seedProjectFiles("p3", "Three", std::nullopt, {video("f3", "/p3/a.mov")});
    seedProjectFiles("p4", "Four", std::nullopt, {video("f4", "/p4/a.mov")});
    // Two rows are dropped: p2 because it has no cloud files, p4 because it is unmapped. The
    // others take positions 1 and 2 without a gap, in the order given, as the caller is expected
    // to have sorted them.
    store_->enqueueProjectsOldestFirst({
        InventoryRow{.id = "p1", .cloudFiles = 2, .status = "ready"},
        InventoryRow{.id = "p2", .cloudFiles = 0, .status = "ready"},
        InventoryRow{.id = "p4", .cloudFiles = 1, .status = kUnmapped},
        InventoryRow{.id = "p3", .cloudFiles = 1, .status = "ready"},
    });
    // Unlike confirmed jobs, these carry no recovery decision and no destination snapshot, since
    // this path uses a legacy destination row instead of a profile.
    EXPECT_EQ(rows("SELECT id,destination_id,queue_position,state,media_track,recovery_decision,"
                   "destination_volume_uuid_snapshot FROM jobs ORDER BY queue_position;"),
              (Rows{row({"job:p1", "NEW", "1", "queued", "video", "NULL", "NULL"}),
                    row({"job:p3", "NEW", "2", "queued", "video", "NULL", "NULL"})}));
    // f1 was seeded first but f0 has the earlier path, so the files of p1 are ordered by path here
    // too.
    EXPECT_EQ(rows("SELECT job_id,file_id,queue_order FROM job_files ORDER BY job_id,queue_order;"),
              (Rows{row({"job:p1", "f0", "1"}), row({"job:p1", "f1", "2"}), row({"job:p3", "f3", "1"})}));
    EXPECT_EQ(value("SELECT group_concat(reason) FROM job_history WHERE event='queued';"), "oldest_first,oldest_first");
    // This path writes job history but no audit entry, so it cannot count as a confirmation by the
    // manager.
    EXPECT_EQ(value("SELECT count(*) FROM audit_log;"), "0");

    // Again, reversed: only the positions change.
    store_->enqueueProjectsOldestFirst({InventoryRow{.id = "p3", .cloudFiles = 1, .status = "ready"},
                                        InventoryRow{.id = "p1", .cloudFiles = 2, .status = "ready"}});
    // The same two job ids come back in reverse order. Queuing a project again moves its job
    // instead of adding a second one.
    EXPECT_EQ(value("SELECT group_concat(id) FROM (SELECT id FROM jobs ORDER BY queue_position);"), "job:p3,job:p1");
}

TEST_F(QueuePlanTest, OldestFirstWithoutLegacyDestinationRefusesAndWritesNothing) {
    seedProjectFiles("p1", "One", std::nullopt, {video("f1", "/p1/a.mov")});
    try {
        store_->enqueueProjectsOldestFirst({InventoryRow{.id = "p1", .cloudFiles = 1, .status = "ready"}});
        FAIL() << "queued without a destination";
    } catch (const QueuePreparationError& error) {
        EXPECT_EQ(error.kind(), QueuePreparationError::Kind::destinationMissing);
    }
    // The whole history can be expected empty here because this test never records an inventory;
    // the tests built on ConfirmTest have to filter for queued events.
    EXPECT_EQ(value("SELECT count(*) FROM jobs;"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM job_history;"), "0");
}

// ---- Catalog coverage ---------------------------------------------------------------------

TEST_F(QueuePlanTest, CatalogCopiesCoverProjectsByKeyCountsAndSticker) {
    struct Case {
        const char* name;
        const char* sticker;
        bool retired;
        const char* catalogName;
        long long files;
        long long bytes;
        bool covered;
    };
    // The project holds 2 photo files of 300 bytes in total. A catalog copy covers it when the key
    // matches, its file count and bytes are at least that high, the sticker does not name the
    // other track and the disk is not retired. More is fine, as 5 files and 500 bytes show; 1 file
    // or 299 bytes is not.
    const std::vector<Case> cases = {
        {"same key, counts and photo sticker", "07 photo", false, "2024-05-01 свадьба", 2, 300, true},
        {"one file fewer in the catalog", "07 photo", false, "2024-05-01 свадьба", 1, 300, false},
        {"fewer bytes in the catalog", "07 photo", false, "2024-05-01 свадьба", 2, 299, false},
        {"sticker of the other track", "07 video", false, "2024-05-01 свадьба", 2, 300, false},
        {"sticker without a track word", "07", false, "2024-05-01 свадьба", 2, 300, true},
        {"retired disk", "07 photo", true, "2024-05-01 свадьба", 2, 300, false},
        {"named after the archive folder", "07 photo", false, "Folder On Disk", 5, 500, true},
        {"another project", "07 photo", false, "2024-05-02 свадьба", 2, 300, false},
    };
    // Title and catalog name differ in separators and in the case of a Cyrillic letter, so the
    // match depends on folding that goes beyond ASCII.
    seedProjectFiles("P", "2024.05.01 Свадьба", std::nullopt, {photo("p1", "/P/a.jpg", 100), photo("p2", "/P/b.jpg", 200)});
    // Gives the project a second name to be found by. It differs from the catalog's "Folder On
    // Disk" only in case, so it has to go through the same key folding as the title.
    db_->exec("UPDATE projects SET archive_folder_name='folder on disk' WHERE id='P';");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db_->exec("DELETE FROM catalog_known_projects; DELETE FROM catalog_known_volumes;");
        test::seedCatalogVolume(*db_, "CAT", std::string(c.sticker), c.retired);
        Statement insert(db_->handle(),
                         "INSERT INTO catalog_known_projects(volume_uuid,name,match_key,file_count,total_bytes) "
                         "VALUES('CAT',?1,?2,?3,?4);");
        // The key is computed from the name with the shared function, so each row is consistent in
        // itself and a mismatch can come only from the names being compared.
        insert.bindText(1, c.catalogName).bindText(2, catalogMatchKey(c.catalogName)).bindInt(3, c.files).bindInt(4, c.bytes);
        insert.run();
        // The table must be rebuilt and not added to. The first case leaves a covered row, and the
        // second expects none for the same project and disk.
        store_->refreshCatalogCoveredProjects();
        EXPECT_EQ(rows("SELECT project_id,media_track,volume_uuid,sticker_number FROM catalog_covered_projects;"),
                  c.covered ? Rows{row({"P", "photo", "CAT", c.sticker})} : Rows{});
    }
    db_->exec("DELETE FROM catalog_known_projects;");
    store_->refreshCatalogCoveredProjects();
    EXPECT_EQ(value("SELECT count(*) FROM catalog_covered_projects;"), "0") << "no catalog projects, nothing covered";
}

}  // namespace
}  // namespace vandrel
