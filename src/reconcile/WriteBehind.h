#pragma once
// A store write that runs on a thread of its own while the caller goes on reading the disk:
// a scan walks or hashes the next batch while the batch before commits.
//
// At most one write is in flight, and writes run in the order they were handed over: submit
// first waits for the write before it. A write's failure is thrown, as it was thrown, by the
// next submit or by finish, on the caller's thread; after a failure no later write runs.
// The writes run on one thread kept for the object's life (a thread started per write cost
// more than a small batch's commit here). The destructor waits for the write in flight and
// drops its failure (a caller leaving with an error of its own reports that one).
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace vandrel {

class WriteBehind {
public:
    WriteBehind() : thread_([this] { run(); }) {}
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Waits for the write before (throwing its failure), then starts `write`.
    void submit(std::function<void()> write) {
        std::unique_lock lock(mutex_);
        waitLocked(lock);
        next_ = std::move(write);
        changed_.notify_all();
    }

    // Waits for the write in flight, if any, and throws its failure.
    void finish() {
        std::unique_lock lock(mutex_);
        waitLocked(lock);
    }

private:
    void waitLocked(std::unique_lock<std::mutex>& lock) {
        changed_.wait(lock, [this] { return !next_ && !running_; });
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || next_; });
            if (!next_) return;  // stopping with nothing handed over
            std::function<void()> write = std::exchange(next_, nullptr);
            running_ = true;
            lock.unlock();
            std::exception_ptr failed;
            try {
                write();
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            running_ = false;
            failure_ = failed;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> next_;  // handed over, not yet started
    bool running_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace vandrel
