// The start-up check over the real engine: what it publishes, its conditions, and the outcome
// of a failure of each operation it calls.
#include <QCoro/QCoroTask>
#include <QSignalSpy>

#include <algorithm>

#include "AppModelTestSupport.h"
#include "support/TempDir.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

// Distinct ids let a recorded call that ends in a volume id, such as
// "refreshJobsAfterReconciliation:" plus kPhotoVolume, show which disk it was made for.
const std::string kLegacyVolume = "1E6AC7A1-0000-4000-8000-000000000001";
const std::string kPhotoVolume = "1E6AC7A1-0000-4000-8000-000000000002";
const std::string kVideoVolume = "1E6AC7A1-0000-4000-8000-000000000003";

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// rfind with start position 0 can match at the very beginning and nowhere else, so this is a
// prefix test. It serves calls recorded as "operation:argument" when the argument does not matter.
bool startsWithAny(const std::vector<std::string>& list, const std::string& prefix) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
}

// Tests seed store_, build a model with freshModel, run the check and then compare two things:
// what the model published and which operations gateway_ recorded. A test that makes several
// models keeps one database, so whatever an earlier model or case stored is still there for the
// next one.
class BootstrapTest : public AppModelTest {
protected:
    // The check reads the desktop's autostart folder: a temporary one.
    void SetUp() override {
        AppModelTest::SetUp();
        env_.set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
    }

    // A database on which the check reaches every operation: a stored cloud token, a queue
    // the manager authorised with a job on each track, both tracks armed (continuous,
    // automatic resume), a legacy destination and both tracks' destinations on disks.
    void seedEveryStep() {
        storeToken("access-token");
        store_->saveDestinationProfile(testProfile(MediaTrack::photo, kPhotoVolume, "/media/u/photo/Photo"));
        store_->saveDestinationProfile(testProfile(MediaTrack::video, kVideoVolume, "/media/u/video/Video"));
        store_->saveDestination(testIdentity(kLegacyVolume, "/media/u/legacy/Archive"));
        RawConnection db(databaseFile());
        JobSeed job;
        job.id = "job-video";
        job.projectID = "project-1";
        // The file gives the check a non-empty inventory, without which it would not call
        // findFileDisplayPathBySize. Its size of 1000 lies outside the range that call looks for,
        // and ConditionsOfTheSteps relies on that to see the path cleared.
        seedQueueJob(db, job, {SeedFile{"file-1", 1000}});
        JobSeed photo;
        // The video job keeps JobSeed's own track and destination, so the photo job has to
        // override both. Leaving either out would no longer give a job on each track.
        photo.id = "job-photo";
        photo.projectID = "project-2";
        photo.mediaTrack = "photo";
        photo.destinationID = "destination:photo";
        seedQueueJob(db, photo, {SeedFile{"file-2", 1000}});
        // The authorisation shows up as a queue_preview_confirmed row in audit_log.
        // NoRepairsForAQueueTheManagerHasNotAuthorised deletes that row to withdraw it while the
        // rest of the seed stays.
        authoriseQueue(*store_, db);
        for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) store_->saveTrackSettings(track, true, true, false);
    }


    // A model on an engine of its own (each engine starts its own network monitor, here
    // offline, so that the engine resumes nothing by itself).
    // The engine's runs of the tracks the check starts do nothing here (they are the track
    // runs' own tests); the starts are recorded.
    std::unique_ptr<AppModel> freshModel() {
        // The monitor is replaced before makeModel so that the new engine starts with the offline
        // one. gateway_ can be scripted only after makeModel, because tests that make a second
        // model reset the pointer in between.
        monitor_ = std::make_shared<FakeNetworkPathMonitor>(platform::NetworkPathStatus::unsatisfied);
        auto model = makeModel();
        gateway_->scriptRunQueue([](bool, MediaTrack) {});
        // The recorder is held by the fixture so that a test can read the starts after this
        // function returns. Assigning a new one drops the previous model's record, so the starts
        // seen belong to the latest model.
        starts_ = std::make_unique<TrackStarts>(*model);
        return model;
    }
    std::unique_ptr<TrackStarts> starts_;

    // The readiness evaluation ran to its event.
    static bool reachedTheEnd(const std::vector<std::string>& calls) {
        // The event comes late in the check, so its presence separates a check that went through
        // from one that was aborted. Tests that expect a call to be absent need this, since an
        // abort would also explain the absence.
        return contains(calls, "recordApplicationEvent:application_started");
    }

    ScopedEnv env_;
};

