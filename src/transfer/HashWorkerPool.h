#pragma once
// The threads that hash file blocks for every content hash of the process. A hash reads
// its file on its own thread and hands each block to this pool; the pool runs the jobs of
// all hashes in the order they were submitted, on a fixed number of threads.
//
// The shared pool has min(cores, 4) workers unless configured otherwise; a hash keeps the
// pool it started with (a shared_ptr), so a reconfiguration never disturbs a hash in
// progress: the old pool's threads end once its last hash has finished.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vandrel {

class HashWorkerPool {
public:
    static constexpr int kDefaultMaximumWorkers = 4;

    // min(cores, kDefaultMaximumWorkers), at least 1.
    static int defaultWorkerCount();

    // Starts `workers` threads, clamped to [1, number of cores].
    explicit HashWorkerPool(int workers);
    // Runs the jobs still queued, then joins the threads.
    ~HashWorkerPool();
    HashWorkerPool(const HashWorkerPool&) = delete;
    HashWorkerPool& operator=(const HashWorkerPool&) = delete;

    // The process's pool, created on first use with the configured worker count.
    static std::shared_ptr<HashWorkerPool> shared();
    // Replaces the shared pool by one of `workers` threads (clamped as above) for the
    // hashes that start from now on.
    static void configureShared(int workers);

    int workerCount() const noexcept { return static_cast<int>(threads_.size()); }

    // The jobs of one caller, whose end the caller can wait for. It must outlive them.
    class Group {
    public:
        Group() = default;
        Group(const Group&) = delete;
        Group& operator=(const Group&) = delete;

    private:
        friend class HashWorkerPool;
        std::size_t pending_ = 0;  // guarded by the pool's lock
    };

    // Queues a job of `group`. A job must not throw (an escaping exception is dropped to
    // keep the worker alive) and must not wait for another job of the pool.
    void submit(Group& group, std::function<void()> job);
    // Returns once every job submitted under `group` has run and been destroyed, so that
    // nothing the jobs captured is touched by a worker any more.
    void wait(Group& group);

    // Jobs queued or running right now; for tests.
    std::size_t pendingJobs() const;

private:
    void run();

    struct Job {
        Group* group;
        std::function<void()> run;
    };

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable groupDone_;
    std::deque<Job> queue_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vandrel
