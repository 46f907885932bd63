#pragma once
// SQLiteStore: the one gateway to the application's SQLite database (the queue and the
// archive tables live in the same file and are reached through the same object).
//
// One store runs one operation at a time: every public method takes the store's lock for
// its whole run, and private bodies assume the lock is held. A multi-statement write is one
// call, inImmediateTransaction(body), which runs BEGIN IMMEDIATE … COMMIT (ROLLBACK on
// failure) under the lock; the body receives a Tx through which it reaches the connection.
// Transactions never nest: asking for one inside another is a loud error, never a join.
//
// Further operations of the store live in SQLiteStore+<Theme>.cpp files.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/AcceptanceRecords.h"
// Throughput sampling, estimate cache and performance:
#include "model/Performance.h"
#include "model/TimeRemainingEstimate.h"
#include "model/TransferContracts.h"
// (end)
#include "model/QueueRecords.h"
#include "model/SourceConfiguration.h"
// Archive volumes, destination profiles and queue planning:
#include "model/ArchiveVolume.h"
#include "model/CapacityForecast.h"
#include "model/DestinationIdentity.h"
#include "model/LocalArchiveRecords.h"
#include "model/MediaTrack.h"
#include "model/UpdateRecords.h"
#include "store/ArchiveIndexRecords.h"
// Disk replacement, catalog sync, fingerprints and reservations:
#include "model/CatalogSyncRecords.h"
#include "model/InventoryRecords.h"
#include "store/VolumeReplacementRecords.h"
// (end)
#include "store/CommandOutcome.h"
#include "store/HistoryRecords.h"
#include "store/InventoryRecords.h"
#include "store/InventoryRow.h"
#include "store/QueuePlanRecords.h"
#include "store/QueueSummaryRecords.h"
// (end)
#include "store/ArchiveIndexConstants.h"
#include "store/CatalogSyncConstants.h"
#include "store/InventoryConstants.h"
#include "store/QueueCommandConstants.h"
#include "store/SqlText.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "store/StoreHousekeepingConstants.h"
#include "store/StoreTransaction.h"
#include "store/TransferLifecycleConstants.h"
#include "support/Time.h"

struct sqlite3;

