// What the catalog service's disk-wide passes write: unhashed pages after a cursor, a page of
// hashes with the scan's counter, and the resets of a revalidation.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveIndexFixture.h"

namespace vandrel {
namespace {

using test::ArchiveIndexTest;
using test::row;
using test::Rows;
using test::scannedFile;

constexpr const char* kPassVolume = "VOL-1";
constexpr const char* kPassRoot = "/media/u/VOL-1/Video";

// The result has to equal the stored absolute path of a file, because the tests pass it both as a
// page cursor and as the key of a hash entry.
std::string pathBelowRoot(const std::string& relative) { return std::string(kPassRoot) + "/" + relative; }

// The cursor is the absolute path of the last file already taken, and that file is left out of the
// next page. With five files and a page size of 2 the pages hold 2, 2, 1 and then 0 files. An
// empty cursor starts at the first path.
TEST_F(ArchiveIndexTest, UnhashedPagesGoOnAfterTheCursor) {
    std::vector<LocalArchiveFileRecord> files;
    for (const char* name : {"a", "b", "c", "d", "e"}) files.push_back(scannedFile(kPassRoot, std::string("P/") + name));
    fullScan(kPassVolume, "local-scan:1", kPassRoot, files);
    const auto paths = [](const std::vector<UnhashedLocalFile>& page) {
        std::vector<std::string> out;
        // The extra 1 drops the slash after the root: the root has 20 characters, so the relative
        // path starts at index 21 and "P/a" remains.
        for (const auto& f : page) out.push_back(f.absolutePath.substr(std::string(kPassRoot).size() + 1));
        return out;
    };
    EXPECT_EQ(paths(store_->loadUnhashedArchiveFilesAfter(kPassVolume, "", 2)), (std::vector<std::string>{"P/a", "P/b"}));
    EXPECT_EQ(paths(store_->loadUnhashedArchiveFilesAfter(kPassVolume, pathBelowRoot("P/b"), 2)),
              (std::vector<std::string>{"P/c", "P/d"}));
    EXPECT_EQ(paths(store_->loadUnhashedArchiveFilesAfter(kPassVolume, pathBelowRoot("P/d"), 2)), std::vector<std::string>{"P/e"});
    EXPECT_TRUE(store_->loadUnhashedArchiveFilesAfter(kPassVolume, pathBelowRoot("P/e"), 2).empty());
}

// A page of hashes: each stored only for the row state it was computed for; the counter
// grows by the hashes given.
TEST_F(ArchiveIndexTest, APageOfHashesKeepsToTheRowStateItWasComputedFor) {
    fullScan(kPassVolume, "local-scan:1", kPassRoot, {scannedFile(kPassRoot, "P/a"), scannedFile(kPassRoot, "P/b")});
    beginScan(kPassVolume, "local-scan:2", kPassRoot);
    const LocalArchiveFileRecord a = scannedFile(kPassRoot, "P/a");
    // An entry is matched by path, size and modification time. P/b is given a time one higher than
    // P/a's, as if it had changed since it was listed, so its hash is dropped without an error.
    store_->recordScannedFileHashes("local-scan:2", kPassVolume,
                                    {{a.absolutePath, a.size, a.modificationTime, std::string(64, '1')},
                                     {pathBelowRoot("P/b"), a.size, a.modificationTime + 1, std::string(64, '2')}});
    EXPECT_EQ(rows("SELECT relative_path,COALESCE(content_hash,'-') FROM local_archive_files ORDER BY 1;"),
              (Rows{row({"P/a", std::string(64, '1').c_str()}), row({"P/b", "-"})}));
    EXPECT_EQ(*value("SELECT hashed_files FROM local_archive_scans WHERE id='local-scan:2';"), "2");
}

// Catalogue batches and hash pages commit without waiting for the disk; every later commit
// of the connection (the sweep, the completion, anything else) waits for it again, also
// after a batch that failed.
TEST_F(ArchiveIndexTest, CatalogueWritesLeaveTheConnectionAtFullDurability) {
    constexpr std::int64_t kFull = 2;
    ASSERT_EQ(store_->queryInt("PRAGMA synchronous;"), kFull);
    beginScan(kPassVolume, "local-scan:1", kPassRoot);
    const LocalArchiveFileRecord a = scannedFile(kPassRoot, "P/a");
    // The order matters: the first write creates the P/a row that the hash write needs.
    const std::vector<std::pair<const char*, std::function<void()>>> writes{
        {"discovered files", [&] { store_->recordDiscoveredArchiveFiles("local-scan:1", {a}); }},
        {"hashes", [&] {
             store_->recordScannedFileHashes("local-scan:1", kPassVolume,
                                             {{a.absolutePath, a.size, a.modificationTime, std::string(64, '1')}});
         }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        write();
        EXPECT_EQ(store_->queryInt("PRAGMA synchronous;"), kFull);
        // Both writes update the scan's row, so this trigger makes either of them fail part way
        // and reaches the path that has to restore the setting.
        db_->exec("CREATE TRIGGER refuse BEFORE UPDATE ON local_archive_scans BEGIN SELECT RAISE(ABORT,'refused'); "
                  "END;");
        EXPECT_THROW(write(), StoreError);
        // If the trigger stayed, the next write's first call, which has to succeed, would be
        // refused too.
        db_->exec("DROP TRIGGER refuse;");
        EXPECT_EQ(store_->queryInt("PRAGMA synchronous;"), kFull);
    }
    EXPECT_EQ(rows("SELECT relative_path,content_hash FROM local_archive_files;"),
              (Rows{row({"P/a", std::string(64, '1').c_str()})}));
}

TEST_F(ArchiveIndexTest, RevalidationResets) {
    test::seedQueueJob(*db_, {.id = "job:v", .projectID = "p", .state = "verified", .volumeSnapshot = kPassVolume},
                       {{.id = "f1", .size = 10, .verificationState = "verified"},
                        {.id = "f2", .size = 20, .verificationState = "verified"}});
    test::seedQueueJob(*db_, {.id = "job:q", .projectID = "q", .state = "queued", .volumeSnapshot = kPassVolume},
                       {{.id = "f3", .size = 30, .verificationState = "failed"}});
    // There is no WHERE, so the three files get the same full local record and later differences
    // come from the calls below alone.
    db_->exec("UPDATE files SET verified_rev='r',verified_at='2026-01-01',local_size=size,local_mtime=5,"
              "local_hash='h',local_status='already_present_verified';");
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store_->revokeLocalVerification(tx, "f1");
        store_->revokeLocalVerification(tx, "f3");  // not verified: keeps its state, loses its local record
    });
    // f2 is still verified and takes the new time. f3 is not, so its time stays NULL and the call
    // does not throw.
    store_->recordVerifiedLocalModificationTime("f2", 7.25);
    store_->recordVerifiedLocalModificationTime("f3", 7.25);
    EXPECT_EQ(rows("SELECT id,verification_state,COALESCE(verified_rev,'-'),COALESCE(local_size,'-'),"
                   "COALESCE(local_mtime,'-'),COALESCE(local_hash,'-'),local_status FROM files ORDER BY id;"),
              (Rows{row({"f1", "discovered", "-", "-", "-", "-", "needs_download"}),
                    row({"f2", "verified", "r", "20", "7.25", "h", "already_present_verified"}),
                    row({"f3", "failed", "r", "-", "-", "-", "needs_download"})}));
    // The return value counts requeued jobs. job:v holds f1, which is no longer verified; job:q
    // was not in the verified state, so it is neither changed nor counted.
    EXPECT_EQ(store_->requeueVerifiedJobsWithUnverifiedFiles(), 1);
    // The 10 remaining bytes are f1's size; f2 is still verified, so its 20 bytes are not expected
    // again.
    EXPECT_EQ(rows("SELECT state,recovery_decision,expected_remaining_bytes FROM jobs WHERE id='job:v';"),
              (Rows{row({"queued", "verified_local_file_missing", "10"})}));
    EXPECT_EQ(*value("SELECT state FROM jobs WHERE id='job:q';"), "queued");
}

}  // namespace
}  // namespace vandrel
