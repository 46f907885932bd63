// Duplicate project folders: how files find their project folder (year folders, "Без даты",
// a whole-volume scan's track folder), the copy figures, and trashing a copy only when the
// copy kept holds all of it.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "model/ArchivePaths.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

std::string hashOf(char c) { return std::string(64, c); }

class VandrelCoreDuplicatesTest : public VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        db_ = std::make_unique<RawConnection>(databaseFile());
        env_.set("XDG_DATA_HOME", (dir_.path() / "home-data").string());
    }
    void index(const std::string& volume, const std::string& root, const std::string& relative, long long size,
               std::optional<std::string> hash) {
        if (value("SELECT count(*) FROM archive_volumes WHERE volume_uuid='" + volume + "';") == "0")
            seedVolume(*db_, volume, std::nullopt, volume);
        seedArchiveFile(*db_, volume, root, relative, size, 1.0, hash);
    }

    std::unique_ptr<RawConnection> db_;
    ScopedEnv env_;
};

DuplicateFolderCopy copy(std::string volume, std::string path, std::int64_t files, std::int64_t bytes,
                         std::int64_t hashed, std::int64_t covered, std::map<std::string, std::int64_t> byCopy) {
    return {std::move(path), files, bytes, hashed, covered, std::move(byCopy), std::move(volume)};
}

TEST_F(VandrelCoreDuplicatesTest, ProjectFoldersAndTheirCopyFigures) {
    const std::string a = "/media/u/A/RAW VIDEO", b = "/media/u/B/Video", c = "/media/u/C", d = "/media/u/D";
    index("A", a, "2024/Shoot/a.mov", 10, hashOf('1'));
    index("A", a, "2024/Shoot/sub/b.mov", 5, hashOf('2'));
    index("A", a, "2024/loose.mov", 1, hashOf('1'));  // directly in a year folder
    index("A", a, "top.mov", 1, hashOf('1'));         // directly in the scanned folder
    index("A", a, "Без даты/Party/p.mov", 3, hashOf('3'));
    index("A", a, "1999/y.mov", 4, std::nullopt);  // 1999 is no year folder: a project
    index("B", b, "shoot/a.mov", 10, hashOf('1'));
    index("B", b, "1999/y.mov", 4, hashOf('4'));
    // Whole volumes scanned: the paths begin with the track folder.
    index("C", c, "RAW VIDEO/2023/Shoot/c.mov", 7, hashOf('1'));
    index("C", c, "RAW VIDEO/Без даты/Party2/q.mov", 2, hashOf('5'));
    index("D", d, "RAW VIDEO/Other/d.mov", 1, std::nullopt);
    // A relative path that is not the end of its absolute path is left out.
    db_->exec("UPDATE local_archive_files SET absolute_path='/media/u/B/Elsewhere/z.mov' "
              "WHERE absolute_path='/media/u/B/Video/shoot/a.mov';");
    index("B", b, "shoot/a2.mov", 10, hashOf('1'));

    auto core = makeCore();
    const std::vector<DuplicateFolderGroup> groups = core->findDuplicateProjectFolders();
    const std::string shootA = a + "/2024/Shoot", shootB = b + "/shoot", shootC = c + "/RAW VIDEO/2023/Shoot";
    const std::vector<DuplicateFolderGroup> expected{
        {"Shoot",
         {copy("A", shootA, 2, 15, 2, 1, {{shootB, 1}, {shootC, 1}}),
          copy("B", shootB, 1, 10, 1, 1, {{shootA, 1}, {shootC, 1}}),
          copy("C", shootC, 1, 7, 1, 1, {{shootA, 1}, {shootB, 1}})}},
        {"1999",
         {copy("A", a + "/1999", 1, 4, 0, 0, {{b + "/1999", 0}}),
          copy("B", b + "/1999", 1, 4, 1, 0, {{a + "/1999", 0}})}},
    };
    EXPECT_EQ(groups, expected);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_TRUE(groups[0].canKeepOnly(shootA));
    EXPECT_FALSE(groups[0].canKeepOnly(shootB));
}