namespace vandrel {

// The store is also the transfer engine's journal (TransferJournal). The texts, limits and
// queries of each topic live in the topic's store/<Topic>Constants.h; they are inherited, so
// callers spell them SQLiteStore::kName.
class SQLiteStore : public TransferJournal,
                    public StoreHousekeepingConstants,
                    public ArchiveIndexConstants,
                    public CatalogSyncConstants,
                    public InventoryConstants,
                    public QueueCommandConstants,
                    public TransferLifecycleConstants {
public:
    // The schema version that migrate() brings a database to.
    static constexpr int kSchemaVersion = 26;
    // How long a statement waits for another connection's lock before it fails.
    static constexpr int kBusyTimeoutMilliseconds = 10000;
    static constexpr const char* kDatabaseFileName = "vandrel.sqlite3";

    // "vandrel.sqlite3" in the application's data folder (the folder is created).
    static std::filesystem::path defaultDatabasePath();

    // Opens the database at `databasePath` (default: defaultDatabasePath()), creating its
    // folder when missing; folder failures are thrown as the file system's own error.
    // Read-write opens create the file; read-only opens require it and set query_only.
    // A failed open throws StoreError::open. Migrations are not run here: the owner of the
    // read-write store calls migrate() before any other operation.
    explicit SQLiteStore(std::optional<std::filesystem::path> databasePath = std::nullopt,
                         bool readOnly = false);
    ~SQLiteStore();
    SQLiteStore(const SQLiteStore&) = delete;
    SQLiteStore& operator=(const SQLiteStore&) = delete;

    const std::filesystem::path& databasePath() const noexcept { return databasePath_; }
    bool isReadOnly() const noexcept { return readOnly_; }

    // ---- Statement primitives --------------------------------------------------------
    // Runs every statement of `sql` in order (sqlite3_exec), stopping at the first failure,
    // which is thrown as StoreError::execute ("SQLite error" when SQLite gives no message).
    void execute(std::string_view sql);
    // Column 0 of the first row as an integer; 0 when there is no row. Preparation and step
    // failures throw StoreError::execute.
    std::int64_t queryInt(std::string_view sql);
    bool hasAppliedMigration(int version);

    // ---- Schema ---------------------------------------------------------------------
    // Sets the connection pragmas (WAL, synchronous=FULL, foreign_keys=ON) and applies every
    // missing version up to kSchemaVersion, each in its own immediate transaction together
    // with its schema_migrations row.
    void migrate();
    // The same, stopping after `upToVersion`; builds databases at an older version (tests).
    void migrate(int upToVersion);

    // ---- Transactions ---------------------------------------------------------------
    // Handed to a transaction body: store/StoreTransaction.h.
    using Tx = StoreTransaction;

    // BEGIN IMMEDIATE; body; COMMIT. A failed BEGIN is thrown before the body runs and
    // without a ROLLBACK. When the body or the COMMIT fails, ROLLBACK runs (its own error is
    // dropped) and the first error is rethrown. Returns the body's result after the COMMIT.
    template <class Body>
    std::invoke_result_t<Body&, Tx&> inImmediateTransaction(Body&& body) {
        using Result = std::invoke_result_t<Body&, Tx&>;
        OperationLock lock(*this);
        if constexpr (std::is_void_v<Result>) {
            runTransaction([&](Tx& tx) { body(tx); });
        } else {
            std::optional<Result> result;
            runTransaction([&](Tx& tx) { result.emplace(body(tx)); });
            return std::move(*result);
        }
    }

    // ---- Stored time stamps ---------------------------------------------------------
    // ISO 8601 ("2026-05-01T10:00:00Z", offsets allowed, no fractional seconds), else the
    // datetime('now') form "2026-05-01 10:00:00" (UTC); nullopt when neither fits.
    static std::optional<SystemTime> parseTimestamp(std::string_view text);

    // Test hook: shortens the busy time-out so lock contention can be tested quickly.
    void setBusyTimeoutForTesting(int milliseconds);

    // ==== Settings (SQLiteStore+Settings.cpp) ==========================================
    // Keys and value shapes: store/SettingKeys.h. Every setting is one upsert of its row;
    // savers need the read-write store. A stored value that does not decode makes its
    // loader fail with the decoder's error (JsonError); it is never replaced by a default.
    // A record that cannot be encoded as UTF-8 JSON fails with StoreError::execute and one
    // of the k...NotUTF8 messages (StoreHousekeepingConstants); nothing is written then.

    // {"mbps": 50.0} or {"mbps": null} for no limit. A limit that is not a finite number is
    // refused with StoreError::execute (JSON cannot hold it).
    void saveBandwidthLimit(std::optional<double> megabitsPerSecond);
    // nullopt when the row is absent or the member is null or missing.
    std::optional<double> loadBandwidthLimit();
    void saveContinuousQueueEnabled(bool enabled);  // {"enabled": true|false}
    void saveAutoResumeEnabled(bool enabled);
    // On only when a row exists whose $.enabled is 1 (true).
    bool loadContinuousQueueEnabled();
    bool loadAutoResumeEnabled();
    void saveDestinationYearGrouping(bool enabled);  // {"enabled": 1|0}
    // Off only when a row exists whose $.enabled is 0; a missing member counts as on.
    bool loadDestinationYearGrouping();
    // True when the "inventory_configuration_stale" row says {"stale": true}.
    bool loadInventoryConfigurationStale();
    // Stores the outermost folders of the list (collapseNestedFolders).
    void saveRetentionFolderSelection(const std::vector<DropboxSourceFolder>& folders);
    // Empty when the row is absent.
    std::vector<DropboxSourceFolder> loadRetentionFolderSelection();
    // Stores the configuration. When its inventory fingerprint differs from the stored one's
    // (or nothing decodable is stored), the last inventory is invalidated in the same
    // immediate transaction: see replaceSourceConfiguration. The comparison and the writes
    // run in that one transaction.
    void saveSourceConfiguration(const SourceConfiguration& configuration);
    // Stores the configuration alone, invalidating nothing.
    void saveSourceConfigurationMetadata(const SourceConfiguration& configuration);
    // Transaction body (begins none): upserts "source_configuration" with the JSON text,
    // deletes "queue_preview", sets "inventory_configuration_stale" and writes the
    // application event "inventory_invalidated".
    static void replaceSourceConfiguration(Tx& tx, std::string_view configurationJSON);
    // A new configuration when the row is absent.
    SourceConfiguration loadSourceConfiguration();
    // Stores the report, then (a second statement, no transaction) adds the audit row
    // "live_acceptance_passed" or, for any other result, "live_acceptance_failed".
    void saveAcceptanceReport(const AcceptanceReport& report);
    std::optional<AcceptanceReport> loadAcceptanceReport();
    // Stores the status, then (a second statement) adds the audit row
    // "physical_acceptance_" + phase word (not_started, ready_to_detach, ...).
    void savePhysicalAcceptanceStatus(const PhysicalAcceptanceStatus& status);
    // The stored status with a missing detach or reattach time filled from the newest audit
    // rows "physical_acceptance_waiting_for_disk" and "physical_acceptance_passed"; the
    // not-started status when nothing is stored. Writes nothing.
    PhysicalAcceptanceStatus loadPhysicalAcceptanceStatus();
    // $.at of the key's row as seconds since 1970 ("auto_vacuum"); nullopt when absent or null.
    std::optional<SystemTime> loadSettingMarkerDate(std::string_view key);

    // ==== Job history, application events and audit log (SQLiteStore+History.cpp) =====

    // Transaction body (begins none): one job_history row with job_id "application".
    // "inventory_started" first deletes the setting "queue_preview". Callers run it in an
    // immediate transaction of their own and may drop its failure.
    static void recordApplicationEvent(Tx& tx, std::string_view event,
                                       const std::optional<std::string>& reason = std::nullopt);
    // One job_history row with job_id "native-transfer" (autocommit).
    void recordTransferEvent(const std::string& fileID, const std::string& event, std::int64_t bytes,
                             const std::optional<std::string>& reason);
    // The audit row "project_local_archive_preflight_completed" of a job (autocommit).
    void recordProjectPreflightCompleted(std::string_view jobID, std::int64_t examinedFiles,
                                         std::int64_t matchedFiles, std::int64_t matchedBytes);
    // The newest rows first; the limit is clamped to 1...5000.
    std::vector<HistoryRow> loadRecentHistory(std::int64_t limit);
    // Application events, newest first; the limit is clamped to 1...500.
    std::vector<ApplicationEventRow> loadApplicationEvents(std::int64_t limit);
    // "source_unplayable" events of the last 60 days, newest first; limit clamped to 1...200.
    // The project is the one of the event's file.
    std::vector<SourceUnplayableFile> loadRecentUnplayableSources(std::int64_t limit);
    // For the newest "started" events of the last 3 hours (limit clamped to 1...100): the
    // time to the file's first staging for verification after it. Events without a staging,
    // or with a negative or non-finite duration, are left out after the limit was applied.
    std::vector<DownloadDurationSample> loadRecentDownloadDurations(std::int64_t limit);
    // The time of the newest audit row of the type, read in the datetime('now') form only;
    // nullopt when there is none or it does not parse.
    std::optional<SystemTime> lastAuditEventDate(std::string_view eventType);

    // ==== Compaction, backups and diagnostics export (SQLiteStore+Compaction.cpp) ======

    // Rewrites the database without free pages and swaps the copy in; the file as it was
    // stays beside it as "vandrel-before-compact-<stamp of `at`>.sqlite3" and older backups
    // go to the Trash. Returns the bytes saved (never below 0). A read-only store refuses.
    // The swap happens only when no other connection uses the file: other stores of this
    // process on the same file close their connections for the swap and reopen at their
    // next operation; a store of another process, an unfinished checkpoint or a statement
    // still open makes it fail with kCompactionBusyMessage, the database unchanged.
    std::int64_t compact(SystemTime at);
    // The diagnostics document: {"generatedAt", "databasePath", "oauthTokensIncluded": false,
    // "history": the newest 2000 rows, newest first}, compact JSON in that key order. Every
    // history reason passes through the diagnostics redaction.
    std::string exportDiagnostics();

    // ==== Restart recovery (SQLiteStore+Recovery.cpp) ==================================

    // Six statements, each alone (autocommit); the first failure stops and is thrown:
    // finish a pending project deferral, delete its setting, turn pause_requested jobs
    // paused, pause interrupted transfers (verifying jobs with a pending verification stay),
    // clear live telemetry, add the audit row "startup_reconciliation".
    void reconcileAfterRestart();
    // The same after a disk, sleep or wake event while queue runners may work: jobs (and
    // the telemetry of files) of the tracks in `runningTracks` are left alone, and so is a
    // pending project deferral while any track runs (its runner settles it).
    void reconcileAfterDiskEvent(const std::set<MediaTrack>& runningTracks);
    RecoverySummary loadRecoverySummary();
    // Runs runExactContentSuccessorRebind in one immediate transaction; returns how many
    // "remote_identity_exact_content_rebound" audit rows it added.
    std::int64_t rebindExactContentSuccessors();
    // Transaction body (begins none).
    static void runExactContentSuccessorRebind(Tx& tx);

    // ==== Archive volumes, destination profiles and queue planning ====================
    // Operations that take a Tx& are bodies: they run inside the transaction of the caller
    // (store.inImmediateTransaction([&](Tx& tx) { store.snapshotJobFiles(tx, ...); })) and
    // open none of their own. Their standalone forms, where there is one, open their own.

    // ---- Archive volumes and sticker numbers (SQLiteStore+Volumes.cpp) ----------------
    std::vector<ArchiveVolumeSnapshot> loadArchiveVolumes();
    // `limit` is clamped to 1...10000 (callers pass 2000).
    std::vector<ArchiveFolderSnapshot> loadArchiveTopLevelFolders(std::int64_t limit);
    std::vector<ArchiveCatalogRoot> loadArchiveVolumeRoots(const std::string& volumeUUID);
    // The direct children of `folderPath` ("" for the root itself) under a scanned root:
    // folders first, then files, each by name ignoring case.
    std::vector<ArchiveCatalogEntry> loadArchiveFolderListing(const std::string& volumeUUID,
                                                              const std::string& rootPath,
                                                              const std::string& folderPath);
    // Stores the trimmed text as typed (NULL when absent or blank); no audit row.
    void setVolumeStickerNumber(const std::string& volumeUUID, const std::optional<std::string>& sticker);
    // The smallest sticker number (from 1) that no disk holds locally or in the catalog, "%02d".
    std::string nextFreeStickerNumber();
    // The catalog's trimmed sticker of the volume; nothing when it has none.
    std::optional<std::string> catalogStickerNumber(const std::string& volumeUUID);
    // Gives a registered disk that serves an enabled destination profile a sticker once:
    // the catalog's when it has one, else the next free number with the track word.
    void ensureVolumeStickerNumber(const std::string& volumeUUID);
    void ensureVolumeStickerNumber(Tx& tx, const std::string& volumeUUID);
    // Creates the local row of a volume from its catalog row; true when a row was created.
    bool adoptArchiveVolumeFromCatalog(const std::string& volumeUUID, const std::string& mountPath);
    bool adoptArchiveVolumeFromCatalog(Tx& tx, const std::string& volumeUUID, const std::string& mountPath);
    // Makes sure the identity's volume has a row (adopted from the catalog when it knows the
    // disk); an existing row is never changed.
    void registerArchiveVolume(const DestinationIdentity& identity);
    void registerArchiveVolume(Tx& tx, const DestinationIdentity& identity);
    // Start-up: registers the volumes of the enabled, configured profiles and ensures their
    // stickers (from schema version 11 on).
    void registerConfiguredArchiveVolumes();
    // The register's mount path, else a destination profile's expected mount point.
    std::optional<std::string> knownMountPath(const std::string& volumeUUID);

    // ---- Destination profiles and legacy destinations (SQLiteStore+Profiles.cpp) ------
    std::optional<DestinationProfile> loadDestinationProfile(MediaTrack track);
    std::vector<DestinationProfile> loadDestinationProfiles();  // photo first
    // Upserts the profile, its `destinations` mirror row (with an identity), registers its
    // volume and ensures its sticker (schema version 11 on), and audits the save, all in
    // one transaction. Before schema version 10 only a video profile with an identity is
    // kept, as the legacy destination.
    void saveDestinationProfile(const DestinationProfile& profile);
    void saveDestinationProfile(Tx& tx, const DestinationProfile& profile);
    void upsertDestinationRow(Tx& tx, const std::string& id, const DestinationIdentity& identity);
    // The single-destination form: the `destinations` row keyed by the volume UUID (its first
    // destination path is kept), then the default video profile with this identity.
    void saveDestination(const DestinationIdentity& identity);
    // The video profile's identity (enabled or not), else the newest legacy destination.
    std::optional<DestinationIdentity> loadDestination();
    std::optional<DestinationIdentity> loadLatestLegacyDestination();
    KnownDestinationRoots knownDestinationRoots(const std::string& volumeUUID);
    // Replaces the bookmark of the profiles, mirror rows and job snapshots of one root.
    void refreshSecurityBookmark(const std::string& volumeUUID, const std::string& destinationRoot,
                                 const Bytes& bookmark);
    // Column 0 of every row of a constant one-column SELECT, NULLs skipped.
    std::vector<std::string> queryTextColumn(std::string_view sql);
    // (column 0, NULL as "") and optional column 1 of every row of a constant SELECT.
    std::vector<std::pair<std::string, std::optional<std::string>>> queryTextPairs(std::string_view sql);

    // ---- Queue preview and job creation (SQLiteStore+QueuePlan.cpp) -------------------
    // Throws QueuePreparationError (inventoryNotComplete, destinationMissing) or StoreError.
    // With `store` the summary becomes the "queue_preview" setting and is audited.
    QueuePreparationSummary prepareQueuePreview(bool store);
    // Decoding errors of a stored preview are thrown.
    std::optional<QueuePreparationSummary> loadQueuePreview();
    // One job per eligible (project, track); returns the number of pairs. Throws
    // QueuePreparationError (previewMissing, destinationMissing) or StoreError.
    std::int64_t confirmQueuePreview();
    void insertJobsFromPreview(Tx& tx, const std::vector<std::pair<std::string, MediaTrack>>& pairs);
    void snapshotJobFiles(Tx& tx, const std::string& jobID, const std::string& projectID, MediaTrack track);
    // Jobs exist, the stored acceptance report passed (an unreadable report does not), and
    // the manager's confirmation is audited without auto-start or cloud mutation.
    bool isQueueStartAuthorized();
    // The older path (self-test): video jobs on the newest legacy destination, oldest first.
    // Throws QueuePreparationError::destinationMissing when no legacy destination exists.
    void enqueueProjectsOldestFirst(const std::vector<InventoryRow>& rows);
    void insertJobsOldestFirst(Tx& tx, const std::vector<InventoryRow>& rows);
    // Recomputes which local (project, track) the company catalog already holds on a
    // disk that is not retired. Own transaction.
    void refreshCatalogCoveredProjects();
    void writeCatalogCoveredProjects(Tx& tx, const std::vector<CatalogCoveredProject>& rows);

    // ---- Queue order, capacity and track settings (SQLiteStore+QueueOrder.cpp) --------
    bool isQueueOrderPinned(MediaTrack track);
    void setQueueOrderPinned(MediaTrack track, bool pinned);
    // Renumbers the track's waiting jobs unless the track is pinned. Own transaction.
    void refreshAutomaticQueueOrder(MediaTrack track);
    void renumberQueueAutomatically(Tx& tx, MediaTrack track);
    // Numbers the listed jobs of the track after its active jobs, pins the track, audits.
    void applyManualQueueOrder(Tx& tx, MediaTrack track, const std::vector<std::string>& jobIDs);
    // True (and recorded as sent) when the notice was not sent within `cooldownSeconds`.
    bool claimCapacityNotification(MediaTrack track, const std::string& eventType,
                                   const std::optional<std::string>& projectID, const std::string& message,
                                   double cooldownSeconds, SystemTime now);
    // Moves the chosen waiting candidates ahead of the other waiting ones and pins the track.
    void confirmCapacityFill(MediaTrack track, const std::vector<std::string>& candidateIDs);
    std::optional<JobCapacitySnapshot> loadJobCapacitySnapshot(const std::string& jobID);
    std::vector<ProjectCapacityCandidate> loadProjectCapacityCandidates(MediaTrack track);
    std::optional<MediaTrack> loadJobMediaTrack(const std::string& jobID);
    TrackSettingsSnapshot loadTrackSettings(MediaTrack track);
    // A switch given as nullopt keeps its stored value.
    void saveTrackSettings(MediaTrack track, std::optional<bool> continuousEnabled,
                           std::optional<bool> autoResumeEnabled, std::optional<bool> paused);
    // The track's unfinished jobs grouped by their volume and root (unknown volumes skipped).
    std::vector<QueueVolumeBinding> loadTrackJobsByVolume(MediaTrack track);
    // Moves the not-started jobs onto the track's current profile; the number moved.
    std::int64_t retargetTrackQueueToProfile(MediaTrack track);
    // Saves `profile` and moves the track's not-started jobs onto it, in one transaction.
    // Throws MultiDestinationError (retargetRequiresManagerConfirmation,
    // destinationNotConfigured) or StoreError.
    DestinationRetargetResult retargetTrackQueue(MediaTrack track, const DestinationProfile& profile,
                                                 bool managerConfirmed);
    // Moves the listed jobs (still queued, waiting for a new disk or short of space) onto the
    // saved profile and audits the retarget. The JSON texts are arrays of job ids.
    void applyJobRetarget(Tx& tx, const std::vector<std::string>& movableJobIDs, const DestinationProfile& profile,
                          MediaTrack track, const std::optional<DestinationProfile>& previousProfile,
                          const std::string& movableJobIDsJSON, const std::string& blockedJobIDsJSON);

    // ---- Queue upkeep after inventories (SQLiteStore+QueueUpkeep.cpp) ------------------
    UnqueuedBacklog loadUnqueuedBacklog(MediaTrack track);
    // Verified jobs with an unverified included file go back to "queued". Own transaction.
    std::int64_t requeueProjectsWithNewFiles();
    SourceAvailabilityResult releaseMissingSourceFiles();
    SourceAvailabilityResult applySourceAvailability(Tx& tx);
    // ==== end of archive volumes, destination profiles and queue planning =============

    // ==== Archive index: scans, matching, revalidation, path rebasing ==================
    // (SQLiteStore+ArchiveIndex.cpp, +Matching.cpp, +Revalidation.cpp, +PathRebase.cpp)
    // Operations that take a Tx& are bodies: they run inside the caller's transaction and
    // open none. Every other write is all or nothing in a transaction of its own. Values
    // reach SQL only by binding; disk paths are stored and compared as found (no Unicode
    // normalisation), so a path matches only itself.

    // ---- Disk scans and indexed files (SQLiteStore+ArchiveIndex.cpp) -------------------
    // A scan runs: beginArchiveScan (in the caller's transaction), recordDiscoveredArchiveFiles
    // per batch, markArchiveScanReconciling once the enumeration is complete, hashing pages
    // of loadUnhashedArchiveFiles, matching, then completeArchiveScan (caller's transaction).
    // Presence is mark and sweep: the rows of the scan's root that the scan neither recorded
    // nor saw otherwise (a verified download indexed meanwhile) become absent only when the
    // enumeration is complete, so a scan that fails or is interrupted before then leaves
    // presence as the last completed enumeration left it.

    // Registers or refreshes the volume (display name, mount path, file system, last scan
    // id; sticker, first-seen time and last completion kept), ensures its sticker and adds
    // the scan row in state "indexing". Presence is not touched here.
    void beginArchiveScan(Tx& tx, const std::string& volumeUUID, const std::string& displayName,
                          const std::string& mountPath, const std::string& filesystem, const std::string& scanID,
                          const std::string& rootPath);
    // One transaction: upserts every record (present, last scan = this scan; a stored hash is
    // kept only when size and modification time are unchanged) and adds the batch to the
    // scan's totals. An empty list touches nothing; an unknown scan throws
    // StoreError::execute(kUnknownArchiveScanMessage + id) and a path holding a NUL byte
    // std::invalid_argument, before anything is written.
    void recordDiscoveredArchiveFiles(const std::string& scanID, const std::vector<LocalArchiveFileRecord>& files);
    // The enumeration is complete. One transaction: state "reconciling", the final totals,
    // and the sweep of the root's rows the scan did not see. An unknown scan changes nothing.
    void markArchiveScanReconciling(const std::string& scanID, std::int64_t discoveredFiles,
                                    std::int64_t discoveredBytes);
    // State "failed" with the reason; presence stays as it is.
    void markArchiveScanFailed(const std::string& scanID, const std::string& errorMessage);
    // State "completed" with the counts, the volume's completion time (when this scan is
    // still its last), and the audit row "local_archive_reconciled". An unknown scan
    // changes nothing.
    void completeArchiveScan(Tx& tx, const std::string& scanID, std::int64_t hashedFiles,
                             std::int64_t matchedCloudFiles);
    // Start-up, one transaction: scans still indexing or reconciling become "interrupted"
    // (kInterruptedArchiveScanMessage), and a volume whose last scan is interrupted points at
    // its newest completed scan (NULL when it has none). Presence is left as it is.
    void recoverInterruptedArchiveScans();
    // Throws StoreError::execute(kUnknownArchiveScanMessage + id) for an unknown scan.
    std::string archiveScanVolumeUUID(const std::string& scanID);
    // Present unhashed files of the volume in byte order of their path; the limit is clamped
    // to 1...1000. No cursor: hashing a file takes it out of the set.
    std::vector<UnhashedLocalFile> loadUnhashedArchiveFiles(const std::string& volumeUUID, std::int64_t limit);
    // Every present indexed file on every volume.
    std::vector<LocalArchiveFileRow> loadPresentArchiveFiles();
    // A copy of a folder went to the Trash: the files at or below `folderPath` (ASCII case
    // ignored, every other character literal) become absent, audited
    // "duplicate_copy_trashed". One transaction.
    void recordDuplicateCopyTrashed(const std::string& folderPath);
    // Indexes a download verified at `absolutePath` below `rootPath` on a registered volume
    // under the volume's pseudo-scan "app-verified:<uuid>". A negative size means unknown:
    // size and modification time are then read from the file (one lstat); a symbolic link,
    // another kind of item or a failed read is not indexed. An unregistered volume or a
    // path outside the root is not indexed either; none of these is an error. A path
    // holding a NUL byte throws std::invalid_argument and nothing is read or written.
    void indexVerifiedArchiveFile(const std::string& volumeUUID, const std::string& rootPath,
                                  const std::string& absolutePath, double modificationTime, std::int64_t size,
                                  const std::string& contentHash);
    // A content hash computed for an indexed file, stored with the size and modification
    // time it was computed for, only while the present row still has exactly those (a file
    // re-indexed meanwhile keeps its row as the scan left it). Own transaction.
    void recordArchiveFileHash(const std::string& volumeUUID, const std::string& absolutePath, std::int64_t size,
                               double modificationTime, const std::string& contentHash);

    // ---- Matching disk files to cloud files (SQLiteStore+Matching.cpp) ------------------
    // A proving match of a cloud file: a local_cloud_matches row with the file's current
    // content hash and size whose disk file is present. Name and size only make a candidate.
    // With a jobs' volume the candidates are the included files of the jobs on that volume
    // (verified or not); without one, every unverified file.
    std::int64_t countReconciliationCandidates(const std::optional<std::string>& jobsVolumeUUID);
    // Files of the jobs on `jobsVolumeUUID` with a present file of equal size and exactly
    // equal name on `scannedVolumeUUID`: (files, bytes).
    std::pair<std::int64_t, std::int64_t> countNameSizeMatches(const std::string& scannedVolumeUUID,
                                                               const std::string& jobsVolumeUUID);
    // Candidates by file id after `afterFileID`; limit clamped to 1...1000. The destination
    // root is the given one, else the job's, its profile's, its legacy destination's, else the
    // track's first enabled profile's.
    std::vector<LocalFileCandidate> loadReconciliationCandidatesPage(const std::optional<std::string>& jobsVolumeUUID,
                                                                     const std::optional<std::string>& destinationRoot,
                                                                     const std::optional<std::string>& afterFileID,
                                                                     std::int64_t limit);
    // Candidates most urgently needed first (files of active jobs, of other jobs, of no job;
    // then priority, queue position, job id, file id); once per job; limit 1...20000.
    std::vector<LocalFileCandidate> loadReconciliationCandidatesByQueueOrder(
        const std::optional<std::string>& jobsVolumeUUID, const std::optional<std::string>& destinationRoot,
        std::int64_t limit);
    // Present files of the volume with that size and that name ignoring case, the one at
    // `expectedPath` first, then by path ignoring case.
    std::vector<LocalArchiveHashCandidate> findLocalFilesByNameAndSize(const std::string& volumeUUID,
                                                                       const std::string& fileName, std::int64_t size,
                                                                       const std::string& expectedPath);
    // Present files of the volume with that size, by path ignoring case.
    std::vector<LocalArchiveHashCandidate> findLocalFilesBySize(const std::string& volumeUUID, std::int64_t size);
    // Records that `disk` proves `candidate` (hash `contentHash`): with `markVerified` the
    // file becomes verified with `localStatus`; the match row is upserted; audited
    // "existing_local_file_verified_any_path".
    void markLocalFileVerifiedAnyPath(Tx& tx, bool markVerified, const LocalFileCandidate& candidate,
                                      const LocalArchiveHashCandidate& disk, const std::string& contentHash,
                                      const std::string& localStatus, const std::string& matchKind);
    // Verifies the track's included unverified files that have a proving match on the
    // volume of the track's destination profile (one transaction, audited), then refreshes
    // the jobs of that volume (a second one: when it fails, the files stay verified).
    // Returns the number adopted; 0 without a profile identity.
    std::int64_t adoptFilesAlreadyOnDestination(MediaTrack track);
    // Job states, current files, remaining bytes and archived locations of every job on the
    // volume, from the verification state of their files.
    void refreshJobsAfterReconciliation(const std::string& volumeUUID);  // own transaction
    void refreshJobStatesForVolume(Tx& tx, const std::string& volumeUUID);
    // Verifies the track's files that have a proving match on a disk that no completed
    // replacement retired (current files of active or waiting jobs left alone), then updates
    // their jobs and archived locations; audited. Returns the number of files restored.
    std::int64_t restoreVerifiedStateFromArchiveIndex(Tx& tx, MediaTrack track);
    // A differing file blocks the cloud file's place: local status "conflict_review"; with
    // `exclude` the file also leaves the queue (kLocalConflictExclusionReason).
    void markLocalFileConflict(const std::string& fileID, std::optional<std::int64_t> localSize,
                               std::optional<double> localModificationTime,
                               const std::optional<std::string>& localHash, bool exclude);
    void markLocalFileConflict(Tx& tx, const std::string& fileID, std::optional<std::int64_t> localSize,
                               std::optional<double> localModificationTime,
                               const std::optional<std::string>& localHash, bool exclude);

    // ---- Revalidation, archived locations, reconnect, forgetting (SQLiteStore+Revalidation.cpp)
    // The track's verified included files by id after `afterFileID` (limit 1...1000), each
    // with the place to look: its recorded duplicate path, else the disk of its newest match
    // when that differs from the job's, else the expected archive path on the job's disk.
    // Current files of active or waiting jobs are left out.
    std::vector<LocalVerificationReference> loadVerifiedFilesForRevalidation(
        MediaTrack track, const std::optional<std::string>& afterFileID, std::int64_t limit);
    void recordRevalidationChanges(std::int64_t checkedFiles, std::int64_t missingFiles, std::int64_t changedFiles);
    void recordRevalidationWithheld(std::int64_t withheldFiles, const std::vector<std::string>& volumeUUIDs);
    std::vector<ProjectArchiveLocation> loadProjectArchiveLocations();
    // Jobs of the volume waiting for a new disk go back to the queue, each with a history
    // row, and the requeue is audited; one transaction. Returns how many (0: nothing written).
    std::int64_t requeueJobsForReconnectedVolume(const std::string& volumeUUID);
    std::vector<ArchiveCatalogIndexRow> loadPresentArchiveFileLocations();
    // Deletes the volume's matches, indexed files, archived locations and scans (except the
    // scans a replacement names), clears its last scan and audits; the volume row and its
    // sticker stay. `files` and `bytes` are the caller's count for the audit row.
    void forgetArchiveVolumeContents(Tx& tx, const std::string& volumeUUID, std::int64_t files, std::int64_t bytes);
    // Nothing lies where the file is expected: a "verified" row goes back to "discovered"
    // (verified_rev and verified_at cleared, other states stay), the local facts are cleared
    // and the local status becomes "needs_download". A row already in that shape is not
    // written again. Returns whether the row changed.
    bool revokeLocalVerification(Tx& tx, const std::string& fileID);

    // ---- Volume path rebasing (SQLiteStore+PathRebase.cpp) -----------------------------
    // Moves every stored path of the volume at or under `oldMountPath` to the same place
    // under `newMountPath` (one trailing "/" of each ignored; comparison exact and
    // case-sensitive), renames the volume after the new path's last component and audits,
    // in one transaction. Where an indexed file or match already exists at the new path (a
    // scan there came first) that newer row stays and the old one goes. Empty or equal paths
    // do nothing.
    void rebaseVolumePaths(const std::string& volumeUUID, const std::string& oldMountPath,
                           const std::string& newMountPath);
    void rewriteVolumePathPrefix(Tx& tx, const std::string& volumeUUID, const std::string& oldMountPath,
                                 const std::string& newMountPath);
    // SQL of the prefix rule over a constant column name, with the named parameters :old and
    // :new: (col=:old OR substr(col,1,length(:old)+1)=:old||'/'), and the rebased value.
    static std::string pathPrefixPredicate(std::string_view column);
    static std::string pathPrefixReplacementExpression(std::string_view column);

    // ---- Catalog service: content indexing, revalidation resets (SQLiteStore+DiskScans.cpp)
    // Present unhashed files of the volume whose path sorts after `afterPath` (byte order;
    // "" = from the start), in that order; limit clamped to 1...1000. A file that cannot be
    // hashed stays unhashed, so a pass pages on with the last path it was given.
    std::vector<UnhashedLocalFile> loadUnhashedArchiveFilesAfter(const std::string& volumeUUID,
                                                                 const std::string& afterPath, std::int64_t limit);
    // Hashes computed during scan `scanID`, one transaction: each stored for its file only
    // while the present row still has the size and modification time it was computed for;
    // the scan's hashed_files grows by the number of hashes given. An empty list does nothing.
    void recordScannedFileHashes(const std::string& scanID, const std::string& volumeUUID,
                                 const std::vector<ScannedFileHash>& hashes);
    // Every verified job (any track) with an included unverified file is queued again with
    // its remaining bytes recomputed and the recovery decision 'verified_local_file_missing'.
    // One statement; returns the jobs changed.
    std::int64_t requeueVerifiedJobsWithUnverifiedFiles();
    // The disk copy of a verified file was hashed again and still holds the cloud content:
    // its new modification time becomes the recorded one (a file no longer verified is left
    // alone). One statement.
    void recordVerifiedLocalModificationTime(const std::string& fileID, double modificationTime);
    // Another copy on the same volume proves a verified file again: the file becomes
    // verified from `copyPath` (local status 'already_present_verified') with the audit row
    // "existing_local_file_verified" (reason background_revalidation_same_volume_content_hash).
    // One transaction.
    void reverifyFromSameVolumeCopy(const std::string& fileID, const std::string& revision, std::int64_t size,
                                    double localModificationTime, const std::string& contentHash,
                                    const std::string& copyPath);
    // ==== end of archive index ==========================================================

    // ==== Disk replacement, company catalog sync, fingerprints and reservations ==
    // (SQLiteStore+VolumeReplacement.cpp, +CatalogSync.cpp, +CatalogManifests.cpp,
    // +CatalogKnownVolumes.cpp, +ArchiveFingerprints.cpp, +Reservations.cpp)
    // Operations that take a Tx& are bodies: they run inside the caller's transaction and
    // open none. Values reach SQL only by binding; id lists travel as JSON arrays.

    // ---- Volume replacement (SQLiteStore+VolumeReplacement.cpp) ------------------------
    // Moves a track from its old disk onto the new profile's disk once a completed full
    // scan of the new disk ("local-scan:" scans only; a disk's pseudo-scan of verified
    // downloads never counts) proves the copy. Refusals, in this order, write nothing:
    // MultiDestinationError retargetRequiresManagerConfirmation, destinationNotConfigured
    // (profile of another track or without identity), replacementSameVolume,
    // replacementScanRequired, then - unless `restartAccepted` - for the first job in queue
    // order with durable bytes replacementDurableCheckpoint, or with a verified file not
    // proven on the new disk replacementVerifiedFilesMissing. Jobs skipped for now stay.
    // Everything else - the profile save, sticker, verified files, jobs, archived
    // locations, the replacement record and its audit row - is one transaction: any failure
    // leaves all of it as it was (a second identical replacement fails on UNIQUE).
    ArchiveVolumeReplacementResult replaceArchiveVolume(MediaTrack track, const std::string& oldVolumeUUID,
                                                        const DestinationProfile& newProfile, bool managerConfirmed,
                                                        bool restartAccepted);
    // The body: fills verifiedOnNewVolumeFiles and redownloadFiles of `result`.
    void applyVolumeReplacement(Tx& tx, const VolumeReplacementPlan& plan, ArchiveVolumeReplacementResult& result);
    // Old volumes of completed replacements.
    std::set<std::string> loadReplacedVolumeUUIDs();
    // Replaced disks the catalog still lists as active: (old volume, greatest new volume).
    std::vector<std::pair<std::string, std::optional<std::string>>> loadPendingCatalogRetirements();
    // Verified files matched on this volume and on no other.
    std::int64_t countFilesOnlyOnVolume(const std::string& volumeUUID);
    // (column 0, column 1) of the first row of a constant SELECT; (0, 0) without a row.
    std::pair<std::int32_t, std::int64_t> queryIntPair(std::string_view sql);
    // ---- Forgetting replaced volumes (SQLiteStore+VolumeReplacement.cpp) ------------------
    // The volume's indexed files, present or not, and their total size.
    std::pair<std::int64_t, std::int64_t> measureVolumeIndex(const std::string& volumeUUID);
    // The volume's indexed files (and their total size) whose content hash lies on no present
    // file of another volume; a file without a hash never does.
    std::pair<std::int64_t, std::int64_t> countFilesNotFoundElsewhere(const std::string& volumeUUID);

    // ---- Catalog sync settings, outbox and history (SQLiteStore+CatalogSync.cpp) ------
    // Outbox states: pending -> sending (claim) -> acked | blocked (final) or back to
    // pending (release, retry, disable). A "sending" row whose claim is older than
    // kCatalogClaimLease (its sender died: quitting ends the process at once) is claimed
    // again as if pending. None of these opens a transaction; acknowledge is a body.
    // StoreError::execute with kCatalogSettingsMissingMessage or kCatalogServerURLInvalidMessage
    // (CatalogSyncConstants) when the row is missing or
    // its address is not an acceptable catalog server address. Enabled only when 1.
    CatalogSyncSettings loadCatalogSyncSettings();
    // Refuses an untrusted address with CatalogSyncError::untrustedServer, writing nothing.
    void enableCatalogSync(const std::string& serverURL, const std::string& deviceID);
    // Every item caught "sending" goes back to "pending".
    void disableCatalogSync(const std::string& reason);
    // False when the key is already queued. A payload over 8 MiB, not UTF-8, or a digest
    // that is not 64 characters: StoreError::execute(kCatalogManifestInvalidMessage),
    // before any SQL runs.
    bool enqueueCatalogManifest(const std::string& idempotencyKey, const std::string& volumeUUID,
                                const std::string& payload, const std::string& payloadSHA256);
    // The oldest due item (created_at, then key), now "sending".
    std::optional<CatalogSyncOutboxItem> claimNextCatalogOutboxItem(SystemTime now);
    // Gives a claimed item back as it was before the claim (only while still "sending").
    void updateSendingCatalogOutboxItem(const CatalogSyncOutboxItem& item);
    // Delay 5 * 2^(attempt-1) s, or the server's hint when larger, at most 3600 s.
    void scheduleCatalogRetry(const CatalogSyncOutboxItem& item, const std::string& errorCode,
                              double retryAfterSeconds, SystemTime now);
    void resolveCatalogVersionConflict(const CatalogSyncOutboxItem& item, std::int64_t actualVersion);
    void blockCatalogOutboxItem(const CatalogSyncOutboxItem& item, const std::string& errorCode);
    void acknowledgeCatalogOutboxItem(Tx& tx, const CatalogSyncOutboxItem& item, std::int64_t newVersion);
    // Newest first; the limit is clamped to 1...500.
    std::vector<CatalogSyncHistoryEntry> loadCatalogSyncHistory(std::int64_t limit);

    // ---- Catalog manifests (SQLiteStore+CatalogManifests.cpp; rule: CatalogProjectFolder.h)
    // One manifest per volume that is not replaced and holds something, by volume UUID:
    // its completed projects, then its scanned project folders (a folder named like a
    // completed project's title is left out). Reads only.
    std::vector<CatalogSyncManifest> buildCatalogManifests();
    // The volume's scanned project folders, by folder path (ru_RU, case ignored).
    std::vector<CatalogSyncProject> loadArchiveFolderGroups(const std::string& volumeUUID);

    // ---- Catalog known volumes (SQLiteStore+CatalogKnownVolumes.cpp) -------------------
    // Replaces the snapshot of the catalog's disks and projects with `volumes`, gives local
    // disks without a sticker the catalog's one and releases local numbers the catalog
    // gives another disk (audited). A UUID listed twice fails (the caller rolls back).
    void replaceCatalogKnownVolumes(Tx& tx, const std::vector<SharedCatalogVolume>& volumes);
    void releaseStickersClaimedByCatalog(Tx& tx);

    // ---- Archive fingerprints and file-index pages (SQLiteStore+ArchiveFingerprints.cpp)
    // "<present files>|<newest last_seen_at>".
    std::optional<std::string> archiveIndexFingerprint();
    // "<files>|<bytes>|<path lengths>|<newest modification time>|<hashed files>" over the
    // volume's present files; nothing when it has none.
    std::optional<std::string> archiveVolumeFingerprint(const std::string& volumeUUID);
    // (present files, present files with a content hash).
    std::pair<std::int64_t, std::int64_t> archiveVolumeHashCoverage(const std::string& volumeUUID);
    // Present files by relative path (byte order); negative offset or limit count as 0.
    std::vector<CatalogFilePayload> loadArchiveFilesPage(const std::string& volumeUUID, std::int64_t offset,
                                                         std::int64_t limit);
    std::optional<std::string> catalogFilesUploadedFingerprint(const std::string& volumeUUID);
    void markCatalogFilesUploaded(const std::string& volumeUUID, const std::string& fingerprint);

    // ---- Catalog uploads of the engine (SQLiteStore+CatalogUploads.cpp) ----------------
    // Whether the catalog lists the volume as active with projects (not retired, project
    // count above 0). Reads only.
    bool catalogListsActiveVolume(const std::string& volumeUUID);
    // The catalog's row of the volume is marked retired now (one statement, autocommit).
    void markCatalogVolumeRetired(const std::string& volumeUUID);

    // ---- Client reservations (SQLiteStore+Reservations.cpp) ---------------------------
    // Nothing here touches the cloud. A folder's normalised path is "/" + its NFC,
    // lower-cased components joined by "/" ("" without components). Times written are
    // ISO 8601 UTC ("2026-05-17T09:30:00Z") unless stated; readers take both forms.
    // Undated first, then by date.
    std::vector<RetentionReservation> loadReservations();
    std::vector<ProtectedDropboxFolder> loadReservationFolders(const std::string& reservationID);
    // The outermost chosen folders; none: StoreError::execute(kReservationNeedsFolderMessage)
    // and nothing written. Two folders that normalise alike fail on UNIQUE and nothing is
    // created. Returns the new lower-case id. Own transaction.
    std::string createReservation(const ClientReservationDraft& draft);
    void insertReservation(Tx& tx, const std::string& id, const ClientReservationDraft& draft,
                           const std::vector<DropboxSourceFolder>& folders, SystemTime now);
    void updateReservation(Tx& tx, const std::string& reservationID, const std::string& clientLabel,
                           const std::string& projectLabel, const std::string& note, SystemTime accessStartedAt,
                           ClientReservationDurationPreset preset, SystemTime retainUntil);
    void deleteReservation(Tx& tx, const std::string& reservationID);
    // From the later of the stored date and now (undated counts as now) by at least 1 day.
    void extendReservation(Tx& tx, const std::string& reservationID, std::int64_t days);
    void keepReservationForNow(Tx& tx, const std::string& reservationID);
    void markReservationClientFinished(Tx& tx, const std::string& reservationID);
    // "active" at the saved path, "moved" elsewhere, "missing" when not found. An unknown
    // folder id: StoreError::execute(kProtectedFolderMissingMessage), nothing written.
    void recordReservationFolderObservation(const std::string& folderID,
                                            const std::optional<DropboxSourceFolder>& observed, SystemTime checkedAt);
    void updateReservationFolderState(Tx& tx, const std::string& folderID,
                                      const std::optional<std::string>& observedPathLower,
                                      const std::optional<std::string>& observedPathDisplay,
                                      ProtectedFolderState state, SystemTime checkedAt);
    std::string reservationFolderSavedPath(const std::string& folderID);
    // kProtectedReason when the cloud id or the path (at or below a saved or observed
    // folder) is protected by any recorded folder; nothing otherwise.
    std::optional<std::string> protectionReason(const std::optional<std::string>& cloudID, const std::string& path);
    // ==== end of disk replacement, catalog sync, fingerprints and reservations ==========

    // ==== Inventory sessions, commit and renames ==========================================
    // Operations that take a Tx& are bodies that run inside the caller's transaction.

    // ---- Ingest sessions and staging (SQLiteStore+InventoryStaging.cpp) ----------------
    // A session lists one configuration (its fingerprint); its pages are staged rows keyed
    // by (session, identity key) and a cursor row per source key. A source's rows are those
    // whose source_id begins with the source key followed by "|". inserted_files equals the
    // session's staged-row count after every call that changes its rows.

    // The identity key of a listed file: its cloud id, else normalizeDropboxPath of its
    // lower-case path, display path or name (the first present).
    static std::string inventoryIdentityKey(const DropboxEntry& entry);
    // The newest "in_progress" session of the fingerprint, else a new one (lower-case UUID).
    std::string beginInventorySession(const std::string& fingerprint);
    // Newest first; the limit is clamped to 1...50.
    std::vector<InventorySessionSummary> loadInventorySessions(std::int64_t limit);
    // The newest completed session of the fingerprint started within the last
    // `maximumAgeDays` (at least 1) and the cursors of its completed sources that still
    // have staged rows there (a later commit purges a session's rows; its cursors then lead
    // nowhere). nullopt when there is no such session.
    std::optional<ReusableInventoryCursors> loadReusableInventoryCursors(const std::string& fingerprint,
                                                                         std::int64_t maximumAgeDays);
    // Copies the source's rows of `fromSession` into `toSession` (rows whose identity key is
    // staged there already stay); one transaction. Returns the source's rows in `toSession`.
    std::int64_t reuseInventorySource(const std::string& fromSession, const std::string& toSession,
                                      const std::string& sourceKey);
    // kInventoryChangesCursorPrefix + the source key: where a listing of the source's changes
    // keeps its position until its last page (InventoryConstants).
    static std::string inventoryChangesCursorKey(const std::string& sourceKey);
    // Drops the source's staged rows and both its cursor rows (listing and changes)
    // together (one transaction).
    void resetInventorySource(const std::string& session, const std::string& sourceKey);
    std::optional<InventoryCursorState> loadInventoryCursor(const std::string& session, const std::string& sourceKey);
    // Stages one listed page of a source with the cursor after it, in one transaction: the
    // page is de-duplicated by identity key (a later occurrence wins), a key already staged
    // in the session keeps its first row and counts as an overlap (its staged size adds to
    // the overlap bytes), the cursor row is upserted, pages_committed grows by one and
    // maximum_batch_files is raised to the page's size before de-duplication; a completed
    // page also drops the source's changes cursor row (when `sourceKey` is a source key). Pages of any
    // size are staged; memory holds the one page. Returns the counters after the page.
    InventorySessionCounters stageInventoryPage(const std::string& session, const std::string& sourceKey,
                                                const std::vector<DiscoveredCloudFile>& files,
                                                const std::optional<std::string>& cursor, bool completed);
    InventorySessionCounters loadInventorySessionCounters(const std::string& session);
    // Before a page of changes is staged: removes the source's rows at or below each deleted
    // path (lower-cased; compared with canonical_path) and the rows of any source with one
    // of the identity keys, so the page's changed files are staged afresh.
    void deleteStagedInventoryEntries(Tx& tx, const std::vector<std::string>& deletedPaths,
                                      const std::string& session, const std::string& sourceKey,
                                      const std::vector<std::string>& identityKeys);
    // The source predicate over the named parameter :p (the source key followed by "|")
    // and :pe (the source key followed by "}", the end of the key range).
    static std::string sourceIDPrefixPredicate();
    // Binds one staged row to ?1...?18 of an insert in the column order of
    // inventory_staging_files.
    static void inventoryStagingValues(Statement& statement, const std::string& identityKey,
                                       const DiscoveredCloudFile& file, const std::string& session);

    // ---- Inventory commit and project records (SQLiteStore+InventoryCommit.cpp) --------
    // Per staged project, ordered by title ignoring case.
    std::vector<InventoryCloudSummary> loadInventoryProjectSummaries(const std::string& session);
    // Turns the staged session into projects, sources and files (see the .cpp for the
    // steps) and marks it completed. The rows must name every staged project. Runs inside
    // the caller's transaction; a failure leaves the rollback to the caller, after which
    // the session is still "in_progress" with all its pages.
    void commitInventorySession(Tx& tx, const std::string& session, const std::vector<InventoryRow>& rows,
                                std::int64_t overlapFiles, std::int64_t overlapBytes);
    // Project upserts and their "inventory_summary" audit rows (an existing project keeps
    // created_at, its fallback date, local folder, verification time and folder name).
    void upsertInventoryProject(Tx& tx, const std::vector<InventoryRow>& rows);
    void upsertProject(const std::vector<InventoryRow>& rows);  // own transaction

    // ---- Project renames (SQLiteStore+ProjectRenames.cpp) ------------------------------
    // Records the projects renamed in the cloud that the session's staging shows, carries
    // the old disk folder name to the new project and moves the archived locations. Runs
    // in the commit after the project rows and before the files are rewritten.
    void detectProjectRenames(Tx& tx, const std::string& session);
    // Newest first; the limit is clamped to 1...1000.
    std::vector<ProjectRename> loadProjectRenames(std::int64_t limit);

    // ---- Disk folder renames (SQLiteStore+DiskFolderRenames.cpp) ------------------------
    // Folders on the disks that still carry an old project name, with their target name,
    // sorted by fromPath; folders without a present indexed file are left out.
    std::vector<DiskFolderRenameStep> planDiskFolderRenames();
    // Present indexed files of the volume below `folderPath` (ASCII case ignored).
    ArchiveFolderMeasure measureArchiveFolder(const std::string& volumeUUID, const std::string& folderPath);
    // After the folder was renamed on the disk: every stored path below it follows, the
    // projects' kept folder names are cleared and the rename is audited; one transaction
    // (nothing changes when it fails).
    void recordDiskFolderRenamed(const DiskFolderRenameStep& step);
    void rewriteRenamedDiskFolder(Tx& tx, const DiskFolderRenameStep& step);
    // ==== end of inventory sessions, commit and renames ===================================

    // ==== Throughput sampling, estimate cache and performance (SQLiteStore+Throughput.cpp) ====
    // Times are seconds since 1970 in the sampling tables. Throughput buckets are 30 s wide,
    // performance buckets 10 s; every sample prunes its table's rows older than one day.
    // An estimate scope is "project:" + job id, "active_queue" or "active_queue:" + track.
    using ETAEstimates = std::map<std::string, StableETAEstimate>;

    // Adds durably written bytes (never negative) to the bucket of `at`, counting the time
    // since the previous sample as active (at most 120 s; none while excluded or before
    // the first sample). Own immediate transaction each.
    void sampleDurableThroughput(std::int64_t bytes, SystemTime at);
    void sampleTrackDurableThroughput(std::int64_t bytes, MediaTrack track, SystemTime at);
    // Bodies of the two samplers (begin no transaction): upsert the bucket, advance
    // last_sample_at, prune. `t` is seconds since 1970.
    void addThroughputSample(Tx& tx, std::int64_t bucketStart, std::int64_t bytes, double activeSeconds, double t);
    void addTrackThroughputSample(Tx& tx, MediaTrack track, std::int64_t bucketStart, std::int64_t bytes,
                                  double activeSeconds, double t);
    // Sets (keeping an earlier start) or clears the track's exclusion; last_sample_at = at.
    // One statement, alone or inside the caller's transaction.
    void updateTrackThroughputState(bool excluded, MediaTrack track, SystemTime at);
    void updateTrackThroughputState(Tx& tx, bool excluded, MediaTrack track, SystemTime at);
    // The track of the most recently updated job whose current file is `fileID`.
    std::optional<MediaTrack> loadCurrentFileTrack(const std::string& fileID);
    // The buckets of the last 600 s before `now`, oldest first.
    std::vector<ThroughputBucketSample> loadThroughputBuckets(SystemTime now);
    std::vector<ThroughputBucketSample> loadTrackThroughputBuckets(MediaTrack track, SystemTime now);

    // The cached estimate of a scope: ready when it has seconds, else warming up.
    std::optional<StableETAEstimate> loadCachedETA(const std::string& scope);
    // One upsert of the scope's row (all four values replaced); alone or in a transaction.
    void saveCachedETA(const std::string& scope, const StableETAEstimate& estimate);
    void saveCachedETA(Tx& tx, const std::string& scope, const StableETAEstimate& estimate);
    // All rows in one immediate transaction; an empty map starts none.
    void saveETAEstimates(const ETAEstimates& estimates);
    // The estimates a read-only store computed and nobody wrote yet; leaves none behind.
    // Never fails and never waits for a running operation of the store.
    ETAEstimates takePendingETAs();
    // Test hook: the estimate step that the queue read models take for one scope
    // (refreshStableETALocked under the store's lock).
    StableETAEstimate refreshStableETAForTesting(const std::string& scope, std::int64_t remainingBytes,
                                                 std::span<const ThroughputBucketSample> samples, SystemTime now);

    // Adds one sample to the track's 10-second performance bucket. Without a track the
    // track of the job whose current file it is; when there is none nothing is recorded.
    // Negative or NaN rates count as 0. Two statements, alone or in the caller's transaction.
    void recordPerformanceSample(const std::string& fileID, std::optional<double> networkBytesPerSecond,
                                 std::optional<double> durableWriteBytesPerSecond,
                                 const std::optional<std::string>& pipelinePhase, std::optional<MediaTrack> track,
                                 SystemTime at);
    void recordPerformanceSample(Tx& tx, const std::string& fileID, std::optional<double> networkBytesPerSecond,
                                 std::optional<double> durableWriteBytesPerSecond,
                                 const std::optional<std::string>& pipelinePhase, std::optional<MediaTrack> track,
                                 SystemTime at);
    // The track's last ten minutes (60 points), averages, live telemetry and bottleneck.
    PerformanceSnapshot loadPerformanceSnapshot(MediaTrack track, SystemTime now);
    // ==== end of throughput sampling, estimate cache and performance ===================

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
    // only this job leaves the pending list. False (nothing written) when none was pending.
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
    std::vector<QueueSnapshot> loadQueueSnapshots(std::optional<MediaTrack> track,
                                                  SystemTime now = toSystemTime(std::chrono::system_clock::now()));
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
    // ==== end of manager commands, pause/resume/retry, queue snapshots and summaries ====

    // ==== Pending transfer work lists (SQLiteStore+WorkLists.cpp) =======================
    // Reads only. A job's remaining files are its included files that are not "verified",
    // "verifying" or "failed_needs_attention". Destinations come from the job's snapshot
    // columns, else from its destinations row.
    // The next file to download (of one track, or of both): jobs queued, in retry backoff or
    // waiting, whose retry time has come, whose volume is not being scanned and that stand
    // behind no verifying job of their track; by priority (highest first), queue position,
    // job id, file order and display path.
    std::optional<PendingTransfer> nextPendingTransfer(std::optional<MediaTrack> track);
    // Further remaining files of one job (any state) in file order, leaving out
    // `excludedFileIDs`: taken while each is at most `maxFileSize` bytes, at most `limit`.
    std::vector<PendingTransfer> nextPendingTransferBatch(const std::string& jobID,
                                                          const std::set<std::string>& excludedFileIDs,
                                                          std::int64_t limit, std::int64_t maxFileSize);
    RemainingJobFiles countRemainingJobFiles(const std::string& jobID);
    // One page (limit clamped to 1...500) of the job's remaining files after a queue order
    // (from the first when absent), by queue order and file id.
    std::vector<QueuedPendingTransfer> loadPendingTransfersAfter(const std::string& jobID,
                                                                 std::optional<std::int64_t> afterQueueOrder,
                                                                 std::int64_t limit);
    // Failed jobs of the track whose unverified current file has an indexed file of the
    // same size on the job's volume (limit clamped to 1...20), by queue position.
    std::vector<PendingTransfer> loadVerifiablePendingTransfers(MediaTrack track, std::int64_t limit);
    // The smallest included file of a present source whose display or canonical path equals
    // `cloudPath` (ASCII letters folded) within the sizes, on the most recently seen
    // destinations row; job id "acceptance", video track, profile "destination:video".
    std::optional<PendingTransfer> findAcceptanceTransfer(const std::string& cloudPath, std::int64_t minimumSize,
                                                          std::int64_t maximumSize);
    // Pending verifications (of one track, or of both), oldest staging first.
    std::vector<StagedTransfer> loadStagedTransfers(std::optional<MediaTrack> track);
    // ==== end of pending transfer work lists ============================================

    // ==== File transfer lifecycle (SQLiteStore+Lifecycle.cpp) ===========================
    // Each step is one immediate transaction with its job history row; the write<Step>
    // forms are the bodies (they begin none). A job state the manager set
    // ("skipped_for_now", "paused", "pause_requested") and its recovery decision survive
    // every step; only a finished job ("verified"), a file that needs attention
    // ("failed_needs_attention") or the pause completed at a checkpoint
    // (finishFileTransfer with paused on a "pause_requested" job) replace it.

    // Job "downloading" with the file current; after the commit the overall and the track's
    // throughput sampling count again.
    void markDownloadStarted(const PendingTransfer& transfer);
    void writeDownloadStarted(Tx& tx, const PendingTransfer& transfer);
    // A "pending" verification row (its attempts kept), file "verifying", job "queued" while
    // it has files left to download, else "verifying". Returns the file's attempts so far.
    std::int64_t stageForVerification(const StagedTransfer& staged);
    void writeStagedForVerification(Tx& tx, const StagedTransfer& staged);
    // File verified with its local size, modification time (seconds since 1970) and hash;
    // the job's state recomputed; a verified job gets its archived-location row, unless one
    // for its job, volume and root exists (that first row keeps its counts and time).
    void markFileVerified(const StagedTransfer& staged, std::int64_t localSize, double localModificationTime);
    // Body (begins none): the cloud file is verified from a copy on the disk whose size and
    // content hash were proved (local status "already_present_verified"; duplicate_of_path
    // the copy's path unless it is the expected final path in standard form, then NULL),
    // audited "existing_local_file_verified" with the reason. Job states are the caller's.
    void markFileVerifiedByExistingCopy(Tx& tx, const std::string& fileID, const std::string& revision,
                                        std::int64_t localSize, double localModificationTime,
                                        const std::string& contentHash, const std::string& localPath,
                                        const std::string& expectedFinalPath, const std::string& reason);
    void deferVerificationForDisk(const StagedTransfer& staged, const std::string& error);
    // The file's chunks are deleted; not final: downloaded again; final: gives up.
    void recordVerificationFailure(const StagedTransfer& staged, const std::string& error, bool final);
    void writeVerificationFailure(Tx& tx, const StagedTransfer& staged, const std::string& error, bool final);
    // The transfer ended in `state` (verified: an existing local copy was accepted; the
    // archived-location row as markFileVerified writes it).
    // waiting_for_disk, waiting_for_network and paused stop the throughput sampling.
    void finishFileTransfer(const PendingTransfer& transfer, TransferState state,
                            const std::optional<std::string>& reason);
    void writeFileTransferOutcome(Tx& tx, const PendingTransfer& transfer, TransferState state,
                                  const std::optional<std::string>& reason);
    // Job "retry_backoff" until now + delaySeconds; the track's retry state replaced.
    void scheduleRetryBackoff(const PendingTransfer& transfer, std::int64_t delaySeconds, std::int64_t attempt,
                              const std::string& error);
    // Takes the cloud's new revision of the file (its chunks and verification deleted); false
    // and nothing written when the file adopted three revisions within the last day.
    bool adoptRemoteRevision(const std::string& fileID, const RemoteFileIdentity& revision);
    void writeAdoptedRemoteRevision(Tx& tx, const std::string& fileID, const RemoteFileIdentity& revision);
    // The file's path below its project folder is `relativePath` from now on; audited.
    void recordLocalPathRecovery(const std::string& fileID, const std::string& relativePath,
                                 const std::string& expectedPath, const std::string& actualPath,
                                 const std::string& reason);
    // ==== end of file transfer lifecycle ================================================

    // ==== Transfer journal (SQLiteStore+Journal.cpp) ====================================
    // The store is the journal of every real transfer. Checkpoint operations write and are
    // durable before they return. Telemetry (speed, durable-write rate, network progress,
    // buffer state, memory usage) is handed over without waiting: the newest values per
    // file are kept in memory and written together at most every kTelemetryWriteInterval
    // (by the call that finds them due, or by the store's own flusher thread, so nothing
    // waits longer than about one interval after its hand-over), before any checkpoint or
    // lifecycle step, and by flushTelemetry(). Values are written with the time of their call.
    // When a file's values cannot be written they are dropped and the failure is kept: the
    // file's next recordChunk, recordSpeedSample or recordDurableWriteRate (the calls whose
    // failure ends a transfer's attempt) throws it, once; the display-only calls (network
    // progress, buffer state, memory usage) never throw it, and markDownloadStarted of the
    // file (a new attempt) forgets it.

    std::int64_t durableOffset(const std::string& fileID, const std::string& partialPath) override;
    std::optional<RemoteFileIdentity> checkpointIdentity(const std::string& fileID,
                                                         const std::string& partialPath) override;
    // Equal paths change nothing; a target path that has rows of the file is refused with
    // kCheckpointTargetHasRowsMessage.
    void relocateCheckpoint(const std::string& fileID, const std::string& fromPath, const std::string& toPath) override;
    void moveCheckpointRows(Tx& tx, const std::string& fileID, const std::string& fromPath, const std::string& toPath);
    void resetCheckpoint(const std::string& fileID, const std::string& partialPath) override;
    void deleteCheckpointRows(Tx& tx, const std::string& fileID, const std::string& partialPath);
    // One immediate transaction (the record, its job and telemetry rows and its samples land
    // together or not at all, with one sync); a "queued" or "verifying" record samples the
    // durable progress since the file's previous durable bytes.
    void recordChunk(const RemoteFileIdentity& file, const std::string& partialPath, std::int64_t chunkIndex,
                     std::int64_t offset, std::int64_t length, TransferState state, std::int64_t retries,
                     const std::optional<std::string>& lastError) override;
    void recordSpeedSample(const std::string& fileID, double bytesPerSecond) override;
    void addSpeedSample(Tx& tx, const std::string& fileID, double bytesPerSecond);
    void recordDurableWriteRate(const std::string& fileID, double bytesPerSecond) override;
    void recordNetworkProgress(const std::string& fileID, std::int64_t durableBytes, std::int64_t inFlightBytes,
                               double networkBytesPerSecond) override;
    void recordBufferState(const std::string& fileID, std::int64_t bufferedBytes, std::int64_t bufferCapacity,
                           const std::string& pipelinePhase) override;
    void recordMemoryUsage(const std::string& fileID, std::int64_t streamTailBytes, std::int64_t reservedBytes,
                           std::int64_t budgetBytes, std::int64_t peakReservedBytes) override;
    // Writes the telemetry handed over so far; returns when it is in the database.
    void flushTelemetry();
    // ==== end of transfer journal =======================================================




private:
    friend class StoreTransaction;

    // Holds the store's lock for one operation. A second operation started on the thread
    // that already holds the lock (a body calling a public method) throws std::logic_error
    // instead of deadlocking.
    class OperationLock {
    public:
        explicit OperationLock(SQLiteStore& store);
        ~OperationLock();
        OperationLock(const OperationLock&) = delete;
        OperationLock& operator=(const OperationLock&) = delete;

    private:
        SQLiteStore& store_;
    };

    static sqlite3* openConnection(const std::filesystem::path& path, bool readOnly);
    void closeConnection() noexcept;

    // Bodies: the lock is held by the caller.
    sqlite3* connection() const;  // throws StoreError::execute when there is none
    void executeLocked(std::string_view sql);
    std::int64_t queryIntLocked(std::string_view sql);
    Statement prepare(std::string_view sql);
    // A statement of constant text kept prepared on this connection (for reads that run
    // many times in a row, such as the pages of a hashing pass), reset and unbound. The
    // caller resets it again when done, also on failure. Every cached statement is
    // finalized before the connection closes: SQLite refuses to close a connection with
    // open statements.
    Statement& cachedStatementLocked(std::string_view sql);
    void dropCachedStatementsLocked() noexcept;
    bool hasAppliedMigrationLocked(int version);
    void migrateLocked(int upToVersion);
    void runTransaction(const std::function<void(Tx&)>& body);

    // ==== Archive volumes, destination profiles and queue planning (bodies) ===========
    // The lock is held by the caller.
    void requireOwnTransaction(Tx& tx) const;
    std::vector<ArchiveVolumeSnapshot> loadArchiveVolumesLocked();
    std::string nextFreeStickerNumberLocked();
    std::optional<std::string> catalogStickerNumberLocked(const std::string& volumeUUID);
    void ensureVolumeStickerNumberLocked(const std::string& volumeUUID);
    bool adoptArchiveVolumeFromCatalogLocked(const std::string& volumeUUID, const std::string& mountPath);
    void insertArchiveVolumeLocked(const DestinationIdentity& identity);
    void registerArchiveVolumeLocked(const DestinationIdentity& identity);  // own transaction
    static DestinationProfile decodeDestinationProfileRow(const Statement& row);
    std::optional<DestinationProfile> loadDestinationProfileLocked(MediaTrack track);
    std::optional<DestinationIdentity> loadLatestLegacyDestinationLocked();
    void saveDestinationProfileLocked(const DestinationProfile& profile);  // inside a transaction
    void upsertDestinationRowLocked(const std::string& id, const DestinationIdentity& identity);
    void insertLegacyDestinationLocked(const DestinationIdentity& identity);
    std::vector<std::string> textColumnLocked(Statement& statement);
    bool isQueueOrderPinnedLocked(MediaTrack track);
    void setQueueOrderPinnedLocked(MediaTrack track, bool pinned);
    std::vector<ProjectCapacityCandidate> loadProjectCapacityCandidatesLocked(MediaTrack track);
    TrackSettingsSnapshot loadTrackSettingsLocked(MediaTrack track);
    std::vector<QueueVolumeBinding> loadTrackJobsByVolumeLocked(MediaTrack track);
    DestinationRetargetResult retargetTrackQueueLocked(MediaTrack track, const DestinationProfile& profile,
                                                       bool managerConfirmed);
    // ==== end of archive volumes, destination profiles and queue planning (bodies) =====

    // ==== Archive index (bodies; lock held) =============================================
    std::string archiveScanVolumeUUIDLocked(const std::string& scanID);
    void refreshJobStatesForVolumeLocked(const std::string& volumeUUID);
    std::int64_t markFilesAlreadyOnDestinationVerifiedLocked(MediaTrack track, const std::string& profileID,
                                                             const std::string& volumeUUID);
    void markLocalFileConflictLocked(const std::string& fileID, std::optional<std::int64_t> localSize,
                                     std::optional<double> localModificationTime,
                                     const std::optional<std::string>& localHash, bool exclude);
    // Columns 0...12 of a candidate row in LocalFileCandidate's field order.
    static LocalFileCandidate decodeLocalFileCandidateRow(const Statement& row);
    // Reads columns 0...5 of every row as a candidate (volume, path, name, size, time, hash).
    std::vector<LocalArchiveHashCandidate> queryLocalFileCandidates(Statement& statement);
    std::vector<LocalFileCandidate> loadReconciliationCandidatesLocked(bool byQueueOrder,
                                                                       const std::optional<std::string>& jobsVolumeUUID,
                                                                       const std::optional<std::string>& destinationRoot,
                                                                       const std::optional<std::string>& afterFileID,
                                                                       std::int64_t limit);
    // ==== end of archive index (bodies) =================================================

    // ==== Disk replacement, company catalog and reservations (bodies; lock held) 
    std::set<std::string> loadReplacedVolumeUUIDsLocked();
    std::vector<CatalogSyncProject> loadArchiveFolderGroupsLocked(const std::string& volumeUUID);
    std::vector<ProtectedDropboxFolder> loadReservationFoldersLocked(const std::string& reservationID);
    std::string reservationFolderSavedPathLocked(const std::string& folderID);
    // ==== end of disk replacement, company catalog and reservations (bodies) ============

    // ==== Inventory sessions (bodies; lock held) =======================================
    InventorySessionCounters loadInventorySessionCountersLocked(const std::string& session);
    // Adds `delta` (may be negative) to the session's inserted_files.
    void adjustInsertedFilesLocked(const std::string& session, std::int64_t delta);
    // ==== end of inventory sessions (bodies) ============================================

    // ==== Throughput sampling and estimate cache (bodies; lock held) ====================
    void updateTrackThroughputStateLocked(bool excluded, MediaTrack track, double t);
    // The same meaning on throughput_state row 1.
    void updateThroughputStateLocked(bool excluded, double t);
    std::optional<MediaTrack> loadCurrentFileTrackLocked(const std::string& fileID);
    std::vector<ThroughputBucketSample> loadThroughputBucketsLocked(SystemTime now);
    std::vector<ThroughputBucketSample> loadTrackThroughputBucketsLocked(MediaTrack track, SystemTime now);
    std::optional<StableETAEstimate> loadCachedETALocked(const std::string& scope);
    void saveCachedETALocked(const std::string& scope, const StableETAEstimate& estimate);
    // The estimate a new one of the scope is compared with: on a read-only store the one
    // kept in memory when there is one, otherwise the cached row.
    std::optional<StableETAEstimate> previousETALocked(const std::string& scope);
    // Keeps a ready estimate that differs from `previous`: a read-only store in etaMemory_
    // and pendingETAs_, a read-write store in eta_cache (one autocommit statement).
    void rememberETALocked(const std::string& scope, const StableETAEstimate& estimate,
                           const std::optional<StableETAEstimate>& previous);
    // previousETALocked, buildStableETAEstimate (negative remaining counts as 0), then
    // rememberETALocked; returns the new estimate.
    StableETAEstimate refreshStableETALocked(const std::string& scope, std::int64_t remainingBytes,
                                             std::span<const ThroughputBucketSample> samples, SystemTime now);
    void recordPerformanceSampleLocked(const std::string& fileID, std::optional<double> networkBytesPerSecond,
                                       std::optional<double> durableWriteBytesPerSecond,
                                       const std::optional<std::string>& pipelinePhase,
                                       std::optional<MediaTrack> track, SystemTime at);
    // Guards only the two maps below (taken inside an operation, or alone by takePendingETAs).
    std::mutex etaMutex_;
    ETAEstimates etaMemory_;    // newest estimate per scope computed by this store
    ETAEstimates pendingETAs_;  // read-only store: estimates not yet written to eta_cache
    // ==== end of throughput sampling and estimate cache (bodies) ========================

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
    FreeSpaceReader freeSpaceReader_;  // empty: the file system's own answer
    // ==== end of manager commands, pause/resume/retry, snapshots and summaries (bodies) =

    // ==== Pending transfer work lists (bodies) ==========================================
    // Decodes the first row of an acceptance lookup (video track, "destination:video").
    std::optional<PendingTransfer> queryPendingTransferLocked(Statement& statement);
    // ==== end of pending transfer work lists (bodies) ===================================

    // ==== File transfer lifecycle and transfer journal (bodies) =========================
    void writeProjectLocationLocked(const std::string& jobID);
    // The durable-throughput samplers' bodies, inside the caller's transaction.
    void sampleDurableThroughputLocked(Tx& tx, std::int64_t bytes, double t);
    void sampleTrackDurableThroughputLocked(Tx& tx, std::int64_t bytes, MediaTrack track, double t);
    void addSpeedSampleLocked(const std::string& fileID, double bytesPerSecond, const std::string& at);
    // Telemetry waiting to be written (SQLiteStore+Journal.cpp).
    struct PendingTelemetry;
    // Adds a value of the file under the telemetry lock, wakes the flusher, writes the pending
    // values when they are due; a checkpoint call then throws the file's kept failure.
    void handOverTelemetry(const std::string& fileID, bool checkpointCall,
                           const std::function<void(PendingTelemetry&)>& merge);
    // Writes every pending value (lock held): inside the open transaction, or in one of its
    // own; each file under a savepoint so that one file's failure drops only its values and
    // is kept for that file.
    void writePendingTelemetryLocked();
    // The file's kept telemetry failure, if any, forgotten by the store from now on.
    std::optional<StoreError> takeKeptTelemetryFailure(const std::string& fileID);
    // The flusher thread: writes pending values once they are due when no call does.
    void runTelemetryFlusher(std::stop_token stop);
    void stopTelemetryFlusher() noexcept;
    std::mutex telemetryMutex_;
    std::condition_variable_any telemetryWake_;
    std::shared_ptr<PendingTelemetry> pendingTelemetry_;      // guarded by telemetryMutex_
    std::map<std::string, StoreError> telemetryFailures_;    // guarded by telemetryMutex_
    std::jthread telemetryFlusher_;  // started by the first hand-over; stopped before the connection closes
    // ==== end of file transfer lifecycle and transfer journal (bodies) ==================



    std::mutex mutex_;
    std::atomic<std::thread::id> lockOwner_{};

    // ---- Sharing the database file with other stores (SQLiteStore+Compaction.cpp) -----
    // Stores of this process on one file share a gate; a compaction claims it for the swap.
    struct FileGate;
    static std::shared_ptr<FileGate> gateFor(const std::filesystem::path& databasePath);
    void joinFileGate();   // waits while a swap runs; registers this store
    void leaveFileGate();  // waits while a swap runs; unregisters
    void acquireSharedFileLock();   // blocking shared lock on the lock file (opens it)
    void releaseSharedFileLock();   // unlocks and closes the lock file
    bool upgradeFileLock();         // shared -> exclusive without waiting; false when busy
    void downgradeFileLock();       // exclusive -> shared
    // Called by a compacting store of the same file: closes this store's connection and
    // holds its operations until resumeAfterSwap. False when that is not possible now.
    bool suspendForSwap();
    void resumeAfterSwap();
    // Lock held: opens the connection again after a swap (with the lock file's shared lock).
    void reopenAfterSwapLocked();
    void applyConnectionPragmasLocked();
    void passiveCheckpointLocked();  // wal_checkpoint(PASSIVE): never waits, never blocks writers
    bool truncateCheckpointLocked();  // wal_checkpoint(TRUNCATE); false when it reported busy
    void vacuumIntoLocked(const std::filesystem::path& target);
    std::int64_t compactLocked(SystemTime at);

    std::shared_ptr<FileGate> gate_;
    int lockFd_ = -1;
    bool suspended_ = false;    // closed for another store's swap; operations wait
    bool needsReopen_ = false;  // the connection is opened again at the next operation
    std::condition_variable resumed_;

    sqlite3* db_ = nullptr;
    // Keyed by the address of the constant text.
    std::map<const char*, Statement> cachedStatements_;
    std::filesystem::path databasePath_;
    bool readOnly_ = false;
};

}  // namespace vandrel
