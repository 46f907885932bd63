#include "app_model/ContinuousSleep.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vandrel::sleep_detail {

namespace {
// Resumes the waiter once; the first outcome wins.
void finishSleep(const std::shared_ptr<SleepState>& state, SleepResult result) {
    if (state->result) return;
    state->result = result;
    if (result == SleepResult::cancelled)
        if (auto timers = state->timers.lock()) timers->stop(state->timer);
    if (auto waiter = std::exchange(state->waiter, nullptr)) waiter.resume();
}
}  // namespace

void SleepAwaiter::Wake::operator()() const noexcept {
    // Runs on the thread that requested the stop: hand the wake-up to the event loop.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [state = state] { finishSleep(state, SleepResult::cancelled); }, Qt::QueuedConnection);
}

SleepAwaiter::SleepAwaiter(const std::shared_ptr<TimerSource>& timers, Duration d, std::stop_token stop)
    : duration_(d), stop_(std::move(stop)), state_(std::make_shared<SleepState>()) {
    state_->timers = timers;
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> waiter) {
    state_->waiter = waiter;
    auto timers = state_->timers.lock();
    if (!timers) {  // no source left: only the stop can end this sleep
        onStop_.emplace(stop_, Wake{state_});
        return;
    }
    std::weak_ptr<SleepState> weak = state_;
    state_->timer = timers->start(duration_, [weak] {
        if (auto state = weak.lock()) finishSleep(state, SleepResult::elapsed);
    });
    // A stop that arrives from now on (including one requested meanwhile) posts the wake-up.
    onStop_.emplace(stop_, Wake{state_});
}

}  // namespace vandrel::sleep_detail

namespace vandrel {

QCoro::Task<SleepResult> continuousSleep(std::shared_ptr<TimerSource> timers, Duration d, std::stop_token stop) {
    sleep_detail::SleepAwaiter sleep(timers, d, std::move(stop));
    timers.reset();  // the sleep holds the source weakly
    // Awaited through a trivially destructible reference: the awaiter itself is never a
    // temporary of the suspending expression.
    struct Ref {
        sleep_detail::SleepAwaiter* awaiter;
        bool await_ready() const noexcept { return awaiter->await_ready(); }
        void await_suspend(std::coroutine_handle<> waiter) { awaiter->await_suspend(waiter); }
        SleepResult await_resume() const noexcept { return awaiter->await_resume(); }
    };
    const SleepResult result = co_await Ref{&sleep};
    co_return result;
}

}  // namespace vandrel
