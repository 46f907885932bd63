#pragma once
// VandrelCore: the one engine object of a process. It owns the read-write connection to the
// database, the per-track transfer controls, the worker gate, the bandwidth limiter, the
// disk scheduler and the per-track pause signals, and the small in-memory state that the
// queue runner, the transfers and the screens share.
//
// Life: construct (opens the database file, reads nothing, starts nothing), then startUp()
// before any other operation (a few single-purpose command-line modes call their one
// operation on a fresh engine). Destroying the engine stops the network monitor and joins
// every task the engine started.
//
// Concurrency: every operation blocks and may be called from any thread. One mutex guards
// the engine's own fields; it is taken only to read or change them, never across a store
// call, a keychain read, HTTP, disk work or a sleep, so operations interleave between their
// steps exactly as the callers expect (they start nothing before startUp returned and run
// one queue per track). Check-then-act steps (the network edge, the interactive keychain
// read) happen under one lock. The shared parts (store, controls, gate, limiter, scheduler,
// pause signals) guard themselves.
//
// Themes: VandrelCore.cpp (construction, state), +Startup.cpp, +Storage.cpp (database
// storage maintenance), +Token.cpp (cloud token), +Network.cpp (network monitor and the
// automatic resume), +FailedJobs.cpp (automatic retry of failed jobs), +Reconcile.cpp (the
// queue against the local archive, per-file progress), +Transfer.cpp (one file to its disk),
// +Verification.cpp (a staged file verified and committed), +Volumes.cpp (archive volumes
// that moved),
// +QueueRunner.cpp (the per-track runner), +StagedBatch.cpp (small files several at a time),
// +Tracks.cpp (pause, continuous mode, requeue), +QueuePlan.cpp (the plan, its confirmation
// and the queue order), +Overviews.cpp (track overviews and capacity),
// +DiskFiles.cpp (files already on a disk), +ForgetVolumes.cpp (forgetting replaced
// volumes), +Duplicates.cpp (duplicate project folders), +DiskRecovery.cpp (recovery after
// disk events), +FolderRenames.cpp (project folder renames), +Acceptance.cpp (live download
// acceptance, download readiness, physical acceptance steps),
// +Inventory.cpp (inventory refresh, reservation folders), +Cloud.cpp (cloud pass-throughs),
// +DiskScan.cpp (revalidation, quick check and full scan of a track's disk),
// +Catalog.cpp, +CatalogUploads.cpp and +CatalogSync.cpp (the company catalog: pairing,
// device access, reads, probes, uploads, the catalog sync task).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "catalog/CatalogCredentialStore.h"
#include "catalog/CatalogDeviceAuthorizationService.h"
#include "catalog/CatalogTransport.h"
#include "cloud/DropboxClient.h"
#include "cloud/DropboxEndpoints.h"
#include "cloud/DropboxOAuthToken.h"
#include "cloud/HttpSession.h"
#include "cloud/KeychainTokenStore.h"
#include "destinations/StorageMaintenance.h"
#include "destinations/TrackWorkerGate.h"
#include "engine/DestinationHousekeeping.h"
#include "engine/EngineSupport.h"
#include "engine/PhysicalAcceptanceProbe.h"
#include "engine/StorageMediumCache.h"
#include "engine/StoredPauseJournal.h"
#include "model/ArchiveVolume.h"
#include "model/CapacityForecast.h"
#include "model/InventoryRecords.h"
#include "model/MediaTrack.h"
#include "model/QueueRecords.h"
#include "platform/DirectoryWalker.h"
#include "platform/NetworkPathMonitor.h"
#include "platform/VolumeInfo.h"
#include "reconcile/DiskScanRecords.h"
#include "store/InventoryRow.h"
#include "store/SQLiteStore.h"
#include "support/Clock.h"
#include "transfer/GlobalBandwidthLimiter.h"
#include "transfer/TransferControl.h"
#include "transfer/VerificationChain.h"
#include "transfer/VolumeIOScheduler.h"

namespace vandrel {

class VandrelCore;

// The parts an engine is built from. Every empty part gets the program's real one.
struct VandrelCoreParts {
    // The database file; default SQLiteStore::defaultDatabasePath() (its folder is created).
    std::optional<std::filesystem::path> databasePath;
    std::shared_ptr<Clock> clock;                          // default: Clock::system()
    std::shared_ptr<HttpSession> session;                  // default: HttpSession::shared()
    std::optional<DropboxEndpoints> endpoints;             // default: DropboxEndpoints::fromEnvironment()
    std::shared_ptr<KeychainTokenStore> keychain;          // default: KeychainTokenStore::shared()
    std::shared_ptr<platform::NetworkPathMonitor> networkMonitor;  // default: the rtnetlink monitor
    platform::VolumeInfo* volumes = nullptr;               // default: platform::VolumeInfo::system()
    // How the full disk scan opens and lists the disk's folders (default: the system's own;
    // tests make a disk fail through it).
    platform::FolderReads folderReads;
    std::optional<std::filesystem::path> ffprobePath;      // default: /usr/bin/ffprobe
    // The company catalog: a transport per operation (default
    // CatalogURLSessionTransport::makeDefault(); tests add their CA), the device credential
    // (default: the keychain item under catalogServerHost() in `keychain`) and the user
    // defaults the diagnostics log lives in (default FileKeyValueStore::standard()).
    std::function<std::shared_ptr<CatalogHTTPTransport>()> catalogTransport;
    std::shared_ptr<CatalogCredentialStoring> catalogCredentials;
    std::shared_ptr<platform::KeyValueStore> userDefaults;

    // What the engine does when the network returns, beyond its own steps. The queue
    // runner and the catalog sync plug in here. An empty requeueInterruptedJobs or runQueue
    // is the engine's own operation (the run cancelled when the engine is destroyed); an
    // empty catalogSync is the engine's own syncCatalog(). Each runs on an engine-owned
    // thread; errors are swallowed.
    std::function<void(VandrelCore&, MediaTrack)> requeueInterruptedJobs;
    std::function<void(VandrelCore&, MediaTrack, bool continuous)> runQueue;
    std::function<void(VandrelCore&)> catalogSync;
    // The physical acceptance's probe steps; default: FileSystemAcceptanceProbe on the clock.
    std::shared_ptr<PhysicalAcceptanceProbe> acceptanceProbe;
};

class VandrelCore {
public:
    // Opens the read-write database (creating its folder and file). Throws the store's
    // StoreError::open, or the file system's error for a folder that cannot be made;
    // nothing is started then.
    explicit VandrelCore(VandrelCoreParts parts = {});
    ~VandrelCore();
    VandrelCore(const VandrelCore&) = delete;
    VandrelCore& operator=(const VandrelCore&) = delete;

