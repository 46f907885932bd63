/*
 * Drives the streaming code without a network or a disk, using data that is a pure function of the
 * file offset: it can be generated on one side and checked on the other without being stored. The
 * transport leases capacity, starts a producer that sends blocks into the pipe, and returns a
 * source whose wait and cancel closures share that producer. The file recomputes the pattern for
 * the writes it receives, while the journal collects rows under a mutex. Failures and behaviours
 * have to be set before the calls they should affect.
 */
#pragma once
// Fixtures of the streaming tests: a journal that keeps every call, a partial file that
// checks every written byte against a pattern instead of storing it, and a streaming
// source that produces the pattern on a thread of its own through a real bounded pipe.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model/TransferContracts.h"
#include "platform/FileSystemError.h"
#include "support/StreamingMemory.h"
#include "transfer/StreamingDiskWriter.h"

namespace vandrel::test {

inline constexpr std::int64_t MiB = 1'048'576;
inline constexpr std::int64_t GiB = 1'073'741'824;

// The byte expected at a file offset: byte (offset % 8) of the word (offset / 8) * K, so
// that blocks can be produced a word at a time and a shifted write never matches.
inline std::uint64_t patternWord(std::int64_t wordIndex) {
    // Unsigned arithmetic wraps at 64 bits, which is intended here and well defined. The cast
    // comes before the multiplication because signed overflow would not be.
    return static_cast<std::uint64_t>(wordIndex) * 0x9E3779B97F4A7C15ULL + 0x0123456789ABCDEFULL;
}

inline char patternByte(std::int64_t offset) {
    // Offset 10 is byte 2 of word 1, so word 1 is shifted right by 16 bits. Offsets have to be
    // non-negative, or the shift count would be negative too.
    return static_cast<char>((patternWord(offset / 8) >> (8 * (offset % 8))) & 0xFF);
}

// Gives the same bytes as calling patternByte for each offset, but a word at a time where
// possible. For offset 5 and size 20, the first loop writes offsets 5 to 7, the second the two
// words at 8 and 16, and the last the single byte at 24.
inline void fillPattern(char* out, std::int64_t offset, std::size_t size) {
    std::size_t i = 0;
    // Runs up to the next multiple of 8 in the file, not in memory. `out + i` may be unaligned
    // afterwards, which is why the words are copied with memcpy.
    while (i < size && (offset + static_cast<std::int64_t>(i)) % 8 != 0) {
        out[i] = patternByte(offset + static_cast<std::int64_t>(i));
        ++i;
    }
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = patternWord((offset + static_cast<std::int64_t>(i)) / 8);
        std::memcpy(out + i, &word, 8);  // little-endian: byte k is bits 8k..8k+7
    }
    for (; i < size; ++i) out[i] = patternByte(offset + static_cast<std::int64_t>(i));
}

// ---------------------------------------------------------------------------------
struct ChunkRow {
    std::int64_t index = 0;
    // In the rows the tests expect, this is the start of the range for a downloading row and its
    // end for a queued one.
    std::int64_t offset = 0;
    std::int64_t length = 0;
    TransferState state = TransferState::queued;
    std::int64_t retries = 0;
    std::optional<std::string> lastError;
    std::string partialPath;

    // Compares every field, the partial path and the error text included, so expected rows have to
    // be written out in full.
    bool operator==(const ChunkRow&) const = default;
};

struct EventRow {
    std::string event;
    std::int64_t bytes = 0;
    std::optional<std::string> reason;
};

struct BufferRow {
    std::int64_t buffered = 0;
    std::int64_t capacity = 0;
    std::string phase;
};

