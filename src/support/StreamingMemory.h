#pragma once
// Bounded memory for streamed downloads: the bytes that have arrived from the network and
// are not on disk yet.
//
// - `StreamingRAMBudget`: one process-wide budget (1 GiB). Every streaming download leases
//   the buffer capacity it will use before its request is sent.
// - `BoundedDataPipe`: the queue between one producer (the network thread) and one
//   consumer (the disk writer). The producer blocks while the pipe is full; the consumer
//   blocks while it is empty.
// - `CompactStreamingBlockAccumulator`: regroups network pieces of any size into blocks of
//   one fixed size, each in storage of its own, so the pipe carries whole blocks only.
// - `AdaptiveBufferController`: lowers a pipe's capacity while memory is short and
//   restores it afterwards.
//
// These live in the support layer because both the cloud client (which fills the pipes)
// and the transfer engine (which drains them) use them.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/Cancel.h"
#include "support/MemoryPressure.h"

namespace vandrel {

inline constexpr std::int64_t kMebibyte = 1'048'576;

// ---------------------------------------------------------------------------------
// A byte buffer in storage of its own (move-only; no zero-filling on allocation).
class ByteBlock {
public:
    ByteBlock() = default;
    // Empty block able to hold `capacity` bytes.
    explicit ByteBlock(std::size_t capacity);
    static ByteBlock copyOf(const char* data, std::size_t size);
    static ByteBlock copyOf(std::string_view bytes) { return copyOf(bytes.data(), bytes.size()); }

    ByteBlock(ByteBlock&& other) noexcept;
    ByteBlock& operator=(ByteBlock&& other) noexcept;
    ByteBlock(const ByteBlock&) = delete;
    ByteBlock& operator=(const ByteBlock&) = delete;

    const char* data() const noexcept { return storage_.get(); }
    char* data() noexcept { return storage_.get(); }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    std::string_view view() const noexcept { return {storage_.get(), size_}; }

    // Appends up to the free capacity; returns the number of bytes taken.
    std::size_t append(const char* data, std::size_t size) noexcept;

private:
    std::unique_ptr<char[]> storage_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// ---------------------------------------------------------------------------------
// The budget cannot hold a lease. `what()`: "Лимит RAM для сетевого pipeline исчерпан: ...".
class StreamingRAMBudgetError : public std::exception {
public:
    enum class Kind { exhausted };

    static StreamingRAMBudgetError exhausted(std::int64_t requested, std::int64_t reserved, std::int64_t maximum);

    Kind kind() const noexcept { return kind_; }
    std::int64_t requested() const noexcept { return requested_; }
    std::int64_t reserved() const noexcept { return reserved_; }
    std::int64_t maximum() const noexcept { return maximum_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    StreamingRAMBudgetError() = default;
    Kind kind_ = Kind::exhausted;
    std::int64_t requested_ = 0, reserved_ = 0, maximum_ = 0;
    std::string text_;
};

class StreamingRAMBudget;

// One reservation. Its bytes go back exactly once: at the first release() or when the
// lease is destroyed unreleased. Callable from any thread.
class StreamingRAMLease {
public:
    StreamingRAMLease(std::int64_t bytes, std::shared_ptr<StreamingRAMBudget> budget);
    ~StreamingRAMLease();
    StreamingRAMLease(const StreamingRAMLease&) = delete;
    StreamingRAMLease& operator=(const StreamingRAMLease&) = delete;

    std::int64_t bytes() const noexcept { return bytes_; }
    bool isReleased() const;
    void release();

private:
    const std::int64_t bytes_;
    const std::shared_ptr<StreamingRAMBudget> budget_;
    mutable std::mutex mutex_;
    bool released_ = false;
};

struct StreamingRAMUsage {
    std::int64_t reservedBytes = 0;
    std::int64_t peakReservedBytes = 0;
};

class StreamingRAMBudget : public std::enable_shared_from_this<StreamingRAMBudget> {
public:
    static constexpr std::int64_t kSharedMaximumBytes = 1'073'741'824;  // 1 GiB
    static constexpr std::int64_t kMinimumLeaseBytes = 8 * kMebibyte;

