#pragma once
// ServiceAccessDeadline::run(pool, timers, d, op) bounds a blocking read: `op` runs on
// `pool` (the long-work pool, so a stuck read holds no engine-calls thread) while a sleep of
// `d` runs on the continuous clock; the caller gets op's value when it finishes first, or
// nothing when the time passes first. Neither side is cancelled: a late op runs to its end
// and its value is dropped, and the sleep always runs its whole time. A mutex-guarded flag
// lets exactly one of them resume the caller, always from the GUI thread's event loop. An op
// that throws counts as never finishing (the deadline answers); callers catch what they
// want to turn into a value.
//
// Await it as a named task (GCC 12, see WorkerPools.h).
#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app_model/ContinuousSleep.h"

namespace vandrel {

namespace deadline_detail {

template <class T>
struct ResumeGate {
    std::mutex lock;
    bool resumed = false;
    std::optional<T> value;
    std::coroutine_handle<> waiter;
};

// The first caller stores its value and posts the resumption; later callers do nothing.
template <class T>
void resumeOnce(const std::shared_ptr<ResumeGate<T>>& gate, std::optional<T> value) {
    {
        std::lock_guard hold(gate->lock);
        if (gate->resumed) return;
        gate->resumed = true;
        gate->value = std::move(value);
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [waiter = gate->waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

template <class T>
QCoro::Task<> expireAfter(std::shared_ptr<TimerSource> timers, Duration d, std::shared_ptr<ResumeGate<T>> gate) {
    auto sleep = continuousSleep(std::move(timers), d);
    co_await std::move(sleep);
    resumeOnce<T>(gate, std::nullopt);
}

template <class T>
class DeadlineAwaiter {
public:
    DeadlineAwaiter(QThreadPool& pool, std::shared_ptr<TimerSource> timers, Duration d, std::function<T()> op)
        : pool_(pool), timers_(std::move(timers)), duration_(d), op_(std::move(op)) {}
    DeadlineAwaiter(const DeadlineAwaiter&) = delete;
    DeadlineAwaiter& operator=(const DeadlineAwaiter&) = delete;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        gate_->waiter = waiter;
        pool_.start([gate = gate_, op = std::move(op_)] {
            std::optional<T> value;
            try {
                value.emplace(op());
            } catch (...) {
                return;
            }
            resumeOnce<T>(gate, std::move(value));
        });
        expireAfter<T>(timers_, duration_, gate_);  // fire-and-forget
    }
    std::optional<T> await_resume() {
        std::lock_guard hold(gate_->lock);
        return std::move(gate_->value);
    }

private:
    QThreadPool& pool_;
    std::shared_ptr<TimerSource> timers_;
    Duration duration_;
    std::function<T()> op_;
    std::shared_ptr<ResumeGate<T>> gate_ = std::make_shared<ResumeGate<T>>();
};

}  // namespace deadline_detail

struct ServiceAccessDeadline {
    template <class T>
    static QCoro::Task<std::optional<T>> run(QThreadPool& pool, std::shared_ptr<TimerSource> timers, Duration d,
                                             std::function<T()> op) {
        deadline_detail::DeadlineAwaiter<T> awaiter(pool, std::move(timers), d, std::move(op));
        // Awaited through a trivially destructible reference (as continuousSleep does).
        struct Ref {
            deadline_detail::DeadlineAwaiter<T>* awaiter;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> waiter) { awaiter->await_suspend(waiter); }
            std::optional<T> await_resume() const { return awaiter->await_resume(); }
        };
        std::optional<T> result = co_await Ref{&awaiter};
        co_return result;
    }
};

}  // namespace vandrel
