// The project-folder rule, the folder groups of a volume and the manifests built from the
// archive index and the archived project locations.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/CatalogManifestRules.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

using test::row;
using test::Rows;

TEST(CatalogProjectFolderTest, FindsTheShootFolderOfAFile) {
    struct Case {
        const char* path;
        std::optional<CatalogProjectFolder> expected;
    };
    // Wraps the result in an optional so that the table can mix expected folders with nullopt.
    const auto folder = [](const char* name, const char* path, bool delivered = false) {
        return std::optional<CatalogProjectFolder>(CatalogProjectFolder{name, path, delivered});
    };
    // The last component is the file name and is not a candidate. A dated folder wins at any
    // depth; otherwise the first folder that is neither a container nor a year is taken, so
    // "2024/Clients/a.jpg" gives "Clients". 2024 is skipped as a year, while 1999 and 2100 count
    // as ordinary names. The delivered flag comes from a container above the chosen folder:
    // "Shoot/Final/a.mov" leaves it false. Empty components are dropped.
    const std::vector<Case> cases{
        {"2024-05-01 Wedding/RAW/IMG_0001.CR3", folder("2024-05-01 Wedding", "2024-05-01 Wedding")},
        // The date pass wins over the container skip and over an ordinary folder above.
        {"raw video/2023.12.31_NY/a.mov", folder("2023.12.31_NY", "raw video/2023.12.31_NY")},
        {"Clients/Ivanov/2024-05-01 Wedding/a.jpg",
         folder("2024-05-01 Wedding", "Clients/Ivanov/2024-05-01 Wedding")},
        {"2024-05-01/a.jpg", folder("2024-05-01", "2024-05-01")},
        {"2024/Clients/a.jpg", folder("Clients", "2024/Clients")},
        {"2100/a.jpg", folder("2100", "2100")},
        {"1999/a.jpg", folder("1999", "1999")},
        {"2024/a.jpg", std::nullopt},
        {"raw/a.jpg", std::nullopt},
        {"Final/a.jpg", std::nullopt},
        {"a.jpg", std::nullopt},
        {"", std::nullopt},
        {"//Shoot//a.jpg", folder("Shoot", "Shoot")},
        {"готовое/Свадьба/a.jpg", folder("Свадьба", "готовое/Свадьба", true)},
        {"Final Videos/2024/Shoot/a.mov", folder("Shoot", "Final Videos/2024/Shoot", true)},
        {"Shoot/Final/a.mov", folder("Shoot", "Shoot")},
        // Not dates: no separators, one-digit month and day, a space or full-width digits.
        {"Clients/20240501 Wedding/a.jpg", folder("Clients", "Clients")},
        {"raw/20240501 Wedding/a.jpg", folder("20240501 Wedding", "raw/20240501 Wedding")},
        {"raw/2024-5-1 Wedding/a.jpg", folder("2024-5-1 Wedding", "raw/2024-5-1 Wedding")},
        {"Clients/2024 05 01 Wedding/a.jpg", folder("Clients", "Clients")},
        {"Clients/２０２４-05-01/a.jpg", folder("Clients", "Clients")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(catalogProjectFolder(c.path), c.expected);
    }
    // The sizes pin both lists, so adding or removing a name means changing the number here too.
    EXPECT_EQ(containerFolderNames().size(), 41u);
    EXPECT_EQ(deliveredFolderNames().size(), 25u);
    // A delivered name must also be a container, or "Final/a.jpg" would report "Final" itself as a
    // shoot.
    for (const auto& name : deliveredFolderNames()) EXPECT_TRUE(containerFolderNames().contains(name)) << name;
}

TEST(CatalogProjectFolderTest, EntriesOfFolderGroups) {
    // A delivered folder gets its own key prefix and a name suffix, which keep it apart from a
    // folder of the same name elsewhere. The key uses the lower-case path, while the path field
    // keeps its spelling.
    EXPECT_EQ(manifestProjectEntry({"Свадьба", "готовое/Свадьба", true, 3, 300, "2025-03-01 10:15:00"}),
              (CatalogSyncProject{"scan:delivered:готовое/свадьба", "Свадьба · готовое", "готовое/Свадьба", 3, 300,
                                  "2025-03-01T10:15:00Z"}));
    // An empty time becomes the epoch, so the entry still carries a well-formed timestamp.
    EXPECT_EQ(manifestProjectEntry({"Shoot", "2024/Shoot", false, 1, 5, ""}),
              (CatalogSyncProject{"scan:2024/shoot", "Shoot", "2024/Shoot", 1, 5, "1970-01-01T00:00:00Z"}));
    // Text already in the catalog's form passes through unchanged.
    EXPECT_EQ(catalogTimeText(std::string("2025-03-01T10:15:00Z")), "2025-03-01T10:15:00Z");
    EXPECT_EQ(catalogTimeText(std::nullopt), "1970-01-01T00:00:00Z");
}

class CatalogManifestsTest : public test::StoreTest {
protected:
    void SetUp() override {
        store_ = openStore();
        db_ = std::make_unique<test::RawConnection>(databaseFile());
    }
    // Seeds an indexed file and then overwrites its last-seen time, which the folder groups report
    // as their newest time.
    void file(const std::string& volume, const std::string& relativePath, long long size = 100,
              const std::string& root = "/r", const std::string& seen = "2026-01-01 00:00:00") {
        test::seedArchiveFile(*db_, volume, root, relativePath, size);
        test::RawConnection& db = *db_;
        Statement update(db.handle(), "UPDATE local_archive_files SET last_seen_at=?3 WHERE volume_uuid=?1 AND "
                                      "absolute_path=?2;");
        // Values are bound by placeholder number, not by position in the SQL. The path is put
        // together as root, slash and relative path; an update that matched no row would raise no
        // error.
        update.bindText(1, volume).bindText(2, root + "/" + relativePath).bindText(3, seen);
        update.run();
    }
    // Adds one archived location of a project. Different job ids allow several rows for the same
    // project and volume; track, profile and root stay fixed.
    void location(const std::string& job, const std::string& project, const std::string& volume, int selected,
                  int verified, long long bytes, const std::string& at) {
        Statement insert(db_->handle(),
                         "INSERT INTO archived_project_locations(job_id,project_id,media_track,destination_profile_id,"
                         "volume_uuid,destination_root,selected_files,verified_files,verified_bytes,verified_at) "
                         "VALUES(?1,?2,'video','destination:video',?3,'/r',?4,?5,?6,?7);");
        insert.bindText(1, job).bindText(2, project).bindText(3, volume).bindInt(4, selected).bindInt(5, verified);
        insert.bindInt(6, bytes).bindText(7, at);
        insert.run();
    }

    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<test::RawConnection> db_;
};

TEST_F(CatalogManifestsTest, FolderGroupsIgnoreCaseAndRootAndSortForEveryMachineAlike) {
    test::seedVolume(*db_, "VOL-A", std::nullopt);
    // These three files form one group despite the different case and root: 3 files, 100 + 50 + 25
    // = 175 bytes, and the latest of their three times.
    file("VOL-A", "Shoot/a.jpg", 100, "/r", "2026-01-02 00:00:00");
    file("VOL-A", "shoot/b.jpg", 50, "/r", "2026-01-03 00:00:00");
    file("VOL-A", "Shoot/c.jpg", 25, "/other", "2026-01-01 00:00:00");
    file("VOL-A", "beta/x.jpg");
    file("VOL-A", "Яблоко/x.jpg");
    file("VOL-A", "ёлка/x.jpg");
    file("VOL-A", "Alpha/x.jpg");
    // A file directly under a container has no shoot folder, so it adds no group.
    file("VOL-A", "raw/loose.jpg");
    test::seedArchiveFile(*db_, "VOL-A", "/r", "Gone/x.jpg", 10, 1000.0, std::nullopt, false);

    const auto groups = store_->loadArchiveFolderGroups("VOL-A");
    std::vector<std::string> paths;
    for (const auto& group : groups) paths.push_back(group.relativePath);
    // ru_RU: Cyrillic before Latin, "ё" with "е", case ignored.
    EXPECT_EQ(paths, (std::vector<std::string>{"ёлка", "Яблоко", "Alpha", "beta", "Shoot"}));
    EXPECT_EQ(groups[4], (CatalogSyncProject{"scan:shoot", "Shoot", "Shoot", 3, 175, "2026-01-03T00:00:00Z"}));
}

TEST_F(CatalogManifestsTest, ManifestsListCompletedProjectsThenScannedFolders) {
    test::seedVolume(*db_, "VOL-A", std::string("03 video"), "Disk A");
    test::seedVolume(*db_, "VOL-B", std::nullopt, "Disk B");
    test::seedVolume(*db_, "VOL-C", std::nullopt, "Disk C");
    test::seedVolume(*db_, "VOL-D", std::nullopt, "Disk D");
    test::seedProject(*db_, {.id = "p1", .title = "  .Wedding: day. "});
    test::seedProject(*db_, {.id = "p2", .title = "Wedding"});
    test::seedProject(*db_, {.id = "p3", .title = "??"});
    test::seedProject(*db_, {.id = "p4", .title = "Partial"});
    // p1 twice on VOL-A: the greatest counts and time, the time in the catalog's form.
    location("job:p1", "p1", "VOL-A", 5, 5, 500, "2026-02-01 10:00:00");
    // The two rows are merged by taking maxima, not sums: 5 files and 500 bytes come from the
    // first row, the time from this one.
    location("job:p1b", "p1", "VOL-A", 3, 3, 300, "2026-03-01 09:00:00");
    location("job:p2", "p2", "VOL-A", 2, 2, 200, "2026-03-02T08:00:00Z");
    location("job:p3", "p3", "VOL-D", 1, 1, 10, "2026-03-03 08:00:00");
    // Only 2 of 4 selected files are verified, so p4 is not complete and stays out of the
    // manifest.
    location("job:p4", "p4", "VOL-A", 4, 2, 100, "2026-03-03 08:00:00");
    file("VOL-A", "wedding/a.jpg");               // reported as the completed project "Wedding"
    file("VOL-A", "Final/Wedding/b.jpg");         // delivered: its name carries the suffix
    file("VOL-A", "2024/2024-06-01 Dacha/c.jpg");
    file("VOL-B", "2024/raw/a.jpg");               // only container and year folders
    file("VOL-C", "Shoot/a.jpg");                  // a replaced disk
    // A file at the root has no folder, so p3 remains the only entry for this disk.
    test::seedArchiveFile(*db_, "VOL-D", "/r", "x.jpg", 1);
    // The completed replacement keeps VOL-C out of the result. The checkpoint supplies the version
    // 5 in VOL-A's manifest; VOL-D has no checkpoint and gets 0.
    db_->exec("INSERT INTO archive_volume_replacements(id,media_track,old_volume_uuid,new_volume_uuid,old_root,"
              "new_root,verified_scan_id,migrated_jobs,blocked_jobs,state,created_at) VALUES('r','video','VOL-C',"
              "'VOL-A','','/r','local-scan:seed-VOL-A',0,0,'completed',datetime('now'));"
              "INSERT INTO catalog_sync_checkpoints(volume_uuid,manifest_sha256,remote_version,synced_at) "
              "VALUES('VOL-A','" + std::string(64, 'a') + "',5,datetime('now'));");

    const auto manifests = store_->buildCatalogManifests();

    // Stops here on a wrong count, because both elements are indexed next. VOL-B yields no
    // manifest, since it has no project to list.
    ASSERT_EQ(manifests.size(), 2u);
    EXPECT_EQ(manifests[0],
              (CatalogSyncManifest{1, 5, "VOL-A", "Disk A", std::string("03 video"), "ext4",
                                   {{"p1", "  .Wedding: day. ", "Wedding_ day", 5, 500, "2026-03-01T09:00:00Z"},
                                    {"p2", "Wedding", "Wedding", 2, 200, "2026-03-02T08:00:00Z"},
                                    {"scan:2024/2024-06-01 dacha", "2024-06-01 Dacha", "2024/2024-06-01 Dacha", 1, 100,
                                     "2026-01-01T00:00:00Z"},
                                    {"scan:delivered:final/wedding", "Wedding · готовое", "Final/Wedding", 1, 100,
                                     "2026-01-01T00:00:00Z"}}}));
    EXPECT_EQ(manifests[1], (CatalogSyncManifest{1, 0, "VOL-D", "Disk D", std::nullopt, "ext4",
                                                 {{"p3", "??", "__", 1, 10, "2026-03-03T08:00:00Z"}}}));
}

}  // namespace
}  // namespace vandrel
