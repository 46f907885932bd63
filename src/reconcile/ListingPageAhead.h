#pragma once
// A listing read one page ahead of its consumer: while page N is handled, page N+1 is
// already being fetched and classified.
//
// listOnePageAhead runs `list` on a thread of its own; `list` calls the handler it is given
// once per page, in order (DropboxClient::listFolderPages and listFolderChanges do). Each
// page is classified by `classify` on that thread, then reaches `handle` on the calling
// thread, in the listing's order, one at a time. The listing never runs more than one page
// ahead: the handler `list` calls returns only once the page before has been handled, so at
// most two pages are in memory.
//
// What a caller keeps from the plain call `list(classify, then handle)`:
// - a page is handled completely before the next one is handed over (a durable position
//   written with page N is on disk before page N+1 is handled);
// - `cancel` is checked right before a page is handed over, as the client checks it before
//   each page: a page that arrives after a cancellation is not handled (CancelledError);
// - a failure of the listing or of `classify` is thrown, as it was thrown, after every page
//   handed over before it has been handled;
// - a failure of `handle` is thrown as it was thrown; the listing is told to stop and is
//   joined first (a request in flight ends on its own terms), and no later page is handled.
#include <functional>
#include <string>
#include <vector>

#include "cloud/DropboxClient.h"
#include "model/InventoryRecords.h"
#include "support/Cancel.h"

namespace vandrel {

// One page as the listing answered it, with its classified files.
struct ListedPage {
    std::vector<DropboxEntry> entries;
    std::string cursor;
    bool isComplete = false;
    std::vector<DiscoveredCloudFile> files;
};

using ListingPageClassifier = std::function<std::vector<DiscoveredCloudFile>(const std::vector<DropboxEntry>&)>;

void listOnePageAhead(const std::function<void(const DropboxClient::PageHandler&)>& list,
                      const ListingPageClassifier& classify, const std::function<void(const ListedPage&)>& handle,
                      const CancelToken& cancel);

}  // namespace vandrel
