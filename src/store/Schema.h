#pragma once
// The versioned schema of the database: the SQL text of each migration, in order.
// Internal to the store.
#include <string>
#include <string_view>
#include <vector>

#include "model/CatalogServerAddress.h"

namespace vandrel::schema {

struct Migration {
    int version;
    std::string sql;  // all statements of the version, run as one text
};

// Versions 1 to kSchemaVersion, ascending.
const std::vector<Migration>& migrations();

// The pieces, by range of versions.
void appendVersions1To10(std::vector<Migration>& out);
void appendVersions11To26(std::vector<Migration>& out);
void appendVersions27Onward(std::vector<Migration>& out);

// Base URL of the company catalog server written as the default of
// catalog_sync_settings.server_url (the catalog client accepts only its configured server;
// this is the value a new database starts with).
inline constexpr std::string_view kCatalogServerDefaultURL = kBuiltInCatalogServerURL;

// Read indexes beyond the versioned schema, created after the last migration: they change
// no result, only the speed of the queue read models the screens poll (files_possible_duplicates
// holds the few files with a duplicate path, which the aggregate summary counts; speed_samples_bucket
// finds the few samples of the last seconds among months of them) and of the hashing
// pass of a disk scan (its pages of unhashed files are read from
// local_archive_files_unhashed alone, which holds only present rows without a hash, so a
// page never walks the rows already hashed), and of the catalog's pages of a volume's file
// index (local_archive_files_catalog_page gives them in relative-path order, unsorted).
inline constexpr const char* kQueueReadIndexesSql =
    "CREATE INDEX IF NOT EXISTS files_queue_snapshot ON files(id,size,verification_state);"
    "CREATE INDEX IF NOT EXISTS files_possible_duplicates ON files(id,size) WHERE duplicate_of_path IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS speed_samples_bucket ON speed_samples(bucket_start);"
    "CREATE INDEX IF NOT EXISTS local_archive_files_unhashed "
    "ON local_archive_files(volume_uuid,absolute_path,size,modification_time,present,content_hash) "
    "WHERE present=1 AND content_hash IS NULL;"
    "CREATE INDEX IF NOT EXISTS local_archive_files_catalog_page "
    "ON local_archive_files(volume_uuid,present,relative_path);";

// The newest completed inventory session, the reference listing of the rebind below.
inline constexpr std::string_view kNewestCompletedInventorySession =
    "(SELECT id FROM inventory_ingest_sessions WHERE state='completed' "
    "ORDER BY updated_at DESC LIMIT 1)";

// Statements that move failed jobs whose current cloud file was replaced by a file with
// exactly the same content (same size, hash and name in the same project, source and track)
// onto that successor. `referenceSession` is a constant SQL expression giving the id of the
// inventory session whose staged listing is the reference (for example
// kNewestCompletedInventorySession). The text opens no transaction; it creates and drops
// the temporary table exact_content_remote_successors.
std::string exactContentSuccessorRebindSql(std::string_view referenceSession);

}  // namespace vandrel::schema
