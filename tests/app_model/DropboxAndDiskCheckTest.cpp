// The combined check of the cloud and a track's disk over the real engine, the fake cloud
// and a simulated disk: one activity start time and operation until both checks have ended
// (whichever ends first), the quick check's guards (the inventory starts all the same), no
// engine, the six-hour bound of the waiter, a newer check replacing the waiter, and a model
// going away while the waiter sleeps.
#include <chrono>

#include "CloudModelTestSupport.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOperation = "dropbox-and-disk-check";

class DropboxAndDiskCheckTest : public ShootsModelTest {
protected:
    // The video track's disk bound, with its queue paused already (so the quick check's
    // pause needs no polls).
    void SetUp() override {
        ShootsModelTest::SetUp();
        addVideoDestination();
        store_->saveTrackSettings(MediaTrack::video, std::nullopt, std::nullopt, true);
    }
    // The model connected, "/Shoots" selected and the download proven.
    std::unique_ptr<AppModel> checkModel() {
        auto model = sourcesModel();
        model->setAcceptanceReport(passedReport());
        return model;
    }
    // The previous quick check's figures, which a refused start leaves alone.
    static void seedQuickCheckState(AppModel& model) {
        model.setLocalArchiveQuickCheckProgress(LocalArchiveQuickCheckProgress{1, 2, 1, "/a"});
        model.setLocalArchiveLastQuickCheck(LocalArchiveQuickCheckSummary{2, 1, 1});
        model.setLocalArchiveScanError("прежняя ошибка");
    }
    static void expectQuickCheckStateKept(AppModel& model, const std::string& name) {
        EXPECT_EQ(model.localArchiveQuickCheckProgress(), (LocalArchiveQuickCheckProgress{1, 2, 1, "/a"})) << name;
        EXPECT_EQ(model.localArchiveLastQuickCheck(), (LocalArchiveQuickCheckSummary{2, 1, 1})) << name;
        EXPECT_EQ(model.localArchiveScanError(), "прежняя ошибка") << name;
        EXPECT_FALSE(model.localArchiveQuickCheckTask.has_value()) << name;
    }
};

// Whichever check ends first, the operation and the activity start time hold until the other
// has ended too and the waiter has looked again; the quick check's closing text follows the
// inventory still running or not.
TEST_F(DropboxAndDiskCheckTest, TheOperationLastsUntilBothChecksHaveEnded) {
    struct Case {
        std::string name;
        std::string held;         // the call of the check that ends last
        std::string quickClosing; // the quick check's closing title
    };
    const std::vector<Case> cases = {
        {"the cloud first", "runQuickCheck:video", "Быстрая проверка завершена"},
        {"the disk first", "refreshInventory", "Смотрим, что есть в Dropbox"},
    };
    for (const auto& c : cases) {
        auto model = checkModel();
        std::vector<std::string> titles;
        QObject::connect(model.get(), &AppModel::activityTitleChanged, model.get(),
                         [&] { titles.push_back(model->activityTitle()); });
        gateway_->hold(c.held);
        const SystemTime start = clock_->now();
        model->startDropboxAndDiskCheck(MediaTrack::video);
        EXPECT_EQ(model->activityOperationKey, kOperation) << c.name;
        EXPECT_EQ(model->activityStartedAt(), start) << c.name;
        EXPECT_TRUE(model->localArchiveQuickCheckRunning()) << c.name;
        EXPECT_TRUE(model->inventoryRunning()) << c.name;

        ASSERT_TRUE(runUntil(*model, [&] {
            return gateway_->gated(c.held) == 1 && !(model->inventoryRunning() && model->localArchiveQuickCheckRunning());
        })) << c.name;
        for (int look = 0; look < 3; ++look) {
            timers_->advance(1s);
            EXPECT_EQ(model->activityOperationKey, kOperation) << c.name << " look " << look;
        }
        EXPECT_EQ(model->activityStartedAt(), start) << c.name;

        gateway_->release(c.held);
        ASSERT_TRUE(runUntil(*model, [&] { return !model->inventoryRunning() && !model->localArchiveQuickCheckRunning(); }))
            << c.name;
        settleLongWork(*model);
        EXPECT_EQ(model->activityOperationKey, kOperation) << c.name;  // until the waiter looks
        EXPECT_EQ(model->activityStartedAt(), start) << c.name;
        timers_->advance(1s);
        EXPECT_EQ(model->activityOperationKey, std::nullopt) << c.name;
        EXPECT_FALSE(model->dropboxAndDiskCheckTask.has_value()) << c.name;

        EXPECT_NE(std::find(titles.begin(), titles.end(), c.quickClosing), titles.end()) << c.name;
        EXPECT_TRUE(model->localArchiveLastQuickCheck().has_value()) << c.name;
        EXPECT_FALSE(model->inventory().empty()) << c.name;
        EXPECT_EQ(callCount("runQuickCheck:video"), 1) << c.name;
        EXPECT_EQ(callCount("refreshInventory"), 1) << c.name;
    }
}

