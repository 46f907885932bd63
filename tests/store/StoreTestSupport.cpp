/*
 * Gives the store tests their database files, their rows and a way to read results back. A test's
 * file starts as a copy of one migrated template per test binary, after which the store and a raw
 * SQLite connection work on the same file side by side. The seed functions write through that raw
 * connection and build on each other by id: a project brings its source, a file derives its source
 * id from the project, and a job's file takes its track from the job row. Rows are therefore
 * inserted parents first, or through the helper that seeds a whole job in that order.
 */
#include "StoreTestSupport.h"

#include "store/JobChanges.h"

#include <unistd.h>

#include <stdexcept>
#include <string>

#include <sqlite3.h>

namespace vandrel::test {

// Opens without the create flag, so the file must exist already and a wrong path throws instead of
// leaving an empty database behind. A constructor that throws gets no destructor call, which is
// why the failed handle is closed here.
RawConnection::RawConnection(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // The message is copied first because SQLite keeps its text in the handle that the next
        // call closes.
        std::string message = sqlite3_errmsg(db_);
        sqlite3_close_v2(db_);
        throw StoreError::open(message);
    }
    // The store under test holds its own connection to the same file. Waiting up to 10 seconds for
    // its locks keeps a brief overlap from failing a test with a busy error.
    sqlite3_busy_timeout(db_, 10000);
    // SQLite keeps this setting per connection, so the store's own setting does not reach this
    // one.
    exec("PRAGMA foreign_keys=ON;");
}

RawConnection::~RawConnection() { sqlite3_close_v2(db_); }

// Runs one or more statements separated by semicolons and stops at the first that fails. Those
// before it stay committed unless the text opened a transaction itself.
void RawConnection::exec(std::string_view sql) {
    // A string_view need not end in a zero byte, which sqlite3_exec relies on to find the end of
    // the text.
    const std::string text(sql);
    char* error = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite may leave the error pointer null, hence the fallback text. The copy is made
        // before the buffer is freed, and freeing null does nothing.
        std::string message = error ? error : "SQLite error";
        sqlite3_free(error);
        throw StoreError::execute(message);
    }
}

Rows RawConnection::rows(std::string_view sql) {
    Statement statement(db_, sql);
    Rows result;
    while (statement.step()) {
        Row current;
        for (int column = 0; column < statement.columnCount(); ++column) {
            current.push_back(statement.optionalText(column));
        }
        result.push_back(std::move(current));
    }
    return result;
}

// The connection lives for this one call, so the result shows what is committed in the file and no
// lock outlasts the read.
Rows queryRows(const std::filesystem::path& file, std::string_view sql) {
    RawConnection connection(file);
    return connection.rows(sql);
}

Cell queryValue(const std::filesystem::path& file, std::string_view sql) {
    const Rows result = queryRows(file, sql);
    // No row at all and a NULL in the first cell both come back as nullopt. A test that must tell
    // them apart has to look at the rows instead.
    if (result.empty() || result.front().empty()) return std::nullopt;
    return result.front().front();
}

// For example, row({"1", "NULL"}) gives the text 1 and an empty cell. The marker means that a cell
// holding the literal text NULL cannot be written this way, and a null pointer is not accepted as
// a cell.
Row row(std::initializer_list<const char*> cells) {
    Row result;
    for (const char* cell : cells) {
        if (std::string_view(cell) == "NULL") {
            result.emplace_back(std::nullopt);
        } else {
            result.emplace_back(cell);
        }
    }
    return result;
}

namespace {

// The migrated database of this test binary: <binary>.migrated.sqlite3 beside it, made by the
// first test that needs it after the binary was built. Tests run as processes of their own,
// possibly at the same time: each maker works in a folder of its own and renames its file
// into place, so a reader sees a whole file or none.
std::filesystem::path migratedTemplate() {
    namespace fs = std::filesystem;
    // On Linux this link names the running executable, so the template is found whatever the
    // working directory is.
    const fs::path binary = fs::read_symlink("/proc/self/exe");
    const fs::path file = binary.parent_path() / (binary.filename().string() + ".migrated.sqlite3");
    std::error_code error;
    // The overload with an error code turns a template that does not exist yet into a normal case
    // instead of an exception.
    const auto made = fs::last_write_time(file, error);
    // A template older than the binary may lack migrations compiled in since, so it is made again.
    if (!error && made >= fs::last_write_time(binary)) return file;

    TempDir work;
    {
        // The inner scope matters: the store has to be closed before its file is copied, since the
        // copy takes the main database file alone.
        SQLiteStore store(work.path() / "vandrel.sqlite3");
        store.migrate();
    }  // closing the last connection folds the write-ahead log into the file
    // A log left behind could hold committed pages that the main file lacks, and the copy would
    // then miss part of the schema.
    if (fs::exists(work.path() / "vandrel.sqlite3-wal")) throw std::runtime_error("migrated database kept its WAL");
    // The process id keeps makers running at the same time apart. Staging beside the target keeps
    // the rename within one filesystem, where it replaces the target in a single step.
    const fs::path staged = file.string() + "." + std::to_string(::getpid());
    fs::copy_file(work.path() / "vandrel.sqlite3", staged, fs::copy_options::overwrite_existing);
    fs::rename(staged, file);
    return file;
}

}  // namespace