    // ==== Start-up (VandrelCore+Startup.cpp) ===========================================
    // Brings the database and the in-memory state into working order, in this order:
    // migrate (and the queue read indexes); open the read-only connection (a failure leaves
    // none); repair interrupted archive scans; purge finished inventory staging rows (error
    // dropped); compactDatabaseIfNeeded; apply the stored bandwidth limit (an invalid stored
    // limit is ignored: unlimited, the row kept, event "bandwidth_limit_ignored"
    // "mbps=<value>"); load auto-resume, year grouping and the track settings (photo, then
    // video; a paused track's control gets a pause request); trim speed samples (90 days)
    // and job history (newest 100000 rows) with one "bounded_maintenance" audit row;
    // reconcile after the restart; retryFailedJobs; the queue against the local archive
    // (photo, then video); load the queue authorisation; start the
    // network monitor; return the recovery summary. Any other failing step is thrown
    // unchanged and ends start-up there (what ran stays done). Running it again repeats
    // every step and replaces the read-only connection.
    // Command-line modes leave parts out (StartUpOptions): no network monitor (whose first
    // report would resume armed tracks and start the catalog task), and, while another
    // process holds the in-flight work lock, neither the scan recovery nor the restart
    // reconciliation (that process's scans and downloads are live, not interrupted).
    struct StartUpOptions {
        bool startNetworkMonitor = true;
        bool repairInterruptedWork = true;
    };
    RecoverySummary startUp() { return startUp(StartUpOptions{}); }
    RecoverySummary startUp(const StartUpOptions& options);
    // How long each step of the last startUp took (monotonic clock), in order.
    std::vector<std::pair<std::string, Duration>> lastStartUpStepTimes() const;

    // ==== Database storage maintenance (VandrelCore+Storage.cpp) =====================
    // Database and write-ahead-log sizes, free pages and the backups beside the database,
    // newest first. Never throws (unreadable figures count 0).
    StorageReport storageReport();
    // Start-up's compaction: only after a compaction marker at least 7 days old, with
    // 1 GiB or a quarter of the file free, and room for a copy on the volume; replaces the
    // read-only connection and records "database_compacted" ("startup freed=<bytes>").
    // Never throws.
    void compactDatabaseIfNeeded() noexcept;
    // The settings screen's compaction: the same thresholds without needing a marker; purges
    // the staging rows and vacuums in place, writes the marker, records "database_compacted"
    // ("auto freed=<bytes> rows=<rows>"). Returns the bytes saved, nothing when not due.
    // Throws the store's error.
    std::optional<std::int64_t> compactDatabase();
    // Deletes the backups (only the expired volume-replacement and app backups when
    // `expiredOnly`); returns the bytes freed and, when any, records "backups_removed".
    // Never throws.
    std::int64_t removeBackups(bool expiredOnly) noexcept;
    // Deletes the staging rows of every completed inventory session but the newest one and
    // vacuums; returns (rows deleted, bytes saved). Throws the store's error.
    std::pair<std::int64_t, std::int64_t> purgeInventoryStaging();

    // ==== Cloud token (VandrelCore+Token.cpp) ========================================
    // Loads the token cache when not loaded yet (one keychain read; only the first read of
    // the engine may prompt) and tells whether a token is stored. Throws the keychain's
    // error or the token's decoding error (the cache stays unloaded).
    bool loadDropboxToken();
    // The access token to use now. Renews it with the stored refresh token when `force`, or
    // when the token expires within 120 seconds or has no expiry; the renewed token lives
    // in memory only. UrlError userAuthenticationRequired without a token, for `force`
    // without a usable refresh token, and for a 400/401 answer; UrlError badServerResponse
    // for any other status but 200 (a redirect included: it is never followed); the
    // transport's UrlError and the answer's JsonError unchanged. One refresh runs at a time;
    // a caller that waited for another's refresh decides again on the renewed token.
    std::string refreshDropboxToken(bool force);
    // The sign-in flow's new token: replaces the cache (loaded), nothing else.
    void replaceDropboxToken(DropboxOAuthToken token);
    // A cloud client for one operation: its token comes from refreshDropboxToken(false)
    // and, with `renewOnUnauthorized`, a 401 asks for a forced refresh once. Requests of the
    // client refused at the same time (the segments of one stream) share one refresh: a
    // forced refresh is skipped when the token the request used was replaced meanwhile.
    // The client must not outlive the engine.
    DropboxClient makeDropboxClient(bool renewOnUnauthorized, DropboxClientOptions options = {});

    // ==== Network monitor and automatic resume (VandrelCore+Network.cpp) =============
    // Starts the monitor once (later calls do nothing). Its first report arrives before this
    // returns. A report of a usable network after none (the first one included) starts, on
    // engine threads, the resume of every track whose automatic resume is on (photo, then
    // video: release missing cloud files, requeue interrupted jobs, re-bind the queue to
    // the track's destination, run the queue with the track's continuous mode) and the
    // catalog sync. Repeated usable reports do nothing; an unusable one clears the flag.
    void startNetworkMonitor();
    // The global switch: also the video track's. Memory first, then the auto_resume
    // setting, then the video track's row; a store failure is thrown.
    void setAutoResume(bool enabled);
    // One track's switch; arming video also sets the global switch and its setting.
    void setTrackAutoResume(bool enabled, MediaTrack track);

    // ==== Failed jobs (VandrelCore+FailedJobs.cpp) ====================================
    // Failed jobs of both tracks (a track that cannot be read counts 0). Never throws.
    std::int64_t failedJobs() noexcept;
    // Queues again every failed job whose last failure heals by itself (network pipeline
    // memory, a revision change during the download, a cloud file that no longer matched
    // the inventory), photo first, each with an event "failed_job_auto_retried"
    // ("<job> · <first 70 characters of the reason>"). Never throws.
    void retryFailedJobs() noexcept;

    // ==== The queue against the local archive (VandrelCore+Reconcile.cpp) ============
    // At most this many failed jobs of a track are looked at per start-up.
    static constexpr std::int64_t kReconcileCandidateLimit = 20;
    // Start-up, per track: the current file of each failed job (queue order, at most 20)
    // whose volume holds a present indexed file of its size is hashed and matched against
    // the disk (hashAndMatchCandidates with the job states refreshed), so a failed job whose
    // file is in fact on its disk becomes verified without a download. A destination that
    // cannot be resolved skips its file; the candidate query's and the catalog's errors are
    // thrown (the destination's access ended first).
    void reconcileQueueWithLocalArchive(MediaTrack track);
    // The per-file progress of a job (projectPreflight): a file of the job shown moves the
    // current file; a file of another job starts a new progress, its totals restored from
    // the carry a downloaded file of the same job left, else counted from the store (whose
    // error is thrown with nothing changed). The store is asked outside the engine's lock.
    void startPerFileReconcile(const PendingTransfer& transfer);
    // A file of the job shown ended: without a download (`staged` false) it counts as
    // examined and matched; a download withdraws the progress into the carry. A file of
    // another job, or no progress shown, changes nothing.
    void finishPerFileReconcile(const PendingTransfer& transfer, bool staged) noexcept;

