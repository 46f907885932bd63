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

DuplicateFolderCopy copy(std::string path, std::int64_t files, std::int64_t bytes, std::int64_t hashed,
                         std::int64_t covered, std::map<std::string, std::int64_t> byCopy) {
    return {std::move(path), files, bytes, hashed, covered, std::move(byCopy)};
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
         {copy(shootA, 2, 15, 2, 1, {{shootB, 1}, {shootC, 1}}), copy(shootB, 1, 10, 1, 1, {{shootA, 1}, {shootC, 1}}),
          copy(shootC, 1, 7, 1, 1, {{shootA, 1}, {shootB, 1}})}},
        {"1999", {copy(a + "/1999", 1, 4, 0, 0, {{b + "/1999", 0}}), copy(b + "/1999", 1, 4, 1, 0, {{a + "/1999", 0}})}},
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

}  // namespace
}  // namespace vandrel::test