// Keeps every call in order. `failOn` names an operation ("recordChunk:queued",
// "recordChunk:downloading", "recordTransferEvent", "recordSpeedSample",
// "recordDurableWriteRate", "recordBufferState", "recordMemoryUsage",
// "recordNetworkProgress") that throws from its n-th call on (1-based).
class RecordingJournal : public TransferJournal {
public:
    std::int64_t durableOffset(const std::string&, const std::string&) override {
        std::lock_guard lock(mutex);
        // The furthest queued offset counts, whatever the order of the rows, and 0 is returned
        // when there is none. The file and path arguments are ignored, so one journal serves one
        // transfer.
        std::int64_t best = 0;
        for (const auto& row : chunks)
            if (row.state == TransferState::queued) best = std::max(best, row.offset);
        return best;
    }
    std::optional<RemoteFileIdentity> checkpointIdentity(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void resetCheckpoint(const std::string&, const std::string&) override {}
    void recordChunk(const RemoteFileIdentity&, const std::string& partialPath, std::int64_t chunkIndex,
                     std::int64_t offset, std::int64_t length, TransferState state, std::int64_t retries,
                     const std::optional<std::string>& lastError) override {
        // Comes before the row is built, so a refused call leaves no trace in `chunks`. States
        // other than the two named ones share the key "recordChunk:other".
        maybeFail(std::string("recordChunk:") + (state == TransferState::queued        ? "queued"
                                                 : state == TransferState::downloading ? "downloading"
                                                                                       : "other"));
        ChunkRow row{chunkIndex, offset, length, state, retries, lastError, partialPath};
        // Called without the mutex, which is not recursive: a hook that reads the journal through
        // chunkRows or rowsIn would otherwise deadlock.
        if (onChunk) onChunk(row);
        std::lock_guard lock(mutex);
        chunks.push_back(std::move(row));
        calls.push_back("recordChunk");
    }
    void recordTransferEvent(const std::string&, const std::string& event, std::int64_t bytes,
                             const std::optional<std::string>& reason) override {
        // maybeFail takes the same mutex for itself, so it has to return before the lock below is
        // taken. The other record methods keep this order too.
        maybeFail("recordTransferEvent");
        std::lock_guard lock(mutex);
        events.push_back({event, bytes, reason});
        calls.push_back("recordTransferEvent");
    }
    void recordSpeedSample(const std::string&, double bytesPerSecond) override {
        maybeFail("recordSpeedSample");
        std::lock_guard lock(mutex);
        speeds.push_back(bytesPerSecond);
    }
    void recordDurableWriteRate(const std::string&, double bytesPerSecond) override {
        maybeFail("recordDurableWriteRate");
        std::lock_guard lock(mutex);
        writeRates.push_back(bytesPerSecond);
    }
    void recordNetworkProgress(const std::string&, std::int64_t durable, std::int64_t inFlight, double rate) override {
        maybeFail("recordNetworkProgress");
        std::lock_guard lock(mutex);
        networkProgress.push_back({durable, inFlight, rate});
    }
    void recordBufferState(const std::string&, std::int64_t buffered, std::int64_t capacity,
                           const std::string& phase) override {
        maybeFail("recordBufferState");
        std::lock_guard lock(mutex);
        buffers.push_back({buffered, capacity, phase});
    }
    void recordMemoryUsage(const std::string&, std::int64_t tail, std::int64_t reserved, std::int64_t budget,
                           std::int64_t peak) override {
        maybeFail("recordMemoryUsage");
        std::lock_guard lock(mutex);
        memory.push_back({tail, reserved, budget, peak});
    }

    // Calls are counted from the construction of the journal, not from this point. With `fromCall`
    // 3, two calls succeed and the third and all later ones throw.
    void failOn(std::string operation, int fromCall = 1) {
        std::lock_guard lock(mutex);
        failures[std::move(operation)] = fromCall;
    }

    std::vector<ChunkRow> chunkRows() {
        // Returns a copy made under the lock, so the caller can walk through it while a transfer
        // is still recording.
        std::lock_guard lock(mutex);
        return chunks;
    }
    std::vector<ChunkRow> rowsIn(TransferState state) {
        std::lock_guard lock(mutex);
        std::vector<ChunkRow> out;
        for (const auto& row : chunks)
            if (row.state == state) out.push_back(row);
        return out;
    }

    struct Progress {
        std::int64_t durable, inFlight;
        double rate;
    };
    struct Memory {
        std::int64_t tail, reserved, budget, peak;
    };

    std::function<void(const ChunkRow&)> onChunk;  // runs before the row is kept
    // Guards the vectors and the two maps below. Tests that read the vectors directly do so after
    // the transfer has returned.
    std::mutex mutex;
    std::vector<ChunkRow> chunks;
    std::vector<EventRow> events;
    std::vector<double> speeds, writeRates;
    std::vector<Progress> networkProgress;
    std::vector<BufferRow> buffers;
    std::vector<Memory> memory;
    // Receives chunk and event calls only, so it shows how these two kinds interleave and nothing
    // about samples or rates.
    std::vector<std::string> calls;

private:
    void maybeFail(const std::string& operation) {
        std::lock_guard lock(mutex);
        // operator[] starts a name not seen before at 0, so the first call is counted as 1. Calls
        // are counted whether or not a failure is set for them.
        int& count = counts[operation];
        ++count;
        auto it = failures.find(operation);
        if (it != failures.end() && count >= it->second) throw std::runtime_error("journal refused " + operation);
    }
    std::map<std::string, int> failures;
    std::map<std::string, int> counts;
};

// ---------------------------------------------------------------------------------
// A partial file that checks every written byte against the pattern and remembers its
// length, the synchronized length and the order of calls. `failWriteAt` makes the write
// that covers that offset fail with ENOSPC.
class PatternPartialFile : public PartialFileHandle {
public:
    // A file that starts with some length counts it as synced, as bytes from an earlier attempt
    // would be.
    explicit PatternPartialFile(std::int64_t initialLength = 0) : length(initialLength), synchronizedLength(initialLength) {}