    // ==== One file to its disk (VandrelCore+Transfer.cpp) ============================
    // Takes one queued file to its disk and returns it staged for the deferred
    // verification, or nothing when there is nothing to verify: a copy already on the disk
    // (recognised by the catalog, or an equal final file) was accepted, the transfer stopped
    // at a durable checkpoint for a pause, a pause or cancellation came during a retry wait,
    // or a 409 failure was cured by rebinding exact-content successors. In order: a usable
    // token; the destination (unresolvable: the job waits for its disk,
    // DestinationSnapshotUnavailableError); the file's place (a damaged entry detoured and
    // recorded); the catalog's hash-and-match (stopped by the pause signal of the file's
    // track only: CancelledError); the capacity
    // gate of a job not started (free == required passes); an existing final file (equal:
    // verified without download; different or not a file: conflict review, the file
    // failed_needs_attention, existingFinalConflict thrown, nothing touched); then attempts
    // with a fresh RangeTransferEngine (64 MiB ranges, `prefetchWorkers` clamped to 1...2,
    // default 2; streaming when unlimited; the destination checked with verifyVolume) that
    // leave the partial file staged. A transient failure is retried in place up to three
    // times while the network is up (backoff recorded rounded up to whole seconds, the wait
    // on the continuous clock); a new cloud revision of the same file is adopted without
    // counting a retry (three a day). Any other failure is stored as a state (paused,
    // waiting_for_network, waiting_for_disk, failed_needs_attention; a path the
    // destination's rules refuse needs the manager) and thrown. A cancelled attempt is a
    // pause at the last durable checkpoint: the file is paused and CancelledError thrown.
    // A failing store call of the failure path is thrown instead of the attempt's error.
    // With preventSleep the machine is kept awake for the call. A file of
    // kLargeFileThreshold bytes or less carries the journal writes of its last range to its
    // staging (StoredPauseJournal); they are written before anything else when an attempt fails.
    std::optional<StagedTransfer> transferWithCheckpoints(const PendingTransfer& pending, TransferControl& control,
                                                          std::optional<std::int64_t> prefetchWorkers,
                                                          const CancelToken& cancel = {});

    // ==== A staged file verified and committed (VandrelCore+Verification.cpp) =========
    // Takes one staged download to its end; never throws. The destination is resolved and
    // checked (the same volume, writable, at least its safety reserve free), both staged
    // paths must lie strictly below it. A partial file is checked for the cloud's size and
    // content hash (under the volume's verifier grants), a video probed with ffprobe (a
    // rejection is recorded as source_unplayable, the file still committed), the volume
    // checked again and the partial moved to its final path without replacing anything and
    // synchronised; a final file without a partial (a move whose commit was lost) is
    // checked the same way where it lies. The commit is one transaction (existing verified
    // copy, the index row under a savepoint, verified download).
    // Outcomes: verified (the final path); retryRequired on a first verification failure
    // (the partial truncated to 0 bytes under a writer grant, the file downloaded again);
    // blocked on a second one (failed_needs_attention) and whenever the disk cannot be used
    // (unresolvable, another or no volume, read-only, below the reserve, its files gone) or
    // a step after the move fails: the verification then stays pending with its attempts,
    // and the next pass commits the file where it lies. A final file equal to the cloud's
    // (size and content hash) found instead of a free final path is adopted (the partial
    // removed, the final file committed); any other final file is a conflict and is left
    // untouched. Callers run at most one verification of a file at a time.
    DeferredVerificationOutcome verifyAndCommitStaged(const StagedTransfer& staged) noexcept;
    // Several staged files verified as one group, taken from `next` (nullopt: none more)
    // one after another until one is blocked (nothing more is taken then); never throws.
    // Each file as verifyAndCommitStaged does it, except that the partials moved to their
    // final names share their folder syncs (each folder synchronised once, after every move
    // into it) and their commit (one transaction, each file under its own savepoint; a file
    // whose sync or commit fails takes its own failure path). No file is committed before
    // the sync that covers its move; a crash between the syncs and the commit leaves final
    // files whose pending verifications the next pass commits where they lie. One outcome
    // per file taken, in order.
    std::vector<DeferredVerificationOutcome> verifyAndCommitStagedGroup(
        const std::function<std::optional<StagedTransfer>()>& next) noexcept;

    // ==== Archive volumes (VandrelCore+Volumes.cpp) ==================================
    // A known archive volume is mounted at `mountPath`: when its last known mount path (the
    // volume register's, else a destination profile's) differs in text, every stored path
    // at or below the old one is rebased (SQLiteStore::rebaseVolumePaths) and each of the
    // volume's destination roots that exists gets a new bookmark; returns true. Nothing
    // known, or the same path: false, nothing changed. Throws the store's error; a bookmark
    // write failing after the rebase leaves the rebase and earlier bookmarks in place.
    bool followArchiveVolumePath(const std::string& volumeUUID, const std::string& mountPath);

    // ==== Queue runner (VandrelCore+QueueRunner.cpp) ================================
    // A file larger than this goes alone through the checkpointed transfer; one of this size
    // or smaller goes through the staged batch.
    static constexpr std::int64_t kLargeFileThreshold = 268435456;
    // New downloads of a batch wait while this many verifications are pending.
    static constexpr std::int64_t kStagedVerificationBacklog = 16;
    // At most this many staged files are verified as one group.
    static constexpr std::int64_t kStagedVerificationGroup = 16;
    // Works the track's queue to verified files on its disk. SafetyGateError
    // transferAlreadyRunning when the track already runs (checked and claimed under one
    // lock; the running one is untouched), massQueueLocked when the queue is not authorised
    // (managerQueueAuthorized is set from the store at every start). Verifications an
    // earlier run left running are awaited, then the pending verifications loaded. Per
    // file: the worker gate's slot (held by one preflight or one step), the job's local
    // preflight once (a pause seen on a page finishes it; a cancelled hash abandons it
    // unmarked), then a large file through transferWithCheckpoints with the previous
    // file's verification running beside it, or a small one through transferStagedBatch.
    // Ends when nothing is left, on a pause, on a blocked verification, or after one step
    // unless `continuous` and the track's continuous mode are both on (a step that is not
    // continued drains its verifications, unless paused). A missing disk or a deferral
    // goes on with the next file. `cancel` is checked at the loop head: CancelledError.
    // Also at the loop head, a pause the track took from the store (a pause another process
    // stored for the job being downloaded) is lifted once no pause is stored for that job.
    // Store and transfer errors are thrown after the run's fields are cleared.
    void runQueue(bool continuous, MediaTrack track, const CancelToken& cancel = {});
    // The small files of `first`'s job through one staged transfer window (4 in flight on
    // a solid-state disk, else 2), each through transferWithCheckpoints with one prefetch
    // worker after waiting while 16 verifications are pending; `carriedStaged` and every
    // staged file are verified on one chain, awaited before returning. The window stops
    // refilling on the first failure, a pause, a blocked chain or `cancel`. Returns whether
    // the chain ended blocked; nothing when the first failure was a missing disk; any other
    // first failure (not a cancellation) is thrown after a pending deferral of the job was
    // applied (SQLiteStore::completeProjectDeferral) and the track resumed. A fetch failure
    // is thrown after the downloads ended.
    std::optional<bool> transferStagedBatch(const PendingTransfer& first, TransferControl& control,
                                            std::vector<StagedTransfer> carriedStaged, const CancelToken& cancel = {});

