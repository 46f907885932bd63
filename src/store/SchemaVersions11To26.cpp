// Schema versions 11 to 26: archive disks and their indexed files, pending verifications,
// performance sampling, path overrides, the exact-content successor repair, the company
// catalog tables, volume replacements, project renames and later indexes.
// From version 20 on every object is created with IF NOT EXISTS.
#include <string>

#include "store/Schema.h"
#include "store/SqlText.h"

namespace vandrel::schema {

namespace {

// With foreign keys enforced, rows must arrive in the order volume, scan, file, match, since each
// refers to the one before. archive_volumes.last_scan_id has no foreign key, so a volume can be
// stored before its first scan. cloud_file_id has none either, so the schema does not tie a match
// to a row in files. A match points at the whole primary key of its local file: the same path on
// two volumes is two different files.
constexpr const char* kVersion11 = R"sql(
CREATE TABLE archive_volumes(
  volume_uuid TEXT PRIMARY KEY,
  display_name TEXT NOT NULL,
  sticker_number TEXT,
  mount_path TEXT NOT NULL,
  filesystem TEXT NOT NULL,
  first_seen_at TEXT NOT NULL,
  last_seen_at TEXT NOT NULL,
  last_scan_id TEXT,
  last_scan_completed_at TEXT
);
CREATE TABLE local_archive_scans(
  id TEXT PRIMARY KEY,
  volume_uuid TEXT NOT NULL,
  root_path TEXT NOT NULL,
  state TEXT NOT NULL,
  discovered_files INTEGER NOT NULL DEFAULT 0,
  discovered_bytes INTEGER NOT NULL DEFAULT 0,
  hashed_files INTEGER NOT NULL DEFAULT 0,
  matched_cloud_files INTEGER NOT NULL DEFAULT 0,
  started_at TEXT NOT NULL,
  completed_at TEXT,
  error_message TEXT,
  FOREIGN KEY(volume_uuid) REFERENCES archive_volumes(volume_uuid)
);
CREATE INDEX local_archive_scans_volume ON local_archive_scans(volume_uuid,started_at);
CREATE TABLE local_archive_files(
  volume_uuid TEXT NOT NULL,
  absolute_path TEXT NOT NULL,
  root_path TEXT NOT NULL,
  relative_path TEXT NOT NULL,
  top_level_folder TEXT NOT NULL,
  file_name TEXT NOT NULL,
  size INTEGER NOT NULL,
  modification_time REAL NOT NULL,
  content_hash TEXT,
  hash_size INTEGER,
  hash_modification_time REAL,
  present INTEGER NOT NULL DEFAULT 1,
  last_scan_id TEXT NOT NULL,
  first_seen_at TEXT NOT NULL,
  last_seen_at TEXT NOT NULL,
  PRIMARY KEY(volume_uuid,absolute_path),
  FOREIGN KEY(volume_uuid) REFERENCES archive_volumes(volume_uuid),
  FOREIGN KEY(last_scan_id) REFERENCES local_archive_scans(id)
) WITHOUT ROWID;
CREATE INDEX local_archive_files_name_size ON local_archive_files(volume_uuid,file_name,size,present);
CREATE INDEX local_archive_files_size ON local_archive_files(volume_uuid,size,present);
CREATE INDEX local_archive_files_hash ON local_archive_files(volume_uuid,content_hash,size,present);
CREATE INDEX local_archive_files_folder ON local_archive_files(volume_uuid,top_level_folder,present);
CREATE TABLE local_cloud_matches(
  cloud_file_id TEXT NOT NULL,
  volume_uuid TEXT NOT NULL,
  local_path TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  size INTEGER NOT NULL,
  match_kind TEXT NOT NULL,
  verified_at TEXT NOT NULL,
  PRIMARY KEY(cloud_file_id,volume_uuid,local_path),
  FOREIGN KEY(volume_uuid,local_path) REFERENCES local_archive_files(volume_uuid,absolute_path)
);
CREATE INDEX local_cloud_matches_cloud ON local_cloud_matches(cloud_file_id,verified_at);
CREATE INDEX local_cloud_matches_volume ON local_cloud_matches(volume_uuid,local_path);
)sql";

// The primary key allows one pending verification per file. Both indexes end in staged_at, so the
// rows of one track or volume in one state come out oldest first without a sort. SQLite adds a NOT
// NULL column only with a default that is not NULL, hence the DEFAULT 0. Version 17 writes
// buffer_bytes and pipeline_phase, so these columns must exist before it runs.
constexpr const char* kVersion12 = R"sql(
CREATE TABLE pending_verifications(
  file_id TEXT PRIMARY KEY,
  job_id TEXT NOT NULL,
  media_track TEXT NOT NULL,
  volume_uuid TEXT NOT NULL,
  partial_path TEXT NOT NULL,
  final_path TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending',
  attempts INTEGER NOT NULL DEFAULT 0,
  last_error TEXT,
  staged_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  FOREIGN KEY(file_id) REFERENCES files(id),
  FOREIGN KEY(job_id) REFERENCES jobs(id)
);
CREATE INDEX pending_verifications_track ON pending_verifications(media_track,state,staged_at);
CREATE INDEX pending_verifications_volume ON pending_verifications(volume_uuid,state,staged_at);
ALTER TABLE transfer_telemetry ADD COLUMN buffer_bytes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE transfer_telemetry ADD COLUMN buffer_capacity INTEGER NOT NULL DEFAULT 0;
ALTER TABLE transfer_telemetry ADD COLUMN pipeline_phase TEXT;
)sql";