    void writeAt(std::int64_t offset, const char* data, std::size_t size) override {
        const auto end = offset + static_cast<std::int64_t>(size);
        // The end is exclusive: with 100 MiB set, a write ending at 100 MiB passes and one
        // starting there fails. The test comes before any change, so a failed write adds nothing
        // to the length or the log.
        if (failWriteAt && *failWriteAt >= offset && *failWriteAt < end) {
            throw FileSystemError(ENOSPC, "write", "/archive/a.mov.partial");
        }
        // Samples: the first and last byte of the write and every 4099th between them.
        for (std::size_t i = 0; i < size; i += (i + 4099 < size || i + 1 == size) ? 4099 : size - 1 - i) {
            if (data[i] != patternByte(offset + static_cast<std::int64_t>(i))) {
                wrongBytes = true;
                break;
            }
        }
        // Has to be tested before the length grows, and catches bytes skipped between the old end
        // and this write. Overwriting earlier bytes is not counted as a gap.
        if (offset > length) gap = true;
        // A write inside the existing range leaves the length as it is.
        length = std::max(length, end);
        writes.push_back({offset, static_cast<std::int64_t>(size)});
        log.push_back("write");
    }
    void synchronize() override {
        // Takes over the whole current length: the fake treats every byte written before the call
        // as durable.
        synchronizedLength = length;
        syncedAt.push_back(length);
        log.push_back("sync");
    }
    void truncate(std::int64_t size) override {
        // synchronizedLength stays as it is, so after a cut a test can still tell how far the file
        // had really been synced.
        length = size;
        truncatedTo.push_back(size);
        log.push_back("truncate");
    }

