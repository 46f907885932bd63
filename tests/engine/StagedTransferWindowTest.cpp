// The staged transfer window driven by a scripted transfer: downloads finish in the order
// they were started (each waits until every earlier outcome was handled), so the window's
// own steps (what it fetches, hands over and starts) form one exact log per case.
#include "engine/StagedTransferWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vandrel {
namespace {

PendingTransfer file(int number) {
    PendingTransfer transfer;
    transfer.jobID = "job:photo:P";
    transfer.file.id = "f" + std::to_string(number);
    transfer.file.size = 1000 + number;
    return transfer;
}

struct WindowCase {
    std::string name;
    std::int64_t limit = 4;
    int files = 5;                        // f0 … f(files-1) exist; f0 is the first
    std::vector<int> failing = {};        // downloads that throw
    int stopAfter = -1;                   // the handler answers true for this file
    int refuseRefillAt = -1;              // mayRefill answers false at this call (0-based)
    int failFetchAt = -1;                 // fetchMore throws at this call (0-based)
    bool offerSeenFirst = false;          // fetchMore also offers f0 again, first
    std::vector<std::string> log;         // expected: "fetch N:keys", handled keys ("!" failed), "no-refill"
    bool stopped = false;                 // expected stop flag
    bool throws = false;
};

// The downloads of one case: each waits until the outcomes of all files started before it
// were handled (or the group is stopped), and counts how many run at once.
class ScriptedDownloads {
public:
    std::optional<StagedTransfer> transfer(const PendingTransfer& entry, std::stop_token stop, bool fail) {
        const int number = std::stoi(entry.file.id.substr(1));
        {
            std::unique_lock lock(mutex_);
            ++running_;
            maxRunning_ = std::max(maxRunning_, running_);
            changed_.wait(lock, stop, [&] { return handled_ >= number; });
            --running_;
            changed_.notify_all();
        }
        if (stop.stop_requested()) throw std::runtime_error("cancelled");
        if (fail) throw std::runtime_error("download failed");
        StagedTransfer staged;
        staged.transfer = entry;
        staged.partialURL = "/disk/" + entry.file.id + ".partial";
        return staged;
    }
    void handled() {
        std::lock_guard lock(mutex_);
        ++handled_;
        changed_.notify_all();
    }
    int maxRunning() {
        std::lock_guard lock(mutex_);
        return maxRunning_;
    }
    int running() {
        std::lock_guard lock(mutex_);
        return running_;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    int handled_ = 0;
    int running_ = 0;
    int maxRunning_ = 0;
};

TEST(StagedTransferWindowTest, StartsRefillsStopsAndDrainsWithinItsLimit) {
    const std::vector<WindowCase> cases = {
        {.name = "limit 4 fills up, refills one per outcome, then drains",
         .limit = 4, .files = 6,
         .log = {"fetch 3:f1,f2,f3", "f0", "fetch 1:f4", "f1", "fetch 1:f5", "f2", "fetch 1:", "f3", "fetch 2:",
                 "f4", "fetch 3:", "f5", "fetch 4:"}},
        {.name = "limit 1 asks for nothing at the start",
         .limit = 1, .files = 3,
         .log = {"f0", "fetch 1:f1", "f1", "fetch 1:f2", "f2", "fetch 1:"}},
        {.name = "limit 2 on a rotating disk",
         .limit = 2, .files = 3,
         .log = {"fetch 1:f1", "f0", "fetch 1:f2", "f1", "fetch 1:", "f2", "fetch 2:"}},
        {.name = "a key already seen is not started again",
         .limit = 2, .files = 3, .offerSeenFirst = true,
         .log = {"fetch 1:f0,f1", "f0", "fetch 1:f0,f2", "f1", "fetch 1:f0", "f2", "fetch 2:f0"}},
        {.name = "the handler's stop drains what runs and starts nothing",
         .limit = 3, .files = 6, .stopAfter = 0,
         .log = {"fetch 2:f1,f2", "f0", "f1", "f2"}, .stopped = true},
        {.name = "mayRefill false is a stop",
         .limit = 2, .files = 6, .refuseRefillAt = 1,
         .log = {"fetch 1:f1", "f0", "fetch 1:f2", "f1", "no-refill", "f2"}, .stopped = true},
        {.name = "a failed download is an outcome like any other",
         .limit = 2, .files = 3, .failing = {1},
         .log = {"fetch 1:f1", "f0", "fetch 1:f2", "f1!", "fetch 1:", "f2", "fetch 2:"}},
        {.name = "fewer files than the limit",
         .limit = 4, .files = 2,
         .log = {"fetch 3:f1", "f0", "fetch 3:", "f1", "fetch 4:"}},
        {.name = "a fetch failure at a refill ends the window with it",
         .limit = 3, .files = 6, .failFetchAt = 1,
         .log = {"fetch 2:f1,f2", "f0", "fetch 1 failed"}, .throws = true},
        {.name = "a fetch failure at the start ends the window with it",
         .limit = 3, .files = 6, .failFetchAt = 0,
         .log = {"fetch 2 failed"}, .throws = true},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDownloads downloads;
        std::vector<std::string> log;
        int fetchCalls = 0;
        int refillCalls = 0;
        StagedTransferWindowOperations operations;
        operations.transfer = [&](const PendingTransfer& entry, std::stop_token stop) {
            const int number = std::stoi(entry.file.id.substr(1));
            return downloads.transfer(entry, stop, std::count(c.failing.begin(), c.failing.end(), number) > 0);
        };
        operations.fetchMore = [&](const std::set<std::string>& seen, std::int64_t count) {
            std::string line = "fetch " + std::to_string(count);
            if (fetchCalls++ == c.failFetchAt) {
                log.push_back(line + " failed");
                throw std::runtime_error("fetch failed");
            }
            std::vector<PendingTransfer> entries;
            if (c.offerSeenFirst) entries.push_back(file(0));
            for (int n = 0; n < c.files && static_cast<std::int64_t>(entries.size()) < count + (c.offerSeenFirst ? 1 : 0);
                 ++n) {
                if (!seen.count("f" + std::to_string(n))) entries.push_back(file(n));
            }
            line += ":";
            for (std::size_t i = 0; i < entries.size(); ++i) line += (i ? "," : "") + entries[i].file.id;
            log.push_back(line);
            return entries;
        };
        operations.key = [](const PendingTransfer& entry) { return entry.file.id; };
        operations.handleResult = [&](StagedTransferOutcome outcome) {
            const std::string id = outcome.transfer.file.id;
            EXPECT_EQ(outcome.failed(), !outcome.staged.has_value()) << id;
            if (outcome.staged) {
                EXPECT_EQ(outcome.staged->partialURL, "/disk/" + id + ".partial");
            }
            log.push_back(id + (outcome.failed() ? "!" : ""));
            downloads.handled();
            return id == "f" + std::to_string(c.stopAfter);
        };
        operations.mayRefill = [&] {
            const bool allowed = refillCalls++ != c.refuseRefillAt;
            if (!allowed) log.push_back("no-refill");
            return allowed;
        };
        std::set<std::string> seen{"f0"};
        bool stopFlag = false;
        bool threw = false;
        try {
            runStagedTransferWindow(file(0), c.limit, operations, seen, stopFlag, std::stop_source());
        } catch (const std::runtime_error& error) {
            threw = true;
            EXPECT_STREQ(error.what(), "fetch failed");
        }
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(stopFlag, c.stopped);
        EXPECT_EQ(threw, c.throws);
        EXPECT_LE(downloads.maxRunning(), c.limit);
        EXPECT_EQ(downloads.running(), 0);  // every download ended before the window did
    }
}

// A fetch failure stops the downloads still in flight through the shared stop source and
// waits for them; none of their outcomes reaches the handler.
TEST(StagedTransferWindowTest, AFetchFailureCancelsAndAwaitsTheDownloadsInFlight) {
    std::atomic<int> cancelled = 0;
    std::atomic<bool> handled = false;
    StagedTransferWindowOperations operations;
    operations.transfer = [&](const PendingTransfer&, std::stop_token stop) -> std::optional<StagedTransfer> {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, stop, [] { return false; });
        ++cancelled;
        throw std::runtime_error("cancelled");
    };
    operations.fetchMore = [](const std::set<std::string>& seen, std::int64_t) -> std::vector<PendingTransfer> {
        if (seen.size() > 1) throw std::runtime_error("fetch failed");
        return {file(1), file(2)};
    };
    operations.key = [](const PendingTransfer& entry) { return entry.file.id; };
    operations.handleResult = [&](StagedTransferOutcome) {
        handled = true;
        return false;
    };
    operations.mayRefill = [] { return true; };
    bool stopFlag = false;
    std::stop_source group;
    // f0 starts and never finishes on its own; the first fetch fails (it sees two keys).
    std::set<std::string> seen{"f0", "f9"};
    EXPECT_THROW(runStagedTransferWindow(file(0), 3, operations, seen, stopFlag, group), std::runtime_error);
    EXPECT_TRUE(group.stop_requested());
    EXPECT_EQ(cancelled.load(), 1);  // f0, started before the fetch, was stopped and awaited
    EXPECT_FALSE(handled.load());
}

}  // namespace
}  // namespace vandrel
