// Queue plan operations: the plan of what would be queued (prepared and stored, or only
// previewed), its confirmation into jobs, finished projects that gained files, the order of
// a track's queue (by hand, or automatic again), and the estimates the display connection
// worked out, moved into the database at most every 30 seconds. The work lies in the store;
// these decide what runs in which order, which failures stop them and which are dropped.
#include <string>

#include "engine/ApplicationEvents.h"
#include "engine/VandrelCore.h"

namespace vandrel {

std::int64_t VandrelCore::requeueCompletedJobsWithNewFiles() noexcept {
    std::int64_t count = 0;
    try {
        count = store_->requeueProjectsWithNewFiles();
    } catch (...) {
        return 0;
    }
    if (count < 1) return count;
    recordApplicationEventBestEffort(*store_, "completed_jobs_requeued_for_new_files", "jobs=" + std::to_string(count));
    return count;
}

namespace {

QueuePreparationSummary requireCandidates(QueuePreparationSummary summary) {
    if (summary.eligibleProjects <= 0 || summary.eligibleFiles <= 0) {
        throw QueuePreparationError(QueuePreparationError::Kind::noCandidates);
    }
    return summary;
}

}  // namespace

QueuePreparationSummary VandrelCore::queuePreparationSummary(bool acceptancePassed) {
    if (!acceptancePassed) throw QueuePreparationError(QueuePreparationError::Kind::acceptanceRequired);
    verifyExistingLocalFiles();  // files already on a disk are settled first
    return requireCandidates(store_->prepareQueuePreview(/*store=*/true));
}

QueuePreparationSummary VandrelCore::previewQueuePreparation() {
    store_->migrate();
    const std::optional<AcceptanceReport> report = store_->loadAcceptanceReport();
    if (!report || report->result != AcceptanceReport::kPassed) {
        throw QueuePreparationError(QueuePreparationError::Kind::acceptanceRequired);
    }
    return requireCandidates(store_->prepareQueuePreview(/*store=*/false));
}

std::int64_t VandrelCore::confirmQueuePlan(const CancelToken& cancel,
                                          const std::optional<std::set<MediaTrack>>& programTracks) {
    const std::int64_t pairs = store_->confirmQueuePreview(cancel, programTracks);
    (void)requeueCompletedJobsWithNewFiles();
    for (const MediaTrack track : kAllMediaTracks) {  // photo, then video
        try {
            store_->retargetTrackQueueToProfile(track);
        } catch (...) {
            // Tidying only: the track keeps its jobs where they are.
        }
        try {
            if (!store_->isQueueOrderPinned(track)) store_->refreshAutomaticQueueOrder(track);
        } catch (...) {
            // A pin that cannot be read leaves the track alone; a failed renumbering too.
        }
    }
    std::lock_guard lock(mutex_);
    locallyPreflightedJobIDs_.clear();
    projectPreflight_.reset();
    perFileReconcileJobID_.reset();
    managerQueueAuthorized_ = true;
    return pairs;
}

void VandrelCore::persistPendingETAEstimates() noexcept {
    const std::shared_ptr<SQLiteStore> reader = readStore();
    if (!reader) return;
    const SystemTime now = parts_.clock->now();
    {
        std::lock_guard lock(mutex_);
        if (etaPersistedAt_ && now - *etaPersistedAt_ < std::chrono::seconds(30)) return;
        etaPersistedAt_ = now;
    }
    try {
        store_->saveETAEstimates(reader->takePendingETAs());
    } catch (...) {
        // The taken estimates are lost; later displays work them out again.
    }
}

void VandrelCore::setQueuePosition(MediaTrack track, const std::vector<std::string>& jobIDs) {
    if (!jobIDs.empty()) {
        store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) { store_->applyManualQueueOrder(tx, track, jobIDs); });
    }
    recordApplicationEventBestEffort(*store_, "queue_order_set_manually",
                                     "track=" + std::string(rawValue(track)) + " count=" +
                                         std::to_string(jobIDs.size()));
}

void VandrelCore::restoreAutomaticQueueOrder(MediaTrack track) {
    store_->setQueueOrderPinned(track, false);
    store_->refreshAutomaticQueueOrder(track);
    recordApplicationEventBestEffort(*store_, "queue_order_automatic_restored", "track=" + std::string(rawValue(track)));
}

}  // namespace vandrel
