// Schema versions from 27 on.
// From version 20 on every object is created (or dropped) with IF EXISTS / IF NOT EXISTS.
#include "store/Schema.h"

namespace vandrel::schema {

namespace {

// Two indexes of the disk catalogue that no query needs, each written by every catalogued
// file and every content hash: local_archive_files_hash (no query looks a volume's files up
// by content hash; whether a hash lies on a disk is read through local_archive_files_hash_any)
// and local_archive_files_name_size (the exact-name count reads the NOCASE name index, which
// holds every exact match too).
constexpr const char* kVersion27 = R"sql(
DROP INDEX IF EXISTS local_archive_files_hash;
DROP INDEX IF EXISTS local_archive_files_name_size;
)sql";

// The order of the writes to a volume's catalogue, so that a scan's sweep can tell what was
// written after it began without comparing time stamps of whole seconds: a counter per
// volume (index_writes), the counter's value when a scan began and when its walk ended, and
// on a file the value of its last write by a verified download. And whether a volume's file
// system folds the case of names (folds_case; NULL until learned on the mounted volume).
constexpr const char* kVersion28 = R"sql(
ALTER TABLE archive_volumes ADD COLUMN index_writes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE archive_volumes ADD COLUMN folds_case INTEGER;
ALTER TABLE local_archive_scans ADD COLUMN begun_at_write INTEGER NOT NULL DEFAULT 0;
ALTER TABLE local_archive_scans ADD COLUMN walked_at_write INTEGER NOT NULL DEFAULT 0;
ALTER TABLE local_archive_files ADD COLUMN verified_at_write INTEGER NOT NULL DEFAULT 0;
)sql";

// Which jobs' figures over their files may have changed (store/JobChanges.h): a row per job
// marked by a write, the empty id for every job.
constexpr const char* kVersion29 = R"sql(
CREATE TABLE IF NOT EXISTS job_changes(
  job_id TEXT PRIMARY KEY,
  change_seq INTEGER NOT NULL
) WITHOUT ROWID;
)sql";

}  // namespace

void appendVersions27Onward(std::vector<Migration>& out) {
    out.push_back({27, kVersion27});
    out.push_back({28, kVersion28});
    out.push_back({29, kVersion29});
}

}  // namespace vandrel::schema
