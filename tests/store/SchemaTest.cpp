/*
 * Pins down the database layout that the store's migrations produce, along with the seed rows and
 * constraints that come with it. Two dump helpers read a database file over their own raw
 * connection and turn it into stable text: one for the schema, compared with a stored golden file,
 * and one for table contents, used to show that a repeated migration changes nothing. The
 * remaining tests open a store migrated fully or up to a chosen version, then look at versions,
 * rollback after a failing version, refused rows and cascading deletes. Tests that need archive
 * data load one shared script of valid rows first.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::RawConnection;
using test::row;
using test::Rows;
using test::StoreTest;

// ---- Schema dump ---------------------------------------------------------------------

// Whitespace-insensitive form of a CREATE statement: runs of white space become one
// space, and no space is kept next to brackets and commas.
std::string normaliseSql(const std::string& sql) {
    std::string collapsed;
    // Remembers white space that has been read but not written. It is written only when another
    // character follows, so trailing white space disappears, and the check for an empty result
    // below drops leading white space.
    bool space = false;
    for (char c : sql) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            space = true;
            continue;
        }
        if (space && !collapsed.empty()) collapsed.push_back(' ');
        space = false;
        collapsed.push_back(c);
    }
    // The second pass relies on the first: each gap is now exactly one space, so looking at one
    // neighbour on either side is enough.
    std::string tight;
    for (std::size_t i = 0; i < collapsed.size(); ++i) {
        const char c = collapsed[i];
        if (c == ' ') {
            // The '\0' fallbacks only guard the bounds, since the collapsed text neither starts
            // nor ends with a space. They match no bracket or comma.
            const char before = tight.empty() ? '\0' : tight.back();
            const char after = i + 1 < collapsed.size() ? collapsed[i + 1] : '\0';
            // For example "t ( a INTEGER , b TEXT ) WHERE a" becomes "t(a INTEGER,b TEXT) WHERE
            // a". The space after a closing bracket stays unless another bracket or a comma
            // follows it.
            if (before == '(' || before == ',' || after == ')' || after == ',' || after == '(') continue;
        }
        tight.push_back(c);
    }
    return tight;
}

// An empty cell is SQL NULL; printing a word for it keeps the number of fields in a dumped line
// constant.
std::string cellText(const test::Cell& cell) { return cell ? *cell : "NULL"; }

// Every object of sqlite_schema with its SQL, then every table's columns as
// PRAGMA table_info reports them (cid|name|type|notnull|default|pk).
std::string schemaDump(const fs::path& file) {
    // A separate connection sees only what has been committed to the file, not the state of a
    // store that may still be open on it.
    RawConnection db(file);
    std::ostringstream out;
    out << "# objects: type name on table\n";
    // Sorting by type and name makes the dump independent of the order in which migrations created
    // the objects.
    const Rows objects = db.rows("SELECT type,name,tbl_name,sql FROM sqlite_schema ORDER BY type,name;");
    for (const auto& object : objects) {
        out << cellText(object[0]) << ' ' << cellText(object[1]) << " on " << cellText(object[2]) << '\n';
        // SQLite stores no SQL for the indexes it creates itself for UNIQUE and PRIMARY KEY
        // constraints, so that column is NULL for them.
        out << "  " << (object[3] ? normaliseSql(*object[3]) : "(automatic)") << '\n';
    }
    out << "\n# columns: cid|name|type|notnull|default|pk\n";
    for (const auto& table : db.rows("SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name;")) {
        out << "table " << *table[0] << '\n';
        for (const auto& column : db.rows("SELECT cid,name,type,\"notnull\",dflt_value,pk FROM pragma_table_info('" +
                                          *table[0] + "');")) {
            out << "  ";
            // The separator goes before every field but the first, so a leading column declared id
            // TEXT PRIMARY KEY prints as 0|id|TEXT|0|NULL|1.
            for (std::size_t i = 0; i < column.size(); ++i) out << (i ? "|" : "") << cellText(column[i]);
            out << '\n';
        }
    }
    return out.str();
}

// The whole content of every table, for "nothing changed" comparisons.
std::string contentDump(const fs::path& file) {
    RawConnection db(file);
    std::string out;
    for (const auto& table : db.rows("SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name;")) {
        // Sorting by the first two columns gives both dumps the same row order. It also requires
        // every table to have at least two columns, because SQLite rejects an ORDER BY position
        // beyond the result's width.
        out += "table " + *table[0] + "\n" + test::describe(db.rows("SELECT * FROM \"" + *table[0] + "\" ORDER BY 1,2;"));
    }
    return out;
}

TEST_F(StoreTest, SchemaMatchesTheGoldenFile) {
    // The store is needed only to create and migrate the file; the dump then reads it over its own
    // connection.
    openStore();
    const std::string actual = schemaDump(databaseFile());
    const fs::path golden = fs::path(VANDREL_STORE_TEST_DATA) / "schema.golden";

    // Only the exact value "1" rewrites the file; with the variable unset or set to anything else
    // the test compares as usual.
    if (const char* update = std::getenv("VANDREL_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        // Binary mode keeps the bytes as dumped. The stream is a temporary, so the file is flushed
        // and closed at the end of this statement. The skip that follows leaves the test, so a
        // rewriting run is reported as skipped and not as passed.
        std::ofstream(golden, std::ios::binary | std::ios::trunc) << actual;
        GTEST_SKIP() << "rewrote " << golden;
    }
    // An assertion, not an expectation: it ends the test here, before the missing file would be
    // read.
    ASSERT_TRUE(fs::exists(golden)) << golden << " is missing; run with VANDREL_UPDATE_GOLDEN=1";
    EXPECT_EQ(actual, test::readFile(golden))
        << "the schema differs from " << golden
        << "; if the change is intended, run the test with VANDREL_UPDATE_GOLDEN=1 and review the diff";
}

// Other code addresses these indexes by name with INDEXED BY; a missing or renamed index
// would fail that statement.
TEST_F(StoreTest, IndexesNamedByQueriesServeTheirLookups) {
    auto store = openStore();
    for (const char* query : {
             "SELECT count(*) FROM local_archive_files INDEXED BY local_archive_files_size "
             "WHERE volume_uuid='V' AND size=1 AND present=1;",
             "SELECT count(*) FROM local_archive_files INDEXED BY local_archive_files_name_nocase_size "
             "WHERE volume_uuid='V' AND file_name='A.MOV' COLLATE NOCASE AND size=1;",
             "SELECT count(*) FROM local_archive_files INDEXED BY local_archive_files_hash_any "
             "WHERE content_hash='h' AND present=1;",
         }) {
        // The tables are empty, so 0 is the right count, but the real check is that the statement
        // prepares at all. SQLite also refuses INDEXED BY when the index exists but cannot be used
        // for the query, as with a partial index whose condition the WHERE clause does not imply.
        EXPECT_EQ(store->queryInt(query), 0) << query;
    }
}

// ---- A new database ------------------------------------------------------------------

TEST_F(StoreTest, NewDatabaseMigratesToTheCurrentVersionWithItsSeedRows) {
    auto store = openStore();

    Rows versions;
    // Builds the rows "1", "2" and so on up to the current version. Comparing the whole list finds
    // a gap or an extra version, which checking only the maximum would miss.
    for (int v = 1; v <= SQLiteStore::kSchemaVersion; ++v) versions.push_back(row({std::to_string(v).c_str()}));
    EXPECT_EQ(rows("SELECT version FROM schema_migrations ORDER BY version;"), versions);
    // Counts timestamps not shaped like 2024-01-31 12:00:00. NULL needs its own test because NULL
    // NOT GLOB a pattern yields NULL, which WHERE treats as no match.
    EXPECT_EQ(value("SELECT count(*) FROM schema_migrations WHERE applied_at IS NULL OR applied_at NOT GLOB "
                    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]';"),
              "0");

    // The WAL mode is stored in the database file, while synchronous and foreign_keys belong to a
    // connection, so those two are asked of the store itself.
    EXPECT_EQ(value("PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(store->queryInt("PRAGMA synchronous;"), 2);  // FULL
    EXPECT_EQ(store->queryInt("PRAGMA foreign_keys;"), 1);

    EXPECT_EQ(rows("SELECT id,last_sample_at,excluded_since FROM throughput_state;"), (Rows{row({"1", "NULL", "NULL"})}));
    EXPECT_EQ(rows("SELECT media_track,continuous_enabled,auto_resume_enabled,paused FROM track_settings "
                   "ORDER BY media_track;"),
              (Rows{row({"photo", "0", "0", "0"}), row({"video", "0", "0", "0"})}));
    EXPECT_EQ(rows("SELECT media_track,last_sample_at,excluded_since FROM track_throughput_state ORDER BY 1;"),
              (Rows{row({"photo", "NULL", "NULL"}), row({"video", "NULL", "NULL"})}));
    // The one seeded profile is disabled and has no volume yet. Its temporary overhead of
    // 134217728 bytes is 128 * 1024 * 1024, or 128 MiB.
    EXPECT_EQ(rows("SELECT id,media_track,display_name,volume_uuid,expected_mount_point,destination_path,"
                   "security_bookmark,filesystem,safety_reserve_bytes,temp_overhead_bytes,early_warning_hours,"
                   "enabled,last_seen_at FROM destination_profiles;"),
              (Rows{row({"destination:photo", "photo", "Photo archive", "NULL", "NULL", "NULL", "NULL", "NULL", "0",
                         "134217728", "48", "0", "NULL"})}));
    EXPECT_EQ(value("SELECT count(*) FROM destinations;"), "0");
    EXPECT_EQ(rows("SELECT id,enabled,server_url,device_id,disabled_reason FROM catalog_sync_settings;"),
              (Rows{row({"1", "0", "https://catalog.quorvex.com", "NULL", "Требуется явное подключение устройства"})}));
    // The seed row and the column default are separate settings that have to agree. SQLite reports
    // a default as SQL text, which is why the expected value carries its own quotes.
    EXPECT_EQ(value("SELECT dflt_value FROM pragma_table_info('catalog_sync_settings') WHERE name='server_url';"),
              "'https://catalog.quorvex.com'");

    // Version 17 found no completed inventory: it wrote nothing, and left no temporary table.
    EXPECT_EQ(value("SELECT count(*) FROM app_settings;"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM audit_log;"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM job_history;"), "0");
    // Temporary tables are visible only to the connection that made them, so this must be asked of
    // the store that ran the migration.
    EXPECT_EQ(store->queryInt("SELECT count(*) FROM sqlite_temp_schema;"), 0);
}

TEST_F(StoreTest, SecondMigrateChangesNothing) {
    auto store = openStore();
    const std::string schemaBefore = schemaDump(databaseFile());
    // The dump includes schema_migrations, so a version recorded a second time would count as a
    // change.
    const std::string contentBefore = contentDump(databaseFile());
    store->migrate();
    // A second store on the same file covers the case where the versions were applied by another
    // connection.
    SQLiteStore another(databaseFile());
    another.migrate();
    EXPECT_EQ(schemaDump(databaseFile()), schemaBefore);
    EXPECT_EQ(contentDump(databaseFile()), contentBefore);
}

TEST_F(StoreTest, MigrateUpToStopsAtTheGivenVersionAndContinuesLater) {
    auto store = openStore(16);
    EXPECT_TRUE(store->hasAppliedMigration(16));
    EXPECT_FALSE(store->hasAppliedMigration(17));
    EXPECT_EQ(value("SELECT max(version) FROM schema_migrations;"), "16");
    // The table is missing at version 16 and holds its seed row after the second call, which shows
    // that the later versions did real work and were not merely recorded.
    EXPECT_EQ(value("SELECT count(*) FROM sqlite_schema WHERE name='catalog_sync_settings';"), "0");
    store->migrate();
    // The total equals the current version only if the call carried on from 17 without recording
    // versions 1 to 16 again.
    EXPECT_EQ(value("SELECT count(*) FROM schema_migrations;"), std::to_string(SQLiteStore::kSchemaVersion));
    EXPECT_EQ(value("SELECT count(*) FROM catalog_sync_settings;"), "1");
}

// A version that fails is rolled back with its schema_migrations row; earlier versions
// stay, later ones are not attempted, and the next call retries it.
TEST_F(StoreTest, FailedVersionRollsBackAndIsRetriedNextTime) {
    auto store = openStore(22);
    // SQLite triggers fire once per affected row, so the files table needs a row that version 23
    // updates; with an empty table the trigger would stay silent and the migration would pass. The
    // excluded c.xml serves as that row, and its reason 'old' shows later whether the update took
    // effect.
    store->execute(
        "INSERT INTO projects(id,title,mapping_status,media_profile_id,created_at,updated_at) "
        "VALUES('p','P','ok','video-raw-only','t','t');"
        "INSERT INTO sources(id,project_id,root_kind,canonical_path,display_path) VALUES('s','p','root','/p','/P');"
        "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
        "local_relative_path,included,exclusion_reason,verification_state) "
        "VALUES('f','p','s','f','/p/c.xml','/P/c.xml','r','h',1,'c.xml',0,'old','discovered');"
        "CREATE TRIGGER refuse_file_updates BEFORE UPDATE ON files BEGIN SELECT RAISE(ABORT,'refused by trigger'); END;");

    try {
        store->migrate();
        FAIL() << "version 23 should have failed";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::execute);
        // The text given to RAISE comes back unchanged, which proves that the trigger stopped the
        // migration and not some unrelated error.
        EXPECT_EQ(error.message(), "refused by trigger");
    }
    EXPECT_TRUE(store->hasAppliedMigration(22));
    EXPECT_FALSE(store->hasAppliedMigration(23));
    EXPECT_FALSE(store->hasAppliedMigration(24));
    EXPECT_EQ(value("SELECT exclusion_reason FROM files;"), "old");
    // CREATE statements are transactional in SQLite, so schema objects have to disappear together
    // with the data changes of the failed version.
    EXPECT_EQ(value("SELECT count(*) FROM sqlite_schema WHERE name='job_files_file';"), "0");

    // Removing the trigger removes the only cause of failure, so the same store can retry version
    // 23 and go on to the last one.
    store->execute("DROP TRIGGER refuse_file_updates;");
    store->migrate();
    EXPECT_EQ(value("SELECT count(*) FROM schema_migrations;"), std::to_string(SQLiteStore::kSchemaVersion));
    EXPECT_EQ(value("SELECT exclusion_reason FROM files;"), "Служебный файл: XML");
}

// ---- Constraints of the archive tables -------------------------------------------------

constexpr const char* kArchiveRows = R"sql(
INSERT INTO archive_volumes(volume_uuid,display_name,mount_path,filesystem,first_seen_at,last_seen_at)
VALUES('VOL-1','Archive 1','/media/a','exfat','t','t'),('VOL-2','Archive 2','/media/b','exfat','t','t');
INSERT INTO local_archive_scans(id,volume_uuid,root_path,state,started_at)
VALUES('scan-1','VOL-2','/media/b','completed','t');
INSERT INTO local_archive_files(volume_uuid,absolute_path,root_path,relative_path,top_level_folder,file_name,
  size,modification_time,last_scan_id,first_seen_at,last_seen_at)
VALUES('VOL-2','/media/b/P/a.mov','/media/b','P/a.mov','P','a.mov',10,1.5,'scan-1','t','t');
INSERT INTO archive_volume_replacements(id,media_track,old_volume_uuid,new_volume_uuid,old_root,new_root,
  verified_scan_id,migrated_jobs,blocked_jobs,created_at)
VALUES('r-1','video','VOL-1','VOL-2','/media/a','/media/b','scan-1',1,0,'t');
INSERT INTO inventory_ingest_sessions(id,configuration_fingerprint,state,started_at,updated_at)
VALUES('session','fp','completed','t','t');
INSERT INTO inventory_staging_files(session_id,identity_key,project_id,project_title,source_id,source_label,
  source_root,dropbox_id,canonical_path,display_path,rev,content_hash,size,relative_path,included)
VALUES('session','k1','p','P','s','S','/s','id:1','/s/p/a','/s/P/a','r','h',1,'a',1);
INSERT INTO inventory_cursors(session_id,source_key,cursor,updated_at) VALUES('session','s','c','t');
INSERT INTO reservations(id,project_id,manual_status,kept_for_now,client_finished,cleanup_approved,updated_at)
VALUES('manual-reservation:1','p','active',0,0,0,'t');
INSERT INTO reservation_folders(id,reservation_id,saved_path_lower,saved_path_display,display_name,created_at)
VALUES('folder-1','manual-reservation:1','/s/p','/s/P','P','t');
)sql";

TEST_F(StoreTest, ArchiveTableConstraintsRefuseInvalidRows) {
    auto store = openStore();
    // Each statement of the script commits on its own, so parent rows must stand before the rows
    // that refer to them: volumes before files, a session before its staging rows, a reservation
    // before its folders.
    store->execute(kArchiveRows);

    struct Case {
        std::string statement;
        std::string message;
    };
    // Each row should break just the one rule it names. The r-3 row has a new old_root but repeats
    // the volumes and new_root of r-1, so UNIQUE refuses it; r-4 uses '/c' to stay clear of that
    // rule and fails only on its state. The second 'photo' profile collides with the seeded one,
    // not with a row of the script. CHECK messages quote the constraint's own text, so rewording a
    // constraint in the schema means changing its message here.
    const Case cases[] = {
        {"INSERT INTO destination_profiles(id,media_track,display_name,updated_at) "
         "VALUES('destination:other','photo','Other','t');",
         "UNIQUE constraint failed: destination_profiles.media_track"},
        {"INSERT INTO local_cloud_matches(cloud_file_id,volume_uuid,local_path,content_hash,size,match_kind,"
         "verified_at) VALUES('id:1','VOL-2','/media/b/P/missing.mov','h',10,'hash','t');",
         "FOREIGN KEY constraint failed"},
        {"INSERT INTO archive_volume_replacements(id,media_track,old_volume_uuid,new_volume_uuid,old_root,"
         "new_root,verified_scan_id,migrated_jobs,blocked_jobs,created_at) "
         "VALUES('r-2','video','VOL-2','VOL-2','/a','/b','scan-1',0,0,'t');",
         "CHECK constraint failed: old_volume_uuid!=new_volume_uuid"},
        {"INSERT INTO archive_volume_replacements(id,media_track,old_volume_uuid,new_volume_uuid,old_root,"
         "new_root,verified_scan_id,migrated_jobs,blocked_jobs,created_at) "
         "VALUES('r-3','video','VOL-1','VOL-2','/other','/media/b','scan-1',0,0,'t');",
         "UNIQUE constraint failed: archive_volume_replacements.old_volume_uuid, "
         "archive_volume_replacements.new_volume_uuid, archive_volume_replacements.new_root"},
        {"INSERT INTO archive_volume_replacements(id,media_track,old_volume_uuid,new_volume_uuid,old_root,"
         "new_root,verified_scan_id,migrated_jobs,blocked_jobs,state,created_at) "
         "VALUES('r-4','video','VOL-1','VOL-2','/a','/c','scan-1',0,0,'undone','t');",
         "CHECK constraint failed: state IN('completed','superseded')"},
        {"INSERT INTO catalog_sync_outbox(idempotency_key,volume_uuid,payload_json,payload_sha256,state,"
         "created_at,updated_at) VALUES('k','VOL-1','{}','" + std::string(64, 'a') + "','lost','t','t');",
         "CHECK constraint failed: state IN('pending','sending','acked','blocked')"},
        {"INSERT INTO catalog_sync_outbox(idempotency_key,volume_uuid,payload_json,payload_sha256,"
         "created_at,updated_at) VALUES('k','VOL-1','{}','abc','t','t');",
         "CHECK constraint failed: length(payload_sha256)=64"},
        {"INSERT INTO catalog_sync_settings(id,updated_at) VALUES(2,'t');", "CHECK constraint failed: id=1"},
        {"INSERT INTO throughput_state(id,updated_at) VALUES(2,'t');", "CHECK constraint failed: id=1"},
    };
    // A refused statement leaves nothing behind, so the cases do not affect each other. Two of
    // them use the outbox key 'k', which the accepted row below can still take.
    for (const auto& c : cases) {
        try {
            store->execute(c.statement);
            ADD_FAILURE() << "accepted: " << c.statement;
        } catch (const StoreError& error) {
            EXPECT_EQ(error.message(), c.message) << c.statement;
        }
    }
    // A valid outbox row and a match for an indexed file are accepted.
    store->execute("INSERT INTO catalog_sync_outbox(idempotency_key,volume_uuid,payload_json,payload_sha256,"
                   "created_at,updated_at) VALUES('k','VOL-1','{}','" + std::string(64, 'a') + "','t','t');");
    // Differs from the refused match only in local_path, which now names the file indexed by the
    // script.
    store->execute("INSERT INTO local_cloud_matches(cloud_file_id,volume_uuid,local_path,content_hash,size,"
                   "match_kind,verified_at) VALUES('id:1','VOL-2','/media/b/P/a.mov','h',10,'hash','t');");
    // The insert left out both columns, so this reads their defaults.
    EXPECT_EQ(value("SELECT state||'/'||attempts FROM catalog_sync_outbox;"), "pending/0");
}

TEST_F(StoreTest, DeletingParentsCascadesToTheirRows) {
    auto store = openStore();
    store->execute(kArchiveRows);
    // Cascades run only on a connection with foreign_keys switched on, so the deletes go through
    // the store.
    store->execute("DELETE FROM inventory_ingest_sessions WHERE id='session';");
    store->execute("DELETE FROM reservations WHERE id='manual-reservation:1';");
    EXPECT_EQ(value("SELECT count(*) FROM inventory_staging_files;"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM inventory_cursors;"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM reservation_folders;"), "0");

    store->execute(R"sql(
INSERT INTO projects(id,title,mapping_status,media_profile_id,created_at,updated_at)
VALUES('p','P','ok','video-raw-only','t','t');
INSERT INTO sources(id,project_id,root_kind,canonical_path,display_path) VALUES('s','p','root','/p','/P');
INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,
  local_relative_path,included,verification_state)
VALUES('f','p','s','f','/p/a','/P/a','r','h',1,'a',1,'queued');
INSERT INTO destinations(id,volume_uuid,expected_mount_point,security_bookmark,filesystem,safety_reserve_bytes)
VALUES('destination:video','V','/media/v',X'00','exfat',0);
INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,updated_at)
VALUES('job:p','p','destination:video',1,0,'queued','t');
INSERT INTO job_files(job_id,file_id,included,queue_order,created_at) VALUES('job:p','f',1,1,'t');
INSERT INTO local_path_overrides(file_id,relative_path,expected_path,actual_path,reason,created_at,updated_at)
VALUES('f','b','/x/a','/x/b','moved','t','t');
)sql");
    // Jobs go first, which already empties job_files; deleting the file afterwards then tests the
    // cascade to local_path_overrides by itself.
    store->execute("DELETE FROM jobs;");
    EXPECT_EQ(value("SELECT count(*) FROM job_files;"), "0");
    store->execute("DELETE FROM files;");
    EXPECT_EQ(value("SELECT count(*) FROM local_path_overrides;"), "0");
}

}  // namespace
}  // namespace vandrel
