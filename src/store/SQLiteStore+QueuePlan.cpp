// Queue planning: the preview of the future queue with the reason every other file is
// left out, its confirmation into one job per project and media track (with a frozen file
// list and a snapshot of the destination), the check that the mass queue was authorised,
// the older oldest-first path, and the projects the company catalog already holds.
#include <chrono>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/ArchivePaths.h"
#include "model/ArchiveVolume.h"
#include "store/BulkWriteTuning.h"
#include "store/SQLiteStore.h"
#include "store/SettingKeys.h"
#include "store/StoreOperationHelpers.h"
#include "store/JobChanges.h"

namespace vandrel {

namespace {

namespace keys = setting_keys;

constexpr std::string_view kUnmappedStatus = "Требует сопоставления";
constexpr std::string_view kServiceFilePrefix = "Служебный файл";
constexpr std::string_view kQueuePreviewNotUTF8 = "Queue preview is not UTF-8 JSON";
// SQLite's own message for a row whose parent is missing.
constexpr std::string_view kForeignKeyFailed = "FOREIGN KEY constraint failed";

// The page cache of a confirmation's transaction (also what an index build sorts in memory):
// the snapshots' rows go into job_files and its indexes, whose pages must not be read again
// and spilled into the log for each row. A larger cache gains nothing measurable on a million
// files and costs resident memory.
constexpr std::int64_t kConfirmationCacheKiB = 16 * 1024;

// A file f of project p that the queue would take. The five conditions, in SQL over the
// aliases p and f; the same text decides the preview's counts and the confirmed pairs.
#define VANDREL_ELIGIBLE_FILE                                                                          \
    "(f.included=1 AND f.verification_state<>'verified' AND p.mapping_status<>'Требует сопоставления' " \
    "AND NOT EXISTS (SELECT 1 FROM catalog_covered_projects cc "                                        \
    "WHERE cc.project_id=p.id AND cc.media_track=f.media_track) "                                       \
    "AND EXISTS (SELECT 1 FROM destination_profiles dp WHERE dp.media_track=f.media_track "             \
    "AND dp.enabled=1 AND dp.volume_uuid IS NOT NULL AND dp.destination_path IS NOT NULL))"

// Why a file that is not eligible is left out: the first condition that applies.
#define VANDREL_EXCLUSION_REASON                                                                        \
    "CASE WHEN p.mapping_status='Требует сопоставления' THEN 'Требует сопоставления' "                  \
    "WHEN f.included=0 THEN COALESCE(f.exclusion_reason,'Excluded by rule') "                           \
    "WHEN f.verification_state='verified' THEN 'Уже проверено локально' "                               \
    "WHEN EXISTS (SELECT 1 FROM catalog_covered_projects cc "                                           \
    "WHERE cc.project_id=p.id AND cc.media_track=f.media_track) "                                       \
    "THEN 'Уже на другом диске — по общему каталогу' "                                                  \
    "WHEN NOT EXISTS (SELECT 1 FROM destination_profiles dp WHERE dp.media_track=f.media_track "        \
    "AND dp.enabled=1 AND dp.volume_uuid IS NOT NULL AND dp.destination_path IS NOT NULL) "             \
    "THEN CASE WHEN f.media_track='photo' THEN 'Photo archive не настроен' ELSE 'Video archive не настроен' END " \
    "ELSE 'Не включено' END"

// The preview's figures in one pass over the files: the files grouped by the columns that
// eligibility and the exclusion reason read of a file (project, track, inclusion, state, the
// stored reason of an excluded file), then each group judged with its project by the two
// texts above, its columns standing in for the file's. The files are read in table order
// and sorted (NOT INDEXED): through the index by track and project every file's row would be
// looked up on its own. The result's first row holds the totals (eligible, then not
// eligible: distinct projects, files, bytes); each further row a reason and its number of
// files (column 2).
constexpr const char* kSelectPreviewTotals =
    "WITH g AS MATERIALIZED (SELECT project_id,media_track,included,verification_state,"
    "CASE WHEN included=0 THEN exclusion_reason END AS exclusion_reason,count(*) AS files,sum(size) AS bytes "
    "FROM files NOT INDEXED GROUP BY 1,2,3,4,5),"
    "e AS MATERIALIZED (SELECT p.id AS project_id,f.files,f.bytes," VANDREL_ELIGIBLE_FILE " AS eligible,"
    VANDREL_EXCLUSION_REASON " AS reason FROM g f JOIN projects p ON p.id=f.project_id) "
    "SELECT NULL,count(DISTINCT CASE WHEN eligible THEN project_id END),COALESCE(sum(CASE WHEN eligible THEN files END),0),"
    "COALESCE(sum(CASE WHEN eligible THEN bytes END),0),count(DISTINCT CASE WHEN NOT eligible THEN project_id END),"
    "COALESCE(sum(CASE WHEN NOT eligible THEN files END),0),COALESCE(sum(CASE WHEN NOT eligible THEN bytes END),0) "
    "FROM e "
    "UNION ALL SELECT reason,0,sum(files),0,0,0,0 FROM e WHERE NOT eligible GROUP BY reason;";

// The job of a project on a track: "job:" + project for video, "job:photo:" + project for photo.
std::string jobIdentifier(const std::string& projectID, MediaTrack track) {
    if (track == MediaTrack::photo) return "job:photo:" + projectID;
    return "job:" + projectID;
}

bool isDecodingError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const JsonError&) {
        return true;
    } catch (const json::exception&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// ---- Preview --------------------------------------------------------------------------------

QueuePreparationSummary QueuePlanningStore::prepareQueuePreview(bool store) {
    if (store_detail::wholeStore(*this).loadInventoryConfigurationStale()) {
        throw QueuePreparationError(QueuePreparationError::Kind::inventoryNotComplete);
    }
    {
        OperationLock lock(*this);
        bool complete = false;
        if (queryIntLocked("SELECT count(*) FROM inventory_ingest_sessions;") > 0) {
            Statement latest = prepare(
                "SELECT s.state,"
                "(SELECT count(*) FROM inventory_cursors c WHERE c.session_id=s.id),"
                "(SELECT count(*) FROM inventory_cursors c WHERE c.session_id=s.id AND c.completed=0) "
                "FROM inventory_ingest_sessions s ORDER BY datetime(s.started_at) DESC,s.rowid DESC LIMIT 1;");
            complete = latest.step() && latest.text(0) == "completed" && latest.int64(1) > 0 && latest.int64(2) == 0;
        } else {
            complete = queryIntLocked(
                           "SELECT COALESCE((SELECT max(id) FROM job_history WHERE job_id='application' "
                           "AND event='inventory_completed'),0) > COALESCE((SELECT max(id) FROM job_history "
                           "WHERE job_id='application' AND event='inventory_started'),0) "
                           "AND COALESCE((SELECT max(id) FROM job_history WHERE job_id='application' "
                           "AND event='inventory_completed'),0) > COALESCE((SELECT max(id) FROM job_history "
                           "WHERE job_id='application' AND event='inventory_invalidated'),0);") != 0;
        }
        if (!complete) throw QueuePreparationError(QueuePreparationError::Kind::inventoryNotComplete);
        if (queryIntLocked("SELECT count(*) FROM destination_profiles WHERE enabled=1 "
                           "AND volume_uuid IS NOT NULL AND destination_path IS NOT NULL;") == 0) {
            throw QueuePreparationError(QueuePreparationError::Kind::destinationMissing);
        }
    }

    refreshCatalogCoveredProjects();

    OperationLock lock(*this);
    QueuePreparationSummary summary;
    {
        // The first row holds the six totals, each further row one exclusion reason and its files.
        Statement totals = prepare(kSelectPreviewTotals);
        if (totals.step()) {
            summary.eligibleProjects = totals.int64(1);
            summary.eligibleFiles = totals.int64(2);
            summary.eligibleBytes = totals.int64(3);
            summary.excludedProjects = totals.int64(4);
            summary.excludedFiles = totals.int64(5);
            summary.excludedBytes = totals.int64(6);
        }
        while (totals.step()) {
            summary.exclusionReasons[totals.optionalText(0).value_or("Не включено")] += totals.int64(2);
        }
    }
    summary.generatedAt = toSystemTime(std::chrono::system_clock::now());
    if (!store) return summary;

    std::string text;
    try {
        text = json(summary).dump();
    } catch (const json::type_error& error) {
        if (error.id == store_detail::kInvalidUTF8ErrorID) throw StoreError::execute(std::string(kQueuePreviewNotUTF8));
        throw;
    }
    store_detail::upsertSetting(connection(), keys::kQueuePreview, text);
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'manager','queue_preview_prepared','queue',NULL,"
        "json_object('eligibleProjects',?1,'eligibleFiles',?2,'eligibleBytes',?3,'autoStart',false,'cloudMutation',false));");
    audit.bindInt(1, summary.eligibleProjects).bindInt(2, summary.eligibleFiles).bindInt(3, summary.eligibleBytes);
    audit.run();
    return summary;
}

std::optional<QueuePreparationSummary> QueuePlanningStore::loadQueuePreview() {
    std::optional<std::string> stored;
    {
        OperationLock lock(*this);
        stored = store_detail::readSetting(connection(), keys::kQueuePreview);
    }
    if (!stored) return std::nullopt;
    return jsonutil::parse(*stored).get<QueuePreparationSummary>();
}

// ---- Confirmation -------------------------------------------------------------------------

std::int64_t QueuePlanningStore::confirmQueuePreview(const CancelToken& cancel,
                                                    const std::optional<std::set<MediaTrack>>& programTracks) {
    cancel.check();
    const auto preview = loadQueuePreview();
    if (!preview || preview->eligibleProjects <= 0 || preview->eligibleFiles <= 0) {
        throw QueuePreparationError(QueuePreparationError::Kind::previewMissing);
    }

    OperationLock lock(*this);
    std::vector<std::pair<std::string, MediaTrack>> pairs;
    {
        // Each project with each configured track, kept when it has an eligible file: one look
        // through the index of files by track and project per pair, not a walk over all files.
        Statement select = prepare(
            "SELECT p.id,dp.media_track FROM projects p JOIN destination_profiles dp ON dp.enabled=1 "
            "AND dp.volume_uuid IS NOT NULL AND dp.destination_path IS NOT NULL "
            "WHERE EXISTS (SELECT 1 FROM files f WHERE f.media_track=dp.media_track AND f.project_id=p.id "
            "AND " VANDREL_ELIGIBLE_FILE ") "
            "ORDER BY dp.media_track,COALESCE(p.event_date,p.fallback_date,'9999-12-31'),p.title COLLATE NOCASE,p.id;");
        while (select.step()) {
            const auto projectID = select.optionalText(0);
            const auto trackText = select.optionalText(1);
            if (!projectID || !trackText) continue;
            const auto track = mediaTrackFromRaw(*trackText);
            if (!track || (programTracks && programTracks->count(track.value()) == 0)) continue;
            pairs.emplace_back(*projectID, track.value());
        }
    }
    if (pairs.empty() && programTracks) return 0;
    if (pairs.empty()) throw QueuePreparationError(QueuePreparationError::Kind::destinationMissing);
    cancel.check();

    // insertJobsFromPreview checks the parents of what it writes set-wise, so SQLite need
    // not look one up per row: for the snapshots a million lookups at random places of the
    // files' key, a quarter of the confirmation's time.
    const store_detail::ForeignKeysUnenforced checkedSetWise(connection());
    runTransaction([&](Tx& tx) {
        insertJobsFromPreview(tx, pairs, cancel);
        Statement audit = prepare(
            "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
            "VALUES(datetime('now'),?2,'queue_preview_confirmed','queue',NULL,"
            "json_object('jobCount',?1,'autoStart',false,'cloudMutation',false));");
        audit.bindInt(1, static_cast<std::int64_t>(pairs.size()));
        audit.bindText(2, programTracks ? "system" : "manager");
        audit.run();
        if (confirmationHook_) confirmationHook_();
        cancel.check();  // the last moment a stop undoes it all
    });
    return static_cast<std::int64_t>(pairs.size());
}

void QueuePlanningStore::setConfirmationHookForTesting(std::function<void()> hook) {
    confirmationHook_ = std::move(hook);
}

void QueuePlanningStore::insertJobsFromPreview(Tx& tx,
                                               const std::vector<std::pair<std::string, MediaTrack>>& pairs,
                                               const CancelToken& cancel) {
    requireOwnTransaction(tx);
    if (pairs.empty()) return;
    const store_detail::ScopedPageCache cache(tx, kConfirmationCacheKiB);
    executeLocked(
        "DROP TABLE IF EXISTS temp.confirmed_pairs;"
        "CREATE TEMP TABLE confirmed_pairs(list_position INTEGER PRIMARY KEY,job_id TEXT NOT NULL,"
        "project_id TEXT NOT NULL,media_track TEXT NOT NULL,queue_position INTEGER NOT NULL,"
        "existed INTEGER NOT NULL DEFAULT 0,rebuild INTEGER NOT NULL DEFAULT 0,last_order INTEGER NOT NULL DEFAULT 0);");
    {
        Statement insert = prepare(
            "INSERT INTO temp.confirmed_pairs(list_position,job_id,project_id,media_track,queue_position) "
            "VALUES(?1,?2,?3,?4,?5);");
        std::map<MediaTrack, std::int64_t> positions;
        std::int64_t listPosition = 0;
        for (const auto& [projectID, track] : pairs) {
            insert.reset();
            insert.bindInt(1, ++listPosition)
                .bindText(2, jobIdentifier(projectID, track))
                .bindText(3, projectID)
                .bindText(4, rawValue(track))
                .bindInt(5, ++positions[track]);
            insert.run();
        }
    }
    // The jobs: new ones with the destination snapshot and their remaining bytes (one grouped
    // pass over the files); an existing job keeps its state and snapshots, and one that has
    // not started takes the new position.
    executeLocked(
        "UPDATE temp.confirmed_pairs SET existed=1 WHERE job_id IN (SELECT id FROM jobs);"
        "INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,current_file_id,"
        "current_chunk,recovery_decision,retry_after,started_at,paused_at,completed_at,updated_at,media_track,"
        "destination_profile_id,destination_volume_uuid_snapshot,destination_mount_snapshot,"
        "destination_root_snapshot,destination_filesystem_snapshot,destination_safety_reserve_snapshot,"
        "destination_security_bookmark_snapshot,temporary_overhead_snapshot,expected_remaining_bytes,"
        "size_snapshot_at) "
        "SELECT c.job_id,c.project_id,dp.id,c.queue_position,0,'queued',NULL,NULL,'created_from_confirmed_preview',"
        "NULL,NULL,NULL,NULL,datetime('now'),c.media_track,dp.id,dp.volume_uuid,dp.expected_mount_point,"
        "dp.destination_path,dp.filesystem,dp.safety_reserve_bytes,dp.security_bookmark,dp.temp_overhead_bytes,"
        "COALESCE(r.bytes,0),datetime('now') "
        "FROM temp.confirmed_pairs c JOIN destination_profiles dp ON dp.media_track=c.media_track AND dp.enabled=1 "
        "AND dp.volume_uuid IS NOT NULL AND dp.destination_path IS NOT NULL "
        "LEFT JOIN (SELECT f.media_track,f.project_id,sum(f.size) AS bytes FROM files f "
        "WHERE f.included=1 AND f.verification_state<>'verified' GROUP BY f.media_track,f.project_id) r "
        "ON r.media_track=c.media_track AND r.project_id=c.project_id "
        "WHERE true ORDER BY c.list_position "
        "ON CONFLICT(id) DO UPDATE SET "
        "queue_position=CASE WHEN jobs.started_at IS NULL THEN excluded.queue_position ELSE jobs.queue_position END,"
        "recovery_decision=CASE WHEN jobs.started_at IS NULL THEN 'confirmed_preview_refreshed' "
        "ELSE jobs.recovery_decision END,"
        "updated_at=datetime('now');"
        "INSERT INTO job_history(job_id,event,timestamp,bytes,retries,reason) "
        "SELECT job_id,'queued',datetime('now'),0,0,'confirmed_preview_oldest_first:'||media_track "
        "FROM temp.confirmed_pairs ORDER BY list_position;"
        // A job that has not started gets its snapshot rebuilt; the others are extended.
        "UPDATE temp.confirmed_pairs SET rebuild=1 WHERE EXISTS (SELECT 1 FROM jobs j "
        "WHERE j.id=confirmed_pairs.job_id AND j.started_at IS NULL AND j.current_file_id IS NULL);");
    cancel.check();
    rebuildConfirmedSnapshots(tx);
    cancel.check();
    extendConfirmedSnapshots(tx);
    cancel.check();
    // The parents of the rows written, checked for all of them at once (confirmQueuePreview
    // has SQLite's check per row off): every foreign key of the new jobs, and the job of
    // every snapshot row (whose file the statement writing it read from files).
    const std::int64_t orphans = queryIntLocked(
        "SELECT (SELECT count(*) FROM pragma_foreign_key_check('jobs') k WHERE k.rowid IN (SELECT j.rowid FROM jobs j "
        "JOIN temp.confirmed_pairs c ON c.job_id=j.id WHERE c.existed=0))"
        "+(SELECT count(*) FROM temp.confirmed_pairs c WHERE NOT EXISTS (SELECT 1 FROM jobs j WHERE j.id=c.job_id) "
        "AND EXISTS (SELECT 1 FROM job_files jf WHERE jf.job_id=c.job_id));");
    if (orphans != 0) throw StoreError::execute(std::string(kForeignKeyFailed));
    executeLocked("DROP TABLE temp.confirmed_pairs;");
}

void QueuePlanningStore::rebuildConfirmedSnapshots(Tx& tx) {
    requireOwnTransaction(tx);
    // The rows go in job by job, and so into every index of job_files that starts with the
    // job, but into job_files_file (by file id) at random places. When the rows written and
    // replaced outnumber the rows kept, that index is built again after the writes instead.
    const std::int64_t replaced = queryIntLocked(
        "SELECT count(*) FROM job_files WHERE job_id IN (SELECT job_id FROM temp.confirmed_pairs WHERE rebuild=1);");
    const std::int64_t written = queryIntLocked(
        "SELECT count(*) FROM temp.confirmed_pairs c JOIN files f ON f.media_track=c.media_track "
        "AND f.project_id=c.project_id WHERE c.rebuild=1;");
    const std::int64_t kept = queryIntLocked("SELECT count(*) FROM job_files;") - replaced;
    store_detail::TableIndexRebuild indexes(tx, "job_files", replaced + written > kept, "job_files_file");
    executeLocked(
        "DELETE FROM job_files WHERE job_id IN (SELECT job_id FROM temp.confirmed_pairs WHERE rebuild=1);");
    // The time of writing is read once: SQLite evaluates datetime('now') again for each row.
    const std::string now = [&] {
        Statement clock = prepare("SELECT datetime('now');");
        return clock.step() ? clock.text(0) : std::string();
    }();
    // Companion and system files never enter a snapshot unless the manager included them.
    Statement insert = prepare(
        "INSERT INTO job_files(job_id,file_id,included,queue_order,snapshot_reason,created_at,media_track) "
        "SELECT c.job_id,f.id,f.included,"
        "ROW_NUMBER() OVER (PARTITION BY c.list_position ORDER BY f.display_path,f.id),"
        "COALESCE(f.exclusion_reason,'confirmed_inventory_snapshot'),?2,c.media_track "
        "FROM temp.confirmed_pairs c JOIN files f ON f.media_track=c.media_track AND f.project_id=c.project_id "
        "WHERE c.rebuild=1 AND NOT (f.included=0 AND f.exclusion_reason IS NOT NULL "
        "AND substr(f.exclusion_reason,1,length(?1))=?1);");
    insert.bindText(1, kServiceFilePrefix).bindText(2, now);
    insert.run();
    indexes.restore(kConfirmationCacheKiB, kConfirmationCacheKiB);
    store_detail::markEveryJobChanged(connection());
}

void QueuePlanningStore::extendConfirmedSnapshots(Tx& tx) {
    requireOwnTransaction(tx);
    executeLocked(
        "UPDATE temp.confirmed_pairs SET last_order=(SELECT COALESCE(max(jf.queue_order),0) FROM job_files jf "
        "WHERE jf.job_id=confirmed_pairs.job_id) WHERE rebuild=0;"
        "INSERT OR IGNORE INTO job_files(job_id,file_id,included,queue_order,snapshot_reason,created_at,media_track) "
        "SELECT c.job_id,f.id,1,c.last_order+ROW_NUMBER() OVER (PARTITION BY c.list_position "
        "ORDER BY f.display_path,f.id),'manager_confirmed_format_extension',datetime('now'),c.media_track "
        "FROM temp.confirmed_pairs c JOIN files f ON f.media_track=c.media_track AND f.project_id=c.project_id "
        "AND f.included=1 WHERE c.rebuild=0 "
        "AND NOT EXISTS (SELECT 1 FROM job_files jf WHERE jf.job_id=c.job_id AND jf.file_id=f.id);"
        // The file being transferred stays in even when the inventory now excludes it.
        "UPDATE job_files SET included=0,snapshot_reason='manager_confirmed_inventory_exclusion' "
        "WHERE job_id IN (SELECT job_id FROM temp.confirmed_pairs WHERE rebuild=0) AND included=1 "
        "AND file_id<>COALESCE((SELECT current_file_id FROM jobs WHERE id=job_files.job_id),'') "
        "AND EXISTS (SELECT 1 FROM files f WHERE f.id=job_files.file_id AND f.included=0 "
        "AND f.verification_state<>'verified');"
        "UPDATE jobs SET expected_remaining_bytes=(SELECT COALESCE(sum(f.size),0) FROM job_files jf "
        "JOIN files f ON f.id=jf.file_id WHERE jf.job_id=jobs.id AND jf.included=1 "
        "AND f.verification_state<>'verified'),size_snapshot_at=datetime('now'),updated_at=datetime('now') "
        "WHERE id IN (SELECT job_id FROM temp.confirmed_pairs WHERE rebuild=0);");
    store_detail::markEveryJobChanged(connection());
}

void QueuePlanningStore::snapshotJobFiles(Tx& tx, const std::string& jobID, const std::string& projectID,
                                          MediaTrack track) {
    requireOwnTransaction(tx);
    const std::string_view trackRaw = rawValue(track);
    bool notStarted = false;
    {
        Statement check =
            prepare("SELECT count(*) FROM jobs WHERE id=?1 AND started_at IS NULL AND current_file_id IS NULL;");
        check.bindText(1, jobID);
        notStarted = check.step() && check.int64(0) == 1;
    }
    if (notStarted) {
        Statement clear = prepare("DELETE FROM job_files WHERE job_id=?1;");
        clear.bindText(1, jobID);
        clear.run();
        // Companion and system files never enter a snapshot unless the manager included them.
        Statement insert = prepare(
            "INSERT INTO job_files(job_id,file_id,included,queue_order,snapshot_reason,created_at,media_track) "
            "SELECT ?1,f.id,f.included,ROW_NUMBER() OVER (ORDER BY f.display_path,f.id),"
            "COALESCE(f.exclusion_reason,'confirmed_inventory_snapshot'),datetime('now'),?3 "
            "FROM files f WHERE f.project_id=?2 AND f.media_track=?3 "
            "AND NOT (f.included=0 AND f.exclusion_reason IS NOT NULL "
            "AND substr(f.exclusion_reason,1,length(?4))=?4);");
        insert.bindText(1, jobID).bindText(2, projectID).bindText(3, trackRaw).bindText(4, kServiceFilePrefix);
        insert.run();
        store_detail::markJobChanged(connection(), jobID);
        return;
    }

    std::int64_t lastOrder = 0;
    {
        Statement last = prepare("SELECT COALESCE(max(queue_order),0) FROM job_files WHERE job_id=?1;");
        last.bindText(1, jobID);
        if (last.step()) lastOrder = last.int64(0);
    }
    {
        Statement add = prepare(
            "INSERT OR IGNORE INTO job_files(job_id,file_id,included,queue_order,snapshot_reason,created_at,media_track) "
            "SELECT ?1,f.id,1,?4+ROW_NUMBER() OVER (ORDER BY f.display_path,f.id),'manager_confirmed_format_extension',"
            "datetime('now'),?3 FROM files f WHERE f.project_id=?2 AND f.media_track=?3 AND f.included=1 "
            "AND NOT EXISTS (SELECT 1 FROM job_files jf WHERE jf.job_id=?1 AND jf.file_id=f.id);");
        add.bindText(1, jobID).bindText(2, projectID).bindText(3, trackRaw).bindInt(4, lastOrder);
        add.run();
    }
    {
        // The file being transferred stays in even when the inventory now excludes it.
        Statement withdraw = prepare(
            "UPDATE job_files SET included=0,snapshot_reason='manager_confirmed_inventory_exclusion' "
            "WHERE job_id=?1 AND included=1 "
            "AND file_id<>COALESCE((SELECT current_file_id FROM jobs WHERE id=?1),'') "
            "AND EXISTS (SELECT 1 FROM files f WHERE f.id=job_files.file_id AND f.included=0 "
            "AND f.verification_state<>'verified');");
        withdraw.bindText(1, jobID);
        withdraw.run();
    }
    store_detail::markJobChanged(connection(), jobID);
    Statement size = prepare(
        "UPDATE jobs SET expected_remaining_bytes=(SELECT COALESCE(sum(f.size),0) FROM job_files jf "
        "JOIN files f ON f.id=jf.file_id WHERE jf.job_id=?1 AND jf.included=1 AND f.verification_state<>'verified'),"
        "size_snapshot_at=datetime('now'),updated_at=datetime('now') WHERE id=?1;");
    size.bindText(1, jobID);
    size.run();
}

// ---- Authorisation --------------------------------------------------------------------------

bool QueuePlanningStore::isQueueStartAuthorized() {
    {
        OperationLock lock(*this);
        if (queryIntLocked("SELECT count(*) FROM jobs;") == 0) return false;
    }
    // A stored report that cannot be read does not authorise anything.
    std::optional<AcceptanceReport> report;
    try {
        report = store_detail::wholeStore(*this).loadAcceptanceReport();
    } catch (...) {
        if (isDecodingError(std::current_exception())) return false;
        throw;
    }
    if (!report || report->result != AcceptanceReport::kPassed) return false;
    OperationLock lock(*this);
    return queryIntLocked(
               "SELECT count(*) FROM audit_log WHERE actor='manager' "
               "AND event_type IN ('queue_preview_confirmed','mass_queue_authorized') "
               "AND json_extract(details_json,'$.autoStart')=0 AND json_extract(details_json,'$.cloudMutation')=0;") > 0;
}

// ---- Oldest-first enqueue on the legacy destination -----------------------------------------

void QueuePlanningStore::enqueueProjectsOldestFirst(const std::vector<InventoryRow>& rows) {
    inImmediateTransaction([&](Tx& tx) { insertJobsOldestFirst(tx, rows); });
}

void QueuePlanningStore::insertJobsOldestFirst(Tx& tx, const std::vector<InventoryRow>& rows) {
    requireOwnTransaction(tx);
    std::vector<const InventoryRow*> kept;
    for (const auto& row : rows) {
        if (row.cloudFiles >= 1 && row.status != kUnmappedStatus) kept.push_back(&row);
    }
    if (kept.empty()) return;
    // The jobs go to the newest legacy destination; without one nothing can be queued.
    if (queryIntLocked("SELECT count(*) FROM destinations;") == 0) {
        throw QueuePreparationError(QueuePreparationError::Kind::destinationMissing);
    }
    std::int64_t position = 0;
    for (const InventoryRow* row : kept) {
        ++position;
        const std::string jobID = jobIdentifier(row->id, MediaTrack::video);
        {
            Statement insert = prepare(
                "INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,current_file_id,"
                "current_chunk,recovery_decision,retry_after,started_at,paused_at,completed_at,updated_at) "
                "SELECT ?1,?2,d.id,?3,0,'queued',NULL,NULL,NULL,NULL,NULL,NULL,NULL,datetime('now') "
                "FROM destinations d WHERE 1 ORDER BY d.last_seen_at DESC LIMIT 1 "
                "ON CONFLICT(id) DO UPDATE SET queue_position=excluded.queue_position,updated_at=excluded.updated_at;");
            insert.bindText(1, jobID).bindText(2, row->id).bindInt(3, position);
            insert.run();
        }
        {
            Statement history = prepare(
                "INSERT INTO job_history(job_id,event,timestamp,bytes,retries,reason) "
                "VALUES(?1,'queued',datetime('now'),0,0,'oldest_first');");
            history.bindText(1, jobID);
            history.run();
        }
        snapshotJobFiles(tx, jobID, row->id, MediaTrack::video);
    }
}

// ---- Projects the company catalog already holds ---------------------------------------------

void QueuePlanningStore::refreshCatalogCoveredProjects() {
    OperationLock lock(*this);
    std::map<std::string, std::vector<CatalogCoverage::Entry>> copies;
    {
        Statement catalog = prepare(
            "SELECT cp.volume_uuid,k.sticker_number,cp.match_key,cp.file_count,cp.total_bytes "
            "FROM catalog_known_projects cp JOIN catalog_known_volumes k ON k.volume_uuid=cp.volume_uuid AND k.retired=0 "
            "ORDER BY cp.volume_uuid,cp.name;");
        while (catalog.step()) {
            copies[catalog.text(2)].push_back(
                CatalogCoverage::Entry{catalog.text(0), catalog.optionalText(1), catalog.int64(3), catalog.int64(4)});
        }
    }
    std::vector<CatalogCoveredProject> covered;
    if (!copies.empty()) {
        Statement local = prepare(
            "SELECT p.id,p.title,COALESCE(p.archive_folder_name,''),f.media_track,count(*),COALESCE(sum(f.size),0) "
            "FROM projects p JOIN files f ON f.project_id=p.id WHERE f.included=1 GROUP BY p.id,f.media_track;");
        while (local.step()) {
            const auto track = mediaTrackFromRaw(local.text(3));
            if (!track) continue;
            std::vector<CatalogCoverage::Entry> candidates;
            for (const std::string& name : {local.text(1), local.text(2)}) {
                if (name.empty()) continue;
                const auto found = copies.find(catalogMatchKey(name));
                if (found != copies.end()) candidates.insert(candidates.end(), found->second.begin(), found->second.end());
            }
            if (const auto copy = firstCatalogProjectCopy(candidates, *track, local.int64(4), local.int64(5))) {
                covered.push_back(CatalogCoveredProject{local.text(0), *track, copy->volumeUUID, copy->sticker});
            }
        }
    }
    runTransaction([&](Tx& tx) { writeCatalogCoveredProjects(tx, covered); });
}

void QueuePlanningStore::writeCatalogCoveredProjects(Tx& tx, const std::vector<CatalogCoveredProject>& rows) {
    requireOwnTransaction(tx);
    executeLocked("DELETE FROM catalog_covered_projects;");
    Statement insert = prepare(
        "INSERT OR REPLACE INTO catalog_covered_projects(project_id,media_track,volume_uuid,sticker_number) "
        "VALUES(?1,?2,?3,?4);");
    for (const auto& row : rows) {
        insert.reset();
        insert.bindText(1, row.projectID)
            .bindText(2, rawValue(row.mediaTrack))
            .bindText(3, row.volumeUUID)
            .bindText(4, row.stickerNumber);
        insert.run();
    }
    store_detail::markUnlistedFilesChanged(connection());
}

#undef VANDREL_ELIGIBLE_FILE
#undef VANDREL_EXCLUSION_REASON

}  // namespace vandrel
