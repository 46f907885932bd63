/*
 * Keeps downloaded bytes that are still in memory under two limits: a shared budget that hands out
 * leases, and one byte-bounded queue per producer and consumer. Received pieces are regrouped into
 * equal blocks, queued by the producer and taken out by the consumer, and the short remainder must
 * be fetched separately with takeTail. Budget leases and the opening turn share one mutex and one
 * condition variable, so state changes there wake all waiters and each rechecks its own condition.
 * The pipe's capacity can change while it is in use, driven by memory-pressure events.
 */
#include "support/StreamingMemory.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "support/Numbers.h"

namespace vandrel {

// ---- ByteBlock ----------------------------------------------------------------------------

ByteBlock::ByteBlock(std::size_t capacity)
    : storage_(capacity > 0 ? std::make_unique_for_overwrite<char[]>(capacity) : nullptr), capacity_(capacity) {}

// The capacity equals the size, so a copy has no room for append. With size 0 no storage is
// allocated and data() is null.
ByteBlock ByteBlock::copyOf(const char* data, std::size_t size) {
    ByteBlock block(size);
    if (size > 0) std::memcpy(block.storage_.get(), data, size);
    block.size_ = size;
    return block;
}

// A defaulted move would null the source's storage but leave its old size and capacity, so empty()
// would be wrong and append could write through null. Zeroing both leaves a valid empty block.
ByteBlock::ByteBlock(ByteBlock&& other) noexcept
    : storage_(std::move(other.storage_)), size_(other.size_), capacity_(other.capacity_) {
    other.size_ = 0;
    other.capacity_ = 0;
}

ByteBlock& ByteBlock::operator=(ByteBlock&& other) noexcept {
    if (this != &other) {
        storage_ = std::move(other.storage_);
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.size_ = 0;
        other.capacity_ = 0;
    }
    return *this;
}

std::size_t ByteBlock::append(const char* data, std::size_t size) noexcept {
    // Cannot underflow, because size_ never exceeds capacity_. With capacity 10 and 8 bytes held,
    // appending 5 takes 2 and returns 2; the caller must deal with the other 3.
    std::size_t take = std::min(size, capacity_ - size_);
    if (take > 0) std::memcpy(storage_.get() + size_, data, take);
    size_ += take;
    return take;
}

// ---- Budget and leases --------------------------------------------------------------------

StreamingRAMBudgetError StreamingRAMBudgetError::exhausted(std::int64_t requested, std::int64_t reserved,
                                                           std::int64_t maximum) {
    StreamingRAMBudgetError error;
    error.requested_ = requested;
    error.reserved_ = reserved;
    error.maximum_ = maximum;
    error.text_ = "Лимит RAM для сетевого pipeline исчерпан: запрошено " + numbers::formatInt(requested) +
                  ", занято " + numbers::formatInt(reserved) + ", лимит " + numbers::formatInt(maximum) + " байт.";
    return error;
}

StreamingRAMLease::StreamingRAMLease(std::int64_t bytes, std::shared_ptr<StreamingRAMBudget> budget)
    : bytes_(bytes), budget_(std::move(budget)) {}

StreamingRAMLease::~StreamingRAMLease() { release(); }

bool StreamingRAMLease::isReleased() const {
    std::lock_guard lock(mutex_);
    return released_;
}

// The flag is set under the lease's mutex, so of several concurrent calls exactly one gets past
// the check. The budget is called after that mutex is released, so the lease's and the budget's
// locks are never held together.
void StreamingRAMLease::release() {
    {
        std::lock_guard lock(mutex_);
        if (released_) return;
        released_ = true;
    }
    if (budget_) budget_->giveBack(bytes_);
}

std::shared_ptr<StreamingRAMBudget> StreamingRAMBudget::create(std::int64_t maximumBytes) {
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership is
    // required because leases and turns are built with shared_from_this().
    return std::shared_ptr<StreamingRAMBudget>(new StreamingRAMBudget(maximumBytes));
}

std::shared_ptr<StreamingRAMBudget> StreamingRAMBudget::shared() {
    static const std::shared_ptr<StreamingRAMBudget> budget = create(kSharedMaximumBytes);
    return budget;
}

StreamingRAMUsage StreamingRAMBudget::usage() const {
    std::lock_guard lock(mutex_);
    return {reservedBytes_, peakReservedBytes_};
}

// Small, zero and negative requests all count as 8 MiB, so a 1 GiB budget holds at most 128 leases
// at a time.
std::int64_t StreamingRAMBudget::roundedRequest(std::int64_t bytes) {
    return bytes <= kMinimumLeaseBytes ? kMinimumLeaseBytes : bytes;
}

// Never waits and does not look at the waiting tickets, so it can take room while reserveWaiting
// callers are queued.
std::unique_ptr<StreamingRAMLease> StreamingRAMBudget::reserve(std::int64_t bytes) {
    const std::int64_t requested = roundedRequest(bytes);
    {
        std::lock_guard lock(mutex_);
        // Compares with the remaining room instead of adding to the reserved total, so a huge
        // request cannot overflow the sum.
        if (requested > maximumBytes_ - reservedBytes_ || bytes > maximumBytes_) {
            throw StreamingRAMBudgetError::exhausted(requested, reservedBytes_, maximumBytes_);
        }
        reservedBytes_ += requested;
        peakReservedBytes_ = std::max(peakReservedBytes_, reservedBytes_);
    }
    return std::make_unique<StreamingRAMLease>(requested, shared_from_this());
}

std::unique_ptr<StreamingRAMLease> StreamingRAMBudget::reserveWaiting(std::int64_t bytes, const CancelToken& cancel) {
    const std::int64_t requested = roundedRequest(bytes);
    {
        std::unique_lock lock(mutex_);
        // Such an amount would not fit even in an empty budget. Queued, it would wait forever at
        // the front and hold up everyone behind it.
        if (requested > maximumBytes_ || bytes > maximumBytes_) {
            throw StreamingRAMBudgetError::exhausted(requested, reservedBytes_, maximumBytes_);
        }
        const std::uint64_t ticket = nextTicket_++;
        waiting_.push_back(ticket);
        // Only the oldest ticket may proceed, so a small request waits behind a large one even if
        // it would fit now; otherwise small ones could starve the large one. The wait returns the
        // condition's final value, so a request that fits is granted even if cancellation has
        // already fired.
        bool granted = changed_.wait(lock, cancel.stopToken(), [&] {
            return waiting_.front() == ticket && requested <= maximumBytes_ - reservedBytes_;
        });
        if (!granted) {
            // The cancelled ticket can be anywhere in the queue, so it is searched for. Left in
            // place, it would block all later tickets once it reached the front.
            waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
            lock.unlock();
            changed_.notify_all();  // the next in line may be first now
            throw CancelledError();
        }
        waiting_.pop_front();
        reservedBytes_ += requested;
        peakReservedBytes_ = std::max(peakReservedBytes_, reservedBytes_);
    }
    changed_.notify_all();  // the next in line may fit too
    return std::make_unique<StreamingRAMLease>(requested, shared_from_this());
}

std::size_t StreamingRAMBudget::waitingCount() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

void StreamingRAMBudget::giveBack(std::int64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        reservedBytes_ = std::max<std::int64_t>(reservedBytes_ - std::max<std::int64_t>(bytes, 0), 0);
    }
    // Everyone is woken because ticket waiters and turn waiters share this variable; a single
    // wake-up could reach a thread that cannot proceed.
    changed_.notify_all();
}

