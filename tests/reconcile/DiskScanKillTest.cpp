// A full scan killed with SIGKILL during the walk, the matching and the content indexing,
// each time followed by the start-up recovery: the catalogue keeps what it knew (files on
// the disk stay present, files removed turn absent only once a walk of the whole tree
// completed, hashes stay; a download verified under the track folder and deleted is one of
// them), the broken scan is 'interrupted', the volume points at its
// newest completed scan, and the database is sound.
//
// The child stops itself at a chosen progress report of the phase (the test's seed picks
// which), so every attempt does a bounded part of one scan whatever the machine's speed
// and load; few cloud files keep the matching's commits few.
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "platform/FileOps.h"
#include "support/KillTestSupport.h"
#include "support/TempDir.h"
#include "transfer/ContentHasher.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kFiles = 1500;
constexpr int kRemoved = 200;  // the last ones
constexpr int kAdded = 700;
constexpr int kCloudFiles = 60;

// Every file has its own size, so a cloud file has exactly one candidate of its size.
std::string contentOf(int i) { return std::string(static_cast<std::size_t>(10 + i), static_cast<char>('a' + i % 26)); }
fs::path pathOf(const fs::path& volume, int i) {
    return volume / ("P" + std::to_string(i % 40)) / ("file-" + std::to_string(i) + ".mov");
}

std::string count(const fs::path& database, const std::string& sql) { return *queryValue(database, sql); }

