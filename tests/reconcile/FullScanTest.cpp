// The full scan of an archive volume over real folders and a real database: what the walk
// records, batches and reports, presence after complete and broken walks, the quick mode,
// the matching with its repairs, and the content indexing.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <stop_token>

#include "DiskScanTestSupport.h"
#include "platform/FileOps.h"
#include "platform/FileSystemError.h"

namespace vandrel::test {
namespace {

using Phase = LocalArchiveScanProgress::Phase;

class FullScanTest : public DiskScanTest {
protected:
    LocalArchiveReconciliationSummary scan(bool hashContents, const std::optional<std::string>& previous = std::nullopt,
                                           const CancelToken& cancel = {}, HashStopPredicate stop = {}) {
        LocalArchiveCatalogService catalog = service(std::move(stop));
        return catalog.scanArchiveVolume(
            mount_, identity_, previous, hashContents,
            [this](const LocalArchiveScanProgress& p) {
                reports_.push_back(p);
                if (onReport_) onReport_(p);
            },
            cancel);
    }
    std::vector<Phase> phases() const {
        std::vector<Phase> out;
        for (const auto& r : reports_)
            if (out.empty() || out.back() != r.phase) out.push_back(r.phase);
        return out;
    }
    std::vector<LocalArchiveScanProgress> reportsOf(Phase phase) const {
        std::vector<LocalArchiveScanProgress> out;
        std::copy_if(reports_.begin(), reports_.end(), std::back_inserter(out),
                     [phase](const LocalArchiveScanProgress& r) { return r.phase == phase; });
        return out;
    }

