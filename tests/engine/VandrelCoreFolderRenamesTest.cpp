// Project folder renames on the archive disks: steps carried out, refused (missing folder,
// target present, a path off the step's volume, a target name that is not a plain sibling)
// or undone when the database refuses; and verification restored after project renames.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

class VandrelCoreFolderRenamesTest : public VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        db_ = std::make_unique<RawConnection>(databaseFile());
        volumes_.add({"VOL", media_ / "VOL", "", "ext4", false, std::nullopt, {}});
        volumes_.add({"OTHER", media_ / "OTHER", "", "ext4", false, std::nullopt, {}});
        year_ = media_ / "VOL" / "RAW VIDEO" / "2024";
    }
    DiskFolderRenameStep step(const fs::path& from, const fs::path& to, std::int64_t files = 1,
                              const std::string& volume = "VOL") {
        return {volume, "Disk", from.string(), to.string(), files, 10, {}};
    }
    fs::path folder(const std::string& name) {
        writeFile(year_ / name / "a.mov", "content");
        return year_ / name;
    }
    std::vector<std::string> renameEvents() const {
        std::vector<std::string> out;
        for (const auto& [event, reason] : events())
            if (event == "disk_folder_renamed") out.push_back(reason);
        return out;
    }

    std::unique_ptr<RawConnection> db_;
    fs::path year_;
};

TEST_F(VandrelCoreFolderRenamesTest, StepsAreCarriedOutOrRefusedOneByOne) {
    const fs::path a = folder("Old A"), b = folder("Old B"), c = folder("Old C");
    writeFile(year_ / "New B", "a plain file in the way");
    auto core = makeCore();

    const auto [renamed, problems] = core->renameArchiveFolder(
        {step(a, year_ / "New A", 120), step(b, year_ / "New B"), step(c, year_ / "New C", 3),
         step(a, year_ / "Newer A")});
    EXPECT_EQ(renamed, 2);
    EXPECT_EQ(problems,
              (std::vector<std::string>{"New B: такая папка на диске уже есть — сливать две папки программа не станет",
                                        "Old A: папки нет на месте — диск отключён или её уже переименовали"}));
    EXPECT_TRUE(fs::exists(year_ / "New A" / "a.mov"));
    EXPECT_TRUE(fs::exists(b / "a.mov"));
    EXPECT_EQ(readFile(year_ / "New B"), "a plain file in the way");
    EXPECT_EQ(renameEvents(), (std::vector<std::string>{"volume=VOL from=Old A to=New A files=120",
                                                        "volume=VOL from=Old C to=New C files=3"}));
    EXPECT_EQ(core->renameArchiveFolder({}), (std::pair<std::int64_t, std::vector<std::string>>{}));
}

// The plan's paths are not trusted: the folder must be a real folder on the step's own
// volume, and the new path its sibling with a plain name.
TEST_F(VandrelCoreFolderRenamesTest, PathsOffTheVolumeOrNotPlainSiblingsAreRefused) {
    const fs::path a = folder("Old A");
    writeFile(dir_.path() / "outside" / "Old X" / "a.mov", "x");
    fs::create_directory_symlink(a, year_ / "Link A");
    auto core = makeCore();

    const std::string missing = ": папки нет на месте — диск отключён или её уже переименовали";
    const std::string badName = ": такое имя папки на диске недопустимо";
    const auto [renamed, problems] = core->renameArchiveFolder({
        step(dir_.path() / "outside" / "Old X", dir_.path() / "outside" / "New X"),
        step(a, year_ / "New A", 1, "OTHER"),
        step(year_ / "Link A", year_ / "New Link"),
        step(year_ / ".." / "2024" / "Old A", year_ / "New A"),
        step(a, media_ / "VOL" / "New A"),
        step(a, year_ / "New: A"),
        step(a, year_ / "Old A" / ".."),
    });
    EXPECT_EQ(renamed, 0);
    EXPECT_EQ(problems, (std::vector<std::string>{"Old X" + missing, "Old A" + missing, "Link A" + missing,
                                                  "Old A" + missing, "New A" + badName, "New: A" + badName,
                                                  ".." + badName}));
    EXPECT_TRUE(fs::exists(a / "a.mov"));
    EXPECT_TRUE(fs::exists(dir_.path() / "outside" / "Old X" / "a.mov"));
    EXPECT_TRUE(renameEvents().empty());
}