// The speeds in transfer_telemetry may be NULL, which keeps no measurement apart from a measured
// 0; version 17 resets network_bps and durable_write_bps to NULL and so needs this version first.
// A bucket holds sums and counts, so samples can be added without the earlier ones: a sum of 300
// over 3 samples gives a mean of 100. A count of 0 has no mean, and a reader must not divide by
// it.
constexpr const char* kVersion13 = R"sql(
ALTER TABLE transfer_telemetry ADD COLUMN network_bps REAL;
ALTER TABLE transfer_telemetry ADD COLUMN network_sample_at TEXT;
ALTER TABLE transfer_telemetry ADD COLUMN durable_write_bps REAL;
ALTER TABLE transfer_telemetry ADD COLUMN durable_write_sample_at TEXT;
CREATE TABLE performance_buckets(
  media_track TEXT NOT NULL,
  bucket_start INTEGER NOT NULL,
  network_bps_sum REAL NOT NULL DEFAULT 0,
  network_samples INTEGER NOT NULL DEFAULT 0,
  durable_write_bps_sum REAL NOT NULL DEFAULT 0,
  durable_write_samples INTEGER NOT NULL DEFAULT 0,
  pipeline_phase TEXT,
  updated_at TEXT NOT NULL,
  PRIMARY KEY(media_track,bucket_start)
);
CREATE INDEX performance_buckets_updated ON performance_buckets(media_track,bucket_start);
)sql";

// Buckets written before this version read 0 in both columns, the same as buckets in which nothing
// was counted, so a 0 in an old bucket proves nothing.
constexpr const char* kVersion14 = R"sql(
ALTER TABLE performance_buckets ADD COLUMN hash_active_samples INTEGER NOT NULL DEFAULT 0;
ALTER TABLE performance_buckets ADD COLUMN retry_active_samples INTEGER NOT NULL DEFAULT 0;
)sql";

// ADD COLUMN has no IF NOT EXISTS in SQLite: a second run stops at the first statement with a
// duplicate column, so the version must be recorded as done together with its effect.
constexpr const char* kVersion15 = R"sql(
ALTER TABLE transfer_telemetry ADD COLUMN stream_tail_bytes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE transfer_telemetry ADD COLUMN ram_reserved_bytes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE transfer_telemetry ADD COLUMN ram_budget_bytes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE transfer_telemetry ADD COLUMN ram_peak_reserved_bytes INTEGER NOT NULL DEFAULT 0;
)sql";

