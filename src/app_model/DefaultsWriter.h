#pragma once
// The one writer of user defaults from the GUI thread. The file store fsyncs on every
// change, which can take longer than a frame while transfers load the disk, so writes are
// handed to one thread of their own and carried out there in call order.
//
// Thread: started by the constructor, joined by the destructor after the queue is empty.
// The queue is guarded by one mutex; a write runs outside it. A write that throws (the
// store's contract: a failed write throws) is dropped: the model's observers never fail.
// flush() returns once every write handed over before it has run (tests, and the exit
// paths before _exit).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/KeyValueStore.h"

namespace vandrel {

class DefaultsWriter {
public:
    explicit DefaultsWriter(platform::KeyValueStore& store);
    ~DefaultsWriter();
    DefaultsWriter(const DefaultsWriter&) = delete;
    DefaultsWriter& operator=(const DefaultsWriter&) = delete;

    platform::KeyValueStore& store() const { return store_; }

    // Runs `write` with the store on the writer's thread, after every earlier write.
    void enqueue(std::function<void(platform::KeyValueStore&)> write);
    void set(std::string key, platform::DefaultsValue value);
    void remove(std::string key);
    void flush();

private:
    void run(std::stop_token stop);

    platform::KeyValueStore& store_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable done_;
    std::deque<std::function<void(platform::KeyValueStore&)>> queue_;
    std::uint64_t enqueued_ = 0;
    std::uint64_t completed_ = 0;
    std::jthread thread_;
};

}  // namespace vandrel
