// What the manager decides about one project or one file of the queue (skip for now,
// deferred until the durable checkpoint, restore, include or exclude a file), and the
// engine's hold of a job in a waiting state.
#include <algorithm>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "store/SQLiteStore.h"
#include "store/SettingKeys.h"
#include "store/StoreOperationHelpers.h"
#include "store/JobChanges.h"
#include "support/Json.h"

namespace vandrel {

namespace {

// A job is active while a transfer of it runs or is being stopped; its skip is deferred.
constexpr const char* kCountActiveJob =
    "SELECT count(*) FROM jobs WHERE id=?1 AND state IN('downloading','verifying','pause_requested');";

// The job ids of the pending deferrals, in the order they were requested. The setting is
// {"jobIDs":[...]}; databases written before several deferrals could wait hold the single
// form {"jobID":"..."}, which is read as a list of one.
constexpr const char* kSelectPendingDeferrals =
    "SELECT json_extract(value_json,'$.jobID') FROM app_settings "
    "WHERE key='pending_project_deferral' AND json_extract(value_json,'$.jobID') IS NOT NULL "
    "UNION ALL "
    "SELECT je.value FROM app_settings s,json_each(s.value_json,'$.jobIDs') je "
    "WHERE s.key='pending_project_deferral' AND je.value IS NOT NULL;";

// The files of a job that still have to be written: included and not verified.
#define VANDREL_JOB_HAS_REMAINING_FILE(jobColumn)                                        \
    "EXISTS(SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id WHERE jf.job_id=" \
    jobColumn " AND jf.included=1 AND f.verification_state<>'verified')"

// Reads the list afresh from the setting at each call and caches nothing. A missing setting gives
// an empty list, and an id stored twice is returned once, at its first place: a stored list of a,
// b, a is read as a, b.
std::vector<std::string> pendingDeferralsOn(sqlite3* db) {
    Statement statement(db, kSelectPendingDeferrals);
    std::vector<std::string> jobIDs;
    while (statement.step()) {
        if (statement.isNull(0)) continue;
        std::string jobID = statement.text(0);
        if (std::find(jobIDs.begin(), jobIDs.end(), jobID) == jobIDs.end()) jobIDs.push_back(std::move(jobID));
    }
    return jobIDs;
}

// Writes the list in the several-deferrals form; an empty list removes the setting.
void storePendingDeferrals(sqlite3* db, const std::vector<std::string>& jobIDs) {
    if (jobIDs.empty()) {
        store_detail::deleteSetting(db, setting_keys::kPendingProjectDeferral);
        return;
    }
    // The object is built new and holds only jobIDs, so the first write after reading the single
    // form turns the setting into the list form. If jobID stayed beside jobIDs, a finished
    // deferral would come back through the first half of kSelectPendingDeferrals.
    json value = json::object();
    value["jobIDs"] = jobIDs;
    store_detail::upsertSetting(db, setting_keys::kPendingProjectDeferral, value.dump());
}

}  // namespace

// ---- Skipping a project ------------------------------------------------------------------

bool QueueCommandStore::skipProjectForNow(const std::string& jobID) {
    // Chooses between the two forms of a skip by the job's stored state. The lock is a local of
    // the whole method, so the look at the state and the write that depends on it happen under the
    // same hold. Returns true when the skip was only requested and still waits for the checkpoint,
    // false when it was written at once.
    OperationLock lock(*this);
    bool active = false;
    {
        Statement count = prepare(kCountActiveJob);
        count.bindText(1, jobID);
        active = count.step() && count.int64(0) > 0;
    }
    runTransaction([&](Tx&) { writeProjectSkipLocked(active, jobID); });
    return active;
}

// For a caller that already has a transaction open. Which form is written is the caller's decision
// here: the job's state is not looked up as it is in skipProjectForNow.
void QueueCommandStore::writeProjectSkip(Tx& tx, bool afterCheckpoint, const std::string& jobID) {
    requireOwnTransaction(tx);
    writeProjectSkipLocked(afterCheckpoint, jobID);
}

// The deferred form records the job in the pending list and asks for a pause;
// completeProjectDeferral or applyProjectDeferral later turns that into the final state. The
// immediate form writes the final state directly and leaves the pending list alone. Both end in
// one audit row, whose afterCheckpoint tells them apart.
void QueueCommandStore::writeProjectSkipLocked(bool afterCheckpoint, const std::string& jobID) {
    if (afterCheckpoint) {
        std::vector<std::string> pending = pendingDeferralsOn(connection());
        if (std::find(pending.begin(), pending.end(), jobID) == pending.end()) pending.push_back(jobID);
        storePendingDeferrals(connection(), pending);
        Statement update = prepare(
            "UPDATE jobs SET state='pause_requested',recovery_decision='project_defer_requested',"
            "updated_at=datetime('now') WHERE id=?1;");
        update.bindText(1, jobID);
        update.run();
    } else {
        // Clearing the current file and chunk leaves the skipped job pointing at no file in
        // progress. A verified job is left out, since a finished job has nothing to skip.
        Statement update = prepare(
            "UPDATE jobs SET state='skipped_for_now',current_file_id=NULL,current_chunk=NULL,"
            "paused_at=datetime('now'),recovery_decision='skipped_for_now_by_manager',updated_at=datetime('now') "
            "WHERE id=?1 AND state<>'verified';");
        update.bindText(1, jobID);
        update.run();
    }
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'manager','project_skipped_for_now','job',?1,"
        "json_object('afterCheckpoint',?2,'cloudMutation',false));");
    audit.bindText(1, jobID).bindBool(2, afterCheckpoint);
    audit.run();
}

