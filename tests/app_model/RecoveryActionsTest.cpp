// Queue recovery on a seeded database: the exact-replacement search and its three outcomes,
// the capacity fill, and the throttled catalog reload.
#include "AppModelTestSupport.h"
#include "model/DisplayTexts.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

// Works on a real database file through two connections: the model's engine acts through its
// store, and the tests seed and inspect tables with plain SQL.
class RecoveryActionsTest : public AppModelTest {
protected:
    // The schema must exist before a test inserts rows, so the store is migrated here and not left
    // to the model. The raw connection opened afterwards belongs to the fixture and outlives the
    // returned model unless a test resets it.
    std::unique_ptr<AppModel> migratedModel() {
        auto model = makeModel();
        model->core->core()->store().migrate();
        db_ = std::make_unique<RawConnection>(databaseFile());
        return model;
    }
    // A failed job of `track` whose file "/P/A001.mov" (size 100, hash c…c) failed for
    // `decision`, with the named cloud files of the same bytes in the last completed
    // inventory of its project.
    void seedFailedJob(const std::string& id, MediaTrack track, const std::string& decision,
                       const std::vector<std::string>& successorNames) {
        const std::string project = "project:" + id, source = "src:" + id, raw(rawValue(track));
        // The failed file and its successors share this hash and the size 100, so they count as
        // the same bytes; only name and revision tell them apart.
        const std::string hash(64, 'c');
        // The destination and the scan session are shared, so OR IGNORE lets several jobs be
        // seeded side by side. All other rows carry the job's id in their keys. The values are put
        // into the SQL text as they are, so ids, names and decisions must not contain a single
        // quote.
        db_->exec("INSERT OR IGNORE INTO destinations(id,volume_uuid,expected_mount_point,security_bookmark,filesystem,"
                  "safety_reserve_bytes) VALUES('dest','UUID-1','/media/test/Archive',X'00','ext4',0);"
                  "INSERT OR IGNORE INTO inventory_ingest_sessions(id,configuration_fingerprint,state,started_at,"
                  "updated_at) VALUES('s1','scan-v1:x','completed','2026-01-01 00:00:00','2026-01-01 00:00:00');"
                  "INSERT INTO projects(id,title,mapping_status,media_profile_id,created_at,updated_at) VALUES('" +
                  project + "','" + id + "','mapped','video_raw','2026-01-01 00:00:00','2026-01-01 00:00:00');"
                  "INSERT INTO sources(id,project_id,root_kind,canonical_path,display_path) VALUES('" + source + "','" +
                  project + "','folder','/p','/P');"
                  "INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,updated_at,media_track,"
                  "current_file_id,recovery_decision) VALUES('" + id + "','" + project +
                  "','dest',1,0,'failed_needs_attention','2026-01-01 00:00:00','" + raw + "','old:" + id + "','" +
                  decision + "');"
                  "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,"
                  "size,local_relative_path,included,verification_state,media_track) VALUES('old:" + id + "','" +
                  project + "','" + source + "','old:" + id + "','/p/a001.mov','/P/A001.mov','r1','" + hash +
                  "',100,'A001.mov',1,'failed_needs_attention','" + raw + "');"
                  "INSERT INTO job_files(job_id,file_id,included,queue_order,created_at,media_track) VALUES('" + id +
                  "','old:" + id + "',1,0,'2026-01-01 00:00:00','" + raw + "');");
        // Each successor is written twice: as a known file of the project, and as an entry of the
        // completed scan 's1'. The index in its id keeps two successors apart even when their
        // names differ only in case.
        for (std::size_t i = 0; i < successorNames.size(); ++i) {
            const std::string file = "new:" + id + ":" + std::to_string(i), name = successorNames[i];
            db_->exec("INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,"
                      "content_hash,size,local_relative_path,included,verification_state,media_track) VALUES('" +
                      file + "','" + project + "','" + source + "','" + file + "','/p/" + name + "','/P/" + name +
                      "','r2','" + hash + "',100,'" + name + "',1,'discovered','" + raw + "');"
                      "INSERT INTO inventory_staging_files(session_id,identity_key,project_id,project_title,source_id,"
                      "source_label,source_root,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
                      "relative_path,media_track,included) VALUES('s1','" + file + "','" + project + "','" + id +
                      "','" + source + "','P','/P','" + file + "','/p/" + name + "','/P/" + name + "','r2','" + hash +
                      "',100,'" + name + "','" + raw + "',1);");
        }
    }
    std::string jobState(const std::string& id) const {
        // "?" stands for a job that was not found, so a missing row fails the comparison instead
        // of matching a state by chance.
        return value("SELECT state FROM jobs WHERE id='" + id + "';").value_or("?");
    }
    // Compares the whole recorded call with its argument: "requestTrackPause:video" does not match
    // a pause of photo.
    bool called(const std::string& call) const {
        const auto all = gateway_->calls();
        return std::find(all.begin(), all.end(), call) != all.end();
    }
    std::unique_ptr<RawConnection> db_;
};

