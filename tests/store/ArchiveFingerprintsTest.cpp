// Index fingerprints, hash coverage, the uploaded marker and the paged file index of a
// volume (which must read in order through its index, never sorting).
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/ArchiveFilesPager.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

using test::row;
using test::Rows;

// Checks what the store reports about the indexed files of a volume: fingerprints, hash coverage,
// the uploaded marker and pages of files. Rows are seeded and changed through a raw connection to
// the same database file, and the results are read through the store, so each read must see what
// the other connection has committed. Two volumes are seeded for every test, so that one can show
// that the other's rows stay out of its results.
class ArchiveFingerprintsTest : public test::StoreTest {
protected:
    // The store is opened first, because the raw connection writes into the tables of the same
    // file.
    void SetUp() override {
        store_ = openStore();
        store_->ensureQueueReadIndexes();
        db_ = std::make_unique<test::RawConnection>(databaseFile());
        test::seedVolume(*db_, "VOL-A", std::nullopt);
        test::seedVolume(*db_, "VOL-B", std::nullopt);
    }

    // Declared before the raw connection, and members are destroyed in reverse order, so that
    // connection closes before the store does.
    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<test::RawConnection> db_;
};

TEST_F(ArchiveFingerprintsTest, FingerprintsChangeWithTheFilesTheyCover) {
    // With no files the whole index still has a fingerprint, a count of 0 and no time, while a
    // volume has none.
    EXPECT_EQ(store_->archiveIndexFingerprint(), "0|");
    EXPECT_EQ(store_->archiveVolumeFingerprint("VOL-A"), std::nullopt);
    EXPECT_EQ(store_->archiveVolumeHashCoverage("VOL-A"), (std::pair<std::int64_t, std::int64_t>{0, 0}));

    test::seedArchiveFile(*db_, "VOL-A", "/r", "Shoot/a.mov", 100, 1000.0);
    test::seedArchiveFile(*db_, "VOL-A", "/r", "Shoot/bb.mov", 50, 1500.5, std::string(64, 'a'));
    // An absent file with the newest modification time, which would show up in the fingerprint if
    // absent rows were counted.
    test::seedArchiveFile(*db_, "VOL-A", "/r", "Shoot/gone.mov", 7, 9999.0, std::nullopt, false);
    test::seedArchiveFile(*db_, "VOL-B", "/r", "x.mov", 1, 1.0);
    // The absent file is also given the latest sighting, so the index fingerprint below must pass
    // over 2027 and take March 2026. Its count of 3 is the two present files of VOL-A and the one
    // of VOL-B.
    db_->exec("UPDATE local_archive_files SET last_seen_at='2026-01-01 00:00:00';"
              "UPDATE local_archive_files SET last_seen_at='2026-03-01 10:15:00' WHERE absolute_path='/r/Shoot/a.mov';"
              "UPDATE local_archive_files SET last_seen_at='2027-01-01 00:00:00' WHERE absolute_path='/r/Shoot/gone.mov';");

    EXPECT_EQ(store_->archiveIndexFingerprint(), "3|2026-03-01 10:15:00");
    const auto before = store_->archiveVolumeFingerprint("VOL-A");
    // Two files, 100 + 50 bytes, relative paths of 11 + 12 characters, the newest modification
    // time, and one hashed file.
    EXPECT_EQ(before, "2|150|23|1500.5|1");
    EXPECT_EQ(store_->archiveVolumeHashCoverage("VOL-A"), (std::pair<std::int64_t, std::int64_t>{2, 1}));

    // One update and whether it must change the fingerprint of VOL-A. The updates are not undone,
    // so the order of the list matters.
    struct Change {
        const char* name;
        const char* sql;
        bool changes;
    };
    // The fingerprint holds the summed length of the paths, not the paths, so a rename from a.mov
    // to x.mov goes unnoticed, while xy.mov takes the sum from 23 to 24. Rows are found by
    // absolute path because the relative path changes on the way. After the last update only
    // bb.mov remains, which gives 1|50|12|1500.5|1.
    const std::vector<Change> changes{
        {"rename to the same length", "UPDATE local_archive_files SET relative_path='Shoot/x.mov' "
                                      "WHERE absolute_path='/r/Shoot/a.mov';", false},
        {"another volume's file", "UPDATE local_archive_files SET size=2 WHERE volume_uuid='VOL-B';", false},
        {"an absent file", "UPDATE local_archive_files SET size=8 WHERE absolute_path='/r/Shoot/gone.mov';", false},
        {"rename to another length", "UPDATE local_archive_files SET relative_path='Shoot/xy.mov' "
                                     "WHERE absolute_path='/r/Shoot/a.mov';", true},
        {"a resize", "UPDATE local_archive_files SET size=101 WHERE absolute_path='/r/Shoot/a.mov';", true},
        {"a newer modification time", "UPDATE local_archive_files SET modification_time=2000 "
                                      "WHERE absolute_path='/r/Shoot/a.mov';", true},
        {"one more hashed file", "UPDATE local_archive_files SET content_hash='h' WHERE absolute_path='/r/Shoot/a.mov';",
         true},
        {"a file gone", "UPDATE local_archive_files SET present=0 WHERE absolute_path='/r/Shoot/a.mov';", true},
    };
    auto current = store_->archiveVolumeFingerprint("VOL-A");
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        db_->exec(change.sql);
        const auto next = store_->archiveVolumeFingerprint("VOL-A");
        EXPECT_EQ(next != current, change.changes) << current.value_or("-") << " -> " << next.value_or("-");
        // Each step is compared with the one before, not with the start, so a single update
        // answers for each result.
        current = next;
    }
}

