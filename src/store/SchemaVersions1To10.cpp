// Schema versions 1 to 10: the inventory, job and transfer tables, history and settings,
// the first data repairs, and the introduction of media tracks and destination profiles.
// Versions up to 19 create their objects without IF NOT EXISTS: each runs exactly once.
#include "store/Schema.h"

namespace vandrel::schema {

namespace {

// With foreign keys enforced, a project must exist before its sources, files and jobs, and a
// destination before its jobs. None of these references cascades, so a parent with children cannot
// be deleted. jobs.current_file_id has no foreign key: the database does not check that it names a
// real file, and code that finishes or requeues a job has to clear it, as versions 7 and 17 do.
// States are free text without a CHECK, so a misspelt state is stored without an error and is
// simply missed by queries that compare it.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE projects(
  id TEXT PRIMARY KEY,
  event_date TEXT,
  fallback_date TEXT,
  fallback_reason TEXT,
  title TEXT NOT NULL,
  mapping_status TEXT NOT NULL,
  media_profile_id TEXT NOT NULL,
  local_folder TEXT,
  last_activity_at TEXT,
  last_verified_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE sources(
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  root_kind TEXT NOT NULL,
  namespace_id TEXT,
  dropbox_id TEXT,
  canonical_path TEXT NOT NULL,
  display_path TEXT NOT NULL,
  rev TEXT,
  etag TEXT,
  operator_name TEXT,
  role TEXT,
  missing INTEGER NOT NULL DEFAULT 0,
  last_activity_at TEXT,
  FOREIGN KEY(project_id) REFERENCES projects(id)
);
CREATE TABLE files(
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  source_id TEXT NOT NULL,
  dropbox_id TEXT NOT NULL,
  canonical_path TEXT NOT NULL,
  display_path TEXT NOT NULL,
  rev TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  size INTEGER NOT NULL,
  local_relative_path TEXT NOT NULL,
  included INTEGER NOT NULL,
  exclusion_reason TEXT,
  verification_state TEXT NOT NULL,
  verified_rev TEXT,
  verified_at TEXT,
  ffprobe_json TEXT,
  FOREIGN KEY(project_id) REFERENCES projects(id),
  FOREIGN KEY(source_id) REFERENCES sources(id)
);
CREATE TABLE destinations(
  id TEXT PRIMARY KEY,
  volume_uuid TEXT NOT NULL,
  expected_mount_point TEXT NOT NULL,
  security_bookmark BLOB NOT NULL,
  filesystem TEXT NOT NULL,
  safety_reserve_bytes INTEGER NOT NULL,
  last_seen_at TEXT
);
CREATE TABLE profiles(
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  media_type TEXT NOT NULL,
  config_json TEXT NOT NULL,
  enabled INTEGER NOT NULL
);
CREATE TABLE rules(
  id TEXT PRIMARY KEY,
  profile_id TEXT NOT NULL,
  priority INTEGER NOT NULL,
  scope TEXT NOT NULL,
  decision TEXT NOT NULL,
  predicate_json TEXT NOT NULL,
  FOREIGN KEY(profile_id) REFERENCES profiles(id)
);
CREATE TABLE jobs(
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  destination_id TEXT NOT NULL,
  queue_position INTEGER NOT NULL,
  priority INTEGER NOT NULL,
  state TEXT NOT NULL,
  current_file_id TEXT,
  current_chunk INTEGER,
  recovery_decision TEXT,
  retry_after TEXT,
  started_at TEXT,
  paused_at TEXT,
  completed_at TEXT,
  updated_at TEXT NOT NULL,
  FOREIGN KEY(project_id) REFERENCES projects(id),
  FOREIGN KEY(destination_id) REFERENCES destinations(id)
);
CREATE TABLE chunks(
  file_id TEXT NOT NULL,
  chunk_index INTEGER NOT NULL,
  offset INTEGER NOT NULL,
  length INTEGER NOT NULL,
  state TEXT NOT NULL,
  bytes_written INTEGER NOT NULL,
  retries INTEGER NOT NULL,
  retry_after TEXT,
  etag TEXT,
  partial_path TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY(file_id,chunk_index),
  FOREIGN KEY(file_id) REFERENCES files(id)
);
CREATE TABLE reservations(
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  source_id TEXT,
  client_name TEXT,
  client_access_started_at TEXT,
  duration_preset TEXT,
  retain_until TEXT,
  manual_status TEXT NOT NULL,
  promise_terms TEXT,
  comment TEXT,
  kept_for_now INTEGER NOT NULL,
  client_finished INTEGER NOT NULL,
  cleanup_approved INTEGER NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE manual_decisions(
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  decision_type TEXT NOT NULL,
  decision_json TEXT NOT NULL,
  actor TEXT NOT NULL,
  created_at TEXT NOT NULL
);
)sql";

// job_history and audit_log have no foreign keys, so their rows stay when a job or file is
// deleted. AUTOINCREMENT gives each new row a higher id than any before it. The rebind of version
// 17 relies on this when it takes the highest id as the newest failure, because timestamps from
// datetime('now') have whole seconds and two events may share one. app_settings holds one JSON
// value per key; version 10 reads the enabled field of two of them to set up the video track.
// speed_samples.bucket_start is TEXT, while the bucket tables of versions 9, 10 and 13 use
// INTEGER, so the values cannot be compared directly.
constexpr const char* kVersion2 = R"sql(
CREATE TABLE job_history(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  job_id TEXT NOT NULL,
  file_id TEXT,
  event TEXT NOT NULL,
  timestamp TEXT NOT NULL,
  bytes INTEGER,
  duration_seconds REAL,
  retries INTEGER,
  reason TEXT,
  details_json TEXT
);
CREATE INDEX job_history_filter ON job_history(event,timestamp);
CREATE TABLE audit_log(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  timestamp TEXT NOT NULL,
  actor TEXT NOT NULL,
  event_type TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT,
  details_json TEXT NOT NULL
);
CREATE TABLE speed_samples(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  job_id TEXT NOT NULL,
  bucket_start TEXT NOT NULL,
  average_bps REAL NOT NULL,
  peak_bps REAL,
  sample_count INTEGER NOT NULL
);
CREATE TABLE app_settings(
  key TEXT PRIMARY KEY,
  value_json TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
)sql";

// Existing destinations get NULL here, which readers must take as the mount point itself. Version
// 10 does so with COALESCE: a mount point of '/Volumes/A' and no path gives '/Volumes/A', while a
// path of '/Volumes/A/Video' is used as it stands.
constexpr const char* kVersion3 = R"sql(
ALTER TABLE destinations ADD COLUMN destination_path TEXT;
)sql";

// Job states were once written in camel case.
constexpr const char* kVersion4 = R"sql(
UPDATE jobs SET state='waiting_for_disk' WHERE state='waitingForDisk';
UPDATE jobs SET state='waiting_for_network' WHERE state='waitingForNetwork';
UPDATE jobs SET state='retry_backoff' WHERE state='retryBackoff';
UPDATE jobs SET state='failed_needs_attention' WHERE state='failedNeedsAttention';
)sql";

