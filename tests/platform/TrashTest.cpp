/*
 * Tests moving files, folders and links into a trash folder, where the item lands in "files" and a
 * ".trashinfo" record with the same name lands in "info". The tests work inside a temporary home.
 * Most call trashItem, which picks the trash folder itself; the volume tests first get a folder
 * from volumeTrash and, to trash something, pass it with the top folder to moveIntoTrashFolder.
 * Records in the home trash hold absolute paths, while those on a volume are relative to its top
 * folder.
 */
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystemError.h"
#include "platform/Trash.h"
#include "support/TempDir.h"

namespace vandrel::platform {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

class TrashTest : public test::TempHomeTest {
protected:
    fs::path homeTrash() const { return home() / ".local/share/Trash"; }

    // Returns the value of the Path line still percent-encoded, or an empty string when there is
    // none. The first group ties the match to the start of a line, so the value is group 2. The
    // line must end in a newline to be found.
    static std::string infoPath(const std::string& info) {
        std::smatch match;
        static const std::regex pathLine("(^|\n)Path=([^\n]*)\n");
        return std::regex_search(info, match, pathLine) ? match[2].str() : "";
    }
    // Uses lstat so that a link reports itself and not its target. The mask drops the file type
    // but keeps the sticky bit along with the permissions. If lstat fails, the check is recorded
    // and the zeroed struct gives mode 0.
    static mode_t modeOf(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
};

TEST_F(TrashTest, FileGoesToTheHomeTrashWithItsInfoFile) {
    const fs::path file = home() / "data" / "Отчёт за май.txt";
    writeFile(file, "content");

    const fs::path trashed = Trash::system().trashItem(file);

    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(trashed, homeTrash() / "files" / "Отчёт за май.txt");
    EXPECT_EQ(readFile(trashed), "content");
    EXPECT_EQ(modeOf(homeTrash()), 0700u);
    const std::string info = readFile(homeTrash() / "info" / "Отчёт за май.txt.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\n")) << info;
    // The file in the trash keeps its Cyrillic name and spaces as they are; only the recorded path
    // is encoded.
    EXPECT_EQ(infoPath(info), FreedesktopTrash::encodeTrashInfoPath(file.string()));
    EXPECT_TRUE(std::regex_search(info, std::regex("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n"))) << info;
}

TEST_F(TrashTest, SameNamesGetDistinctTrashNamesAndNothingIsOverwritten) {
    // A leftover without an info file holds its name as well.
    writeFile(homeTrash() / "files" / "backup.2.sqlite3", "leftover");
    std::vector<fs::path> trashed;
    for (int i = 0; i < 3; ++i) {
        const fs::path file = home() / ("folder" + std::to_string(i)) / "backup.sqlite3";
        writeFile(file, std::to_string(i));
        trashed.push_back(FreedesktopTrash().trashItem(file));
    }
    // The number goes before the extension and counts up from 2. File 0 gets the plain name, file
    // 1 finds 2 taken by the leftover and gets 3, and file 2 gets 4.
    EXPECT_EQ(trashed, (std::vector<fs::path>{homeTrash() / "files" / "backup.sqlite3",
                                              homeTrash() / "files" / "backup.3.sqlite3",
                                              homeTrash() / "files" / "backup.4.sqlite3"}));
    EXPECT_EQ(readFile(homeTrash() / "files" / "backup.2.sqlite3"), "leftover");
    EXPECT_EQ(readFile(trashed[2]), "2");
    // The skipped name must not gain an info file, which would give the leftover an origin it
    // never had.
    EXPECT_FALSE(fs::exists(homeTrash() / "info" / "backup.2.sqlite3.trashinfo"));
    // Compared without encoding, which works while the temporary home's path has only characters
    // that the encoder leaves alone.
    EXPECT_EQ(infoPath(readFile(homeTrash() / "info" / "backup.4.sqlite3.trashinfo")),
              (home() / "folder2" / "backup.sqlite3").string());
}

TEST_F(TrashTest, FoldersAndLinksMoveAsThemselves) {
    writeFile(home() / "folder" / "inner.txt", "x");
    fs::create_symlink(home() / "folder", home() / "link");
    const fs::path link = FreedesktopTrash().trashItem(home() / "link");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(home() / "folder" / "inner.txt")) << "the link's target stays";
    // The trailing slash matters: std::filesystem gives such a path an empty filename, so the name
    // must be taken without the slash.
    const fs::path folder = FreedesktopTrash().trashItem(home() / "folder/");
    EXPECT_EQ(readFile(folder / "inner.txt"), "x");
}