    // Tests make budgets of their own; the program uses `shared()`.
    static std::shared_ptr<StreamingRAMBudget> create(std::int64_t maximumBytes = kSharedMaximumBytes);
    // The one process-wide budget (1 GiB), created on first use.
    static std::shared_ptr<StreamingRAMBudget> shared();

    std::int64_t maximumBytes() const noexcept { return maximumBytes_; }
    // reservedBytes and peakReservedBytes, read together.
    StreamingRAMUsage usage() const;

    // Leases max(bytes, 8 MiB) at once or throws StreamingRAMBudgetError::exhausted
    // (requested = the rounded amount, reserved = the total at that moment, maximum).
    std::unique_ptr<StreamingRAMLease> reserve(std::int64_t bytes);

    // Leases max(bytes, 8 MiB), waiting for room when the budget is full: waiters are
    // served in order of arrival, each as soon as it fits. Throws exhausted at once only
    // for an amount that can never fit (more than the maximum), CancelledError when
    // `cancel` fires while waiting. This is what streaming downloads use, so that a full
    // budget delays a file instead of failing it.
    std::unique_ptr<StreamingRAMLease> reserveWaiting(std::int64_t bytes, const CancelToken& cancel);

    // Number of reserveWaiting calls currently waiting (for displays and tests).
    std::size_t waitingCount() const;

    // Opening turn: while a transfer opens several sources one lease after another, it
    // holds the turn, so two such transfers can never each hold part of what they need
    // while waiting for the rest. Waits for the turn; CancelledError when cancelled.
    class OpeningTurn {
    public:
        OpeningTurn() = default;
        OpeningTurn(OpeningTurn&& other) noexcept;
        OpeningTurn& operator=(OpeningTurn&& other) noexcept;
        ~OpeningTurn();
        void release();

    private:
        friend class StreamingRAMBudget;
        explicit OpeningTurn(std::shared_ptr<StreamingRAMBudget> budget) : budget_(std::move(budget)) {}
        std::shared_ptr<StreamingRAMBudget> budget_;
    };
    OpeningTurn takeOpeningTurn(const CancelToken& cancel);

private:
    friend class StreamingRAMLease;
    explicit StreamingRAMBudget(std::int64_t maximumBytes) : maximumBytes_(maximumBytes) {}

    static std::int64_t roundedRequest(std::int64_t bytes);
    void giveBack(std::int64_t bytes);
    void endTurn();

    const std::int64_t maximumBytes_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::int64_t reservedBytes_ = 0;
    std::int64_t peakReservedBytes_ = 0;
    std::deque<std::uint64_t> waiting_;  // tickets, oldest first
    std::uint64_t nextTicket_ = 0;
    bool turnHeld_ = false;
};

// ---------------------------------------------------------------------------------
struct BoundedDataPipeCounters {
    std::int64_t queuedBytes = 0;
    std::int64_t maximumBytes = 0;
    std::int64_t peakBytes = 0;
};

// A first-in first-out queue of whole blocks between one producer and one consumer.
class BoundedDataPipe {
public:
    static constexpr std::int64_t kMinimumCapacity = 8 * kMebibyte;

    // Capacity max(maximumBytes, 8 MiB).
    explicit BoundedDataPipe(std::int64_t maximumBytes);
    BoundedDataPipe(const BoundedDataPipe&) = delete;
    BoundedDataPipe& operator=(const BoundedDataPipe&) = delete;

    // Producer side. An empty block is ignored. Blocks the calling thread while no consumer
    // waits and the block does not fit under the capacity. Throws the terminal error after
    // fail(), CancelledError after finish(). A consumer that is waiting receives the block
    // directly (the counters do not change).
    void send(ByteBlock block);

    // Consumer side: the next block, or nullopt at the end of the data. Queued blocks come
    // before a terminal error; afterwards the error is thrown on every call. Blocks while
    // the pipe is empty; CancelledError when `cancel` fires while waiting.
    std::optional<ByteBlock> next(const CancelToken& cancel = {});

