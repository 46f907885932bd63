/*
 * Checks that hashing a file directly, under a scheduler or from memory gives the same content
 * hash, and what each way does to shared state. File reads go block by block through a
 * process-wide meter, and the scheduled variant also wraps groups of blocks in volume grants. The
 * meter is not reset between tests, so they compare its total before and after a call, which
 * requires that nothing else hashes files meanwhile. Descriptor counts taken the same way show
 * that files are closed after cancellation. The last tests drive separate meters with a manual
 * clock, so rates do not depend on real time.
 */
#include "transfer/ContentHasher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FileSystemError.h"
#include "support/TempDir.h"
#include "transfer/ContentHashTestSupport.h"
#include "transfer/TransferTestSupport.h"
#include "transfer/VolumeIOScheduler.h"

namespace vandrel {
namespace {

using test::kEmptySha256;
using test::kMiB;
using test::meterTotal;
using test::openDescriptorCount;
using test::RecordingScheduler;
using test::sparseFile;
using test::TempDir;

// Reference values computed outside this code (Python hashlib) over the same stream.
struct Reference {
    // Length of the prefix taken from the pseudo-random stream.
    std::size_t size;
    const char* hash;
};
// The sizes sit around the 4 MiB block: nothing, one byte, exactly one block, one byte more, and
// 10 MiB, which is two blocks and a half.
const Reference kReferences[] = {
    {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {1, "e4cb8bea8e39877ea4bc52ed73e09ef30ea1a8b75f87a4f9e5579546c04be329"},
    {4194304, "8e10f89960e5b32c826e568577bcf5867fae584c97a754b0727d87d54d9454ef"},
    {4194305, "ff1011514b6c3d011fcfe6a3704af69f05082cc3fdcd584dbfe5a1dec739a6b6"},
    {10485760, "188e40f01befbee0db65a94ac8a30f0f9afd794643ee812b6c215c576661ce0b"},
};

TEST(ContentHash, FourVariantsAgreeWithReferenceValues) {
    TempDir dir;
    const std::string stream = test::pseudoRandomBytes(10 * kMiB);
    for (const Reference& reference : kReferences) {
        SCOPED_TRACE(reference.size);
        const std::string bytes = stream.substr(0, reference.size);
        const auto file = dir / ("file-" + std::to_string(reference.size));
        test::writeFile(file, bytes);
        VolumeIOScheduler scheduler;

        EXPECT_EQ(contentHash(file), reference.hash);
        EXPECT_EQ(contentHashOffActor(file, [] { return false; }), reference.hash);
        EXPECT_EQ(scheduledContentHash(file, &scheduler, std::string("VOL-1")), reference.hash);
        // Without a scheduler the same function reads straight through, and the hash must not
        // depend on that.
        EXPECT_EQ(scheduledContentHash(file, nullptr, std::nullopt), reference.hash);
        EXPECT_EQ(inMemoryContentHash(bytes), reference.hash);
        // The volume must be free again after the scheduled call, or the next user of it would
        // wait.
        EXPECT_FALSE(scheduler.isHeld("VOL-1"));
    }
    // A null pointer is valid input when the length is 0 and hashes like an empty file.
    EXPECT_EQ(inMemoryContentHash(nullptr, 0), kEmptySha256);
}

TEST(ContentHash, FileReadsFeedTheSharedMeterAndMemoryHashesDoNot) {
    TempDir dir;
    // One full block and 10 bytes: the meter has to count the bytes really read, not whole blocks.
    const std::string bytes = test::pseudoRandomBytes(4 * kMiB + 10);
    const auto file = dir / "a.bin";
    test::writeFile(file, bytes);

    std::int64_t before = meterTotal();
    contentHash(file);
    EXPECT_EQ(meterTotal() - before, static_cast<std::int64_t>(bytes.size()));

    before = meterTotal();
    VolumeIOScheduler scheduler;
    scheduledContentHash(file, &scheduler, std::string("VOL"));
    EXPECT_EQ(meterTotal() - before, static_cast<std::int64_t>(bytes.size()));

    // Bytes hashed from memory cause no disk reads, so they must not raise the measured read rate.
    before = meterTotal();
    inMemoryContentHash(bytes);
    EXPECT_EQ(meterTotal(), before);
}

TEST(ContentHash, StopPredicateIsAskedBeforeEveryBlockAndClosesTheFile) {
    TempDir dir;
    const auto file = dir / "b.bin";
    test::writeFile(file, test::pseudoRandomBytes(10 * kMiB));
    // Listing the descriptors opens one itself, but that one is in both counts and cancels out.
    const std::size_t descriptors = openDescriptorCount();

    // Stop at once: nothing is read.
    int asked = 0;
    std::int64_t before = meterTotal();
    EXPECT_THROW(contentHash(file, [&] { return ++asked >= 1; }), CancelledError);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(meterTotal(), before);
    EXPECT_EQ(openDescriptorCount(), descriptors);

    // Stop before the second block: exactly one block was read.
    asked = 0;
    before = meterTotal();
    // The first ask returns false and 4 MiB are read; the second returns true and ends the call
    // before another read.
    EXPECT_THROW(contentHashOffActor(file, [&] { return ++asked >= 2; }), CancelledError);
    EXPECT_EQ(meterTotal() - before, 4 * kMiB);
    EXPECT_EQ(openDescriptorCount(), descriptors);

    // A file of three blocks asks four times (the last ask finds the end of the file).
    asked = 0;
    contentHash(file, [&] { ++asked; return false; });
    // 10 MiB are read as 4 + 4 + 2. The short third block is not taken as the end of the file, so
    // one more ask comes before the read that returns nothing.
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(ContentHash, MissingOrUnreadableFileThrowsFileSystemError) {
    TempDir dir;
    VolumeIOScheduler scheduler;
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { contentHash(dir / "missing"); },
             [&] { scheduledContentHash(dir / "missing", &scheduler, std::string("V")); },
         }) {
        // Caught by hand because the error code is checked as well; ADD_FAILURE reports a call
        // that did not throw.
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const FileSystemError& error) {
            EXPECT_EQ(error.code(), ENOENT);
        }
    }
    // A folder opens but cannot be read.
    try {
        // On Linux a directory can be opened for reading and fails with EISDIR only at the read,
        // so this covers read errors where the missing file covers open errors.
        contentHash(dir.path());
        ADD_FAILURE() << "no error";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.code(), EISDIR);
    }
    // A failed scheduled call must not leave the volume held.
    EXPECT_FALSE(scheduler.isHeld("V"));
}