TEST_F(RecoveryActionsTest, ExactReplacementSearchOutcomes) {
    const std::string probeError = "/m/A001.mov: ffprobe exited 1";
    // A job is switched only if its decision speaks of a path or revision conflict, in English or
    // Russian, and exactly one file of the same bytes has the same name, ignoring Latin case.
    // "A001.mov" beside "a001.mov" gives two candidates, so neither is taken. A search for video
    // also switches the photo job.
    const struct {
        const char* what;
        MediaTrack jobTrack;
        std::string decision;
        std::vector<std::string> successors;
        bool probeFailure;  // the failed job's last error mentions "ffprobe"
        bool switched;
        const char* title;
        bool attention;
        bool toSources;
    } cases[] = {
        {"one successor", MediaTrack::video, "revision conflict", {"A001.mov"}, false, true, "Проблема исправлена",
         false, false},
        {"successor differs in Latin case", MediaTrack::video, "path conflict", {"a001.MOV"}, false, true,
         "Проблема исправлена", false, false},
        {"photo job switched, search for video", MediaTrack::photo, "конфликт пути", {"A001.mov"}, false, true,
         "Проблема исправлена", false, false},
        {"two candidates", MediaTrack::video, "revision conflict", {"A001.mov", "a001.mov"}, false, false,
         "Нужно свериться с Dropbox заново", true, true},
        {"same bytes, another name", MediaTrack::video, "revision conflict", {"A002.mov"}, false, false,
         "Нужно свериться с Dropbox заново", true, true},
        {"not a path conflict", MediaTrack::video, "network timeout", {"A001.mov"}, false, false,
         "Нужно свериться с Dropbox заново", true, true},
        {"nothing found, a probe failure shown", MediaTrack::video, "network timeout", {}, true, false,
         "Замена не нужна: файл повреждён в самом Dropbox", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = migratedModel();
        seedFailedJob("job:x", c.jobTrack, c.decision, c.successors);
        if (c.probeFailure)  // read by the search's own queue refresh
            db_->exec("INSERT INTO job_history(job_id,event,timestamp,reason) VALUES('job:x','failed_needs_attention',"
                      "datetime('now'),'" + probeError + "');");
        // Always searches for video, whatever track the job has; the photo row depends on this
        // difference.
        model->findExactReplacementInDropbox(MediaTrack::video);
        // Checked before the event loop runs: the flag and the title are set during the call
        // itself, not when the search begins its work.
        EXPECT_TRUE(model->queueRecoveryInFlight());
        EXPECT_EQ(model->activityTitle(), "Ищем точную замену файла в Dropbox…");
        settle(*model);
        EXPECT_FALSE(model->queueRecoveryInFlight());
        EXPECT_EQ(model->activityTitle(), c.title);
        EXPECT_EQ(model->activityNeedsAttention(), c.attention);
        // Full progress marks success only; both other outcomes leave the progress empty.
        EXPECT_EQ(model->activityProgress(), c.switched ? std::optional<double>(1.0) : std::nullopt);
        // The user is sent to the sources only when a new comparison with Dropbox could help. A
        // file damaged in Dropbox itself leaves the screen where it was.
        EXPECT_EQ(model->selection(), c.toSources ? SidebarSection::sources : SidebarSection::overview);
        // A switched job is queued again, and paused with its track when that is the searched one.
        const char* switchedState = c.jobTrack == MediaTrack::video ? "paused" : "queued";
        // The switched photo job stays "queued" because the pause goes to the searched video
        // track; a switched video job ends as "paused".
        EXPECT_EQ(jobState("job:x"), c.switched ? switchedState : "failed_needs_attention");
        EXPECT_EQ(called("requestTrackPause:video"), c.switched);
        EXPECT_FALSE(called("requestTrackPause:photo"));
        // Only the searched track is paused: its control and its stored setting.
        auto& engine = *model->core->core();
        EXPECT_EQ(engine.transferControl(MediaTrack::video).pauseRequested(), c.switched);
        EXPECT_FALSE(engine.transferControl(MediaTrack::photo).pauseRequested());
        // The row is there even when nothing was switched, so the expected value is "0" and not an
        // absent one.
        EXPECT_EQ(value("SELECT paused FROM track_settings WHERE media_track='video';"),
                  c.switched ? std::optional<std::string>("1") : std::optional<std::string>("0"));
        EXPECT_TRUE(called("loadQueueSnapshots"));  // the queue refreshed
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        // Every case seeds the same job id, so the database must be gone before the next one. The
        // model and the raw connection are closed first, then the file is removed with SQLite's
        // two side files. Removing a file that does not exist is no error here.
        model.reset();
        db_.reset();
        std::filesystem::remove(databaseFile());
        std::filesystem::remove(databaseFile().string() + "-wal");
        std::filesystem::remove(databaseFile().string() + "-shm");
    }
}

TEST_F(RecoveryActionsTest, AFailedSearchShowsTheRewrittenErrorAndClearsTheFlag) {
    auto model = migratedModel();
    // Contains two phrases that the display text replaces: "conflict" becomes "конфликт пути" and
    // "Request ID" becomes "ID запроса". The words around them stay as they are.
    const StoreError error(StoreError::Kind::execute, "conflict in Request ID: 9");
    gateway_->fail("rebindExactContentSuccessors", std::make_exception_ptr(error));
    model->findExactReplacementInDropbox(MediaTrack::video);
    settle(*model);
    const std::string shown = userFacingErrorText(error.what(), false);
    // Checks the rewritten words themselves. The comparisons below use the same function as the
    // model and would also hold if it changed nothing.
    EXPECT_NE(shown.find("конфликт пути in ID запроса: 9"), std::string::npos);
    EXPECT_EQ(model->errorMessage(), shown);
    EXPECT_EQ(model->activityTitle(), "Безопасное восстановление не выполнено");
    EXPECT_EQ(model->activityDetail(), shown);
    EXPECT_TRUE(model->activityNeedsAttention());
    // The flag must fall on the failure path too, not just after a completed search.
    EXPECT_FALSE(model->queueRecoveryInFlight());
    EXPECT_FALSE(called("loadQueueSnapshots"));  // no refresh after the failure
}

// The fill changes only the order: started jobs stay in front, the chosen ones follow in the order
// of the suggestion, and the rest keep their sequence behind them.
TEST_F(RecoveryActionsTest, CapacityFillMovesTheChosenProjectsBehindTheStartedOnes) {
    auto model = migratedModel();
    auto& store = model->core->core()->store();
    // The jobs below are seeded for "destination:video", so the profile of the video track is
    // stored before them.
    store.saveDestinationProfile(testProfile(MediaTrack::video, "VOL-V", "/media/u/VOL-V/RAW VIDEO"));
    const struct {
        const char* id;
        const char* title;
        const char* state;
        long long position;
    } jobs[] = {{"job:active", "Active", "downloading", 2}, {"job:a", "Alpha", "queued", 3},
                {"job:b", "Bravo", "queued", 4},           {"job:c", "Charlie", "queued", 5},
                {"job:d", "Delta", "queued", 6}};
    for (const auto& j : jobs) {
        // Drops the four characters of "job:", so "job:a" belongs to project "a".
        const std::string project = std::string(j.id).substr(4);
        seedProject(*db_, {.id = project, .title = j.title});
        seedJob(*db_, {.id = j.id, .projectID = project, .state = j.state, .queuePosition = j.position,
                       .destinationID = "destination:video"});
    }
    // Gives the active job a start time besides its downloading state, so it counts as started and
    // has to keep its place.
    db_->exec("UPDATE jobs SET started_at='2026-05-01 10:00:00' WHERE id='job:active';");
    PendingCapacityFill fill;
    fill.track = MediaTrack::video;
    // Despite the field's name these are the ids of jobs, as seeded above. Their order differs
    // from the queue's b, c, d, so the result shows whose order wins. The titles are in the same
    // order and appear in the detail text.
    fill.suggestion.projectIDs = {"job:d", "job:b", "job:c"};
    fill.suggestion.projectTitles = {"Delta", "Bravo", "Charlie"};
    model->setPendingCapacityFill(fill);
    model->fillRemainingDiskCapacity();
    // Cleared during the call, before the event loop runs. That is why the second press finds no
    // suggestion and cannot move the jobs twice.
    EXPECT_EQ(model->pendingCapacityFill(), std::nullopt);
    model->fillRemainingDiskCapacity();  // a second press finds nothing
    settle(*model);
    std::vector<std::string> order;
    for (const auto& job : rows("SELECT id FROM jobs WHERE media_track='video' ORDER BY queue_position;"))
        order.push_back(job.at(0).value_or(""));
    // From active, a, b, c, d and the suggestion d, b, c: active keeps the front, the three chosen
    // jobs follow in suggested order, and "a" drops to the end although it was second.
    EXPECT_EQ(order, (std::vector<std::string>{"job:active", "job:d", "job:b", "job:c", "job:a"}));
    EXPECT_EQ(model->activityTitle(), "Дописываем в остаток диска");
    EXPECT_EQ(model->activityDetail(),
              "Встали вперёд: Delta, Bravo, Charlie. Начатые съёмки остаются первыми, остальной порядок не изменился.");
    EXPECT_EQ(model->activityProgress(), 1.0);
    EXPECT_TRUE(called("loadQueueSnapshots"));  // the queue refreshed

    // A started project is refused with the store's text, unchanged; no activity.
    fill.suggestion.projectIDs = {"job:active"};
    fill.suggestion.projectTitles = {"Active"};
    // A marker activity: if the refused fill announced anything, this title would be gone.
    model->setActivity("before", "", std::nullopt, false);
    model->setPendingCapacityFill(fill);
    model->fillRemainingDiskCapacity();
    settle(*model);
    // The store's error text as it stands.
    EXPECT_EQ(model->errorMessage(),
              StoreError::execute("Capacity fill contains a started or ineligible project.").what());
    EXPECT_EQ(model->activityTitle(), "before");
    // The suggestion is used up by the press even when the store refuses it, so the user cannot
    // send the same refused fill again.
    EXPECT_EQ(model->pendingCapacityFill(), std::nullopt);
}

// Two gates stand before a reload: at least 300 s since the last look at the stamp, then a stamp
// that differs from the one kept. The clock is moved by hand to stand just before and exactly on
// the first gate.
TEST_F(RecoveryActionsTest, CatalogListsReloadAtMostEveryFiveMinutesAndOnlyOnANewStamp) {
    auto model = migratedModel();
    // Returns running totals of the calls, so each expected pair includes the earlier ones: (2, 1)
    // means a second look that led to no reload.
    const auto looks = [&] {
        long stamp = 0, reloads = 0;
        for (const auto& call : gateway_->calls()) {
            stamp += call == "archiveIndexFingerprint";
            reloads += call == "loadArchiveVolumeListing";
        }
        return std::pair(stamp, reloads);
    };
    const auto refresh = [&] {
        QCoro::waitFor(model->refreshCatalogIfStampChanged());
        settle(*model);
    };
    // A non-null index is planted so that the null pointer after the first refresh proves that the
    // reload discarded it.
    model->catalogIndex = CatalogSearchIndex::build({});
    refresh();  // the first call always reloads, even with nothing indexed
    EXPECT_EQ(looks(), std::pair(1L, 1L));
    EXPECT_EQ(model->catalogIndex, nullptr);
    EXPECT_EQ(model->catalogScreenStamp, "0|");
    // One second short of the limit: not even the stamp is read.
    clock_->advance(299s);
    refresh();
    EXPECT_EQ(looks(), std::pair(1L, 1L));
    // Exactly 300 s is enough, so the limit is inclusive.
    clock_->advance(1s);
    refresh();  // 300 s: looks, the stamp is unchanged
    EXPECT_EQ(looks(), std::pair(2L, 1L));
    // Written straight to the tables, so the model gets no notice and can learn of the new volume
    // only from the stamp.
    seedVolume(*db_, "VOL-1", std::nullopt, "Disk 1");
    seedArchiveFile(*db_, "VOL-1", "/media/u/VOL-1", "Shoot/a.mov", 10);
    refresh();  // changed, but within 300 s of the last look
    EXPECT_EQ(looks(), std::pair(2L, 1L));
    clock_->advance(300s);
    // The stamp can still be read, but the listing that follows fails. The attempt is counted,
    // which takes the reloads to 2.
    gateway_->fail("loadArchiveVolumeListing", std::make_exception_ptr(StoreError(StoreError::Kind::execute, "locked")));
    refresh();  // a failed reload keeps the old stamp
    EXPECT_EQ(looks(), std::pair(3L, 2L));
    // Had the new stamp been kept here, the next look would find no difference and the lists would
    // stay out of date.
    EXPECT_EQ(model->catalogScreenStamp, "0|");
    gateway_->clearFailures();
    clock_->advance(300s);
    // The catalog has not changed since the failed attempt, yet the lists are loaded now, because
    // the kept stamp is still the old one.
    refresh();
    EXPECT_EQ(looks(), std::pair(4L, 3L));
    // An ASSERT guards the access to the first volume on the next line.
    ASSERT_EQ(model->archiveVolumes().size(), 1u);
    EXPECT_EQ(model->archiveVolumes()[0].volumeUUID, "VOL-1");
    EXPECT_EQ(model->archiveFolders().size(), 1u);
    EXPECT_NE(model->catalogScreenStamp, "0|");
    // The failed reload in between left no message either: this refresh does not report its errors
    // to the user.
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

// With this start mode all three actions must return without touching the model, so callers need
// no check of their own.
TEST_F(RecoveryActionsTest, WithoutAnEngineNothingChanges) {
    auto model = makeModel({"--ui-smoke"}, true);
    PendingCapacityFill fill;
    fill.suggestion.projectIDs = {"job:a"};
    model->setPendingCapacityFill(fill);
    const std::string title = model->activityTitle();
    model->findExactReplacementInDropbox(MediaTrack::video);
    model->fillRemainingDiskCapacity();
    QCoro::waitFor(model->refreshCatalogIfStampChanged());
    EXPECT_FALSE(model->queueRecoveryInFlight());
    // With an engine the press clears the suggestion at once; here it must remain, as nothing was
    // done with it.
    EXPECT_EQ(model->pendingCapacityFill(), fill);
    EXPECT_EQ(model->activityTitle(), title);
    // No look is recorded either, so the 300 s wait has not begun.
    EXPECT_EQ(model->catalogScreenCheckedAt, std::nullopt);
}

}  // namespace
}  // namespace vandrel::test