    // The producer has delivered everything.
    void finish();
    // The download failed or was cancelled; a later error replaces an earlier one.
    void fail(std::exception_ptr error);

    // Changes the capacity (memory pressure) and wakes the producers.
    void setMaximumBytes(std::int64_t maximumBytes);

    // queuedBytes, maximumBytes and peakBytes read together.
    BoundedDataPipeCounters counters() const;
    std::int64_t queuedBytes() const { return counters().queuedBytes; }
    std::int64_t maximumBytes() const { return counters().maximumBytes; }
    std::int64_t peakBytes() const { return counters().peakBytes; }
    bool isFinished() const;
    bool isFailed() const;
    // Whether a producer is blocked in send() right now (tests).
    bool hasBlockedProducer() const;
    // Whether the consumer waits in next() right now (tests).
    bool hasWaitingConsumer() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any producers_;  // wait for room
    std::condition_variable_any consumer_;   // waits for data
    std::deque<ByteBlock> queue_;
    std::int64_t queuedBytes_ = 0;
    std::int64_t maximumBytes_;
    std::int64_t peakBytes_ = 0;
    bool finished_ = false;
    std::exception_ptr terminalError_;
    bool consumerWaiting_ = false;
    std::optional<ByteBlock> handoff_;  // a block given straight to the waiting consumer
    int blockedProducers_ = 0;
};

// ---------------------------------------------------------------------------------
// Regroups received bytes into blocks of exactly `blockBytes` bytes. Not thread-safe: the
// download's one thread owns it.
class CompactStreamingBlockAccumulator {
public:
    explicit CompactStreamingBlockAccumulator(std::size_t blockBytes);

    // Sends every completed block to `pipe` (blocking while it is full) and keeps the rest
    // as the tail. Throws what the pipe throws; bytes not yet sent are then dropped.
    void append(const char* data, std::size_t size, BoundedDataPipe& pipe);
    // The same for a buffer the caller gives away: a buffer that is exactly one block and
    // meets an empty tail is sent as it is, without copying.
    void append(ByteBlock data, BoundedDataPipe& pipe);

    // Takes the tail out (compacted to its size), leaving the accumulator's tail empty.
    ByteBlock takeTail();

    std::size_t blockBytes() const noexcept { return blockBytes_; }
    std::size_t tailBytes() const noexcept { return tail_.size(); }
    std::size_t peakTailBytes() const noexcept { return peakTailBytes_; }

private:
    std::size_t blockBytes_;
    ByteBlock tail_;  // capacity blockBytes once used; always shorter than one block
    std::size_t peakTailBytes_ = 0;
};

// ---------------------------------------------------------------------------------
// Adjusts one pipe's capacity to the memory-pressure events of `source`: while memory is
// short the capacity drops to at most 256 MiB (warning) or 128 MiB (critical), never above
// the pipe's normal capacity, so a pipe never grows beyond the lease it was built on;
// outside pressure it is max(normal capacity, 8 MiB). Events stop when the controller is
// destroyed.
class AdaptiveBufferController {
public:
    static constexpr std::int64_t kWarningCapacity = 268'435'456;   // 256 MiB
    static constexpr std::int64_t kCriticalCapacity = 134'217'728;  // 128 MiB

    AdaptiveBufferController(std::shared_ptr<BoundedDataPipe> pipe, std::int64_t normalCapacity,
                             std::shared_ptr<MemoryPressureSource> source = MemoryPressureSource::system());
    AdaptiveBufferController(const AdaptiveBufferController&) = delete;
    AdaptiveBufferController& operator=(const AdaptiveBufferController&) = delete;

    static std::int64_t capacityFor(MemoryPressureLevel level, std::int64_t normalCapacity);

    const std::shared_ptr<BoundedDataPipe>& pipe() const noexcept { return pipe_; }
    std::int64_t normalCapacity() const noexcept { return normalCapacity_; }

private:
    std::shared_ptr<BoundedDataPipe> pipe_;
    std::int64_t normalCapacity_;
    MemoryPressureSubscription subscription_;  // last: ends before the rest goes
};

}  // namespace vandrel