// A file already in place is left as it is, so a test can reopen its database without losing what
// it wrote.
void copyMigratedDatabase(const std::filesystem::path& file) {
    if (std::filesystem::exists(file)) return;
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(migratedTemplate(), file);
}

// The template holds the current schema, so it serves just that version. For an older one the
// store starts on whatever is at the path and migrates up to the version asked for. Migrating also
// runs on the copy.
std::unique_ptr<SQLiteStore> StoreTest::openStore(int version) {
    if (version == SQLiteStore::kSchemaVersion) copyMigratedDatabase(databaseFile());
    auto store = std::make_unique<SQLiteStore>(databaseFile());
    store->migrate(version);
    return store;
}

// Text cells are quoted and NULL is not, so a text cell NULL and a missing value look different in
// a failure message. A row of 1 and NULL prints as ('1', NULL) on a line of its own.
std::string describe(const Rows& rows) {
    std::string text;
    for (const auto& r : rows) {
        text += "  (";
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (i) text += ", ";
            text += r[i] ? "'" + *r[i] + "'" : "NULL";
        }
        text += ")\n";
    }
    return text;
}

}  // namespace vandrel::test

// ---- Seeding the queue and archive tables ----------------------------------------------

namespace vandrel::test {

// Project P1 also gets the source source:P1 with the paths /src/P1 and /Src/P1. Files find their
// source by that id pattern, so it has to stay the same here and in seedFile.
void seedProject(RawConnection& db, const ProjectSeed& project) {
    Statement insert(db.handle(),
                     "INSERT INTO projects(id,event_date,fallback_date,title,mapping_status,media_profile_id,"
                     "created_at,updated_at,archive_folder_name) "
                     "VALUES(?1,?2,?3,?4,?5,'default',datetime('now'),datetime('now'),?6);");
    insert.bindText(1, project.id)
        .bindText(2, project.eventDate)
        .bindText(3, project.fallbackDate)
        .bindText(4, project.title)
        .bindText(5, project.mappingStatus)
        .bindText(6, project.archiveFolderName);
    insert.run();
    Statement source(db.handle(),
                     "INSERT INTO sources(id,project_id,root_kind,canonical_path,display_path) "
                     "VALUES(?1,?2,'shared','/src/'||?2,'/Src/'||?2);");
    source.bindText(1, "source:" + project.id).bindText(2, project.id);
    source.run();
}

// Expects seedProject to have run for the project, because the source id is rebuilt from the
// project id. The display path also serves as the local relative path, and its lowercase form as
// the canonical path: /P1/v1 is stored as /p1/v1.
void seedFile(RawConnection& db, const FileSeed& file) {
    Statement insert(db.handle(),
                     "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,"
                     "size,local_relative_path,included,exclusion_reason,verification_state,duplicate_of_path,"
                     "media_track) VALUES(?1,?2,?3,'id:'||?1,lower(?4),?4,'rev1',?5,?6,?4,?7,?8,?9,?10,?11);");
    // Every seeded file gets the same hash of 64 characters. A test that depends on differing or
    // malformed hashes has to update the rows afterwards.
    insert.bindText(1, file.id)
        .bindText(2, file.projectID)
        .bindText(3, "source:" + file.projectID)
        .bindText(4, file.displayPath)
        .bindText(5, std::string(64, 'a'))
        .bindInt(6, file.size)
        .bindInt(7, file.included)
        .bindText(8, file.exclusionReason)
        .bindText(9, file.verificationState)
        .bindText(10, file.duplicateOfPath)
        .bindText(11, file.mediaTrack);
    insert.run();
}

// The mount point is built from the volume UUID, as in testIdentity, while the bookmark is an
// empty blob and the reserve zero.
void seedDestinationRow(RawConnection& db, const std::string& id, const std::string& volumeUUID,
                        const std::string& destinationPath, const std::string& lastSeenAt) {
    Statement insert(db.handle(),
                     "INSERT INTO destinations(id,volume_uuid,expected_mount_point,security_bookmark,filesystem,"
                     "safety_reserve_bytes,last_seen_at,destination_path) VALUES(?1,?2,'/media/u/'||?2,X'',"
                     "'ext4',0,?3,?4);");
    insert.bindText(1, id).bindText(2, volumeUUID).bindText(3, lastSeenAt).bindText(4, destinationPath);
    insert.run();
}

// The update time is a fixed date, so jobs seeded here tie on it. A test about the newest job sets
// updated_at itself. The project and the destination are not created here.
void seedJob(RawConnection& db, const JobSeed& job) {
    Statement insert(db.handle(),
                     "INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,current_file_id,"
                     "started_at,updated_at,media_track,destination_profile_id,destination_volume_uuid_snapshot,"
                     "destination_root_snapshot,size_snapshot_at) "
                     "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,'2026-01-01 00:00:00',?9,?10,?11,?12,?13);");
    insert.bindText(1, job.id)
        .bindText(2, job.projectID)
        .bindText(3, job.destinationID)
        .bindInt(4, job.queuePosition)
        .bindInt(5, job.priority)
        .bindText(6, job.state)
        .bindText(7, job.currentFileID)
        .bindText(8, job.startedAt)
        .bindText(9, job.mediaTrack)
        .bindText(10, job.profileID)
        .bindText(11, job.volumeSnapshot)
        .bindText(12, job.rootSnapshot)
        .bindText(13, job.sizeSnapshotAt);
    insert.run();
}

// The track is read from the job row, so the job has to be inserted first; without it the subquery
// yields NULL.
void seedJobFile(RawConnection& db, const std::string& jobID, const std::string& fileID, int included,
                 long long queueOrder, const std::optional<std::string>& snapshotReason) {
    Statement insert(db.handle(),
                     "INSERT INTO job_files(job_id,file_id,included,queue_order,snapshot_reason,created_at,media_track) "
                     "VALUES(?1,?2,?3,?4,?5,datetime('now'),(SELECT media_track FROM jobs WHERE id=?1));");
    insert.bindText(1, jobID).bindText(2, fileID).bindInt(3, included).bindInt(4, queueOrder).bindText(5, snapshotReason);
    insert.run();
    // As the store's own writes do: a reader keeping the job's figures sums them again.
    store_detail::markJobChanged(db.handle(), jobID);
}

void seedTelemetry(RawConnection& db, const std::string& fileID, long long durableBytes) {
    Statement insert(db.handle(),
                     "INSERT INTO transfer_telemetry(file_id,durable_bytes,updated_at) VALUES(?1,?2,datetime('now'));");
    insert.bindText(1, fileID).bindInt(2, durableBytes);
    insert.run();
}

// The index is the number of chunks the file already has, so repeated calls give 0, 1, 2 and so
// on. The byte count fills the length as well as the bytes written.
void seedChunk(RawConnection& db, const std::string& fileID, const std::string& state, long long bytesWritten) {
    Statement insert(db.handle(),
                     "INSERT INTO chunks(file_id,chunk_index,offset,length,state,bytes_written,retries,partial_path,"
                     "updated_at) VALUES(?1,(SELECT count(*) FROM chunks WHERE file_id=?1),?3,?3,?2,?3,0,"
                     "'/p/'||?1||'.partial',datetime('now'));");
    insert.bindText(1, fileID).bindText(2, state).bindInt(3, bytesWritten);
    insert.run();
}

DestinationIdentity testIdentity(const std::string& volumeUUID, const std::string& destinationPath,
                                 std::int64_t safetyReserveBytes) {
    DestinationIdentity identity;
    identity.volumeUUID = volumeUUID;
    identity.expectedMountPoint = "/media/u/" + volumeUUID;
    identity.destinationPath = destinationPath;
    // The bookmark is JSON text joined by hand, without escaping, so the volume and path passed in
    // must not contain quotes or backslashes.
    const std::string bookmark = R"({"volumeUUID":")" + volumeUUID + R"(","path":")" + destinationPath + R"("})";
    identity.bookmarkData = Bytes(bookmark.begin(), bookmark.end());
    identity.filesystem = "ext4";
    identity.safetyReserveBytes = safetyReserveBytes;
    return identity;
}

DestinationProfile testProfile(MediaTrack track, const std::string& volumeUUID, const std::string& destinationPath,
                               bool enabled) {
    DestinationProfile profile = DestinationProfile::makeDefault(track, testIdentity(volumeUUID, destinationPath));
    profile.enabled = enabled;
    return profile;
}

// The mount path is built from the display name, not from the UUID as in testIdentity: the default
// name gives /media/u/Disk. The one timestamp serves as both first and last sighting.
void seedVolume(RawConnection& db, const std::string& volumeUUID, const std::optional<std::string>& sticker,
                const std::string& displayName, const std::string& lastSeenAt) {
    Statement insert(db.handle(),
                     "INSERT INTO archive_volumes(volume_uuid,display_name,sticker_number,mount_path,filesystem,"
                     "first_seen_at,last_seen_at) VALUES(?1,?2,?3,'/media/u/'||?2,'ext4',?4,?4);");
    insert.bindText(1, volumeUUID).bindText(2, displayName).bindText(3, sticker).bindText(4, lastSeenAt);
    insert.run();
}

void seedCatalogVolume(RawConnection& db, const std::string& volumeUUID, const std::optional<std::string>& sticker,
                       bool retired, const std::string& displayName) {
    Statement insert(db.handle(),
                     "INSERT INTO catalog_known_volumes(volume_uuid,sticker_number,display_name,filesystem,retired,"
                     "updated_at) VALUES(?1,?2,?3,'exfat',?4,datetime('now'));");
    insert.bindText(1, volumeUUID).bindText(2, sticker).bindText(3, displayName).bindBool(4, retired);
    insert.run();
}

// File rows name a scan whose id depends on the volume alone. The first call for a volume creates
// that scan and later calls ignore the duplicate, so the scan keeps the root path of the first
// call even when later files use another root.
void seedArchiveFile(RawConnection& db, const std::string& volumeUUID, const std::string& rootPath,
                     const std::string& relativePath, long long size, double modificationTime,
                     const std::optional<std::string>& contentHash, bool present) {
    Statement scan(db.handle(),
                   "INSERT OR IGNORE INTO local_archive_scans(id,volume_uuid,root_path,state,started_at) "
                   "VALUES('local-scan:seed-'||?1,?1,?2,'completed',datetime('now'));");
    scan.bindText(1, volumeUUID).bindText(2, rootPath);
    scan.run();
    const std::string absolute = rootPath + "/" + relativePath;
    // For A/B/c.mov the top folder is A and the file name c.mov. A file directly under the root
    // has an empty top folder and its whole relative path as its name.
    const auto slash = relativePath.find('/');
    const std::string topLevel = slash == std::string::npos ? std::string() : relativePath.substr(0, slash);
    const auto lastSlash = relativePath.rfind('/');
    const std::string fileName = lastSlash == std::string::npos ? relativePath : relativePath.substr(lastSlash + 1);
    Statement insert(db.handle(),
                     "INSERT INTO local_archive_files(volume_uuid,absolute_path,root_path,relative_path,top_level_folder,"
                     "file_name,size,modification_time,content_hash,present,last_scan_id,first_seen_at,last_seen_at) "
                     "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,'local-scan:seed-'||?1,datetime('now'),datetime('now'));");
    insert.bindText(1, volumeUUID)
        .bindText(2, absolute)
        .bindText(3, rootPath)
        .bindText(4, relativePath)
        .bindText(5, topLevel)
        .bindText(6, fileName)
        .bindInt(7, size)
        .bindDouble(8, modificationTime)
        .bindText(9, contentHash)
        .bindBool(10, present);
    insert.run();
}

void seedQueueJob(RawConnection& db, const JobSeed& job, const std::vector<SeedFile>& files) {
    // The lookup lets several jobs share one project: the first creates it, with its id as title,
    // and the others find it.
    Statement known(db.handle(), "SELECT 1 FROM projects WHERE id=?1;");
    known.bindText(1, job.projectID);
    if (!known.step()) seedProject(db, {.id = job.projectID, .title = job.projectID});
    seedJob(db, job);
    long long order = 1;
    // A new file row is inserted for each entry. To put a file that exists already into a second
    // job, call seedJobFile directly.
    for (const SeedFile& file : files) {
        seedFile(db, {.id = file.id,
                      .projectID = job.projectID,
                      .displayPath = "/" + job.projectID + "/" + file.id,
                      .size = file.size,
                      .mediaTrack = job.mediaTrack,
                      .included = file.included,
                      .verificationState = file.verificationState,
                      .duplicateOfPath = file.duplicateOfPath});
        seedJobFile(db, job.id, file.id, file.included, order++);
    }
}

}  // namespace vandrel::test