TEST_F(TrashTest, MissingItemFailsAndLeavesNoInfoFile) {
    // Caught by hand instead of with EXPECT_THROW because the error code is checked too.
    try {
        FreedesktopTrash().trashItem(home() / "missing.txt");
        FAIL() << "trashed a missing file";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
    EXPECT_FALSE(fs::exists(homeTrash() / "info" / "missing.txt.trashinfo"));
}

TEST_F(TrashTest, ExplicitHomeTrashIsUsed) {
    const fs::path elsewhere = home() / "other-trash";
    writeFile(home() / "a.txt", "a");
    EXPECT_EQ(FreedesktopTrash(elsewhere).trashItem(home() / "a.txt"), elsewhere / "files" / "a.txt");
    EXPECT_TRUE(fs::exists(elsewhere / "info" / "a.txt.trashinfo"));
}

TEST_F(TrashTest, VolumeTrashPrefersAStickySharedFolderAndFallsBackToItsOwn) {
    const uid_t uid = ::getuid();
    const std::string mine = std::to_string(uid);

    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and get
        // the top folder as an argument.
        void (*prepare)(const fs::path& topdir);
        const char* expected;  // relative to topdir; "$uid" stands for the user id
    };
    // The shared .Trash counts only when it is a real folder with the sticky bit, which stops
    // users from removing each other's entries. In the other cases the user's own .Trash-$uid is
    // expected.
    const Case cases[] = {
        {"no shared folder", [](const fs::path&) {}, ".Trash-$uid"},
        {"sticky shared folder",
         [](const fs::path& top) {
             // The mode is set in a second step because create_directory applies the umask and
             // does not set the sticky bit.
             fs::create_directory(top / ".Trash");
             ::chmod((top / ".Trash").c_str(), 01777);
         },
         ".Trash/$uid"},
        {"shared folder without sticky bit",
         [](const fs::path& top) {
             fs::create_directory(top / ".Trash");
             ::chmod((top / ".Trash").c_str(), 0777);
         },
         ".Trash-$uid"},
        {"shared folder that is a link",
         [](const fs::path& top) {
             // The target has the right mode, so being reached through a link is the only thing
             // that rules it out.
             fs::create_directory(top / "real");
             ::chmod((top / "real").c_str(), 01777);
             fs::create_directory_symlink(top / "real", top / ".Trash");
         },
         ".Trash-$uid"},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets a fresh top folder, so a .Trash made for one cannot affect the next.
        const fs::path topdir = home() / ("volume" + std::to_string(index++));
        fs::create_directories(topdir);
        c.prepare(topdir);
        std::string expected = c.expected;
        // Each expected path must contain "$uid", whose length is the 4 here; without it find
        // gives npos and replace throws.
        expected.replace(expected.find("$uid"), 4, mine);
        const fs::path trash = FreedesktopTrash::volumeTrash(topdir, uid);
        EXPECT_EQ(trash, topdir / expected) << c.name;
        EXPECT_EQ(modeOf(trash), 0700u) << c.name;
    }
}

TEST_F(TrashTest, VolumeTrashRefusesAFolderThatIsNotARealFolder) {
    const fs::path topdir = home() / "volume";
    writeFile(topdir / ("elsewhere"), "");
    // With no .Trash present, the user's own folder is the one left to use, and its name is taken
    // by a link to a plain file. The call must fail and not follow the link.
    fs::create_symlink(topdir / "elsewhere", topdir / (".Trash-" + std::to_string(::getuid())));
    EXPECT_THROW(FreedesktopTrash::volumeTrash(topdir, ::getuid()), FileSystemError);
}

TEST_F(TrashTest, VolumeTrashRecordsPathsRelativeToTheTopFolder) {
    const fs::path topdir = home() / "volume";
    writeFile(topdir / "Archive" / "old backup.sqlite3", "x");
    const fs::path trashFolder = FreedesktopTrash::volumeTrash(topdir, ::getuid());
    // The third argument makes the recorded path relative, so the record still fits when the
    // volume is mounted somewhere else.
    const fs::path trashed =
        FreedesktopTrash::moveIntoTrashFolder(topdir / "Archive" / "old backup.sqlite3", trashFolder, topdir);
    EXPECT_EQ(trashed, trashFolder / "files" / "old backup.sqlite3");
    EXPECT_EQ(infoPath(readFile(trashFolder / "info" / "old backup.sqlite3.trashinfo")), "Archive/old%20backup.sqlite3");
}

TEST_F(TrashTest, TopDirectoryIsTheHighestFolderOnTheSameDevice) {
    const fs::path top = FreedesktopTrash::topDirectoryOf(home());
    struct stat homeInfo {};
    struct stat topInfo {};
    ASSERT_EQ(::stat(home().c_str(), &homeInfo), 0);
    ASSERT_EQ(::stat(top.c_str(), &topInfo), 0);
    EXPECT_EQ(topInfo.st_dev, homeInfo.st_dev);
    // The root has no parent to compare with. For any other result, a parent on a different device
    // shows that the search could not have gone higher.
    if (top != "/") {
        struct stat parentInfo {};
        ASSERT_EQ(::stat(top.parent_path().c_str(), &parentInfo), 0);
        EXPECT_NE(parentInfo.st_dev, topInfo.st_dev);
    }
}

TEST_F(TrashTest, InfoPathsArePercentEncodedBytes) {
    // Encoding works on UTF-8 bytes, not characters: the letter Ё is the two bytes D0 81 and
    // becomes %D0%81. The percent sign itself becomes %25, and slashes stay.
    EXPECT_EQ(FreedesktopTrash::encodeTrashInfoPath("/a b/Ёж%.txt"), "/a%20b/%D0%81%D0%B6%25.txt");
    EXPECT_EQ(FreedesktopTrash::encodeTrashInfoPath("/A-z_0.9~/"), "/A-z_0.9~/");
}

TEST_F(TrashTest, OverlongNamesAreShortenedToFitTheInfoFile) {
    // 250 letters plus the 8 of ".sqlite3" make 258 bytes; keeping the last 255 drops three
    // letters and leaves the extension whole.
    const std::string longName = std::string(250, 'n') + ".sqlite3";
    const fs::path folder = home() / "long";
    fs::create_directories(folder);
    // The name itself is too long for this file system's names: build it below NAME_MAX.
    const std::string name = longName.substr(longName.size() - 255);
    writeFile(folder / name, "x");
    const fs::path trashed = FreedesktopTrash().trashItem(folder / name);
    // ".trashinfo" takes 10 bytes, so the name in the trash may have at most 245 for its info file
    // to fit in 255.
    EXPECT_LE(trashed.filename().string().size() + std::string(".trashinfo").size(), 255u);
    EXPECT_TRUE(trashed.filename().string().ends_with(".sqlite3"));
    EXPECT_TRUE(fs::exists(homeTrash() / "info" / (trashed.filename().string() + ".trashinfo")));
}

}  // namespace
}  // namespace vandrel::platform
