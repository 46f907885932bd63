// The recurring loops on fake continuous timers: first tick one period after the start, the
// gates read afresh at each tick, one loop per field, the revalidation and disk
// reconciliation starters, and loops of a destroyed model.
#include "AppModelTestSupport.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

class LoopsTest : public AppModelTest {
protected:
    // The loop operations the gateway saw since the last call.
    std::vector<std::string> loopCalls() {
        std::vector<std::string> out;
        const auto all = gateway_->calls();
        for (std::size_t i = seen_; i < all.size(); ++i)
            if (all[i] == "failedJobs" || all[i] == "retryFailedJobs" || all[i] == "uploadFileIndexes")
                out.push_back(all[i]);
        seen_ = all.size();
        return out;
    }
    void advance(AppModel& model, Duration d) {
        timers_->advance(d);
        settle(model);
    }
    // Queue refreshes run so far: each reads the queue rows once.
    long refreshes(const AppModel&) const {
        const auto all = gateway_->calls();
        return std::count(all.begin(), all.end(), "loadQueueSnapshots");
    }
    std::size_t seen_ = 0;
};

const std::vector<std::string> kRetryTick = {"failedJobs", "retryFailedJobs", "failedJobs"};

TEST_F(LoopsTest, TransientRetryFirstActsAfterSixHundredSecondsAndOnlyWhenItMayRun) {
    const struct {
        const char* what;
        bool connected;
        bool authorised;
        bool calls;
    } cases[] = {
        {"connected and authorised", true, true, true},
        {"cloud disconnected", false, true, false},
        {"queue not authorised", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = makeModel();
        seen_ = 0;
        model->setDropboxConnected(c.connected);
        model->setManagerQueueAuthorized(c.authorised);
        model->restartRecurringTask(&AppModel::recurringTransientRetryTask, &AppModel::runTransientRetryLoop);
        settle(*model);
        EXPECT_EQ(loopCalls(), std::vector<std::string>{});  // not at start
        advance(*model, 599s);
        EXPECT_EQ(loopCalls(), std::vector<std::string>{});
        advance(*model, 1s);
        EXPECT_EQ(loopCalls(), c.calls ? kRetryTick : std::vector<std::string>{});
        advance(*model, 600s);  // it goes on ticking either way
        EXPECT_EQ(loopCalls(), c.calls ? kRetryTick : std::vector<std::string>{});
        // The gates are read at each tick.
        model->setDropboxConnected(!c.connected);
        model->setManagerQueueAuthorized(true);
        advance(*model, 600s);
        EXPECT_EQ(loopCalls(), !c.connected ? kRetryTick : std::vector<std::string>{});
        EXPECT_EQ(refreshes(*model), 0);  // the count never fell
    }
}

TEST_F(LoopsTest, TransientRetryRefreshesTheQueueOnlyWhenTheFailedCountFell) {
    auto model = makeModel();
    model->setDropboxConnected(true);
    model->setManagerQueueAuthorized(true);
    model->restartRecurringTask(&AppModel::recurringTransientRetryTask, &AppModel::runTransientRetryLoop);
    const struct {
        std::int64_t before, after;
        long refreshesAfter;
    } ticks[] = {{3, 1, 1}, {1, 1, 1}, {1, 4, 1}, {4, 0, 2}};
    for (const auto& t : ticks) {
        gateway_->scriptFailedJobs({t.before, t.after});
        advance(*model, 600s);
        EXPECT_EQ(loopCalls(), kRetryTick);
        EXPECT_EQ(refreshes(*model), t.refreshesAfter) << t.before << "→" << t.after;
    }
}

TEST_F(LoopsTest, CatalogUploadEveryHourOnlyWithSyncOnAndNotBusy) {
    CatalogSyncSettings enabled;
    enabled.enabled = true;
    enabled.serverURL = "https://catalog.example";
    CatalogSyncSettings disabled = enabled;
    disabled.enabled = false;
    const struct {
        const char* what;
        std::optional<CatalogSyncSettings> settings;
        bool busy;
        bool uploads;
    } cases[] = {
        {"enabled, idle", enabled, false, true},
        {"no settings", std::nullopt, false, false},
        {"disabled", disabled, false, false},
        {"busy at the tick", enabled, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = makeModel();
        seen_ = 0;
        model->setCatalogSyncSettings(c.settings);
        model->setCatalogSyncBusy(c.busy);
        model->restartRecurringTask(&AppModel::recurringCatalogUploadTask, &AppModel::runCatalogUploadLoop);
        advance(*model, 3599s);
        EXPECT_EQ(loopCalls(), std::vector<std::string>{});
        advance(*model, 1s);
        EXPECT_EQ(loopCalls(), c.uploads ? std::vector<std::string>{"uploadFileIndexes"} : std::vector<std::string>{});
        // A skipped tick is not made up: the next chance is an hour later.
        model->setCatalogSyncSettings(enabled);
        model->setCatalogSyncBusy(false);
        advance(*model, 3599s);
        EXPECT_EQ(loopCalls(), std::vector<std::string>{});
        advance(*model, 1s);
        EXPECT_EQ(loopCalls(), std::vector<std::string>{"uploadFileIndexes"});
    }
}

TEST_F(LoopsTest, RestartKeepsOneLoopPerFieldAndTheNewOneStartsItsOwnPeriod) {
    auto model = makeModel();
    model->setDropboxConnected(true);
    model->setManagerQueueAuthorized(true);
    model->restartRecurringTask(&AppModel::recurringTransientRetryTask, &AppModel::runTransientRetryLoop);
    advance(*model, 300s);
    model->restartRecurringTask(&AppModel::recurringTransientRetryTask, &AppModel::runTransientRetryLoop);
    settle(*model);
    EXPECT_EQ(timers_->pendingCount(), 1u);  // the old loop's sleep ended with its timer
    advance(*model, 300s);                   // the old loop would have ticked here
    EXPECT_EQ(loopCalls(), std::vector<std::string>{});
    advance(*model, 300s);
    EXPECT_EQ(loopCalls(), kRetryTick);  // once, not twice
}

TEST_F(LoopsTest, DestroyedModelStopsItsSleepingLoops) {
    auto model = makeModel();
    model->restartRecurringTask(&AppModel::recurringTransientRetryTask, &AppModel::runTransientRetryLoop);
    model->restartRecurringTask(&AppModel::recurringCatalogUploadTask, &AppModel::runCatalogUploadLoop);
    settle(*model);
    EXPECT_EQ(timers_->pendingCount(), 2u);
    model.reset();
    FakeTimerSource::drain();
    EXPECT_EQ(timers_->pendingCount(), 0u);  // woken, ended, timers stopped (ASan/LSan check the frames)
    timers_->advance(7200s);
    EXPECT_EQ(loopCalls(), std::vector<std::string>{});
}

TEST_F(LoopsTest, RevalidationStartsOnceAndReconciliationWaitsForTheStartUpCheck) {
    auto model = makeModel();
    model->startLocalArchiveRevalidationTask();
    model->startLocalArchiveRevalidationTask();
    settle(*model);
    EXPECT_TRUE(model->localArchiveRevalidationTask.has_value());
    EXPECT_EQ(timers_->pendingCount(), 1u);  // one loop, asleep until its next pass

    for (const auto& arguments : {std::vector<std::string>{"--ui-smoke"}, std::vector<std::string>{"--queue-smoke"}}) {
        auto idle = makeModel(arguments, true);
        idle->startLocalArchiveRevalidationTask();
        EXPECT_FALSE(idle->localArchiveRevalidationTask.has_value()) << arguments[0];
        idle->setIsBootstrapping(false);
        idle->startMountedVolumeReconciliation();
    }

    // Each reconciliation looks for the known disk once (to follow it when it moved).
    ArchiveVolumeSnapshot known;
    known.volumeUUID = "KNOWN";
    model->syncStickerDrafts({known});
    const auto lookups = [&] {
        const auto calls = gateway_->calls();
        return std::count(calls.begin(), calls.end(), "mountedVolume:KNOWN");
    };
    EXPECT_TRUE(model->isBootstrapping());
    model->startMountedVolumeReconciliation();
    settle(*model);
    EXPECT_EQ(lookups(), 0);
    model->setIsBootstrapping(false);
    model->startMountedVolumeReconciliation();
    model->startMountedVolumeReconciliation();
    settle(*model);
    EXPECT_EQ(lookups(), 2);
}

}  // namespace
}  // namespace vandrel::test
