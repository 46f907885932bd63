// Restart recovery: bringing jobs that a stopped run left in flight back into states the
// engine can resume from, the summary for the user, and the exact-content successor rebind.
#include <algorithm>
#include <string>

#include "store/SQLiteStore.h"
#include "store/Schema.h"
#include "support/Numbers.h"

namespace vandrel {

namespace {

// In order; each runs alone, and a failure stops the sequence with the earlier ones applied.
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
    "WHERE state='pause_requested';",

    // Transfers cut off mid-way; a verifying job keeps its state while a staged file of it
    // still waits for verification.
    "UPDATE jobs SET state='paused',recovery_decision='startup_reconciliation_required',updated_at=datetime('now') "
    "WHERE state IN('downloading','retry_backoff') OR (state='verifying' AND NOT EXISTS("
    "SELECT 1 FROM pending_verifications pv WHERE pv.job_id=jobs.id AND pv.state='pending'));",

    "UPDATE transfer_telemetry SET inflight_bytes=0,rolling_bps=NULL,network_bps=NULL,"
    "durable_write_bps=NULL,retry_at=NULL,updated_at=datetime('now') "
    "WHERE inflight_bytes!=0 OR rolling_bps IS NOT NULL OR network_bps IS NOT NULL "
    "OR durable_write_bps IS NOT NULL OR retry_at IS NOT NULL;",

    "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
    "VALUES(datetime('now'),'system','startup_reconciliation','application',NULL,'{\"tokensIncluded\":false}');",
};

constexpr const char* kCountRebindAudits =
    "SELECT count(*) FROM audit_log WHERE event_type='remote_identity_exact_content_rebound';";

}  // namespace

void SQLiteStore::reconcileAfterRestart() {
    OperationLock lock(*this);
    for (const char* statement : kReconcileStatements) executeLocked(statement);
}

RecoverySummary SQLiteStore::loadRecoverySummary() {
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

std::int64_t SQLiteStore::rebindExactContentSuccessors() {
    OperationLock lock(*this);
    const std::int64_t before = queryIntLocked(kCountRebindAudits);
    runTransaction([](Tx& tx) { runExactContentSuccessorRebind(tx); });
    const std::int64_t after = queryIntLocked(kCountRebindAudits);
    return std::max<std::int64_t>(0, after - before);
}

void SQLiteStore::runExactContentSuccessorRebind(Tx& tx) {
    tx.execute(schema::exactContentSuccessorRebindSql(schema::kNewestCompletedInventorySession));
}

}  // namespace vandrel
