// Files already on a disk settled before a queue is planned: each outcome by what lies at
// the expected path, a disk that is not plugged in, and a second pass that changes nothing.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "model/ArchivePaths.h"
#include "platform/FileAttributes.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kConflictText =
    "Локальный файл существует, но size/content hash не совпадает — требуется решение";

class VandrelCoreDiskFilesTest : public VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        db_ = std::make_unique<RawConnection>(databaseFile());
        videoRoot_ = dir_.path() / "video-disk" / "RAW VIDEO";
        fs::create_directories(videoRoot_);
        store_->saveDestinationProfile(testProfile(MediaTrack::video, "VOL-V", videoRoot_.string()));
        // The photo disk is not plugged in: its root is not there.
        store_->saveDestinationProfile(testProfile(MediaTrack::photo, "VOL-P", (dir_.path() / "gone" / "PHOTO").string()));
    }

    // Where the engine looks for a seeded file of project `project`.
    fs::path expectedPath(const fs::path& root, const std::string& project, const std::string& fileID) {
        return expectedArchiveFileURL(root.string(), project, "shared", "/" + project + "/" + fileID);
    }
    // A file of `size` bytes at `path` with a modification time that has a fraction; returns
    // the time as the index stores it.
    double place(const fs::path& path, std::size_t size) {
        writeFile(path, std::string(size, 'x'));
        const timespec times[2] = {{1'700'000'000, 123'456'789}, {1'700'000'000, 123'456'789}};
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return platform::FileAttributeReader::system().attributesOfItem(path).modificationTime;
    }
    void cache(const std::string& fileID, std::optional<long long> size, std::optional<double> mtime,
               std::optional<std::string> hash) {
        Statement update(db_->handle(), "UPDATE files SET local_size=?2,local_mtime=?3,local_hash=?4 WHERE id=?1;");
        update.bindText(1, fileID).bindInt(2, size).bindDouble(3, mtime).bindText(4, hash);
        update.run();
    }
    std::int64_t dataVersion() { return std::stoll(*db_->rows("PRAGMA data_version;")[0][0]); }

    std::unique_ptr<RawConnection> db_;
    fs::path videoRoot_;
};