    // ==== Tracks (VandrelCore+Tracks.cpp) =============================================
    // With the track's continuous mode and auto-resume on and the track not paused, its
    // paused jobs, and jobs the program (not the manager) skipped that still have files, go
    // back to the queue; event "interrupted_jobs_requeued" ("track=<raw> jobs=<n>") when any
    // did (best effort). Returns how many; the store's error is thrown.
    std::int64_t requeueInterruptedJobs(MediaTrack track);
    // Pauses (at the next durable checkpoint) or resumes a track. The engine-wide pause
    // signal (one for both tracks' hashing) is set first. A pause then asks the track's
    // control to pause and stores the pause; a resume stores the resume and only then lifts
    // the control, so that no checkpoint in between pauses the track again. A failing store
    // call is thrown with the signal changed (and, for a pause, the control paused; for a
    // resume, the control left as it was). Either replaces a pause the track took from the
    // store. A track without a control changes nothing.
    void setTrackPaused(bool paused, MediaTrack track);
    // The track's continuous mode: memory first, then its settings row, then (video only)
    // the "continuous_queue" setting, then event "continuous_queue_enabled"/"_disabled"
    // ("manager_confirmed; mediaTrack=<raw>; cloudMutation=false"). Each store failure is
    // thrown where it happens; the steps before it stay.
    void setContinuousQueue(bool enabled, MediaTrack track);

    // ==== Queue plan (VandrelCore+QueuePlan.cpp) =====================================
    // Verified jobs that gained an unverified included file go back to the queue; event
    // "completed_jobs_requeued_for_new_files" ("jobs=<n>") when any did. A failing store
    // call counts 0.
    std::int64_t requeueCompletedJobsWithNewFiles() noexcept;
    // Settles the files already on the disks (verifyExistingLocalFiles), then prepares and
    // stores the plan. QueuePreparationError acceptanceRequired (before anything else)
    // without a passed acceptance, noCandidates when nothing is eligible (the plan stays
    // stored); the store's and the disk check's errors unchanged.
    QueuePreparationSummary queuePreparationSummary(bool acceptancePassed);
    // The same plan for the command-line preview: migrates, needs the stored acceptance
    // report to have passed, stores nothing and compares no local files.
    QueuePreparationSummary previewQueuePreparation();
    // Jobs of the stored plan (the store's errors thrown, nothing else done then); then,
    // best effort: finished projects with new files requeued, each track (photo, then
    // video) retargeted to its profile and, unless pinned, renumbered. Resets the per-run
    // memory (preflighted jobs, preflight progress) and authorises the queue. Returns the
    // number of (project, track) pairs. `cancel` is checked up to the moment the jobs'
    // transaction commits: a stop until then throws CancelledError with the queue and the
    // stored plan unchanged; once the jobs are stored, the rest runs to its end.
    // `programTracks`: the program's own confirmation, of those tracks only
    // (QueuePlanningStore::confirmQueuePreview).
    std::int64_t confirmQueuePlan(const CancelToken& cancel = {},
                                  const std::optional<std::set<MediaTrack>>& programTracks = std::nullopt);
    // The display connection's pending estimates into the database, at most once every
    // 30 seconds (the gate is read before any store call). Never throws.
    void persistPendingETAEstimates() noexcept;
    // The listed jobs first, in that order, after the track's active jobs; pins the track
    // (a non-empty list; its error thrown). Event "queue_order_set_manually"
    // ("track=<raw> count=<n>"), also for an empty list.
    void setQueuePosition(MediaTrack track, const std::vector<std::string>& jobIDs);
    // Unpins the track and renumbers it (errors thrown; the unpinning stays); event
    // "queue_order_automatic_restored" ("track=<raw>") after a successful renumbering.
    void restoreAutomaticQueueOrder(MediaTrack track);

    // ==== Track overviews and capacity (VandrelCore+Overviews.cpp) ====================
    // Read through the display connection (read-only when it exists); the store's errors
    // are thrown, disk problems never are (they become the health).
    // Photo, then video: each track's disk probed (notConfigured without an enabled
    // profile with an identity, untouched then; missing, wrongVolume by UUID or mount
    // point, readOnly, else connected with its free bytes) and its figures.
    std::vector<TrackQueueOverview> trackOverviews();
    // Nothing for an unconfigured track or a missing folder; an unreadable free space of an
    // existing folder is thrown.
    std::optional<CapacityForecast> capacityForecast(MediaTrack track);
    // Nothing for an unconfigured track or nothing to suggest; the free space's error is
    // thrown (a missing folder included).
    std::optional<CapacitySuggestion> capacitySuggestions(MediaTrack track);

    // ==== Files already on a disk (VandrelCore+DiskFiles.cpp) ==========================
    // The reason the audit row of a cloud file verified from a copy already on its disk gives.
    static constexpr std::string_view kExistingCopyVerifiedReason = "Уже есть на диске · проверено";
    // Writes of one pass are committed in transactions of at most this many files.
    static constexpr std::size_t kExistingFileWriteBatch = 500;
    // Settles every unverified included file of an enabled destination (the store's
    // candidates, in their order) by what lies at its expected archive path, reading no
    // content: nothing there: the local facts cleared, "needs_download"; not a regular file
    // (lstat: a link is none): conflict review without facts; another size: conflict review
    // with the size and time read; the same size with the cached size and time exactly
    // those of the disk and a cached hash: verified from the copy when the hash equals the
    // cloud's (case-sensitive), else conflict review with the cached hash; anything else is
    // left as it is. A conflict also excludes the file. A candidate whose destination root
    // is not there (the disk is not plugged in) is left as it is. A pass over an unchanged
    // disk changes no row. Throws the store's error, or the file system's error of a read
    // other than "nothing there"; what was settled before keeps its new state.
    void verifyExistingLocalFiles();

