// The exact-content successor rebind. A job that failed because its current cloud file
// was replaced (a revision conflict) and whose old file is gone from the reference listing
// is moved onto the one staged file that carries exactly the same content under the same
// name in the same project, source and track. With two or more such files the job is left
// alone. Nothing on disk or in the cloud is touched.
#include <string>

#include "store/Schema.h"

namespace vandrel::schema {

namespace {

// %REFERENCE% stands for the reference session expression.
constexpr const char* kRebind = R"sql(
DROP TABLE IF EXISTS temp.exact_content_remote_successors;
CREATE TEMP TABLE exact_content_remote_successors AS
WITH reference AS (
  SELECT %REFERENCE% AS id
),
failed AS (
  SELECT j.id AS job_id,
    f.id AS old_file_id,
    f.dropbox_id AS old_dropbox_id,
    f.rev AS old_rev,
    f.display_path AS old_display_path,
    jf.queue_order AS queue_order,
    f.media_track AS media_track,
    f.project_id AS project_id,
    f.source_id AS source_id,
    f.size AS size,
    f.content_hash AS content_hash,
    lower(substr(f.display_path,
      length(rtrim(f.display_path,replace(f.display_path,'/','')))+1)) AS old_name
  FROM jobs j
  JOIN job_files jf ON jf.job_id=j.id AND jf.file_id=j.current_file_id AND jf.included=1
  JOIN files f ON f.id=j.current_file_id
  WHERE j.state='failed_needs_attention'
    AND f.verification_state='failed_needs_attention'
    AND f.size>0
    AND length(f.content_hash)=64
    AND (
      instr(lower(COALESCE(j.recovery_decision,'')),'conflict')>0
      OR instr(lower(COALESCE(j.recovery_decision,'')),'конфликт')>0
      OR EXISTS(
        SELECT 1 FROM (
          SELECT h.reason FROM job_history h
          WHERE h.job_id=j.id AND h.event='failed_needs_attention'
          ORDER BY h.id DESC LIMIT 1
        ) newest
        WHERE instr(lower(COALESCE(newest.reason,'')),'conflict')>0
           OR instr(lower(COALESCE(newest.reason,'')),'конфликт')>0
      )
    )
    AND (SELECT id FROM reference) IS NOT NULL
    AND NOT EXISTS(
      SELECT 1 FROM inventory_staging_files gone
      WHERE gone.session_id=(SELECT id FROM reference) AND gone.dropbox_id=f.dropbox_id
    )
),
candidates AS (
  SELECT failed.*,
    s.dropbox_id AS new_dropbox_id,
    s.rev AS new_rev,
    s.display_path AS new_display_path,
    s.relative_path AS new_relative_path
  -- The few failed jobs drive the join: the listing is searched per job, never walked whole.
  FROM failed
  CROSS JOIN inventory_staging_files s
    ON s.session_id=(SELECT id FROM reference)
   AND s.project_id=failed.project_id
   AND s.source_id=failed.source_id
   AND COALESCE(s.media_track,'video')=failed.media_track
   AND s.dropbox_id!=failed.old_dropbox_id
   AND s.included=1
   AND s.size=failed.size
   AND s.content_hash=failed.content_hash
   AND lower(substr(s.display_path,
         length(rtrim(s.display_path,replace(s.display_path,'/','')))+1))=failed.old_name
)
SELECT c.job_id AS job_id,
  c.old_file_id AS old_file_id,
  c.old_dropbox_id AS old_dropbox_id,
  c.old_rev AS old_rev,
  c.old_display_path AS old_display_path,
  c.queue_order AS queue_order,
  c.media_track AS media_track,
  c.new_dropbox_id AS new_file_id,
  c.new_dropbox_id AS new_dropbox_id,
  c.new_rev AS new_rev,
  c.new_display_path AS new_display_path,
  c.new_relative_path AS new_relative_path,
  c.size AS size,
  c.content_hash AS content_hash
FROM candidates c
WHERE (SELECT count(*) FROM candidates other WHERE other.job_id=c.job_id)=1
  AND EXISTS(SELECT 1 FROM files nf WHERE nf.id=c.new_dropbox_id)
  AND NOT EXISTS(
    SELECT 1 FROM job_files excluded_by_manager
    WHERE excluded_by_manager.job_id=c.job_id
      AND excluded_by_manager.file_id=c.new_dropbox_id
      AND excluded_by_manager.included=0
  );
INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json)
SELECT datetime('now'),'system','remote_identity_exact_content_rebound','job',r.job_id,
  json_object(
    'oldFileID',r.old_file_id,
    'oldDropboxID',r.old_dropbox_id,
    'oldRev',r.old_rev,
    'newFileID',r.new_file_id,
    'newDropboxID',r.new_dropbox_id,
    'newRev',r.new_rev,
    'size',r.size,
    'contentHash',r.content_hash,
    'exactContentIdentity',true,
    'ambiguous',false,
    'queueReset',false,
    'localBytesDeleted',0,
    'cloudMutation',false)
FROM temp.exact_content_remote_successors r;
INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason)
SELECT r.job_id,r.old_file_id,'remote_identity_exact_content_rebound',datetime('now'),
  COALESCE((SELECT t.durable_bytes FROM transfer_telemetry t WHERE t.file_id=r.old_file_id),0),
  0,
  json_object(
    'oldDropboxID',r.old_dropbox_id,
    'newDropboxID',r.new_dropbox_id,
    'oldRev',r.old_rev,
    'newRev',r.new_rev,
    'contentHash',r.content_hash,
    'queueReset',false,
    'cloudMutation',false)
