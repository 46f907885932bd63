#pragma once
// Helpers for the store tests: a database file in a temporary folder, a second raw
// connection for reading rows back, and rows as text for table-driven comparisons.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "store/SQLiteStore.h"
#include "support/TempDir.h"

struct sqlite3;

namespace vandrel::test {

// One cell as text; nullopt for NULL. Integers and reals use SQLite's own text form.
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;
using Rows = std::vector<Row>;

// A connection of its own on a database file (foreign keys on, like the store's).
class RawConnection {
public:
    explicit RawConnection(const std::filesystem::path& file);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    sqlite3* handle() const { return db_; }
    void exec(std::string_view sql);  // throws StoreError
    Rows rows(std::string_view sql);

private:
    sqlite3* db_ = nullptr;
};

// Every row of `sql` through a fresh connection.
Rows queryRows(const std::filesystem::path& file, std::string_view sql);
// The single value of `sql` (first column of the first row).
Cell queryValue(const std::filesystem::path& file, std::string_view sql);

// Shorthand for expected rows: "NULL" stands for SQL NULL.
Row row(std::initializer_list<const char*> cells);

// Unless `file` exists: a copy of a database migrated to the current schema. Migrating
// through every version with synchronous commits costs a test seconds, so each test binary
// migrates once (the first test after it was built) and its tests copy the result.
void copyMigratedDatabase(const std::filesystem::path& file);

class StoreTest : public ::testing::Test {
protected:
    std::filesystem::path databaseFile() const { return dir_.path() / "vandrel.sqlite3"; }
    // A read-write store on databaseFile(), migrated up to `version` (the current version
    // from copyMigratedDatabase when the file does not exist yet).
    std::unique_ptr<SQLiteStore> openStore(int version = SQLiteStore::kSchemaVersion);

    Rows rows(std::string_view sql) const { return queryRows(databaseFile(), sql); }
    Cell value(std::string_view sql) const { return queryValue(databaseFile(), sql); }

    TempDir dir_;
};

std::string describe(const Rows& rows);

// ---- Seeding the queue and archive tables (volumes, profiles and queue planning tests) ----
// Each inserts one row through `db` with bound values; optional fields left empty are NULL.
struct ProjectSeed {
    std::string id{};
    std::string title{};
    std::optional<std::string> eventDate = std::nullopt;
    std::optional<std::string> fallbackDate = std::nullopt;
    std::string mappingStatus = "mapped";
    std::optional<std::string> archiveFolderName = std::nullopt;
};
struct FileSeed {
    std::string id{};
    std::string projectID{};
    std::string displayPath{};
    long long size = 100;
    std::string mediaTrack = "video";
    int included = 1;
    std::optional<std::string> exclusionReason = std::nullopt;
    std::string verificationState = "discovered";
    std::optional<std::string> duplicateOfPath = std::nullopt;
};
struct JobSeed {
    std::string id{};
    std::string projectID{};
    std::string mediaTrack = "video";
    std::string state = "queued";
    long long queuePosition = 1;
    long long priority = 0;
    std::string destinationID = "destination:video";
    std::optional<std::string> startedAt = std::nullopt;
    std::optional<std::string> currentFileID = std::nullopt;
    std::optional<std::string> sizeSnapshotAt = std::string("2026-05-01 10:00:00");
    std::optional<std::string> volumeSnapshot = std::nullopt;
    std::optional<std::string> rootSnapshot = std::nullopt;
    std::optional<std::string> profileID = std::nullopt;
};
// A project row; its one source ("source:" + id) is created with it.
void seedProject(RawConnection& db, const ProjectSeed& project);
void seedFile(RawConnection& db, const FileSeed& file);
// A `destinations` row (id, volume, mount, path) as the mirror of a profile would be.
void seedDestinationRow(RawConnection& db, const std::string& id, const std::string& volumeUUID,
                        const std::string& destinationPath, const std::string& lastSeenAt = "2026-01-01 00:00:00");
void seedJob(RawConnection& db, const JobSeed& job);
void seedJobFile(RawConnection& db, const std::string& jobID, const std::string& fileID, int included,
                 long long queueOrder, const std::optional<std::string>& snapshotReason = std::nullopt);
// transfer_telemetry with the file's durable bytes.
void seedTelemetry(RawConnection& db, const std::string& fileID, long long durableBytes);
// One chunk of a file.
void seedChunk(RawConnection& db, const std::string& fileID, const std::string& state, long long bytesWritten);
// An identity on volume `volumeUUID` mounted at /media/u/<uuid>, with an opaque bookmark.
DestinationIdentity testIdentity(const std::string& volumeUUID, const std::string& destinationPath,
                                 std::int64_t safetyReserveBytes = 1000);
// The default profile of the track with that identity (enabled unless told otherwise).
DestinationProfile testProfile(MediaTrack track, const std::string& volumeUUID, const std::string& destinationPath,
                               bool enabled = true);
// An archive_volumes row.
void seedVolume(RawConnection& db, const std::string& volumeUUID, const std::optional<std::string>& sticker,
                const std::string& displayName = "Disk", const std::string& lastSeenAt = "2026-01-01 00:00:00");
// A catalog_known_volumes row.
void seedCatalogVolume(RawConnection& db, const std::string& volumeUUID, const std::optional<std::string>& sticker,
                       bool retired = false, const std::string& displayName = "Catalog disk");
// A present local_archive_files row under `rootPath` (absolute path root + "/" + relative).
void seedArchiveFile(RawConnection& db, const std::string& volumeUUID, const std::string& rootPath,
                     const std::string& relativePath, long long size, double modificationTime = 1000.0,
                     const std::optional<std::string>& contentHash = std::nullopt, bool present = true);

// ---- Seeding whole jobs (manager commands, pause/resume, snapshots and summaries tests) ----
struct SeedFile {
    std::string id{};
    long long size = 100;
    std::string verificationState = "discovered";
    int included = 1;  // in files and in job_files
    std::optional<std::string> duplicateOfPath = std::nullopt;
};
// The job, its project (created with its source when missing) and its files, each in
// `files` and in `job_files` (queue order as listed, the job's media track).
void seedQueueJob(RawConnection& db, const JobSeed& job, const std::vector<SeedFile>& files);

}  // namespace vandrel::test
