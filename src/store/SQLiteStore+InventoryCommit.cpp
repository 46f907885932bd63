// The inventory commit: in the caller's one transaction a staged session becomes the
// database's picture of the cloud. Nothing here deletes a project, source or file row:
// what left the cloud stays recorded, excluded and marked missing.
//
// The steps, in order:
//  1. projects: upserts and their "inventory_summary" audit rows;
//  2. project renames (after 1, so the new project's row exists when the old disk folder
//     name is carried over; before 5, which rewrites each file's project);
//  3. every file excluded as not found, every source missing;
//  4. sources, then 5. files, upserted from the staging (a file stays verified while its
//     rev and content hash are those verified);
//  6. local statuses that no longer hold are cleared;
//  7. content shared between projects is held back for review, judged only among files
//     that are listed (included) or verified;
//  8. completion: overlap figures, stale flag cleared, session completed, the staging rows
//     and cursors of older completed sessions purged;
//  9. failed jobs whose file was replaced by an identical copy move onto that copy, with
//     this session's listing as the reference.
//
// Every statement is set-based over the session's staging or the files table; values are
// bound.
#include <algorithm>
#include <string>
#include <vector>

#include "store/BulkWriteTuning.h"
#include "store/SQLiteStore.h"
#include "store/Schema.h"
#include "store/JobChanges.h"
#include "support/Json.h"

