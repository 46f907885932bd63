// Construction: the four start states, the launch modes' adjustments, the value switches and
// the queue-smoke sample.
#include <fstream>

#include "AppModelTestSupport.h"

namespace vandrel::test {
namespace {

// The start texts belong to a model that opens its engine; the isolated ones to the modes that run
// without it. The tables below rely on this split, and the test of an unopenable database reuses
// the start title.
constexpr const char* kStartTitle = "Запуск программы…";
constexpr const char* kStartDetail = "Проверяем сохранённые настройки, диск и незавершённые операции.";
constexpr const char* kIsolatedTitle = "Изолированный acceptance profile";
constexpr const char* kSmokeTitle = "Изолированный Queue UI smoke";
constexpr const char* kIsolatedDetail = "Live Queue SQLite не открывается.";

// A start is either ordinary, with an engine and a start-up phase, or isolated, with neither.
// Within the isolated starts the switches only choose the title, the first section, the acceptance
// wizard and the sample queue.
TEST_F(AppModelTest, StartStatesAndModeAdjustments) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        // Handed to the model separately from the arguments, so a switch alone does not isolate
        // it: "--overview-smoke" with false here gives the same start as no switch at all.
        bool launchMode;
        bool engine;
        bool bootstrapping;
        const char* title;
        const char* detail;
        // With several switches the more specific one decides: queue-smoke alone opens the queue,
        // but together with overview-smoke or retention-preview it opens that section and still
        // keeps its own title and sample.
        SidebarSection selection;
        bool wizard;
        bool sample;
    } cases[] = {
        {"no switch", {}, false, true, true, kStartTitle, kStartDetail, SidebarSection::overview, false, false},
        {"overview-smoke alone", {"--overview-smoke"}, false, true, true, kStartTitle, kStartDetail,
         SidebarSection::overview, false, false},
        {"queue-smoke", {"--queue-smoke"}, true, false, false, kSmokeTitle, kIsolatedDetail, SidebarSection::queue,
         false, true},
        {"queue-smoke with overview-smoke", {"--overview-smoke", "--queue-smoke"}, true, false, false, kSmokeTitle,
         kIsolatedDetail, SidebarSection::overview, false, true},
        {"queue-smoke with retention-preview", {"--queue-smoke", "--retention-preview"}, true, false, false,
         kSmokeTitle, kIsolatedDetail, SidebarSection::retention, false, true},
        {"sources-preview", {"--sources-preview"}, true, false, false, kIsolatedTitle, kIsolatedDetail,
         SidebarSection::sources, false, false},
        {"dropbox-login-preview", {"--dropbox-login-preview"}, true, false, false, kIsolatedTitle, kIsolatedDetail,
         SidebarSection::sources, false, false},
        {"retention-preview", {"--retention-preview"}, true, false, false, kIsolatedTitle, kIsolatedDetail,
         SidebarSection::retention, false, false},
        {"dual-acceptance-preview", {"--dual-acceptance-preview"}, true, false, false, kIsolatedTitle,
         kIsolatedDetail, SidebarSection::sources, true, false},
        {"dual-acceptance-user", {"--dual-acceptance-user"}, true, false, false, kIsolatedTitle, kIsolatedDetail,
         SidebarSection::sources, true, false},
        {"another runner mode", {"--self-test"}, true, false, false, kIsolatedTitle, kIsolatedDetail,
         SidebarSection::overview, false, false},
    };
    for (const auto& c : cases) {
        auto model = makeModel(c.arguments, c.launchMode);
        // An isolated model has no engine at all, so code that uses core must allow for null.
        EXPECT_EQ(model->core != nullptr, c.engine) << c.what;
        // Without an engine there is no start-up check to wait for, so an isolated model is ready
        // as soon as it is constructed.
        EXPECT_EQ(model->isBootstrapping(), c.bootstrapping) << c.what;
        EXPECT_EQ(model->activityTitle(), c.title) << c.what;
        EXPECT_EQ(model->activityDetail(), c.detail) << c.what;
        EXPECT_EQ(model->selection(), std::optional(c.selection)) << c.what;
        EXPECT_EQ(model->showDualVolumeAcceptanceWizard(), c.wizard) << c.what;
        // The sample has two jobs and appears only with queue-smoke; the other isolated modes show
        // an empty queue.
        EXPECT_EQ(model->queue().size(), c.sample ? 2u : 0u) << c.what;
        EXPECT_EQ(model->errorMessage(), std::nullopt) << c.what;
        // Taken from the arguments themselves, so the flag is also checked to be false in the
        // cases without that switch.
        EXPECT_EQ(model->queueSmokeMode, std::count(c.arguments.begin(), c.arguments.end(), "--queue-smoke") > 0)
            << c.what;
    }
}