// The columns are nullable because nothing is known about the source of chunks written earlier. A
// comparison with NULL is neither true nor false in SQL, so a check of source_rev, source_hash or
// expected_size has to treat a missing value as a case of its own. Version 8 does not depend on
// them: it derives its telemetry from state, bytes_written, retries and updated_at.
constexpr const char* kVersion5 = R"sql(
ALTER TABLE chunks ADD COLUMN source_rev TEXT;
ALTER TABLE chunks ADD COLUMN source_hash TEXT;
ALTER TABLE chunks ADD COLUMN expected_size INTEGER;
)sql";

// ADD COLUMN cannot fill existing rows from an expression such as datetime('now'), so created_at
// is added as nullable and filled by the UPDATE at the end. Old reservations take their
// updated_at, which version 1 declares NOT NULL; that time is the nearest known one, not the real
// creation. A later insert must supply created_at itself, since the column has no default. The
// unique key lets two reservations hold the same folder but not one reservation twice, judged by
// the lower-cased path. Folders go with their reservation through the cascade, where foreign keys
// are enforced.
constexpr const char* kVersion6 = R"sql(
ALTER TABLE reservations ADD COLUMN created_at TEXT;
ALTER TABLE reservations ADD COLUMN project_label TEXT;
CREATE TABLE reservation_folders(
  id TEXT PRIMARY KEY,
  reservation_id TEXT NOT NULL,
  dropbox_id TEXT,
  saved_path_lower TEXT NOT NULL,
  saved_path_display TEXT NOT NULL,
  display_name TEXT NOT NULL,
  observed_path_lower TEXT,
  observed_path_display TEXT,
  state TEXT NOT NULL DEFAULT 'active',
  created_at TEXT NOT NULL,
  last_checked_at TEXT,
  FOREIGN KEY(reservation_id) REFERENCES reservations(id) ON DELETE CASCADE,
  UNIQUE(reservation_id,saved_path_lower)
);
CREATE INDEX reservation_folders_dropbox_id ON reservation_folders(dropbox_id);
CREATE INDEX reservation_folders_saved_path ON reservation_folders(saved_path_lower);
UPDATE reservations SET created_at=COALESCE(created_at,updated_at,datetime('now'));
)sql";

