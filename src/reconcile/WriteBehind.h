#pragma once
// A store write that runs on a thread of its own while the caller goes on reading the disk:
// a scan walks or hashes the next batch while the batch before commits.
//
// At most one write is in flight, and writes run in the order they were handed over: submit
// first waits for the write before it. A write's failure is thrown, as it was thrown, by the
// next submit or by finish, on the caller's thread; after a failure no later write runs.
// The destructor waits for the write in flight and drops its failure (a caller leaving with
// an error of its own reports that one).
#include <chrono>
#include <functional>
#include <future>

namespace vandrel {

class WriteBehind {
public:
    WriteBehind() = default;
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind() {
        if (inFlight_.valid()) inFlight_.wait();
    }

    // Waits for the write before (throwing its failure), then starts `write`.
    void submit(std::function<void()> write) {
        finish();
        inFlight_ = std::async(std::launch::async, std::move(write));
    }

    // Whether no write is running (a finished one may still hold its failure for finish).
    bool idle() const {
        return !inFlight_.valid() || inFlight_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    // Waits for the write in flight, if any, and throws its failure.
    void finish() {
        if (!inFlight_.valid()) return;
        std::future<void> done = std::move(inFlight_);
        done.get();
    }

private:
    std::future<void> inFlight_;
};

}  // namespace vandrel