// A file has at most one override, so a changed path has to update the row. ON DELETE CASCADE
// removes the override with its file where foreign keys are enforced; the reference in
// pending_verifications has no such clause and blocks the deletion instead.
constexpr const char* kVersion16 = R"sql(
CREATE TABLE local_path_overrides(
  file_id TEXT PRIMARY KEY,
  relative_path TEXT NOT NULL,
  expected_path TEXT NOT NULL,
  actual_path TEXT NOT NULL,
  reason TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  FOREIGN KEY(file_id) REFERENCES files(id) ON DELETE CASCADE
);
)sql";

// Version 17 is the exact-content successor rebind against the newest completed inventory.

constexpr const char* kVersion18Tables = R"sql(
CREATE TABLE catalog_sync_settings(
  id INTEGER PRIMARY KEY CHECK(id=1),
  enabled INTEGER NOT NULL DEFAULT 0,
  server_url TEXT NOT NULL DEFAULT %SERVER_URL%,
  device_id TEXT,
  disabled_reason TEXT,
  updated_at TEXT NOT NULL
);
CREATE TABLE catalog_sync_checkpoints(
  volume_uuid TEXT PRIMARY KEY,
  manifest_sha256 TEXT NOT NULL,
  remote_version INTEGER NOT NULL,
  synced_at TEXT NOT NULL
);
CREATE TABLE catalog_sync_outbox(
  idempotency_key TEXT PRIMARY KEY,
  volume_uuid TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  payload_sha256 TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending',
  attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt_at TEXT,
  last_error_code TEXT,
  remote_version INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  CHECK(state IN('pending','sending','acked','blocked')),
  CHECK(length(payload_sha256)=64)
);
CREATE INDEX catalog_sync_outbox_ready ON catalog_sync_outbox(state,next_attempt_at,created_at);
CREATE TABLE catalog_sync_history(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  event TEXT NOT NULL,
  volume_uuid TEXT,
  idempotency_key TEXT,
  records INTEGER NOT NULL DEFAULT 0,
  error_code TEXT,
  details_json TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL
);
CREATE INDEX catalog_sync_history_created ON catalog_sync_history(created_at DESC,id DESC);
INSERT INTO catalog_sync_settings(id,enabled,server_url,device_id,disabled_reason,updated_at)
VALUES(1,0,%SERVER_URL%,NULL,'Требуется явное подключение устройства',datetime('now'))
ON CONFLICT(id) DO NOTHING;
)sql";

// The unique key covers both volumes and the new root: replacing A by B at root X is stored once,
// while A by B at root Y is a separate row. Replacing a volume by itself is refused by the first
// CHECK. A new value of state needs a rebuilt table, since SQLite cannot alter a CHECK in place.
constexpr const char* kVersion19 = R"sql(
CREATE TABLE archive_volume_replacements(
  id TEXT PRIMARY KEY,
  media_track TEXT NOT NULL,
  old_volume_uuid TEXT NOT NULL,
  new_volume_uuid TEXT NOT NULL,
  old_root TEXT NOT NULL,
  new_root TEXT NOT NULL,
  sticker_number TEXT,
  verified_scan_id TEXT NOT NULL,
  migrated_jobs INTEGER NOT NULL,
  blocked_jobs INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'completed',
  created_at TEXT NOT NULL,
  CHECK(old_volume_uuid!=new_volume_uuid),
  CHECK(state IN('completed','superseded')),
  UNIQUE(old_volume_uuid,new_volume_uuid,new_root),
  FOREIGN KEY(old_volume_uuid) REFERENCES archive_volumes(volume_uuid),
  FOREIGN KEY(new_volume_uuid) REFERENCES archive_volumes(volume_uuid),
  FOREIGN KEY(verified_scan_id) REFERENCES local_archive_scans(id)
);
CREATE INDEX archive_volume_replacements_old
  ON archive_volume_replacements(old_volume_uuid,created_at DESC);
CREATE INDEX archive_volume_replacements_new
  ON archive_volume_replacements(new_volume_uuid,created_at DESC);
)sql";

