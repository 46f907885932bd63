// Hash-and-match over a real database and real files: which indexed files are tried, in
// which order, which are hashed, and what a match or its absence leaves in the database.
#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "platform/SimulatedVolumes.h"
#include "reconcile/LocalArchiveCatalogService.h"
#include "store/Statement.h"
#include "support/Cancel.h"
#include "support/Unicode.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

const std::string kVolume = "VOL-A";
// Cloud and disk contents of one size: only the expected one has the cloud's hash.
const std::string kExpected = "expected-content";
// Both strings are 16 bytes long, and SetUp gives the cloud file that size, so size alone never
// rules a candidate out. Keep the two lengths equal when changing either.
const std::string kOther = "other---content!";

// State of the hash in the index row: none leaves the hash columns unwritten, valid stores a hash
// for the row's own size and time, stale stores the right hash under a size one byte too large.
enum class Cache { none, valid, stale };

struct DiskFile {
    std::string relativePath;
    std::string content = kOther;
    Cache cache = Cache::none;
    bool touchedAfterIndexing = false;  // modification time no longer the indexed one
};

// Each test starts with one destination, one volume and one job holding the single cloud file f1.
// The queries on files and jobs have no WHERE and rely on there being just one row.
class HashAndMatchTest : public StoreTest {
protected:
    void SetUp() override {
        store_ = openStore();
        db_ = std::make_unique<RawConnection>(databaseFile());
        // canonical needs a path that exists, so it resolves the temporary directory and the
        // folders still to be made are appended. Destination, job and index rows all get this
        // resolved spelling and so agree as text.
        root_ = fs::canonical(dir_.path()) / "disk" / "RAW VIDEO";
        fs::create_directories(root_);
        seedDestinationRow(*db_, "destination:video", kVolume, root_.string());
        seedVolume(*db_, kVolume, std::nullopt);
        seedQueueJob(*db_, {.id = "job:p", .projectID = "p", .volumeSnapshot = kVolume, .rootSnapshot = root_.string()},
                     {{.id = "f1", .size = static_cast<long long>(kExpected.size())}});
        db_->exec("UPDATE files SET content_hash='" + inMemoryContentHash(kExpected) + "';");
    }

