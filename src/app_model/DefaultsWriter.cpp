/*
 * Runs writes to a key-value store on one background thread, in the order they were queued.
 * Setting and removing a key both become closures that the thread takes from a shared queue. Two
 * counters under the same mutex let a flush wait for the writes queued before it, and destruction
 * flushes before it stops the thread.
 */
#include "app_model/DefaultsWriter.h"

namespace vandrel {

DefaultsWriter::DefaultsWriter(platform::KeyValueStore& store)
    : store_(store), thread_([this](std::stop_token stop) { run(stop); }) {}

DefaultsWriter::~DefaultsWriter() {
    flush();
    thread_.request_stop();
    wake_.notify_all();
}

void DefaultsWriter::enqueue(std::function<void(platform::KeyValueStore&)> write) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(write));
        ++enqueued_;
    }
    wake_.notify_one();
}

void DefaultsWriter::set(std::string key, platform::DefaultsValue value) {
    enqueue([key = std::move(key), value = std::move(value)](platform::KeyValueStore& store) mutable {
        store.set(key, std::move(value));
    });
}

void DefaultsWriter::remove(std::string key) {
    enqueue([key = std::move(key)](platform::KeyValueStore& store) { store.remove(key); });
}

void DefaultsWriter::flush() {
    std::unique_lock lock(mutex_);
    // Fixes the goal at entry: with 5 queued and 3 completed it waits for 5, and a sixth write
    // added meanwhile does not prolong the wait.
    const std::uint64_t target = enqueued_;
    done_.wait(lock, [&] { return completed_ >= target; });
}

void DefaultsWriter::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, stop, [&] { return !queue_.empty(); });
        if (queue_.empty()) return;  // stop requested and nothing left
        auto write = std::move(queue_.front());
        queue_.pop_front();
        // Released during the write so that callers can go on queueing while the store is busy.
        lock.unlock();
        try {
            write(store_);
        } catch (...) {
            // Observers never fail: a write the store refuses is dropped.
        }
        lock.lock();
        // Counts dropped writes too; otherwise flush would wait forever after a failure.
        ++completed_;
        done_.notify_all();
    }
}

}  // namespace vandrel
