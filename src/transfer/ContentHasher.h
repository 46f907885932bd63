#pragma once
// The content hash the cloud reports for every file, computed locally: the bytes are cut
// into 4 MiB blocks from offset 0, each block is hashed with SHA-256, and the SHA-256 of
// the concatenated block digests, in lower-case hex, is the hash. Zero bytes give the
// SHA-256 of nothing.
//
// Four variants differ only in where the bytes come from and how the reading is
// scheduled. Every variant that reads a file adds each block's byte count to the
// process-wide HashReadMeter, from which the screens show a hashing rate.
//
// A file is read strictly in order by the thread that asks for its hash. A file of two
// blocks or more has its blocks hashed by a HashWorkerPool (the shared one unless the
// caller gives another) while the next block is read; the block digests are combined in
// file order, so the hash is the same as on one thread. At most
// contentHashBlocksInFlight(workers) blocks of one hash are in memory at once, whatever
// the file's size. A smaller file, or a null pool, is hashed on the calling thread in one
// block buffer. When a hash stops (cancellation, a read error), no block of it is still
// being hashed by the time the error leaves the call.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cloud/ContentHash.h"
#include "platform/FileAttributes.h"
#include "support/Cancel.h"
#include "support/Clock.h"
#include "support/Codec.h"
#include "transfer/HashWorkerPool.h"

namespace vandrel {

class VolumeIOScheduler;

inline constexpr std::size_t kContentHashBlockBytes = kDropboxHashBlockBytes;  // 4 MiB
// A verifier grant covers at most this much reading before it is given back.
inline constexpr std::int64_t kHashBytesPerVerifierGrant = 268'435'456;  // 256 MiB
// Files shorter than this are hashed on the calling thread.
inline constexpr std::int64_t kParallelHashMinimumBytes = 2 * static_cast<std::int64_t>(kContentHashBlockBytes);
inline constexpr int kMaximumHashBlocksInFlight = 8;

// Block buffers one file hash uses with a pool of `workers` threads: one per worker, one
// being read and one ready, at most kMaximumHashBlocksInFlight.
int contentHashBlocksInFlight(int workers);

struct HashReadMeterSnapshot {
    std::int64_t total = 0;                // bytes read for hashing since the process started
    std::optional<double> bytesPerSecond;  // absent while the recent samples span under 2 s
};

// Counts the bytes read for hashing and keeps the samples of the last 20 s of system
// uptime (a monotonic clock), from which it gives a rate. Callable from any thread.
class HashReadMeter {
public:
    static constexpr double kWindowSeconds = 20.0;
    static constexpr double kMinimumRateSpanSeconds = 2.0;

    explicit HashReadMeter(std::shared_ptr<Clock> clock = Clock::system());

    // The one meter of the process, created on first use.
    static HashReadMeter& shared();

    void record(std::int64_t bytes);
    HashReadMeterSnapshot snapshot() const;
    // Samples held: those within the window, at least the newest (older ones are dropped).
    std::size_t sampleCount() const;

private:
    struct Sample {
        double at;  // uptime in seconds
        std::int64_t total;
    };
    double uptimeSeconds() const;

    std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::int64_t total_ = 0;
    std::deque<Sample> samples_;  // oldest first
};

// Asked before every block, the first included; true stops the hash with CancelledError.
using HashStopPredicate = std::function<bool()>;

// The hash of a local file, read sequentially by the calling thread, its blocks hashed by
// `workers` (null: on the calling thread). Throws FileSystemError when the file cannot be
// opened or read, CancelledError when the predicate asks to stop (no further byte is
// read). The file is closed on every way out.
std::string contentHash(const std::filesystem::path& file, const HashStopPredicate& shouldStop = {},
                        const std::shared_ptr<HashWorkerPool>& workers = HashWorkerPool::shared());

// The same hash of a file found on an archive disk, for callers that hash outside every
// object's lock (the catalog scans). Only a regular file is read: a symbolic link at `file`
// fails with ELOOP, anything else that is not a regular file with EINVAL, and the open never
// waits on a FIFO or a device. Blocking, like every awaited call of the core.
std::string contentHashOffActor(const std::filesystem::path& file, const HashStopPredicate& shouldStop = {},
                               const std::shared_ptr<HashWorkerPool>& workers = HashWorkerPool::shared());

// contentHashOffActor that first asks `unchanged` about the regular file it opened (type,
// size and modification time of the open descriptor): nullopt, and nothing read, when the
// answer is false. The file asked about is the file read, so one put in its place meanwhile
// is never hashed under the other's size and time; and it costs no look-up of its own.
std::optional<std::string>
contentHashOffActorIf(const std::filesystem::path& file,
                      const std::function<bool(const platform::FileAttributes&)>& unchanged,
                      const HashStopPredicate& shouldStop = {},
                      const std::shared_ptr<HashWorkerPool>& workers = HashWorkerPool::shared());

// The hash of a file on an archive volume, reading under the volume's verifier grants of
// at most 256 MiB each so that the volume's writers get their turn in between; the grant
// is given back before the thread yields; blocks read under a grant may still be hashed
// after it is given back (hashing does not touch the disk). Without a scheduler or a volume UUID the file is
// hashed without grants and without cancellation checks. Otherwise the token is checked
// after opening, before every block and before every new grant; a cancellation or a read
// error releases the grant held, closes the file and is thrown.
std::string scheduledContentHash(const std::filesystem::path& file, VolumeIOScheduler* scheduler,
                                 const std::optional<std::string>& volumeUUID, const CancelToken& cancel = {},
                                 const std::shared_ptr<HashWorkerPool>& workers = HashWorkerPool::shared());

// The hash of bytes in memory; records nothing on the meter and cannot be cancelled.
std::string inMemoryContentHash(const void* data, std::size_t size);
inline std::string inMemoryContentHash(std::string_view bytes) { return inMemoryContentHash(bytes.data(), bytes.size()); }
inline std::string inMemoryContentHash(const Bytes& bytes) { return inMemoryContentHash(bytes.data(), bytes.size()); }

}  // namespace vandrel