StreamingRAMBudget::OpeningTurn StreamingRAMBudget::takeOpeningTurn(const CancelToken& cancel) {
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait(lock, cancel.stopToken(), [&] { return !turnHeld_; })) throw CancelledError();
        // The turn is a flag, not a held mutex, so its owner can reserve leases meanwhile and may
        // end it from another thread.
        turnHeld_ = true;
    }
    return OpeningTurn(shared_from_this());
}

void StreamingRAMBudget::endTurn() {
    {
        std::lock_guard lock(mutex_);
        turnHeld_ = false;
    }
    changed_.notify_all();
}

StreamingRAMBudget::OpeningTurn::OpeningTurn(OpeningTurn&& other) noexcept : budget_(std::move(other.budget_)) {}

StreamingRAMBudget::OpeningTurn& StreamingRAMBudget::OpeningTurn::operator=(OpeningTurn&& other) noexcept {
    if (this != &other) {
        // The turn already held must end before its pointer is overwritten, or turnHeld_ would
        // stay set and later callers would wait forever.
        release();
        budget_ = std::move(other.budget_);
    }
    return *this;
}

StreamingRAMBudget::OpeningTurn::~OpeningTurn() { release(); }

void StreamingRAMBudget::OpeningTurn::release() {
    // Moving the pointer out first makes a second release, or the destructor after a release, do
    // nothing.
    if (auto budget = std::move(budget_)) budget->endTurn();
    budget_.reset();
}