TEST_F(VandrelCoreDiskFilesTest, EachOutcomeByWhatLiesAtTheExpectedPath) {
    const std::string cloudHash(64, 'a');
    std::vector<SeedFile> files;
    for (const char* id : {"c1-folder", "c1-link", "c2-size", "c3-upper", "m-missing", "u-fraction", "u-cachedsize",
                           "u-nohash", "v-equal"})
        files.push_back({.id = id, .size = 100});
    seedQueueJob(*db_, {.id = "job:v", .projectID = "Shoot"}, files);
    seedQueueJob(*db_, {.id = "job:p", .projectID = "Photos", .mediaTrack = "photo"}, {{.id = "p-absent-disk"}});

    fs::create_directories(expectedPath(videoRoot_, "Shoot", "c1-folder"));
    const double linkTarget = place(dir_.path() / "elsewhere.bin", 100);
    fs::create_directories(expectedPath(videoRoot_, "Shoot", "c1-link").parent_path());
    fs::create_symlink(dir_.path() / "elsewhere.bin", expectedPath(videoRoot_, "Shoot", "c1-link"));
    cache("c1-link", 100, linkTarget, cloudHash);
    const double sizeTime = place(expectedPath(videoRoot_, "Shoot", "c2-size"), 99);
    const double upperTime = place(expectedPath(videoRoot_, "Shoot", "c3-upper"), 100);
    cache("c3-upper", 100, upperTime, std::string(64, 'A'));
    cache("m-missing", 100, 5.0, cloudHash);
    const double fractionTime = place(expectedPath(videoRoot_, "Shoot", "u-fraction"), 100);
    cache("u-fraction", 100, fractionTime + 1e-6, cloudHash);
    const double cachedSizeTime = place(expectedPath(videoRoot_, "Shoot", "u-cachedsize"), 100);
    cache("u-cachedsize", 101, cachedSizeTime, cloudHash);
    const double noHashTime = place(expectedPath(videoRoot_, "Shoot", "u-nohash"), 100);
    cache("u-nohash", 100, noHashTime, std::nullopt);
    const double equalTime = place(expectedPath(videoRoot_, "Shoot", "v-equal"), 100);
    cache("v-equal", 100, equalTime, cloudHash);
    cache("p-absent-disk", 100, 7.5, cloudHash);

    auto core = makeCore();
    core->verifyExistingLocalFiles();

    const Rows got = rows(
        "SELECT id,verification_state,local_status,included,exclusion_reason,local_size,local_hash IS NOT NULL,"
        "verified_rev FROM files ORDER BY id;");
    EXPECT_EQ(got, (Rows{row({"c1-folder", "discovered", "conflict_review", "0", kConflictText, "NULL", "0", "NULL"}),
                         row({"c1-link", "discovered", "conflict_review", "0", kConflictText, "NULL", "0", "NULL"}),
                         row({"c2-size", "discovered", "conflict_review", "0", kConflictText, "99", "0", "NULL"}),
                         row({"c3-upper", "discovered", "conflict_review", "0", kConflictText, "100", "1", "NULL"}),
                         row({"m-missing", "discovered", "needs_download", "1", "NULL", "NULL", "0", "NULL"}),
                         row({"p-absent-disk", "discovered", "needs_download", "1", "NULL", "100", "1", "NULL"}),
                         row({"u-cachedsize", "discovered", "needs_download", "1", "NULL", "101", "1", "NULL"}),
                         row({"u-fraction", "discovered", "needs_download", "1", "NULL", "100", "1", "NULL"}),
                         row({"u-nohash", "discovered", "needs_download", "1", "NULL", "100", "0", "NULL"}),
                         row({"v-equal", "verified", "already_present_verified", "1", "NULL", "100", "1", "rev1"})}))
        << describe(got);
    // Times: the one read from the disk for a conflict of size and for the verified copy,
    // none for a folder or a missing file; the absent disk's cached time kept.
    const auto mtime = [&](const char* id) {
        Statement read(db_->handle(), "SELECT local_mtime FROM files WHERE id=?1;");
        read.bindText(1, id);
        EXPECT_TRUE(read.step());
        return read.optionalReal(0);
    };
    EXPECT_EQ(mtime("c2-size"), sizeTime);
    EXPECT_EQ(mtime("c3-upper"), upperTime);
    EXPECT_EQ(mtime("v-equal"), equalTime);
    EXPECT_EQ(mtime("c1-folder"), std::nullopt);
    EXPECT_EQ(mtime("m-missing"), std::nullopt);
    EXPECT_EQ(mtime("p-absent-disk"), 7.5);
    EXPECT_EQ(rows("SELECT actor,event_type,entity_type,entity_id,json_extract(details_json,'$.reason'),"
                   "json_extract(details_json,'$.size'),json_extract(details_json,'$.hashVerified'),"
                   "json_extract(details_json,'$.cloudMutation') FROM audit_log "
                   "WHERE event_type='existing_local_file_verified';"),
              (Rows{row({"system", "existing_local_file_verified", "file", "v-equal", "Уже есть на диске · проверено",
                         "100", "1", "0"})}));
    EXPECT_EQ(value("SELECT duplicate_of_path FROM files WHERE id='v-equal';"), std::nullopt);

    // A second pass over the unchanged disk changes no row (the missing file stays a
    // candidate and is looked at again).
    const std::int64_t before = dataVersion();
    core->verifyExistingLocalFiles();
    EXPECT_EQ(dataVersion(), before);
}

TEST_F(VandrelCoreDiskFilesTest, NoCandidatesTouchNothingAndManyAreWrittenInBatches) {
    auto core = makeCore();
    const std::int64_t before = dataVersion();
    core->verifyExistingLocalFiles();
    EXPECT_EQ(dataVersion(), before);

    // More candidates than one transaction takes: every one is settled.
    std::vector<SeedFile> files;
    for (std::size_t i = 0; i < VandrelCore::kExistingFileWriteBatch * 2 + 7; ++i)
        files.push_back({.id = "f" + std::to_string(i)});
    seedQueueJob(*db_, {.id = "job:many", .projectID = "Many"}, files);
    core->verifyExistingLocalFiles();
    EXPECT_EQ(value("SELECT count(*) FROM files WHERE local_status='needs_download';"),
              std::to_string(files.size()));
}

}  // namespace
}  // namespace vandrel::test