// The quick check of a disk compares file names without regard to case.
constexpr const char* kVersion20 = R"sql(
CREATE INDEX IF NOT EXISTS local_archive_files_name_nocase_size
  ON local_archive_files(volume_uuid,file_name COLLATE NOCASE,size,present);
)sql";

// There is no foreign key to archive_volumes, so a disk this computer has never seen can be listed
// here.
constexpr const char* kVersion21 = R"sql(
CREATE TABLE IF NOT EXISTS catalog_known_volumes(
  volume_uuid TEXT PRIMARY KEY,
  sticker_number TEXT,
  display_name TEXT NOT NULL,
  filesystem TEXT,
  retired INTEGER NOT NULL DEFAULT 0,
  project_count INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
);
)sql";

// The key is the pair, so one old project may lead to several new ones, but each pair is stored
// once. Existing projects get NULL in archive_folder_name. The ALTER TABLE would fail on a second
// run although the other two statements tolerate one.
constexpr const char* kVersion22 = R"sql(
CREATE TABLE IF NOT EXISTS project_renames(
  old_project_id TEXT NOT NULL,
  new_project_id TEXT NOT NULL,
  moved_files INTEGER NOT NULL,
  detected_at TEXT NOT NULL,
  PRIMARY KEY(old_project_id,new_project_id)
);
CREATE INDEX IF NOT EXISTS project_renames_new ON project_renames(new_project_id,detected_at DESC);
ALTER TABLE projects ADD COLUMN archive_folder_name TEXT;
)sql";

// Camera companion files and file-system leftovers that are already excluded get a
// recognisable reason and leave the job snapshots. Included files are never touched.
// In '%/._%' the underscore is LIKE's one-character wildcard.
constexpr const char* kVersion23 = R"sql(
UPDATE files SET exclusion_reason=CASE
    WHEN upper(display_path) LIKE '%.XML' THEN 'Служебный файл: XML'
    WHEN upper(display_path) LIKE '%.THM' THEN 'Служебный файл: THM'
    WHEN upper(display_path) LIKE '%.CPI' THEN 'Служебный файл: CPI'
    WHEN upper(display_path) LIKE '%.MODD' THEN 'Служебный файл: MODD'
    WHEN upper(display_path) LIKE '%.MOFF' THEN 'Служебный файл: MOFF'
    WHEN upper(display_path) LIKE '%.SEC' THEN 'Служебный файл: SEC'
    WHEN upper(display_path) LIKE '%.IDX' THEN 'Служебный файл: IDX'
    WHEN upper(display_path) LIKE '%.PPN' THEN 'Служебный файл: PPN'
    WHEN upper(display_path) LIKE '%.BIM' THEN 'Служебный файл: BIM'
    WHEN upper(display_path) LIKE '%.BNP' THEN 'Служебный файл: BNP'
    WHEN upper(display_path) LIKE '%.GLOB' THEN 'Служебный файл: GLOB'
    WHEN upper(display_path) LIKE '%.TMP' THEN 'Служебный файл: TMP'
    WHEN upper(display_path) LIKE '%.TEMP' THEN 'Служебный файл: TEMP'
    WHEN upper(display_path) LIKE '%.PART' THEN 'Служебный файл: PART'
    WHEN upper(display_path) LIKE '%.PARTIAL' THEN 'Служебный файл: PARTIAL'
    WHEN upper(display_path) LIKE '%.CRDOWNLOAD' THEN 'Служебный файл: CRDOWNLOAD'
    WHEN upper(display_path) LIKE '%.DOWNLOAD' THEN 'Служебный файл: DOWNLOAD'
    WHEN upper(display_path) LIKE '%.LOCK' THEN 'Служебный файл: LOCK'
    WHEN upper(display_path) LIKE '%/.DS_STORE'
      OR upper(display_path) LIKE '%/THUMBS.DB'
      OR upper(display_path) LIKE '%/DESKTOP.INI'
      OR upper(display_path) LIKE '%/._%' THEN 'Служебный файл: система'
    ELSE exclusion_reason END