    // ==== Forgetting replaced volumes (VandrelCore+ForgetVolumes.cpp) ==================
    // Forgets the catalog of the old volume of a completed replacement (its matches,
    // indexed files, archived locations and scans but the one a replacement names; the
    // volume row stays without a last scan) in one transaction; returns the indexed files
    // and bytes forgotten. Refuses with VolumeForgetRefusal a volume that no completed
    // replacement retired or that is mounted now, and with LocalArchiveCatalogError
    // scanUnavailable ("<n> файлов подтверждены только этим диском") while verified files
    // are matched on it and on no other disk. Throws the store's error; nothing is deleted
    // unless everything is.
    std::pair<std::int64_t, std::int64_t> forgetVolumeCatalog(const std::string& volumeUUID);
    // Every replaced volume in UUID order: one without indexed files is skipped; one with
    // files whose content lies on no present file of another disk is deferred (event
    // "replaced_volume_forget_deferred" "volume=<uuid> notFoundElsewhere=<n> bytes=<b>");
    // one whose count cannot be read is skipped without an event; the others are forgotten
    // through forgetVolumeCatalog (event "replaced_volume_forgotten" "volume=<uuid>
    // files=<n> bytes=<b>"; a refusal or failure records nothing). Returns the files
    // forgotten. Never throws.
    std::int64_t forgetReplacedVolumes() noexcept;

    // ==== Duplicate project folders (VandrelCore+Duplicates.cpp) =======================
    // The groups of project folders of the same name among the present indexed files
    // (duplicateProjectFolders). Throws the store's error.
    std::vector<DuplicateFolderGroup> findDuplicateProjectFolders();
    // Moves the copy at `path` to the Trash (a disk's own trash for a folder on it) and marks
    // its indexed files absent, but only when the groups computed now hold `path` and
    // `keptPath` as two copies of one group and `keptPath` may be kept alone (canKeepOnly);
    // otherwise nothing is moved and the refusal's text is kDuplicateKeepOnlyRefusedText.
    // The copy moved is the one of the volume mounted at `path` now (where the mount tells
    // none, the one volume holding a copy there); only that volume's files become absent.
    // A copy there of no such volume is refused the same way.
    // A failed move throws the file system's error with the index untouched; the store's
    // error after the move is thrown with the folder already in the Trash.
    void trashDuplicateFolder(const std::string& path, const std::string& keptPath);

    // ==== Recovery after disk events (VandrelCore+DiskRecovery.cpp) ====================
    // After a disk was mounted or unmounted, or the machine slept or woke: the start-up
    // reconciliation without the tracks whose runner works (SQLiteStore::
    // reconcileAfterDiskEvent, under the lock claimTransfer takes, so a runner starting
    // meanwhile waits), retryFailedJobs, the recovery summary; then, while the network is
    // up, every track set to resume by itself (photo, then video) is resumed on an engine
    // thread with its continuous mode. A failing reconciliation or summary gives all counts
    // 0 and the message "<reason>: recovery error — <description>", and resumes nothing.
    RecoverySummary recoverJobStates(const std::string& reason) noexcept;

    // ==== Project folder renames (VandrelCore+FolderRenames.cpp) ======================
    static constexpr std::string_view kRenameFolderMissingText =
        ": папки нет на месте — диск отключён или её уже переименовали";
    static constexpr std::string_view kRenameNoMergeText =
        ": такая папка на диске уже есть — сливать две папки программа не станет";
    static constexpr std::string_view kRenameTargetNameRefusedText = ": такое имя папки на диске недопустимо";
    static constexpr std::string_view kRenameRefusedMovedBackText =
        ": база не приняла переименование, папка возвращена под прежнее имя";
    static constexpr std::string_view kRenameRefusedNotMovedBackText =
        ": база не приняла переименование, вернуть прежнее имя не удалось — папка называется ";
    // Carries out each planned rename in order and returns (folders renamed, one problem
    // text per step not carried out). A step is refused, with the folder's name and the
    // missing-folder text, unless `fromPath` is a real folder (not a link) strictly below the
    // mount point of the mounted volume with the step's UUID; with the new name and the
    // name text unless `toPath` is `fromPath`'s folder plus one name that sanitising leaves
    // as it is (not "." or ".."); with the new name and the no-merge text when anything is
    // at `toPath`. The folder moves without ever replacing anything
    // (platform::moveItemNoReplace; a failure is "<name>: <error>"), then the database
    // follows (SQLiteStore::recordDiskFolderRenamed); when it refuses the folder moves back
    // and the text says whether that worked («<new name>» when it did not). Each rename is
    // recorded as the event "disk_folder_renamed" ("volume=<uuid> from=<old name> to=<new
    // name> files=<n>", best effort). Never throws.
    std::pair<std::int64_t, std::vector<std::string>> renameArchiveFolder(
        const std::vector<DiskFolderRenameStep>& steps);
    // After an inventory, once any project rename was ever recorded: per track (photo, then
    // video) the files the archive index proves present are verified again
    // (SQLiteStore::restoreVerifiedStateFromArchiveIndex, one transaction), with the event
    // "verification_restored_after_rename" ("track=<track> files=<n>") when any was. Never
    // throws; a failing track counts 0.
    void restoreVerificationAfterProjectRenames() noexcept;

    // ==== Live download acceptance and readiness (VandrelCore+Acceptance.cpp) ==========
    // The live download acceptance of one inventoried file (8 MiB up to `limit`) typed or
    // pasted by the user: the path through parseDropboxFilePath (its error thrown), then
    // runLiveAcceptanceAtStoredPath.
    AcceptanceReport runLiveAcceptance(std::string_view path, std::int64_t limit,
                                       const std::optional<std::string>& accessToken = std::nullopt,
                                       const CancelToken& cancel = {});
    // The same with a display path as the store holds it, taken as is (automatic callers):
    // a limit outside 1...536870912 is SafetyGateError fixtureTooLarge, no included file of
    // that path and 8 MiB to `limit` AcceptanceError noSmallFixture (both before any disk
    // or cloud access); the token is `accessToken` (in-process callers only), else
    // refreshDropboxToken(false); then runDownloadAcceptance on the file's destination with
    // a fresh DestinationCoordinator, its own journal and no run name, `cancel` checked
    // before every range. A passed report is stored (saveAcceptanceReport); any other is
    // returned and not stored. Errors are thrown unchanged with nothing stored.
    AcceptanceReport runLiveAcceptanceAtStoredPath(const std::string& cloudPath, std::int64_t limit,
                                                   const std::optional<std::string>& accessToken = std::nullopt,
                                                   const CancelToken& cancel = {});
    // The gate of the queue plan: a stored report whose result is exactly "passed" is
    // returned at once (nothing recorded); one that cannot be decoded counts as none
    // (the store's error is thrown). Otherwise the limit is `maximumFixtureBytes`
    // confined to 8388608...536870912, the smallest included file within 8 MiB and it (equal
    // sizes: the display path first in byte order) is taken
    // (QueuePreparationError::readinessFixtureMissing naming the limit when there is none,
    // nothing recorded), the event "download_readiness_started" ("automatic fixture") is
    // recorded, runLiveAcceptanceAtStoredPath runs (its error thrown, no finish event), and
    // "download_readiness_finished" ("result=<result>") is recorded. Events are best
    // effort. Returns the run's report.
    AcceptanceReport checkDownloadReadiness(std::int64_t maximumFixtureBytes, const CancelToken& cancel = {});

