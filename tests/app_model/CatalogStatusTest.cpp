// The device status report: the status built from the model's fields, the catalog result
// applied, and the report sent even when the catalog fetch failed.
#include "AppModelTestSupport.h"

namespace vandrel::test {
namespace {

using Phase = LocalArchiveScanProgress::Phase;
using Scan = CatalogDeviceStatus::ScanPhase;
using Fs = CatalogDeviceStatus::Filesystem;
using namespace std::chrono_literals;

// Both functions are static parsers that never report an error: unusable text turns into zeros, so
// the status can be built from any build text or kernel release.
TEST(CatalogStatusNumbers, BuildTextsAndKernelReleases) {
    // One sign and then digits to the very end are accepted. "+-3" has two signs, "12a" and "1.2"
    // go on after the number and " 7" starts with a space, so each of them gives 0 and not the
    // part that could be read.
    const std::vector<std::pair<std::string, std::int64_t>> builds = {
        {"79", 79}, {"+12", 12}, {"-3", -3}, {"1.2", 0}, {"abc", 0}, {"", 0}, {"+-3", 0}, {"12a", 0}, {" 7", 0}};
    for (const auto& [text, expected] : builds) EXPECT_EQ(AppModel::catalogAppBuild(text), expected) << text;
    // Unlike the build text, a release may have a tail: "6.12.10+deb13" gives 6, 12, 10. Missing
    // parts are 0, and an unreadable part leaves itself and what follows at 0, as "6.x" and "x.1"
    // show.
    const std::vector<std::pair<std::string, std::array<std::int64_t, 3>>> releases = {
        {"6.1.0-18-amd64", {6, 1, 0}}, {"5.15.7", {5, 15, 7}}, {"6.12.10+deb13", {6, 12, 10}}, {"6", {6, 0, 0}},
        {"6.x", {6, 0, 0}},            {"", {0, 0, 0}},        {"x.1", {0, 0, 0}}};
    for (const auto& [text, expected] : releases) EXPECT_EQ(AppModel::systemVersionOfRelease(text), expected) << text;
}

// One model is changed field by field and its status rebuilt each time, so nothing in the status
// may be remembered from an earlier build.
TEST_F(AppModelTest, TheDeviceStatusFollowsThePublishedFields) {
    auto env = environment();
    // The build text is set before the model takes over the environment; the loop below expects it
    // as the number 12.
    env.appBuild = "+12";
    AppModel model(std::move(env), false);
    struct Case {
        const char* name;
        std::optional<Phase> phase;  // none: no progress
        bool running;
        Scan expected;
        std::int64_t done, total;
    };
    // A phase is reported only when progress exists and the scan is running. The first two cases
    // each lack one of these, and so show idle with counts of 0, even though the second carries 3
    // of 9 in its progress. Repairing the queue already counts as done for the catalog.
    const std::vector<Case> cases = {
        {"no progress", std::nullopt, true, Scan::idle, 0, 0},
        {"progress of a scan that ended", Phase::hashing, false, Scan::idle, 0, 0},
        {"indexing", Phase::indexing, true, Scan::discovering, 3, 9},
        {"hashing", Phase::hashing, true, Scan::matching, 3, 9},
        {"content indexing", Phase::contentIndexing, true, Scan::contentIndexing, 3, 9},
        {"repairing the queue", Phase::repairingQueue, true, Scan::done, 3, 9},
        {"completed", Phase::completed, true, Scan::done, 3, 9},
    };
    // One and a half seconds must come out as 1 below: elapsed time is cut to whole seconds, not
    // rounded.
    model.localArchiveScanStartedAt = clock_->now() - 1500ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew in each round, so a case without a phase really clears the progress of the
        // round before.
        std::optional<LocalArchiveScanProgress> progress;
        if (c.phase) {
            progress.emplace();
            progress->phase = *c.phase;
            progress->contentIndexedFiles = 3;
            progress->contentIndexTotal = 9;
        }
        model.setLocalArchiveScanProgress(progress);
        model.setLocalArchiveScanRunning(c.running);
        const auto status = model.buildCatalogDeviceStatus();
        EXPECT_EQ(status.scanPhase, c.expected);
        EXPECT_EQ(status.scanDoneFiles, c.done);
        EXPECT_EQ(status.scanTotalFiles, c.total);
        EXPECT_EQ(status.scanElapsedSeconds, 1);  // counted whether a scan runs or not
        EXPECT_EQ(status.appBuild, 12);
        EXPECT_EQ(status.volumeFreeBytes, 0);
        EXPECT_EQ(status.volumeTotalBytes, 0);
    }
    // Without a start time there is nothing to measure from, and the elapsed time is 0.
    model.localArchiveScanStartedAt.reset();
    EXPECT_EQ(model.buildCatalogDeviceStatus().scanElapsedSeconds, 0);

    // Labels are compared without surrounding white space and regardless of case, so " APFS " and
    // "\texfat" are recognised. A name outside the known ones, an empty label or a dash falls back
    // to other.
    const std::vector<std::pair<std::string, Fs>> labels = {
        {" APFS ", Fs::apfs}, {"\texfat", Fs::exfat}, {"NTFS", Fs::ntfs}, {"hfs", Fs::hfs},
        {"other", Fs::other}, {"ext4", Fs::other},    {"", Fs::other},    {"—", Fs::other},
        // The Linux names of the same file systems.
        {"ntfs3", Fs::ntfs}, {"fuseblk", Fs::ntfs}, {" HFSPLUS", Fs::hfs}};
    for (const auto& [label, expected] : labels) {
        model.setDestinationFilesystemLabel(label);
        EXPECT_EQ(model.buildCatalogDeviceStatus().volumeFilesystem, expected) << label;
    }

