// Restart recovery: bringing jobs that a stopped run left in flight back into states the
// engine can resume from, the summary for the user, and the exact-content successor rebind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include <sqlite3.h>

#include "store/SQLiteStore.h"
#include "store/Schema.h"
#include "support/Numbers.h"

namespace vandrel {

namespace {

// Jobs and files of a track whose queue runner works are left alone: ?1 photo runs, ?2 video
// runs (both 0 at start-up).
#define VANDREL_IDLE_TRACK(column) "NOT((" column "='photo' AND ?1) OR (" column "='video' AND ?2))"

// In order; each runs alone, and a failure stops the sequence with the earlier ones applied.
// The first two (the project deferral) run only while no track runs: a running track's
// runner settles the deferral at its checkpoint.
constexpr std::size_t kDeferralStatementCount = 2;
constexpr const char* kReconcileStatements[] = {
    // A project deferral that waited for its checkpoint: the job is skipped for now while an
    // included file is still unverified, else it is complete. The setting names several jobs
    // ({"jobIDs":[...]}) or, as older databases hold it, one ({"jobID":...}).
    "UPDATE jobs SET "
    "state=CASE WHEN EXISTS(SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id "
    "WHERE jf.job_id=jobs.id AND jf.included=1 AND f.verification_state!='verified') "
    "THEN 'skipped_for_now' ELSE 'verified' END,"
    "paused_at=CASE WHEN EXISTS(SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id "
    "WHERE jf.job_id=jobs.id AND jf.included=1 AND f.verification_state!='verified') "
    "THEN datetime('now') ELSE NULL END,"
    "recovery_decision='project_deferred_after_restart_checkpoint',"
    "updated_at=datetime('now') "
    "WHERE id IN(SELECT json_extract(value_json,'$.jobID') FROM app_settings WHERE key='pending_project_deferral' "
    "UNION ALL SELECT je.value FROM app_settings s,json_each(s.value_json,'$.jobIDs') je "
    "WHERE s.key='pending_project_deferral');",

    "DELETE FROM app_settings WHERE key='pending_project_deferral';",

    "UPDATE jobs SET state='paused',paused_at=datetime('now'),"
    "recovery_decision='pause_requested_recovered_at_checkpoint',updated_at=datetime('now') "
    "WHERE state='pause_requested' AND " VANDREL_IDLE_TRACK("media_track") ";",

    // Transfers cut off mid-way; a verifying job keeps its state while a staged file of it
    // still waits for verification.
    "UPDATE jobs SET state='paused',recovery_decision='startup_reconciliation_required',updated_at=datetime('now') "
    "WHERE (state IN('downloading','retry_backoff') OR (state='verifying' AND NOT EXISTS("
    "SELECT 1 FROM pending_verifications pv WHERE pv.job_id=jobs.id AND pv.state='pending'))) "
    "AND " VANDREL_IDLE_TRACK("media_track") ";",

    "UPDATE transfer_telemetry SET inflight_bytes=0,rolling_bps=NULL,network_bps=NULL,"
    "durable_write_bps=NULL,retry_at=NULL,updated_at=datetime('now') "
    "WHERE (inflight_bytes!=0 OR rolling_bps IS NOT NULL OR network_bps IS NOT NULL "
    "OR durable_write_bps IS NOT NULL OR retry_at IS NOT NULL) AND NOT EXISTS(SELECT 1 FROM files f "
    "WHERE f.id=transfer_telemetry.file_id AND NOT " VANDREL_IDLE_TRACK("f.media_track") ");",

    "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
    "VALUES(datetime('now'),'system','startup_reconciliation','application',NULL,'{\"tokensIncluded\":false}');",
};
#undef VANDREL_IDLE_TRACK

constexpr const char* kCountRebindAudits =
    "SELECT count(*) FROM audit_log WHERE event_type='remote_identity_exact_content_rebound';";

}  // namespace

void HousekeepingStore::reconcileAfterRestart() {
    reconcileJobStates({}, true);
}

void HousekeepingStore::reconcileAfterDiskEvent(const std::set<MediaTrack>& runningTracks) {
    reconcileJobStates(runningTracks, false);
}

void HousekeepingStore::reconcileJobStates(const std::set<MediaTrack>& runningTracks, bool atStartUp) {
    OperationLock lock(*this);
    constexpr std::size_t kCount = std::size(kReconcileStatements);
    std::int64_t jobsChanged = 0;
    std::size_t index = 0;
    for (const char* sql : kReconcileStatements) {
        const std::size_t at = index++;
        if (at < kDeferralStatementCount && !runningTracks.empty()) continue;
        // The audit row (last) only at start-up or after a recovery of jobs (all but the
        // telemetry and the audit statements).
        if (at == kCount - 1 && !atStartUp && jobsChanged == 0) continue;
        Statement statement = prepare(sql);
        if (sqlite3_bind_parameter_count(statement.handle()) > 0) {
            statement.bindBool(1, runningTracks.contains(MediaTrack::photo));
            statement.bindBool(2, runningTracks.contains(MediaTrack::video));
        }
        const std::int64_t changed = statement.run();
        if (at < kCount - 2) jobsChanged += changed;
    }
}

RecoverySummary HousekeepingStore::loadRecoverySummary() {
    RecoverySummary summary;
    {
        OperationLock lock(*this);
        summary.restoredTasks =
            queryIntLocked("SELECT count(*) FROM jobs WHERE state IN('downloading','verifying','retry_backoff');");
        summary.waitingForDisk = queryIntLocked("SELECT count(*) FROM jobs WHERE state='waiting_for_disk';");
        summary.waitingForNetwork = queryIntLocked("SELECT count(*) FROM jobs WHERE state='waiting_for_network';");
        summary.needsAttention = queryIntLocked("SELECT count(*) FROM jobs WHERE state='failed_needs_attention';");
    }
    summary.message = summary.restoredTasks == 0
                          ? std::string(kNoRecoveryMessage)
                          : "После перезапуска восстановлено " + numbers::formatInt(summary.restoredTasks) + " задач";
    return summary;
}

std::int64_t HousekeepingStore::rebindExactContentSuccessors() {
    OperationLock lock(*this);
    const std::int64_t before = queryIntLocked(kCountRebindAudits);
    runTransaction([](Tx& tx) { runExactContentSuccessorRebind(tx); });
    const std::int64_t after = queryIntLocked(kCountRebindAudits);
    return std::max<std::int64_t>(0, after - before);
}

void HousekeepingStore::runExactContentSuccessorRebind(Tx& tx) {
    tx.execute(schema::exactContentSuccessorRebindSql(schema::kNewestCompletedInventorySession));
}

}  // namespace vandrel