    std::vector<LocalArchiveScanProgress> reports_;
    std::function<void(const LocalArchiveScanProgress&)> onReport_;
};

TEST_F(FullScanTest, RootRefusalsWriteNothing) {
    const fs::path other = fs::weakly_canonical(dir_.path()) / "OTHER";
    volumes_.add({kOtherScanVolume, other, "", "ext4", false, std::nullopt, {}});
    writeFile(mount_ / "file.txt", "x");
    struct Case {
        fs::path root;
        std::string expectedUUID;
        LocalArchiveCatalogError::Kind kind;
    } cases[] = {
        {mount_ / "missing", kScanVolume, LocalArchiveCatalogError::Kind::destinationMissing},
        {mount_ / "file.txt", kScanVolume, LocalArchiveCatalogError::Kind::scanUnavailable},
        {other, kScanVolume, LocalArchiveCatalogError::Kind::wrongVolume},
        {mount_, "vol-a", LocalArchiveCatalogError::Kind::wrongVolume},
        {dir_.path(), kScanVolume, LocalArchiveCatalogError::Kind::wrongVolume},  // on no volume
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root.string() + " " + c.expectedUUID);
        identity_.volumeUUID = c.expectedUUID;
        LocalArchiveCatalogService catalog = service();
        try {
            catalog.scanArchiveVolume(c.root, identity_, std::nullopt, true, {});
            ADD_FAILURE() << "scanned";
        } catch (const LocalArchiveCatalogError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
        }
    }
    EXPECT_EQ(*value("SELECT count(*) FROM local_archive_scans;"), "0");
    EXPECT_EQ(*value("SELECT count(*) FROM archive_volumes;"), "0");
}

// A disk failing under the root (EIO) through the walker's reads: opening the root, or
// listing it.
ino_t failingRootInode = 0;
int failingOpen = 0;
int failingRead = 0;
bool isFailingRoot(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_ino == failingRootInode;
}
int openFailingRoot(int parent, const char* name, int flags) {
    const int fd = ::openat(parent, name, flags);
    if (fd >= 0 && failingOpen != 0 && isFailingRoot(fd)) {
        ::close(fd);
        errno = failingOpen;
        return -1;
    }
    return fd;
}
dirent* readFailingRoot(DIR* folder) {
    if (failingRead != 0 && isFailingRoot(::dirfd(folder))) {
        errno = failingRead;
        return nullptr;
    }
    return ::readdir(folder);
}

// A disk that fails before or as the scan reads its root is told with the system's message
// in the scan's frame, never as a missing folder: opening the root fails the scan before
// anything is written; listing it fails the scan's row and marks nothing absent.
TEST_F(FullScanTest, AFailingDiskIsToldWithTheSystemsMessage) {
    writeFile(mount_ / "P" / "a.mov", "a");
    struct stat info {};
    ASSERT_EQ(::stat(mount_.c_str(), &info), 0);
    failingRootInode = info.st_ino;
    struct Case {
        const char* name;
        int open;
        int read;
        std::string text;
        const char* scans;  // the scan rows' states afterwards
    };
    const std::string frame = "Не удалось прочитать локальный архив: ";
    const std::vector<Case> cases = {
        {"the root does not open", EIO, 0, frame + "open " + mount_.string() + ": Input/output error", ""},
        {"the root is not listed", 0, EIO, frame + "readdir " + mount_.string() + ": Input/output error", "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db_->exec("DELETE FROM local_archive_scans;");
        failingOpen = c.open;
        failingRead = c.read;
        LocalArchiveCatalogService catalog(*store_, platform::FileAttributeReader::system(), volumes_,
                                           [this] { return platform::mountedVolumeUUIDs(volumes_); }, {}, clock_,
                                           platform::FolderReads{openFailingRoot, readFailingRoot});
        try {
            catalog.scanArchiveVolume(mount_, identity_, std::nullopt, true, {});
            ADD_FAILURE() << "scanned";
        } catch (const LocalArchiveCatalogError& error) {
            EXPECT_EQ(error.kind(), LocalArchiveCatalogError::Kind::scanUnavailable);
            EXPECT_EQ(std::string(error.what()), c.text);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        EXPECT_EQ(*value("SELECT COALESCE(group_concat(state),'') FROM local_archive_scans;"), c.scans);
        EXPECT_EQ(*value("SELECT count(*) FROM local_archive_files;"), "0");
    }
    failingOpen = failingRead = 0;
}

// Batches of 500 are written and reported; the last partial batch is written unreported.
TEST_F(FullScanTest, IndexingWritesBatchesOf500) {
    struct Case {
        int files;
        std::size_t indexingReports;
    } cases[] = {{0, 0}, {500, 1}, {501, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        fs::remove_all(root_);
        fs::create_directories(root_);
        for (int i = 0; i < c.files; ++i) writeFile(root_ / ("P" + std::to_string(i % 7)) / std::to_string(i), "ab");
        reports_.clear();
        const LocalArchiveReconciliationSummary summary = scan(false);
        EXPECT_EQ(reportsOf(Phase::indexing).size(), c.indexingReports);
        if (c.indexingReports) {
            EXPECT_EQ(reportsOf(Phase::indexing)[0].discoveredFiles, 500);
            EXPECT_EQ(reportsOf(Phase::indexing)[0].discoveredBytes, 1000);
        }
        EXPECT_EQ(summary.scannedFiles, c.files);
        EXPECT_EQ(summary.scannedBytes, 2 * c.files);
        EXPECT_EQ(*value("SELECT count(*) FROM local_archive_files WHERE present=1;"), std::to_string(c.files));
        EXPECT_EQ(*scanState(), "completed");
        EXPECT_EQ(*value("SELECT discovered_files FROM local_archive_scans ORDER BY rowid DESC LIMIT 1;"),
                  std::to_string(c.files));
    }
}

// Only regular files are recorded, as the disk spells them; nothing hostile stops the walk
// or is read outside the root.
TEST_F(FullScanTest, WalkRecordsRegularFilesOnly) {
    const std::string nfd = "I\xCC\x86.mov";  // I + combining breve
    writeFile(mount_ / "P" / "a.mov", "a");
    writeFile(mount_ / "top.mov", "t");
    writeFile(mount_ / ".hidden", "h");
    writeFile(mount_ / "P" / ".cache" / "b.mov", "b");
    writeFile(mount_ / "P" / "c.mov.partial", "c");
    writeFile(mount_ / "P" / "d.crdownload", "d");
    writeFile(mount_ / "P" / "e.PARTIAL", "e");
    writeFile(mount_ / "P" / "it's 100%_x.mov", "q");
    writeFile(mount_ / "P" / nfd, "n");
    writeFile(mount_ / "P" / "bad\xff.mov", "z");
    fs::create_symlink(mount_ / "P" / "a.mov", mount_ / "P" / "link.mov");
    fs::create_directory_symlink(mount_, mount_ / "P" / "loop");
    fs::create_directory_symlink("/etc", mount_ / "etc");
    ASSERT_EQ(::mkfifo((mount_ / "P" / "fifo.mov").c_str(), 0644), 0);

    const LocalArchiveReconciliationSummary summary = scan(true);
    EXPECT_EQ(summary.scannedFiles, 5);
    const Rows recorded = rows(
        "SELECT relative_path,top_level_folder,file_name,root_path,absolute_path=root_path||'/'||relative_path,"
        "content_hash IS NOT NULL FROM local_archive_files ORDER BY relative_path;");
    const Rows expected = {
        row({("P/" + nfd).c_str(), "P", nfd.c_str(), mount_.c_str(), "1", "1"}),
        row({"P/a.mov", "P", "a.mov", mount_.c_str(), "1", "1"}),
        row({"P/e.PARTIAL", "P", "e.PARTIAL", mount_.c_str(), "1", "1"}),
        row({"P/it's 100%_x.mov", "P", "it's 100%_x.mov", mount_.c_str(), "1", "1"}),
        row({"top.mov", "top.mov", "top.mov", mount_.c_str(), "1", "1"}),
    };
    EXPECT_EQ(recorded, expected) << describe(recorded);
    EXPECT_EQ(*value("PRAGMA integrity_check;"), "ok");
}

// A walk that fails or is cancelled marks nothing absent; a completed one sweeps exactly the
// files it did not find. No row is ever deleted.
TEST_F(FullScanTest, OnlyACompletedWalkMarksFilesAbsent) {
    for (const char* name : {"a", "b", "c"}) writeFile(mount_ / "P" / name, name);
    scan(false);
    ASSERT_EQ(presence(), (std::map<std::string, std::string>{{"P/a", "1"}, {"P/b", "1"}, {"P/c", "1"}}));

    fs::remove(mount_ / "P" / "b");
    writeFile(mount_ / "P" / "d", "d");
    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_THROW(scan(false, std::nullopt, cancelled.get_token()), CancelledError);
    EXPECT_EQ(*scanState(), "failed");
    EXPECT_EQ(presence(), (std::map<std::string, std::string>{{"P/a", "1"}, {"P/b", "1"}, {"P/c", "1"}}));

    // Start-up after a scan broken off later (killed while reconciling) keeps presence too.
    store_->recoverInterruptedArchiveScans();
    EXPECT_EQ(presence(), (std::map<std::string, std::string>{{"P/a", "1"}, {"P/b", "1"}, {"P/c", "1"}}));

    scan(true);
    EXPECT_EQ(presence(),
              (std::map<std::string, std::string>{{"P/a", "1"}, {"P/b", "0"}, {"P/c", "1"}, {"P/d", "1"}}));
    EXPECT_EQ(*scanState(), "completed");
}

// A disk that fails while it is walked (here: no descriptor left for a folder, as an I/O
// error of a failing disk would refuse it) fails the scan and marks nothing absent. The next
// completed scan marks exactly the deleted files absent, a download verified under the track
// folder among them.
TEST_F(FullScanTest, AFolderThatCannotBeOpenedFailsTheScanAndSweepsNothing) {
    writeFile(root_ / "P" / "a.mov", "a");
    writeFile(root_ / "P" / "b.mov", "b");
    writeFile(mount_ / "Q" / "c.mov", "c");
    scan(false);
    writeFile(root_ / "P" / "downloaded.mov", "d");
    const auto attributes = platform::regularFileStatus(root_ / "P" / "downloaded.mov");
    ASSERT_TRUE(attributes);
    store_->indexVerifiedArchiveFile(kScanVolume, root_.string(), (root_ / "P" / "downloaded.mov").string(),
                                     attributes->modificationTime, attributes->size, inMemoryContentHash("d"));
    fs::remove(root_ / "P" / "b.mov");
    fs::remove(root_ / "P" / "downloaded.mov");
    const std::map<std::string, std::string> allPresent = {
        {"P/downloaded.mov", "1"}, {"Q/c.mov", "1"}, {"RAW VIDEO/P/a.mov", "1"}, {"RAW VIDEO/P/b.mov", "1"}};
    ASSERT_EQ(presence(), allPresent);

    {
        // Descriptors for the root and one folder below it: the folder below that one fails.
        // (The sanitizers' type checks of the error are made once before, while they can
        // still read the process's maps.)
        EXPECT_EQ(FileSystemError(EMFILE, "open", root_).code(), EMFILE);
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        const int next = ::dup(0);
        ASSERT_GE(next, 0);
        ::close(next);
        struct rlimit low = saved;
        low.rlim_cur = static_cast<rlim_t>(next) + 2;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        int error = 0;
        try {
            scan(false);
        } catch (const FileSystemError& failure) {
            error = failure.code();
        } catch (const std::exception& other) {
            ADD_FAILURE() << other.what();
        }
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        EXPECT_EQ(error, EMFILE);
    }
    EXPECT_EQ(*scanState(), "failed");
    EXPECT_EQ(presence(), allPresent);

    scan(false);
    EXPECT_EQ(*scanState(), "completed");
    EXPECT_EQ(presence(), (std::map<std::string, std::string>{{"P/downloaded.mov", "0"},
                                                              {"Q/c.mov", "1"},
                                                              {"RAW VIDEO/P/a.mov", "1"},
                                                              {"RAW VIDEO/P/b.mov", "0"}}));
}

// Batches commit while the walk goes on: a walk cancelled after some were handed over
// keeps every one of them whole (the rows and the scan's count agree), marks nothing absent
// and changes no row it did not reach.
TEST_F(FullScanTest, CancelledWalkKeepsEveryBatchHandedOver) {
    writeFile(mount_ / "A" / "old", "old");
    scan(false);
    for (int i = 0; i < 1700; ++i) writeFile(mount_ / "P" / std::to_string(i), "ab");
    std::stop_source source;
    onReport_ = [&](const LocalArchiveScanProgress& p) {
        if (p.phase == Phase::indexing) source.request_stop();
    };
    EXPECT_THROW(scan(false, std::nullopt, source.get_token()), CancelledError);
    EXPECT_EQ(*scanState(), "failed");
    const std::string written = *value(
        "SELECT count(*) FROM local_archive_files WHERE last_scan_id=(SELECT id FROM local_archive_scans "
        "WHERE id LIKE 'local-scan:%' ORDER BY rowid DESC LIMIT 1);");
    EXPECT_EQ(*value("SELECT discovered_files FROM local_archive_scans ORDER BY rowid DESC LIMIT 1;"), written);
    EXPECT_GE(std::stoi(written), 500);
    EXPECT_EQ(std::stoi(written) % 500, 0);
    EXPECT_EQ(*value("SELECT count(*) FROM local_archive_files WHERE present=0;"), "0");
    EXPECT_EQ(*value("SELECT count(*) FROM local_archive_files WHERE size<>2 AND relative_path LIKE 'P/%';"), "0");
    EXPECT_EQ(*value("PRAGMA integrity_check;"), "ok");

    onReport_ = nullptr;
    scan(false);
    EXPECT_EQ(*value("SELECT count(*) FROM local_archive_files WHERE present=1;"), "1701");
}

// Pages of hashes commit while the next page is hashed: a cancellation in the second page
// keeps the first page's hashes and those of the second computed before it, each stored for
// the size and time of its row.
TEST_F(FullScanTest, CancelledContentIndexingKeepsEveryHashComputed) {
    for (int i = 0; i < 260; ++i) writeFile(mount_ / "P" / std::to_string(1000 + i), "h" + std::to_string(i));
    std::stop_source source;
    onReport_ = [&](const LocalArchiveScanProgress& p) {
        if (p.phase == Phase::contentIndexing && p.contentIndexedFiles == 230) source.request_stop();
    };
    EXPECT_THROW(scan(true, std::nullopt, source.get_token()), CancelledError);
    EXPECT_EQ(hashedFiles().size(), 230u);
    EXPECT_EQ(*value("SELECT count(*) FROM local_archive_files WHERE content_hash IS NOT NULL AND "
                     "(hash_size<>size OR hash_modification_time<>modification_time);"),
              "0");
    EXPECT_EQ(*value("SELECT max(relative_path) FROM local_archive_files WHERE content_hash IS NOT NULL;"), "P/1229");
    EXPECT_EQ(*scanState(), "reconciling");
}

TEST_F(FullScanTest, RescanKeepsHashesOfUnchangedFilesOnly) {
    writeFile(mount_ / "P" / "same", "same");
    writeFile(mount_ / "P" / "touched", "touched");
    scan(true);
    ASSERT_EQ(hashedFiles(), (std::vector<std::string>{"P/same", "P/touched"}));
    shiftModificationTime(mount_ / "P" / "touched", 1.0);
    scan(false);
    EXPECT_EQ(hashedFiles(), std::vector<std::string>{"P/same"});
    EXPECT_EQ(*value("SELECT hash_size IS NULL AND hash_modification_time IS NULL FROM local_archive_files "
                     "WHERE relative_path='P/touched';"),
              "1");
}

TEST_F(FullScanTest, QuickModeOnlyCountsNameAndSizeMatches) {
    addJob("job:p", "p", {{"f1", "one"}, {"f2", "two!"}, {"f3", "three"}, {"f4", "four"}});
    writeFile(expectedPath("f1"), "one");
    writeFile(mount_ / "elsewhere" / "f2", "TWO!");  // same name and size, other content
    writeFile(mount_ / "elsewhere" / "f3x", "three");
    writeFile(mount_ / "elsewhere" / "F4", "four");  // the name differs in case only: no match
    const LocalArchiveReconciliationSummary summary = scan(false);

    LocalArchiveReconciliationSummary expected;
    expected.volumeUUID = kScanVolume;
    expected.rootPath = mount_.string();
    expected.scannedFiles = 4;
    expected.scannedBytes = 3 + 4 + 5 + 4;
    expected.cloudCandidates = 4;
    expected.remainingCloudFiles = 4;
    expected.probableMatches = 2;
    expected.probableBytes = 3 + 4;
    expected.hashingSkipped = true;
    EXPECT_EQ(summary, expected);
    EXPECT_TRUE(hashedFiles().empty());
    EXPECT_EQ(*value("SELECT count(*) FROM files WHERE verification_state='verified';"), "0");
    ASSERT_EQ(phases(), std::vector<Phase>{Phase::completed});
    EXPECT_EQ(reports_.back().processedCloudFiles, 4);
    EXPECT_EQ(reports_.back().totalCloudFiles, 4);
}

TEST_F(FullScanTest, FullModeMatchesByContentAndIndexesTheRest) {
    addJob("job:p", "p", {{"f1", "one"}, {"f2", "two!"}, {"f3", "three"}, {"f4", "four"}});
    db_->exec("UPDATE files SET content_hash='' WHERE id='f4';");
    writeFile(expectedPath("f1"), "one");
    writeFile(mount_ / "moved" / "renamed", "two!");
    writeFile(mount_ / "other" / "unrelated", "unrelated");
    const LocalArchiveReconciliationSummary summary = scan(true);

    LocalArchiveReconciliationSummary expected;
    expected.volumeUUID = kScanVolume;
    expected.rootPath = mount_.string();
    expected.scannedFiles = 3;
    expected.scannedBytes = 3 + 4 + 9;
    expected.cloudCandidates = 4;
    expected.hashedLocalFiles = 3;  // the two candidates, and "unrelated" by the content indexing
    expected.matchedCloudFiles = 2;
    expected.matchedBytes = 3 + 4;
    expected.exactExpectedPathMatches = 1;
    expected.elsewhereOnVolumeMatches = 1;
    expected.remainingCloudFiles = 2;
    expected.duplicateDownloadPrevented = true;
    EXPECT_EQ(summary, expected);
    const Rows files = rows("SELECT id,verification_state,local_status FROM files ORDER BY id;");
    EXPECT_EQ(files, (Rows{row({"f1", "verified", "already_present_verified"}),
                           row({"f2", "verified", "already_present_elsewhere_verified"}),
                           row({"f3", "discovered", "needs_download"}), row({"f4", "discovered", "needs_download"})}))
        << describe(files);
    EXPECT_EQ(hashedFiles().size(), 3u);
    EXPECT_EQ(phases(), (std::vector<Phase>{Phase::hashing, Phase::repairingQueue, Phase::contentIndexing,
                                            Phase::completed}));
    EXPECT_EQ(reportsOf(Phase::hashing).back().processedCloudFiles, 4);  // the last is always reported
    const Rows scanRow = rows(
        "SELECT state,hashed_files,matched_cloud_files,error_message IS NULL FROM local_archive_scans "
        "WHERE id LIKE 'local-scan:%';");
    EXPECT_EQ(scanRow, (Rows{row({"completed", "3", "2", "1"})})) << describe(scanRow);
    EXPECT_EQ(*value("SELECT count(*) FROM audit_log WHERE event_type='local_archive_reconciled';"), "1");
    EXPECT_EQ(*value("SELECT state FROM jobs WHERE id='job:p';"), "queued");
}

// Records the verified jobs before each hand-over.
class RecordingCatalog : public LocalArchiveCatalogService {
public:
    using LocalArchiveCatalogService::LocalArchiveCatalogService;
    ExpectedFileMatchOutcome matchExpectedFile(const LocalFileCandidate& candidate, const DestinationIdentity& identity,
                                               const std::string& scanID, bool replacementPreflight) override {
        verifiedJobsBefore.push_back(store().queryInt("SELECT count(*) FROM jobs WHERE state='verified';"));
        if (afterFirst) std::exchange(afterFirst, nullptr)();
        return LocalArchiveCatalogService::matchExpectedFile(candidate, identity, scanID, replacementPreflight);
    }
    std::vector<std::int64_t> verifiedJobsBefore;
    std::function<void()> afterFirst;
};

TEST_F(FullScanTest, JobStatesAreRepairedEvery25Matches) {
    for (int i = 0; i < 51; ++i) {
        const std::string id = "f" + std::to_string(100 + i);
        addJob("job:" + id, "p" + std::to_string(i), {{id, "content " + id}});
        writeFile(expectedPath(id), "content " + id);
    }
    RecordingCatalog catalog(*store_, platform::FileAttributeReader::system(), volumes_,
                             LocalArchiveCatalogService::MountedVolumeUUIDs(), {}, clock_);
    const LocalArchiveReconciliationSummary summary = catalog.scanArchiveVolume(mount_, identity_, std::nullopt, true, {});
    EXPECT_EQ(summary.matchedCloudFiles, 51);
    ASSERT_EQ(catalog.verifiedJobsBefore.size(), 51u);
    for (const std::size_t k : {0u, 24u, 25u, 49u, 50u})
        EXPECT_EQ(catalog.verifiedJobsBefore[k], static_cast<std::int64_t>(25 * (k / 25))) << k;
    EXPECT_EQ(*value("SELECT count(*) FROM jobs WHERE state='verified';"), "51");
}

// A replacement check: the previous disk's jobs are looked for under the new destination,
// recorded as matches only; no file row, job or content index changes.
TEST_F(FullScanTest, ReplacementPreflightRecordsMatchesOnly) {
    for (int i = 0; i < 30; ++i) {
        const std::string id = "f" + std::to_string(100 + i);
        addJob("job:" + id, "p" + std::to_string(i), {{id, "content " + id}}, kOtherScanVolume);
        if (i < 26) writeFile(expectedPath(id), "content " + id);
    }
    writeFile(mount_ / "extra", "not a candidate");
    RecordingCatalog catalog(*store_, platform::FileAttributeReader::system(), volumes_,
                             LocalArchiveCatalogService::MountedVolumeUUIDs(), {}, clock_);
    const LocalArchiveReconciliationSummary summary =
        catalog.scanArchiveVolume(mount_, identity_, kOtherScanVolume, true, {});
    EXPECT_EQ(summary.cloudCandidates, 30);
    EXPECT_EQ(summary.matchedCloudFiles, 26);
    EXPECT_EQ(summary.remainingCloudFiles, 4);
    EXPECT_EQ(std::set<std::int64_t>(catalog.verifiedJobsBefore.begin(), catalog.verifiedJobsBefore.end()),
              std::set<std::int64_t>{0});
    EXPECT_EQ(*value("SELECT count(*) FROM files WHERE verification_state='verified';"), "0");
    EXPECT_EQ(*value("SELECT count(*) FROM local_cloud_matches WHERE volume_uuid='VOL-A';"), "26");
    EXPECT_EQ(*value("SELECT count(*) FROM audit_log WHERE event_type='existing_local_file_verified_any_path' "
                     "AND json_extract(details_json,'$.replacementPreflight')=1 "
                     "AND json_extract(details_json,'$.downloadSkipped')=0;"),
              "26");
    EXPECT_EQ(*value("SELECT content_hash IS NULL FROM local_archive_files WHERE relative_path='extra';"), "1");
    EXPECT_EQ(*value("SELECT count(*) FROM jobs WHERE state='verified';"), "0");
}

// On a new disk the walk hashes files while its batches commit and the content indexing takes
// those hashes: every stored hash is still its own file's, for the row's size and time, and
// a file edited after the walk (size kept) is not hashed with its old content.
TEST_F(FullScanTest, HashesTakenDuringTheWalkAreEachFilesOwn) {
    std::map<std::string, std::string> contents;  // relative path -> bytes
    for (int i = 0; i < 700; ++i) {
        const std::string relative = "P" + std::to_string(i % 7) + "/" + std::to_string(10000 + i);
        contents[relative] = "content " + std::to_string(i * 7919);
        writeFile(mount_ / relative, contents[relative]);
    }
    const std::string edited = "P0/10000";
    onReport_ = [&](const LocalArchiveScanProgress& p) {
        if (p.phase != Phase::repairingQueue) return;
        std::string changed = contents[edited];
        changed[0] = 'C';
        writeFile(mount_ / edited, changed);
        shiftModificationTime(mount_ / edited, 1.0);
    };
    const LocalArchiveReconciliationSummary summary = scan(true);
    EXPECT_EQ(summary.scannedFiles, 700);
    std::map<std::string, std::string> expected;
    for (const auto& [relative, bytes] : contents)
        if (relative != edited) expected[relative] = inMemoryContentHash(bytes);
    std::map<std::string, std::string> stored;
    for (const auto& r : rows("SELECT relative_path,content_hash FROM local_archive_files WHERE content_hash IS NOT NULL "
                              "AND hash_size=size AND hash_modification_time=modification_time;"))
        stored[*r[0]] = *r[1];
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(*value("SELECT count(*) FROM local_archive_files WHERE content_hash IS NOT NULL;"), "699");
    EXPECT_EQ(*scanState(), "completed");
}

// 25 unhashed files, 5 of them changed after the walk: 20 hashed, reports at 10 and 20.
TEST_F(FullScanTest, ContentIndexingSkipsChangedFiles) {
    for (int i = 0; i < 25; ++i) writeFile(mount_ / "P" / (std::to_string(10 + i) + ".mov"), "c" + std::to_string(i));
    onReport_ = [&](const LocalArchiveScanProgress& p) {
        if (p.phase != Phase::repairingQueue) return;
        for (int i = 0; i < 5; ++i) shiftModificationTime(mount_ / "P" / (std::to_string(10 + 5 * i) + ".mov"), 1.0);
    };
    scan(true);
    EXPECT_EQ(hashedFiles().size(), 20u);
    std::vector<std::pair<std::int64_t, std::int64_t>> indexed;
    for (const auto& r : reportsOf(Phase::contentIndexing)) indexed.emplace_back(r.contentIndexedFiles, r.contentIndexTotal);
    EXPECT_EQ(indexed, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 25}, {10, 25}, {20, 25}}));
    EXPECT_EQ(reportsOf(Phase::contentIndexing)[0].currentPath, mount_.string());
    EXPECT_EQ(*scanState(), "completed");
}

TEST_F(FullScanTest, ContentIndexingTimeWindow) {
    writeFile(mount_ / "a-close", "a");
    writeFile(mount_ / "b-far", "b");
    onReport_ = [&](const LocalArchiveScanProgress& p) {
        if (p.phase != Phase::repairingQueue) return;
        shiftModificationTime(mount_ / "a-close", 0.0005);
        shiftModificationTime(mount_ / "b-far", 0.002);
    };
    scan(true);
    EXPECT_EQ(hashedFiles(), std::vector<std::string>{"a-close"});
}

// More than a page of files that cannot be hashed ahead of hashable ones in path order
// does not hold the hashable ones back.
TEST_F(FullScanTest, UnhashableFilesDoNotStallTheContentIndexing) {
    for (int i = 0; i < 201; ++i) writeFile(mount_ / "a" / std::to_string(1000 + i), "x");
    for (const char* name : {"1", "2", "3"}) writeFile(mount_ / "b" / name, name);
    onReport_ = [&](const LocalArchiveScanProgress& p) {
        if (p.phase != Phase::repairingQueue) return;
        for (int i = 0; i < 201; ++i) shiftModificationTime(mount_ / "a" / std::to_string(1000 + i), 1.0);
    };
    scan(true);
    EXPECT_EQ(hashedFiles(), (std::vector<std::string>{"b/1", "b/2", "b/3"}));
    EXPECT_EQ(*scanState(), "completed");
}

TEST_F(FullScanTest, StopHashingEndsTheContentIndexingQuietly) {
    addJob("job:done", "p", {{"f1", "one"}});
    db_->exec("UPDATE files SET verification_state='verified';");
    writeFile(mount_ / "P" / "x", "x");
    const LocalArchiveReconciliationSummary summary = scan(true, std::nullopt, {}, [] { return true; });
    EXPECT_EQ(summary.scannedFiles, 1);
    EXPECT_TRUE(hashedFiles().empty());
    EXPECT_EQ(*scanState(), "completed");
    EXPECT_EQ(*value("SELECT state FROM jobs WHERE id='job:done';"), "verified");  // repaired all the same
}

// Cancelled after the walk: the scan stays 'reconciling', matches made so far stay.
TEST_F(FullScanTest, CancellationAfterTheWalkLeavesTheScanReconciling) {
    addJob("job:p", "p", {{"f1", "one"}, {"f2", "two"}});
    writeFile(expectedPath("f1"), "one");
    writeFile(expectedPath("f2"), "two");
    writeFile(mount_ / "unhashed", "u");
    std::stop_source source;
    RecordingCatalog catalog(*store_, platform::FileAttributeReader::system(), volumes_,
                             LocalArchiveCatalogService::MountedVolumeUUIDs(), {}, clock_);
    catalog.afterFirst = [&] { source.request_stop(); };
    EXPECT_THROW(catalog.scanArchiveVolume(mount_, identity_, std::nullopt, true, {}, source.get_token()),
                 CancelledError);
    EXPECT_EQ(*scanState(), "reconciling");
    EXPECT_EQ(*value("SELECT count(*) FROM files WHERE verification_state='verified';"), "2");
    EXPECT_EQ(*value("SELECT count(*) FROM local_archive_files WHERE present=0;"), "0");
}

}  // namespace
}  // namespace vandrel::test
