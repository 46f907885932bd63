#pragma once
// QueueCommandStore: the operations of SQLiteStore on manager commands, pause, resume and
// retry, queue snapshots and summaries.
// SQLiteStore inherits them; callers spell them store.name(...) and SQLiteStore::name.
// They share the store's one connection and lock (store/StoreCore.h): every public
// operation takes the lock for its whole run, and the bodies below assume it is held.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/CapacityForecast.h"
#include "model/MediaTrack.h"
#include "model/QueueRecords.h"
#include "model/TimeRemainingEstimate.h"
#include "model/UpdateRecords.h"
#include "store/InventoryRow.h"
#include "store/QueueCommandConstants.h"
#include "store/QueueSummaryRecords.h"
#include "store/JobFileSums.h"
#include "store/JobFileSumsCache.h"
#include "store/StampedCache.h"
#include "store/StoreCore.h"
#include "store/StoreError.h"
#include "support/Time.h"

namespace vandrel {

namespace store_detail {
struct ActiveQueueMerge;  // store/JobFileSums.h
}

class QueueCommandStore : public virtual StoreCore, public QueueCommandConstants {
public:
    // ==== Manager commands, pause/resume/retry, queue snapshots and summaries ===========
    // (SQLiteStore+ManagerCommands.cpp, +PauseResume.cpp, +Snapshots.cpp, +Summaries.cpp)
    // Operations that take a Tx& are bodies: they run inside the caller's transaction.

    // ---- Manager project and file commands (SQLiteStore+ManagerCommands.cpp) ----------
    // Skips a project's job for now. A job that is downloading, verifying or pause_requested
    // becomes pause_requested and its skip waits for its durable checkpoint (true); any
    // other job but a verified one is skipped at once (false). Audited; own transaction.
    bool skipProjectForNow(const std::string& jobID);
    void writeProjectSkip(Tx& tx, bool afterCheckpoint, const std::string& jobID);
    // Deferred skips wait one per job, several at a time: the setting holds {"jobIDs":[...]};
    // the single form {"jobID":"..."} of older databases is read as well. Restart recovery
    // reads both forms. Engine code asks hasPendingProjectDeferral, never the raw setting.
    std::vector<std::string> loadPendingProjectDeferrals();
    bool hasPendingProjectDeferral(const std::string& jobID);
    // At the job's durable checkpoint: skipped_for_now while files remain, else verified;
    // only this job leaves the pending list. The pending list is read again inside the
    // write transaction that applies it. False (nothing written) when none was pending.
    bool completeProjectDeferral(const std::string& jobID);
    void applyProjectDeferral(Tx& tx, const std::string& jobID);
    // A skipped job goes back to "queued" at its old queue position; audited in any case.
    void restoreSkippedProject(Tx& tx, const std::string& jobID);
    void restoreSkippedProject(const std::string& jobID);  // own transaction
    // Includes or excludes one file (in one job, or in every job without `jobID`) and
    // recomputes the states of its project's jobs. Refuses a verified file and the current
    // file of an active job with StoreError::execute(kFileSelectionRefusal).
    void setFileQueueInclusion(const std::string& fileID, const std::optional<std::string>& jobID, bool included);
    void writeFileQueueInclusion(Tx& tx, bool included, const std::string& fileID,
                                 const std::optional<std::string>& jobID);
    // Puts a job into a waiting state with the figures that made the engine hold it.
    // waiting_for_new_disk applies to any job, other states only to a job not yet started;
    // the history row is written in any case.
    void holdJob(Tx& tx, TransferState state, const std::string& reason, const std::string& jobID,
                 std::optional<std::int64_t> requiredBytes, std::optional<std::int64_t> freeBytes);
    void holdJob(TransferState state, const std::string& reason, const std::string& jobID,
                 std::optional<std::int64_t> requiredBytes, std::optional<std::int64_t> freeBytes);