    struct Write {
        std::int64_t offset, size;
    };
    std::int64_t length = 0;
    std::int64_t synchronizedLength = 0;
    bool wrongBytes = false;
    bool gap = false;
    std::optional<std::int64_t> failWriteAt;
    std::vector<Write> writes;
    std::vector<std::int64_t> syncedAt;
    std::vector<std::int64_t> truncatedTo;
    std::vector<std::string> log;
};

// ---------------------------------------------------------------------------------
// A streaming source that produces the pattern for the requested range through a real
// pipe on a thread of its own, leasing its capacity from `budget`.
class FakeStreamingTransport : public StreamingRangeTransport {
public:
    struct Behaviour {
        std::optional<RemoteFileIdentity> identity;  // reported; default the requested one
        std::optional<std::string> etag = std::string("W/\"rev-1\"");
        std::int64_t shortBy = 0;                     // the data ends this many bytes early
        std::optional<std::int64_t> failAfter;        // fail the pipe after this many bytes
        std::chrono::milliseconds openDelay{0};
        std::exception_ptr openError;                 // thrown by openStream
        bool waitForCancelOnOpen = false;             // openStream blocks until cancelled
        bool waitForBudget = false;                   // wait for room in the budget, as the cloud does
    };

    explicit FakeStreamingTransport(std::shared_ptr<StreamingRAMBudget> budget) : budget_(std::move(budget)) {}

    RangePayload fetchRange(const RemoteFileIdentity&, std::int64_t, std::int64_t, const CancelToken&) override {
        // Thrown so that a fall back to range requests shows up as a failed test.
        throw std::logic_error("the streaming path never reads ranges");
    }

    // Behaviour for the stream opened at `offset` (default: `standard`).
    void setBehaviour(std::int64_t offset, Behaviour behaviour) {
        // The key is the absolute offset in the file where the stream starts, so for a later
        // segment it is that segment's start. An entry stays in force until it is replaced.
        std::lock_guard lock(mutex_);
        behaviours_[offset] = std::move(behaviour);
    }
    // Read under the mutex but set by the tests without it, so it has to be changed before a
    // transfer starts.
    Behaviour standard;

    struct Opened {
        std::int64_t offset, length, pipeCapacity, blockSize;
    };
    std::vector<Opened> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    int cancelCalls() const { return cancels_->load(); }
    int openCancelledCalls() const { return openCancelled_.load(); }