// A verified job whose project still has an included file that is not verified was marked
// verified too early: it goes back to the queue.
constexpr const char* kVersion7 = R"sql(
CREATE TABLE file_queue_overrides(
  file_id TEXT PRIMARY KEY,
  included INTEGER NOT NULL,
  reason TEXT,
  actor TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
UPDATE jobs SET state='queued',
  current_file_id=NULL,
  current_chunk=NULL,
  completed_at=NULL,
  recovery_decision='repaired_partial_project_status',
  updated_at=datetime('now')
WHERE state='verified' AND EXISTS(
  SELECT 1 FROM files f
  WHERE f.project_id=jobs.project_id AND f.included=1 AND f.verification_state!='verified'
);
UPDATE jobs SET current_file_id=NULL,current_chunk=NULL WHERE state='verified';
)sql";

// Telemetry starts from what the chunk checkpoints already prove.
constexpr const char* kVersion8 = R"sql(
CREATE TABLE transfer_telemetry(
  file_id TEXT PRIMARY KEY,
  durable_bytes INTEGER NOT NULL DEFAULT 0,
  inflight_bytes INTEGER NOT NULL DEFAULT 0,
  last_byte_at TEXT,
  rolling_bps REAL,
  retry_count INTEGER NOT NULL DEFAULT 0,
  retry_at TEXT,
  last_error TEXT,
  updated_at TEXT NOT NULL,
  FOREIGN KEY(file_id) REFERENCES files(id)
);
INSERT INTO transfer_telemetry(
  file_id,durable_bytes,inflight_bytes,last_byte_at,retry_count,last_error,updated_at
)
SELECT file_id,
  COALESCE(MAX(CASE WHEN state='queued' THEN bytes_written END),0),
  0,
  MAX(CASE WHEN state='queued' AND bytes_written>0 THEN updated_at END),
  MAX(retries),
  NULL,
  MAX(updated_at)
FROM chunks
WHERE 1
GROUP BY file_id
ON CONFLICT(file_id) DO NOTHING;
)sql";

