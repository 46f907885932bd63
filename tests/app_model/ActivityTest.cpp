// The activity indicator and the engine tasks: stamping, sticker drafts, queue volume
// bindings, catalog reloads, the account label, and tasks that outlive their model.
#include <QSignalSpy>

#include "AppModelTestSupport.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

using std::chrono::seconds;

TEST_F(AppModelTest, SetActivityStampsOnANewTitleOrAfterAFinishedOne) {
    struct Call {
        const char* title;
        std::optional<double> progress;
        std::optional<std::string> operationKey;
    };
    // The start stamp and the phase stamp are judged apart: with an operation key kept across both
    // calls, a new title or a finished step restamps the phase but not the start.
    const struct {
        const char* what;
        Call previous;
        Call next;
        bool startRestamped;
        bool phaseRestamped;
    } cases[] = {
        {"same title, no progress", {"A", std::nullopt, {}}, {"A", 0.3, {}}, false, false},
        {"same title after 0.5", {"A", 0.5, {}}, {"A", std::nullopt, {}}, false, false},
        {"same title after 1.0", {"A", 1.0, {}}, {"A", std::nullopt, {}}, true, true},
        {"new title", {"A", 0.2, {}}, {"B", 0.2, {}}, true, true},
        {"new title during a keyed operation", {"A", 0.2, "local-archive-scan"}, {"B", 0.2, "local-archive-scan"},
         false, true},
        {"finished, keyed", {"A", 1.0, "replacement-check"}, {"A", 0.1, "replacement-check"}, false, true},
    };
    for (const auto& c : cases) {
        auto model = makeModel({"--ui-smoke"}, true);
        // The key is a plain field set ahead of setActivity, so each of the two calls runs with
        // the key of its own case.
        model->activityOperationKey = c.previous.operationKey;
        model->setActivity(c.previous.title, "d1", c.previous.progress, false);
        const SystemTime before = clock_->now();
        const SystemTime started = model->activityStartedAt();
        // Moves the manual clock so the two outcomes differ: a kept stamp stays at the old time, a
        // new one reads five seconds later.
        clock_->advance(seconds(5));
        model->activityOperationKey = c.next.operationKey;
        model->setActivity(c.next.title, "d2", c.next.progress, true);
        EXPECT_EQ(model->activityStartedAt(), c.startRestamped ? clock_->now() : started) << c.what;
        EXPECT_EQ(model->activityPhaseStartedAt() == clock_->now(), c.phaseRestamped) << c.what;
        EXPECT_LE(model->activityPhaseStartedAt(), clock_->now()) << c.what;
        // A kept phase stamp need only lie within the hour before the first call; a renewed one
        // must be exactly now, together with the upper bound above.
        EXPECT_GE(model->activityPhaseStartedAt(), c.phaseRestamped ? clock_->now() : before - seconds(3600)) << c.what;
        EXPECT_EQ(model->activityTitle(), c.next.title) << c.what;
        EXPECT_EQ(model->activityDetail(), "d2") << c.what;
        EXPECT_EQ(model->activityProgress(), c.next.progress) << c.what;
        EXPECT_TRUE(model->activityNeedsAttention()) << c.what;
    }
}

// Only the identity and the sticker vary between cases; the UUID doubles as the display name.
ArchiveVolumeSnapshot volume(const char* uuid, std::optional<std::string> sticker) {
    ArchiveVolumeSnapshot v;
    v.volumeUUID = uuid;
    v.displayName = uuid;
    v.stickerNumber = std::move(sticker);
    return v;
}

TEST_F(AppModelTest, StickerDraftsFollowTheStoredNumberUnlessEdited) {
    using Drafts = std::map<std::string, std::string>;
    // A draft counts as unedited when it equals the old stored number. With "01" stored and "02"
    // coming in, a draft of "01" becomes "02" while "09" stays. A volume with no old entry has
    // nothing to compare with, so its draft is kept, and one without a draft takes the stored
    // number, or "" if there is none.
    const struct {
        const char* what;
        std::vector<ArchiveVolumeSnapshot> old;
        Drafts drafts;
        std::vector<ArchiveVolumeSnapshot> next;
        Drafts expected;
    } cases[] = {
        {"first load keeps every draft", {}, {{"A", "7"}}, {volume("A", "03"), volume("B", std::nullopt)},
         {{"A", "7"}, {"B", ""}}},
        {"edited draft stays", {volume("A", "01")}, {{"A", "09"}}, {volume("A", "02")}, {{"A", "09"}}},
        {"unedited draft follows", {volume("A", "01")}, {{"A", "01"}}, {volume("A", "02")}, {{"A", "02"}}},
        {"no draft gets the stored number", {volume("A", "01")}, {}, {volume("A", "01"), volume("B", std::nullopt)},
         {{"A", "01"}, {"B", ""}}},
        {"new volume with a draft keeps it", {volume("A", "01")}, {{"B", "5"}}, {volume("B", "06")}, {{"B", "5"}}},
        {"drafts of gone volumes stay", {volume("A", "01"), volume("C", "04")}, {{"C", "04"}}, {volume("A", "01")},
         {{"A", "01"}, {"C", "04"}}},
        {"no old number counts as empty", {volume("A", std::nullopt)}, {{"A", ""}}, {volume("A", "08")},
         {{"A", "08"}}},
    };
    for (const auto& c : cases) {
        auto model = makeModel({"--ui-smoke"}, true);
        model->setArchiveVolumes(c.old);
        model->setArchiveVolumeStickerDrafts(c.drafts);
        model->syncStickerDrafts(c.next);
        EXPECT_EQ(model->archiveVolumeStickerDrafts(), c.expected) << c.what;
        // The sync also installs the new list, so the drafts must be compared with the old list
        // before it is replaced.
        EXPECT_EQ(model->archiveVolumes(), c.next) << c.what;
    }
}