    // The order matters: the row is indexed from the file as written, the hash update copies size
    // and time from that row, and the touch comes last so that the row keeps the old time.
    void addDiskFile(const DiskFile& file) {
        const fs::path path = root_ / file.relativePath;
        writeFile(path, file.content);
        const double mtime = platform::FileAttributeReader::system().attributesOfItem(path).modificationTime;
        seedArchiveFile(*db_, kVolume, root_.string(), file.relativePath, static_cast<long long>(file.content.size()),
                        mtime);
        if (file.cache != Cache::none) {
            // For a 16-byte file, adding 0 stores hash_size 16 and the hash is valid; adding 1
            // stores 17, which no longer fits the row. The hash is that of the real content either
            // way.
            Statement hash(db_->handle(),
                           "UPDATE local_archive_files SET content_hash=?2,hash_size=size+?3,"
                           "hash_modification_time=modification_time WHERE absolute_path=?1;");
            hash.bindText(1, path.string()).bindText(2, inMemoryContentHash(file.content));
            hash.bindInt(3, file.cache == Cache::stale ? 1 : 0);
            hash.run();
        }
        if (file.touchedAfterIndexing) {
            // The first entry is the access time, which UTIME_OMIT leaves alone. The second moves
            // the modification time to 2001, which a file just written does not have; size and
            // content stay the same.
            const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
    }

    PendingTransfer transfer() const {
        PendingTransfer t;
        t.jobID = "job:p";
        t.projectID = "p";
        t.projectName = "Project";
        t.sourceLabel = "Source";
        t.relativePath = "Project/clip.mov";
        t.file = {"f1", "rev1", static_cast<std::int64_t>(kExpected.size()), inMemoryContentHash(kExpected),
                  "/Project/clip.mov", std::nullopt};
        t.destination.volumeUUID = kVolume;
        t.destination.destinationPath = root_.string();
        return t;
    }

    LocalArchiveCatalogService service(HashStopPredicate stop = {}) {
        return LocalArchiveCatalogService(*store_, platform::FileAttributeReader::system(), volumes_,
                                          LocalArchiveCatalogService::systemMountedVolumeUUIDs(), std::move(stop));
    }

    // Relative paths of the indexed files that carry a hash valid for their indexed state.
    std::vector<std::string> validlyHashed() const {
        // Validity is judged within the row alone, so a file touched on disk afterwards still
        // counts. Rows come sorted by path, and the expected lists must be written in that order.
        std::vector<std::string> out;
        for (const auto& r : rows("SELECT relative_path FROM local_archive_files WHERE content_hash IS NOT NULL "
                                  "AND hash_size=size AND hash_modification_time=modification_time "
                                  "ORDER BY relative_path;"))
            out.push_back(*r[0]);
        return out;
    }
    std::string relative(const Cell& absolute) const {
        // Cuts the root and the slash after it, so the path must lie below root_. A NULL cell
        // turns into text that no expected path equals, and the comparison fails instead of
        // dereferencing nothing.
        return absolute ? absolute->substr(root_.string().size() + 1) : "NULL";
    }

    // Both connections are held by pointer so that CandidateTable can close and reopen them within
    // one test.
    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<RawConnection> db_;
    platform::SimulatedVolumes volumes_;
    fs::path root_;
};

// Which copy is found, and what each case leaves behind. The expected file is
// "Project/clip.mov".
TEST_F(HashAndMatchTest, CandidateTable) {
    // The same letter in two spellings, 2 bytes against 4. The last table row puts the longer one
    // on disk and asks for the shorter, which a comparison of bytes would take for another path.
    const std::string nfcName = "\xD0\x99.mov";        // Й.mov
    const std::string nfdName = "\xD0\x98\xCC\x86.mov";  // И + combining breve
    struct Case {
        const char* name;
        std::vector<DiskFile> disk;
        std::string expected = "Project/clip.mov";
        bool matched;
        std::string matchPath;  // relative; empty without a match
        std::string kind;
        // Shows which files were read: one indexed without a hash is listed only if the service
        // hashed it. Beside Copy/clip.mov, Project/clip.mov is missing because the stored hash
        // matched first.
        std::vector<std::string> hashedAfter;  // relative paths with a valid hash afterwards
    };
    // Two neighbouring rows fix the limit on hashing files of other names: with three unhashed
    // ones all are hashed and C/three.mov matches, with four none is, although C/three.mov holds
    // the same content. A valid stored hash costs no reading, so E/five.mov is found beyond that
    // limit.
    const std::vector<Case> cases{
        {"nothing on the volume", {}, "Project/clip.mov", false, "", "", {}},
        {"a named file of other content keeps the fallback away",
         {{"Project/clip.mov"}, {"Elsewhere/renamed.mov", kExpected}},
         "Project/clip.mov", false, "", "", {"Project/clip.mov"}},
        {"named files are looked at before files of other names; ASCII case ignored",
         {{"Old/CLIP.MOV", kExpected}, {"Another/zzz.mov", kExpected, Cache::valid}},
         "Project/clip.mov", true, "Old/CLIP.MOV", "same_volume_content_hash", {"Another/zzz.mov", "Old/CLIP.MOV"}},
        {"a valid stored hash elsewhere is tried before the file at the expected path is read",
         {{"Project/clip.mov", kExpected}, {"Copy/clip.mov", kExpected, Cache::valid}},
         "Project/clip.mov", true, "Copy/clip.mov", "same_volume_content_hash", {"Copy/clip.mov"}},
        {"a valid stored hash at the expected path",
         {{"Project/clip.mov", kExpected, Cache::valid}},
         "Project/clip.mov", true, "Project/clip.mov", "expected_path", {"Project/clip.mov"}},
        {"a stale stored hash counts as none: the file is hashed",
         {{"Project/clip.mov", kExpected, Cache::stale}},
         "Project/clip.mov", true, "Project/clip.mov", "expected_path", {"Project/clip.mov"}},
        {"three fallback files are hashed, the third matches",
         {{"A/one.mov"}, {"B/two.mov"}, {"C/three.mov", kExpected}},
         "Project/clip.mov", true, "C/three.mov", "same_volume_content_hash", {"A/one.mov", "B/two.mov", "C/three.mov"}},
        {"four fallback files without a stored hash: none is hashed",
         {{"A/one.mov"}, {"B/two.mov"}, {"C/three.mov", kExpected}, {"D/four.mov"}},
         "Project/clip.mov", false, "", "", {}},
        {"beside four unhashed fallback files a valid stored hash still matches",
         {{"A/one.mov"}, {"B/two.mov"}, {"C/three.mov"}, {"D/four.mov"}, {"E/five.mov", kExpected, Cache::valid}},
         "Project/clip.mov", true, "E/five.mov", "same_volume_content_hash", {"E/five.mov"}},
        {"a file touched after indexing is skipped unread, its row unchanged",
         {{"Project/clip.mov", kExpected, Cache::valid, true}},
         "Project/clip.mov", false, "", "", {"Project/clip.mov"}},
        {"a path that differs only in normalisation is the expected path",
         {{"Project/" + nfdName, kExpected}},
         "Project/" + nfcName, true, "Project/" + nfdName, "expected_path", {"Project/" + nfdName}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both connections are closed before the directory is emptied, then SetUp builds
        // everything anew. gtest has already run SetUp once, so the first round starts over like
        // the others.
        db_.reset();
        store_.reset();
        for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
        SetUp();
        for (const auto& file : c.disk) addDiskFile(file);

        auto catalog = service();
        EXPECT_EQ(catalog.hashAndMatchCandidates(transfer(), root_ / c.expected, false), c.matched);

        const Rows matches = rows("SELECT local_path,match_kind FROM local_cloud_matches;");
        const Row fileRow = rows("SELECT verification_state,local_status,duplicate_of_path FROM files;").at(0);
        if (c.matched) {
            // Stops the test unless there is just one match, because the next lines index
            // matches[0].
            ASSERT_EQ(matches.size(), 1u);
            EXPECT_EQ(relative(matches[0][0]), c.matchPath);
            EXPECT_EQ(matches[0][1], c.kind);
            EXPECT_EQ(fileRow[0], "verified");
            EXPECT_EQ(fileRow[1], c.kind == "expected_path" ? "already_present_verified"
                                                            : "already_present_elsewhere_verified");
            // duplicate_of_path names the matched file even when that file lies at the expected
            // path itself.
            EXPECT_EQ(relative(fileRow[2]), c.matchPath);
            EXPECT_EQ(value("SELECT count(*) FROM audit_log WHERE event_type='existing_local_file_verified_any_path' "
                            "AND json_extract(details_json,'$.downloadSkipped')=1;"),
                      "1");
        } else {
            // Files hashed in vain change only their index rows: the cloud file keeps its seeded
            // state and nothing is logged.
            EXPECT_TRUE(matches.empty());
            EXPECT_EQ(fileRow[0], "discovered");
            EXPECT_EQ(value("SELECT count(*) FROM audit_log;"), "0");
        }
        EXPECT_EQ(validlyHashed(), c.hashedAfter);
    }
}

TEST_F(HashAndMatchTest, JobStatesAreRefreshedOnlyWhenAsked) {
    addDiskFile({"Project/clip.mov", kExpected, Cache::valid});
    EXPECT_TRUE(service().hashAndMatchCandidates(transfer(), root_ / "Project/clip.mov", false));
    // The job's last file is verified, yet the job is left as it was.
    EXPECT_EQ(value("SELECT state FROM jobs;"), "queued");

    // Undoes the first match so that the second call has to make it again. The job is still
    // queued, and the flag is the only difference between the calls.
    db_->exec("UPDATE files SET verification_state='discovered'; DELETE FROM local_cloud_matches;");
    EXPECT_TRUE(service().hashAndMatchCandidates(transfer(), root_ / "Project/clip.mov", true));
    EXPECT_EQ(rows("SELECT state,completed_at IS NOT NULL FROM jobs;"), (Rows{row({"verified", "1"})}));
}

TEST_F(HashAndMatchTest, AFailedRefreshIsThrownAndTheMatchStays) {
    addDiskFile({"Project/clip.mov", kExpected, Cache::valid});
    // The trigger fails every update of jobs and leaves other tables alone. Since the verified
    // state and the match are found after the exception, a failed refresh does not undo them.
    db_->exec("CREATE TRIGGER refuse_jobs BEFORE UPDATE ON jobs BEGIN SELECT RAISE(ABORT,'jobs refused'); END;");
    EXPECT_THROW(service().hashAndMatchCandidates(transfer(), root_ / "Project/clip.mov", true), StoreError);
    EXPECT_EQ(value("SELECT verification_state FROM files;"), "verified");
    EXPECT_EQ(value("SELECT count(*) FROM local_cloud_matches;"), "1");
}

// A stop asked while a file is hashed ends the call; hashes stored for earlier files stay.
TEST_F(HashAndMatchTest, AStopDuringHashingEndsTheCallAndRecordsNothingForThatFile) {
    // Neither file is named clip.mov, so both are fallback files. A/one.mov has other content and
    // is hashed first; B/two.mov would match if its hashing could finish.
    addDiskFile({"A/one.mov"});
    addDiskFile({"B/two.mov", kExpected});
    // The rule answers true once the first file's hash is stored: during the second file.
    auto catalog = service([&] { return value("SELECT count(*) FROM local_archive_files WHERE content_hash IS NOT NULL;") != "0"; });
    // While no hash is stored the count is 0 and the rule answers false. After A/one.mov it is 1,
    // so the call ends inside B/two.mov, before any match or job refresh.
    EXPECT_THROW(catalog.hashAndMatchCandidates(transfer(), root_ / "Project/clip.mov", true), CancelledError);
    EXPECT_EQ(validlyHashed(), (std::vector<std::string>{"A/one.mov"}));
    EXPECT_EQ(value("SELECT count(*) FROM local_cloud_matches;"), "0");
    EXPECT_EQ(value("SELECT verification_state FROM files;"), "discovered");
}

// A hash that cannot be stored is still compared.
TEST_F(HashAndMatchTest, AHashThatCannotBeStoredStillMatches) {
    addDiskFile({"Project/clip.mov", kExpected});
    // Only updates of content_hash in the index are refused. Writes to files and
    // local_cloud_matches still work, so the computed hash can end up in local_hash below.
    db_->exec("CREATE TRIGGER refuse_hashes BEFORE UPDATE OF content_hash ON local_archive_files "
              "BEGIN SELECT RAISE(ABORT,'hash refused'); END;");
    EXPECT_TRUE(service().hashAndMatchCandidates(transfer(), root_ / "Project/clip.mov", false));
    EXPECT_TRUE(validlyHashed().empty());
    EXPECT_EQ(value("SELECT local_hash FROM files;"), inMemoryContentHash(kExpected));
}

// ---- The root check ---------------------------------------------------------------------------

TEST_F(HashAndMatchTest, RootCheckRefusesWhatIsNotTheExpectedFolder) {
    const fs::path mount = fs::canonical(dir_.path()) / "media" / "Disk";
    volumes_.add({"5E3C-AAAA", mount, "", "ext4", false, std::nullopt, {}});
    volumes_.add({"", fs::canonical(dir_.path()) / "media" / "NoUUID", "", "ext4", false, std::nullopt, {}});
    fs::create_directories(mount / "RAW VIDEO");
    writeFile(mount / "file.mov", "x");
    // The link leads to the very folder that is accepted below, yet the table expects a refusal:
    // the root itself must be a directory, not a link to one.
    fs::create_directory_symlink(mount / "RAW VIDEO", mount / "link");
    auto catalog = service();
    // An accepted root simply returns. This shows that the refusals below come from the root or
    // UUID given and not from the setup.
    catalog.checkDestinationRoot(mount / "RAW VIDEO", "5E3C-AAAA");

    struct Case {
        fs::path root;
        std::string expectedUUID;
        LocalArchiveCatalogError::Kind kind;
        std::string text;
    };
    // UUIDs are compared with case, so 5e3c-aaaa is refused on the disk 5E3C-AAAA. The last root
    // is a real directory but lies under no simulated mount, hence the undetermined UUID in its
    // text.
    const std::vector<Case> cases{
        {mount / "missing", "5E3C-AAAA", LocalArchiveCatalogError::Kind::destinationMissing,
         "Архивная папка не найдена: " + (mount / "missing").string()},
        {mount / "file.mov", "5E3C-AAAA", LocalArchiveCatalogError::Kind::scanUnavailable,
         "Не удалось прочитать локальный архив: " + (mount / "file.mov").string()},
        {mount / "link", "5E3C-AAAA", LocalArchiveCatalogError::Kind::scanUnavailable,
         "Не удалось прочитать локальный архив: " + (mount / "link").string()},
        {mount / "RAW VIDEO", "5e3c-aaaa", LocalArchiveCatalogError::Kind::wrongVolume,
         "Подключён другой диск. Ожидался UUID 5e3c-aaaa, найден 5E3C-AAAA."},
        {dir_.path(), "5E3C-AAAA", LocalArchiveCatalogError::Kind::wrongVolume,
         "Подключён другой диск. Ожидался UUID 5E3C-AAAA, найден не определён."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.string());
        try {
            catalog.checkDestinationRoot(c.root, c.expectedUUID);
            // Reached only when the call returned without throwing.
            ADD_FAILURE() << "accepted";
        } catch (const LocalArchiveCatalogError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(std::string(error.what()), c.text);
        }
    }
    EXPECT_EQ(std::string(LocalArchiveCatalogError::queueMustBePaused().what()),
              "Перед полным сканированием поставьте очередь на паузу. Пока идёт сверка, новые загрузки не "
              "запускаются.");
}

// Only the end of the name counts: a.mov.partial is a leftover, while a.partial.mov has the word
// in the middle and stays an ordinary file.
TEST(TransferLeftovers, AreNeverArchiveFiles) {
    EXPECT_TRUE(isTransferLeftover("/d/a.mov.partial"));
    EXPECT_TRUE(isTransferLeftover("/d/a.mov.crdownload"));
    EXPECT_FALSE(isTransferLeftover("/d/a.partial.mov"));
    EXPECT_FALSE(isTransferLeftover("/d/a.mov"));
}

}  // namespace
}  // namespace vandrel::test
