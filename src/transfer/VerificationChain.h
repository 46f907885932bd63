#pragma once
// Deferred verification of staged files: the staged batch hands each downloaded file's
// verification to a VerificationChain, which runs them strictly one after another in
// hand-over order while the downloads go on. An operation that returns true stops the
// chain for good: every operation after it is skipped. The chain also gives back-pressure
// (waitForRoom). BurstFailure keeps the first error met by the parallel downloads of one
// batch.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace vandrel {

// The result of verifying and committing one staged file.
class DeferredVerificationOutcome {
public:
    enum class Kind { verified, retryRequired, blocked };

    static DeferredVerificationOutcome verified(std::filesystem::path finalURL);
    static DeferredVerificationOutcome retryRequired(std::string reason);
    static DeferredVerificationOutcome blocked(std::string reason);

    Kind kind() const noexcept { return kind_; }
    const std::filesystem::path& finalURL() const noexcept { return finalURL_; }  // verified only
    const std::string& reason() const noexcept { return reason_; }                // the two others

    // Same case with equal payloads.
    bool operator==(const DeferredVerificationOutcome& other) const;

private:
    explicit DeferredVerificationOutcome(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::filesystem::path finalURL_;
    std::string reason_;
};

class VerificationChain {
public:
    // true = stop (skip everything after this operation), false = done, go on. An
    // operation must not throw; one that does is taken as a stop, so that nothing after an
    // unfinished verification is committed.
    using Operation = std::function<bool()>;

    VerificationChain();
    // Waits until every operation handed over has run or been skipped.
    ~VerificationChain();
    VerificationChain(const VerificationChain&) = delete;
    VerificationChain& operator=(const VerificationChain&) = delete;

    // Appends an operation; it runs on the chain's own thread after all earlier ones.
    void enqueue(Operation operation);
    // Returns once fewer than `limit` operations are pending, or at once when the chain is
    // blocked. Not cancellable.
    void waitForRoom(std::int64_t limit);

    // Whether any operation was ever enqueued (the chain has a tail).
    bool hasTail() const;
    // Waits for the operation enqueued last (and so for every one before it) and gives its
    // result: true when the chain was blocked before or by it. nullopt when nothing was
    // ever enqueued.
    std::optional<bool> awaitTail();

    bool blocked() const;
    std::int64_t pending() const;

private:
    void run(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Operation> queue_;
    bool blocked_ = false;
    std::int64_t pending_ = 0;
    std::uint64_t enqueued_ = 0;  // operations are numbered 1, 2, … in enqueue order
    std::uint64_t finished_ = 0;  // they finish in the same order
    // The number of the first operation that finished with true (every later one finishes
    // with true as well); 0 while none has.
    std::uint64_t firstStop_ = 0;
    std::jthread worker_;  // last: starts after every field above exists
};

// The first error any transfer of one burst failed with; later errors are not kept.
class BurstFailure {
public:
    // Stores `error` when none is held yet; true when it was stored.
    bool record(std::exception_ptr error);
    std::exception_ptr error() const;

private:
    mutable std::mutex mutex_;
    std::exception_ptr error_;
};

}  // namespace vandrel
