// The queue against the local archive: at start-up, failed jobs whose file already lies on
// their disk are verified from it; while the queue runs, the per-file progress of a job
// (examined, found on the disk, downloaded) that the screens show. Nothing of the progress
// is stored.
#include "engine/VandrelCore.h"

#include "destinations/DestinationCoordinator.h"
#include "model/ArchivePaths.h"
#include "platform/FileAttributes.h"
#include "reconcile/LocalArchiveCatalogService.h"
#include "transfer/ContentHasher.h"

namespace vandrel {

void VandrelCore::reconcileQueueWithLocalArchive(MediaTrack track) {
    const std::vector<PendingTransfer> candidates =
        store_->loadVerifiablePendingTransfers(track, kReconcileCandidateLimit);
    if (candidates.empty()) return;

    platform::VolumeInfo& volumes = *parts_.volumes;
    // Nothing stops these hashes: start-up waits for them.
    LocalArchiveCatalogService catalog(
        *store_, platform::FileAttributeReader::system(), volumes,
        [&volumes] { return platform::mountedVolumeUUIDs(volumes); }, {});
    DestinationCoordinator coordinator(volumes);
    for (const PendingTransfer& candidate : candidates) {
        std::optional<DestinationAccess> access;
        try {
            access.emplace(coordinator.resolveDestination(candidate.destination));
        } catch (const std::exception&) {
            continue;  // disk missing, another disk there, read-only: the next candidate
        }
        const std::filesystem::path expected = expectedArchiveFileURL(
            access->folder().string(), candidate.projectName, candidate.sourceLabel, candidate.relativePath);
        // The access ends with `access` on every way out, the catalog's errors included.
        catalog.hashAndMatchCandidates(candidate, expected, true);
    }
}

void VandrelCore::startPerFileReconcile(const PendingTransfer& transfer) {
    const std::string name = std::filesystem::path(transfer.relativePath).filename().string();
    const std::int64_t meter = HashReadMeter::shared().snapshot().total;
    std::optional<PerFileReconcileCarry> carry;
    {
        std::lock_guard lock(mutex_);
        if (perFileReconcileJobID_ == transfer.jobID && projectPreflight_) {
            projectPreflight_->currentFile = name;
            projectPreflight_->currentFileBytes = transfer.file.size;
            projectPreflight_->meterAtFileStart = meter;
            return;
        }
        if (perFileReconcileJobID_ == transfer.jobID) carry = perFileReconcileCarry_;
    }
    // Decided above, counted outside the lock; other calls may change the fields meanwhile
    // and this one's result is written after them.
    RemainingJobFiles totals;
    if (carry) {
        totals = {carry->total, carry->totalBytes};
    } else {
        totals = store_->countRemainingJobFiles(transfer.jobID);
    }
    ProjectPreflightProgress progress;
    progress.jobID = transfer.jobID;
    progress.projectName = transfer.projectName;
    progress.currentFile = name;
    progress.examinedFiles = carry ? carry->examined : 0;
    progress.matchedFiles = carry ? carry->matched : 0;
    progress.totalFiles = totals.files;
    progress.startedAt = carry ? carry->startedAt : parts_.clock->now();
    progress.totalBytes = totals.bytes;
    progress.examinedBytes = carry ? carry->examinedBytes : 0;
    progress.currentFileBytes = transfer.file.size;
    progress.meterAtFileStart = meter;
    std::lock_guard lock(mutex_);
    perFileReconcileJobID_ = transfer.jobID;
    projectPreflight_ = std::move(progress);
}

void VandrelCore::finishPerFileReconcile(const PendingTransfer& transfer, bool staged) noexcept {
    std::lock_guard lock(mutex_);
    if (!projectPreflight_ || projectPreflight_->jobID != transfer.jobID) return;
    ProjectPreflightProgress& progress = *projectPreflight_;
    if (!staged) {
        ++progress.examinedFiles;
        ++progress.matchedFiles;
        progress.examinedBytes += transfer.file.size;
        progress.currentFileBytes = 0;
        return;
    }
    perFileReconcileCarry_ = PerFileReconcileCarry{progress.startedAt,       progress.examinedFiles + 1,
                                                   progress.matchedFiles,    progress.totalFiles,
                                                   progress.totalBytes,      progress.examinedBytes + transfer.file.size};
    projectPreflight_.reset();
}

}  // namespace vandrel