// Value switches are read from the argument after them. A missing or unreadable value is no error:
// the field simply keeps its empty state, and the last case's siblings show that the other fields
// are not disturbed.
TEST_F(AppModelTest, DualAcceptanceValueSwitches) {
    using Bytes64 = std::optional<std::int64_t>;
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        Bytes64 photoBytes;
        Bytes64 videoBytes;
        std::string photoPath;
        // The list is split at commas, empty parts are dropped and letters raised to upper case,
        // but spaces stay: "a,,b, c" becomes "A", "B" and " C" with its leading space.
        std::set<std::string> blocked;
        std::optional<std::string> protectedMessage;
    } cases[] = {
        {"12x is no number",
         {"--dual-acceptance-user", "--dual-acceptance-photo-bytes", "12x"}, std::nullopt, std::nullopt, "", {},
         std::nullopt},
        {"+42", {"--dual-acceptance-user", "--dual-acceptance-photo-bytes", "+42"}, 42, std::nullopt, "", {},
         std::nullopt},
        {"-7 and +-7", {"--dual-acceptance-user", "--dual-acceptance-video-bytes", "-7", "--dual-acceptance-photo-bytes",
                        "+-7"},
         std::nullopt, -7, "", {}, std::nullopt},
        {"given twice: the first",
         {"--dual-acceptance-user", "--dual-acceptance-photo-path", "/a", "--dual-acceptance-photo-path", "/b"},
         std::nullopt, std::nullopt, "/a", {}, std::nullopt},
        {"last argument: absent", {"--dual-acceptance-user", "--dual-acceptance-photo-path"}, std::nullopt,
         std::nullopt, "", {}, std::nullopt},
        {"path without the user mode", {"--dual-acceptance-preview", "--dual-acceptance-photo-path", "/a"},
         std::nullopt, std::nullopt, "", {}, std::nullopt},
        {"volume list", {"--dual-acceptance-user", "--dual-acceptance-blocked-volume-uuids", "a,,b, c"},
         std::nullopt, std::nullopt, "", {"A", "B", " C"}, std::nullopt},
        {"protected message", {"--dual-acceptance-user", "--dual-acceptance-protected-message", "Диск занят"},
         std::nullopt, std::nullopt, "", {}, "Диск занят"},
    };
    for (const auto& c : cases) {
        // The launch mode is set in each case, so the differences come from the switches alone.
        // The path given with the preview switch stays empty because it is taken over only in the
        // user mode.
        auto model = makeModel(c.arguments, true);
        EXPECT_EQ(model->dualAcceptancePhotoEstimatedBytes(), c.photoBytes) << c.what;
        EXPECT_EQ(model->dualAcceptanceVideoEstimatedBytes(), c.videoBytes) << c.what;
        EXPECT_EQ(model->dualAcceptancePhotoPath(), c.photoPath) << c.what;
        EXPECT_EQ(model->dualAcceptanceBlockedVolumeUUIDs, c.blocked) << c.what;
        EXPECT_EQ(model->dualAcceptanceProtectedVolumeMessage(), c.protectedMessage) << c.what;
    }
}

// Builds the estimate shared by the first job and the totals. Both have the same rate and basis
// and differ only in the seconds, which follow from the remaining bytes divided by that rate.
StableETAEstimate ready(std::int64_t seconds, SystemTime now) {
    StableETAEstimate e;
    e.status = StableETAEstimate::Status::ready;
    e.seconds = seconds;
    e.rateBytesPerSecond = 21'400'000;
    e.basisMinutes = 7;
    e.calculatedAt = secondsSince1970(now);
    return e;
}

