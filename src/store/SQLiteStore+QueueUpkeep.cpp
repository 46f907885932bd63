// Keeping the queue in step with later inventories: the backlog of files no job holds yet,
// verified jobs whose project gained files, and files that left the cloud (released from
// unfinished jobs, and included again when they come back).
#include <string>

#include "store/SQLiteStore.h"
#include "store/JobChanges.h"

namespace vandrel {

namespace {

// Every state except "downloading", "pause_requested", "verifying" and "verified".
#define VANDREL_UNFINISHED_STATES                                                                  \
    "('queued','failed_needs_attention','waiting_for_network','retry_backoff','waiting_for_disk'," \
    "'waiting_for_new_disk','insufficient_space','paused','skipped_for_now')"

// What the inventory commit writes into a file that its latest complete scan did not find.
constexpr std::string_view kMissingFileReason = "Source not found in latest complete scan";
// Stored as the job_history reason for each job that requeueProjectsWithNewFiles puts back in the
// queue.
constexpr std::string_view kRequeuedForNewFilesReason =
    "В съёмке появились новые файлы после того, как она была записана.";
constexpr std::string_view kCurrentFileReleasedReason =
    "Current file is not in Dropbox any more: released, the shoot continues with the next file.";

}  // namespace

// Answers from a per-track cache with two checks. An unchanged read stamp returns the kept result
// at once. If the stamp moved, the unlisted-files change mark decides whether the backlog could
// differ, and only a moved mark or another connection leads to a new count.
UnqueuedBacklog QueuePlanningStore::loadUnqueuedBacklog(MediaTrack track) {
    OperationLock lock(*this);
    const std::optional<ReadStamp> stamp = readStampLocked();
    if (!stamp) return readUnqueuedBacklogLocked(track);  // inside a transaction: nothing kept
    std::optional<KeptBacklog>& kept = keptBacklogs_[track];
    if (kept && kept->stamp == *stamp) return kept->backlog;
    // The mark first: a write after it moves it again, so what is read below is at least as
    // new as the mark it is kept with.
    const std::int64_t change = store_detail::readUnlistedFilesChange(connection());
    // Marks are compared only within one connection; after a change of connection the kept mark
    // proves nothing and the backlog is counted again.
    if (kept && kept->stamp.connection == stamp->connection && kept->change == change) {
        // Moving the stamp forward lets the next call stop at the first check, without reading the
        // mark again.
        kept->stamp = *stamp;
        return kept->backlog;
    }
    kept = KeptBacklog{*stamp, change, readUnqueuedBacklogLocked(track)};
    return kept->backlog;
}

// Counts queries actually run, so a call answered from the cache leaves the number unchanged.
std::int64_t QueuePlanningStore::unqueuedBacklogReadsForTesting() {
    OperationLock lock(*this);
    return backlogReads_;
}

// Expects the caller to hold the operation lock, and counts every call in backlogReads_.
UnqueuedBacklog QueuePlanningStore::readUnqueuedBacklogLocked(MediaTrack track) {
    ++backlogReads_;
    // The join gives one row per file, hence DISTINCT for projects: two projects with files of 10,
    // 20 and 30 bytes give 2, 3 and 60. NOT EXISTS keeps a file held by several jobs from
    // multiplying rows. A job_files row with included=0, or a job of another track, does not count
    // as holding the file. COALESCE turns the NULL sum of an empty backlog into 0.
    Statement statement = prepare(
        "SELECT count(DISTINCT p.id),count(*),COALESCE(sum(f.size),0) "
        "FROM projects p JOIN files f ON f.project_id=p.id "
        "WHERE f.included=1 AND f.verification_state<>'verified' AND f.media_track=?1 "
        "AND p.mapping_status<>'Требует сопоставления' "
        "AND NOT EXISTS (SELECT 1 FROM catalog_covered_projects cc "
        "WHERE cc.project_id=p.id AND cc.media_track=f.media_track) "
        "AND NOT EXISTS (SELECT 1 FROM job_files jf JOIN jobs j ON j.id=jf.job_id "
        "WHERE jf.file_id=f.id AND jf.included=1 AND j.media_track=f.media_track);");
    statement.bindText(1, rawValue(track));
    UnqueuedBacklog backlog;
    if (statement.step()) {
        backlog.projects = statement.int64(0);
        backlog.files = statement.int64(1);
        backlog.bytes = statement.int64(2);
    }
    return backlog;
}

// Returns the number of jobs requeued. A second run finds nothing more, because those jobs are no
// longer 'verified'.
std::int64_t QueuePlanningStore::requeueProjectsWithNewFiles() {
    return inImmediateTransaction([&](Tx& tx) {
        requireOwnTransaction(tx);
        {
            // History goes first: it picks jobs by state='verified', which the update below
            // changes. Both statements must keep the same condition, or history and jobs would
            // disagree.
            Statement history = prepare(
                "INSERT INTO job_history(job_id,event,timestamp,bytes,retries,reason) "
                "SELECT j.id,'queued',datetime('now'),0,0,?1 FROM jobs j WHERE j.state='verified' "
                "AND EXISTS (SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id "
                "WHERE jf.job_id=j.id AND jf.included=1 AND f.verification_state<>'verified');");
            history.bindText(1, kRequeuedForNewFilesReason);
            history.run();
        }
        // Remaining bytes cover only unverified files: a job with 100 verified bytes and a new
        // 40-byte file expects 40.
        Statement requeue = prepare(
            "UPDATE jobs SET state='queued',completed_at=NULL,recovery_decision='new_files_after_completion',"
            "expected_remaining_bytes=(SELECT COALESCE(sum(f.size),0) FROM job_files jf JOIN files f "
            "ON f.id=jf.file_id WHERE jf.job_id=jobs.id AND jf.included=1 AND f.verification_state<>'verified'),"
            "updated_at=datetime('now') WHERE state='verified' "
            "AND EXISTS (SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id "
            "WHERE jf.job_id=jobs.id AND jf.included=1 AND f.verification_state<>'verified');");
        return requeue.run();
    });
}

SourceAvailabilityResult QueuePlanningStore::releaseMissingSourceFiles() {
    return inImmediateTransaction([&](Tx& tx) { return applySourceAvailability(tx); });
}

// Must run inside the caller's transaction, and the order of steps matters: job_files rows are
// settled first, then jobs are moved off released files, then jobs with nothing left are closed.
// The result counts released files and jobs moved off their current file, not files included again
// or jobs closed at the end.
SourceAvailabilityResult QueuePlanningStore::applySourceAvailability(Tx& tx) {
    requireOwnTransaction(tx);
    SourceAvailabilityResult result;
    {
        // Files that came back are included again.
        Statement reinclude = prepare(
            "UPDATE job_files SET included=1,snapshot_reason='source_back_in_dropbox' "
            "WHERE included=0 AND snapshot_reason='source_missing_in_dropbox' "
            "AND EXISTS (SELECT 1 FROM files f WHERE f.id=job_files.file_id AND f.included=1) "
            "AND EXISTS (SELECT 1 FROM jobs j WHERE j.id=job_files.job_id AND j.state IN " VANDREL_UNFINISHED_STATES ");");
        // Matching on snapshot_reason leaves files excluded for other reasons alone. The new
        // reason also keeps these rows out of the later steps, which look for
        // 'source_missing_in_dropbox'.
        reinclude.run();
    }
    {
        // The reason is matched as exact text, so kMissingFileReason must stay equal to what the
        // inventory commit writes. Verified files stay in their job even when the source is gone.
        Statement release = prepare(
            "UPDATE job_files SET included=0,snapshot_reason='source_missing_in_dropbox' WHERE included=1 "
            "AND EXISTS (SELECT 1 FROM files f WHERE f.id=job_files.file_id AND f.included=0 "
            "AND f.exclusion_reason=?1 AND f.verification_state<>'verified') "
            "AND EXISTS (SELECT 1 FROM jobs j WHERE j.id=job_files.job_id AND j.state IN " VANDREL_UNFINISHED_STATES ");");
        release.bindText(1, kMissingFileReason);
        result.files = release.run();
        // Not tied to result.files, which leaves out the rows included again above.
        store_detail::markEveryJobChanged(connection());
    }
    {
        // Must run before the update below, which clears the current_file_id this query reads and
        // matches on. Jobs with a NULL current file never match.
        Statement history = prepare(
            "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
            "SELECT j.id,j.current_file_id,'missing_current_file_released',datetime('now'),0,0,?1 FROM jobs j "
            "WHERE j.state IN " VANDREL_UNFINISHED_STATES " "
            "AND EXISTS (SELECT 1 FROM job_files jf WHERE jf.job_id=j.id AND jf.file_id=j.current_file_id "
            "AND jf.included=0 AND jf.snapshot_reason='source_missing_in_dropbox');");
        history.bindText(1, kCurrentFileReleasedReason);
        history.run();
    }
    {
        // SQLite evaluates both CASE expressions against the old row, so recovery_decision still
        // sees 'failed_needs_attention' although state is assigned first. Only failed jobs return
        // to 'queued'; a paused one stays paused but loses its current file, chunk and retry time.
        Statement jobs = prepare(
            "UPDATE jobs SET state=CASE WHEN state='failed_needs_attention' THEN 'queued' ELSE state END,"
            "recovery_decision=CASE WHEN state='failed_needs_attention' THEN 'missing_current_file_released' "
            "ELSE recovery_decision END,"
            "retry_after=NULL,current_file_id=NULL,current_chunk=NULL,updated_at=datetime('now') "
            "WHERE state IN " VANDREL_UNFINISHED_STATES " "
            "AND EXISTS (SELECT 1 FROM job_files jf WHERE jf.job_id=jobs.id AND jf.file_id=jobs.current_file_id "
            "AND jf.included=0 AND jf.snapshot_reason='source_missing_in_dropbox');");
        result.jobs = jobs.run();
    }
    // Closes a job once no included file is unverified: with two files verified and the third
    // released it closes, with one still waiting it stays open. Requiring a released row keeps
    // jobs without any files from being closed here. Paused and skipped jobs keep their state, and
    // can be closed by a later run once they leave it.
    executeLocked(
        "UPDATE jobs SET state='verified',completed_at=datetime('now'),current_file_id=NULL,current_chunk=NULL,"
        "expected_remaining_bytes=0,recovery_decision='missing_files_released_nothing_left',updated_at=datetime('now') "
        "WHERE state IN " VANDREL_UNFINISHED_STATES " AND state NOT IN ('paused','skipped_for_now') "
        "AND EXISTS (SELECT 1 FROM job_files jf WHERE jf.job_id=jobs.id AND jf.snapshot_reason='source_missing_in_dropbox') "
        "AND NOT EXISTS (SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id WHERE jf.job_id=jobs.id "
        "AND jf.included=1 AND f.verification_state<>'verified');");
    // A run that only included files again or closed jobs leaves both counts at 0 and writes no
    // audit row.
    if (result.files > 0 || result.jobs > 0) {
        Statement audit = prepare(
            "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
            "VALUES(datetime('now'),'system','missing_dropbox_files_released','queue','all',"
            "json_object('files',?1,'jobs',?2,'cloudMutation',false));");
        audit.bindInt(1, result.files).bindInt(2, result.jobs);
        audit.run();
    }
    return result;
}

#undef VANDREL_UNFINISHED_STATES

}  // namespace vandrel