// Every existing job gets the frozen file list it was confirmed with: all files of its
// project, ordered by display path.
constexpr const char* kVersion9 = R"sql(
ALTER TABLE files ADD COLUMN local_size INTEGER;
ALTER TABLE files ADD COLUMN local_mtime REAL;
ALTER TABLE files ADD COLUMN local_hash TEXT;
ALTER TABLE files ADD COLUMN local_status TEXT NOT NULL DEFAULT 'needs_download';
ALTER TABLE files ADD COLUMN duplicate_of_path TEXT;
CREATE INDEX files_content_identity ON files(content_hash,size,project_id,canonical_path,id);
CREATE TABLE job_files(
  job_id TEXT NOT NULL,
  file_id TEXT NOT NULL,
  included INTEGER NOT NULL,
  queue_order INTEGER NOT NULL,
  snapshot_reason TEXT,
  created_at TEXT NOT NULL,
  PRIMARY KEY(job_id,file_id),
  FOREIGN KEY(job_id) REFERENCES jobs(id) ON DELETE CASCADE,
  FOREIGN KEY(file_id) REFERENCES files(id)
);
CREATE INDEX job_files_pending ON job_files(job_id,included,queue_order);
CREATE TABLE throughput_buckets(
  bucket_start INTEGER PRIMARY KEY,
  durable_bytes INTEGER NOT NULL DEFAULT 0,
  active_seconds REAL NOT NULL DEFAULT 0,
  retry_seconds REAL NOT NULL DEFAULT 0,
  sample_count INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
);
CREATE TABLE throughput_state(
  id INTEGER PRIMARY KEY CHECK(id=1),
  last_sample_at REAL,
  excluded_since REAL,
  updated_at TEXT NOT NULL
);
CREATE TABLE eta_cache(
  scope TEXT PRIMARY KEY,
  eta_seconds INTEGER,
  rate_bps REAL,
  basis_minutes INTEGER,
  calculated_at REAL NOT NULL
);
INSERT INTO job_files(job_id,file_id,included,queue_order,snapshot_reason,created_at)
SELECT j.id,f.id,f.included,
  ROW_NUMBER() OVER (PARTITION BY j.id ORDER BY f.display_path,f.id),
  'migrated_confirmed_queue_snapshot',
  datetime('now')
FROM jobs j JOIN files f ON f.project_id=j.project_id
WHERE 1
ON CONFLICT(job_id,file_id) DO NOTHING;
INSERT INTO throughput_state(id,last_sample_at,excluded_since,updated_at)
VALUES(1,NULL,NULL,datetime('now'))
ON CONFLICT(id) DO NOTHING;
)sql";

// Media tracks and per-track destination profiles. The single legacy destination becomes
// the video track's destination; photo starts without one.
constexpr const char* kVersion10 = R"sql(
CREATE TABLE destination_profiles(
  id TEXT PRIMARY KEY,
  media_track TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  volume_uuid TEXT,
  expected_mount_point TEXT,
  destination_path TEXT,
  security_bookmark BLOB,
  filesystem TEXT,
  safety_reserve_bytes INTEGER NOT NULL DEFAULT 0,
  temp_overhead_bytes INTEGER NOT NULL DEFAULT 134217728,
  early_warning_hours INTEGER NOT NULL DEFAULT 48,
  enabled INTEGER NOT NULL DEFAULT 0,
  last_seen_at TEXT,
  updated_at TEXT NOT NULL
);
INSERT INTO destination_profiles(
  id,media_track,display_name,volume_uuid,expected_mount_point,destination_path,
  security_bookmark,filesystem,safety_reserve_bytes,temp_overhead_bytes,early_warning_hours,
  enabled,last_seen_at,updated_at
)
SELECT 'destination:video','video','Video archive',volume_uuid,expected_mount_point,
  COALESCE(destination_path,expected_mount_point),security_bookmark,filesystem,
  safety_reserve_bytes,134217728,48,1,last_seen_at,datetime('now')
FROM destinations
WHERE 1
ORDER BY last_seen_at DESC
LIMIT 1
ON CONFLICT DO NOTHING;
INSERT INTO destinations(
  id,volume_uuid,expected_mount_point,security_bookmark,filesystem,safety_reserve_bytes,
  last_seen_at,destination_path
)
SELECT 'destination:video',volume_uuid,expected_mount_point,security_bookmark,filesystem,
  safety_reserve_bytes,last_seen_at,COALESCE(destination_path,expected_mount_point)