TEST(ScheduledContentHash, ReadsAtMost256MiBPerVerifierGrant) {
    TempDir dir;
    struct Case {
        std::int64_t size;
        // Bytes the meter gained between acquire and release, one entry per expected grant. 300
        // MiB give 256 and then 44, and the end is found under the second grant because it is not
        // used up. An empty file still takes one grant, with 0 bytes.
        std::vector<std::int64_t> bytesPerGrant;
        const char* hash;
    };
    const Case cases[] = {
        // Reference computed outside this code (Python hashlib) over 300 MiB of zeros.
        {300 * kMiB, {256 * kMiB, 44 * kMiB}, "40b2ff018a691ce87e7746e0f5fe584591fcc51b23b169509c11e61d23531818"},
        // Exactly one grant's worth: the end of the file is only seen under a second grant.
        {256 * kMiB, {256 * kMiB, 0}, nullptr},
        {0, {0}, kEmptySha256.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto file = sparseFile(dir, "zeros-" + std::to_string(c.size), c.size);
        RecordingScheduler scheduler;
        const std::string hash = scheduledContentHash(file, &scheduler, std::string("ARCHIVE-UUID"));
        // A null hash means that the row checks the grants alone.
        if (c.hash) {
            EXPECT_EQ(hash, c.hash);
        }
        // Must stop the test on a mismatch, because the loop below indexes the grants by the
        // expected count.
        ASSERT_EQ(scheduler.grants.size(), c.bytesPerGrant.size());
        EXPECT_EQ(scheduler.releases, static_cast<int>(c.bytesPerGrant.size()));
        for (std::size_t i = 0; i < c.bytesPerGrant.size(); ++i) {
            const auto& grant = scheduler.grants[i];
            EXPECT_EQ(grant.volume, "ARCHIVE-UUID");
            EXPECT_EQ(grant.operation, VolumeIOOperation::verifier);
            EXPECT_FALSE(grant.bufferFill.has_value());
            // The recorder reads the meter after acquire has returned and before the volume is
            // released, so the difference is what was hashed under this grant.
            EXPECT_EQ(grant.meterAtRelease - grant.meterAtAcquire, c.bytesPerGrant[i]) << "grant " << i;
        }
        EXPECT_FALSE(scheduler.isHeld("ARCHIVE-UUID"));
    }
}

TEST(ScheduledContentHash, WithoutSchedulerOrVolumeTakesNoGrant) {
    TempDir dir;
    const auto file = dir / "c.bin";
    test::writeFile(file, "abc");
    RecordingScheduler scheduler;
    std::stop_source stop;
    stop.request_stop();  // without grants there are no cancellation checks either
    // Either missing part is enough to skip the grants: here there is no volume, in the next call
    // no scheduler. The stop was requested beforehand, yet both calls finish with the full hash.
    EXPECT_EQ(scheduledContentHash(file, &scheduler, std::nullopt, stop.get_token()), inMemoryContentHash("abc"));
    EXPECT_EQ(scheduledContentHash(file, nullptr, std::string("V"), stop.get_token()), inMemoryContentHash("abc"));
    EXPECT_TRUE(scheduler.grants.empty());
}

TEST(ScheduledContentHash, CancellationReleasesTheGrantAndClosesTheFile) {
    TempDir dir;
    // Larger than 256 MiB so that a second grant would be needed; the last case below depends on
    // that.
    const auto file = sparseFile(dir, "big", 300 * kMiB);
    const std::size_t descriptors = openDescriptorCount();

    // Cancelled before the start: no grant at all.
    {
        RecordingScheduler scheduler;
        std::stop_source stop;
        stop.request_stop();
        EXPECT_THROW(scheduledContentHash(file, &scheduler, std::string("V"), stop.get_token()), CancelledError);
        EXPECT_TRUE(scheduler.grants.empty());
    }
    // Cancelled while holding the grant: the grant is given back.
    {
        RecordingScheduler scheduler;
        std::stop_source stop;
        // The hook runs inside acquire once the grant is recorded, so the stop is first seen while
        // the volume is held.
        scheduler.onAcquire = [&] { stop.request_stop(); };
        EXPECT_THROW(scheduledContentHash(file, &scheduler, std::string("V"), stop.get_token()), CancelledError);
        EXPECT_EQ(scheduler.grants.size(), 1u);
        EXPECT_EQ(scheduler.releases, 1);
        EXPECT_FALSE(scheduler.isHeld("V"));
    }
    // Cancelled between two grants: no second grant is asked for.
    {
        RecordingScheduler scheduler;
        std::stop_source stop;
        // The hook runs after the volume has been released, so the stop falls into the gap before
        // the next acquire. The equal counts show that nothing was left held.
        scheduler.onRelease = [&] { stop.request_stop(); };
        EXPECT_THROW(scheduledContentHash(file, &scheduler, std::string("V"), stop.get_token()), CancelledError);
        EXPECT_EQ(scheduler.grants.size(), 1u);
        EXPECT_EQ(scheduler.releases, 1);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(ScheduledContentHash, WaitsForTheWriterThatHoldsTheVolume) {
    TempDir dir;
    const auto file = dir / "d.bin";
    test::writeFile(file, "payload");
    VolumeIOScheduler scheduler;
    // The test itself takes the volume as writer, so the verifier thread has to queue.
    scheduler.acquire("VOL", VolumeIOOperation::writer);
    std::string hash;
    std::jthread verifier([&] { hash = scheduledContentHash(file, &scheduler, std::string("VOL")); });
    // Waits until the verifier is really queued. If the volume were released earlier, the thread
    // might find it free and the test would pass without any waiting.
    ASSERT_TRUE(test::waitUntil([&] { return scheduler.waiterCount("VOL") == 1; }));
    scheduler.release("VOL");
    // `hash` is written by the other thread and may be read only after the join.
    verifier.join();
    EXPECT_EQ(hash, inMemoryContentHash("payload"));
    EXPECT_EQ(scheduler.lastGrantedOperation("VOL"), VolumeIOOperation::verifier);
    EXPECT_FALSE(scheduler.isHeld("VOL"));
}

// ---- HashReadMeter -------------------------------------------------------------------------

TEST(HashReadMeter, RateNeedsTwoSecondsOfSamplesWithinTheLastTwenty) {
    auto clock = std::make_shared<ManualClock>();
    HashReadMeter meter(clock);
    // Turns fractional seconds into the clock's own duration type.
    const auto seconds = [](double s) { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s)); };

    EXPECT_EQ(meter.snapshot().total, 0);
    EXPECT_FALSE(meter.snapshot().bytesPerSecond);

    meter.record(1000);  // t = 0
    clock->advance(seconds(1.5));
    meter.record(1000);  // t = 1.5
    EXPECT_EQ(meter.snapshot().total, 2000);
    // The total is available from the first record on, but a rate needs samples at least 2 s
    // apart.
    EXPECT_FALSE(meter.snapshot().bytesPerSecond) << "span 1.5 s";

    clock->advance(seconds(0.5));
    meter.record(3000);  // t = 2: span 2 s from the first sample
    auto snapshot = meter.snapshot();
    EXPECT_EQ(snapshot.total, 5000);
    ASSERT_TRUE(snapshot.bytesPerSecond);
    // The first sample only marks the start: its 1000 bytes were read before the span began. That
    // leaves 4000 bytes in 2 s, or 2000 per second.
    EXPECT_DOUBLE_EQ(*snapshot.bytesPerSecond, (5000.0 - 1000.0) / 2.0);

    // Samples older than 20 s no longer count, even while still stored.
    clock->advance(seconds(19.0));  // t = 21: only t = 2 remains in the window
    // The window now starts at t = 1, so the sample from t = 0 is out and what is left spans less
    // than 2 s. The span runs between samples and not up to the present, or there would be a rate
    // here.
    snapshot = meter.snapshot();
    EXPECT_EQ(snapshot.total, 5000);
    EXPECT_FALSE(snapshot.bytesPerSecond);

    clock->advance(seconds(1.0));  // t = 22
    meter.record(2000);            // window [2, 22]: t = 2 and t = 22
    snapshot = meter.snapshot();
    ASSERT_TRUE(snapshot.bytesPerSecond);
    // The sample exactly 20 s old still counts. The total was 5000 at t = 2 and is 7000 now, so
    // 2000 bytes in 20 s make 100 per second.
    EXPECT_DOUBLE_EQ(*snapshot.bytesPerSecond, (7000.0 - 5000.0) / 20.0);

    clock->advance(seconds(30.0));  // nothing recorded in the last 20 s
    snapshot = meter.snapshot();
    // Leaving the window affects the rate alone; the total never shrinks.
    EXPECT_EQ(snapshot.total, 7000);
    EXPECT_FALSE(snapshot.bytesPerSecond);
}

TEST(HashReadMeter, CountsEveryRecordFromManyThreads) {
    auto clock = std::make_shared<ManualClock>();
    HashReadMeter meter(clock);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 2000; ++i) {
                    meter.record(3);
                    // Reads the meter while other threads record, so the snapshot is exercised
                    // under contention too.
                    if (i % 100 == 0) (void)meter.snapshot();
                }
            });
        std::jthread ticker([&] {
            // 100 steps of 300 ms make 30 s, longer than the 20 s window, so samples grow too old
            // while others are still being recorded. The total must not lose them.
            for (int i = 0; i < 100; ++i) clock->advance(std::chrono::milliseconds(300));
        });
    }
    // The jthreads have joined at the end of the block above, so the count is final: 4 threads
    // with 2000 records of 3 bytes make 24,000.
    EXPECT_EQ(meter.snapshot().total, 4 * 2000 * 3);
}

}  // namespace
}  // namespace vandrel