    // ---- Pause, resume and retry (SQLiteStore+PauseResume.cpp) -------------------------
    // Graceful pause of one track or of all: downloading jobs become pause_requested (they
    // stop at their next durable checkpoint), queued and waiting ones paused. Then, each in
    // autocommit: with a track its paused flag and its throughput exclusion are set; the
    // audit row. A failure of any step is thrown (StoreError); the steps before it stay
    // applied, and repeating the pause is harmless.
    void requestPause(std::optional<MediaTrack> track, SystemTime now = toSystemTime(std::chrono::system_clock::now()));
    // Paused and pause_requested jobs go back to the queue, and failed jobs whose last
    // failure was a checkpoint mismatch get another chance (one transaction). Then, after the
    // commit, each in autocommit: the track's flag and exclusion cleared, the audit row, the
    // overall throughput exclusion cleared. A failure of any step is thrown (StoreError); the
    // steps before it stay applied, and repeating the resume is harmless.
    void resumeQueue(std::optional<MediaTrack> track, SystemTime now = toSystemTime(std::chrono::system_clock::now()));
    void resumePausedJobs(Tx& tx, std::optional<MediaTrack> track);
    // With continuous mode and auto-resume on and the track not paused: paused jobs, and
    // jobs the program (not the manager) skipped that still have files, return to the
    // queue. The number returned; 0 without writing otherwise.
    std::int64_t resumeAfterRestart(MediaTrack track);
    std::int64_t requeueResumableJobs(Tx& tx, MediaTrack track);
    // Failed jobs whose cloud access had expired or was revoked wait for the network again
    // from their durable checkpoint. Returns how many; 0 without a transaction when none.
    std::int64_t restoreDropboxCredentialFailures();
    void releaseCredentialFailedJobs(Tx& tx, std::int64_t jobCount);
    // The track's failed jobs in queue order with their newest recorded failure reason.
    std::vector<FailedJobReason> loadFailedJobReasons(MediaTrack track);
    // Queues a failed job again from its durable checkpoint. Throws StoreError::execute
    // (kRetryUnavailableMessage) when the job has nothing to retry.
    void retryFailedTransfer(const std::string& jobID);
    void resetFailedJobForRetry(Tx& tx, const std::string& jobID);
    // Whether the queue has come to rest for an update installation: no job of either track
    // downloading, pause_requested, verifying or retry_backoff, and both tracks' stored
    // settings paused (a track without a settings row counts as not paused). One statement
    // over the job states and the two settings rows, so a pass of the install's wait costs
    // an index lookup, not a queue snapshot; the verdict is the one the snapshots and
    // loadTrackSettings would give.
    bool isQueueQuietForInstall();
    // ---- A pause stored by another process (SQLiteStore+ManagerCommands.cpp) ------------
    // Whether the job is paused or pause_requested in the database with no skip of it
    // waiting for its durable checkpoint: a pause asked for by another process (or another
    // engine) that the job's running transfer has to honour. False for an unknown job.
    bool isJobPauseStored(const std::string& jobID);

    // ---- Queue snapshots (SQLiteStore+Snapshots.cpp) ------------------------------------
    // Creates that index when it is missing (read-write store; the first run on a large
    // database takes a few seconds). Meant to run once at start-up, after migrate().
    void ensureQueueReadIndexes();
    // One snapshot per listed job (of one track or both) in queue order, each with its
    // estimate of time remaining: a read-write store caches changed ready estimates in
    // eta_cache, a read-only store keeps them in memory until they are taken.
    // What does not depend on the time (the jobs' figures over their files, the recorded
    // reasons of failed and waiting jobs, the freshest byte of a batch's files) is kept from the previous call while nothing was
    // committed since (ReadStamp); after a commit the figures are summed again only for the
    // jobs whose change mark moved (store/JobChanges.h). The rest is read each call.
    std::vector<QueueSnapshot> loadQueueSnapshots(std::optional<MediaTrack> track,
                                                  SystemTime now = toSystemTime(std::chrono::system_clock::now()));
    // Test hook: how many times loadQueueSnapshots has merged the figures of all jobs over
    // their files, how many jobs it summed one by one, and how many times it read the
    // recorded reasons from the history.
    struct SnapshotReads {
        std::int64_t jobFiles = 0;
        std::int64_t jobsSummedAlone = 0;
        std::int64_t history = 0;
    };
    SnapshotReads snapshotReadsForTesting();
    // A page of a job's files (limit clamped to 1...250, a negative offset read as 0), with
    // local paths and whether something exists there.
    QueueFilePage loadQueueFiles(const std::string& jobID, std::int64_t offset, std::int64_t limit);
    std::optional<QueueFileSnapshot> loadCurrentQueueFile(const std::string& jobID);
    // The partial file with the most durable bytes of a file.
    std::optional<std::string> loadLatestPartialPath(const std::string& fileID);
    // The project's folder on its disk when it exists there: derived from a file already on
    // the disk, else laid out like the archive's expected paths (year folder, archive
    // folder name).
    std::optional<std::string> loadProjectFolderPath(const std::string& jobID);

