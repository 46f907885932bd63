#pragma once
// HousekeepingStore: the operations of SQLiteStore on settings, job history and audit log,
// compaction, backups, diagnostics and restart recovery.
// SQLiteStore inherits them; callers spell them store.name(...) and SQLiteStore::name.
// They share the store's one connection and lock (store/StoreCore.h): every public
// operation takes the lock for its whole run, and the bodies below assume it is held.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/AcceptanceRecords.h"
#include "model/MediaTrack.h"
#include "model/QueueRecords.h"
#include "model/SourceConfiguration.h"
#include "store/HistoryRecords.h"
#include "store/Statement.h"
#include "store/StoreCore.h"
#include "store/StoreError.h"
#include "support/Time.h"

namespace vandrel {

class HousekeepingStore : public virtual StoreCore {
public:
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
    // pending project deferral while any track runs (its runner settles it). The audit row
    // is added only when a job (or the deferral setting) was changed: an event that found
    // everything in order leaves the log as it was.
    void reconcileAfterDiskEvent(const std::set<MediaTrack>& runningTracks);
    RecoverySummary loadRecoverySummary();
    // Runs runExactContentSuccessorRebind in one immediate transaction; returns how many
    // "remote_identity_exact_content_rebound" audit rows it added.
    std::int64_t rebindExactContentSuccessors();
    // Transaction body (begins none).
    static void runExactContentSuccessorRebind(Tx& tx);

protected:
    void reconcileJobStates(const std::set<MediaTrack>& runningTracks, bool atStartUp);
    HousekeepingStore() = default;
};

}  // namespace vandrel
