/*
 * Sets up one mounted archive volume inside the test's temporary folder and a database that
 * describes it. A test queues cloud files with addJob, places files with indexDiskFile, runs the
 * catalog from service(), and reads the outcome back through the small query helpers. Seeding goes
 * through the raw connection db_ while the catalog works through store_, so a transaction left
 * open on db_ stays invisible to the catalog. The paths, the identity and the database rows all
 * derive from mount_ and root_ and have to agree.
 */
#pragma once
// A simulated archive volume with a real database: cloud files queued for it, files written
// on it, and the catalog service built over both. Shared by the full scan, quick check and
// revalidation tests.
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "model/ArchivePaths.h"
#include "platform/FileAttributes.h"
#include "platform/SimulatedVolumes.h"
#include "reconcile/LocalArchiveCatalogService.h"
#include "store/Statement.h"

namespace vandrel::test {

namespace fs = std::filesystem;

inline const std::string kScanVolume = "VOL-A";
// SetUp mounts only the first volume; a test that wants this one mounted adds it to volumes_
// itself.
inline const std::string kOtherScanVolume = "VOL-B";

// The content is never stored as such: addJob keeps its length and its hash, so "cloud-bytes"
// becomes a size of 11 and the matching content hash.
struct CloudFileSeed {
    std::string id;
    std::string content;
};

class DiskScanTest : public StoreTest {
protected:
    void SetUp() override {
        store_ = openStore();
        db_ = std::make_unique<RawConnection>(databaseFile());
        // Symbolic links in the temporary path are resolved first, so that paths kept in the
        // database equal those found by walking the disk.
        mount_ = fs::weakly_canonical(dir_.path()) / "ARCHIVE01";
        volumes_.add({kScanVolume, mount_, "", "ext4", false, std::nullopt, {}});
        root_ = mount_ / "RAW VIDEO";
        // Creates the mount folder too, as the root lies inside it.
        fs::create_directories(root_);
        identity_ = testIdentity(kScanVolume, root_.string());
        identity_.expectedMountPoint = mount_.string();
        seedDestinationRow(*db_, "destination:video", kScanVolume, root_.string());
    }

    // A queued job of project `projectID` on `volume` whose files carry the cloud hash and
    // size of their contents.
    void addJob(const std::string& jobID, const std::string& projectID, const std::vector<CloudFileSeed>& files,
                const std::string& volume = kScanVolume, const std::string& state = "queued") {
        std::vector<SeedFile> seeds;
        for (const CloudFileSeed& file : files)
            seeds.push_back({.id = file.id, .size = static_cast<long long>(file.content.size())});
        seedQueueJob(*db_,
                     {.id = jobID, .projectID = projectID, .state = state, .volumeSnapshot = volume,
                      .rootSnapshot = root_.string()},
                     seeds);
        // The hashes go in after the job is seeded, because an UPDATE for a row that does not
        // exist yet changes nothing and reports no error.
        for (const CloudFileSeed& file : files) {
            Statement hash(db_->handle(), "UPDATE files SET content_hash=?2 WHERE id=?1;");
            hash.bindText(1, file.id).bindText(2, inMemoryContentHash(file.content));
            hash.run();
        }
    }

    // Where the scan expects the cloud file on the disk.
    fs::path expectedPath(const std::string& fileID) const {
        // Looks at a single page of 1000 candidates, so the job must already be queued and the
        // test must stay below that number.
        for (const LocalFileCandidate& c :
             store_->loadReconciliationCandidatesPage(std::nullopt, std::nullopt, std::nullopt, 1000))
            if (c.fileID == fileID)
                return expectedArchiveFileURL(c.destinationPath, c.projectName, c.sourceLabel, c.relativePath);
        // ADD_FAILURE marks the test failed without returning, which a function with a return
        // value needs; the caller goes on with an empty path.
        ADD_FAILURE() << "no candidate " << fileID;
        return {};
    }

