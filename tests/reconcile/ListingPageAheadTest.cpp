// A listing read one page ahead of its handler: every page handled in order, the next page
// fetched while one is handled but never two ahead, and failures and cancellation leaving
// exactly the pages a plain listing would have handled.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "reconcile/ListingPageAhead.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

// What both threads did, in the order they did it.
class EventLog {
public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }
    // Waits (up to a time-out) for `event`; false when it never came.
    bool waitFor(const std::string& event) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 2s, [&] { return position(event) >= 0; });
    }
    // The position of `event`, -1 when it did not happen.
    int indexOf(const std::string& event) {
        std::lock_guard lock(mutex_);
        return position(event);
    }

private:
    int position(const std::string& event) const {
        for (std::size_t i = 0; i < events_.size(); ++i)
            if (events_[i] == event) return static_cast<int>(i);
        return -1;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

DropboxEntry entryNamed(std::string name) {
    DropboxEntry entry;
    entry.tag = "file";
    entry.name = std::move(name);
    return entry;
}

// A listing of `pages` pages of one entry each ("e1", "e2"...; cursors "c1", "c2"...),
// logging "fetch N" before it asks for page N; it throws `failAfter` pages in, if given.
auto listing(EventLog& log, int pages, int failAfter = -1) {
    return [&log, pages, failAfter](const DropboxClient::PageHandler& onPage) {
        for (int page = 1; page <= pages; ++page) {
            log.add("fetch " + std::to_string(page));
            if (page - 1 == failAfter) throw std::runtime_error("listing failed");
            std::this_thread::sleep_for(1ms);
            onPage({entryNamed("e" + std::to_string(page))}, "c" + std::to_string(page), page == pages);
        }
    };
}

// The classification of a page: one file per entry, named after it; it throws on the entry
// named `failOn`, and logs "classified eN" on the thread that runs it.
ListingPageClassifier classification(EventLog& log, std::thread::id& thread, const std::string& failOn = "") {
    return [&log, &thread, failOn](const std::vector<DropboxEntry>& entries) {
        thread = std::this_thread::get_id();
        std::vector<DiscoveredCloudFile> files;
        for (const DropboxEntry& entry : entries) {
            if (entry.name == failOn) throw std::runtime_error("classification failed");
            DiscoveredCloudFile file;
            file.entry = entry;
            file.projectID = "project of " + entry.name;
            files.push_back(std::move(file));
            log.add("classified " + entry.name);
        }
        return files;
    };
}

TEST(ListingPageAheadTest, HandlesEveryPageInOrderWhileTheNextIsFetchedButNeverTwoAhead) {
    EventLog log;
    std::vector<std::string> handled;
    constexpr int kPages = 6;
    bool overlapped = true;
    std::thread::id classifiedOn;
    listOnePageAhead(
        listing(log, kPages), classification(log, classifiedOn),
        [&](const ListedPage& listed) {
            const int page = static_cast<int>(handled.size()) + 1;
            handled.push_back(listed.entries.at(0).name + "/" + listed.cursor + (listed.isComplete ? "/last" : "") +
                              "/" + listed.files.at(0).projectID);
            // The next page is asked for and classified while this one is handled.
            if (page < kPages) overlapped = log.waitFor("classified e" + std::to_string(page + 1)) && overlapped;
            log.add("handled " + std::to_string(page));
        },
        {});
    EXPECT_EQ(handled, (std::vector<std::string>{"e1/c1/project of e1", "e2/c2/project of e2", "e3/c3/project of e3",
                                                 "e4/c4/project of e4", "e5/c5/project of e5",
                                                 "e6/c6/last/project of e6"}));
    EXPECT_TRUE(overlapped);
    EXPECT_NE(classifiedOn, std::this_thread::get_id());
    // Page N+2 is asked for only once page N is handled.
    for (int page = 1; page + 2 <= kPages; ++page) {
        SCOPED_TRACE(page);
        EXPECT_LT(log.indexOf("handled " + std::to_string(page)), log.indexOf("fetch " + std::to_string(page + 2)));
    }
}

struct FailureCase {
    const char* name;
    int listingFailsAfter;  // pages delivered before the listing throws; -1: it does not
    const char* classificationFailsOn;  // entry whose classification throws; "": none
    int handlerFailsOn;     // page whose handling throws; -1: none
    int cancelDuring;       // page during whose handling the run is cancelled; -1: none
    std::vector<std::string> handled;
    const char* error;      // what() of the exception that leaves
    int lastFetched;        // the last page asked for
};

TEST(ListingPageAheadTest, FailuresAndCancellationLeaveThePagesAPlainListingWouldHaveHandled) {
    const std::vector<FailureCase> cases{
        {"listing fails at once", 0, "", -1, -1, {}, "listing failed", 1},
        {"listing fails after two pages", 2, "", -1, -1, {"e1", "e2"}, "listing failed", 3},
        {"classification fails on page 3", -1, "e3", -1, -1, {"e1", "e2"}, "classification failed", 3},
        {"handler fails on page 2", -1, "", 2, -1, {"e1"}, "handler failed", 3},
        {"cancelled while page 2 is handled", -1, "", -1, 2, {"e1", "e2"}, "cancelled", 3},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        EventLog log;
        std::stop_source stop;
        std::vector<std::string> handled;
        std::string error;
        std::thread::id classifiedOn;
        try {
            listOnePageAhead(
                listing(log, 5, c.listingFailsAfter), classification(log, classifiedOn, c.classificationFailsOn),
                [&](const ListedPage& listed) {
                    const int page = static_cast<int>(handled.size()) + 1;
                    // The next page is in flight (or already failed) before this one ends.
                    log.waitFor("fetch " + std::to_string(page + 1));
                    if (page == c.handlerFailsOn) throw std::runtime_error("handler failed");
                    handled.push_back(listed.entries.at(0).name);
                    if (page == c.cancelDuring) stop.request_stop();
                },
                CancelToken(stop.get_token()));
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(log.indexOf("fetch " + std::to_string(c.lastFetched + 1)), -1);
    }
}

}  // namespace
}  // namespace vandrel