FROM temp.exact_content_remote_successors r;
INSERT INTO job_files(job_id,file_id,included,queue_order,snapshot_reason,created_at,media_track)
SELECT r.job_id,r.new_file_id,1,r.queue_order,'exact_content_remote_successor',datetime('now'),
  r.media_track
FROM temp.exact_content_remote_successors r
WHERE 1
ON CONFLICT(job_id,file_id) DO UPDATE SET
  included=1,
  snapshot_reason='exact_content_remote_successor';
UPDATE job_files SET included=0,
  snapshot_reason='superseded_by_exact_content_remote_successor'
WHERE EXISTS(
  SELECT 1 FROM temp.exact_content_remote_successors r
  WHERE r.job_id=job_files.job_id AND r.old_file_id=job_files.file_id
);
UPDATE files SET included=0,
  exclusion_reason='Replaced by exact-content Dropbox successor',
  verification_state='superseded_exact_content',
  local_status='superseded_exact_content',
  duplicate_of_path=(
    SELECT r.new_display_path FROM temp.exact_content_remote_successors r
    WHERE r.old_file_id=files.id LIMIT 1)
WHERE id IN(SELECT old_file_id FROM temp.exact_content_remote_successors);
UPDATE transfer_telemetry SET inflight_bytes=0,
  rolling_bps=NULL,
  network_bps=NULL,
  durable_write_bps=NULL,
  retry_at=NULL,
  last_error=NULL,
  buffer_bytes=0,
  pipeline_phase='remote_identity_exact_content_rebound',
  updated_at=datetime('now')
WHERE file_id IN(SELECT old_file_id FROM temp.exact_content_remote_successors);
UPDATE jobs SET
  state=CASE WHEN EXISTS(
      SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id
      WHERE jf.job_id=jobs.id AND jf.included=1
        AND f.verification_state NOT IN('verified','verifying')
    ) THEN 'queued' ELSE 'verified' END,
  current_file_id=NULL,
  current_chunk=NULL,
  retry_after=NULL,
  paused_at=NULL,
  recovery_decision='exact_content_remote_successor_reconciled',
  completed_at=CASE WHEN EXISTS(
      SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id
      WHERE jf.job_id=jobs.id AND jf.included=1
        AND f.verification_state NOT IN('verified','verifying')
    ) THEN NULL ELSE datetime('now') END,
  expected_remaining_bytes=(
    SELECT COALESCE(SUM(f.size),0)
    FROM job_files jf JOIN files f ON f.id=jf.file_id
    WHERE jf.job_id=jobs.id AND jf.included=1
      AND f.verification_state NOT IN('verified','verifying')),
  updated_at=datetime('now')
WHERE id IN(SELECT job_id FROM temp.exact_content_remote_successors);
INSERT INTO app_settings(key,value_json,updated_at)
SELECT 'last_exact_content_remote_successor_reconciliation',
  json_object(
    'jobs',(SELECT count(*) FROM temp.exact_content_remote_successors),
    'queueReset',false,
    'localBytesDeleted',0,
    'cloudMutation',false),
  datetime('now')
WHERE (SELECT count(*) FROM temp.exact_content_remote_successors)>0
ON CONFLICT(key) DO UPDATE SET
  value_json=excluded.value_json,
  updated_at=excluded.updated_at;
DROP TABLE temp.exact_content_remote_successors;
)sql";

}  // namespace

// Builds one text of statements that share a temporary table. The CTEs pick the failed jobs and
// their matches once, and every later statement reads the stored result. The table is needed
// because the update of files overwrites the failed_needs_attention state that the selection
// tests, so a selection repeated for jobs would find nothing. The candidates are counted before
// the check for a file the manager excluded: a job with two matches, one of them excluded, is
// still left alone. The successor must also already have a row in files.
std::string exactContentSuccessorRebindSql(std::string_view referenceSession) {
    // The reference is spliced in as SQL text because it may be a whole subquery, which a bound
    // parameter cannot carry. Nothing is quoted here, so a literal session id has to arrive as a
    // finished SQL literal, and a subquery has to bring its own parentheses, as
    // kNewestCompletedInventorySession does.
    static constexpr std::string_view kPlaceholder = "%REFERENCE%";
    // The template compares lower-cased file names, cut out by trimming from the right every
    // character that is not a slash. For '/A/B/clip.mov' rtrim leaves '/A/B/', which is 5 long, so
    // substr from 6 gives 'clip.mov'. The WHERE 1 before ON CONFLICT must stay: without it SQLite
    // reads the ON after a SELECT's table as a join condition. That upsert also keeps the
    // queue_order of a successor already listed in the job, while a new row takes over the old
    // file's place.
    std::string sql = kRebind;
    // One search is enough: the marker occurs once, in the reference CTE, and the other conditions
    // read the id through that CTE. If the expression yields NULL, as when no session has
    // completed, the failed CTE is empty and the statements after it change no job.
    const std::size_t at = sql.find(kPlaceholder);
    // The marker here and the one in the template must stay identical. If they differ, find
    // returns npos and replace throws std::out_of_range, so a text that still holds the marker is
    // never returned.
    sql.replace(at, kPlaceholder.size(), referenceSession);
    // In the finished text the update of jobs must stay after those of job_files and files, since
    // it works out the state from the included rows they leave. With a verified file of 100 bytes
    // and an unverified successor of 200, the job becomes queued with 200 bytes remaining and no
    // completed_at. If the successor was already verified, the job becomes verified with 0
    // remaining.
    return sql;
}

}  // namespace vandrel::schema
