#pragma once
// raceAgainstTimeout(pools, timers, limit, call, timeout): `call(cancel)` runs on an
// engine-calls worker against a sleep of `limit` on the continuous clock; the first to finish
// decides. The call first: its result, or its error rethrown. The sleep first: `timeout()` is
// thrown. Either way the loser is stopped (the call's CancelToken, which closes its request;
// the sleep's stop) and awaited before the coroutine resumes its awaiter, so nothing of the
// loser arrives later. Resumes on the GUI thread, from the event loop.
//
// Await it as a named task (GCC 12, see WorkerPools.h).
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include "app_model/ContinuousSleep.h"
#include "app_model/WorkerPools.h"
#include "support/Cancel.h"

namespace vandrel {

namespace race_detail {

// Counts finished racers; the waiting coroutine resumes from the event loop once the count
// it waits for is reached.
struct Latch {
    int arrived = 0;
    int wanted = 0;
    std::coroutine_handle<> waiter;

    void arrive() {
        ++arrived;
        if (!waiter || arrived < wanted) return;
        const std::coroutine_handle<> handle = std::exchange(waiter, {});
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    struct Awaiter {
        Latch& latch;
        int count;
        bool await_ready() const noexcept { return latch.arrived >= count; }
        void await_suspend(std::coroutine_handle<> handle) noexcept {
            latch.wanted = count;
            latch.waiter = handle;
        }
        void await_resume() const noexcept {}
    };
    Awaiter until(int count) { return {*this, count}; }
};

template <class R>
struct RaceState {
    Latch latch;
    std::optional<worker_detail::Outcome<R>> call;  // set when the call finished
    bool callFirst = false;
    bool sleepDone = false;
};

template <class R>
QCoro::Task<> watchCall(QCoro::Task<R> task, std::shared_ptr<RaceState<R>> state) {
    worker_detail::Outcome<R> outcome;
    try {
        outcome.value.emplace(co_await std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    state->callFirst = !state->sleepDone;
    state->call = std::move(outcome);
    state->latch.arrive();
}

template <class R>
QCoro::Task<> watchSleep(QCoro::Task<SleepResult> sleep, std::shared_ptr<RaceState<R>> state) {
    co_await std::move(sleep);
    state->sleepDone = true;
    state->latch.arrive();
}

// The race itself. The call comes type-erased: a coroutine frame holding a lambda of the
// caller (a type without linkage) in this header would be a field of no linkage.
template <class R>
QCoro::Task<R> race(WorkerPools& pools, std::shared_ptr<TimerSource> timers, Duration limit,
                    std::function<R(const CancelToken&)> call, std::function<std::exception_ptr()> timeout) {
    auto state = std::make_shared<RaceState<R>>();
    std::stop_source callStop;
    std::stop_source sleepStop;
    auto work = onWorker(pools, [call = std::move(call), cancel = CancelToken(callStop.get_token())] {
        return call(cancel);
    });
    auto sleep = continuousSleep(std::move(timers), limit, sleepStop.get_token());
    // Dropped watchers run to their end and free themselves.
    watchCall<R>(std::move(work), state);
    watchSleep<R>(std::move(sleep), state);
    co_await state->latch.until(1);
    const bool callWon = state->call.has_value() && state->callFirst;
    if (callWon) sleepStop.request_stop();
    else callStop.request_stop();
    co_await state->latch.until(2);
    if (!callWon) std::rethrow_exception(timeout());
    if (state->call->error) std::rethrow_exception(state->call->error);
    co_return std::move(*state->call->value);
}

}  // namespace race_detail

template <class F, class R = std::invoke_result_t<F&, const CancelToken&>>
QCoro::Task<R> raceAgainstTimeout(WorkerPools& pools, std::shared_ptr<TimerSource> timers, Duration limit, F call,
                                  std::function<std::exception_ptr()> timeout) {
    return race_detail::race<R>(pools, std::move(timers), limit, std::function<R(const CancelToken&)>(std::move(call)),
                                std::move(timeout));
}

}  // namespace vandrel
