// The queue runner of one media track: admission (one run per track, an authorised queue),
// the pending verifications of earlier runs first, then, file by file, the local preflight
// of each job (once per job while the engine lives) and one download step: a large file
// through the checkpointed transfer with the previous file's verification beside it, or a
// batch of small files through the staged batch. A run ends when nothing is left, on a
// pause, on a blocked verification, on cancellation, or after one step unless it is
// continuous.
//
// A verification runs on a thread of its own; the run keeps its future and the engine
// registers it per track, so that a run ended by a pause or an error leaves it running and
// the next run of the track awaits it before loading the pending verifications: a staged
// file is never verified by two threads at once.
#include <deque>
#include <filesystem>
#include <future>

#include "engine/VandrelCore.h"
#include "model/ArchivePaths.h"
#include "platform/FileAttributes.h"
#include "reconcile/LocalArchiveCatalogService.h"
#include "transfer/ContentHasher.h"

namespace vandrel {

namespace {

constexpr std::int64_t kPreflightPageRows = 100;

bool isBlocked(const DeferredVerificationOutcome& outcome) {
    return outcome.kind() == DeferredVerificationOutcome::Kind::blocked;
}

}  // namespace

VandrelCore::VerificationTask VandrelCore::startVerification(MediaTrack track, StagedTransfer staged) {
    VerificationTask task =
        std::async(std::launch::async, [this, staged = std::move(staged)] { return verifyAndCommitStaged(staged); })
            .share();
    std::lock_guard lock(mutex_);
    std::vector<VerificationTask>& registered = trackVerifications_[track];
    std::erase_if(registered, [](const VerificationTask& done) {
        return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    registered.push_back(task);
    return task;
}

void VandrelCore::awaitTrackVerifications(MediaTrack track) {
    std::vector<VerificationTask> running;
    {
        std::lock_guard lock(mutex_);
        running.swap(trackVerifications_[track]);
    }
    for (const VerificationTask& task : running) task.wait();
}

void VandrelCore::endRun(MediaTrack track) noexcept {
    std::lock_guard lock(mutex_);
    transferInProgress_.erase(track);
    projectPreflight_.reset();
    perFileReconcileJobID_.reset();
    perFileReconcileCarry_.reset();
}

void VandrelCore::runQueue(bool continuous, MediaTrack track, const CancelToken& cancel) {
    if (!claimTransfer(track)) throw SafetyGateError(SafetyGateError::Kind::transferAlreadyRunning);
    struct RunEnd {
        VandrelCore& core;
        MediaTrack track;
        ~RunEnd() { core.endRun(track); }
    } runEnd{*this, track};

    const bool authorized = store_->isQueueStartAuthorized();
    setManagerQueueAuthorized(authorized);
    if (!authorized) throw SafetyGateError(SafetyGateError::Kind::massQueueLocked);
    const auto found = transferControls_.find(track);
    if (found == transferControls_.end() || !found->second) return;
    TransferControl& control = *found->second;
    StoredPauseLatch& storedPause = *storedPauses_.at(track);

    awaitTrackVerifications(track);  // a verification an earlier run left behind ends first
    std::deque<StagedTransfer> carried;
    for (StagedTransfer& staged : store_->loadStagedTransfers(track)) carried.push_back(std::move(staged));
    std::optional<VerificationTask> task;
    auto verifyNext = [&] {
        task = startVerification(track, std::move(carried.front()));
        carried.pop_front();
    };
    if (!carried.empty()) verifyNext();
    // After a step that returned normally: a deferral applied now resumes the track; a
    // pause ends the run; otherwise the run goes on only when continuous.
    auto goesOn = [&](const std::string& jobID) {
        if (store_->completeProjectDeferral(jobID)) {
            control.resume();
        } else if (control.holdsWork()) {
            return false;
        }
        return continuous && continuousQueueEnabled(track);
    };

    while (true) {
        cancel.check();
        storedPause.liftIfStoredPauseGone(*store_);  // resumed by another process
        if (control.holdsWork()) return;  // a running verification goes on by itself
        const std::optional<PendingTransfer> transfer = store_->nextPendingTransfer(track);
        if (!transfer) {
            if (task) {
                const DeferredVerificationOutcome outcome = task->get();
                task.reset();
                if (!carried.empty()) {
                    verifyNext();
                } else if (isBlocked(outcome)) {
                    return;
                }
                continue;
            }
            if (carried.empty()) return;
            verifyNext();
            continue;
        }

        TrackWorkerGate::Slot slot = workerGate_->acquire(track, transfer->destination.volumeUUID, cancel);
        if (!isLocallyPreflighted(transfer->jobID)) {
            preflightJob(*transfer, control, cancel);
            continue;  // the slot is released with `slot`
        }
        startPerFileReconcile(*transfer);
        (void)detectStorageMedium(transfer->destination);

        if (transfer->file.size > kLargeFileThreshold) {
            std::optional<StagedTransfer> staged;
            try {
                staged = transferWithCheckpoints(*transfer, control, std::nullopt, cancel);
            } catch (const CancelledError&) {
                continue;  // a pause at the last durable checkpoint; the loop head decides
            } catch (...) {
                slot.release();
                const std::exception_ptr error = std::current_exception();
                if (store_->completeProjectDeferral(transfer->jobID)) control.resume();
                try {
                    std::rethrow_exception(error);
                } catch (const DestinationSnapshotUnavailableError&) {
                    continue;  // the job waits for its disk; the next file comes
                }
            }
            slot.release();
            finishPerFileReconcile(*transfer, staged.has_value());
            if (staged) carried.push_back(std::move(*staged));
            if (task && !carried.empty()) {
                if (isBlocked(task->get())) return;
                verifyNext();
            } else if (!task && !carried.empty()) {
                verifyNext();
            }
            if (goesOn(transfer->jobID)) continue;
            if (!control.holdsWork()) {
                // Drain: the running verification, then every carried file, one after another.
                if (task) task->wait();
                for (const StagedTransfer& rest : carried) (void)verifyAndCommitStaged(rest);
            }
            return;
        }

        if (task) {
            const bool blocked = isBlocked(task->get());
            task.reset();
            if (blocked) return;
        }
        std::vector<StagedTransfer> handed(std::make_move_iterator(carried.begin()),
                                           std::make_move_iterator(carried.end()));
        carried.clear();
        const std::optional<bool> blocked = transferStagedBatch(*transfer, control, std::move(handed), cancel);
        slot.release();
        if (!blocked) continue;  // a disk was missing: its jobs wait, the next file comes
        if (*blocked || !goesOn(transfer->jobID)) return;
    }
}

void VandrelCore::preflightJob(const PendingTransfer& transfer, TransferControl& control, const CancelToken& cancel) {
    pauseSignal(transfer.mediaTrack)->set(false);  // never the other track's
    try {
        const RemainingJobFiles remaining = store_->countRemainingJobFiles(transfer.jobID);
        ProjectPreflightProgress progress;
        progress.jobID = transfer.jobID;
        progress.projectName = transfer.projectName;
        progress.totalFiles = remaining.files;
        progress.startedAt = parts_.clock->now();
        progress.totalBytes = remaining.bytes;
        setProjectPreflight(progress);

        platform::VolumeInfo& volumes = *parts_.volumes;
        const std::shared_ptr<PauseSignal> signal = pauseSignal(transfer.mediaTrack);
        LocalArchiveCatalogService catalog(
            *store_, platform::FileAttributeReader::system(), volumes,
            [&volumes] { return platform::mountedVolumeUUIDs(volumes); }, [signal] { return signal->read(); });
        std::int64_t examined = 0, matched = 0, examinedBytes = 0, matchedBytes = 0;
        std::optional<std::int64_t> cursor;
        auto publish = [&](const std::string& name, std::int64_t currentBytes, bool atFileStart) {
            std::lock_guard lock(mutex_);
            if (!projectPreflight_) return;
            projectPreflight_->currentFile = name;
            projectPreflight_->examinedFiles = examined;
            projectPreflight_->matchedFiles = matched;
            projectPreflight_->examinedBytes = examinedBytes;
            projectPreflight_->currentFileBytes = currentBytes;
            if (atFileStart && currentBytes > 0) projectPreflight_->meterAtFileStart = HashReadMeter::shared().snapshot().total;
        };
        while (true) {
            const std::vector<QueuedPendingTransfer> page =
                store_->loadPendingTransfersAfter(transfer.jobID, cursor, kPreflightPageRows);
            bool pausedOnPage = false;
            for (const QueuedPendingTransfer& row : page) {
                cancel.check();
                if (control.holdsWork()) {
                    pausedOnPage = true;
                    break;
                }
                const PendingTransfer& file = row.transfer;
                const std::filesystem::path expected = expectedArchiveFileURL(
                    file.destination.destinationPath, file.projectName, file.sourceLabel, file.relativePath);
                const std::string name = expected.filename().string();
                const std::int64_t size = file.file.size;
                publish(name, size, /*atFileStart=*/true);
                if (catalog.hashAndMatchCandidates(file, expected, /*refreshJobStates=*/false)) {
                    ++matched;
                    matchedBytes += size;
                }
                ++examined;
                examinedBytes += size;
                publish(name, 0, /*atFileStart=*/false);
                cursor = row.queueOrder;
            }
            // A pause seen on a full page finishes the preflight as a short page does; the
            // loop head then ends the run instead of polling the page again.
            if (pausedOnPage || static_cast<std::int64_t>(page.size()) < kPreflightPageRows) break;
        }
        store_->inImmediateTransaction(
            [&](SQLiteStore::Tx& tx) { store_->refreshJobStatesForVolume(tx, transfer.destination.volumeUUID); });
        store_->recordProjectPreflightCompleted(transfer.jobID, examined, matched, matchedBytes);
        markLocallyPreflighted(transfer.jobID);
        setProjectPreflight(std::nullopt);
    } catch (const CancelledError&) {
        setProjectPreflight(std::nullopt);  // examined again from its start next time
    } catch (...) {
        setProjectPreflight(std::nullopt);
        throw;
    }
}

}  // namespace vandrel
