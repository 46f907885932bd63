// The staged batch: the small files of one job (256 MiB or less) moved several at a time
// through the staged transfer window, each through the checkpointed transfer with one
// prefetch worker, every staged file handed to a verification chain that verifies and
// commits them while further downloads go on: each step of the chain takes every staged
// file waiting (at most kStagedVerificationGroup) as one group, whose moves share their
// folder syncs and whose rows share one commit. The chain's destructor waits, so no
// verification of a batch outlives it.
#include <deque>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>

#include "engine/StagedTransferWindow.h"
#include "engine/TransferRetryPolicy.h"
#include "engine/VandrelCore.h"
#include "transfer/VerificationChain.h"

namespace vandrel {

std::optional<bool> VandrelCore::transferStagedBatch(const PendingTransfer& first, TransferControl& control,
                                                     std::vector<StagedTransfer> carriedStaged,
                                                     const CancelToken& cancel) {
    // Staged files waiting for the chain; one step per file is enqueued, and a step finds
    // nothing left when an earlier group took its file.
    std::mutex waitingMutex;
    std::deque<StagedTransfer> waiting;
    VerificationChain chain;
    auto verifyOnChain = [&](StagedTransfer staged) {
        {
            std::lock_guard lock(waitingMutex);
            waiting.push_back(std::move(staged));
        }
        chain.enqueue([&] {
            std::int64_t taken = 0;
            const auto outcomes = verifyAndCommitStagedGroup([&]() -> std::optional<StagedTransfer> {
                std::lock_guard lock(waitingMutex);
                if (waiting.empty() || taken == kStagedVerificationGroup) return std::nullopt;
                ++taken;
                StagedTransfer next = std::move(waiting.front());
                waiting.pop_front();
                return next;
            });
            return !outcomes.empty() && outcomes.back().kind() == DeferredVerificationOutcome::Kind::blocked;
        });
    };
    for (StagedTransfer& staged : carriedStaged) verifyOnChain(std::move(staged));

    BurstFailure burst;
    const bool solid = detectStorageMedium(first.destination) == StorageMedium::solidState;
    std::set<std::string> taken{first.file.id};
    bool stopFlag = false;
    std::stop_source group;
    // A cancelled run stops the downloads of its batch at their durable checkpoints.
    std::stop_callback<StopForwarder> cancelLink(cancel.stopToken(), StopForwarder{group});

    StagedTransferWindowOperations operations;
    operations.transfer = [&](const PendingTransfer& transfer, std::stop_token stop) {
        chain.waitForRoom(kStagedVerificationBacklog);
        startPerFileReconcile(transfer);
        return transferWithCheckpoints(transfer, control, 1, CancelToken(std::move(stop)));
    };
    operations.fetchMore = [&](const std::set<std::string>& seen, std::int64_t count) {
        return store_->nextPendingTransferBatch(first.jobID, seen, count, kLargeFileThreshold);
    };
    operations.key = [](const PendingTransfer& transfer) { return transfer.file.id; };
    operations.handleResult = [&](StagedTransferOutcome outcome) {
        if (outcome.failed()) {
            if (!isCancellation(outcome.error)) burst.record(outcome.error);
            return true;
        }
        finishPerFileReconcile(outcome.transfer, outcome.staged.has_value());
        if (outcome.staged) verifyOnChain(std::move(*outcome.staged));
        return false;
    };
    operations.mayRefill = [&] { return !cancel.isCancelled() && !control.holdsWork() && !chain.blocked(); };
    runStagedTransferWindow(first, solid ? 4 : 2, operations, taken, stopFlag, group);

    (void)chain.awaitTail();
    const bool blocked = chain.blocked();
    const std::exception_ptr failure = burst.error();
    if (!failure) return blocked;
    if (store_->completeProjectDeferral(first.jobID)) control.resume();
    try {
        std::rethrow_exception(failure);
    } catch (const DestinationSnapshotUnavailableError&) {
        return std::nullopt;  // each file it met waits for its disk already
    }
}

}  // namespace vandrel
