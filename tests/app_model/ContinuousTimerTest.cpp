// The continuous-clock timers and sleeps: the real timerfd source and the fake the model's
// loop tests run on.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "FakeTimerSource.h"
#include "app_model/ContinuousSleep.h"
#include "app_model/TimerSource.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

Duration bootNow() {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The clock ids of this process's open timerfds, from /proc/self/fdinfo.
std::vector<std::string> timerClockIds() {
    std::vector<std::string> ids;
    const QDir dir("/proc/self/fdinfo");
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("clockid:")) ids.push_back(line.mid(8).trimmed().toStdString());
    }
    return ids;
}

// Runs the event loop until `done` or (a bound on the test's own waiting, not a timing
// claim) 10 s have passed.
template <class F>
void runUntil(F done) {
    QElapsedTimer bound;
    bound.start();
    while (!done() && bound.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// A sleep started as a fire-and-forget task, its result kept.
QCoro::Task<> sleepInto(std::shared_ptr<TimerSource> timers, Duration d, std::stop_token stop,
                        std::shared_ptr<std::optional<SleepResult>> out) {
    auto sleep = continuousSleep(std::move(timers), d, std::move(stop));
    *out = co_await std::move(sleep);
}

std::shared_ptr<std::optional<SleepResult>> startSleep(std::shared_ptr<TimerSource> timers, Duration d,
                                                       std::stop_token stop = {}) {
    auto out = std::make_shared<std::optional<SleepResult>>();
    sleepInto(std::move(timers), d, std::move(stop), out);
    return out;
}

TEST(ContinuousTimerSourceTest, FiresOnTheBootClockAndStopsCleanly) {
    const auto before = timerClockIds();
    auto source = std::make_shared<ContinuousTimerSource>();
    std::optional<Duration> firedAt;
    const Duration started = bootNow();
    source->start(200ms, [&] { firedAt = bootNow(); });
    bool stoppedFired = false;
    const auto stopped = source->start(100ms, [&] { stoppedFired = true; });

    // One more timerfd on the boot clock (CLOCK_BOOTTIME is clock id 7) per pending timer.
    auto during = timerClockIds();
    EXPECT_EQ(std::count(during.begin(), during.end(), "7"), std::count(before.begin(), before.end(), "7") + 2);
    source->stop(stopped);
    source->stop(stopped);  // twice: nothing

    runUntil([&] { return firedAt.has_value(); });
    ASSERT_TRUE(firedAt);
    EXPECT_GE(*firedAt - started, 200ms);
    // Late only by the machine's scheduling: a bound that a loaded machine also keeps, still
    // far below a deadline read in the wrong unit.
    EXPECT_LT(*firedAt - started, 5s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(stoppedFired);
    EXPECT_EQ(timerClockIds(), before);  // fired and stopped timers closed their descriptors
}

TEST(ContinuousTimerSourceTest, DestroyedSourceClosesPendingTimersWithoutFiring) {
    const auto before = timerClockIds();
    bool fired = false;
    {
        ContinuousTimerSource source;
        source.start(10ms, [&] { fired = true; });
        source.start(1h, [&] { fired = true; });
    }
    EXPECT_EQ(timerClockIds(), before);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(fired);
}

TEST(ContinuousSleepTest, RealSleepElapsesAndCancelWakesAtOnce) {
    auto source = std::make_shared<ContinuousTimerSource>();
    const Duration started = bootNow();
    auto elapsed = startSleep(source, 50ms);
    runUntil([&] { return elapsed->has_value(); });
    ASSERT_TRUE(elapsed->has_value());
    EXPECT_EQ(**elapsed, SleepResult::elapsed);
    EXPECT_GE(bootNow() - started, 50ms);

    // A one-hour sleep cancelled: woken from the event loop, not inside request_stop, and
    // its timer closed.
    const auto before = timerClockIds();
    std::stop_source stop;
    auto cancelled = startSleep(source, 1h, stop.get_token());
    EXPECT_EQ(timerClockIds().size(), before.size() + 1);
    stop.request_stop();
    EXPECT_FALSE(cancelled->has_value());
    runUntil([&] { return cancelled->has_value(); });
    ASSERT_TRUE(cancelled->has_value());
    EXPECT_EQ(**cancelled, SleepResult::cancelled);
    EXPECT_EQ(timerClockIds(), before);
}

TEST(ContinuousSleepTest, FakeSourceOutcomes) {
    struct Case {
        const char* name;
        Duration sleep;
        bool stopBefore;
        bool stopDuring;
        Duration advance;
        std::optional<SleepResult> expected;
    };
    const std::vector<Case> cases = {
        {"elapsed exactly at the deadline", 600s, false, false, 600s, SleepResult::elapsed},
        {"not yet", 600s, false, false, 599s, std::nullopt},
        {"stopped before the call: no suspension", 600s, true, false, 0s, SleepResult::cancelled},
        {"stopped while sleeping", 600s, false, true, 0s, SleepResult::cancelled},
        {"zero duration elapses on the next advance", 0s, false, false, 0s, SleepResult::elapsed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto timers = std::make_shared<FakeTimerSource>();
        std::stop_source stop;
        if (c.stopBefore) stop.request_stop();
        auto out = startSleep(timers, c.sleep, stop.get_token());
        if (c.stopBefore) EXPECT_EQ(*out, SleepResult::cancelled);  // without waiting
        if (c.stopDuring) stop.request_stop();
        timers->advance(c.advance);
        EXPECT_EQ(*out, c.expected);
        if (c.expected == SleepResult::cancelled) EXPECT_EQ(timers->pendingCount(), 0u);
        stop.request_stop();  // a sleep still pending ends here
        FakeTimerSource::drain();
        EXPECT_TRUE(out->has_value());
    }
}

TEST(ContinuousSleepTest, FakeSourceFiresInDeadlineOrderAndMovesTheClock) {
    auto clock = std::make_shared<ManualClock>();
    auto timers = std::make_shared<FakeTimerSource>(clock);
    std::vector<std::pair<int, Duration>> fired;
    timers->start(3600s, [&] { fired.emplace_back(3, clock->continuousNow()); });
    timers->start(600s, [&] {
        fired.emplace_back(1, clock->continuousNow());
        // A timer started while firing, due within the same advance, fires in it too.
        timers->start(600s, [&] { fired.emplace_back(2, clock->continuousNow()); });
    });
    timers->advance(3600s);
    EXPECT_EQ(fired, (std::vector<std::pair<int, Duration>>{{1, 600s}, {2, 1200s}, {3, 3600s}}));
    EXPECT_EQ(clock->continuousNow(), Duration(3600s));
}

TEST(ContinuousSleepTest, SleepOutlivingItsSourceEndsAtItsStop) {
    auto timers = std::make_shared<FakeTimerSource>();
    std::stop_source stop;
    auto out = startSleep(timers, 600s, stop.get_token());
    timers.reset();
    FakeTimerSource::drain();
    EXPECT_FALSE(out->has_value());
    stop.request_stop();
    FakeTimerSource::drain();
    EXPECT_EQ(*out, SleepResult::cancelled);
}

}  // namespace
}  // namespace vandrel::test