TEST_F(VandrelCoreDuplicatesTest, ACopyIsTrashedOnlyWhenTheKeptCopyHoldsAllOfIt) {
    const fs::path disk = dir_.path() / "disk";
    const std::string rootA = (disk / "A").string(), rootB = (disk / "B").string();
    const auto place = [&](const std::string& volume, const std::string& root, const std::string& relative,
                           char hash) {
        writeFile(fs::path(root) / relative, std::string(10, hash));
        index(volume, root, relative, 10, hashOf(hash));
    };
    place("VA", rootA, "2024/Shoot/a.mov", '1');
    place("VA", rootA, "2024/Shoot/b.mov", '2');
    place("VB", rootB, "Shoot/a.mov", '1');
    place("VB", rootB, "ShootX/z.mov", '9');  // a sibling whose name begins the same
    const std::string keptA = rootA + "/2024/Shoot", copyB = rootB + "/Shoot";
    auto core = makeCore();

    const auto refusal = [&](const std::string& path, const std::string& kept) -> std::string {
        try {
            core->trashDuplicateFolder(path, kept);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "trashed";
    };
    const std::string refused(kDuplicateKeepOnlyRefusedText);
    EXPECT_EQ(refusal(keptA, copyB), refused);  // B lacks b.mov
    EXPECT_EQ(refusal(copyB, copyB), refused);
    EXPECT_EQ(refusal(rootB + "/ShootX", keptA), refused);  // not a copy of the group
    EXPECT_EQ(refusal(rootA, keptA), refused);
    EXPECT_TRUE(fs::exists(keptA + "/b.mov"));
    EXPECT_TRUE(fs::exists(copyB + "/a.mov"));
    EXPECT_EQ(value("SELECT count(*) FROM local_archive_files WHERE present=0;"), "0");

    EXPECT_EQ(refusal(copyB, keptA), "trashed");
    EXPECT_FALSE(fs::exists(copyB));
    EXPECT_TRUE(fs::exists(dir_.path() / "home-data" / "Trash" / "files" / "Shoot" / "a.mov"));
    EXPECT_EQ(rows("SELECT relative_path FROM local_archive_files WHERE present=0;"), (Rows{row({"Shoot/a.mov"})}));
    EXPECT_TRUE(core->findDuplicateProjectFolders().empty());
    // The group is gone: trashing the other copy now is refused.
    EXPECT_EQ(refusal(keptA, copyB), refused);
}

// Two archive disks of one name mounted at the same folder at different times: A holds
// "2023/Shoot" and "2024/Shoot", B (unplugged) "2024/Shoot". Each disk's folder is a copy of
// its own, and trashing the mounted disk's copy leaves the other disk's files present.
TEST_F(VandrelCoreDuplicatesTest, DisksThatSharedAMountFolderKeepTheirOwnCopies) {
    const fs::path mount = media_ / "Archive";
    const std::string root = (mount / "RAW PHOTOS").string();
    const auto place = [&](const std::string& volume, const std::string& folder) {
        for (const char hash : {'1', '2'}) {
            const std::string relative = folder + "/" + hash + ".jpg";
            writeFile(fs::path(root) / relative, std::string(10, hash));
            index(volume, root, relative, 10, hashOf(hash));
        }
    };
    volumes_.add({"UUID-B", mount});
    place("UUID-B", "2024/Shoot");
    volumes_.unplug("UUID-B");
    volumes_.add({"UUID-A", mount});
    place("UUID-A", "2023/Shoot");
    place("UUID-A", "2024/Shoot");
    const std::string older = root + "/2023/Shoot", newer = root + "/2024/Shoot";
    auto core = makeCore();

    const std::vector<DuplicateFolderGroup> before{
        {"Shoot",
         {copy("UUID-A", older, 2, 20, 2, 2, {{newer, 2}}), copy("UUID-A", newer, 2, 20, 2, 2, {{older, 2}, {newer, 2}}),
          copy("UUID-B", newer, 2, 20, 2, 2, {{older, 2}, {newer, 2}})}}};
    EXPECT_EQ(core->findDuplicateProjectFolders(), before);

    core->trashDuplicateFolder(newer, older);
    EXPECT_FALSE(fs::exists(newer));
    EXPECT_EQ(rows("SELECT volume_uuid,relative_path,present FROM local_archive_files "
                   "ORDER BY volume_uuid,relative_path;"),
              (Rows{row({"UUID-A", "2023/Shoot/1.jpg", "1"}), row({"UUID-A", "2023/Shoot/2.jpg", "1"}),
                    row({"UUID-A", "2024/Shoot/1.jpg", "0"}), row({"UUID-A", "2024/Shoot/2.jpg", "0"}),
                    row({"UUID-B", "2024/Shoot/1.jpg", "1"}), row({"UUID-B", "2024/Shoot/2.jpg", "1"})}));
    const std::vector<DuplicateFolderGroup> after{
        {"Shoot", {copy("UUID-A", older, 2, 20, 2, 2, {{newer, 2}}), copy("UUID-B", newer, 2, 20, 2, 2, {{older, 2}})}}};
    EXPECT_EQ(core->findDuplicateProjectFolders(), after);

    // With B mounted there, A's copy is not there to move; a folder of that name on B that
    // was never indexed is no copy: refused, nothing moved or marked.
    volumes_.unplug("UUID-A");
    volumes_.replug("UUID-B");
    writeFile(fs::path(older) / "unindexed.jpg", "x");
    try {
        core->trashDuplicateFolder(older, newer);
        ADD_FAILURE() << "trashed a copy of a disk that is not mounted";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), kDuplicateKeepOnlyRefusedText);
    }
    EXPECT_TRUE(fs::exists(older + "/unindexed.jpg"));
    EXPECT_TRUE(fs::exists(newer + "/1.jpg"));
    EXPECT_EQ(core->findDuplicateProjectFolders(), after);
}

}  // namespace
}  // namespace vandrel::test