// A quick check does not start without an engine, nor while a full scan or another quick
// check runs: the previous figures stay. The combined check still starts its inventory (when
// there is an engine); its operation waits for a quick check still running, not for a scan.
TEST_F(DropboxAndDiskCheckTest, TheQuickChecksGuardsLeaveTheInventoryToRun) {
    struct Case {
        std::string name;
        bool engine;
        void (AppModel::*running)(bool);  // the flag of the work that refuses the start
        bool waitedFor;
    };
    const std::vector<Case> cases = {
        {"no engine", false, nullptr, false},
        {"a full scan", true, &AppModel::setLocalArchiveScanRunning, false},
        {"another quick check", true, &AppModel::setLocalArchiveQuickCheckRunning, true},
    };
    for (const auto& c : cases) {
        auto model = c.engine ? checkModel() : makeModel({}, true);
        ASSERT_EQ(model->core != nullptr, c.engine) << c.name;
        if (c.running) (model.get()->*c.running)(true);
        seedQuickCheckState(*model);

        model->startQuickCatalogCheck(MediaTrack::video);
        expectQuickCheckStateKept(*model, c.name);
        model->startDropboxAndDiskCheck(MediaTrack::video);
        expectQuickCheckStateKept(*model, c.name);
        EXPECT_EQ(model->activityOperationKey, kOperation) << c.name;
        EXPECT_EQ(model->inventoryRunning(), c.engine) << c.name;
        if (c.engine) {
            ASSERT_TRUE(runUntil(*model, [&] { return !model->inventoryRunning(); })) << c.name;
            EXPECT_EQ(callCount("refreshInventory"), 1) << c.name;
            EXPECT_EQ(callCount("runQuickCheck:video"), 0) << c.name;
        }
        if (c.waitedFor) {
            timers_->advance(5s);
            EXPECT_EQ(model->activityOperationKey, kOperation) << c.name;
            (model.get()->*c.running)(false);
        }
        timers_->advance(1s);
        EXPECT_EQ(model->activityOperationKey, std::nullopt) << c.name;
    }
}

// The waiter gives up after 21,600 one-second sleeps; a newer combined check replaces the
// waiter (and restarts the activity clock); a model gone while it sleeps ends it.
TEST_F(DropboxAndDiskCheckTest, TheWaiterIsBoundedReplacedAndEndsWithTheModel) {
    auto model = makeModel({}, true);
    model->setInventoryRunning(true);  // a run that never ends
    model->startDropboxAndDiskCheck(MediaTrack::video);
    timers_->advance(21'599s);
    EXPECT_EQ(model->activityOperationKey, kOperation);
    timers_->advance(1s);
    EXPECT_EQ(model->activityOperationKey, std::nullopt);
    EXPECT_EQ(timers_->pendingCount(), 0u);

    model->setInventoryRunning(false);
    model->startDropboxAndDiskCheck(MediaTrack::video);
    timers_->advance(500ms);
    const SystemTime second = clock_->now();
    model->startDropboxAndDiskCheck(MediaTrack::video);
    EXPECT_EQ(model->activityStartedAt(), second);
    FakeTimerSource::drain();
    // The replaced waiter's sleep was stopped; it ended without clearing the operation,
    // though nothing runs.
    EXPECT_EQ(timers_->pendingCount(), 1u);
    EXPECT_EQ(model->activityOperationKey, kOperation);
    timers_->advance(500ms);
    EXPECT_EQ(model->activityOperationKey, kOperation);
    timers_->advance(500ms);
    EXPECT_EQ(model->activityOperationKey, std::nullopt);

    model->startDropboxAndDiskCheck(MediaTrack::video);
    model.reset();
    FakeTimerSource::drain();
    EXPECT_EQ(timers_->pendingCount(), 0u);
    timers_->advance(2s);  // nothing left to wake
}

}  // namespace
}  // namespace vandrel::test
