#include "transfer/ContentHasher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/FileSystemError.h"
#include "cloud/ContentHash.h"
#include "transfer/VolumeIOScheduler.h"

namespace vandrel {
namespace {

// A file opened for sequential reading in whole blocks, closed on every way out (an
// error of that close is ignored).
class BlockReader {
public:
    explicit BlockReader(const std::filesystem::path& file) : path_(file) {
        do {
            fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) throw FileSystemError(errno, "open", file);
        // Only a hint for the read-ahead; a refusal changes nothing.
        (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
        buffer_.resize(kContentHashBlockBytes);
    }
    ~BlockReader() { close(); }
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Fills the buffer up to a whole block or to the end of the file: short reads never
    // move a block boundary. 0 = end of the file.
    std::size_t readBlock() {
        std::size_t filled = 0;
        while (filled < buffer_.size()) {
            const ssize_t n = ::read(fd_, buffer_.data() + filled, buffer_.size() - filled);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw FileSystemError(errno, "read", path_);
            }
            if (n == 0) break;
            filled += static_cast<std::size_t>(n);
        }
        return filled;
    }
    const std::uint8_t* data() const { return buffer_.data(); }

    void close() noexcept {
        if (fd_ >= 0) {
            (void)::close(fd_);
            fd_ = -1;
        }
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
};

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

std::string contentHash(const std::filesystem::path& file, const HashStopPredicate& shouldStop) {
    BlockReader reader(file);
    DropboxContentHasher digests;
    HashReadMeter& meter = HashReadMeter::shared();
    for (;;) {
        if (shouldStop && shouldStop()) throw CancelledError();
        const std::size_t n = reader.readBlock();
        if (n == 0) break;
        digests.update(reader.data(), n);
        meter.record(static_cast<std::int64_t>(n));
    }
    reader.close();
    return digests.finishHex();
}

std::string contentHashOffActor(const std::filesystem::path& file, const HashStopPredicate& shouldStop) {
    return contentHash(file, shouldStop);
}

std::string scheduledContentHash(const std::filesystem::path& file, VolumeIOScheduler* scheduler,
                                 const std::optional<std::string>& volumeUUID, const CancelToken& cancel) {
    if (!scheduler || !volumeUUID) return contentHash(file);

    BlockReader reader(file);
    cancel.check();
    DropboxContentHasher digests;
    HashReadMeter& meter = HashReadMeter::shared();
    for (;;) {
        std::int64_t underGrant = 0;
        bool finished = false;
        {
            VolumeIOGrant grant(*scheduler, *volumeUUID, VolumeIOOperation::verifier);
            while (underGrant < kHashBytesPerVerifierGrant) {
                cancel.check();
                const std::size_t n = reader.readBlock();
                if (n == 0) {
                    finished = true;
                    break;
                }
                digests.update(reader.data(), n);
                meter.record(static_cast<std::int64_t>(n));
                underGrant += static_cast<std::int64_t>(n);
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