WHERE included=0;
DELETE FROM job_files
WHERE included=0 AND file_id IN(
  SELECT id FROM files WHERE included=0 AND exclusion_reason LIKE 'Служебный файл%'
);
)sql";

// Looks up a file's job by file identifier during revalidation.
constexpr const char* kVersion24 = R"sql(
CREATE INDEX IF NOT EXISTS job_files_file ON job_files(file_id,included,job_id);
)sql";

// Whether a content hash lies on any disk, with no volume in the condition.
constexpr const char* kVersion25 = R"sql(
CREATE INDEX IF NOT EXISTS local_archive_files_hash_any
  ON local_archive_files(content_hash,volume_uuid,present);
)sql";

// The company catalog's account of which project lies on which disk, kept apart from the
// local index; it keeps a project from being queued a second time.
constexpr const char* kVersion26 = R"sql(
CREATE TABLE IF NOT EXISTS catalog_known_projects(
  volume_uuid TEXT NOT NULL,
  name TEXT NOT NULL,
  match_key TEXT NOT NULL,
  file_count INTEGER NOT NULL,
  total_bytes INTEGER NOT NULL,
  verified_at TEXT,
  PRIMARY KEY(volume_uuid,name)
);
CREATE INDEX IF NOT EXISTS catalog_known_projects_key ON catalog_known_projects(match_key);
CREATE TABLE IF NOT EXISTS catalog_covered_projects(
  project_id TEXT NOT NULL,
  media_track TEXT NOT NULL,
  volume_uuid TEXT NOT NULL,
  sticker_number TEXT,
  PRIMARY KEY(project_id,media_track)
);
)sql";

// Replaces every occurrence, unlike the single replacement in the rebind: version 18 needs the URL
// both as the column default and in the first settings row. The placeholder must not be empty,
// because an empty one matches at every position and the loop would not end.
std::string replaceAll(std::string text, std::string_view placeholder, std::string_view value) {
    // The search goes on after the inserted value, so a value that contains the placeholder is not
    // expanded again. With 'a%X%b%X%' and the value 'Q', the first match at 1 gives 'aQb%X%', and
    // the search from 2 finds the next at 3.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

}  // namespace

// Appends after whatever the list already holds, so versions 1 to 10 must be in it first to keep
// the ascending order.
void appendVersions11To26(std::vector<Migration>& out) {
    out.push_back({11, kVersion11});
    out.push_back({12, kVersion12});
    out.push_back({13, kVersion13});
    out.push_back({14, kVersion14});
    out.push_back({15, kVersion15});
    out.push_back({16, kVersion16});
    // Needs the staging tables and media tracks of version 10 and the telemetry columns of
    // versions 12 and 13. The newest session is looked up when the text runs, not when it is built
    // here.
    out.push_back({17, exactContentSuccessorRebindSql(kNewestCompletedInventorySession)});
    // The template has no quotes around the marker, so the value must be a complete SQL literal. A
    // later change of the default URL does not reach databases already past this version: their
    // settings row keeps what it holds.
    out.push_back({18, replaceAll(kVersion18Tables, "%SERVER_URL%", sqlQuoted(kCatalogServerDefaultURL))});
    out.push_back({19, kVersion19});
    // The name index of version 11 uses the default binary collation and cannot serve a NOCASE
    // comparison, so this one stands beside it.
    out.push_back({20, kVersion20});
    out.push_back({21, kVersion21});
    out.push_back({22, kVersion22});
    // The reasons must be set before the delete, which finds its rows by their common prefix. The
    // first matching WHEN wins: '/P/.a.xml' is labelled XML, not system. Because of the wildcard,
    // '/P/.cache' counts as a system file too. Other excluded files keep their reason.
    out.push_back({23, kVersion23});
    // The primary key of job_files starts with job_id, so it does not help a search by file alone.
    out.push_back({24, kVersion24});
    // The hash index of version 11 starts with volume_uuid and cannot serve this search.
    out.push_back({25, kVersion25});
    // The key of catalog_covered_projects names one disk per project and track, while match_key is
    // not unique and may occur on several disks.
    out.push_back({26, kVersion26});
}

}  // namespace vandrel::schema