    StreamingRangeSource openStream(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                                    std::int64_t pipeCapacity, std::int64_t blockSize, const Progress& progress,
                                    const CancelToken& cancel) override {
        Behaviour behaviour;
        {
            std::lock_guard lock(mutex_);
            auto it = behaviours_.find(offset);
            // Copied, so that the delays and waits below run without the mutex and streams opened
            // at the same time do not hold each other up.
            behaviour = it != behaviours_.end() ? it->second : standard;
        }
        if (behaviour.openDelay.count() > 0) std::this_thread::sleep_for(behaviour.openDelay);
        if (behaviour.waitForCancelOnOpen) {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            // The predicate never becomes true, so the wait ends only through the stop token. The
            // mutex and the condition variable are local because no other thread is meant to
            // notify them.
            cv.wait(lock, cancel.stopToken(), [] { return false; });
            ++openCancelled_;
            throw CancelledError();
        }
        if (behaviour.openError) std::rethrow_exception(behaviour.openError);
        // Either form may throw, for lack of room or on cancellation. This comes before the entry
        // in `opened_`, so that list holds just the streams that got their capacity.
        auto lease = std::shared_ptr<StreamingRAMLease>(behaviour.waitForBudget
                                                            ? budget_->reserveWaiting(pipeCapacity, cancel)
                                                            : budget_->reserve(pipeCapacity));
        {
            std::lock_guard lock(mutex_);
            opened_.push_back({offset, length, pipeCapacity, blockSize});
        }
        auto pipe = std::make_shared<BoundedDataPipe>(lease->bytes());
        auto controller = std::make_shared<AdaptiveBufferController>(pipe, lease->bytes(), nullptr);
        auto producer = std::make_shared<Producer>();
        producer->lease = lease;
        producer->pipe = pipe;
        producer->cancels = cancels_;
        const std::int64_t deliver = length - behaviour.shortBy;
        // Capturing the shared pointer would let the thread keep its own producer alive, and the
        // last reference could then go on that thread, which would have to join itself.
        Producer* raw = producer.get();  // the producer joins its thread before it goes
        // `behaviour` and `progress` are captured by copy because the thread goes on after
        // openStream has returned.
        raw->thread = std::thread([raw, pipe, offset, deliver, blockSize, progress, behaviour] {
            std::vector<char> scratch;
            std::int64_t sent = 0;
            try {
                while (sent < deliver) {
                    // Tested between blocks, so a failure falls on a block boundary at or after
                    // the limit: 90 MiB with 4 MiB blocks means 92 MiB were sent.
                    if (behaviour.failAfter && sent >= *behaviour.failAfter) {
                        throw FileSystemError(ECONNRESET, "read", "/network");
                    }
                    const auto n = static_cast<std::size_t>(std::min(blockSize, deliver - sent));
                    scratch.resize(n);
                    fillPattern(scratch.data(), offset + sent, n);
                    // The pipe receives a copy, which leaves `scratch` free for the next block.
                    pipe->send(ByteBlock::copyOf(scratch.data(), n));
                    sent += static_cast<std::int64_t>(n);
                    // Reports the total of this stream so far, on the producer's thread and after
                    // the pipe has taken the block.
                    if (progress) progress(sent);
                }
                // Also reached when `shortBy` cut the data, so the reader sees an ordinary end and
                // has to notice the missing bytes itself.
                pipe->finish();
            } catch (...) {
                // Stored before the pipe fails. wait() reads it after the join, which makes the
                // access safe without a lock.
                raw->error = std::current_exception();
                pipe->fail(raw->error);
            }
        });
        StreamingRangeSource source;
        source.identity = behaviour.identity ? *behaviour.identity : file;
        source.etag = behaviour.etag;
        source.pipe = pipe;
        source.bufferController = controller;
        source.streamTailBytes = [] { return std::int64_t{0}; };
        // This closure and the next one share the producer, which lives as long as any copy of the
        // source.
        source.waitForCompletion = [producer] { producer->wait(); };
        source.cancel = [producer] { producer->cancel(); };
        return source;
    }

private:
    struct Producer {
        std::shared_ptr<StreamingRAMLease> lease;
        std::shared_ptr<BoundedDataPipe> pipe;
        std::shared_ptr<std::atomic<int>> cancels;
        std::thread thread;
        std::exception_ptr error;
        std::once_flag joined;

        void join() {
            // Waiting and cancelling may come from different threads, and joining a thread twice
            // at once is undefined. call_once lets one caller join and makes the others wait until
            // that is done.
            std::call_once(joined, [&] {
                if (thread.joinable()) thread.join();
            });
        }
        void wait() {
            join();
            // Given back after the join, when the producer can no longer add data to the pipe, and
            // before the error is rethrown, so a failed stream frees its share of the budget too.
            lease->release();
            if (error) std::rethrow_exception(error);
        }
        void cancel() {
            ++*cancels;
            // Comes before the join: a producer held in send by a full pipe has no reader left to
            // make room, and the join would wait for it for ever.
            pipe->fail(std::make_exception_ptr(CancelledError()));
            join();
            lease->release();
        }
        ~Producer() {
            // Covers a source dropped without wait or cancel. Destroying a std::thread that is
            // still joinable would end the program. This path is not counted as a cancel call.
            pipe->fail(std::make_exception_ptr(CancelledError()));
            join();
        }
    };

    std::shared_ptr<StreamingRAMBudget> budget_;
    std::mutex mutex_;
    std::map<std::int64_t, Behaviour> behaviours_;
    std::vector<Opened> opened_;
    // Shared with the producers, so a source that outlives the transport can still count its
    // cancellation.
    std::shared_ptr<std::atomic<int>> cancels_ = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> openCancelled_{0};
};

}  // namespace vandrel::test