TEST_F(ArchiveFingerprintsTest, TheUploadedMarkerKeepsTheNewestFingerprint) {
    EXPECT_EQ(store_->catalogFilesUploadedFingerprint("VOL-A"), std::nullopt);
    store_->markCatalogFilesUploaded("VOL-A", "1|2|3|4|5");
    store_->markCatalogFilesUploaded("VOL-A", "6|7|8|9|10");
    EXPECT_EQ(store_->catalogFilesUploadedFingerprint("VOL-A"), "6|7|8|9|10");
    EXPECT_EQ(store_->catalogFilesUploadedFingerprint("VOL-B"), std::nullopt);
    // The second marking replaced the first: one settings row per volume, not a history.
    EXPECT_EQ(rows("SELECT key,value_json FROM app_settings WHERE key LIKE 'catalog_files_uploaded:%';"),
              (Rows{row({"catalog_files_uploaded:VOL-A", R"({"fingerprint":"6|7|8|9|10"})"})}));
}

TEST_F(ArchiveFingerprintsTest, PagesWalkTheFileIndexInPathOrder) {
    // 12,001 present files inserted out of order, and absent and foreign rows in between.
    db_->exec("INSERT INTO local_archive_scans(id,volume_uuid,root_path,state,started_at) "
              "VALUES('local-scan:s','VOL-A','/r','completed',datetime('now'));"
              "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<12000) "
              "INSERT INTO local_archive_files(volume_uuid,absolute_path,root_path,relative_path,top_level_folder,"
              "file_name,size,modification_time,content_hash,present,last_scan_id,first_seen_at,last_seen_at) "
              "SELECT 'VOL-A','/r/f'||printf('%05d',(i*7919)%12001),'/r','f'||printf('%05d',(i*7919)%12001),'',"
              "'f'||printf('%05d',(i*7919)%12001),i,1.0,CASE WHEN i%2=0 THEN 'h' ELSE NULL END,1,'local-scan:s',"
              "datetime('now'),'2025-03-01 10:15:00' FROM n;"
              "INSERT INTO local_archive_files(volume_uuid,absolute_path,root_path,relative_path,top_level_folder,"
              "file_name,size,modification_time,content_hash,present,last_scan_id,first_seen_at,last_seen_at) "
              "VALUES('VOL-A','/r/f00000a','/r','f00000a','','f00000a',1,1.0,'',0,'local-scan:s',datetime('now'),'');");
    test::seedArchiveFile(*db_, "VOL-B", "/r", "f00000b", 1);

    std::vector<std::size_t> sizes;
    std::vector<std::string> all;
    // 12,001 files make two full pages and one of 2,001; the last offset lies past the end and
    // must give an empty page, not an error.
    for (std::int64_t offset : {0, 5000, 10000, 15000}) {
        const auto page = store_->loadArchiveFilesPage("VOL-A", offset, 5000);
        sizes.push_back(page.size());
        for (const auto& file : page) all.push_back(file.relativePath);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{5000, 5000, 2001, 0}));
    // Stops the test here on a wrong count, since front() and back() below need a filled list.
    ASSERT_EQ(all.size(), 12001u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_EQ(all.front(), "f00000");
    EXPECT_EQ(all.back(), "f12000");

    // A negative offset reads from the start.
    EXPECT_EQ(store_->loadArchiveFilesPage("VOL-A", -5, 1)[0].relativePath, "f00000");
    EXPECT_TRUE(store_->loadArchiveFilesPage("VOL-A", 0, 0).empty());
    // SQLite takes a negative LIMIT as no limit at all, so passing -1 straight through would
    // return the whole volume.
    EXPECT_TRUE(store_->loadArchiveFilesPage("VOL-A", 0, -1).empty());
}