// The path is checked as the file system resolves it: a symbolic link in place of a folder
// on the way leads off the disk, even when the folder at its end is a real one.
TEST_F(VandrelCoreFolderRenamesTest, ALinkOnTheWayOffTheVolumeIsRefused) {
    writeFile(dir_.path() / "outside" / "2024" / "Old B" / "b.mov", "b");
    fs::create_directories(year_.parent_path());
    fs::create_directory_symlink(dir_.path() / "outside" / "2024", year_);
    auto core = makeCore();
    const auto [renamed, problems] = core->renameArchiveFolder({step(year_ / "Old B", year_ / "New B")});
    EXPECT_EQ(renamed, 0);
    EXPECT_EQ(problems,
              (std::vector<std::string>{"Old B: папки нет на месте — диск отключён или её уже переименовали"}));
    EXPECT_TRUE(fs::exists(dir_.path() / "outside" / "2024" / "Old B" / "b.mov"));
    EXPECT_TRUE(renameEvents().empty());
}

TEST_F(VandrelCoreFolderRenamesTest, ARefusedRenameMovesTheFolderBack) {
    const fs::path a = folder("Old A");
    db_->exec("CREATE TRIGGER refuse BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT,'refused'); END;");
    auto core = makeCore();

    const auto [renamed, problems] = core->renameArchiveFolder({step(a, year_ / "New A")});
    EXPECT_EQ(renamed, 0);
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "Old A: база не приняла переименование, папка возвращена под прежнее имя"}));
    EXPECT_TRUE(fs::exists(a / "a.mov"));
    EXPECT_FALSE(fs::exists(year_ / "New A"));
    EXPECT_TRUE(renameEvents().empty());
}

// The database refuses and the old name is taken meanwhile: the folder keeps its new name,
// and the text says so. The refusal is slowed down (a long count before it) so that the
// test's thread, which takes the old name as soon as the new one appears, always wins.
TEST_F(VandrelCoreFolderRenamesTest, AFolderThatCannotGoBackIsToldByItsNewName) {
    const fs::path a = folder("Old B");
    db_->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON audit_log BEGIN SELECT CASE WHEN (WITH RECURSIVE c(i) AS "
        "(SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<3000000) SELECT count(*) FROM c)>0 "
        "THEN RAISE(ABORT,'refused') END; END;");
    auto core = makeCore();

    std::thread takeOldName([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(year_ / "New B") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        fs::create_directory(a);
    });
    const auto [renamed, problems] = core->renameArchiveFolder({step(a, year_ / "New B")});
    takeOldName.join();
    EXPECT_EQ(renamed, 0);
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "Old B: база не приняла переименование, вернуть прежнее имя не удалось — папка "
                            "называется «New B»"}));
    EXPECT_TRUE(fs::exists(year_ / "New B" / "a.mov"));
    EXPECT_TRUE(renameEvents().empty());
}

TEST_F(VandrelCoreFolderRenamesTest, VerificationIsRestoredOnlyOnceARenameWasRecorded) {
    seedDestinationRow(*db_, "destination:video", "VOL", (media_ / "VOL" / "RAW VIDEO").string());
    seedVolume(*db_, "VOL", std::nullopt);
    seedQueueJob(*db_, {.id = "j", .projectID = "P"}, {{.id = "f"}});
    const std::string root = (media_ / "VOL" / "RAW VIDEO").string();
    seedArchiveFile(*db_, "VOL", root, "2024/New/a.mov", 100, 1.0, std::string(64, 'a'));
    db_->exec("INSERT INTO local_cloud_matches VALUES('f','VOL','" + root + "/2024/New/a.mov','" +
              std::string(64, 'a') + "',100,'exact','x');");
    auto core = makeCore();

    core->restoreVerificationAfterProjectRenames();  // no rename ever recorded
    EXPECT_EQ(value("SELECT verification_state FROM files WHERE id='f';"), "discovered");

    db_->exec("INSERT INTO project_renames(old_project_id,new_project_id,moved_files,detected_at) "
              "VALUES('P-old','P',1,datetime('now'));");
    core->restoreVerificationAfterProjectRenames();
    EXPECT_EQ(value("SELECT verification_state FROM files WHERE id='f';"), "verified");
    const auto restoredEvents = [&] {
        std::vector<std::string> out;
        for (const auto& [event, reason] : events())
            if (event == "verification_restored_after_rename") out.push_back(reason);
        return out;
    };
    EXPECT_EQ(restoredEvents(), (std::vector<std::string>{"track=video files=1"}));
    core->restoreVerificationAfterProjectRenames();  // nothing left to restore: no event
    EXPECT_EQ(restoredEvents().size(), 1u);
}

}  // namespace
}  // namespace vandrel::test
