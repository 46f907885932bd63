// The partial file's name, the relocated partial search, free names and the file operations
// under them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "RangeEngineTestSupport.h"
#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "support/Unicode.h"
#include "transfer/PartialFiles.h"

namespace vandrel::test {
namespace {

// Counts pieces, not bytes: a Cyrillic letter takes two bytes in UTF-8, so 123 of them make 246
// bytes.
std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A final name that fits with ".partial" keeps the name every partial file has had, and so
// does one the disk cannot hold at all; one between them (up to the disk's 255 bytes) gets a
// partial name of at most 255 bytes, in the same folder, ending in its extension and
// ".partial", cut at a character boundary.
TEST(PartialFileNameTest, TheFinalNamePlusPartialWhereItFitsElseAShortenedNameThatFits) {
    const std::filesystem::path folder = "/media/u/DISK/RAW VIDEO/2024/Съёмка";
    // The suffix ".partial" is 8 bytes long, so 247 is the longest final name that keeps its full
    // text (247 + 8 = 255). Names of 248 to 255 bytes are shortened, and from 256 on the name is
    // kept again.
    const struct {
        const char* what;
        std::string name;
        bool kept;
        std::string extension;  // of a shortened name, before ".partial"
    } cases[] = {
        {"short", "A001.MOV", true, ""},
        {"242 bytes", repeated("a", 238) + ".CR2", true, ""},
        {"247 bytes: 255 with .partial", repeated("a", 243) + ".CR2", true, ""},
        {"248 bytes", repeated("a", 244) + ".CR2", false, ".CR2"},
        {"250 bytes, Cyrillic", repeated("ф", 123) + ".MOV", false, ".MOV"},
        {"254 bytes, the cut inside a letter", "x" + repeated("ж", 124) + "y.CR2", false, ".CR2"},
        {"255 bytes", repeated("b", 251) + ".CR2", false, ".CR2"},
        {"255 bytes, no extension", repeated("c", 255), false, ""},
        {"255 bytes, an extension too long to keep", "d." + repeated("e", 253), false, ""},
        {"256 bytes: the final name does not fit either (refused by its own name)", repeated("g", 252) + ".CR2",
         true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path final = folder / c.name;
        const std::filesystem::path partial = partialFileURL(final);
        EXPECT_EQ(partial.parent_path(), folder);
        EXPECT_TRUE(isPartialFileName(partial.string()));
        // The name has to be repeatable, because a later run finds an interrupted partial file by
        // computing it again.
        EXPECT_EQ(partialFileURL(final), partial);  // the same on every run
        const std::string name = partial.filename().string();
        if (c.kept) {
            EXPECT_EQ(name, c.name + ".partial");
            continue;
        }
        EXPECT_LE(name.size(), 255u);
        EXPECT_GE(name.size(), 250u);  // as much of the name as fits
        // A cut inside a two-byte letter would leave half a character, and the name would no
        // longer be valid UTF-8.
        EXPECT_TRUE(unicode::isValidUtf8(name));
        EXPECT_TRUE(name.ends_with(c.extension + ".partial")) << name;
        // Counts back from the end: 8 bytes of ".partial", the extension, then 17 for the tag, a
        // tilde and 16 hex digits. In a 255-byte name with ".CR2" the tag starts at 255 - 4 - 8 -
        // 17 = 226.
        const std::string tag = name.substr(name.size() - c.extension.size() - 8 - 17, 17);
        EXPECT_TRUE(std::regex_match(tag, std::regex("~[0-9a-f]{16}"))) << name;
        // The shortened name still begins as the final name does, so a person can recognise the
        // file.
        EXPECT_EQ(name.substr(0, 20), c.name.substr(0, 20));
    }
    // Two long names that differ only at their end get two partial files.
    const std::string head = repeated("z", 246);
    // Both names are 252 bytes long and are cut before the point where they differ, so only the
    // tag can tell them apart.
    EXPECT_NE(partialFileURL(folder / (head + "-1.CR2")), partialFileURL(folder / (head + "-2.CR2")));
    // The suffix counts only at the very end of the name.
    EXPECT_FALSE(isPartialFileName("/d/a.partial.mov"));
    EXPECT_FALSE(isPartialFileName("/d/a.mov"));
}

// Each test lays out files in a temporary folder that serves as the search root. By default it
// looks for a partial with 8 durable bytes out of 100.
class RelocatedPartialSearchTest : public ::testing::Test {
protected:
    // Only a path: the file does not exist unless a test places it there.
    std::filesystem::path expected() const { return dir / "Project New" / "Cam" / "a.mov.partial"; }
    // The search goes by name and length, so the content is mere filler.
    void place(const std::filesystem::path& relative, std::size_t bytes) { writeFile(dir / relative, std::string(bytes, 'x')); }
    std::optional<std::filesystem::path> search(std::int64_t durable = 8, std::int64_t size = 100) {
        return findRelocatedPartial(expected(), dir.path(), durable, size);
    }

    TempDir dir;
};

TEST_F(RelocatedPartialSearchTest, FindsTheOneFileWithTheNameAndTheDurableLength) {
    place("Project Old/Cam/a.mov.partial", 8);
    // Right length but wrong name. The next file has the right name but is one byte too long.
    place("Project Old/Cam/b.mov.partial", 8);
    place("Other/a.mov.partial", 9);
    EXPECT_EQ(search(), dir / "Project Old/Cam/a.mov.partial");
}

TEST_F(RelocatedPartialSearchTest, NothingIsSearchedForAnEmptyOrCompletePartial) {
    place("Project Old/Cam/a.mov.partial", 8);
    // In order: nothing durable yet, a partial that is already complete, and a durable length
    // beyond the file's size. A matching file is present each time, so the empty result comes from
    // the numbers alone.
    EXPECT_EQ(search(0, 100), std::nullopt);
    EXPECT_EQ(search(8, 8), std::nullopt);
    EXPECT_EQ(search(8, 7), std::nullopt);
    EXPECT_EQ(findRelocatedPartial(expected(), "/", 8, 100), std::nullopt) << "the root is never enumerated";
}

TEST_F(RelocatedPartialSearchTest, SecondCandidateIsAmbiguousWithBothPathsInOrder) {
    // B is placed first but A is listed first in the error, so the order comes from sorting and
    // not from creation.
    place("B/a.mov.partial", 8);
    place("A/deeper/a.mov.partial", 8);
    // The search throws instead of choosing, since a wrong guess would continue the transfer in
    // another file's data.
    auto error = thrownBy<TransferEngineError>([&] { search(); });
    EXPECT_EQ(error.kind(), TransferEngineError::Kind::ambiguousPartialRecovery);
    EXPECT_EQ(error.items(), (std::vector<std::string>{(dir / "A/deeper/a.mov.partial").string(),
                                                       (dir / "B/a.mov.partial").string()}));
}

TEST_F(RelocatedPartialSearchTest, ExpectedFileHiddenEntriesAndLinksAreNotCandidates) {
    place("Project New/Cam/a.mov.partial", 8);  // the expected file itself
    // Hidden folders are skipped at the top level and, as the next line tests, further down as
    // well.
    place(".Trash-1000/files/a.mov.partial", 8);
    place("Project Old/.hidden/a.mov.partial", 8);
    place("Project Old/Cam/a.mov.partial.txt", 8);
    std::filesystem::create_directories(dir / "Links");
    // The link leads to a file with the right name and length, so only its being a link rules it
    // out.
    std::filesystem::create_symlink(dir / "Project New/Cam/a.mov.partial", dir / "Links/a.mov.partial");
    const std::filesystem::path elsewhere = dir / "elsewhere";
    place("elsewhere/a.mov.partial", 8);
    // If the search followed this link it would reach the same file by a second path and report an
    // ambiguity instead of a result.
    std::filesystem::create_directory_symlink(elsewhere, dir / "Project Old/linked");

    // Only "elsewhere" holds a real candidate; it is reached directly, never through the link.
    EXPECT_EQ(search(), elsewhere / "a.mov.partial");
}

TEST_F(RelocatedPartialSearchTest, UnreadableFoldersArePassedOver) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    place("Locked/a.mov.partial", 8);
    place("Open/a.mov.partial", 8);
    // The locked folder holds a match too. It must neither end the search with an error nor count
    // as a second candidate.
    std::filesystem::permissions(dir / "Locked", std::filesystem::perms::none);
    EXPECT_EQ(search(), dir / "Open/a.mov.partial");
    // Gives access back so that the folder's contents can be deleted. The check above is an
    // EXPECT, which carries on after a mismatch and lets this line run.
    std::filesystem::permissions(dir / "Locked", std::filesystem::perms::owner_all);
}

TEST(FreeNameTest, UnusedPathIsKeptAndATakenOneGetsAFreshUpperCaseUUIDExtension) {
    TempDir dir;
    const std::filesystem::path free = dir / "a.mov.partial.conflict-abc";
    EXPECT_EQ(freeName(free), free);

    writeFile(free, "taken");
    const std::regex uuidExtension(R"(\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})");
    std::set<std::filesystem::path> names;
    // No file is created between the calls, so three different results show that the name is made
    // afresh each time and not derived from what exists.
    for (int i = 0; i < 3; ++i) {
        const std::filesystem::path other = freeName(free);
        EXPECT_EQ(other.parent_path(), free.parent_path());
        // stem() removes only the last extension, so this shows that the UUID was appended to the
        // whole taken name.
        EXPECT_EQ(other.stem(), free.filename());
        EXPECT_TRUE(std::regex_match(other.extension().string(), uuidExtension)) << other;
        names.insert(other);
    }
    EXPECT_EQ(names.size(), 3u);

    const std::filesystem::path dangling = dir / "dangling";
    // std::filesystem::exists() follows links and would call this name unused, so the check has to
    // look at the link itself.
    std::filesystem::create_symlink(dir / "nowhere", dangling);
    EXPECT_NE(freeName(dangling), dangling) << "a dangling link still takes the name";
}

TEST(QuarantineExtensionTest, KeepsLettersDigitsDashAndUnderscoreUpToThirtyTwo) {
    // The slash, colon, space and dot are dropped and the characters around them close up. No
    // separator survives that could turn the extension into a path.
    EXPECT_EQ(quarantineExtension("015f/a:b-c_d e.f"), "conflict-015fab-c_def");
    // The limit of 32 applies to the kept characters, not to the "conflict-" prefix.
    EXPECT_EQ(quarantineExtension(std::string(40, '7')), "conflict-" + std::string(32, '7'));
    // Letters are not limited to ASCII: the Cyrillic ones stay, while the numero sign is dropped.
    EXPECT_EQ(quarantineExtension("ревизия№1"), "conflict-ревизия1");
    // An empty revision still gives a usable extension, the bare prefix.
    EXPECT_EQ(quarantineExtension(""), "conflict-");
}

// ---- File operations ----------------------------------------------------------------------

TEST(FileOpsTest, MoveNeverReplacesAnExistingItem) {
    TempDir dir;
    writeFile(dir / "from", "new");
    writeFile(dir / "to", "old");
    // A plain POSIX rename would silently replace the target, so both contents are checked after
    // the refusal.
    auto error = thrownBy<FileSystemError>([&] { platform::moveItemNoReplace(dir / "from", dir / "to"); });
    EXPECT_EQ(error.code(), EEXIST);
    EXPECT_EQ(readFile(dir / "to"), "old");
    EXPECT_EQ(readFile(dir / "from"), "new");

    platform::moveItemNoReplace(dir / "from", dir / "moved");
    EXPECT_EQ(readFile(dir / "moved"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "from"));
}

TEST(FileOpsTest, FoldersAreCreatedBelowTheRootWithoutFollowingLinks) {
    TempDir dir;
    const std::filesystem::path root = dir / "root";
    // The root does not exist yet at this point, so the call creates it along with the folders
    // below it.
    platform::createDirectoriesBelow(root, root / "a" / "b" / "c");
    EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b" / "c"));
    platform::createDirectoriesBelow(root, root / "a" / "b" / "c");  // existing folders are fine

    std::filesystem::create_directories(dir / "outside");
    std::filesystem::create_directory_symlink(dir / "outside", root / "link");
    EXPECT_EQ(thrownBy<FileSystemError>([&] { platform::createDirectoriesBelow(root, root / "link" / "x"); }).code(), ELOOP);
    // The refusal comes before anything is created on the far side of the link.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));

    writeFile(root / "file", "");
    EXPECT_EQ(thrownBy<FileSystemError>([&] { platform::createDirectoriesBelow(root, root / "file" / "x"); }).code(),
              ENOTDIR);
    // EXDEV here means that the path lies outside the root. The next line gets the same code for a
    // path that starts with the root but climbs out through "..".
    EXPECT_EQ(thrownBy<FileSystemError>([&] { platform::createDirectoriesBelow(root, dir / "beside"); }).code(), EXDEV);
    EXPECT_EQ(thrownBy<FileSystemError>([&] { platform::createDirectoriesBelow(root, root / ".." / "up"); }).code(), EXDEV);
    EXPECT_FALSE(std::filesystem::exists(dir / "beside"));
    EXPECT_FALSE(std::filesystem::exists(dir / "up"));
}

TEST(FileOpsTest, PathConfinementRules) {
    struct Case {
        const char* path;
        const char* root;
        bool below;
    };
    // Names are compared as whole components, so Disk2 does not count as below Disk. A trailing
    // slash on the root makes no difference, the root is not below itself, and relative paths and
    // those with "." or ".." are refused.
    const Case cases[] = {
        {"/media/u/Disk/RAW/a.mov", "/media/u/Disk", true},
        {"/media/u/Disk/RAW/a.mov", "/media/u/Disk/", true},
        {"/media/u/Disk", "/media/u/Disk", false},
        {"/media/u/Disk2/a.mov", "/media/u/Disk", false},
        {"/media/u/Disk/../Other/a.mov", "/media/u/Disk", false},
        {"/media/u/Disk/./a.mov", "/media/u/Disk", false},
        {"media/u/Disk/a.mov", "media/u/Disk", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::isStrictlyBelow(c.path, c.root), c.below) << c.path << " in " << c.root;
}

TEST(FileOpsTest, OpenForUpdateRefusesLinksAndSpecialFilesWithoutBlocking) {
    TempDir dir;
    writeFile(dir / "target", "keep");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    EXPECT_EQ(thrownBy<FileSystemError>([&] { platform::PosixFile::openForUpdate(dir / "link", true); }).code(), ELOOP);

    // Opening a fifo can wait for its other end, and none ever comes here, so an ordinary blocking
    // open could hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(thrownBy<FileSystemError>([&] { platform::PosixFile::openForUpdate(dir / "fifo", true); }).code(), EINVAL);
    std::filesystem::create_directories(dir / "folder");
    EXPECT_THROW(platform::PosixFile::openForUpdate(dir / "folder", true), FileSystemError);

    // The flag allows a missing file to be created. With false, as in the last check of this test,
    // a missing file is an error.
    auto file = platform::PosixFile::openForUpdate(dir / "new", true);
    EXPECT_EQ(file.seekToEnd(), 0);
    EXPECT_FALSE(file.isSynchronized()) << "a handle that never synchronised";
    // Writing at offset 3 of an empty file leaves a gap that reads as three zero bytes, so the
    // file is now 6 bytes long.
    file.writeAll(3, "abc", 3);
    file.synchronize();
    EXPECT_TRUE(file.isSynchronized());
    file.truncate(4);
    EXPECT_FALSE(file.isSynchronized()) << "truncated after the synchronisation";
    EXPECT_EQ(file.seekToEnd(), 4);
    file.synchronize();
    // Even a write of no bytes clears the synchronised state.
    file.writeAll(0, "", 0);
    EXPECT_FALSE(file.isSynchronized()) << "written after the synchronisation";
    file.close();
    // The explicit length is needed because the literal starts with a zero byte and would
    // otherwise make an empty string. The four bytes are the gap and the "a" that truncate(4)
    // kept.
    EXPECT_EQ(readFile(dir / "new"), std::string("\0\0\0a", 4));
    EXPECT_THROW(platform::PosixFile::openForUpdate(dir / "missing", false), FileSystemError);
}

TEST(FileOpsTest, WriteAllLandsEveryByteAtItsOffsetAcrossPieces) {
    // Sizes around the piece boundary, written at an offset into a file that already has
    // bytes past the end of the write: nothing before, inside or after may move.
    constexpr std::size_t piece = platform::PosixFile::kWritePieceBytes;
    for (const std::size_t size : {piece - 1, piece, piece + 1, 3 * piece + 17}) {
        TempDir dir;
        std::string content(size, '\0');
        // Neighbouring bytes are seven letters apart (a, h, o and so on), with one more step at
        // each piece boundary, so data shifted by a byte does not compare equal.
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + (i * 7 + i / piece) % 26);
        auto file = platform::PosixFile::openForUpdate(dir / "f", true);
        // Lays down size + 10 dashes. The next write starts at 5 and covers size bytes, which
        // leaves five dashes on each side to reveal a write that strays. The temporary string
        // lives until the call has returned.
        file.writeAll(0, std::string(size + 10, '-').data(), size + 10);
        file.writeAll(5, content.data(), content.size());
        file.close();
        EXPECT_EQ(readFile(dir / "f"), "-----" + content + "-----") << size;
    }
}

}  // namespace
}  // namespace vandrel::test