TEST_F(AppModelTest, QueueVolumeBindingsCoverBothTracksWhenOneFails) {
    auto model = makeModel();
    gateway_->fail("loadTrackJobsByVolume:photo",
                   std::make_exception_ptr(StoreError::execute("database is locked")));
    QCoro::waitFor(model->refreshQueueVolumeBindings());
    // The failed track still gets an entry, an empty one, and the error does not escape the
    // awaited task.
    EXPECT_EQ(model->queueVolumeBindings(),
              (AppModel::BindingsByTrack{{MediaTrack::photo, {}}, {MediaTrack::video, {}}}));
    // Video is asked for after photo has failed, so one track's error does not end the refresh.
    EXPECT_EQ(gateway_->calls(),
              (std::vector<std::string>{"loadTrackJobsByVolume:photo", "loadTrackJobsByVolume:video"}));
}

// Listings on screen are reloaded once each, whole keys included ("|" in a root or folder);
// keys too short and listings already loading are left alone.
TEST_F(AppModelTest, ReloadOfLoadedCatalogFolders) {
    auto model = makeModel();
    // Both the root and the folder contain the "|" that separates the parts of a key, so the key
    // cannot be taken apart simply by cutting at each "|".
    const std::string pipes = catalogListingKey("U1", "/media/a|b", "2024/x|y");
    const std::string plain = catalogListingKey("U2", "/media/disk", "");
    const std::string busy = catalogListingKey("U3", "/r", "f");
    // "U4|/r" lacks a folder part and is skipped as too short. The key in `busy` is well formed
    // and is skipped only because it is marked as loading below.
    model->setCatalogEntries({{pipes, {}}, {plain, {}}, {"U4|/r", {}}, {busy, {}}});
    model->setCatalogRoots({{"U1", {}}, {"U5", {}}});
    model->setCatalogLoading({busy, catalogRootsKey("U5")});
    // Holding the calls keeps the first reload unfinished while the second is asked for, so the
    // second finds those keys still loading. The release must come before settle(), which waits
    // for the worker calls to end.
    gateway_->hold();
    model->reloadLoadedCatalogFolders();
    model->reloadLoadedCatalogFolders();  // while the first loads run
    gateway_->release();
    settle(*model);
    auto calls = gateway_->calls();
    // The loads run on workers and may be recorded in any order.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"loadArchiveFolderListing:U1|/media/a|b|2024/x|y",
                                               "loadArchiveFolderListing:U2|/media/disk|",
                                               "loadArchiveVolumeRoots:U1"}));
    // Finished loads take their own keys out of the set. The two seeded keys stay because no load
    // was started for them here.
    EXPECT_EQ(model->catalogLoading(), (AppModel::Texts{busy, catalogRootsKey("U5")}));
}

TEST_F(AppModelTest, WithoutAnEngineTheTasksDoNothing) {
    // Launch mode leaves the model without an engine, and `gateway_` is not set either, so this
    // test watches signals instead of gateway calls.
    auto model = makeModel({"--queue-smoke"}, true);
    bool ran = false;
    model->launchEngineTask([&](QPointer<AppModel>, std::shared_ptr<CoreGateway>) -> QCoro::Task<> {
        ran = true;
        co_return;
    });
    // Gives the reload a listing it would otherwise mark as loading, so the zero count of loading
    // signals below means something.
    model->setCatalogEntries({{catalogListingKey("U1", "/r", ""), {}}});
    QSignalSpy loading(model.get(), &AppModel::catalogLoadingChanged);
    QSignalSpy pins(model.get(), &AppModel::queueOrderPinnedChanged);
    model->reloadLoadedCatalogFolders();
    model->reloadQueueOrderPinsInBackground();
    model->reportCatalogDeviceStatusInBackground();
    settle(*model);
    EXPECT_FALSE(ran);
    EXPECT_EQ(loading.count(), 0);
    EXPECT_EQ(pins.count(), 0);
}