FROM destinations
WHERE id!='destination:video'
ORDER BY last_seen_at DESC
LIMIT 1
ON CONFLICT(id) DO NOTHING;
INSERT INTO destination_profiles(
  id,media_track,display_name,safety_reserve_bytes,temp_overhead_bytes,early_warning_hours,
  enabled,updated_at
)
VALUES('destination:photo','photo','Photo archive',0,134217728,48,0,datetime('now'))
ON CONFLICT DO NOTHING;
ALTER TABLE files ADD COLUMN media_track TEXT NOT NULL DEFAULT 'video';
UPDATE files SET media_track='photo'
WHERE lower(display_path) GLOB '*.cr2' OR lower(display_path) GLOB '*.cr3'
   OR lower(display_path) GLOB '*.nef' OR lower(display_path) GLOB '*.arw'
   OR lower(display_path) GLOB '*.dng' OR lower(display_path) GLOB '*.raf'
   OR lower(display_path) GLOB '*.orf' OR lower(display_path) GLOB '*.rw2'
   OR lower(display_path) GLOB '*.pef' OR lower(display_path) GLOB '*.srw'
   OR lower(display_path) GLOB '*.jpg' OR lower(display_path) GLOB '*.jpeg'
   OR lower(display_path) GLOB '*.heic' OR lower(display_path) GLOB '*.tif'
   OR lower(display_path) GLOB '*.tiff';
CREATE INDEX files_track_project ON files(media_track,project_id,included,verification_state,id);
ALTER TABLE job_files ADD COLUMN media_track TEXT NOT NULL DEFAULT 'video';
UPDATE job_files SET media_track=COALESCE(
  (SELECT f.media_track FROM files f WHERE f.id=job_files.file_id),'video');
CREATE INDEX job_files_track_pending ON job_files(job_id,media_track,included,queue_order,file_id);
ALTER TABLE jobs ADD COLUMN media_track TEXT NOT NULL DEFAULT 'video';
ALTER TABLE jobs ADD COLUMN destination_profile_id TEXT;
ALTER TABLE jobs ADD COLUMN destination_volume_uuid_snapshot TEXT;
ALTER TABLE jobs ADD COLUMN destination_mount_snapshot TEXT;
ALTER TABLE jobs ADD COLUMN destination_root_snapshot TEXT;
ALTER TABLE jobs ADD COLUMN destination_filesystem_snapshot TEXT;
ALTER TABLE jobs ADD COLUMN destination_safety_reserve_snapshot INTEGER;
ALTER TABLE jobs ADD COLUMN destination_security_bookmark_snapshot BLOB;
ALTER TABLE jobs ADD COLUMN temporary_overhead_snapshot INTEGER NOT NULL DEFAULT 134217728;
ALTER TABLE jobs ADD COLUMN expected_remaining_bytes INTEGER;
ALTER TABLE jobs ADD COLUMN size_snapshot_at TEXT;
UPDATE jobs SET
  destination_profile_id='destination:video',
  destination_volume_uuid_snapshot=(
    SELECT d.volume_uuid FROM destinations d WHERE d.id=jobs.destination_id),
  destination_mount_snapshot=(
    SELECT d.expected_mount_point FROM destinations d WHERE d.id=jobs.destination_id),
  destination_root_snapshot=(
    SELECT COALESCE(d.destination_path,d.expected_mount_point)
    FROM destinations d WHERE d.id=jobs.destination_id),
  destination_filesystem_snapshot=(
    SELECT d.filesystem FROM destinations d WHERE d.id=jobs.destination_id),
  destination_safety_reserve_snapshot=(
    SELECT d.safety_reserve_bytes FROM destinations d WHERE d.id=jobs.destination_id),
  destination_security_bookmark_snapshot=(
    SELECT d.security_bookmark FROM destinations d WHERE d.id=jobs.destination_id),
  expected_remaining_bytes=(
    SELECT COALESCE(SUM(f.size),0)
    FROM job_files jf JOIN files f ON f.id=jf.file_id
    WHERE jf.job_id=jobs.id AND jf.included=1 AND f.verification_state!='verified'),
  size_snapshot_at=datetime('now');