    // ==== Physical acceptance steps (VandrelCore+Acceptance.cpp) ======================
    // Free bytes required beyond the destination's safety reserve to prepare and to finish.
    static constexpr std::int64_t kAcceptancePrepareBytes = 2'097'152;
    static constexpr std::int64_t kAcceptanceCompleteBytes = 1'048'576;
    // Each returns the status current after the step; the status lives in the database
    // between the steps, nothing in memory. The destination is the store's single legacy
    // destination (loadDestination); none is TransferEngineError diskUnavailable.
    // Prepare: the destination resolved and its volume verified, the probe prepared there,
    // the status (readyToDetach) saved. Errors are thrown with nothing saved.
    PhysicalAcceptanceStatus preparePhysicalAcceptance();
    // readyToDetach and the disk gone (no file system with its UUID at the expected mount
    // point; an empty mount folder left behind counts as gone): the probe records the
    // detach and the status (waitingForDisk) is saved. Otherwise the status unchanged.
    PhysicalAcceptanceStatus markPhysicalAcceptanceDetached();
    // waitingForDisk: the destination resolved and verified, the probe finished on the
    // volume UUID the folder reports (none: diskUnavailable), the status (passed) saved.
    // Otherwise the status unchanged. A refusal of the probe (PhysicalAcceptanceError) saves
    // the status failed with its text and is thrown; any other error (the disk not back, or
    // another disk in its place) leaves the saved status as it was.
    PhysicalAcceptanceStatus completePhysicalAcceptance();
    // ==== Company catalog (VandrelCore+Catalog.cpp) ==================================
    // Every operation reads the catalog settings first, applies its gate (sync on, no
    // update installing, as listed) and builds a fresh device service for itself with
    // makeCatalogDeviceService, which refuses any server address but the trusted one
    // (CatalogSyncError::untrustedServer) before anything is sent. Background operations
    // never throw; the others throw the store's, keychain's and service's errors.
    CatalogDeviceAuthorizationService makeCatalogDeviceService(const CatalogSyncSettings& settings);
    // The active credential's account label; nothing with sync off (keychain not read).
    std::optional<std::string> loadCatalogAccountLabel();
    // Pairing may start and poll with sync off.
    CatalogAuthorizationStart startCatalogDeviceAuthorization(std::string_view displayName,
                                                              std::string_view appVersion);
    // Finishes a pending credential first (no exchange then); otherwise polls, and stores
    // the new credential pending, activates it, promotes it and enables sync (under the
    // credential lock). A failed step disables sync with "Не удалось безопасно сохранить
    // доступ устройства" and is thrown; what was saved stays for the next poll. Returns the
    // settings read back.
    CatalogSyncSettings pollCatalogDeviceAuthorization(const std::string& deviceCode);
    // The user's rotation. A refusal disables sync ("Сервер отклонил продление доступа;
    // подключите устройство заново"), another device ID too ("Сервер вернул другой
    // идентификатор устройства"); both throw CatalogSyncError::invalidCredential.
    void rotateCatalogDeviceKey();
    // Disables sync ("Отключено вручную") before anything is sent, then revokes on request.
    void disconnectCatalogDevice(bool revoke);
    void disconnectPreviousCatalogDevice() noexcept;
    void sendCatalogDeviceReport(const std::optional<CatalogDeviceStatus>& status) noexcept;
    // Sync off: no name, no volumes. A fetched catalog replaces the local copy (stickers
    // adopted and released) in one transaction; a failed write is rolled back and dropped.
    SharedCatalog fetchSharedCatalog();
    std::optional<std::vector<RemoteTreeEntry>> fetchSharedCatalogTree(const std::string& volume,
                                                                       const std::string& path);
    // Nothing with sync off, while an update installs, while the user's permission
    // (serviceAccessEnabled in the user defaults) is stored false, or on any failure.
    std::optional<std::vector<CatalogProbeRequest>> fetchServiceProbeRequests() noexcept;
    // False on any failure; with sync off or the permission stored false nothing is sent
    // or recorded. Every answer past the gate is recorded as "service_probe_answered"
    // ("request=<id> accepted=true|false").
    bool answerServiceProbe(const std::string& requestID, std::string_view answer) noexcept;
    // Background uploads (sync on, no update installing): the retirement of replaced disks
    // the catalog still lists, and the file index of each disk whose fingerprint changed
    // (5000 files a page) unless the catalog knows the disk better (listed there and under
    // 90 % of its present files hashed; recorded once per engine life). One index upload
    // at a time: a second call during a run returns at once. Failures become dumps.
    static constexpr std::int64_t kCatalogFilesPageSize = 5000;
    void retireReplacedVolumes() noexcept;
    void uploadFileIndexes() noexcept;
    // ---- Catalog sync task (VandrelCore+CatalogSync.cpp) ----------------------------
    // The engine's own catalog pass (run when the network returns): a fresh
    // CatalogSyncService prepares the changed manifests, then sends at most
    // kCatalogDrainsPerPass due items (stopping at the first call that returns false or
    // throws); then retireReplacedVolumes and uploadFileIndexes. A failed preparation (sync
    // off, an update installing, no usable credential, a database error) or drain ends the
    // pass there. Never throws; ends early once the engine is being destroyed.
    static constexpr int kCatalogDrainsPerPass = 4;
    void syncCatalog() noexcept;
    // The same pass with at most `limit` drains (at least 1), returning how many items were
    // sent. A failed preparation or drain is thrown, and then neither the retirement nor
    // the index upload runs. syncCatalog is this pass with kCatalogDrainsPerPass, its
    // failures dropped.
    std::int64_t pushCatalogChanges(int limit);