namespace vandrel {

namespace {

constexpr std::string_view kVerifiedHere = "('already_present_verified','already_present_elsewhere_verified')";

// A file that takes part in the duplicate rule: listed now, or verified.
constexpr std::string_view kCountsForDuplicates = "(included=1 OR verification_state='verified')";

const std::vector<std::string>& duplicateStatements() {
    static const std::vector<std::string> statements = [] {
        const std::string verifiedHere(kVerifiedHere);
        const std::string counts(kCountsForDuplicates);
        return std::vector<std::string>{
            // Content in more than one project among all files first: the content index
            // alone answers it, and only those few keys are judged by the rule's own rows.
            "DROP TABLE IF EXISTS temp.inventory_duplicate_candidates;",
            "CREATE TEMP TABLE inventory_duplicate_candidates AS SELECT content_hash,size FROM files "
            "WHERE content_hash!='' GROUP BY content_hash,size HAVING min(project_id)!=max(project_id);",
            "DROP TABLE IF EXISTS temp.inventory_duplicate_keys;",
            // CROSS JOIN keeps the few candidates outside: left to itself SQLite walks every
            // file in content order and reads each row for its inclusion (seconds at 1,000,000).
            "CREATE TEMP TABLE inventory_duplicate_keys AS SELECT f.content_hash,f.size "
            "FROM temp.inventory_duplicate_candidates c CROSS JOIN files f ON f.content_hash=c.content_hash "
            "AND f.size=c.size WHERE " + counts +
                " GROUP BY f.content_hash,f.size HAVING min(f.project_id)!=max(f.project_id);",
            "DROP TABLE temp.inventory_duplicate_candidates;",
            "CREATE INDEX temp.inventory_duplicate_keys_lookup ON inventory_duplicate_keys(content_hash,size);",
            "DROP TABLE IF EXISTS temp.inventory_duplicate_copies;",
            "CREATE TEMP TABLE inventory_duplicate_copies AS SELECT f.id,f.project_id,f.canonical_path,f.display_path,"
            "f.content_hash,f.size FROM inventory_duplicate_keys k CROSS JOIN files f ON f.content_hash=k.content_hash "
            "AND f.size=k.size WHERE f.content_hash!='' AND (f.included=1 OR f.verification_state='verified');",
            "CREATE INDEX temp.inventory_duplicate_copies_lookup ON inventory_duplicate_copies(content_hash,size);",
            "DROP TABLE IF EXISTS temp.inventory_duplicate_matches;",
            // Per candidate, the smallest display path among its earlier copies (smaller
            // canonical path) in other projects.
            "CREATE TEMP TABLE inventory_duplicate_matches AS SELECT c.id AS file_id,min(e.display_path) AS path "
            "FROM inventory_duplicate_copies c JOIN inventory_duplicate_copies e ON e.content_hash=c.content_hash "
            "AND e.size=c.size AND e.project_id!=c.project_id AND e.canonical_path<c.canonical_path GROUP BY c.id;",
            "UPDATE files SET duplicate_of_path=(SELECT m.path FROM temp.inventory_duplicate_matches m "
            "WHERE m.file_id=files.id) WHERE id IN (SELECT file_id FROM temp.inventory_duplicate_matches) "
            "AND verification_state!='verified' AND COALESCE(local_status,'') NOT IN " + verifiedHere + ";",
            "DROP TABLE temp.inventory_duplicate_keys;",
            "DROP TABLE temp.inventory_duplicate_copies;",
            "DROP TABLE temp.inventory_duplicate_matches;",
            // An operator's explicit inclusion wins over the rule.
            "UPDATE files SET included=0,exclusion_reason='" + std::string(SQLiteStore::kDuplicateExclusionPrefix) +
                "'||duplicate_of_path,local_status='duplicate_review' WHERE duplicate_of_path IS NOT NULL "
                "AND verification_state!='verified' AND COALESCE(local_status,'') NOT IN " + verifiedHere +
                " AND NOT EXISTS(SELECT 1 FROM file_queue_overrides o WHERE o.file_id=files.id AND o.included=1);",
            // Queue snapshots follow, except the file a job is working on.
            "UPDATE job_files SET included=0,snapshot_reason=(SELECT f.exclusion_reason FROM files f "
            "WHERE f.id=job_files.file_id) WHERE included=1 AND file_id IN (SELECT id FROM files "
            "WHERE local_status='duplicate_review' AND included=0 AND verification_state!='verified') "
            "AND NOT EXISTS(SELECT 1 FROM jobs j WHERE j.id=job_files.job_id AND j.current_file_id=job_files.file_id);",
        };
    }();
    return statements;
}

// The commit walks the files table and its indexes in orders that do not match one another
// (by id, by content, by project); with SQLite's default page cache of 2 MiB nearly every
// index page is read again from the operating system for each row. For the commit only,
// the connection's cache is this size (bounded, whatever the inventory's size), and then
// what it was before (store/BulkWriteTuning.h).
constexpr std::int64_t kInventoryCommitCacheKiB = 64 * 1024;

// A listing with more rows than the files table holds (the first inventory above all) is
// upserted without the table's own indexes, which are then built again from their stored
// definitions: one sort per index instead of a random B-tree insert per row and index.
//
// An index build sorts in memory up to the connection's cache size, so the cache is
// lowered to kIndexBuildCacheKiB while the builds run (the commit's cache comes back after
// them): what a build uses stays the same whatever the inventory's size.
constexpr std::int64_t kIndexBuildCacheKiB = 16 * 1024;

}  // namespace

std::vector<InventoryCloudSummary>
InventorySessionStore::loadInventoryProjectSummaries(const std::string& session) {
    OperationLock lock(*this);
    Statement select = prepare(
        "SELECT project_id,project_title,event_date,json_group_array(DISTINCT source_label),"
        "SUM(CASE WHEN included=1 THEN 1 ELSE 0 END),SUM(CASE WHEN included=1 THEN size ELSE 0 END) "
        "FROM inventory_staging_files WHERE session_id=?1 GROUP BY project_id "
        "ORDER BY COALESCE(event_date,'9999-12-31'),project_title COLLATE NOCASE;");
    select.bindText(1, session);
    std::vector<InventoryCloudSummary> summaries;
    while (select.step()) {
        InventoryCloudSummary summary;
        summary.projectID = select.text(0);
        summary.projectName = select.text(1);
        if (const auto date = select.optionalText(2)) summary.eventDate = parseTimestamp(*date);
        try {
            const json labels = jsonutil::parse(select.text(3));
            for (const json& label : labels) summary.sourceLabels.push_back(label.get<std::string>());
            std::sort(summary.sourceLabels.begin(), summary.sourceLabels.end());
        } catch (const std::exception&) {
            summary.sourceLabels.clear();
        }
        summary.includedFiles = select.integer(4);
        summary.includedBytes = select.int64(5);
        summaries.push_back(std::move(summary));
    }
    return summaries;
}

void InventorySessionStore::upsertInventoryProject(Tx& tx, const std::vector<InventoryRow>& rows) {
    requireOwnTransaction(tx);
    Statement project = tx.prepare(
        "INSERT INTO projects(id,event_date,fallback_date,fallback_reason,title,mapping_status,media_profile_id,"
        "local_folder,last_activity_at,last_verified_at,created_at,updated_at) VALUES(?1,?2,NULL,NULL,?3,?4,"
        "'video-raw-only',NULL,datetime('now'),NULL,datetime('now'),datetime('now')) ON CONFLICT(id) DO UPDATE SET "
        "event_date=excluded.event_date,title=excluded.title,mapping_status=excluded.mapping_status,"
        "last_activity_at=excluded.last_activity_at,updated_at=excluded.updated_at;");
    Statement audit = tx.prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'system','inventory_summary','project',?1,json_object('cloudFiles',?2,"
        "'cloudBytes',?3,'localFiles',?4,'localBytes',?5,'sources',json(?6)));");
    for (const InventoryRow& row : rows) {
        project.bindText(1, row.id)
            .bindText(2, row.eventDate ? std::optional<std::string>(formatIso8601(*row.eventDate)) : std::nullopt)
            .bindText(3, row.projectName)
            .bindText(4, row.status);
        project.run();
        project.reset();
        std::string sources = "[]";
        try {
            sources = jsonutil::sortedCompact(json(row.sourceLabels));
        } catch (const JsonError&) {
            // A label that is not UTF-8 text: the entry lists no sources.
        }
        audit.bindText(1, row.id)
            .bindInt(2, row.cloudFiles)
            .bindInt(3, row.cloudBytes)
            .bindInt(4, row.localFiles)
            .bindInt(5, row.localBytes)
            .bindText(6, sources);
        audit.run();
        audit.reset();
    }
    if (!rows.empty()) store_detail::markUnlistedFilesChanged(connection());  // a mapping may have changed
}

void InventorySessionStore::upsertProject(const std::vector<InventoryRow>& rows) {
    inImmediateTransaction([&](Tx& tx) { upsertInventoryProject(tx, rows); });
}

void InventorySessionStore::commitInventorySession(Tx& tx, const std::string& session,
                                                   const std::vector<InventoryRow>& rows,
                                                   std::int64_t overlapFiles, std::int64_t overlapBytes) {
    requireOwnTransaction(tx);
    const store_detail::ScopedPageCache cache(tx, kInventoryCommitCacheKiB);
    auto runForSession = [&](std::string_view sql) {
        Statement statement = tx.prepare(sql);
        statement.bindText(1, session);
        statement.run();
    };

    upsertInventoryProject(tx, rows);
    detectProjectRenames(tx, session);

    // Files not listed are excluded; a listed file takes its inclusion from the staging
    // below (its staged row's identity key is its id), so it is not rewritten twice.
    {
        Statement exclude = tx.prepare(
            "UPDATE files SET included=0,exclusion_reason=?1 WHERE (included!=0 OR exclusion_reason IS NOT ?1) "
            "AND NOT EXISTS(SELECT 1 FROM inventory_staging_files s WHERE s.session_id=?2 AND s.identity_key=files.id);");
        exclude.bindText(1, kMissingFromScanReason).bindText(2, session);
        exclude.run();
    }
    tx.execute("UPDATE sources SET missing=1;");
    runForSession(
        "INSERT INTO sources(id,project_id,root_kind,namespace_id,dropbox_id,canonical_path,display_path,rev,etag,"
        "operator_name,role,missing,last_activity_at) SELECT source_id,project_id,min(source_label),NULL,NULL,"
        "min(lower(source_root)),min(source_root),NULL,NULL,NULL,NULL,0,datetime('now') FROM inventory_staging_files "
        "WHERE session_id=?1 GROUP BY source_id ON CONFLICT(id) DO UPDATE SET canonical_path=excluded.canonical_path,"
        "display_path=excluded.display_path,root_kind=excluded.root_kind,missing=0,"
        "last_activity_at=excluded.last_activity_at;");
    const bool listingOutgrowsFiles = [&] {
        // Counting stops at the staged count: a small listing never walks a large table.
        const std::int64_t staged = loadInventorySessionCountersLocked(session).insertedFiles;
        Statement filesUpToStaged = tx.prepare("SELECT count(*) FROM (SELECT 1 FROM files LIMIT ?1);");
        filesUpToStaged.bindInt(1, staged);
        return filesUpToStaged.step() && filesUpToStaged.int64(0) < staged;
    }();
    store_detail::TableIndexRebuild indexes(tx, "files", listingOutgrowsFiles);
    runForSession(
        "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
        "local_relative_path,included,exclusion_reason,verification_state,verified_rev,verified_at,ffprobe_json,"
        "media_track) SELECT dropbox_id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,"
        "size,relative_path,included,exclusion_reason,'discovered',NULL,NULL,NULL,COALESCE(media_track,'video') "
        "FROM inventory_staging_files WHERE session_id=?1 ON CONFLICT(id) DO UPDATE SET project_id=excluded.project_id,"
        "source_id=excluded.source_id,canonical_path=excluded.canonical_path,display_path=excluded.display_path,"
        "rev=excluded.rev,content_hash=excluded.content_hash,size=excluded.size,"
        "local_relative_path=excluded.local_relative_path,included=excluded.included,"
        "exclusion_reason=excluded.exclusion_reason,media_track=excluded.media_track,"
        "verification_state=CASE WHEN files.verified_rev=excluded.rev AND files.local_hash=excluded.content_hash "
        "THEN files.verification_state ELSE 'discovered' END,"
        "verified_rev=CASE WHEN files.verified_rev=excluded.rev AND files.local_hash=excluded.content_hash "
        "THEN files.verified_rev END,"
        "verified_at=CASE WHEN files.verified_rev=excluded.rev AND files.local_hash=excluded.content_hash "
        "THEN files.verified_at END "
        // A row that would stay as it is is not rewritten (nor are its index entries).
        "WHERE files.project_id IS NOT excluded.project_id OR files.source_id IS NOT excluded.source_id "
        "OR files.canonical_path IS NOT excluded.canonical_path OR files.display_path IS NOT excluded.display_path "
        "OR files.rev IS NOT excluded.rev OR files.content_hash IS NOT excluded.content_hash "
        "OR files.size IS NOT excluded.size OR files.local_relative_path IS NOT excluded.local_relative_path "
        "OR files.included IS NOT excluded.included OR files.exclusion_reason IS NOT excluded.exclusion_reason "
        "OR files.media_track IS NOT excluded.media_track "
        "OR (NOT COALESCE(files.verified_rev=excluded.rev AND files.local_hash=excluded.content_hash,0) "
        "AND (files.verification_state!='discovered' OR files.verified_rev IS NOT NULL "
        "OR files.verified_at IS NOT NULL));");
    indexes.restore(kIndexBuildCacheKiB, kInventoryCommitCacheKiB);

    // An already-present status holds only with the verified state; a duplicate path only
    // where it names the verified local copy; a duplicate hold only until it is judged
    // again below.
    tx.execute("UPDATE files SET local_status='needs_download',duplicate_of_path=NULL "
               "WHERE verification_state!='verified' AND COALESCE(local_status,'') IN " +
               std::string(kVerifiedHere) + ";");
    tx.execute("UPDATE files SET duplicate_of_path=NULL WHERE duplicate_of_path IS NOT NULL "
               "AND COALESCE(local_status,'') NOT IN " + std::string(kVerifiedHere) + ";");
    tx.execute("UPDATE files SET local_status='needs_download' WHERE local_status='duplicate_review' "
               "AND verification_state!='verified';");
    for (const std::string& sql : duplicateStatements()) tx.execute(sql);
    store_detail::markEveryJobChanged(connection());

    {
        Statement overlap = tx.prepare(
            "INSERT INTO app_settings(key,value_json,updated_at) VALUES('inventory_overlap_dedupe',"
            "json_object('files',?1,'bytes',?2),datetime('now')) ON CONFLICT(key) DO UPDATE SET "
            "value_json=excluded.value_json,updated_at=excluded.updated_at;");
        overlap.bindInt(1, overlapFiles).bindInt(2, overlapBytes);
        overlap.run();
    }
    tx.execute("DELETE FROM app_settings WHERE key='inventory_configuration_stale';");
    runForSession("UPDATE inventory_ingest_sessions SET state='completed',updated_at=datetime('now') WHERE id=?1;");
    // Older completed sessions lose their rows and, with them, their cursors: a cursor
    // without the rows it ended on cannot serve a later inventory.
    runForSession(
        "DELETE FROM inventory_staging_files WHERE session_id IN (SELECT id FROM inventory_ingest_sessions "
        "WHERE state='completed' AND id!=?1);");
    runForSession(
        "DELETE FROM inventory_cursors WHERE session_id IN (SELECT id FROM inventory_ingest_sessions "
        "WHERE state='completed' AND id!=?1);");

    // The rebind reads its reference session from a constant expression; the id is bound
    // into a temporary table for it.
    tx.execute("DROP TABLE IF EXISTS temp.inventory_commit_reference;"
               "CREATE TEMP TABLE inventory_commit_reference(id TEXT);");
    runForSession("INSERT INTO temp.inventory_commit_reference(id) VALUES(?1);");
    static const std::string rebind =
        schema::exactContentSuccessorRebindSql("(SELECT id FROM temp.inventory_commit_reference)");
    tx.execute(rebind);
    tx.execute("DROP TABLE temp.inventory_commit_reference;");
}

}  // namespace vandrel