TEST_F(ArchiveFingerprintsTest, FilesGoOutInTheCatalogsForm) {
    test::seedArchiveFile(*db_, "VOL-A", "/r", "Shoot/a.mov", 100, 1.0, std::string(""));
    test::seedArchiveFile(*db_, "VOL-A", "/r", "Shoot/b.mov", 50, 1.0, std::string("h"));
    db_->exec("UPDATE local_archive_files SET last_seen_at='2025-03-01 10:15:00' WHERE absolute_path='/r/Shoot/a.mov';"
              "UPDATE local_archive_files SET last_seen_at='' WHERE absolute_path='/r/Shoot/b.mov';");
    // A stored time such as 2025-03-01 10:15:00 goes out in ISO form with T and Z.
    EXPECT_EQ(store_->loadArchiveFilesPage("VOL-A", 0, 10),
              (std::vector<CatalogFilePayload>{{"Shoot/a.mov", "a.mov", 100, std::nullopt, "2025-03-01T10:15:00Z"},
                                               {"Shoot/b.mov", "b.mov", 50, std::string("h"), "1970-01-01T00:00:00Z"}}));
}

// A page of a large volume is read under the store's lock: it must come from the index in
// order, never from a sort of the volume's files; the page after a key starts at the key.
TEST_F(ArchiveFingerprintsTest, APageSortsNothing) {
    for (const std::string_view query : {SQLiteStore::kArchiveFilesPageQuery, SQLiteStore::kArchiveFilesFirstPageQuery,
                                         SQLiteStore::kArchiveFilesNextPageQuery}) {
        // The queries run without bound values; SQLite treats those as NULL, and the plan can
        // still be read.
        const Rows plan = rows("EXPLAIN QUERY PLAN " + std::string(query));
        std::string text;
        // The last column of each plan row holds the text that describes the step.
        for (const auto& step : plan) text += step.back().value_or("") + "\n";
        // SQLite names a temporary B-tree in the plan when it has to sort, so its absence shows
        // that the index supplies the order.
        EXPECT_EQ(text.find("TEMP B-TREE"), std::string::npos) << text;
        EXPECT_NE(text.find("local_archive_files_catalog_page"), std::string::npos) << text;
        if (query == SQLiteStore::kArchiveFilesNextPageQuery) {
            // The key must be part of the index search. As a mere filter it would give the same
            // files, but each page would walk through the ones before it.
            EXPECT_NE(text.find("(relative_path,absolute_path)>(?,?)"), std::string::npos) << text;
        }
    }
}

