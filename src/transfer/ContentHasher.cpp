#include "transfer/ContentHasher.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <thread>
#include <vector>

#include "platform/FileSystemError.h"
#include "support/Crypto.h"
#include "transfer/VolumeIOScheduler.h"

namespace vandrel {
namespace {

// A file opened for sequential reading in whole blocks, closed on every way out (an
// error of that close is ignored).
class BlockReader {
public:
    // `regularOnly`: a symbolic link at `file` is refused (ELOOP), the open never waits on a
    // FIFO or device (O_NONBLOCK), and anything but a regular file is refused (EINVAL).
    explicit BlockReader(const std::filesystem::path& file, bool regularOnly = false) : path_(file) {
        const int flags = O_RDONLY | O_CLOEXEC | (regularOnly ? O_NOFOLLOW | O_NONBLOCK : 0);
        do {
            fd_ = ::open(file.c_str(), flags);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) throw FileSystemError(errno, "open", file);
        struct stat info {};
        const bool regular = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
        if (regularOnly && !regular) {
            close();
            throw FileSystemError(EINVAL, "open", file);
        }
        if (regular) {
            sizeAtOpen_ = info.st_size;
            attributesAtOpen_ = {platform::FileType::regular, info.st_size,
                                 platform::secondsSince1970(info.st_mtim)};
        }
        // Only a hint for the read-ahead; a refusal changes nothing.
        (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    ~BlockReader() { close(); }
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // The size of a regular file when it was opened (0 for anything else): only chooses
    // how the blocks are hashed; the reading always goes on to the end of the file.
    std::int64_t sizeAtOpen() const noexcept { return sizeAtOpen_; }
    // A regular file's type, size and modification time when it was opened (else empty).
    const platform::FileAttributes& attributesAtOpen() const noexcept { return attributesAtOpen_; }

    // Fills `buffer` up to a whole block or to the end of the file: short reads never
    // move a block boundary. 0 = end of the file.
    std::size_t readBlock(std::uint8_t* buffer) {
        std::size_t filled = 0;
        while (filled < kContentHashBlockBytes) {
            const ssize_t n = ::read(fd_, buffer + filled, kContentHashBlockBytes - filled);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw FileSystemError(errno, "read", path_);
            }
            if (n == 0) break;
            filled += static_cast<std::size_t>(n);
        }
        return filled;
    }

    void close() noexcept {
        if (fd_ >= 0) {
            (void)::close(fd_);
            fd_ = -1;
        }
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::int64_t sizeAtOpen_ = 0;
    platform::FileAttributes attributesAtOpen_;
};

// The block digests of one file, placed by block index. Without a pool each block is
// hashed at once on the calling thread, in the one buffer there is; with a pool the blocks
// go to its workers and a bounded set of buffers is reused from block to block. Only the
// reading thread calls the public functions.
class BlockDigests {
public:
    explicit BlockDigests(std::shared_ptr<HashWorkerPool> pool)
        : pool_(std::move(pool)),
          capacity_(pool_ ? static_cast<std::size_t>(contentHashBlocksInFlight(pool_->workerCount())) : 1) {}
    // Blocks still queued are skipped; returns once no worker runs a job of this hash.
    ~BlockDigests() {
        if (!pool_) return;
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
        }
        pool_->wait(jobs_);
    }
    BlockDigests(const BlockDigests&) = delete;
    BlockDigests& operator=(const BlockDigests&) = delete;

    // A buffer for the next block, waiting while all are in flight. Throws the failure of
    // a worker's hash.
    std::uint8_t* takeBuffer() {
        std::unique_lock lock(mutex_);
        bufferReturned_.wait(lock, [&] { return failure_ || !idle_.empty() || storage_.size() < capacity_; });
        if (failure_) std::rethrow_exception(failure_);
        if (idle_.empty()) {
            storage_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kContentHashBlockBytes));
            return storage_.back().get();
        }
        std::uint8_t* buffer = idle_.back();
        idle_.pop_back();
        return buffer;
    }
    void giveBack(std::uint8_t* buffer) {
        std::lock_guard lock(mutex_);
        idle_.push_back(buffer);
    }

