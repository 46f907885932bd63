// File hashes whose blocks are hashed on a pool of workers: the same text as on one
// thread for every size and grant pattern, bounded memory, and cancellation that leaves no
// block being hashed behind it.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "transfer/ContentHashTestSupport.h"
#include "transfer/ContentHasher.h"
#include "transfer/HashWorkerPool.h"
#include "transfer/TransferTestSupport.h"

namespace vandrel {
namespace {

using test::kMiB;
using test::meterTotal;
using test::openDescriptorCount;
using test::RecordingScheduler;
using test::TempDir;

constexpr std::int64_t kBlock = static_cast<std::int64_t>(kContentHashBlockBytes);
// Sanitizers on a busy machine read a few blocks slowly.
constexpr std::chrono::milliseconds kPatience{60'000};

// A sparse file whose blocks differ: block k starts with k, in 8 bytes, so a digest placed
// at the wrong index changes the hash.
std::filesystem::path markedSparseFile(const TempDir& dir, const std::string& name, std::int64_t size) {
    const auto path = test::sparseFile(dir, name, size);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    for (std::int64_t k = 0; k * kBlock < size; ++k) {
        char mark[8];
        std::memcpy(mark, &k, sizeof mark);
        out.seekp(k * kBlock);
        out.write(mark, std::min<std::int64_t>(8, size - k * kBlock));
    }
    return path;
}

// Holds every worker of a pool busy until released, so that a hash's blocks queue up.
class PoolBlocker {
public:
    explicit PoolBlocker(HashWorkerPool& pool) : pool_(pool), release_(gate_.get_future().share()) {
        for (int i = 0; i < pool.workerCount(); ++i) pool.submit(jobs_, [gate = release_] { gate.wait(); });
    }
    ~PoolBlocker() {
        release();
        pool_.wait(jobs_);
    }
    void release() {
        if (!released_) gate_.set_value();
        released_ = true;
    }

private:
    HashWorkerPool& pool_;
    HashWorkerPool::Group jobs_;
    std::promise<void> gate_;
    std::shared_future<void> release_;
    bool released_ = false;
};

TEST(ParallelContentHash, EqualsTheSingleThreadHashForEverySizeAndPool) {
    TempDir dir;
    const std::int64_t sizes[] = {0, 1, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock - 1, 2 * kBlock, 2 * kBlock + 1,
                                  7 * kBlock + 12345};  // more blocks than a hash has buffers
    const std::string stream = test::pseudoRandomBytes(static_cast<std::size_t>(7 * kBlock + 12345));
    const std::vector<std::shared_ptr<HashWorkerPool>> pools = {std::make_shared<HashWorkerPool>(1),
                                                                std::make_shared<HashWorkerPool>(3), HashWorkerPool::shared()};
    for (const std::int64_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = stream.substr(0, static_cast<std::size_t>(size));
        const auto file = dir / ("file-" + std::to_string(size));
        test::writeFile(file, bytes);
        const std::string single = contentHash(file, {}, nullptr);
        EXPECT_EQ(single, inMemoryContentHash(bytes));
        for (const auto& pool : pools) {
            SCOPED_TRACE(pool->workerCount());
            VolumeIOScheduler scheduler;
            std::int64_t before = meterTotal();
            EXPECT_EQ(contentHash(file, {}, pool), single);
            EXPECT_EQ(meterTotal() - before, size);
            before = meterTotal();
            EXPECT_EQ(scheduledContentHash(file, &scheduler, std::string("VOL"), {}, pool), single);
            EXPECT_EQ(meterTotal() - before, size);
            EXPECT_FALSE(scheduler.isHeld("VOL"));
            EXPECT_EQ(pool->pendingJobs(), 0u);
        }
    }
}

TEST(ParallelContentHash, RegionsUnderSeveralGrantsHashAsOnOneThread) {
    // Three grants: 256 MiB, 256 MiB, then the last byte.
    TempDir dir;
    const auto file = markedSparseFile(dir, "marked", 512 * kMiB + 1);
    const std::string single = contentHash(file, {}, nullptr);
    RecordingScheduler scheduler;
    EXPECT_EQ(scheduledContentHash(file, &scheduler, std::string("ARCHIVE"), {}, std::make_shared<HashWorkerPool>(4)),
              single);
    std::vector<std::int64_t> bytesPerGrant;
    for (const auto& grant : scheduler.grants) bytesPerGrant.push_back(grant.meterAtRelease - grant.meterAtAcquire);
    EXPECT_EQ(bytesPerGrant, (std::vector<std::int64_t>{256 * kMiB, 256 * kMiB, 1}));
    EXPECT_EQ(scheduler.releases, 3);
}

TEST(ParallelContentHash, ConcurrentHashesShareOnePool) {
    TempDir dir;
    auto pool = std::make_shared<HashWorkerPool>(2);
    std::vector<std::filesystem::path> files;
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i) {
        files.push_back(markedSparseFile(dir, "f" + std::to_string(i), (6 + 3 * i) * kBlock + i));
        expected.push_back(contentHash(files.back(), {}, nullptr));
    }
    std::vector<std::string> hashes(files.size());
    {
        std::vector<std::jthread> hashers;
        for (std::size_t i = 0; i < files.size(); ++i)
            hashers.emplace_back([&, i] {
                for (int round = 0; round < 2; ++round) hashes[i] = contentHash(files[i], {}, pool);
            });
    }
    EXPECT_EQ(hashes, expected);
}

TEST(ParallelContentHash, BlocksInMemoryStayBoundedWhileWorkersLag) {
    TempDir dir;
    auto pool = std::make_shared<HashWorkerPool>(1);
    const auto file = markedSparseFile(dir, "long", 20 * kBlock);
    const auto small = markedSparseFile(dir, "small", 2 * kBlock - 1);
    std::optional<std::jthread> hasher;  // joined after the blocker lets the workers go
    PoolBlocker blocker(*pool);

    // Below two blocks the calling thread hashes alone: the stalled pool does not matter.
    EXPECT_EQ(contentHash(small, {}, pool), contentHash(small, {}, nullptr));

    const std::int64_t before = meterTotal();
    std::string hash;
    hasher.emplace([&] { hash = contentHash(file, {}, pool); });
    const std::int64_t bound = contentHashBlocksInFlight(1) * kBlock;
    ASSERT_TRUE(test::waitUntil([&] { return meterTotal() - before == bound; }, kPatience)) << meterTotal() - before;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(meterTotal() - before, bound) << "the reader ran ahead of the workers";

    blocker.release();
    hasher->join();
    EXPECT_EQ(hash, contentHash(file, {}, nullptr));
    EXPECT_LE(contentHashBlocksInFlight(HashWorkerPool::kDefaultMaximumWorkers), kMaximumHashBlocksInFlight);
    EXPECT_EQ(contentHashBlocksInFlight(64), kMaximumHashBlocksInFlight);
}

TEST(ParallelContentHash, CancellationStopsWithNoDigestAndNoBlockLeftHashing) {
    TempDir dir;
    const auto file = markedSparseFile(dir, "big", 300 * kMiB);
    auto pool = std::make_shared<HashWorkerPool>(2);
    const std::size_t descriptors = openDescriptorCount();

    // The predicate stops before the fourth block: three were read and handed out.
    {
        int asked = 0;
        const std::int64_t before = meterTotal();
        EXPECT_THROW(contentHash(file, [&] { return ++asked > 3; }, pool), CancelledError);
        EXPECT_EQ(meterTotal() - before, 3 * kBlock);
        EXPECT_EQ(pool->pendingJobs(), 0u);
    }
    // Cancelled from another thread while the reader waits for stalled workers: it reads
    // nothing more and returns only once no worker holds one of its blocks.
    {
        RecordingScheduler scheduler;
        std::stop_source stop;
        bool cancelled = false;
        std::optional<std::jthread> hasher;  // joined after the blocker lets the workers go
        std::optional<PoolBlocker> blocker(std::in_place, *pool);
        const std::int64_t before = meterTotal();
        hasher.emplace([&] {
            try {
                scheduledContentHash(file, &scheduler, std::string("VOL"), stop.get_token(), pool);
            } catch (const CancelledError&) {
                cancelled = true;
            }
        });
        ASSERT_TRUE(test::waitUntil(
            [&] { return meterTotal() - before == contentHashBlocksInFlight(pool->workerCount()) * kBlock; },
            kPatience))
            << meterTotal() - before;
        stop.request_stop();
        blocker.reset();
        hasher->join();
        EXPECT_EQ(meterTotal() - before, contentHashBlocksInFlight(pool->workerCount()) * kBlock)
            << "a block was read after the cancellation";
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(pool->pendingJobs(), 0u);
        EXPECT_EQ(scheduler.grants.size(), 1u);
        EXPECT_EQ(scheduler.releases, 1);
        EXPECT_FALSE(scheduler.isHeld("VOL"));
    }
    // Cancelled while the hash runs freely on the shared pool's workers.
    {
        std::stop_source stop;
        RecordingScheduler scheduler;
        scheduler.onAcquire = [&] {
            if (scheduler.grants.size() == 2) stop.request_stop();
        };
        EXPECT_THROW(scheduledContentHash(file, &scheduler, std::string("VOL"), stop.get_token()), CancelledError);
        EXPECT_EQ(HashWorkerPool::shared()->pendingJobs(), 0u);
        EXPECT_EQ(scheduler.releases, 2);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    // The pool still serves the next hash.
    const auto next = markedSparseFile(dir, "next", 3 * kBlock);
    EXPECT_EQ(contentHash(next, {}, pool), contentHash(next, {}, nullptr));
}

TEST(HashWorkerPool, WorkerCountIsClampedAndTheSharedPoolReconfigurable) {
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    EXPECT_EQ(HashWorkerPool::defaultWorkerCount(), std::min(cores, 4));
    EXPECT_EQ(HashWorkerPool(0).workerCount(), 1);
    EXPECT_EQ(HashWorkerPool(cores + 5).workerCount(), cores);

    TempDir dir;
    const auto file = markedSparseFile(dir, "f", 5 * kBlock);
    const std::string expected = contentHash(file, {}, nullptr);
    const auto original = HashWorkerPool::shared();
    EXPECT_EQ(original->workerCount(), HashWorkerPool::defaultWorkerCount());
    HashWorkerPool::configureShared(1);
    EXPECT_EQ(HashWorkerPool::shared()->workerCount(), 1);
    EXPECT_EQ(contentHash(file), expected);
    EXPECT_EQ(contentHash(file, {}, original), expected) << "a pool held by a hash outlives the reconfiguration";
    HashWorkerPool::configureShared(HashWorkerPool::defaultWorkerCount());
}

}  // namespace
}  // namespace vandrel
