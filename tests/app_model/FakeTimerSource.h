#pragma once
// A timer source for tests: time moves only through advance(d), which fires the timers due
// by then in deadline order (equal deadlines in start order) and drains the posted events
// after each, so the woken coroutines run before the next timer fires. With a ManualClock
// attached, that clock moves with it (to each deadline, then to the end).
#include <QCoreApplication>

#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include "app_model/TimerSource.h"
#include "support/Clock.h"

namespace vandrel::test {

class FakeTimerSource final : public TimerSource {
public:
    explicit FakeTimerSource(std::shared_ptr<ManualClock> clock = nullptr) : clock_(std::move(clock)) {}

    TimerId start(Duration d, std::function<void()> fire) override {
        const TimerId id = next_++;
        pending_.emplace(Key{now_ + std::max(d, Duration::zero()), id}, std::move(fire));
        return id;
    }
    void stop(TimerId id) override {
        std::erase_if(pending_, [id](const auto& entry) { return std::get<1>(entry.first) == id; });
    }

    void advance(Duration d) {
        const Duration end = now_ + d;
        drain();
        while (!pending_.empty() && std::get<0>(pending_.begin()->first) <= end) {
            auto node = pending_.extract(pending_.begin());
            moveTo(std::get<0>(node.key()));
            node.mapped()();
            drain();
        }
        moveTo(end);
        drain();
    }
    Duration now() const { return now_; }
    std::size_t pendingCount() const { return pending_.size(); }

    static void drain() {
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

private:
    using Key = std::tuple<Duration, TimerId>;
    void moveTo(Duration t) {
        if (t <= now_) return;
        if (clock_) clock_->advance(t - now_);
        now_ = t;
    }

    std::shared_ptr<ManualClock> clock_;
    Duration now_{0};
    TimerId next_ = 1;
    std::map<Key, std::function<void()>> pending_;
};

}  // namespace vandrel::test