// ---- Deferred skips ------------------------------------------------------------------------

std::vector<std::string> QueueCommandStore::loadPendingProjectDeferrals() {
    OperationLock lock(*this);
    return pendingDeferralsOn(connection());
}

bool QueueCommandStore::hasPendingProjectDeferral(const std::string& jobID) {
    OperationLock lock(*this);
    const std::vector<std::string> pending = pendingDeferralsOn(connection());
    return std::find(pending.begin(), pending.end(), jobID) != pending.end();
}

// Tells a pause in its own right from one that only carries a deferred skip, as both can be stored
// with the state pause_requested. A job in pause_requested whose id is in the pending list gives
// false; a paused job that is not in the list gives true; a job in another state, or an unknown
// one, gives false.
bool QueueCommandStore::isJobPauseStored(const std::string& jobID) {
    OperationLock lock(*this);
    Statement statement = prepare("SELECT 1 FROM jobs WHERE id=?1 AND state IN('paused','pause_requested');");
    statement.bindText(1, jobID);
    if (!statement.step()) return false;
    const std::vector<std::string> pending = pendingDeferralsOn(connection());
    return std::find(pending.begin(), pending.end(), jobID) == pending.end();
}

// Returns true only when this call applied the deferral, so a second call for the same job gives
// false: the first has taken the id off the list.
bool QueueCommandStore::completeProjectDeferral(const std::string& jobID) {
    OperationLock lock(*this);
    const auto pendingNow = [&] {
        const std::vector<std::string> pending = pendingDeferralsOn(connection());
        return std::find(pending.begin(), pending.end(), jobID) != pending.end();
    };
    if (!pendingNow()) return false;  // the usual answer, without a write transaction
    // Asked again inside the write transaction: a deferral another connection withdrew
    // after the first look is not applied.
    bool applied = false;
    runTransaction([&](Tx&) {
        if (!pendingNow()) return;
        applyProjectDeferralLocked(jobID);
        applied = true;
    });
    return applied;
}

void QueueCommandStore::applyProjectDeferral(Tx& tx, const std::string& jobID) {
    requireOwnTransaction(tx);
    applyProjectDeferralLocked(jobID);
}

// The outcome depends on the files at this moment, not on those at the request. With three
// included files of which two are verified, the job becomes skipped_for_now with a paused_at; if
// the third was verified before the checkpoint, nothing remains and the job becomes verified with
// paused_at NULL.
void QueueCommandStore::applyProjectDeferralLocked(const std::string& jobID) {
    {
        Statement update = prepare(
            "UPDATE jobs SET "
            "state=CASE WHEN " VANDREL_JOB_HAS_REMAINING_FILE("jobs.id") " THEN 'skipped_for_now' ELSE 'verified' END,"
            "paused_at=CASE WHEN " VANDREL_JOB_HAS_REMAINING_FILE("jobs.id") " THEN datetime('now') ELSE NULL END,"
            "recovery_decision='project_deferred_at_durable_checkpoint',updated_at=datetime('now') WHERE id=?1;");
        update.bindText(1, jobID);
        update.run();
    }
    // Only this job's deferral is done; the others keep waiting for their checkpoints.
    std::vector<std::string> pending = pendingDeferralsOn(connection());
    pending.erase(std::remove(pending.begin(), pending.end(), jobID), pending.end());
    storePendingDeferrals(connection(), pending);
    Statement history = prepare(
        "INSERT INTO job_history(job_id,event,timestamp,reason) "
        "VALUES(?1,'skipped_for_now',datetime('now'),'manager_deferred_after_durable_checkpoint');");
    history.bindText(1, jobID);
    history.run();
}