    // Moves the file's modification time by `seconds` (nanosecond precision).
    static void shiftModificationTime(const fs::path& path, double seconds) {
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        // A double near 1.7 billion seconds moves in steps of about 0.24 microseconds, too coarse
        // for nanoseconds, hence long double.
        const long double total = static_cast<long double>(info.st_mtim.tv_sec) +
                                  static_cast<long double>(info.st_mtim.tv_nsec) / 1e9L + seconds;
        timespec moved{};
        // Rounding down keeps the nanoseconds from going negative: a total of -0.25 gives -1
        // second and 750,000,000 nanoseconds.
        moved.tv_sec = static_cast<time_t>(std::floor(total));
        moved.tv_nsec = static_cast<long>(std::llround((total - std::floor(total)) * 1e9L));
        // A fraction such as 0.9999999999 rounds up to a full 1,000,000,000 nanoseconds, which
        // utimensat rejects, so it is carried into the seconds.
        if (moved.tv_nsec >= 1'000'000'000) {
            ++moved.tv_sec;
            moved.tv_nsec -= 1'000'000'000;
        }
        // UTIME_OMIT leaves the access time as it was.
        const timespec times[2] = {{0, UTIME_OMIT}, moved};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    // Writes the file and indexes it as a scan would, with a valid stored hash when `hashed`.
    void indexDiskFile(const fs::path& path, const std::string& content, bool hashed = true,
                       const std::string& volume = kScanVolume, const fs::path& rootPath = {}) {
        writeFile(path, content);
        // The volume row is seeded with the first file only; later files on the same volume reuse
        // it.
        if (db_->rows("SELECT 1 FROM archive_volumes WHERE volume_uuid='" + volume + "';").empty())
            seedVolume(*db_, volume, std::nullopt);
        const fs::path root = rootPath.empty() ? mount_ : rootPath;
        // The time is read back through the same reader the catalog uses, so the indexed value
        // equals what a scan will see for an untouched file.
        const double mtime = platform::FileAttributeReader::system().attributesOfItem(path).modificationTime;
        // The path must lie under the root, given without a trailing slash: the extra 1 skips the
        // separator, so ARCHIVE01/Other/clip.mov under ARCHIVE01 is indexed as Other/clip.mov.
        seedArchiveFile(*db_, volume, root.string(), path.string().substr(root.string().size() + 1),
                        static_cast<long long>(content.size()), mtime,
                        hashed ? std::optional<std::string>(inMemoryContentHash(content)) : std::nullopt);
        // A stored hash counts as current while its recorded size and time equal those of the
        // file. A test makes it stale by changing either side afterwards.
        if (hashed) {
            Statement valid(db_->handle(),
                            "UPDATE local_archive_files SET hash_size=size,hash_modification_time=modification_time "
                            "WHERE absolute_path=?1;");
            valid.bindText(1, path.string());
            valid.run();
        }
    }

    // The catalog refers to the fixture's store and volumes, so it must not outlive the fixture.
    // The mounted volumes are looked up at each call, so a change to volumes_ reaches a catalog
    // already built.
    LocalArchiveCatalogService service(HashStopPredicate stop = {}) {
        return LocalArchiveCatalogService(*store_, platform::FileAttributeReader::system(), volumes_,
                                          [this] { return platform::mountedVolumeUUIDs(volumes_); }, std::move(stop),
                                          clock_);
    }

    // The newest row wins by insertion order, and a seeded scan row with the same id prefix counts
    // as well.
    Cell scanState() const { return value("SELECT state FROM local_archive_scans WHERE id LIKE 'local-scan:%' "
                                          "ORDER BY rowid DESC LIMIT 1;"); }
    // Relative path -> present, for every indexed file.
    std::map<std::string, std::string> presence() const {
        // Keyed by relative path alone, so files with the same relative path on two volumes share
        // one entry and the later row wins.
        std::map<std::string, std::string> out;
        for (const auto& r : rows("SELECT relative_path,present FROM local_archive_files;")) out[*r[0]] = *r[1];
        return out;
    }
    // Lists files with any stored hash, stale ones included.
    std::vector<std::string> hashedFiles() const {
        std::vector<std::string> out;
        for (const auto& r : rows("SELECT relative_path FROM local_archive_files WHERE content_hash IS NOT NULL "
                                  "ORDER BY relative_path;"))
            out.push_back(*r[0]);
        return out;
    }

    // Members are destroyed in reverse order, so the raw connection closes before the store does.
    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<RawConnection> db_;
    platform::SimulatedVolumes volumes_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    fs::path mount_;
    fs::path root_;
    DestinationIdentity identity_;
};

}  // namespace vandrel::test