    // ==== Inventory and reservation folders (VandrelCore+Inventory.cpp) ==============
    // These and the cloud pass-throughs read the token once (refreshDropboxToken(false);
    // its error is thrown before anything is sent) and build one client for the operation
    // that always answers that token: a 401 is final.
    using InventoryProgressReporter = std::function<void(const InventoryProgress&)>;
    // The inventory: the selected and excluded folders followed by their cloud ids
    // (resolveSelectedFolders), the configuration saved as metadata, the root folder of each
    // enabled destination with an identity resolved (a later profile of the same track
    // replaces an earlier one; one that cannot be resolved is skipped), then
    // InventoryService::runInventory with `destinationURL` and the roots, then
    // restoreVerificationAfterProjectRenames. The roots' access is ended before returning
    // or throwing. `cancel` stops the listing (CancelledError).
    // Throws the token's, the store's and the inventory's errors unchanged.
    std::vector<InventoryRow> refreshInventory(const SourceConfiguration& configuration,
                                               const std::optional<std::filesystem::path>& destinationURL,
                                               const InventoryProgressReporter& progress, const CancelToken& cancel = {});
    // The same without progress (the read-only command-line inventory).
    std::vector<InventoryRow> refreshInventoryForCommandLine(const SourceConfiguration& configuration,
                                                             const std::optional<std::filesystem::path>& destinationURL);
    // A copy of the configuration with legacy paths made references, then every selected
    // and excluded folder looked up by its id, one at a time; a folder found takes its fresh
    // name and paths (every stored reference to it), any failed lookup keeps the stored
    // reference. Never throws.
    SourceConfiguration resolveSelectedFolders(const SourceConfiguration& configuration, DropboxClient& client);
    // Every protected folder of every reservation (in stored order) looked up by its cloud
    // id ("id:..."), else by its saved display path: found, it is recorded active or moved
    // with the observed paths; 409 "path/not_found..." records it missing (one transaction);
    // any other error is thrown and the folders not yet looked up keep their rows. Returns
    // the reservations as stored afterwards.
    std::vector<RetentionReservation> refreshReservationFolderPaths();

    // ==== Cloud folder and account pass-throughs (VandrelCore+Cloud.cpp) ==============
    // One client call each, its result and errors unchanged (see DropboxClient). `cancel`
    // closes the request in flight (DropboxNetworkError, code cancelled).
    std::vector<DropboxSourceFolder> listDropboxFolders();
    DropboxFolderPage listDropboxFolderPage(const std::string& path, const std::optional<std::string>& cursor,
                                            std::int64_t limit, const CancelToken& cancel = {});
    std::vector<DropboxSourceFolder> searchDropboxFolders(const std::string& query, std::int64_t maxResults,
                                                          const CancelToken& cancel = {});
    // Never absent: an entry that is no folder throws DropboxAPIError 409 "path/not_folder".
    std::optional<DropboxSourceFolder> lookupDropboxFolder(const std::string& path, const CancelToken& cancel = {});
    DropboxAccountIdentity fetchDropboxAccount();
    // How many file requests the account has.
    std::int64_t listFileRequests();

    // ==== Disk scans of a track's archive disk (VandrelCore+DiskScan.cpp) =============
    // Each builds a fresh catalog service over the track's resolved destination (stop-
    // hashing never asked to stop) and ends the destination's access on every way out.
    // Refusals, in this order: a track not paused (quick check and full scan only; no
    // settings row counts as running) LocalArchiveCatalogError::queueMustBePaused; no
    // profile, a disabled one or one without identity MultiDestinationError
    // destinationNotConfigured; then the store's, the resolution's and the service's errors
    // unchanged. Nothing touches the disk before the refusals.
    static constexpr int kRevalidationPageSize = 500;
    static constexpr int kRevalidationWithholdThreshold = 200;
    static constexpr std::string_view kFullDiskScanKeepAwakeReason = "Vandrel full disk scan";
    // The light revalidation of the track's verified files (metadata only) on the resolved folder.
    LocalArchiveRevalidationSummary revalidateLocalArchive(MediaTrack track);
    // The revalidation (its summary dropped), then the quick check of pending files on the
    // scan root: the volume folder when the destination is a track folder directly on a
    // volume, else the resolved folder.
    LocalArchiveQuickCheckSummary runQuickCheck(MediaTrack track, const QuickCheckProgressReceiver& progress,
                                                const CancelToken& cancel = {});
    LocalArchiveQuickCheckSummary runQuickCheckForCommandLine(MediaTrack track);
    // The full scan of the track's disk from the scan root (as for the quick check); with
    // preventSleep the machine is kept awake for the scan.
    LocalArchiveReconciliationSummary runFullDiskScan(MediaTrack track,
                                                      const std::optional<std::string>& previousVolumeUUID,
                                                      bool hashContents, const ScanProgressReporter& progress,
                                                      const CancelToken& cancel = {});

    // ==== Destinations (forwarded) ===================================================
    // The medium cache's and DestinationHousekeeping's operations on the engine's stores
    // and volumes, with their contracts.
    StorageMedium detectStorageMedium(const DestinationIdentity& identity);
    std::int64_t releaseMissingDropboxFiles() noexcept;
    std::int64_t removeEmptyProjectFolders(MediaTrack track);
    std::int64_t verifyFilesAlreadyOnDestination(MediaTrack track) noexcept;
    ArchiveVolumeListing loadArchiveVolumes();

    // ==== Parts and state ============================================================
    SQLiteStore& store() const { return *store_; }
    const std::shared_ptr<SQLiteStore>& sharedStore() const { return store_; }
    // The read-only connection (after start-up; replaced by a compaction), else nothing.
    std::shared_ptr<SQLiteStore> readStore() const;
    // The read-only connection when there is one, else the read-write store.
    std::shared_ptr<SQLiteStore> displayStore() const;
    TransferControl& transferControl(MediaTrack track) const;
    TrackWorkerGate& workerGate() const { return *workerGate_; }
    GlobalBandwidthLimiter& bandwidthLimiter() const { return *bandwidthLimiter_; }
    VolumeIOScheduler& diskScheduler() const { return *diskScheduler_; }
    // The track's pause signal: raised while the track is paused; stops its hashing only.
    const std::shared_ptr<PauseSignal>& pauseSignal(MediaTrack track) const { return pauseSignals_.at(track); }
    Clock& clock() const { return *parts_.clock; }
    const DropboxEndpoints& endpoints() const { return endpoints_; }
    // Requested when the engine is being destroyed: long work on engine threads (the hooks)
    // ends early when it sees it.
    std::stop_token shutdownToken() const { return shutdown_.get_token(); }
    platform::VolumeInfo& volumes() const { return *parts_.volumes; }