TEST_F(AppModelTest, AccountLabelRefresh) {
    defaults_->set("dropboxAccountLabel", "old@example.com");
    {
        auto model = makeModel();  // not connected: cleared, key removed
        model->refreshDropboxAccountLabel();
        // The stored value changes through the defaults writer, so it has to catch up before the
        // store is read.
        model->defaultsWriter().flush();
        EXPECT_EQ(model->dropboxAccountLabel(), std::nullopt);
        EXPECT_FALSE(defaults_->value("dropboxAccountLabel"));
    }
    // Seeded again because the first model removed the key, and before the second model is built,
    // which starts out with this label.
    defaults_->set("dropboxAccountLabel", "old@example.com");
    auto model = makeModel();  // connected, but the account cannot be fetched: the label stays
    model->setDropboxConnected(true);
    // Scripted after makeModel(), since each model built with an engine replaces `gateway_`. The
    // calls checked below are therefore the second model's alone.
    gateway_->fail("fetchDropboxAccount", std::make_exception_ptr(std::runtime_error("offline")));
    QSignalSpy label(model.get(), &AppModel::dropboxAccountLabelChanged);
    model->refreshDropboxAccountLabel();
    settle(*model);
    EXPECT_EQ(gateway_->calls(), std::vector<std::string>{"fetchDropboxAccount"});
    EXPECT_EQ(model->dropboxAccountLabel(), std::optional<std::string>("old@example.com"));
    // A failed fetch leaves the label untouched, without even a change signal for the same value.
    EXPECT_EQ(label.count(), 0);
    // With the middle field absent, the last one becomes the label, both in the model and in the
    // stored defaults.
    model->storeDropboxAccountLabel({"dbid:1", std::nullopt, "Анна"});
    model->defaultsWriter().flush();
    EXPECT_EQ(model->dropboxAccountLabel(), std::optional<std::string>("Анна"));
    EXPECT_EQ(defaults_->string("dropboxAccountLabel"), std::optional<std::string>("Анна"));
}

TEST_F(AppModelTest, ReplaceableVolumesLeaveOutReplacedOnes) {
    auto model = makeModel({"--ui-smoke"}, true);
    model->setReplacedVolumeUUIDs({"OLD"});
    // "old" differs from the replaced "OLD" only in case and must survive the filter, as UUIDs are
    // compared exactly.
    const std::map<std::string, int> summaries{{"NEW", 1}, {"OLD", 2}, {"old", 3}};
    EXPECT_EQ(model->filterReplaceableVolumes(summaries), (std::map<std::string, int>{{"NEW", 1}, {"old", 3}}));
    // The list itself filters nothing: it is static, knows no replaced volumes and keeps the map's
    // key order, in which capitals sort before small letters.
    EXPECT_EQ(AppModel::replaceableVolumeList(summaries),
              (std::vector<std::pair<std::string, int>>{{"NEW", 1}, {"OLD", 2}, {"old", 3}}));
    QSignalSpy files(model.get(), &AppModel::queueFilesChanged);
    model->setQueueFilesOf("job:1", {QueueFileSnapshot{}});
    EXPECT_EQ(files.count(), 1);
    EXPECT_EQ(model->queueFiles().at("job:1").size(), 1u);
}

// A model destroyed while its tasks wait on workers: the tasks resume, see it gone and
// publish nothing (run under the sanitizers).
TEST_F(AppModelTest, ModelDestroyedWithTasksRunning) {
    auto model = makeModel();
    auto gateway = gateway_;
    model->setCatalogEntries({{catalogListingKey("U1", "/r", ""), {}}});
    model->setCatalogRoots({{"U1", {}}});
    model->setDropboxConnected(true);
    model->reloadLoadedCatalogFolders();
    // Keeping this task lets the test ask at the end whether it ran to completion; the other calls
    // hand back nothing that is kept.
    auto bindings = model->refreshQueueVolumeBindings();
    model->refreshDropboxAccountLabel();
    model->recordApplicationEvent("closing", std::nullopt);
    model.reset();
    // settle() needs a living model for its pools, so the event loop is turned by hand to let the
    // waiting tasks resume.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    // Shows that work had reached the gateway, so the test did not pass merely because no task had
    // begun.
    EXPECT_FALSE(gateway->calls().empty());
    // The task must end even though its model is gone, not stay suspended.
    EXPECT_TRUE(bindings.isReady());
}

}  // namespace
}  // namespace vandrel::test