    // ---- Queue summaries, overviews and lookups (SQLiteStore+Summaries.cpp) --------------
    // The totals of the active queue. The capacity warning is worked out per disk: each
    // track's remaining bytes against the free space and reserve of its own destination
    // (tracks on one volume together).
    QueueAggregateSummary loadQueueAggregateSummary(SystemTime now = toSystemTime(std::chrono::system_clock::now()));
    // A track's figures with its capacity forecast (only when its free bytes are given).
    TrackQueueOverview loadTrackQueueOverview(MediaTrack track, DestinationHealth health,
                                              std::optional<std::int64_t> freeBytes,
                                              SystemTime now = toSystemTime(std::chrono::system_clock::now()));
    // Distinct files and bytes verified on the track within each window (minutes, at least
    // 1 counted); `minutes` of each entry is the window as given.
    std::vector<RealizedThroughput> loadRecentlyVerified(MediaTrack track, const std::vector<std::int64_t>& windowMinutes);
    std::vector<LocalFileCandidate> loadLocalFileCandidates();
    // The smallest included file within the bounds (a bound below 0 counts as 0).
    std::optional<std::string> findFileDisplayPathBySize(std::int64_t minimumBytes, std::int64_t maximumBytes);
    // The smallest file of the track within the bounds that has a cloud id, a revision and
    // a 64-character content hash: (display path, size).
    std::optional<std::pair<std::string, std::int64_t>> findTrackFileBySize(MediaTrack track, std::int64_t minimumBytes,
                                                                            std::int64_t maximumBytes);
    std::vector<InventoryRow> loadInventoryRows();
    // Free space of the file system holding a folder; nullopt when it cannot be read.
    using FreeSpaceReader = std::function<std::optional<std::int64_t>(const std::string& folder)>;
    // Test hook: replaces the file system's free-space query (an empty reader restores it).
    void setFreeSpaceReaderForTesting(FreeSpaceReader reader);

protected:
    QueueCommandStore() = default;

    // Bodies (the lock is held by the caller); other topics reach them through the whole
    // store.
    // ==== Manager commands, pause/resume/retry, snapshots and summaries (bodies) ========
    void writeProjectSkipLocked(bool afterCheckpoint, const std::string& jobID);
    void applyProjectDeferralLocked(const std::string& jobID);
    void writeFileQueueInclusionLocked(bool included, const std::string& fileID,
                                       const std::optional<std::string>& jobID);
    void resumePausedJobsLocked(std::optional<MediaTrack> track);
    std::int64_t requeueResumableJobsLocked(MediaTrack track);
    void releaseCredentialFailedJobsLocked(std::int64_t jobCount);
    void resetFailedJobForRetryLocked(const std::string& jobID);
    // The track's paused flag; its other switches keep their stored values.
    void setTrackPausedLocked(MediaTrack track, bool paused);
    // The jobs' figures over their files as the snapshots keep them (store/JobFileSumsCache.h),
    // in the order of the ids; `stamp` taken before the caller read anything.
    std::vector<store_detail::JobFileSums> jobFileSumsLocked(const std::optional<ReadStamp>& stamp,
                                                             const std::vector<std::string>& jobIDs);

private:
    FreeSpaceReader freeSpaceReader_;  // empty: the file system's own answer
    // The figures of every active job over its files and the partial bytes per track
    // (SQLiteStore+Summaries.cpp), kept while the database stays as it was read: the two
    // tracks' overviews of one refresh (and the aggregate summary) share one merge. Another
    // connection's commit changes PRAGMA data_version, this connection's own writes its
    // count of changes; either reads them again (the jobs' figures through
    // snapshotFileSums_, so only the jobs whose change mark moved are summed).
    std::shared_ptr<const store_detail::ActiveQueueMerge> activeQueueMerge_;
    std::shared_ptr<const store_detail::ActiveQueueMerge> activeQueueMergeLocked();
    // The snapshots' reads that do not depend on the time (SQLiteStore+Snapshots.cpp): the
    // figures by job and their change marks, the recorded reasons by the ids of the jobs
    // that show one, the freshest bytes by the ids of the jobs between two files of a batch.
    store_detail::JobFileSumsCache snapshotFileSums_;
    store_detail::StampedCache<std::set<std::string>, std::unordered_map<std::string, std::string>> snapshotReasons_;
    store_detail::StampedCache<std::vector<std::string>, std::unordered_map<std::string, std::optional<std::string>>>
        snapshotBatchBytes_;
};

}  // namespace vandrel