TEST_F(BootstrapTest, WithoutAnEngineReturnsAtOnceTouchingNothing) {
    auto model = makeModel({}, /*launchMode=*/true);
    // The title and the flag are read before the check and compared afterwards, so the test holds
    // whatever values a model without an engine is constructed with.
    const std::string title = model->activityTitle();
    const bool bootstrapping = model->isBootstrapping();
    EXPECT_TRUE(runCheck(*model).empty());
    EXPECT_EQ(model->activityTitle(), title);
    EXPECT_EQ(model->isBootstrapping(), bootstrapping);
}

// Each operation of the check failing in turn: the check aborts with the error's text, or
// goes on as its table says.
TEST_F(BootstrapTest, FailureOfEachOperation) {
    // The database is seeded once for the whole table, while each row gets its own model and
    // engine. A row that stores something of its own must undo it before the next row.
    seedEveryStep();
    // aborts means the error's text is shown and neither the start event nor a track start
    // follows. goesOn ends without an error message. disconnects also ends without one, but the
    // cloud counts as not connected, so repairs and resumes are skipped. photoNotResumed reports
    // the photo track and still starts video.
    enum class Outcome { aborts, goesOn, disconnects, photoNotResumed };
    struct Row {
        std::string operation;
        Outcome outcome;
        // With 0 the first call fails; with 1 the first succeeds and the second fails. That is how
        // loadQueueSnapshots has two rows: one fails the initial read, the other the reload after
        // the repairs.
        int passing = 0;  // calls that succeed before the failing one
        // What else the row checks, after the check ended.
        std::function<void(AppModel&, const std::vector<std::string>& calls)> check = nullptr;
    };
    // A name with a suffix such as ":photo" makes the failure hit one track, so the row can also
    // show that the other track is still handled. A plain name covers operations that are read
    // once for the whole application or recorded with an argument.
    const std::vector<Row> rows = {
        {"startUp", Outcome::aborts},
        {"registerConfiguredArchiveVolumes", Outcome::goesOn},
        {"loadDropboxToken", Outcome::aborts},
        {"refreshDropboxToken", Outcome::disconnects},
        {"restoreDropboxCredentialFailures", Outcome::disconnects},
        {"loadSourceConfiguration", Outcome::aborts},
        {"loadDestinationYearGrouping", Outcome::aborts},
        {"loadRetentionFolderSelection", Outcome::aborts},
        {"loadInventoryRows", Outcome::aborts},
        {"loadAcceptanceReport", Outcome::aborts},
        {"loadPhysicalAcceptanceStatus", Outcome::aborts},
        {"findFileDisplayPathBySize", Outcome::aborts},
        {"loadDestination", Outcome::aborts},
        {"resolveDestination", Outcome::goesOn, 0,
         [](AppModel& m, const auto&) {
             // The label comes from the stored destination and survives the failure, while the URL
             // needs the disk to be resolved and therefore stays unset.
             EXPECT_EQ(m.destinationLabel(), "/media/u/legacy/Archive");
             EXPECT_EQ(m.destinationURL, std::nullopt);
         }},
        {"loadDestinationProfiles", Outcome::aborts},
        {"loadArchiveVolumes", Outcome::aborts},
        {"loadArchiveTopLevelFolders", Outcome::aborts},
        {"loadCatalogSyncSettings", Outcome::aborts},
        {"loadCatalogAccountLabel", Outcome::goesOn, 0,
         [](AppModel& m, const auto&) { EXPECT_EQ(m.catalogAccountLabel(), std::nullopt); }},
        {"loadCatalogSyncHistory", Outcome::aborts},
        {"trackOverviews", Outcome::aborts},
        {"loadReplacedVolumeUUIDs", Outcome::goesOn, 0,
         [](AppModel& m, const auto&) { EXPECT_TRUE(m.replacedVolumeUUIDs().empty()); }},
        {"completePhysicalAcceptance", Outcome::aborts},
        {"loadDestinationProfile:photo", Outcome::goesOn, 0,
         [](AppModel&, const auto& calls) {
             // The photo profile supplies the volume id to reconcile, so without it there is no
             // call for the photo disk. The prefix match then proves that the failure did not stop
             // the video track.
             EXPECT_FALSE(contains(calls, "refreshJobsAfterReconciliation:" + kPhotoVolume));
             EXPECT_TRUE(startsWithAny(calls, "refreshJobsAfterReconciliation:"));  // video's disk
             EXPECT_TRUE(contains(calls, "refreshAutomaticQueueOrder:video"));
         }},
        {"refreshJobsAfterReconciliation:" + kPhotoVolume, Outcome::goesOn, 0,
         [](AppModel&, const auto& calls) {
             // A track's order is refreshed only after its disk was reconciled. A failed
             // reconciliation skips that step for photo and leaves video untouched.
             EXPECT_FALSE(contains(calls, "refreshAutomaticQueueOrder:photo"));
             EXPECT_TRUE(contains(calls, "refreshAutomaticQueueOrder:video"));
         }},
        {"refreshAutomaticQueueOrder:photo", Outcome::goesOn, 0,
         [](AppModel&, const auto& calls) { EXPECT_TRUE(contains(calls, "refreshAutomaticQueueOrder:video")); }},
        {"loadQueueSnapshots", Outcome::aborts},
        {"loadQueueSnapshots", Outcome::aborts, 1,  // the reload after the repairs
         [](AppModel& m, const auto& calls) {
             // Two recorded calls prove that the failure hit the reload and not the first read.
             // The abort therefore comes after the two seeded jobs were already published.
             EXPECT_EQ(std::count(calls.begin(), calls.end(), "loadQueueSnapshots"), 2);
             EXPECT_EQ(m.queue().size(), 2u);  // the first read stays published
         }},
        {"loadQueueAggregateSummary", Outcome::aborts},
        {"loadQueuePreview", Outcome::aborts},
        {"loadUnqueuedBacklog:photo", Outcome::goesOn, 0,
         [](AppModel& m, const auto&) {
             // A failed count is published as zeros, not left out: at() would throw if the photo
             // entry were missing.
             EXPECT_EQ(m.queueCandidates().at(MediaTrack::photo), (QueueCandidateSummary{0, 0, 0}));
             EXPECT_EQ(m.queueCandidates().count(MediaTrack::video), 1u);
         }},
        {"isQueueStartAuthorized", Outcome::aborts},
        {"loadInventoryConfigurationStale", Outcome::aborts},
        {"loadBandwidthLimit", Outcome::aborts},
        {"loadArchiveVolumes", Outcome::aborts, 1},  // read again after volumes were forgotten
        {"loadProjectArchiveLocations", Outcome::goesOn, 0,
         [](AppModel& m, const auto&) { EXPECT_TRUE(m.projectArchiveLocations().empty()); }},
        {"loadTrackSettings:photo", Outcome::photoNotResumed, 1},  // read again by the resume
        {"loadTrackSettings:video", Outcome::aborts, 0,
         [](AppModel& m, const auto&) { EXPECT_EQ(m.continuousQueueByTrack().count(MediaTrack::video), 1u); }},
        {"requeueInterruptedJobs:photo", Outcome::goesOn, 0,
         [](AppModel&, const auto& calls) { EXPECT_TRUE(contains(calls, "retargetTrackQueueToProfile:photo")); }},
        {"retargetTrackQueueToProfile:video", Outcome::goesOn, 0,
         [](AppModel&, const auto& calls) { EXPECT_TRUE(contains(calls, "verifyFilesAlreadyOnDestination:video")); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.operation);
        const bool physical = row.operation == "completePhysicalAcceptance";
        if (physical) {  // a physical acceptance waiting for a disk that is back
            // The returned disk and the waiting status must both be in place before the model is
            // made. Together they make the check reach completePhysicalAcceptance; otherwise the
            // assertion that the operation was called would fail.
            volumes_.add({kLegacyVolume, media_ / "returned"});
            PhysicalAcceptanceStatus waiting = PhysicalAcceptanceStatus::initial();
            waiting.phase = PhysicalAcceptancePhase::waitingForDisk;
            waiting.expectedVolumeUUID = kLegacyVolume;
            waiting.expectedMountPoint = (media_ / "returned").string();
            store_->savePhysicalAcceptanceStatus(waiting);
        }
        auto model = freshModel();
        // A count of one reports that a repair changed something, which makes the check read the
        // queue and the volumes again. The loadQueueSnapshots and loadArchiveVolumes rows with one
        // passing call need that second read, as it is the one that fails.
        gateway_->scriptRepairCount("requeueInterruptedJobs:video", 1);  // the queue is read again
        gateway_->scriptRepairCount("forgetReplacedVolumes", 1);         // the volumes are read again
        // The operation's name is part of the text, so a match shows that the message came from
        // this failure. For startUp it is "Ошибка SQLite: отказ startUp": the error adds the
        // prefix and the row supplies the rest.
        const std::string text = "Ошибка SQLite: отказ " + row.operation;
        // The failure is set on the gateway that freshModel has just created, so this has to stand
        // between freshModel and runCheck.
        gateway_->fail(row.operation, std::make_exception_ptr(StoreError::execute("отказ " + row.operation)),
                       row.passing);
        const auto titles = runCheck(*model);
        const auto calls = gateway_->calls();
        // Without this guard a goesOn row would pass even if the check never called its operation.
        // The second form accepts an operation recorded with an argument after a colon.
        ASSERT_TRUE(contains(calls, row.operation) || startsWithAny(calls, row.operation + ":"));

        EXPECT_FALSE(model->isBootstrapping());
        if (row.outcome == Outcome::aborts) {
            EXPECT_EQ(model->errorMessage(), text);
            EXPECT_EQ(model->activityTitle(), "Проверка не завершена");
            EXPECT_EQ(model->activityDetail(), text);
            EXPECT_TRUE(model->activityNeedsAttention());
            EXPECT_FALSE(reachedTheEnd(calls));
            // An aborted check must not leave the recurring retry or upload work running, and
            // although both tracks are armed none may be started.
            EXPECT_FALSE(model->recurringTransientRetryTask || model->recurringCatalogUploadTask);
            EXPECT_TRUE(contains(titles, "Проверка состояния…"));
            EXPECT_TRUE(starts_->calls().empty());
        } else {
            const bool disconnected = row.outcome == Outcome::disconnects;
            // Of the outcomes that let the check finish, a failed resume is the one that leaves an
            // error message. It names the track and then carries the store's text.
            EXPECT_EQ(model->errorMessage(),
                      row.outcome == Outcome::photoNotResumed
                          ? std::optional<std::string>("Не удалось автоматически продолжить Фото: " + text)
                          : std::nullopt);
            EXPECT_TRUE(reachedTheEnd(calls));
            EXPECT_EQ(model->dropboxConnected(), !disconnected);
            EXPECT_EQ(contains(titles, "Нужно заново подключить Dropbox"), disconnected);
            // The repairs and the resume only while connected.
            EXPECT_EQ(contains(calls, "releaseMissingDropboxFiles"), !disconnected);
            // Tracks are resumed one by one, so video is expected to start even when photo could
            // not be resumed. A lost connection is what holds both back.
            EXPECT_EQ(contains(starts_->calls(), "started:video"), !disconnected);
            EXPECT_EQ(contains(starts_->calls(), "started:photo"),
                      !disconnected && row.outcome != Outcome::photoNotResumed);
        }
        if (row.check) row.check(*model, calls);

        // This row's model and engine are let go before the next row makes its own on the same
        // database.
        model.reset();
        gateway_.reset();
        if (physical) {
            // If the disk and the waiting status stayed, the following rows would also run into
            // completePhysicalAcceptance, a step their own seed does not ask for.
            volumes_.unplug(kLegacyVolume);
            store_->savePhysicalAcceptanceStatus(PhysicalAcceptanceStatus::initial());
        }
    }
}

// A failure of the track overviews after every earlier step succeeded: what those steps
// published stays, nothing later is published.
TEST_F(BootstrapTest, AnAbortKeepsWhatWasPublishedBefore) {
    seedEveryStep();
    auto model = freshModel();
    // The track overviews are read after the destinations and inventory but before the queue, so
    // failing here leaves published and unpublished state to compare in one run.
    gateway_->fail("trackOverviews", std::make_exception_ptr(StoreError::execute("нет обзора")));
    runCheck(*model);
    EXPECT_EQ(model->errorMessage(), "Ошибка SQLite: нет обзора");
    EXPECT_TRUE(model->dropboxConnected());
    EXPECT_EQ(model->destinationLabel(), "/media/u/legacy/Archive");
    EXPECT_EQ(model->destinationProfiles().size(), 2u);
    EXPECT_FALSE(model->inventory().empty());
    EXPECT_NE(model->recovery().message, "Recovery ещё не запускался");
    // Later steps did not run.
    EXPECT_TRUE(model->queue().empty());
    // The seeded queue is authorised in the database, so false here shows that the step which
    // reads the authorisation was never reached.
    EXPECT_FALSE(model->managerQueueAuthorized());
    EXPECT_TRUE(model->trackQueueOverviews().empty());
}

TEST_F(BootstrapTest, ACheckCallsEveryStepInOrderAndResumesTheArmedTracks) {
    seedEveryStep();
    auto model = freshModel();
    const auto titles = runCheck(*model);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    // Photo is resumed before video, and the exact list also rules out a track being started
    // twice.
    EXPECT_EQ(starts_->calls(), (std::vector<std::string>{"started:photo", "started:video"}));
    // The readiness line, then the resumed tracks' run.
    const auto ready = std::find(titles.begin(), titles.end(), "Готово к анализу");
    ASSERT_NE(ready, titles.end());
    // Both assertions stop the test before ready + 1 is dereferenced, which would be invalid if
    // the readiness line were missing or were the last title.
    ASSERT_NE(ready + 1, titles.end());
    EXPECT_EQ(*(ready + 1), "Очередь работает");
    EXPECT_TRUE(model->managerQueueAuthorized());
    EXPECT_EQ(model->queue().size(), 2u);
    EXPECT_TRUE(model->continuousQueueByTrack().at(MediaTrack::video));
    EXPECT_TRUE(model->continuousQueueEnabled());
    EXPECT_TRUE(model->continuousQueueByTrack().at(MediaTrack::photo));
    // The calls in order of the steps (the first of each operation).
    const auto calls = gateway_->calls();
    // The list is matched as a subsequence: other calls may lie between two entries, but the
    // entries may not change places. loadTrackSettings stands in it twice per track, first for the
    // published flags and again for the resume.
    const std::vector<std::string> order = {
        "startUp", "registerConfiguredArchiveVolumes", "loadDropboxToken", "refreshDropboxToken",
        "restoreDropboxCredentialFailures", "loadSourceConfiguration", "loadDestinationYearGrouping",
        "loadRetentionFolderSelection", "loadInventoryRows", "loadAcceptanceReport",
        "loadPhysicalAcceptanceStatus", "findFileDisplayPathBySize", "loadDestination", "resolveDestination",
        "loadDestinationProfiles", "loadArchiveVolumes", "loadArchiveTopLevelFolders", "loadCatalogSyncSettings",
        "loadCatalogAccountLabel", "loadCatalogSyncHistory", "trackOverviews", "loadReplacedVolumeUUIDs",
        "loadDestinationProfile:photo", "loadDestinationProfile:video", "loadQueueSnapshots",
        "persistPendingETAEstimates", "loadQueueAggregateSummary", "loadQueuePreview", "loadUnqueuedBacklog:photo",
        "loadUnqueuedBacklog:video", "isQueueStartAuthorized", "setManagerQueueAuthorized",
        "loadInventoryConfigurationStale", "loadBandwidthLimit", "autoResume", "continuousQueueEnabled:photo",
        "loadTrackSettings:photo", "loadTrackSettings:video", "releaseMissingDropboxFiles",
        "requeueInterruptedJobs:photo", "retargetTrackQueueToProfile:photo", "verifyFilesAlreadyOnDestination:photo",
        "requeueInterruptedJobs:video", "retargetTrackQueueToProfile:video", "verifyFilesAlreadyOnDestination:video",
        "requeueCompletedJobsWithNewFiles", "forgetReplacedVolumes", "mountedVolumeUUIDs",
        "loadTrackSettings:photo", "loadTrackSettings:video"};
    // The start event is written on a worker without being awaited, so the resume's reads may
    // reach the gateway before it: it is looked for, not placed.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "recordApplicationEvent:application_started"), calls.end());
    // Each search starts at the previous match, not after it, so the same name twice in a row
    // would match one call twice. Repeated names here have others between them: with calls A, B, A
    // the order A, B, A is found at 0, 1 and 2, so the second A has to be a later call.
    std::size_t at = 0;
    for (const auto& call : order) {
        const auto it = std::find(calls.begin() + static_cast<std::ptrdiff_t>(at), calls.end(), call);
        ASSERT_NE(it, calls.end()) << call << " missing or out of order";
        at = static_cast<std::size_t>(it - calls.begin());
    }
}

// Step conditions on what the database holds.
TEST_F(BootstrapTest, ConditionsOfTheSteps) {
    {
        // This block has to run before seedEveryStep, because it needs a database with no token,
        // destination or inventory.
        SCOPED_TRACE("empty inventory keeps the fixture path; no stale flag");
        auto model = freshModel();
        // A path set beforehand tells the two cases apart: with an empty inventory it is kept, and
        // in the second block, where files exist but none fits, it is replaced by an empty one.
        model->setAcceptanceRemotePath("/kept.mov");
        runCheck(*model);
        EXPECT_EQ(model->acceptanceRemotePath(), "/kept.mov");
        EXPECT_FALSE(contains(gateway_->calls(), "findFileDisplayPathBySize"));
        EXPECT_FALSE(model->inventoryConfigurationStale());
        EXPECT_EQ(model->queuePreparationError(), std::nullopt);
        EXPECT_TRUE(model->yearGroupingEnabled());
        EXPECT_FALSE(model->dropboxConnected());
        EXPECT_FALSE(contains(gateway_->calls(), "refreshDropboxToken"));
        EXPECT_FALSE(contains(gateway_->calls(), "releaseMissingDropboxFiles"));
        // No destination: the labels stay as constructed, no track has a disk to reconcile.
        EXPECT_EQ(model->destinationLabel(), "Не выбрана");
        EXPECT_FALSE(startsWithAny(gateway_->calls(), "refreshJobsAfterReconciliation"));
        gateway_.reset();
    }
    seedEveryStep();
    // Grouping is on when nothing is stored, as the first block shows. Storing false makes the
    // second block prove that the value was really read.
    store_->saveDestinationYearGrouping(false);
    RawConnection(databaseFile())
        .exec("INSERT OR REPLACE INTO app_settings(key,value_json,updated_at) "
              "VALUES('inventory_configuration_stale','{\"stale\":true}',datetime('now'));");
    {
        SCOPED_TRACE("inventory without a file in the fixture range; stale flag; grouping off");
        auto model = freshModel();
        model->setAcceptanceRemotePath("/kept.mov");
        runCheck(*model);
        EXPECT_EQ(model->acceptanceRemotePath(), "");
        EXPECT_TRUE(model->inventoryConfigurationStale());
        // The stale flag also fills the preparation error with advice for the user; in the first
        // block, without the flag, that error is unset.
        EXPECT_EQ(model->queuePreparationError(),
                  "Список папок Dropbox изменился с прошлой проверки. Очередь сохранена. Чтобы новые съёмки попали "
                  "в план, нажмите «Свериться с Dropbox заново»: приложение заново прочитает список файлов в "
                  "Dropbox и сверит его с диском. На диск ничего не пишется и ничего не скачивается.");
        EXPECT_FALSE(model->yearGroupingEnabled());
        EXPECT_TRUE(contains(gateway_->calls(), "findDuplicateProjectFolders"));  // the groups reloaded
    }
}

// The start-up repairs need a queue the manager authorised as well as a connected cloud:
// connected, with the authorisation gone, none of them runs.
TEST_F(BootstrapTest, NoRepairsForAQueueTheManagerHasNotAuthorised) {
    seedEveryStep();
    // The token, the jobs and the armed tracks stay as seeded, so the missing authorisation is the
    // one difference from a check that runs the repairs.
    RawConnection(databaseFile()).exec("DELETE FROM audit_log WHERE event_type='queue_preview_confirmed';");
    auto model = freshModel();
    runCheck(*model);
    const auto calls = gateway_->calls();
    // The check must have reached its end, or the absent repairs below could be the result of an
    // abort.
    EXPECT_TRUE(reachedTheEnd(calls));
    EXPECT_TRUE(model->dropboxConnected());
    EXPECT_FALSE(model->managerQueueAuthorized());
    for (const char* repair : {"releaseMissingDropboxFiles", "requeueInterruptedJobs:photo",
                               "retargetTrackQueueToProfile:video", "verifyFilesAlreadyOnDestination:video",
                               "requeueCompletedJobsWithNewFiles"})
        EXPECT_FALSE(contains(calls, repair)) << repair;
}

// The sign-in restore: jobs that failed on an expired sign-in go back to the queue and say so;
// with none restored the activity stays "Проверка состояния…".
TEST_F(BootstrapTest, SignInRestoreShowsTheJobsItRestored) {
    seedEveryStep();
    {
        SCOPED_TRACE("nothing to restore");
        auto model = freshModel();
        const auto titles = runCheck(*model);
        EXPECT_TRUE(model->dropboxConnected());
        EXPECT_EQ(titles.front(), "Проверка состояния…");
        EXPECT_FALSE(contains(titles, "Dropbox подключён — очередь восстановлена"));
        gateway_.reset();
    }
    RawConnection db(databaseFile());
    // Two jobs are added after the first case has run, so that case sees no failed job and this
    // one has a known number to restore.
    for (const char* id : {"job-expired-1", "job-expired-2"}) {
        JobSeed job;
        job.id = id;
        job.projectID = std::string("project-") + id;
        job.state = "failed_needs_attention";
        seedQueueJob(db, job, {SeedFile{std::string("file-") + id, 100}});
        // The failed state alone does not tell why a job stopped. The recovery_decision text marks
        // it as failed on the expired sign-in, which is what the restore looks for.
        db.exec(std::string("UPDATE jobs SET recovery_decision='Dropbox-сессия истекла или отозвана' WHERE id='") + id +
                "';");
    }
    auto model = freshModel();
    // Later steps replace the activity, so it is captured while the check runs. Title and detail
    // are read together when the detail changes, which means the title must already be set by then
    // for the pair to match.
    std::vector<std::pair<std::string, std::string>> shown;
    QObject::connect(model.get(), &AppModel::activityDetailChanged, model.get(),
                     [&] { shown.emplace_back(model->activityTitle(), model->activityDetail()); });
    runCheck(*model);
    EXPECT_TRUE(std::find(shown.begin(), shown.end(),
                          std::pair<std::string, std::string>(
                              "Dropbox подключён — очередь восстановлена",
                              "Задач восстановлено: 2. Продолжение начнётся с сохранённого checkpoint.")) != shown.end());
    EXPECT_EQ(value("SELECT count(*) FROM jobs WHERE state='failed_needs_attention'"), "0");
}

// The archive track chosen on the first launch, once per installation.
TEST_F(BootstrapTest, FirstLaunchTrackChoice) {
    // Photo is chosen only when a photo disk is the sole sign of use. No destination at all gives
    // video, and so does a photo disk once a video job is in the queue.
    enum class Seed { nothing, photoDisk, videoDisk, photoDiskAndVideoJob };
    const struct {
        const char* what;
        Seed seed;
        MediaTrack chosen;
    } cases[] = {
        {"no destination", Seed::nothing, MediaTrack::video},
        {"only a photo disk, empty queue", Seed::photoDisk, MediaTrack::photo},
        {"a video disk", Seed::videoDisk, MediaTrack::video},
        {"a photo disk and a video job", Seed::photoDiskAndVideoJob, MediaTrack::video},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection db(databaseFile());
        // Leftovers would decide the next case: the photo profile saved for the second case would
        // still be there in the third, which is meant to have a video disk alone.
        db.exec("DELETE FROM job_files; DELETE FROM jobs; DELETE FROM destination_profiles;");
        // True for photoDisk and photoDiskAndVideoJob, the two cases that need a photo profile.
        if (c.seed != Seed::nothing && c.seed != Seed::videoDisk)
            store_->saveDestinationProfile(testProfile(MediaTrack::photo, kPhotoVolume, "/media/u/photo/Photo"));
        if (c.seed == Seed::videoDisk)
            store_->saveDestinationProfile(testProfile(MediaTrack::video, kVideoVolume, "/media/u/video/Video"));
        if (c.seed == Seed::photoDiskAndVideoJob) {
            JobSeed job;
            job.id = "job-choice";
            job.projectID = "project-choice";
            seedQueueJob(db, job, {SeedFile{"file-choice", 100}});
        }
        // The stored flag is what makes a launch count as a later one. Without removing it the
        // first case's choice would stop the others from choosing.
        defaults_->remove("selectedArchiveTrackChosen");
        defaults_->remove("selectedArchiveTrack");
        auto model = freshModel();
        // Starting from the opposite track makes the choice visible; a check that chose nothing
        // would leave the wrong track selected.
        model->setSelectedArchiveTrack(c.chosen == MediaTrack::video ? MediaTrack::photo : MediaTrack::video);
        runCheck(*model);
        // Pending writes are flushed before defaults_ is read directly, or the two stored values
        // might not be there yet.
        model->defaultsWriter().flush();
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        EXPECT_EQ(model->selectedArchiveTrack(), c.chosen);
        EXPECT_EQ(defaults_->flag("selectedArchiveTrackChosen"), true);
        EXPECT_EQ(defaults_->string("selectedArchiveTrack"), std::string(rawValue(c.chosen)));

        // A second launch never changes the selection.
        model.reset();
        gateway_.reset();
        auto again = freshModel();
        const MediaTrack other = c.chosen == MediaTrack::video ? MediaTrack::photo : MediaTrack::video;
        // The opposite of what the rule would pick is selected, and the database is unchanged, so
        // a check that chose again would switch it back and fail the comparison.
        again->setSelectedArchiveTrack(other);
        runCheck(*again);
        EXPECT_EQ(again->selectedArchiveTrack(), other);
        again.reset();
        gateway_.reset();
    }
}

}  // namespace
}  // namespace vandrel::test