// The pager's pages, read after the previous page's last key, are the OFFSET pages: same
// files, same order, same boundaries, with relative paths repeated under several scan roots
// (runs cut by page boundaries), quotes, LIKE wildcards, Cyrillic, and a name in NFC and in
// NFD (two different byte strings), with absent files and another volume's files between.
TEST_F(ArchiveFingerprintsTest, PagesAfterTheLastKeyAreTheOffsetPages) {
    const std::vector<std::string> paths = {
        "O'Brien/it's.CR3",  "100%/50% off.jpg",   "a_b/_x_.mov",  "a%b/x.mov",  "Съёмка 2025/кадр_01.CR3",
        "Съёмка 2025/Кадр_01.CR3", "Caf\u00e9/\u00e9.jpg", "Cafe\u0301/e\u0301.jpg", "z/last", "Z/first"};
    // Roots inserted out of byte order; path i lies under the first (i % 3) + 1 of them.
    const std::vector<std::string> roots = {"/media/c", "/media/a", "/media/b b"};
    // Sizes are unique, so files that share a relative path under different roots can still be
    // told apart in a page, which carries no root. Odd sizes get a hash and even ones none.
    long long size = 1;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        for (std::size_t r = 0; r <= i % 3; ++r) {
            test::seedArchiveFile(*db_, "VOL-A", roots[r], paths[i], size, 1.0,
                                  size % 2 ? std::optional<std::string>("h" + std::to_string(size)) : std::nullopt);
            ++size;
        }
        test::seedArchiveFile(*db_, "VOL-A", "/media/gone", paths[i], 1, 1.0, std::nullopt, false);
        test::seedArchiveFile(*db_, "VOL-B", "/media/a", paths[i], 1);
    }
    // The counter stands one past the last size used. Ten paths under one, two or three roots in
    // turn make 19 files.
    const std::int64_t files = size - 1;
    ASSERT_EQ(files, 19);

    bool boundaryInsideARun = false;
    for (std::int64_t pageSize = 1; pageSize <= 8; ++pageSize) {
        SCOPED_TRACE("page size " + std::to_string(pageSize));
        ArchiveFilesPager pager(*store_, "VOL-A", pageSize);
        std::vector<CatalogFilePayload> previous;
        // Runs on past the last file, so that the empty page after the end is compared too. With
        // pages of 8 the offsets are 0, 8, 16 and 24.
        for (std::int64_t index = 0; index * pageSize <= files + pageSize; ++index) {
            const auto expected = store_->loadArchiveFilesPage("VOL-A", index * pageSize, pageSize);
            const auto page = pager(index);
            // Stops at the first difference: each page starts from the previous one's key, so
            // later pages would only repeat the failure.
            ASSERT_EQ(page, expected) << "page " << index;
            if (!previous.empty() && !page.empty() && previous.back().relativePath == page.front().relativePath)
                boundaryInsideARun = true;
            previous = page;
        }
    }
    // Guards the test itself: if no page had ended between two files with the same relative path,
    // the hardest case would have gone untested.
    EXPECT_TRUE(boundaryInsideARun);

    // Pages asked for out of turn are still the OFFSET pages.
    ArchiveFilesPager pager(*store_, "VOL-A", 4);
    // Covers a repeated page, a step back, a jump ahead, a page past the end and a negative index.
    // In these the last key read is not the right place to go on from.
    for (const std::int64_t index : {0, 1, 1, 0, 3, 2, 4, 5, -1})
        EXPECT_EQ(pager(index), store_->loadArchiveFilesPage("VOL-A", index * 4, 4)) << "page " << index;

    // The key names the page's last file, also where its relative path repeats.
    const auto first = store_->loadArchiveFilesPageAfter("VOL-A", std::nullopt, 2);
    ASSERT_EQ(first.files.size(), 2u);
    // In byte order the first path is the one beginning with "100%", which lies under /media/c and
    // /media/a. The absolute path breaks the tie, so the page ends with the copy under /media/c,
    // and the key must name that one.
    EXPECT_EQ(first.last, (ArchiveFilesPageKey{first.files[1].relativePath, "/media/c/" + first.files[1].relativePath}));
    EXPECT_EQ(first.files[0].relativePath, first.files[1].relativePath);
    // The byte 0xFF does not occur in UTF-8, so this key sorts after the seeded paths. An empty
    // page has no last file and so gives no key to go on from.
    const auto end = store_->loadArchiveFilesPageAfter("VOL-A", ArchiveFilesPageKey{"\xff", ""}, 5);
    EXPECT_TRUE(end.files.empty());
    EXPECT_EQ(end.last, std::nullopt);
}

}  // namespace
}  // namespace vandrel