    using S = TransferState;
    // The three numbers overlap and are not shares of a whole: ten jobs give 8 pending, 2 active
    // and 4 blocked, which adds up to 14. A job being transferred or waiting for a disk is still
    // pending as well.
    model.setQueue({queueJob("done", S::verified, MediaTrack::video, 3, 3),
                    queueJob("verified-empty", S::verified, MediaTrack::video, 0, 0),
                    queueJob("skipped", S::skipped_for_now), queueJob("down", S::downloading),
                    queueJob("verifying", S::verifying, MediaTrack::photo), queueJob("failed", S::failed_needs_attention),
                    queueJob("disk", S::waiting_for_disk), queueJob("new-disk", S::waiting_for_new_disk),
                    queueJob("space", S::insufficient_space), queueJob("queued", S::queued)});
    const auto status = model.buildCatalogDeviceStatus();
    EXPECT_EQ(status.queuePending, 8);
    EXPECT_EQ(status.queueActive, 2);
    EXPECT_EQ(status.queueBlocked, 4);
    // No sync settings have been set so far, and that counts as disabled.
    EXPECT_FALSE(status.catalogEnabled);
    model.setCatalogSyncSettings(CatalogSyncSettings{true, "https://x", "d", std::nullopt});
    EXPECT_TRUE(model.buildCatalogDeviceStatus().catalogEnabled);
}

// A failed fetch clears only the volumes, whose list could be out of date; the name and the
// features keep their last known values, and the report still goes out.
TEST_F(AppModelTest, AFailedCatalogFetchEmptiesTheVolumesAndStillReports) {
    auto model = makeModel();
    // Name, feature and volume are all planted before the failure, so the checks can tell a value
    // that was kept from one that was cleared.
    model->setSharedCatalogName("Студия");
    model->setCatalogFeatures(CatalogFeatures{true});
    model->setSharedCatalogVolumes({SharedCatalogVolume{}});
    gateway_->fail("fetchSharedCatalog", std::make_exception_ptr(std::runtime_error("нет сети")));
    model->reportCatalogDeviceStatusInBackground();
    settleLongWork(*model);
    EXPECT_TRUE(model->sharedCatalogVolumes().empty());
    EXPECT_EQ(model->sharedCatalogName(), "Студия");
    EXPECT_TRUE(model->catalogFeatures().diskFolderRename);
    const auto sent = gateway_->sentStatuses();
    ASSERT_EQ(sent.size(), 1u);
    // The entry holds a status here; a report whose model has gone leaves an empty entry instead.
    EXPECT_TRUE(sent[0]);
    const auto calls = gateway_->calls();
    EXPECT_TRUE(std::count(calls.begin(), calls.end(), "loadKnownArchiveVolumes"));  // the disk catalog reloaded

    // A result without a name keeps the old one; the rename plan only with the feature.
    gateway_->clearFailures();
    SharedCatalogVolume volume;
    volume.volumeUUID = "V1";
    // The name is absent but the features are present, so the first is kept and the second
    // overwritten, from true to false.
    model->applyCatalogStatusResult(SharedCatalog{std::nullopt, {volume}, CatalogFeatures{false}});
    settle(*model);
    EXPECT_EQ(model->sharedCatalogName(), "Студия");
    EXPECT_FALSE(model->catalogFeatures().diskFolderRename);
    EXPECT_EQ(model->sharedCatalogVolumes().size(), 1u);
    const auto before = gateway_->calls();
    // Counted over the whole test so far: neither the failed fetch, with the feature still on, nor
    // the result that switched it off asked for a rename plan.
    EXPECT_EQ(std::count(before.begin(), before.end(), "planDiskFolderRenames"), 0);
    model->applyCatalogStatusResult(SharedCatalog{"Архив", {}, CatalogFeatures{true}});
    settle(*model);
    EXPECT_EQ(model->sharedCatalogName(), "Архив");
    const auto after = gateway_->calls();
    EXPECT_EQ(std::count(after.begin(), after.end(), "planDiskFolderRenames"), 1);
}

// The report is caught between fetch and sending while its model is destroyed. The work must still
// finish without touching the model, and the send call is then made with no status in it.
TEST_F(AppModelTest, AReportOutlivingItsModelSendsNoStatus) {
    auto model = makeModel();
    // The gate has to be closed before the report starts, otherwise the fetch could be over before
    // the model is destroyed.
    gateway_->hold("fetchSharedCatalog");
    model->reportCatalogDeviceStatusInBackground();
    // A copy of the shared pointer keeps the gateway usable by the release thread.
    auto gateway = gateway_;
    while (gateway->gated("fetchSharedCatalog") == 0) QThread::msleep(1);
    // The gate is opened from another thread, because destroying the model may wait for the held
    // work and this thread could then never open it. The 50 ms pause gives the destruction time to
    // begin first.
    std::thread release([gateway] {
        QThread::msleep(50);
        gateway->release("fetchSharedCatalog");
    });
    model.reset();
    release.join();
    // The rest of the report may need both a pool thread and this thread's event loop, so each
    // round serves both. The loop stops at the first sent status, or after 50 rounds so that a
    // lost report fails the check instead of hanging.
    for (int round = 0; round < 50 && gateway->sentStatuses().empty(); ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        QThread::msleep(5);
    }
    const auto sent = gateway->sentStatuses();
    ASSERT_EQ(sent.size(), 1u);
    // One send was recorded, but with an empty status, since no model was left to build it from.
    EXPECT_FALSE(sent[0]);
}

}  // namespace
}  // namespace vandrel::test