// The sample is compared as whole values, so a field added to these types or changed in the sample
// shows up here even if no check names it. The numbers are also consistent with each other, and a
// change to one job has to be carried into the totals.
TEST_F(AppModelTest, QueueSmokeSampleComparedWhole) {
    auto model = makeModel({"--queue-smoke"}, true);
    // The sample's times must equal this value exactly, so it is read from the clock that the
    // model was built with and not from the system.
    const SystemTime now = clock_->now();

    QueueSnapshot alpha;
    alpha.id = "job:queue-preview", alpha.projectID = "queue-preview", alpha.projectName = "Demo Project Alpha";
    alpha.eventDate = now, alpha.state = TransferState::downloading, alpha.currentFile = "/Demo Project Alpha/C002.MOV";
    alpha.currentChunk = 384, alpha.bytesCompleted = 1'006'632'960, alpha.bytesTotal = 14'104'094'723;
    // The remaining time fits the figures beside it: 14,104,094,723 less 1,006,632,960 bytes at
    // 21,400,000 per second is about 612 seconds.
    alpha.speedBytesPerSecond = 21'400'000, alpha.etaSeconds = 612, alpha.etaEstimate = ready(612, now);
    alpha.lastActivityAt = now, alpha.lastByteAt = now, alpha.durableBytesCompleted = 938'000'000;
    alpha.lastVerifiedAt = now, alpha.selectedFiles = 18, alpha.verifiedFiles = 1;
    QueueSnapshot beta;
    beta.id = "job:queued-preview", beta.projectID = "queued-preview", beta.projectName = "Demo Project Beta";
    beta.eventDate = now, beta.state = TransferState::queued, beta.bytesCompleted = 134'359'852;
    beta.bytesTotal = 363'781'631'743, beta.lastActivityAt = now, beta.durableBytesCompleted = 134'359'852;
    beta.lastVerifiedAt = now, beta.selectedFiles = 470, beta.verifiedFiles = 1;
    // Order matters in this comparison: the job being downloaded comes before the queued one.
    EXPECT_EQ(model->queue(), (std::vector<QueueSnapshot>{alpha, beta}));

    // Sets the fields common to the three sample files, all of the first project. What only a
    // verified file has, its local path and status, is added afterwards to that one.
    auto file = [](const char* id, const char* path, std::int64_t size, const char* state, std::int64_t durable,
                   bool current) {
        QueueFileSnapshot f;
        f.id = id, f.projectID = "queue-preview", f.displayPath = path, f.size = size, f.included = true;
        f.verificationState = state, f.durableBytes = durable, f.isCurrent = current;
        return f;
    };
    // For the verified file the durable bytes equal its size, 602,172,092; the file in progress
    // has only a part of its size durable and the future one has 0.
    auto verified = file("id:verified", "/Demo Project Alpha/C001.MOV", 602'172'092, "verified", 602'172'092, false);
    verified.localPath = "Preview Disk/Video Archive/Demo Project Alpha/C001.MOV";
    verified.localFileExists = true;
    verified.localStatus = "already_present_verified";
    // The map has an entry for the first job only. Its three files are a selection and do not add
    // up to the 18 files or the byte total that the job itself states.
    EXPECT_EQ(model->queueFiles(),
              (AppModel::QueueFilesByJob{
                  {"job:queue-preview",
                   {verified,
                    file("id:active", "/Demo Project Alpha/C002.MOV", 4'294'967'296, "downloading", 335'827'908, true),
                    file("id:future", "/Demo Project Alpha/C003.MOV", 3'421'155'840, "discovered", 0, false)}}}));
    // The one expanded job is the same one that has file rows, so the opened part of the list is
    // not empty.
    EXPECT_EQ(model->expandedQueueJobs(), AppModel::Texts{"job:queue-preview"});
    EXPECT_TRUE(model->managerQueueAuthorized());
    EXPECT_TRUE(model->transferCommandInFlight());
    EXPECT_EQ(model->activeTransferTracks(), AppModel::Tracks{MediaTrack::video});
    // Both tracks are present in the map, photo with an explicit false; a missing photo entry
    // would not compare equal.
    EXPECT_EQ(model->continuousQueueByTrack(), (AppModel::TrackFlags{{MediaTrack::photo, false}, {MediaTrack::video, true}}));
    EXPECT_EQ(model->queueLastRefreshedAt(), std::optional(now));

    QueueAggregateSummary totals;
    // The file counts are sums over the two jobs: 18 and 470 selected files make 488, one verified
    // file in each makes 2, and 486 remain.
    totals.totalProjects = 2, totals.readyProjects = 0, totals.remainingProjects = 2, totals.totalFiles = 488;
    totals.verifiedFiles = 2, totals.remainingFiles = 486, totals.selectedBytes = 377'885'726'466;
    // Verified bytes are 602,172,092 from the first job's finished file plus 134,359,852 from the
    // second job. Taken from the 377,885,726,466 selected bytes, they leave 377,149,194,522.
    totals.verifiedBytes = 736'531'944, totals.remainingBytes = 377'149'194'522, totals.potentialDuplicateFiles = 3;
    totals.potentialDuplicateBytes = 1'245'000'000, totals.excludedFiles = 24, totals.overlapDeduplicatedFiles = 17;
    totals.overlapDeduplicatedBytes = 9'800'000'000, totals.freeBytes = 9'800'000'000'000;
    // Projected free space is the free space less the remaining bytes: 9,800,000,000,000 minus
    // 377,149,194,522. The safety reserve is stated beside it and is not subtracted here.
    totals.safetyReserveBytes = 250'000'000'000, totals.projectedFreeBytes = 9'422'850'805'478;
    // 377,149,194,522 remaining bytes at 21,400,000 per second come to about 17,623.8 seconds,
    // rounded to 17,624.
    totals.activeQueueETA = ready(17'624, now);
    EXPECT_EQ(model->queueAggregate(), std::optional(totals));

    const PerformanceSnapshot& p = model->videoPerformance();
    EXPECT_EQ(p.bottleneck, PerformanceBottleneck::hashVerificationConcurrent);
    EXPECT_EQ(p.currentNetworkBytesPerSecond, 42'600'000);
    EXPECT_EQ(p.average30MinuteDurableWriteBytesPerSecond, 36'800'000);
    EXPECT_EQ(p.bufferBytes, 90'177'536);
    EXPECT_EQ(p.pipelinePhase, std::optional<std::string>("network_buffer_and_disk_writer"));
    EXPECT_TRUE(p.pendingHashVerification);
    // Fatal on purpose, because the loop below reaches up to index 59 without checking the size.
    ASSERT_EQ(p.points.size(), 60u);
    // (i, seconds before now, network, durable write, hashing, retry)
    const struct {
        int i;
        // Points are ten seconds apart and the last one is now, so point i lies (59 - i) * 10
        // seconds back: point 22 gives 370 and point 0 gives 590.
        int secondsBefore;
        // Both speeds swing with the w noted beside each row: network is 41,000,000 + w * 850,000
        // and durable write 38,000,000 + w * 612,000. For w = -4 that is 37,600,000 and
        // 35,552,000. In the listed rows w equals the remainder of i divided by 9, less 4.
        double network;
        double durable;
        // The rows sit near the edges of the marked stretches: hashing is on at 42 and 49 and off
        // at 50, and the retry stretch includes 22 and 23 but not 0 or 42.
        bool hashing;
        bool retry;
    } points[] = {
        {0, 590, 37'600'000, 35'552'000, false, false},   // w = -4
        {22, 370, 41'000'000, 38'000'000, false, true},   // w = 0
        {23, 360, 41'850'000, 38'612'000, false, true},   // w = 1
        {42, 170, 42'700'000, 39'224'000, true, false},   // w = 2
        {49, 100, 41'000'000, 38'000'000, true, false},   // w = 0
        {50, 90, 41'850'000, 38'612'000, false, false},   // w = 1
        {59, 0, 41'850'000, 38'612'000, false, false},    // w = 1
    };
    for (const auto& e : points) {
        const auto& point = p.points[std::size_t(e.i)];
        EXPECT_EQ(point.bucketStart, now - std::chrono::seconds(e.secondsBefore)) << e.i;
        EXPECT_DOUBLE_EQ(point.networkBytesPerSecond, e.network) << e.i;
        // A small tolerance is allowed for the durable speed, so a rounding difference in its
        // floating-point calculation does not fail the test.
        EXPECT_NEAR(point.durableWriteBytesPerSecond, e.durable, 0.01) << e.i;
        EXPECT_EQ(point.hashVerificationActive, e.hashing) << e.i;
        EXPECT_EQ(point.retryActive, e.retry) << e.i;
    }
}

// The database path is a file's child: the engine cannot open it. The model stays usable,
// says why, dumps the text once and writes no event (there is no engine to write it).
TEST_F(AppModelTest, EngineThatCannotOpenItsDatabase) {
    const auto blocker = dir_.path() / "not-a-folder";
    { std::ofstream(blocker) << "x"; }
    auto env = environment();
    // The lambda captures by reference, so the blocker path and the fixture must outlive its last
    // call; both do, as the model is destroyed before them.
    env.openEngine = [&] {
        VandrelCoreParts p = parts();
        // Only the database path is replaced; the other parts stay those of the fixture, so the
        // failure can come from nothing but the path.
        p.databasePath = blocker / "vandrel.sqlite3";
        return std::make_shared<CoreGateway>(std::make_shared<VandrelCore>(std::move(p)));
    };
    auto model = std::make_unique<AppModel>(std::move(env), false);
    settle(*model);
    // The exception from opening the engine does not leave the constructor; it ends as a null core
    // together with an error text.
    EXPECT_EQ(model->core, nullptr);
    ASSERT_TRUE(model->errorMessage().has_value());
    EXPECT_FALSE(model->errorMessage()->empty());
    // The start-up phase must end even though its check can never run, otherwise the window would
    // wait for ever. The title is not replaced, so the error text is the only thing that tells
    // what happened.
    EXPECT_FALSE(model->isBootstrapping());
    EXPECT_EQ(model->activityTitle(), kStartTitle);
    const auto written = dumpTexts(*model);
    // Settling gives repeated dumps a chance to appear, so a size of one shows that the same error
    // is not written again.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], std::make_pair(std::string("errorMessage"), *model->errorMessage()));
    EXPECT_EQ(value("SELECT COUNT(*) FROM job_history WHERE job_id='application'"), Cell("0"));
}

// A new installation: the window's screens ask for the disk catalog and the duplicate
// shoots before the start-up check has run. The engine's new database already has its
// tables, so they read empty lists instead of failing with "no such table".
TEST_F(AppModelTest, ScreensReadingBeforeTheStartUpCheckFindTheSchema) {
    // The parent folder "new" is not created by the test either, so opening the engine has to work
    // from a path where nothing exists yet.
    const auto fresh = dir_.path() / "new" / "vandrel.sqlite3";
    auto env = environment();
    env.openEngine = [&] {
        VandrelCoreParts p = parts();
        p.databasePath = fresh;
        return std::make_shared<CoreGateway>(std::make_shared<VandrelCore>(std::move(p)));
    };
    auto model = std::make_unique<AppModel>(std::move(env), false);
    // The reload below is handed this engine, so the test stops here if it could not be opened.
    ASSERT_NE(model->core, nullptr);
    // Both readings are started straight after construction, with no wait in between; a settle
    // before them would give the start-up check time to run and hide a missing table.
    model->refreshDuplicateFolderGroups();
    QCoro::waitFor(model->reloadArchiveDiskCatalog(model->core));
    settle(*model);
    // Each of the two readings has its own place for an error, so both are checked before the
    // empty list is taken as a real answer.
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->localArchiveScanError(), std::nullopt);
    EXPECT_TRUE(model->duplicateFolderGroups().empty());
    // Opens the file at the new path itself and looks the table up by name in SQLite's own list,
    // so the check does not depend on what the model reports.
    EXPECT_EQ(SQLiteStore(fresh).queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name='local_archive_files'"), 1);
}

}  // namespace
}  // namespace vandrel::test