CREATE INDEX jobs_track_queue ON jobs(media_track,state,priority,queue_position,id);
CREATE TABLE track_settings(
  media_track TEXT PRIMARY KEY,
  continuous_enabled INTEGER NOT NULL DEFAULT 0,
  auto_resume_enabled INTEGER NOT NULL DEFAULT 0,
  paused INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
);
INSERT INTO track_settings(media_track,continuous_enabled,auto_resume_enabled,paused,updated_at)
VALUES('video',
  COALESCE((SELECT json_extract(value_json,'$.enabled') FROM app_settings
            WHERE key='continuous_queue_enabled'),0),
  COALESCE((SELECT json_extract(value_json,'$.enabled') FROM app_settings
            WHERE key='auto_resume_enabled'),0),
  0,datetime('now'))
ON CONFLICT(media_track) DO NOTHING;
INSERT INTO track_settings(media_track,continuous_enabled,auto_resume_enabled,paused,updated_at)
VALUES('photo',0,0,0,datetime('now'))
ON CONFLICT(media_track) DO NOTHING;
CREATE TABLE archived_project_locations(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  job_id TEXT NOT NULL,
  project_id TEXT NOT NULL,
  media_track TEXT NOT NULL,
  destination_profile_id TEXT NOT NULL,
  volume_uuid TEXT NOT NULL,
  destination_root TEXT NOT NULL,
  selected_files INTEGER NOT NULL,
  verified_files INTEGER NOT NULL,
  verified_bytes INTEGER NOT NULL,
  verified_at TEXT NOT NULL,
  UNIQUE(job_id,volume_uuid,destination_root)
);
CREATE INDEX archived_project_locations_project
  ON archived_project_locations(project_id,media_track,verified_at);