    // Hashes `size` bytes of `buffer` as the next block; the buffer comes back when done.
    void add(std::uint8_t* buffer, std::size_t size) {
        if (!pool_) {
            digests_.push_back(sha256(buffer, size));
            idle_.push_back(buffer);
            return;
        }
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            index = digests_.size();
            digests_.emplace_back();
        }
        pool_->submit(jobs_, [this, buffer, size, index] { hashBlock(buffer, size, index); });
    }

    // Waits for the last blocks and gives the hash text of the digests in block order.
    std::string finishHex() {
        if (pool_) pool_->wait(jobs_);
        std::lock_guard lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
        static_assert(sizeof(Sha256Digest) == 32);
        const Sha256Digest overall = sha256(digests_.data(), digests_.size() * sizeof(Sha256Digest));
        return hexEncode(overall.data(), overall.size());
    }

private:
    // Runs on a worker.
    void hashBlock(std::uint8_t* buffer, std::size_t size, std::size_t index) {
        bool skip = false;
        {
            std::lock_guard lock(mutex_);
            skip = abandoned_ || failure_;
        }
        Sha256Digest digest{};
        std::exception_ptr failure;
        if (!skip) try {
                digest = sha256(buffer, size);
            } catch (...) {
                failure = std::current_exception();
            }
        std::lock_guard lock(mutex_);
        if (!skip && !failure) digests_[index] = digest;
        if (failure && !failure_) failure_ = failure;
        idle_.push_back(buffer);
        bufferReturned_.notify_one();
    }

    std::shared_ptr<HashWorkerPool> pool_;
    const std::size_t capacity_;
    HashWorkerPool::Group jobs_;
    std::mutex mutex_;
    std::condition_variable bufferReturned_;
    std::vector<std::unique_ptr<std::uint8_t[]>> storage_;
    std::vector<std::uint8_t*> idle_;
    std::vector<Sha256Digest> digests_;  // by block index
    bool abandoned_ = false;
    std::exception_ptr failure_;
};

std::shared_ptr<HashWorkerPool> workersFor(const BlockReader& reader, const std::shared_ptr<HashWorkerPool>& workers) {
    return reader.sizeAtOpen() < kParallelHashMinimumBytes ? nullptr : workers;
}

// Takes a free buffer (waiting while every buffer is in flight), asks `checkCancelled`,
// reads the next block, hands it to the digests and counts it on the meter; false at the
// end of the file. The check comes after the wait, so a cancellation that arrives while
// the reader waits stops it before it reads again.
template <class CheckCancelled>
bool hashNextBlock(BlockReader& reader, BlockDigests& digests, const CheckCancelled& checkCancelled,
                   std::int64_t* bytesRead = nullptr) {
    std::uint8_t* buffer = digests.takeBuffer();
    checkCancelled();
    const std::size_t n = reader.readBlock(buffer);
    if (n == 0) {
        digests.giveBack(buffer);
        return false;
    }
    digests.add(buffer, n);
    HashReadMeter::shared().record(static_cast<std::int64_t>(n));
    if (bytesRead) *bytesRead += static_cast<std::int64_t>(n);
    return true;
}

}  // namespace

// ---- HashReadMeter -----------------------------------------------------------------------

HashReadMeter::HashReadMeter(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

HashReadMeter& HashReadMeter::shared() {
    static HashReadMeter meter;
    return meter;
}

double HashReadMeter::uptimeSeconds() const {
    return std::chrono::duration<double>(clock_->monotonicNow()).count();
}

void HashReadMeter::record(std::int64_t bytes) {
    const double now = uptimeSeconds();
    std::lock_guard lock(mutex_);
    total_ += bytes;
    samples_.push_back({now, total_});
    // Everything before the first sample of the window goes; the new sample always stays.
    std::size_t firstKept = 0;
    while (firstKept + 1 < samples_.size() && samples_[firstKept].at < now - kWindowSeconds) ++firstKept;
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(firstKept));
}

