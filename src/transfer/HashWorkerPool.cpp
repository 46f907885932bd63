#include "transfer/HashWorkerPool.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "support/Crypto.h"

namespace vandrel {
namespace {

int coreCount() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

std::mutex g_sharedMutex;
std::shared_ptr<HashWorkerPool> g_shared;  // guarded by g_sharedMutex

}  // namespace

int HashWorkerPool::defaultWorkerCount() { return std::min(coreCount(), kDefaultMaximumWorkers); }

HashWorkerPool::HashWorkerPool(int workers) {
    // The workers live until the process ends (the shared pool), so the crypto library's
    // set-up must not happen on one of them.
    initializeCryptoLibrary();
    const int count = std::clamp(workers, 1, coreCount());
    threads_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        threads_.emplace_back([this] { run(); });
        (void)::pthread_setname_np(threads_.back().native_handle(), "vandrel-hash");
    }
}

HashWorkerPool::~HashWorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

std::shared_ptr<HashWorkerPool> HashWorkerPool::shared() {
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared) g_shared = std::make_shared<HashWorkerPool>(defaultWorkerCount());
    return g_shared;
}

void HashWorkerPool::configureShared(int workers) {
    auto replacement = std::make_shared<HashWorkerPool>(workers);
    std::shared_ptr<HashWorkerPool> previous;
    {
        std::lock_guard lock(g_sharedMutex);
        previous = std::exchange(g_shared, std::move(replacement));
    }
    // `previous` is released outside the lock; its threads end with its last hash.
}

void HashWorkerPool::submit(Group& group, std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({&group, std::move(job)});
        ++group.pending_;
    }
    wake_.notify_one();
}

void HashWorkerPool::wait(Group& group) {
    std::unique_lock lock(mutex_);
    groupDone_.wait(lock, [&] { return group.pending_ == 0; });
}

std::size_t HashWorkerPool::pendingJobs() const {
    std::lock_guard lock(mutex_);
    return queue_.size() + running_;
}

void HashWorkerPool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and nothing is left to run
        Job job = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        try {
            job.run();
        } catch (...) {
            // A job reports its own failures; nothing may end the worker.
        }
        job.run = nullptr;  // whatever the job holds goes before its group hears that it is done
        lock.lock();
        --running_;
        if (--job.group->pending_ == 0) groupDone_.notify_all();
    }
}

}  // namespace vandrel
