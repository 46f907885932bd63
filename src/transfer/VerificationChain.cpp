/*
 * Runs queued operations one at a time on a worker thread and remembers whether one of them asked
 * to stop. The worker loop in run and the calling threads share one mutex, one condition variable
 * and the counters; since operations finish in queue order, comparing numbers tells which are
 * done. Once blocked_ is set it stays set, and later operations are dropped without being called.
 * BurstFailure is a separate locked slot for one error.
 */
#include "transfer/VerificationChain.h"

#include <utility>

namespace vandrel {

// ---- DeferredVerificationOutcome --------------------------------------------------------

DeferredVerificationOutcome DeferredVerificationOutcome::verified(std::filesystem::path finalURL) {
    DeferredVerificationOutcome outcome(Kind::verified);
    outcome.finalURL_ = std::move(finalURL);
    return outcome;
}

DeferredVerificationOutcome DeferredVerificationOutcome::retryRequired(std::string reason) {
    DeferredVerificationOutcome outcome(Kind::retryRequired);
    outcome.reason_ = std::move(reason);
    return outcome;
}

DeferredVerificationOutcome DeferredVerificationOutcome::blocked(std::string reason) {
    DeferredVerificationOutcome outcome(Kind::blocked);
    outcome.reason_ = std::move(reason);
    return outcome;
}

bool DeferredVerificationOutcome::operator==(const DeferredVerificationOutcome& other) const {
    if (kind_ != other.kind_) return false;
    return kind_ == Kind::verified ? finalURL_ == other.finalURL_ : reason_ == other.reason_;
}

// ---- VerificationChain ------------------------------------------------------------------

VerificationChain::VerificationChain() : worker_([this](std::stop_token stop) { run(std::move(stop)); }) {}

VerificationChain::~VerificationChain() {
    {
        // The queue is drained before the stop is requested. An operation must not destroy its own
        // chain, because its own finish would be awaited here forever.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ == enqueued_; });
    }
    worker_.request_stop();
    worker_.join();
}

void VerificationChain::enqueue(Operation operation) {
    std::lock_guard lock(mutex_);
    ++pending_;
    ++enqueued_;
    queue_.push_back(std::move(operation));
    // The worker and the waiting callers share changed_, so waking just one could pick a thread
    // whose condition is still false.
    changed_.notify_all();
}

void VerificationChain::waitForRoom(std::int64_t limit) {
    std::unique_lock lock(mutex_);
    // The running operation counts as pending too: with a limit of 2, one running and one queued
    // make the caller wait.
    changed_.wait(lock, [&] { return pending_ < limit || blocked_; });
}

bool VerificationChain::hasTail() const {
    std::lock_guard lock(mutex_);
    return enqueued_ > 0;
}

std::optional<bool> VerificationChain::awaitTail() {
    std::unique_lock lock(mutex_);
    if (enqueued_ == 0) return std::nullopt;
    // Fixing the number here keeps later enqueues from prolonging the wait. If operation 2 of 3
    // stops the chain, firstStop_ is 2: a tail of 3 gives true, a tail of 1 false.
    const std::uint64_t tail = enqueued_;
    changed_.wait(lock, [&] { return finished_ >= tail; });
    return firstStop_ != 0 && firstStop_ <= tail;
}

bool VerificationChain::blocked() const {
    std::lock_guard lock(mutex_);
    return blocked_;
}

std::int64_t VerificationChain::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

void VerificationChain::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Gives false only when a stop is requested and the queue is empty, so a stop request
        // alone drops no operation.
        if (!changed_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
        Operation operation = std::move(queue_.front());
        queue_.pop_front();

        const bool skipped = blocked_;  // everything after a stop is skipped
        lock.unlock();
        bool result = true;
        if (!skipped) {
            try {
                result = operation();
            } catch (...) {
                result = true;
            }
        }
        // Its captures go before the counters say it is done, and outside the lock: a
        // destructor may call back into the chain.
        operation = nullptr;
        lock.lock();
        if (result) blocked_ = true;
        pending_ = pending_ > 0 ? pending_ - 1 : 0;
        ++finished_;
        // After the increment finished_ is the number of the operation just handled.
        if (result && firstStop_ == 0) firstStop_ = finished_;
        changed_.notify_all();
    }
}

// ---- BurstFailure -----------------------------------------------------------------------

bool BurstFailure::record(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    // A null error is refused and leaves the slot free for a real one.
    if (error_ || !error) return false;
    error_ = std::move(error);
    return true;
}

std::exception_ptr BurstFailure::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace vandrel
