#pragma once
// The threads the view model's coroutines hand blocking work to.
//
// - "engine-calls": 4 threads for awaited engine and store calls (short, blocking).
// - "long-work": unbounded, for long blocking work (queue runs, scans, revalidation), so
//   it never starves the short calls.
// - "source-saves": one thread, so the source configuration's saves reach the store in the
//   order they were made (a later save is never overtaken by an earlier one).
//
// onWorker(pools, f) runs f on the engine-calls pool and resumes the awaiting coroutine on
// the thread that awaited (the GUI thread), always from its event loop: never inside the
// call that handed the work over, even when the work ended first, so what a command shows
// until its work ends is there for whoever looks right after the call. An exception thrown
// by f reaches the awaiter as itself (its type and what() text), not wrapped in
// QUnhandledException. onLongWork does the same on the long-work pool.
//
// Destroying the pools waits for every call handed over, started or not: a call dropped
// unstarted would leave its awaiting task suspended for ever. Long work must therefore be
// cancelled (ModelTask) before the pools go.
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <type_traits>
#include <utility>

namespace vandrel {

class WorkerPools {
public:
    static constexpr int kEngineCallThreads = 4;

    WorkerPools();
    ~WorkerPools();
    WorkerPools(const WorkerPools&) = delete;
    WorkerPools& operator=(const WorkerPools&) = delete;

    QThreadPool& engineCalls() { return engineCalls_; }
    QThreadPool& longWork() { return longWork_; }
    QThreadPool& sourceSaves() { return sourceSaves_; }

private:
    QThreadPool engineCalls_;
    QThreadPool longWork_;
    QThreadPool sourceSaves_;
};

namespace worker_detail {
// Runs f; an exception is handed back as a std::exception_ptr beside the result so that
// QtConcurrent never wraps it.
template <class R>
struct Outcome {
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr error;
};

// The work is handed to the pool before the coroutine starts, and the coroutine awaits only
// a named future: GCC 12 may destroy a temporary with a destructor twice when the full
// expression holding it spans a suspension (so callers await a named task too:
// `auto call = onWorker(...); auto r = co_await std::move(call);`).
// Resumes the awaiting coroutine on the next turn of its thread's event loop.
struct NextEventLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) const {
        QTimer::singleShot(0, [awaiting] { awaiting.resume(); });
    }
    void await_resume() const noexcept {}
};

template <class R>
QCoro::Task<R> awaitOutcome(QFuture<Outcome<R>> future) {
    NextEventLoopTurn turn;
    co_await turn;
    Outcome<R> outcome = co_await std::move(future);
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.value);
}

template <class F, class R = std::invoke_result_t<F&>>
QCoro::Task<R> runOn(QThreadPool& pool, F f) {
    QFuture<Outcome<R>> future = QtConcurrent::run(&pool, [f = std::move(f)]() mutable {
        Outcome<R> out;
        try {
            if constexpr (std::is_void_v<R>) {
                f();
                out.value = true;
            } else {
                out.value.emplace(f());
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
    return awaitOutcome<R>(std::move(future));
}
}  // namespace worker_detail

template <class F>
auto onWorker(WorkerPools& pools, F f) {
    return worker_detail::runOn(pools.engineCalls(), std::move(f));
}

template <class F>
auto onLongWork(WorkerPools& pools, F f) {
    return worker_detail::runOn(pools.longWork(), std::move(f));
}

// Runs f on the one thread of "source-saves", after every save handed over before it.
template <class F>
auto inSourceSaveOrder(WorkerPools& pools, F f) {
    return worker_detail::runOn(pools.sourceSaves(), std::move(f));
}

}  // namespace vandrel
