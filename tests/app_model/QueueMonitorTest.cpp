// The queue monitor on fake continuous timers: one monitor per model, its pause after each
// refresh, its failure line, and no monitor without an engine or in the queue-smoke mode.
#include <thread>

#include "QueueDisplayTestSupport.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

class QueueMonitorTest : public QueueDisplayTest {
protected:
    long refreshesSinceMark() { return count(callsSinceMark(), "loadQueueSnapshots"); }
    void advance(AppModel& model, Duration d) {
        timers_->advance(d);
        settle(model);
    }
    // Lets the held row read take `d` of continuous time, then releases it.
    void refreshTakes(AppModel& model, Duration d, const std::function<void()>& meanwhile = {}) {
        // The read waits at its gate on a worker (settle() would wait for it): poll the gate.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (gateway_->gated("loadQueueSnapshots") == 0 && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(gateway_->gated("loadQueueSnapshots"), 1);
        clock_->advance(d);
        if (meanwhile) meanwhile();
        gateway_->release("loadQueueSnapshots");
        settle(model);
    }
};

TEST_F(QueueMonitorTest, StartsOnceAndRefreshesEverySeventyFiveHundredthsOfASecond) {
    seedJobWithFiles("job:a", 2);
    auto model = makeModel();
    model->startQueueMonitor();
    model->startQueueMonitor();
    settle(*model);
    EXPECT_EQ(refreshesSinceMark(), 1);
    EXPECT_EQ(model->queue().size(), 1u);
    advance(*model, 749ms);
    EXPECT_EQ(refreshesSinceMark(), 0);
    advance(*model, 1ms);
    EXPECT_EQ(refreshesSinceMark(), 1);
    model->startQueueMonitor();  // still one
    advance(*model, 750ms);
    EXPECT_EQ(refreshesSinceMark(), 1);
}

TEST_F(QueueMonitorTest, NoMonitorWithoutAnEngineOrInTheQueueSmokeMode) {
    for (const char* mode : {"--queue-smoke", "--ui-smoke"}) {
        SCOPED_TRACE(mode);
        auto model = makeModel({mode}, true);
        model->startQueueMonitor();
        EXPECT_FALSE(model->queueMonitorTask.has_value());
        advance(*model, 10s);
    }
    auto model = makeModel();
    model->queueSmokeMode = true;
    model->startQueueMonitor();
    EXPECT_FALSE(model->queueMonitorTask.has_value());
    model->queueSmokeMode = false;
    model->startQueueMonitor();  // a later call with an engine starts it
    EXPECT_TRUE(model->queueMonitorTask.has_value());
    settle(*model);
    EXPECT_EQ(refreshesSinceMark(), 1);
}

TEST_F(QueueMonitorTest, ThePauseIsTheLongerOfThreeQuartersOfASecondAndTheRefreshOnTheContinuousClock) {
    // The pause adds the wall clock's jump during the refresh: a clock set
    // forward three hours stops the display for three hours. The refresh is timed on the
    // continuous clock instead.
    const struct {
        const char* what;
        Duration refresh;
        Duration wallJump;
        Duration pause;
    } cases[] = {
        {"0.1 s refresh", 100ms, 0s, 750ms},
        {"2 s refresh", 2s, 0s, 2s},
        {"wall clock set back an hour", 100ms, -1h, 750ms},
        {"wall clock set forward three hours", 100ms, 3h, 750ms},
    };
    seedJobWithFiles("job:a", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = makeModel();
        mark_ = gateway_->calls().size();
        gateway_->hold("loadQueueSnapshots");
        model->startQueueMonitor();
        refreshTakes(*model, c.refresh, [&] { clock_->setNow(clock_->now() + std::chrono::duration_cast<std::chrono::microseconds>(c.wallJump)); });
        EXPECT_EQ(refreshesSinceMark(), 1);
        gateway_->release("loadQueueSnapshots");
        advance(*model, c.pause - 1ms);
        EXPECT_EQ(refreshesSinceMark(), 0);
        advance(*model, 1ms);
        EXPECT_EQ(refreshesSinceMark(), 1);
        model.reset();
    }
}

TEST_F(QueueMonitorTest, AFailingStoreShowsItsTextEveryCycleUntilARefreshSucceeds) {
    seedJobWithFiles("job:a", 1);
    auto model = makeModel();
    const std::string text = StoreError::execute("disk I/O error").what();
    gateway_->fail("loadQueueSnapshots", std::make_exception_ptr(StoreError::execute("disk I/O error")));
    model->startQueueMonitor();
    settle(*model);
    EXPECT_EQ(model->queueMonitorError(), "Мониторинг временно недоступен: " + text);
    model->setQueueMonitorError(std::nullopt);
    advance(*model, 750ms);  // every cycle
    EXPECT_EQ(model->queueMonitorError(), "Мониторинг временно недоступен: " + text);
    gateway_->clearFailures();
    advance(*model, 750ms);
    EXPECT_EQ(model->queueMonitorError(), std::nullopt);
    EXPECT_EQ(model->queue().size(), 1u);
}

TEST_F(QueueMonitorTest, ADestroyedModelEndsItsMonitor) {
    seedJobWithFiles("job:a", 1);
    auto model = makeModel();
    model->startQueueMonitor();
    settle(*model);
    model.reset();
    callsSinceMark();
    timers_->advance(10s);
    EXPECT_EQ(refreshesSinceMark(), 0);
    EXPECT_EQ(timers_->pendingCount(), 0u);
}

}  // namespace
}  // namespace vandrel::test
