#pragma once
// The staged transfer window: a bounded number of small-file downloads of one job running
// at the same time. The window starts the first file, tops the number in flight up to its
// limit with further files from the caller, hands every finished download to the caller's
// handler on the caller's thread (in the order the downloads finish), refills after each
// one while the caller allows it, and drains what is still running once the caller says
// stop. It is generic over what a download is: everything specific comes from the caller's
// operations, and the window never looks into an outcome.
//
// Threads: each download runs on a thread of its own, started by the window; outcomes come
// back through a blocking queue, so fetchMore, handleResult and mayRefill run one at a time
// on the calling thread and the seen-key set and the stop flag need no lock. The window
// never has more than `limit` downloads in flight, provided fetchMore returns no more
// entries than it is asked for.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "model/TransferContracts.h"

namespace vandrel {

// What one download gave: a staged file (absent when there was nothing to verify), or the
// error it failed with.
struct StagedTransferOutcome {
    PendingTransfer transfer;
    std::optional<StagedTransfer> staged;  // success only
    std::exception_ptr error;              // set exactly when the download failed
    bool failed() const noexcept { return error != nullptr; }
};

struct StagedTransferWindowOperations {
    // Downloads one file on a window thread; may throw (the error becomes a failed outcome).
    // The token fires when the window's group is stopped.
    std::function<std::optional<StagedTransfer>(const PendingTransfer&, std::stop_token)> transfer;
    // Up to `count` further files, given the keys started so far; may throw.
    std::function<std::vector<PendingTransfer>(const std::set<std::string>& seenKeys, std::int64_t count)> fetchMore;
    // The key of a file in the seen-key set.
    std::function<std::string(const PendingTransfer&)> key;
    // Takes one outcome; true stops the window (nothing new is started, the rest drain).
    std::function<bool(StagedTransferOutcome)> handleResult;
    // false when no further download may be started (same effect as a stop).
    std::function<bool()> mayRefill;
};

// Runs the window until no download is left in flight. `seenKeys` holds the key of every
// file started in this batch (the caller puts in the first file's key before the call);
// `stopFlag` is set once the window starts nothing more; both outlive the window with the
// caller. `group` is the stop source shared by the downloads: an error of fetchMore (at the
// start or at a refill), or of the caller's handler or refill check, stops the group, waits
// for every download still running (their outcomes are dropped) and leaves the window.
// Nothing else leaves it; a failed download is an outcome like any other.
void runStagedTransferWindow(const PendingTransfer& first, std::int64_t limit,
                             const StagedTransferWindowOperations& operations, std::set<std::string>& seenKeys,
                             bool& stopFlag, std::stop_source group);

}  // namespace vandrel