// ---- Restoring a skipped project -----------------------------------------------------------

void QueueCommandStore::restoreSkippedProject(Tx& tx, const std::string& jobID) {
    // Takes back a skip that has been applied. The condition on skipped_for_now keeps a job that
    // has since moved on, for example one already downloading, from being thrown back to queued. A
    // deferral that is still pending is not withdrawn here.
    requireOwnTransaction(tx);
    {
        Statement update = prepare(
            "UPDATE jobs SET state='queued',paused_at=NULL,recovery_decision='restored_by_manager',"
            "updated_at=datetime('now') WHERE id=?1 AND state='skipped_for_now';");
        update.bindText(1, jobID);
        update.run();
    }
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'manager','project_restored_to_queue','job',?1,?2);");
    audit.bindText(1, jobID).bindText(2, kRestoredToQueueDetails);
    audit.run();
}

void QueueCommandStore::restoreSkippedProject(const std::string& jobID) {
    inImmediateTransaction([&](Tx& tx) { restoreSkippedProject(tx, jobID); });
}

// ---- Including or excluding one file -------------------------------------------------------

void QueueCommandStore::setFileQueueInclusion(const std::string& fileID,
                                              const std::optional<std::string>& jobID, bool included) {
    // Changes the manager's choice for one file, but refuses in either direction when the file is
    // verified in a job or is the current file of an active one. The refusal looks at every job
    // that holds the file, even when jobID names just one. It is thrown before the transaction
    // starts, so a refused call has written nothing.
    OperationLock lock(*this);
    {
        Statement check = prepare(
            "SELECT count(*) FROM jobs j JOIN job_files jf ON jf.job_id=j.id JOIN files f ON f.id=jf.file_id "
            "WHERE f.id=?1 AND (f.verification_state='verified' OR (j.current_file_id=f.id "
            "AND j.state IN('downloading','verifying','pause_requested')));");
        check.bindText(1, fileID);
        if (check.step() && check.int64(0) > 0) throw StoreError::execute(std::string(kFileSelectionRefusal));
    }
    runTransaction([&](Tx&) { writeFileQueueInclusionLocked(included, fileID, jobID); });
}

// Writes the choice without the refusal test of setFileQueueInclusion, so the caller has to have
// settled that the file may change.
void QueueCommandStore::writeFileQueueInclusion(Tx& tx, bool included, const std::string& fileID,
                                                const std::optional<std::string>& jobID) {
    requireOwnTransaction(tx);
    writeFileQueueInclusionLocked(included, fileID, jobID);
}

