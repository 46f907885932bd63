// The staged transfer window: download threads, the blocking queue that brings their
// outcomes back to the caller's thread, and the steps of start, refill and drain.
#include "engine/StagedTransferWindow.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace vandrel {

namespace {

// The downloads of one window: threads keyed by a serial number, and the outcomes they
// hand back. The destructor stops the group and joins whatever still runs, so no download
// outlives the window, whichever way it is left.
class DownloadGroup {
public:
    DownloadGroup(const StagedTransferWindowOperations& operations, std::stop_source group)
        : operations_(operations), group_(std::move(group)) {}
    DownloadGroup(const DownloadGroup&) = delete;
    DownloadGroup& operator=(const DownloadGroup&) = delete;
    ~DownloadGroup() {
        if (!threads_.empty()) group_.request_stop();
        threads_.clear();  // jthread joins
    }

    void add(PendingTransfer transfer) {
        const std::uint64_t serial = nextSerial_++;
        threads_.emplace(serial, std::jthread([this, serial, transfer = std::move(transfer)]() mutable {
                             StagedTransferOutcome outcome;
                             try {
                                 outcome.staged = operations_.transfer(transfer, group_.get_token());
                             } catch (...) {
                                 outcome.error = std::current_exception();
                             }
                             outcome.transfer = std::move(transfer);
                             std::lock_guard lock(mutex_);
                             finished_.emplace_back(serial, std::move(outcome));
                             changed_.notify_one();
                         }));
    }

    // The next finished download's outcome; waits for one. Only called while one is in flight.
    StagedTransferOutcome next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !finished_.empty(); });
        auto [serial, outcome] = std::move(finished_.front());
        finished_.pop_front();
        lock.unlock();
        threads_.erase(serial);  // its thread has nothing left to do but end: joined here
        return std::move(outcome);
    }

private:
    const StagedTransferWindowOperations& operations_;
    std::stop_source group_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::uint64_t, StagedTransferOutcome>> finished_;
    std::map<std::uint64_t, std::jthread> threads_;  // touched by the window's thread only
    std::uint64_t nextSerial_ = 0;
};

}  // namespace

void runStagedTransferWindow(const PendingTransfer& first, std::int64_t limit,
                             const StagedTransferWindowOperations& operations, std::set<std::string>& seenKeys,
                             bool& stopFlag, std::stop_source group) {
    DownloadGroup downloads(operations, std::move(group));
    std::int64_t inFlight = 0;
    auto addFetched = [&](std::vector<PendingTransfer> entries) {
        for (PendingTransfer& entry : entries) {
            if (!seenKeys.insert(operations.key(entry)).second) continue;
            downloads.add(std::move(entry));
            ++inFlight;
        }
    };

    downloads.add(first);
    inFlight = 1;
    if (limit > 1) addFetched(operations.fetchMore(seenKeys, limit - 1));
    while (inFlight > 0) {
        StagedTransferOutcome outcome = downloads.next();
        bool refill = false;
        if (operations.handleResult(std::move(outcome))) {
            stopFlag = true;
        } else if (!stopFlag) {
            refill = operations.mayRefill();
            if (!refill) stopFlag = true;
        }
        --inFlight;
        if (refill && !stopFlag) {
            const std::int64_t count = limit - inFlight;
            if (count > 0) addFetched(operations.fetchMore(seenKeys, count));
        }
    }
}

}  // namespace vandrel