// ---- Pipe ---------------------------------------------------------------------------------

BoundedDataPipe::BoundedDataPipe(std::int64_t maximumBytes) : maximumBytes_(std::max(maximumBytes, kMinimumCapacity)) {}

// Waits until the block fits, the consumer can take it directly, or the pipe has ended. A terminal
// error takes precedence over finish(), and a producer blocked when finish() is called gets
// CancelledError and its block is not queued.
void BoundedDataPipe::send(ByteBlock block) {
    if (block.empty()) return;
    const auto size = static_cast<std::int64_t>(block.size());
    std::unique_lock lock(mutex_);
    if (!finished_) {
        while (true) {
            if (terminalError_) break;
            if (consumerWaiting_ && !handoff_) break;
            // With 8 MiB capacity and 6 MiB queued, a 4 MiB block waits until at most 4 MiB
            // remain. A block larger than the capacity never passes this test and can leave only
            // through the direct handoff above.
            if (queuedBytes_ + size <= maximumBytes_) break;
            ++blockedProducers_;
            producers_.wait(lock);
            --blockedProducers_;
            if (finished_) break;
        }
    }
    if (terminalError_) {
        // Copied under the lock, because fail() may replace terminalError_ once the mutex is free.
        std::exception_ptr error = terminalError_;
        lock.unlock();
        std::rethrow_exception(error);
    }
    if (finished_) throw CancelledError();
    if (consumerWaiting_ && !handoff_) {
        handoff_ = std::move(block);
        // Cleared here, not by the consumer, so a further send() before the consumer wakes goes to
        // the queue and does not overwrite the handoff.
        consumerWaiting_ = false;
        lock.unlock();
        consumer_.notify_all();
        return;
    }
    queue_.push_back(std::move(block));
    queuedBytes_ += size;
    peakBytes_ = std::max(peakBytes_, queuedBytes_);
}

std::optional<ByteBlock> BoundedDataPipe::next(const CancelToken& cancel) {
    std::unique_lock lock(mutex_);
    // Releases the lock before waking producers, so it must be the last step that touches shared
    // state; callers return its result at once.
    auto takeQueued = [&]() -> ByteBlock {
        ByteBlock block = std::move(queue_.front());
        queue_.pop_front();
        queuedBytes_ -= static_cast<std::int64_t>(block.size());
        lock.unlock();
        producers_.notify_all();
        return block;
    };
    if (!queue_.empty()) return takeQueued();
    if (terminalError_) std::rethrow_exception(terminalError_);
    if (finished_) return std::nullopt;

    // Reached only with an empty queue, so a block handed over directly cannot overtake a queued
    // one.
    consumerWaiting_ = true;
    // Wake the producers too: one holding a block larger than the capacity can now hand
    // it over directly.
    producers_.notify_all();
    consumer_.wait(lock, cancel.stopToken(), [&] { return handoff_ || terminalError_ || finished_; });
    // Checked before errors and cancellation: a block already handed over is in no queue and would
    // otherwise be lost.
    if (handoff_) {
        ByteBlock block = std::move(*handoff_);
        handoff_.reset();
        return block;
    }
    // Withdraws the offer; otherwise a later send() would hand a block to a consumer that is no
    // longer waiting.
    consumerWaiting_ = false;
    if (!queue_.empty()) return takeQueued();
    if (terminalError_) std::rethrow_exception(terminalError_);
    if (finished_) return std::nullopt;
    throw CancelledError();  // the wait ended by cancellation
}

void BoundedDataPipe::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    consumer_.notify_all();
    producers_.notify_all();
}

// Queued blocks stay, and next() delivers them before it throws the error.
void BoundedDataPipe::fail(std::exception_ptr error) {
    {
        std::lock_guard lock(mutex_);
        terminalError_ = std::move(error);
    }
    consumer_.notify_all();
    producers_.notify_all();
}

// Lowering the limit discards nothing: the queue may stay above it until the consumer drains it,
// and new blocks wait meanwhile.
void BoundedDataPipe::setMaximumBytes(std::int64_t maximumBytes) {
    {
        std::lock_guard lock(mutex_);
        maximumBytes_ = maximumBytes;
    }
    producers_.notify_all();
}

