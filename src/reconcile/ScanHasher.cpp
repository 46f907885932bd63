/*
 * Hashes files on a background thread and hands the results back by path. A submitted file gets an
 * empty slot in `byPath_` and a queue entry; the thread takes the entry, hashes without the lock
 * and fills the slot, which `take` empties. One mutex guards both maps, and one condition variable
 * serves the hashing thread and the waiting caller alike.
 */
#include "reconcile/ScanHasher.h"

#include <chrono>
#include <exception>
#include <utility>

namespace vandrel {

namespace {

// How often a caller waiting for a result looks at its cancellation token.
constexpr std::chrono::milliseconds kCancelLook{20};

}  // namespace

ScanHasher::ScanHasher(Check check, HashStopPredicate shouldStop)
    : check_(std::move(check)), shouldStop_(std::move(shouldStop)), thread_([this] { run(); }) {}

ScanHasher::~ScanHasher() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so the hashing thread cannot miss it between testing its wait
        // condition and falling asleep.
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void ScanHasher::submit(UnhashedLocalFile file, double window) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        byPath_.insert_or_assign(file.absolutePath, std::nullopt);
        // The key is copied out first: the next line moves `file`, and its arguments are evaluated
        // in no fixed order.
        std::string path = file.absolutePath;
        queue_.insert_or_assign(std::move(path), Item{std::move(file), window});
    }
    changed_.notify_all();
}

bool ScanHasher::holds(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return byPath_.contains(path);
}

bool ScanHasher::awaitLocked(std::unique_lock<std::mutex>& lock, const std::string& path,
                             const CancelToken& cancel) {
    for (;;) {
        const auto found = byPath_.find(path);
        if (found == byPath_.end()) return false;
        if (found->second) return true;
        // Comes after the result test, so a finished result is still returned to a cancelled
        // caller, and before `awaited_` is set, so a throw leaves no pointer behind.
        cancel.check();
        awaited_ = &path;
        // Releases the lock while waiting; a timeout or an unrelated wake just goes round the loop
        // again.
        changed_.wait_for(lock, kCancelLook);
        awaited_ = nullptr;
    }
}

void ScanHasher::await(const std::string& path, const CancelToken& cancel) {
    std::unique_lock<std::mutex> lock(mutex_);
    (void)awaitLocked(lock, path, cancel);
}

std::optional<ScanHasher::Result> ScanHasher::take(const std::string& path, const CancelToken& cancel) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!awaitLocked(lock, path, cancel)) return std::nullopt;
    const auto found = byPath_.find(path);
    Result result = std::move(*found->second);
    byPath_.erase(found);
    return result;
}

void ScanHasher::run() {
    const HashStopPredicate stop = [this] { return stopping_.load() || (shouldStop_ && shouldStop_()); };
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        Item item = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        // Submitting and taking go on while the file is read.
        lock.unlock();
        Result result{std::move(item.file), std::nullopt};
        try {
            if (!stop())
                result.contentHash = contentHashOffActorIf(
                    result.file.absolutePath,
                    [&](const platform::FileAttributes& opened) {
                        return check_(result.file, opened, item.window);
                    },
                    stop);
        } catch (const std::exception&) {
            // Unreadable, changed into something else, or stopped: no hash.
        }
        lock.lock();
        // Only a caller waiting for this very file is woken.
        const bool awaited = awaited_ && *awaited_ == result.file.absolutePath;
        const auto slot = byPath_.find(result.file.absolutePath);
        // Moving the result takes its path along, so `awaited` and `slot` are worked out before
        // this.
        if (slot != byPath_.end()) slot->second = std::move(result);
        if (awaited) changed_.notify_all();
    }
}

}  // namespace vandrel