    bool networkAvailable() const;
    bool autoResume() const;
    bool trackAutoResume(MediaTrack track) const;
    bool continuousQueueEnabled(MediaTrack track) const;
    void setContinuousQueueEnabled(MediaTrack track, bool enabled);
    bool managerQueueAuthorized() const;
    void setManagerQueueAuthorized(bool authorized);
    bool preventSleep() const;
    void setPreventSleep(bool prevent);
    std::optional<ProjectPreflightProgress> projectPreflight() const;
    void setProjectPreflight(std::optional<ProjectPreflightProgress> progress);
    // Tracks whose queue runner is active: claim is false when the track already runs.
    bool claimTransfer(MediaTrack track);
    void releaseTransfer(MediaTrack track);
    std::set<MediaTrack> transferInProgress() const;
    bool isLocallyPreflighted(const std::string& jobID) const;
    void markLocallyPreflighted(const std::string& jobID);
    std::map<std::string, StorageMedium> volumeMedium() const { return mediumCache_->volumeMedium(); }

private:
    // ---- Start-up steps.
    void applyStoredBandwidthLimit();
    void loadTrackSettings();
    // The track's continuous and auto-resume switches in memory become the stored ones.
    void adoptTrackSwitches(const TrackSettingsSnapshot& settings);
    // The tracks set to resume by themselves as stored now, each with its continuous switch,
    // photo first; the switches in memory follow (another process, a command-line arm, may
    // have changed them since this engine read them). A track whose settings cannot be read
    // resumes nothing. Never throws.
    std::vector<std::pair<MediaTrack, bool>> storedAutoResumeTracks() noexcept;
    void openReadStore();
    // ---- Storage helpers.
    std::filesystem::path backupsFolder() const;
    void writeCompactionMarker(SystemTime at);
    // ---- Token helpers.
    // (tokenMutex_ held) The cached token, read from the keychain on first use.
    const std::optional<DropboxOAuthToken>& loadTokenCacheLocked();
    // refreshDropboxToken; with `rejected` (the token a 401 refused) a forced refresh is
    // skipped when the cache already holds another token.
    std::string currentAccessToken(bool force, const std::optional<std::string>& rejected);
    // ---- Queue runner helpers.
    using VerificationTask = std::shared_future<DeferredVerificationOutcome>;
    // Starts verifyAndCommitStaged on a thread of its own, registered for the track.
    VerificationTask startVerification(MediaTrack track, StagedTransfer staged);
    void awaitTrackVerifications(MediaTrack track);
    void preflightJob(const PendingTransfer& transfer, TransferControl& control, const CancelToken& cancel);
    void endRun(MediaTrack track) noexcept;
    // The stored-pause latch of `control` when it is a track's own control, else none.
    StoredPauseLatch* storedPauseLatchOf(const TransferControl& control) const;
    // ---- Overview helpers: the health of a track's disk and its free bytes when connected.
    std::pair<DestinationHealth, std::optional<std::int64_t>> probeDestination(
        const std::optional<DestinationProfile>& profile);
    // ---- Cloud helpers (VandrelCore+Cloud.cpp).
    // A client for one operation whose every request carries the token read at its start.
    DropboxClient clientWithTokenReadOnce(const CancelToken& cancel = {});
    // ---- Catalog helpers.
    std::shared_ptr<CatalogHTTPTransport> catalogTransport() const;
    std::shared_ptr<CatalogCredentialStoring> catalogCredentials() const;
    platform::KeyValueStore& userDefaults() const;
    void dumpCatalogFailure(std::string_view message, const char* context) noexcept;
    // ---- Network helpers.
    void applyNetworkStatus(platform::NetworkPathStatus status);
    void startTask(std::function<void()> body);
    void resumeTrack(MediaTrack track, bool continuous);
    // ---- Acceptance helpers.
    std::shared_ptr<PhysicalAcceptanceProbe> acceptanceProbe() const;

    VandrelCoreParts parts_;
    DropboxEndpoints endpoints_;
    std::shared_ptr<SQLiteStore> store_;

    // Shared parts; each guards itself.
    std::map<MediaTrack, std::unique_ptr<TransferControl>> transferControls_;
    // Per track: a pause taken from the store, lifted when the stored pause is gone.
    std::map<MediaTrack, std::unique_ptr<StoredPauseLatch>> storedPauses_;
    std::unique_ptr<TrackWorkerGate> workerGate_;
    std::unique_ptr<VolumeIOScheduler> diskScheduler_;
    std::unique_ptr<GlobalBandwidthLimiter> bandwidthLimiter_;
    std::map<MediaTrack, std::shared_ptr<PauseSignal>> pauseSignals_;  // per track, never another's
    std::unique_ptr<StorageMediumCache> mediumCache_;

    // The engine's own fields, under mutex_.
    mutable std::mutex mutex_;
    std::shared_ptr<SQLiteStore> readStore_;
    std::optional<ProjectPreflightProgress> projectPreflight_;
    // The counters of a job's progress withdrawn while one of its files downloads; meant
    // only for the job perFileReconcileJobID_ names.
    struct PerFileReconcileCarry {
        SystemTime startedAt;
        std::int64_t examined = 0;
        std::int64_t matched = 0;
        std::int64_t total = 0;
        std::int64_t totalBytes = 0;
        std::int64_t examinedBytes = 0;
    };
    std::optional<std::string> perFileReconcileJobID_;
    std::optional<PerFileReconcileCarry> perFileReconcileCarry_;
    bool networkAvailable_ = false;
    bool networkMonitorStarted_ = false;
    bool autoResume_ = false;
    std::map<MediaTrack, bool> trackAutoResume_{{MediaTrack::video, false}, {MediaTrack::photo, false}};
    std::map<MediaTrack, bool> continuousQueueEnabled_{{MediaTrack::video, false}, {MediaTrack::photo, false}};
    bool preventSleep_ = false;
    bool managerQueueAuthorized_ = false;
    std::set<MediaTrack> transferInProgress_;
    // Held by claimTransfer and across a recovery's reading of transferInProgress_ and its
    // reconciliation; taken before mutex_.
    std::mutex transferClaimMutex_;
    std::set<std::string> locallyPreflightedJobIDs_;
    std::vector<std::pair<std::string, Duration>> startUpStepTimes_;
    // When the display connection's estimates were last moved into the database.
    std::optional<SystemTime> etaPersistedAt_;
    // Volumes whose skipped file index was recorded (it only grows while the engine lives).
    std::set<std::string> indexUploadSkipLogged_;
    // True for exactly one run of uploadFileIndexes.
    std::atomic<bool> indexUploadInFlight_{false};

    // The cloud token: tokenMutex_ guards the cache and is held across the keychain read
    // (one read at a time); refreshMutex_ is held across a refresh request (one at a time)
    // and taken before tokenMutex_.
    std::mutex refreshMutex_;
    std::mutex tokenMutex_;
    CredentialReadCache<DropboxOAuthToken> dropboxCredentialCache_;
    bool interactiveKeychainReadUsed_ = false;

    // Engine-owned tasks (network resume, catalog sync), joined by the destructor.
    struct Task {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex tasksMutex_;
    std::vector<Task> tasks_;
    std::stop_source shutdown_;
    bool stopping_ = false;  // under tasksMutex_

    // Verifications the queue runs started, per track (under mutex_). Declared last: the
    // engine waits for them before any part they use goes away.
    std::map<MediaTrack, std::vector<VerificationTask>> trackVerifications_;
};

}  // namespace vandrel