std::size_t HashReadMeter::sampleCount() const {
    std::lock_guard lock(mutex_);
    return samples_.size();
}

HashReadMeterSnapshot HashReadMeter::snapshot() const {
    const double now = uptimeSeconds();
    std::lock_guard lock(mutex_);
    HashReadMeterSnapshot result;
    result.total = total_;
    const Sample* first = nullptr;
    const Sample* last = nullptr;
    for (const Sample& sample : samples_) {
        if (sample.at < now - kWindowSeconds) continue;
        if (!first) first = &sample;
        last = &sample;
    }
    if (first) {
        const double span = last->at - first->at;
        if (span >= kMinimumRateSpanSeconds) result.bytesPerSecond = static_cast<double>(last->total - first->total) / span;
    }
    return result;
}

// ---- hashes ------------------------------------------------------------------------------

int contentHashBlocksInFlight(int workers) { return std::clamp(workers + 2, 1, kMaximumHashBlocksInFlight); }

namespace {

std::string hashWholeFile(BlockReader& reader, const HashStopPredicate& shouldStop,
                          const std::shared_ptr<HashWorkerPool>& workers) {
    BlockDigests digests(workersFor(reader, workers));  // ends before the file is closed
    const auto checkStop = [&] {
        if (shouldStop && shouldStop()) throw CancelledError();
    };
    while (hashNextBlock(reader, digests, checkStop)) {
    }
    reader.close();
    return digests.finishHex();
}

}  // namespace

std::string contentHash(const std::filesystem::path& file, const HashStopPredicate& shouldStop,
                        const std::shared_ptr<HashWorkerPool>& workers) {
    BlockReader reader(file);
    return hashWholeFile(reader, shouldStop, workers);
}

std::string contentHashOffActor(const std::filesystem::path& file, const HashStopPredicate& shouldStop,
                                const std::shared_ptr<HashWorkerPool>& workers) {
    BlockReader reader(file, true);
    return hashWholeFile(reader, shouldStop, workers);
}

std::optional<std::string>
contentHashOffActorIf(const std::filesystem::path& file,
                      const std::function<bool(const platform::FileAttributes&)>& unchanged,
                      const HashStopPredicate& shouldStop, const std::shared_ptr<HashWorkerPool>& workers) {
    BlockReader reader(file, true);
    if (!unchanged(reader.attributesAtOpen())) return std::nullopt;
    return hashWholeFile(reader, shouldStop, workers);
}

std::string scheduledContentHash(const std::filesystem::path& file, VolumeIOScheduler* scheduler,
                                 const std::optional<std::string>& volumeUUID, const CancelToken& cancel,
                                 const std::shared_ptr<HashWorkerPool>& workers) {
    if (!scheduler || !volumeUUID) return contentHash(file, {}, workers);

    BlockReader reader(file);
    cancel.check();
    BlockDigests digests(workersFor(reader, workers));
    for (;;) {
        std::int64_t underGrant = 0;
        bool finished = false;
        {
            VolumeIOGrant grant(*scheduler, *volumeUUID, VolumeIOOperation::verifier);
            while (underGrant < kHashBytesPerVerifierGrant) {
                if (!hashNextBlock(reader, digests, [&] { cancel.check(); }, &underGrant)) {
                    finished = true;
                    break;
                }
            }
        }  // the grant is released here, on success and on failure alike
        if (finished) break;
        // A whole grant's worth was read and the file may go on: let the volume's writers
        // in before asking again.
        std::this_thread::yield();
        cancel.check();
    }
    reader.close();
    return digests.finishHex();
}

std::string inMemoryContentHash(const void* data, std::size_t size) {
    DropboxContentHasher digests;
    digests.update(data, size);
    return digests.finishHex();
}

}  // namespace vandrel
