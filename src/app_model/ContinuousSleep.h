#pragma once
// continuousSleep(timers, d, stop) waits `d` on the continuous clock (a
// TimerSource) and gives SleepResult::elapsed, or SleepResult::cancelled as soon as `stop`
// is requested (also when it was requested before the call, then without suspending).
//
// The awaiting coroutine always resumes from the event loop of the GUI thread, never inside
// request_stop(): a stop requested from any thread posts the wake-up to the application
// object, so cancelling a task inside a destructor does not run the task there. The wake-up
// does not need the timer source to outlive the sleep: a source destroyed first simply
// never fires, and the sleep ends at its stop request. A cancelled sleep stops its timer.
//
// Await it as a named task (`auto sleep = continuousSleep(...); co_await std::move(sleep);`):
// GCC 12 may destroy a temporary twice when the full expression holding it suspends.
#include <coroutine>
#include <memory>
#include <optional>
#include <stop_token>

#include <QCoro/QCoroTask>

#include "app_model/TimerSource.h"

namespace vandrel {

enum class SleepResult { elapsed, cancelled };

namespace sleep_detail {
struct SleepState {
    std::coroutine_handle<> waiter;
    std::optional<SleepResult> result;  // set once, by whichever comes first
    std::weak_ptr<TimerSource> timers;
    TimerSource::TimerId timer = 0;
};

class SleepAwaiter {
public:
    SleepAwaiter(const std::shared_ptr<TimerSource>& timers, Duration d, std::stop_token stop);
    SleepAwaiter(const SleepAwaiter&) = delete;
    SleepAwaiter& operator=(const SleepAwaiter&) = delete;

    bool await_ready() const noexcept { return stop_.stop_requested(); }
    void await_suspend(std::coroutine_handle<> waiter);
    SleepResult await_resume() const noexcept { return state_->result.value_or(SleepResult::cancelled); }

private:
    Duration duration_;
    std::stop_token stop_;
    std::shared_ptr<SleepState> state_;
    struct Wake {
        std::shared_ptr<SleepState> state;
        void operator()() const noexcept;
    };
    std::optional<std::stop_callback<Wake>> onStop_;
};
}  // namespace sleep_detail

QCoro::Task<SleepResult> continuousSleep(std::shared_ptr<TimerSource> timers, Duration d, std::stop_token stop = {});

}  // namespace vandrel
