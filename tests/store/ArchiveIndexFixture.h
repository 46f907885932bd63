/*
 * Builds file records, drives a store through archive scans and reads the resulting rows back for
 * tests. A scan runs as begin, record, mark reconciling, complete; the steps are separate so that
 * a test can put other writes between them or stop halfway. Scans go through the store, while
 * hashes, matches and seed rows go in through a second connection to the same database file.
 */
#pragma once
// A store with archive-index helpers: scans driven through the store's own operations,
// hashes and matches written as the hashing step and the matcher leave them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"
#include "store/Statement.h"

namespace vandrel::test {

// A file below `root` as a scan reports it.
inline LocalArchiveFileRecord scannedFile(const std::string& root, const std::string& relativePath,
                                          std::int64_t size = 100, double modificationTime = 1000.5) {
    LocalArchiveFileRecord file;
    file.absolutePath = root + "/" + relativePath;
    file.rootPath = root;
    file.relativePath = relativePath;
    const auto slash = relativePath.find('/');
    // With no slash, find gives npos and substr takes the whole string, so a file directly in the
    // root has its own name as top folder. "P/file0.mov" gives "P".
    file.topLevelFolder = relativePath.substr(0, slash);
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    file.fileName = relativePath.substr(relativePath.rfind('/') + 1);
    file.size = size;
    file.modificationTime = modificationTime;
    return file;
}

class ArchiveIndexTest : public StoreTest {
protected:
    void SetUp() override {
        store_ = openStore();
        db_ = std::make_unique<RawConnection>(databaseFile());
        // The legacy destination row that seeded jobs refer to.
        seedDestinationRow(*db_, "destination:video", "VOL-LEGACY", "/media/u/VOL-LEGACY/Video");
    }

    // The mount path comes from the volume, not from `root`, so a caller must pass a root that
    // fits it: "VOL-1" mounts at "/media/u/VOL-1".
    void beginScan(const std::string& volume, const std::string& scanID, const std::string& root) {
        store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
            store_->beginArchiveScan(tx, volume, "Disk " + volume, "/media/u/" + volume, "exfat", scanID, root);
        });
    }
    void completeScan(const std::string& scanID) {
        store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) { store_->completeArchiveScan(tx, scanID, 0, 0); });
    }
    // A whole scan of `root` that finds `files`.
    void fullScan(const std::string& volume, const std::string& scanID, const std::string& root,
                  const std::vector<LocalArchiveFileRecord>& files) {
        beginScan(volume, scanID, root);
        store_->recordDiscoveredArchiveFiles(scanID, files);
        std::int64_t bytes = 0;
        for (const auto& file : files) bytes += file.size;
        // Totals are taken from `files` itself: two files of the default size give 2 and 200.
        store_->markArchiveScanReconciling(scanID, static_cast<std::int64_t>(files.size()), bytes);
        completeScan(scanID);
    }
    // The hashing step: the hash for the row's current size and time.
    void hashFile(const std::string& volume, const std::string& path, const std::string& hash) {
        // Size and time are copied inside SQL, so the stored double stays exact. A path with no
        // row updates nothing and raises no error here.
        Statement update(db_->handle(),
                         "UPDATE local_archive_files SET content_hash=?3,hash_size=size,"
                         "hash_modification_time=modification_time WHERE volume_uuid=?1 AND absolute_path=?2;");
        update.bindText(1, volume).bindText(2, path).bindText(3, hash);
        update.run();
    }
    void seedMatch(const std::string& fileID, const std::string& volume, const std::string& path,
                   const std::string& hash, std::int64_t size, const std::string& kind = "expected_path",
                   const std::string& verifiedAt = "2026-01-01 00:00:00") {
        // Hash and size come from the caller, not from the index, so a match can disagree with the
        // indexed file.
        Statement insert(db_->handle(),
                         "INSERT INTO local_cloud_matches(cloud_file_id,volume_uuid,local_path,content_hash,size,"
                         "match_kind,verified_at) VALUES(?1,?2,?3,?4,?5,?6,?7);");
        insert.bindText(1, fileID).bindText(2, volume).bindText(3, path).bindText(4, hash).bindInt(5, size);
        insert.bindText(6, kind).bindText(7, verifiedAt);
        insert.run();
    }
    Rows presence(const std::string& volume) {
        // Absent files are listed too, with "0"; the fixed order lets tests compare whole lists.
        return rows("SELECT absolute_path,present FROM local_archive_files WHERE volume_uuid='" + volume +
                    "' ORDER BY absolute_path;");
    }

    std::unique_ptr<SQLiteStore> store_;
    // Declared after the store, so it is destroyed first.
    std::unique_ptr<RawConnection> db_;
};

inline const std::string kHashA = std::string(64, 'a');
inline const std::string kHashB = std::string(64, 'b');

}  // namespace vandrel::test