CREATE TABLE track_throughput_buckets(
  media_track TEXT NOT NULL,
  bucket_start INTEGER NOT NULL,
  durable_bytes INTEGER NOT NULL DEFAULT 0,
  active_seconds REAL NOT NULL DEFAULT 0,
  retry_seconds REAL NOT NULL DEFAULT 0,
  sample_count INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL,
  PRIMARY KEY(media_track,bucket_start)
);
CREATE TABLE track_throughput_state(
  media_track TEXT PRIMARY KEY,
  last_sample_at REAL,
  excluded_since REAL,
  updated_at TEXT NOT NULL
);
INSERT INTO track_throughput_state(media_track,last_sample_at,excluded_since,updated_at)
VALUES('photo',NULL,NULL,datetime('now')),('video',NULL,NULL,datetime('now'))
ON CONFLICT(media_track) DO NOTHING;
CREATE TABLE track_retry_state(
  media_track TEXT PRIMARY KEY,
  job_id TEXT,
  file_id TEXT,
  attempt INTEGER NOT NULL DEFAULT 0,
  retry_at TEXT,
  last_error TEXT,
  updated_at TEXT NOT NULL
);
CREATE TABLE capacity_notifications(
  dedupe_key TEXT PRIMARY KEY,
  media_track TEXT NOT NULL,
  event_type TEXT NOT NULL,
  project_id TEXT,
  last_sent_at TEXT NOT NULL,
  details_json TEXT NOT NULL
);
CREATE TABLE capacity_reorders(
  id TEXT PRIMARY KEY,
  media_track TEXT NOT NULL,
  destination_profile_id TEXT NOT NULL,
  project_ids_json TEXT NOT NULL,
  old_positions_json TEXT NOT NULL,
  new_positions_json TEXT NOT NULL,
  actor TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE inventory_ingest_sessions(
  id TEXT PRIMARY KEY,
  configuration_fingerprint TEXT NOT NULL,
  state TEXT NOT NULL,
  inserted_files INTEGER NOT NULL DEFAULT 0,
  overlap_duplicate_files INTEGER NOT NULL DEFAULT 0,
  overlap_duplicate_bytes INTEGER NOT NULL DEFAULT 0,
  pages_committed INTEGER NOT NULL DEFAULT 0,
  maximum_batch_files INTEGER NOT NULL DEFAULT 0,
  started_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE inventory_staging_files(
  session_id TEXT NOT NULL,
  identity_key TEXT NOT NULL,
  project_id TEXT NOT NULL,
  project_title TEXT NOT NULL,
  event_date TEXT,
  source_id TEXT NOT NULL,
  source_label TEXT NOT NULL,
  source_root TEXT NOT NULL,
  dropbox_id TEXT NOT NULL,
  canonical_path TEXT NOT NULL,
  display_path TEXT NOT NULL,
  rev TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  size INTEGER NOT NULL,
  relative_path TEXT NOT NULL,
  media_track TEXT,
  included INTEGER NOT NULL,
  exclusion_reason TEXT,
  PRIMARY KEY(session_id,identity_key),
  FOREIGN KEY(session_id) REFERENCES inventory_ingest_sessions(id) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE INDEX inventory_staging_project
  ON inventory_staging_files(session_id,project_id,media_track,included);
CREATE INDEX inventory_staging_source ON inventory_staging_files(session_id,source_id);
CREATE TABLE inventory_cursors(
  session_id TEXT NOT NULL,
  source_key TEXT NOT NULL,
  cursor TEXT,
  completed INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL,
  PRIMARY KEY(session_id,source_key),
  FOREIGN KEY(session_id) REFERENCES inventory_ingest_sessions(id) ON DELETE CASCADE
);
CREATE TABLE queue_engine_cursors(
  media_track TEXT PRIMARY KEY,
  job_id TEXT,
  file_order INTEGER,
  updated_at TEXT NOT NULL
);
)sql";

}  // namespace

// The versions build on each other's data as well as on their tables. Version 4 must rename the
// job states before later versions compare them. Version 8 takes the largest bytes_written among a
// file's queued chunks: queued rows of 400 and 700 give 700 durable bytes, and a file without
// queued rows gets 0. Version 9 freezes the file lists, and version 10 sums those lists for
// expected_remaining_bytes. A verified file of 100 and unverified ones of 200 and 300 give 500,
// while a job with nothing left gets 0 through COALESCE, since SUM over no rows is NULL.
void appendVersions1To10(std::vector<Migration>& out) {
    // The braced list becomes an initializer_list that lives until the loop ends, so binding its
    // elements by reference is sound. Its element type is deduced, which requires every entry to
    // have the same type: here a pair of int and const char*. An entry whose text is a
    // std::string, like those versions 11 to 26 build at run time, would not compile in this list.
    for (const auto& [version, sql] : {
             // The place in the list sets the order of the migrations and the number only labels
             // them, so both must ascend together. std::pair is spelt out because a bare inner
             // brace has no type to deduce. Version 10 shows why the order counts: it labels files
             // by extension, copies the label to the job_files rows made by version 9, and leaves
             // existing jobs on the video default. Version 9 numbers the files of each job from 1
             // by display path, so '/b' and '/a' get 2 and 1, and excluded files are listed too,
             // with included=0.
             std::pair{1, kVersion1}, std::pair{2, kVersion2}, std::pair{3, kVersion3},
             std::pair{4, kVersion4}, std::pair{5, kVersion5}, std::pair{6, kVersion6},
             std::pair{7, kVersion7}, std::pair{8, kVersion8}, std::pair{9, kVersion9},
             std::pair{10, kVersion10},
         }) {
        // The text is copied into the std::string of the Migration, so the list owns what it
        // holds. Nothing checks for versions already present: a second call on the same list would
        // add them again. A text that has shipped should not be edited, because a database past
        // that version does not run it again; a change belongs in a new version. In versions 8 to
        // 10, WHERE 1 before ON CONFLICT keeps SQLite from reading that ON as part of a join and
        // must not be removed as superfluous.
        out.push_back(Migration{version, sql});
    }
}

}  // namespace vandrel::schema