// The order counts: the choice goes into the override, files and job_files first, and the job
// states are computed last from job_files. Computed earlier, they would follow the old inclusion.
void QueueCommandStore::writeFileQueueInclusionLocked(bool included, const std::string& fileID,
                                                      const std::optional<std::string>& jobID) {
    // Including carries no reason, which also wipes the reason of an earlier exclusion in the rows
    // written below.
    const std::optional<std::string> reason =
        included ? std::nullopt : std::optional<std::string>(std::string(kManagerExclusionReason));
    {
        // One row per file: a changed mind updates it and keeps created_at from the first
        // decision.
        Statement override_ = prepare(
            "INSERT INTO file_queue_overrides(file_id,included,reason,actor,created_at,updated_at) "
            "VALUES(?1,?2,?3,'manager',datetime('now'),datetime('now')) ON CONFLICT(file_id) DO UPDATE SET "
            "included=excluded.included,reason=excluded.reason,actor=excluded.actor,updated_at=excluded.updated_at;");
        override_.bindText(1, fileID).bindBool(2, included).bindText(3, reason);
        override_.run();
    }
    {
        Statement file = prepare("UPDATE files SET included=?2,exclusion_reason=?3 WHERE id=?1;");
        file.bindText(1, fileID).bindBool(2, included).bindText(3, reason);
        file.run();
    }
    {
        // Without a jobID the fourth parameter is NULL and the file changes in all its jobs; with
        // one, only in that job, although the files row above changes either way.
        Statement jobFiles = prepare(
            "UPDATE job_files SET included=?2,snapshot_reason=?3 WHERE file_id=?1 AND (?4 IS NULL OR job_id=?4);");
        jobFiles.bindText(1, fileID).bindBool(2, included).bindText(3, reason).bindText(4, jobID);
        jobFiles.run();
        store_detail::markJobsOfFileChanged(connection(), fileID);
        store_detail::markUnlistedFilesChanged(connection());  // its inclusion changed
    }
    {
        // Every job of the file's project (both tracks) follows its files: one with files
        // left keeps its state (a verified one goes back to the queue), one whose included
        // files are all verified is verified, one without any included file is queued.
        Statement jobs = prepare(
            "UPDATE jobs SET state=CASE "
            "WHEN " VANDREL_JOB_HAS_REMAINING_FILE("jobs.id") " THEN CASE WHEN state='verified' THEN 'queued' ELSE state END "
            "WHEN EXISTS(SELECT 1 FROM job_files jf WHERE jf.job_id=jobs.id AND jf.included=1) THEN 'verified' "
            "ELSE 'queued' END,"
            "current_chunk=CASE WHEN current_file_id=?1 THEN NULL ELSE current_chunk END,"
            "current_file_id=CASE WHEN current_file_id=?1 THEN NULL ELSE current_file_id END,"
            "updated_at=datetime('now') "
            "WHERE project_id=(SELECT project_id FROM files WHERE id=?1);");
        // Example: a verified job that has an unverified included file again becomes queued, while
        // a paused one stays paused. The CASE expressions read the row as it was before the
        // update, so current_chunk can still compare current_file_id although the same statement
        // clears it. An unknown file id makes the subquery NULL and matches no job.
        jobs.bindText(1, fileID);
        jobs.run();
    }
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'manager','queue_file_selection_changed','file',?1,"
        "json_object('included',?2,'cloudMutation',false));");
    audit.bindText(1, fileID).bindBool(2, included);
    audit.run();
}

// ---- Holding a job -------------------------------------------------------------------------

void QueueCommandStore::holdJob(Tx& tx, TransferState state, const std::string& reason,
                                const std::string& jobID, std::optional<std::int64_t> requiredBytes,
                                std::optional<std::int64_t> freeBytes) {
    requireOwnTransaction(tx);
    {
        // Waiting for a new disk applies whatever the job's progress; the other holds only
        // to a job that has not started.
        Statement update = prepare(
            "UPDATE jobs SET state=?1,recovery_decision=?2,updated_at=datetime('now') "
            "WHERE id=?3 AND (?1='waiting_for_new_disk' OR started_at IS NULL);");
        // The state serves twice, as the new value and in the condition: waiting_for_new_disk
        // reaches a job with started_at set, whereas any other state leaves such a job's row as it
        // is.
        update.bindText(1, rawValue(state)).bindText(2, reason).bindText(3, jobID);
        update.run();
    }
    Statement history = prepare(
        "INSERT INTO job_history(job_id,event,timestamp,bytes,retries,reason,details_json) "
        "VALUES(?3,?1,datetime('now'),0,0,?2,"
        "json_object('requiredBytes',?4,'freeBytes',?5,'cloudMutation',false));");
    // The numbers follow the bindings and not the column order: the job id is the first column but
    // ?3, and the state is stored as the event.
    history.bindText(1, rawValue(state))
        .bindText(2, reason)
        .bindText(3, jobID)
        .bindInt(4, requiredBytes)
        .bindInt(5, freeBytes);
    history.run();
}

void QueueCommandStore::holdJob(TransferState state, const std::string& reason, const std::string& jobID,
                                std::optional<std::int64_t> requiredBytes,
                                std::optional<std::int64_t> freeBytes) {
    inImmediateTransaction([&](Tx& tx) { holdJob(tx, state, reason, jobID, requiredBytes, freeBytes); });
}

}  // namespace vandrel
