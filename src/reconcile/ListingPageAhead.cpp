// The listing thread and the handling thread meet at one slot: the listing classifies a
// page, waits until the slot is empty and nothing is being handled, fills it and goes on to
// fetch the next page;
// the handling thread takes the page, handles it, and frees the way for the next.
#include "reconcile/ListingPageAhead.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vandrel {

namespace {

// Thrown inside the listing thread when the handling side has stopped; never leaves it.
struct ListingStopped {};

class PageSlot {
public:
    // Listing thread: waits for the page before to be handled, then hands this one over.
    void put(const CancelToken& cancel, ListedPage page) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || (!page_ && !handling_); });
        if (stopped_) throw ListingStopped{};
        // The client checked before the page handler was called; the wait may have been long.
        cancel.check();
        page_ = std::move(page);
        changed_.notify_all();
    }

    // Listing thread: the listing ended, with `failure` or without.
    void finish(std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        finished_ = true;
        failure_ = std::move(failure);
        changed_.notify_all();
    }

    // Handling thread: the next page, or nullopt once the listing has ended and every page
    // it handed over has been taken.
    std::optional<ListedPage> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return page_ || finished_; });
        if (!page_) return std::nullopt;
        std::optional<ListedPage> page = std::move(page_);
        page_.reset();
        handling_ = true;
        return page;
    }

    // Handling thread: the page taken last is handled.
    void handled() {
        std::lock_guard lock(mutex_);
        handling_ = false;
        changed_.notify_all();
    }

    // Handling thread: no page will be taken any more.
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

    std::exception_ptr failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<ListedPage> page_;
    bool handling_ = false;
    bool finished_ = false;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

}  // namespace

void listOnePageAhead(const std::function<void(const DropboxClient::PageHandler&)>& list,
                      const ListingPageClassifier& classify, const std::function<void(const ListedPage&)>& handle,
                      const CancelToken& cancel) {
    PageSlot slot;
    std::thread listing([&] {
        std::exception_ptr failure;
        try {
            list([&](const std::vector<DropboxEntry>& entries, const std::string& cursor, bool isComplete) {
                // Classified while the page before is still being handled.
                std::vector<DiscoveredCloudFile> files = classify(entries);
                slot.put(cancel, ListedPage{entries, cursor, isComplete, std::move(files)});
            });
        } catch (const ListingStopped&) {
            // The handling side failed; its error is the one reported.
        } catch (...) {
            failure = std::current_exception();
        }
        slot.finish(std::move(failure));
    });
    try {
        while (std::optional<ListedPage> page = slot.take()) {
            handle(*page);
            slot.handled();
        }
    } catch (...) {
        slot.stop();
        listing.join();
        throw;
    }
    listing.join();
    if (std::exception_ptr failure = slot.failure()) std::rethrow_exception(failure);
}

}  // namespace vandrel