TEST(DiskScanKillTest, KilledInEachPhaseTheCatalogueKeepsWhatItKnew) {
    TempDir dir;
    const fs::path volume = fs::weakly_canonical(dir.path()) / "VOLK";
    const fs::path database = dir / "vandrel.sqlite3";
    for (int i = 0; i < kFiles; ++i) writeFile(pathOf(volume, i), contentOf(i));
    {
        SQLiteStore store(database);
        store.migrate();
        RawConnection db(database);
        db.exec("BEGIN;");
        seedDestinationRow(db, "destination:video", "VOL-K", (volume / "RAW VIDEO").string());
        std::vector<SeedFile> files;
        for (int i = 0; i < kCloudFiles; ++i)
            files.push_back({.id = "f" + std::to_string(1000 + i), .size = static_cast<long long>(contentOf(i).size())});
        seedQueueJob(db, {.id = "job:k", .projectID = "k", .volumeSnapshot = "VOL-K",
                          .rootSnapshot = (volume / "RAW VIDEO").string()},
                     files);
        for (int i = 0; i < kCloudFiles; ++i)
            db.exec("UPDATE files SET content_hash='" + inMemoryContentHash(contentOf(i)) + "' WHERE id='f" +
                    std::to_string(1000 + i) + "';");
        db.exec("COMMIT;");
    }
    const auto runChild = [&](const fs::path& log, const std::vector<std::string>& hold = {}) {
        std::vector<std::string> arguments{VANDREL_DISK_SCAN_CHILD, "--database", database.string(), "--volume",
                                           volume.string()};
        arguments.insert(arguments.end(), hold.begin(), hold.end());
        return std::make_unique<ChildProcess>(arguments, log);
    };
    {
        auto child = runChild(dir / "reference.log");
        const auto status = child->wait(600s);
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(dir / "reference.log");
    }
    ASSERT_EQ(count(database, "SELECT count(*) FROM local_archive_files WHERE present=1 AND content_hash IS NOT NULL;"),
              std::to_string(kFiles));
    ASSERT_EQ(count(database, "SELECT count(*) FROM files WHERE verification_state='verified';"),
              std::to_string(kCloudFiles));

    // Two downloads verified under the track folder (the scan walks the volume folder); one
    // of them is deleted with the removed files.
    const fs::path track = volume / "RAW VIDEO";
    for (const char* name : {"kept", "gone"}) {
        const fs::path download = track / "D" / (std::string("download-") + name + ".mov");
        writeFile(download, name);
        const auto status = platform::regularFileStatus(download);
        ASSERT_TRUE(status);
        SQLiteStore(database).indexVerifiedArchiveFile("VOL-K", track.string(), download.string(),
                                                       status->modificationTime, status->size,
                                                       inMemoryContentHash(name));
    }
    const auto downloadPresent = [&](const char* name) {
        return count(database, "SELECT present FROM local_archive_files WHERE absolute_path LIKE '%/download-" +
                                   std::string(name) + ".mov';");
    };

    for (int i = kFiles - kRemoved; i < kFiles; ++i) fs::remove(pathOf(volume, i));
    fs::remove(track / "D" / "download-gone.mov");
    for (int i = kFiles; i < kFiles + kAdded; ++i) writeFile(pathOf(volume, i), contentOf(i));
    // The number in a file's name; the files kept are those below kFiles - kRemoved.
    const std::string number =
        "(instr(absolute_path,'/file-')>0)*CAST(substr(absolute_path,instr(absolute_path,'/file-')+6) AS INTEGER)";
    const std::string kept = "instr(absolute_path,'/file-')>0 AND " + number + "<" + std::to_string(kFiles - kRemoved);
    const std::string removed = number + " BETWEEN " + std::to_string(kFiles - kRemoved) + " AND " +
                                std::to_string(kFiles - 1);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    bool swept = false;
    int kills = 0;
    // The report of each phase to stop at: the walk reports every 500 files (four times
    // here), the matching at its first candidate and then by time, the content indexing
    // every 10 files. A report that does not come lets the scan complete.
    struct Target {
        const char* phase;
        int lastReport;
    };
    const Target targets[] = {{"indexing", 3}, {"hashing", 1}, {"contentIndexing", 2}};
    for (int attempt = 0; attempt < 6; ++attempt) {
        const Target& target = targets[attempt % 3];
        const int report = std::uniform_int_distribution<int>(1, target.lastReport)(random);
        SCOPED_TRACE("attempt " + std::to_string(attempt) + " in " + target.phase + " at report " +
                     std::to_string(report));
        RawConnection(database).exec("UPDATE files SET verification_state='discovered';");  // matching has work
        const fs::path log = dir / ("run-" + std::to_string(attempt) + ".log");
        auto child = runChild(log, {"--hold-in", target.phase, "--hold-after", std::to_string(report)});
        std::optional<int> status;
        // Not a bound of the test: a child that neither holds nor ends is broken.
        const auto deadline = std::chrono::steady_clock::now() + 600s;
        while (!(status = child->wait(0ms)) && readFile(log).find("holding") == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << readFile(log);
            std::this_thread::sleep_for(1ms);
        }
        if (status) {
            ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(log);
        } else {
            child->kill();
            ASSERT_TRUE(child->wait(30s).has_value());
            ++kills;
        }
        // A walk that completed swept the removed files, whatever came after it.
        swept = swept || count(database, "SELECT state FROM local_archive_scans ORDER BY rowid DESC LIMIT 1;") !=
                             "indexing";
        {
            SQLiteStore store(database);
            store.recoverInterruptedArchiveScans();
        }
        // Files still on the disk that the catalogue knew are present with their hashes.
        EXPECT_EQ(count(database, "SELECT count(*) FROM local_archive_files WHERE present=1 AND content_hash IS NOT "
                                  "NULL AND hash_size=size AND hash_modification_time=modification_time AND (" +
                                      kept + ");"),
                  std::to_string(kFiles - kRemoved));
        // Removed ones turn absent only once a walk completed.
        EXPECT_EQ(count(database, "SELECT count(*) FROM local_archive_files WHERE present=1 AND " + removed + ";"),
                  swept ? "0" : std::to_string(kRemoved));
        EXPECT_EQ(downloadPresent("kept"), "1");
        EXPECT_EQ(downloadPresent("gone"), swept ? "0" : "1");
        EXPECT_EQ(count(database, "SELECT count(*) FROM local_archive_scans WHERE state IN('indexing','reconciling');"),
                  "0");
        EXPECT_EQ(count(database, "SELECT last_scan_id=(SELECT id FROM local_archive_scans WHERE state='completed' "
                                  "AND id LIKE 'local-scan:%' ORDER BY completed_at DESC,rowid DESC LIMIT 1) "
                                  "FROM archive_volumes WHERE volume_uuid='VOL-K';"),
                  "1");
        if (!status) {
            EXPECT_EQ(count(database, "SELECT state FROM local_archive_scans ORDER BY rowid DESC LIMIT 1;"),
                      "interrupted");
        }
        EXPECT_EQ(integrityCheck(database), "ok");
    }
    EXPECT_GE(kills, 3);
    RecordProperty("kills", kills);

    auto child = runChild(dir / "final.log");
    const auto status = child->wait(600s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(dir / "final.log");
    EXPECT_EQ(count(database, "SELECT count(*) FROM local_archive_files WHERE present=1;"),
              std::to_string(kFiles - kRemoved + kAdded + 1));
    EXPECT_EQ(count(database, "SELECT count(*) FROM local_archive_files WHERE present=0;"),
              std::to_string(kRemoved + 1));
    EXPECT_EQ(downloadPresent("gone"), "0");
    EXPECT_EQ(count(database, "SELECT count(*) FROM local_archive_files WHERE present=1 AND content_hash IS NULL;"),
              "0");
    EXPECT_EQ(count(database, "SELECT count(*) FROM files WHERE verification_state='verified';"),
              std::to_string(kCloudFiles));
    EXPECT_EQ(integrityCheck(database), "ok");
}

}  // namespace
}  // namespace vandrel::test