BoundedDataPipeCounters BoundedDataPipe::counters() const {
    std::lock_guard lock(mutex_);
    return {queuedBytes_, maximumBytes_, peakBytes_};
}

bool BoundedDataPipe::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

bool BoundedDataPipe::isFailed() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(terminalError_);
}

bool BoundedDataPipe::hasBlockedProducer() const {
    std::lock_guard lock(mutex_);
    return blockedProducers_ > 0;
}

bool BoundedDataPipe::hasWaitingConsumer() const {
    std::lock_guard lock(mutex_);
    return consumerWaiting_;
}

// ---- Accumulator --------------------------------------------------------------------------

CompactStreamingBlockAccumulator::CompactStreamingBlockAccumulator(std::size_t blockBytes)
    : blockBytes_(std::max<std::size_t>(blockBytes, 1)) {}

// With blocks of 4 bytes, a tail of 3 and 10 new bytes: 1 byte completes the tail, two whole
// blocks go out, and 1 byte becomes the new tail.
void CompactStreamingBlockAccumulator::append(const char* data, std::size_t size, BoundedDataPipe& pipe) {
    if (size == 0) return;
    if (!tail_.empty()) {
        std::size_t taken = tail_.append(data, std::min(size, blockBytes_ - tail_.size()));
        data += taken;
        size -= taken;
        if (tail_.size() == blockBytes_) {
            ByteBlock full = std::move(tail_);
            // Reset before sending, so that if send() throws, the accumulator is left with an
            // empty tail.
            tail_ = ByteBlock();
            pipe.send(std::move(full));
        } else {
            peakTailBytes_ = std::max(peakTailBytes_, tail_.size());
            return;
        }
    }
    while (size >= blockBytes_) {
        pipe.send(ByteBlock::copyOf(data, blockBytes_));
        data += blockBytes_;
        size -= blockBytes_;
    }
    if (size > 0) {
        tail_ = ByteBlock(blockBytes_);
        tail_.append(data, size);
        peakTailBytes_ = std::max(peakTailBytes_, tail_.size());
    }
}

void CompactStreamingBlockAccumulator::append(ByteBlock data, BoundedDataPipe& pipe) {
    // The tail must be empty, or this block would overtake earlier bytes.
    if (tail_.empty() && data.size() == blockBytes_) {
        pipe.send(std::move(data));
        return;
    }
    append(data.data(), data.size(), pipe);
}

ByteBlock CompactStreamingBlockAccumulator::takeTail() {
    // The tail's storage has room for a whole block; the copy holds just the bytes in use.
    ByteBlock out = ByteBlock::copyOf(tail_.data(), tail_.size());
    tail_ = ByteBlock();
    return out;
}

// ---- Adaptive capacity --------------------------------------------------------------------

AdaptiveBufferController::AdaptiveBufferController(std::shared_ptr<BoundedDataPipe> pipe, std::int64_t normalCapacity,
                                                   std::shared_ptr<MemoryPressureSource> source)
    : pipe_(std::move(pipe)), normalCapacity_(normalCapacity) {
    if (!source) return;
    // The callback holds the pipe weakly, so the subscription does not keep it alive, and captures
    // the capacity by value instead of the controller.
    std::weak_ptr<BoundedDataPipe> weakPipe = pipe_;
    const std::int64_t normal = normalCapacity_;
    subscription_ = source->subscribe([weakPipe, normal](MemoryPressureLevel level) {
        if (auto pipe = weakPipe.lock()) pipe->setMaximumBytes(capacityFor(level, normal));
    });
}

// A normal capacity of 200 MiB stays 200 under warning and drops to 128 under critical; one of 4
// MiB is raised to 8 at every level.
std::int64_t AdaptiveBufferController::capacityFor(MemoryPressureLevel level, std::int64_t normalCapacity) {
    const std::int64_t normal = std::max(normalCapacity, BoundedDataPipe::kMinimumCapacity);
    switch (level) {
        case MemoryPressureLevel::critical: return std::min(normal, kCriticalCapacity);
        case MemoryPressureLevel::warning: return std::min(normal, kWarningCapacity);
        case MemoryPressureLevel::normal: return normal;
    }
    return normal;
}

}  // namespace vandrel
