/*
 * Checks how archive paths are built from project, source and relative names, and how a path is
 * redirected when a folder on the way cannot be read. Name rules are tested first, then the two
 * layouts that use them, then the recovery walk, which needs the finished layout. No real disk is
 * touched: the walk asks a table-driven reader, and each test fills that table with folders, files
 * and errors. Mount roots and the year grouping switch are process-wide settings, so the layout
 * and recovery fixtures set them before each test and put them back afterwards. A last test covers
 * the JSON of a destination identity.
 */
#include "model/ArchivePaths.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "model/DestinationIdentity.h"
#include "platform/FileSystemError.h"
#include "platform/MountRoots.h"
#include "support/Json.h"

namespace vandrel {
namespace {

// Attribute reads answered from a table: a path maps to a file type or an errno; paths
// not in the table are missing (ENOENT).
class FakeAttributeReader final : public platform::FileAttributeReader {
public:
    // Only the named path is entered. Parents are not added, so a test has to list every folder
    // the walk should find on its way down.
    void folder(const std::string& path) { types_[path] = platform::FileType::directory; }
    void file(const std::string& path) { types_[path] = platform::FileType::regular; }
    // An error takes precedence over a type registered for the same path, because
    // attributesOfItem() looks at errors_ first.
    void failing(const std::string& path, int error) { errors_[path] = error; }
    // The error arrives wrapped, the errno only in the nested (underlying) exception.
    void failingWrapped(const std::string& path, int error) { wrapped_[path] = error; }

    // Looks a path up in a fixed order: plain errors, wrapped errors, types, and ENOENT when
    // nothing matches. The match is on the exact path text, so "/d" and "/d/" are different
    // entries.
    platform::FileAttributes attributesOfItem(const std::filesystem::path& path) const override {
        // Recorded before any throw, so failed reads are counted as well.
        reads.push_back(path.string());
        if (auto it = errors_.find(path.string()); it != errors_.end())
            throw FileSystemError(it->second, "lstat", path);
        if (auto it = wrapped_.find(path.string()); it != wrapped_.end()) {
            try {
                throw FileSystemError(it->second, "lstat", path);
            } catch (...) {
                // Must run inside the catch block: throw_with_nested stores the exception being
                // handled at that moment, which here carries the errno. The outer runtime_error
                // has no code of its own.
                std::throw_with_nested(std::runtime_error("could not read attributes"));
            }
        }
        if (auto it = types_.find(path.string()); it != types_.end()) return {it->second, 0};
        throw FileSystemError(ENOENT, "lstat", path);
    }

    // Mutable because the interface method is const, yet the tests need to know which paths were
    // asked for.
    mutable std::vector<std::string> reads;

private:
    std::map<std::string, platform::FileType> types_;
    std::map<std::string, int> errors_;
    std::map<std::string, int> wrapped_;
};

// Base for tests that depend on the global mount roots or the year grouping switch. Tests that
// change either of them belong on this fixture, or they would leak their settings into later
// tests.
class ArchivePathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two roots are set so that the Linux and macOS styles of mount path are both covered,
        // whatever system the tests run on.
        platform::setMountRoots({"/media/tester", "/Volumes"});
        setArchiveYearGroupingEnabled(true);
    }
    void TearDown() override {
        platform::setMountRoots(platform::defaultMountRoots());
        // Tests switch grouping off freely, so it is turned on again here for tests that do not
        // use this fixture.
        setArchiveYearGroupingEnabled(true);
    }
};

// ---- Names -----------------------------------------------------------------------------------

TEST(ArchiveFolderNames, Sanitize) {
    // Each forbidden character becomes one underscore and runs are not merged, so "a::b" gives
    // "a__b". Spaces and dots are trimmed from both ends, and a name with nothing left becomes
    // "_", which keeps "" and ".." from changing the folder depth.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Project: One", "Project_ One"},
        {"File/requests", "File_requests"},
        {" .Name. ", "Name"},
        {"...", "_"},
        {"", "_"},
        {"a\tb", "a_b"},
        {"a::b", "a__b"},
        {R"(<>:"/\|?*)", "_________"},
        {"zero\u200Bwidth", "zero_width"},  // Cf
        {"..", "_"},
        {"\tx\t", "_x_"},  // other white space is not trimmed
        {"Съёмка 2024", "Съёмка 2024"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(sanitizeFolderName(input), expected) << input;
}

TEST(ArchiveFolderNames, LeadingDate) {
    // Only the separators at the fifth and eighth of the first ten characters are rewritten, and
    // the text behind them is kept: "2024 05.01x" gives "2024-05-01x". A dot, underscore, space or
    // hyphen counts as a separator, a slash does not. One-digit months or days break the fixed
    // positions and leave the name unchanged.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"2024.05.01 Wedding", "2024-05-01 Wedding"},
        {"2024_05-01", "2024-05-01"},
        {"2024 05.01x", "2024-05-01x"},
        {"2024.5.01 x", "2024.5.01 x"},
        {"2024.05.1", "2024.05.1"},  // nine characters
        {"20240501 Wedding", "20240501 Wedding"},
        {"2024/05/01 x", "2024/05/01 x"},
        {"9999.99.99", "9999-99-99"},  // not limited to real dates
        {"٢٠٢٤.٠٥.٠١ x", "٢٠٢٤-٠٥-٠١ x"},  // any numeric characters
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(normalizeLeadingDate(input), expected) << input;
}

TEST(ArchiveFolderNames, YearFolders) {
    // The year is the first four characters, which must be ASCII digits from 2000 to 2099. Nothing
    // has to separate them from the rest, so "2099x" gives "2099".
    const std::vector<std::pair<std::string, std::optional<std::string>>> years{
        {"2024-05-01 X", "2024"}, {"2000", "2000"}, {"2099x", "2099"}, {"1999 x", std::nullopt},
        {"2100", std::nullopt},   {"20a4", std::nullopt}, {"202", std::nullopt}, {"٢٠٢٤ x", std::nullopt},
    };
    for (const auto& [input, expected] : years) EXPECT_EQ(archiveYearFolder(input), expected) << input;

    // Here the whole name must be the year; even one trailing space is refused, where
    // archiveYearFolder() would ignore what follows.
    EXPECT_TRUE(isYearFolderName("2024"));
    EXPECT_FALSE(isYearFolderName("2024 "));
    EXPECT_FALSE(isYearFolderName("2100"));
    EXPECT_FALSE(isYearFolderName("1999"));
}

TEST(ArchiveFolderNames, MediaContainers) {
    // A name counts as a container when it is just photo, photos, video or videos in either case,
    // or such a word after a date and " - ". The date needs digits in its places but takes other
    // characters between them, as in "2024x05y01". Without the hyphen the name is an ordinary
    // folder.
    const std::vector<std::pair<std::string, bool>> cases{
        {"Photos", true},
        {"VIDEO", true},
        {"videos", true},
        {"2024-05-01 - Photos", true},
        {"2024x05y01 - video", true},
        {"2024-05-01 Photos", false},
        {"Photos 2024", false},
        {"Pictures", false},
        {"abcd-05-01 - photo", false},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(isMediaContainerFolder(input), expected) << input;
}

TEST(ArchiveFolderNames, ProjectFoldersOfTheTrackLayout) {
    // The first component, the project's own folder, is dropped, and so is the media container
    // behind it. Positions count from zero in the original path: Wedding is 0, Photos is 1, so
    // IMG_1.jpg keeps position 2.
    auto f = archiveProjectFolderName("2024.05.01 Wedding", "Wedding/Photos/IMG_1.jpg");
    EXPECT_EQ(f.projectFolders, (std::vector<std::string>{"2024", "2024-05-01 Wedding"}));
    EXPECT_EQ(f.remainingComponents, (std::vector<std::string>{"IMG_1.jpg"}));
    EXPECT_EQ(f.positions, (std::vector<std::size_t>{2}));

    // A container name in last place is kept, since dropping it would leave no file name.
    f = archiveProjectFolderName("2024.05.01 Wedding", "Wedding/Photos");
    EXPECT_EQ(f.remainingComponents, (std::vector<std::string>{"Photos"}));

    // Empty components from the leading and doubled slash are not counted, so "Cam A" has position
    // 1 and the file position 2. A project without a year goes below "Без даты" ("no date").
    f = archiveProjectFolderName("Client: Shoot", "/Shoot//Cam A/a?.mov");
    EXPECT_EQ(f.projectFolders, (std::vector<std::string>{"Без даты", "Client_ Shoot"}));
    EXPECT_EQ(f.remainingComponents, (std::vector<std::string>{"Cam A", "a_.mov"}));
    EXPECT_EQ(f.positions, (std::vector<std::size_t>{1, 2}));
}

TEST(ArchiveFolderNames, CatalogMatchKeyAndAlphanumerics) {
    // The key uses the last path component only, in lower case and without punctuation or spaces.
    // Differently written dates therefore meet: "2024.05.01" and "2024_05_01" both give
    // "20240501".
    EXPECT_EQ(catalogMatchKey("/Volumes/X/2024.05.01 Wedding Hall"), "20240501weddinghall");
    EXPECT_EQ(catalogMatchKey("2024_05_01 wedding-hall/"), "20240501weddinghall");
    EXPECT_EQ(catalogMatchKey("Свадьба: Анна & Олег"), "свадьбааннаолег");
    EXPECT_EQ(alphanumericScalarsOnly(""), "");
    // Combining marks and number characters such as ½ survive, while the hyphen, the space and the
    // exclamation mark go.
    EXPECT_EQ(alphanumericScalarsOnly("a-b c\u0301!½"), "abc\u0301½");
}

// ---- Layouts ---------------------------------------------------------------------------------

TEST_F(ArchivePathsTest, TrackRoots) {
    // A track root has exactly the form mount root, disk, track folder. One level less or more
    // fails, the track name is case-sensitive, and the path is normalised first, so
    // "/Volumes/A/x/../FINALS" counts as "/Volumes/A/FINALS". "/media/other" fails because SetUp()
    // does not list it as a root.
    const std::vector<std::pair<std::string, bool>> cases{
        {"/Volumes/Archive 01/RAW VIDEO", true},
        {"/Volumes/Archive 01/raw video", false},
        {"/Volumes/RAW PHOTOS", false},
        {"/Volumes/A/x/../FINALS", true},
        {"/Volumes/A/FINALS/", true},
        {"/Users/a/RAW PHOTOS", false},
        {"/media/tester/Disk B/RAW PHOTOS", true},
        {"/media/tester/RAW PHOTOS", false},
        {"/media/other/Disk/RAW VIDEO", false},
        {"/Volumes/A/B/RAW VIDEO", false},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(isArchiveTrackRoot(input), expected) << input;
}

TEST_F(ArchivePathsTest, ExpectedPathGeneralLayout) {
    setArchiveYearGroupingEnabled(false);
    // The first component of the relative path is replaced by the project and source folders:
    // "Project/Camera A/C001.MOV" contributes only "Camera A/C001.MOV".
    EXPECT_EQ(expectedArchiveFileURL("/fixture/video-archive", "Project: One", "File/requests", "Project/Camera A/C001.MOV"),
              "/fixture/video-archive/Project_ One/File_requests/Camera A/C001.MOV");

    setArchiveYearGroupingEnabled(true);
    EXPECT_EQ(expectedArchiveFileURL("/Archive", "2024-05-01 X", "src", "P/a.mov"), "/Archive/2024/2024-05-01 X/src/a.mov");
    // A root that already ends in the year folder does not get a second one.
    EXPECT_EQ(expectedArchiveFileURL("/Archive/2024", "2024-05-01 X", "src", "P/a.mov"),
              "/Archive/2024/2024-05-01 X/src/a.mov");
    // No date normalisation in the general layout; a project without a year gets no year folder.
    EXPECT_EQ(expectedArchiveFileURL("/Archive", "2024.05.01 X", "src", "P/a.mov"), "/Archive/2024/2024.05.01 X/src/a.mov");
    // Unlike the track layout, which files undated projects below "Без даты", the general layout
    // puts them directly under the root.
    EXPECT_EQ(expectedArchiveFileURL("/Archive", "Shoot", "src", "P/a.mov"), "/Archive/Shoot/src/a.mov");
    // A relative path of one component adds nothing below the source folder.
    EXPECT_EQ(expectedArchiveFileURL("/Archive", "Shoot", "src", "P"), "/Archive/Shoot/src");
    // Components that would leave the folder are sanitised.
    EXPECT_EQ(expectedArchiveFileURL("/Archive", "..", "..", "P/../x.mov"), "/Archive/_/_/_/x.mov");

    setArchiveYearGroupingEnabled(false);
    EXPECT_EQ(expectedArchiveFileURL("/Archive", "2024-05-01 X", "src", "P/a.mov"), "/Archive/2024-05-01 X/src/a.mov");
}

TEST_F(ArchivePathsTest, ExpectedPathTrackLayoutIgnoresSourceAndSwitch) {
    // Both switch positions must give the same paths, since the track layout adds its year folder
    // regardless. The source folder name does not appear in the result either.
    for (bool grouping : {true, false}) {
        setArchiveYearGroupingEnabled(grouping);
        EXPECT_EQ(expectedArchiveFileURL("/Volumes/Disk/RAW PHOTOS", "2024.05.01 Wedding", "File requests",
                                         "Wedding/Photos/IMG_1.jpg"),
                  "/Volumes/Disk/RAW PHOTOS/2024/2024-05-01 Wedding/IMG_1.jpg");
        EXPECT_EQ(expectedArchiveFileURL("/media/tester/Disk/RAW VIDEO", "Shoot", "src", "Shoot/Cam A/c.mov"),
                  "/media/tester/Disk/RAW VIDEO/Без даты/Shoot/Cam A/c.mov");
    }
}

TEST_F(ArchivePathsTest, MountRebasing) {
    // Gives the table an empty value of the exact optional type that the tuple expects.
    const std::optional<std::string> none;
    // Only the mount root and disk name are replaced, and the rest of the path is carried over,
    // even from one root to another. A path outside the known roots, a bare root without a disk
    // name, or an absent new mount point leaves the input as it was.
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cases{
        {"/Volumes/Old/RAW VIDEO/a", std::string("/Volumes/New"), "/Volumes/New/RAW VIDEO/a"},
        {"/Volumes/Old", std::string("/Volumes/New"), "/Volumes/New"},
        {"/Volumes/Old/a", none, "/Volumes/Old/a"},
        {"/Users/x/a", std::string("/Volumes/New"), "/Users/x/a"},
        {"/Volumes/", std::string("/Volumes/New"), "/Volumes/"},
        {"/Volumes/New/a", std::string("/Volumes/New"), "/Volumes/New/a"},
        {"/media/tester/Old/RAW VIDEO/a", std::string("/media/tester/New"), "/media/tester/New/RAW VIDEO/a"},
        {"/Volumes/Old/a", std::string("/media/tester/Old"), "/media/tester/Old/a"},
    };
    for (const auto& [path, mount, expected] : cases) EXPECT_EQ(rebaseOntoMountPoint(path, mount), expected) << path;
}

// ---- Entry kinds and recovery ------------------------------------------------------------

TEST(ArchiveEntryKinds, MapsAttributeReads) {
    // EINVAL marks a damaged entry and ENOENT a missing one, whether the errno comes directly or
    // nested in another exception. The wrapped cases fail if only the outer exception is
    // inspected.
    FakeAttributeReader reader;
    reader.folder("/d");
    reader.file("/f");
    reader.failing("/bad", EINVAL);
    reader.failingWrapped("/wrapped-bad", EINVAL);
    reader.failingWrapped("/wrapped-missing", ENOENT);
    reader.failing("/denied", EACCES);
    EXPECT_EQ(archiveEntryKind("/d", reader), ArchiveEntryKind::folder);
    EXPECT_EQ(archiveEntryKind("/f", reader), ArchiveEntryKind::notFolder);
    EXPECT_EQ(archiveEntryKind("/nothing", reader), ArchiveEntryKind::missing);
    EXPECT_EQ(archiveEntryKind("/bad", reader), ArchiveEntryKind::invalidEntry);
    EXPECT_EQ(archiveEntryKind("/wrapped-bad", reader), ArchiveEntryKind::invalidEntry);
    EXPECT_EQ(archiveEntryKind("/wrapped-missing", reader), ArchiveEntryKind::missing);
    try {
        archiveEntryKind("/denied", reader);
        // Reached only if nothing was thrown. A denied folder reported as missing or invalid could
        // send the walk down the wrong branch.
        FAIL() << "a permission error must be passed on";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.code(), EACCES);
    }
}

TEST(ArchiveRecoveryNames, FormatAndLimits) {
    // FNV-1a 64 of the empty text is the offset basis itself.
    EXPECT_EQ(recoveryFileName("P", "E", ""), "P__VandrelRecovery_E_cbf29ce484222325");
    // FNV-1a 64 of "a" is af63dc4c8601ec8c.
    EXPECT_EQ(recoveryFileName("Parent", "Entry", "a"), "Parent__VandrelRecovery_Entry_af63dc4c8601ec8c");

    // Parent and entry are each cut to 80 characters. The marker "__VandrelRecovery_" is 18 long,
    // so it starts at 80 and the entry part starts at 98, followed by an underscore and the hash.
    const std::string longName(100, 'x');
    const std::string name = recoveryFileName(longName, longName, "/p");
    EXPECT_EQ(name.find("__VandrelRecovery_"), 80u);
    EXPECT_EQ(name.substr(98, 81), std::string(80, 'x') + "_");
    EXPECT_GE(name.size(), 98 + 81 + 8u);
    // The whole text is sanitised.
    EXPECT_EQ(recoveryFileName("a:b", "c/d", "").substr(0, 3), "a_b");
}

// Adds an empty reader to the path fixture. GoogleTest builds a new fixture object for each test,
// so no entries or recorded reads carry over.
class RecoveryWalkTest : public ArchivePathsTest {
protected:
    FakeAttributeReader reader;
};

// Bad cannot be read, so its parent S1 is swapped for a recovery folder beside it, and Bad is kept
// as a folder inside that one. The expected path stays as planned; only the effective one moves.
TEST_F(RecoveryWalkTest, InvalidEntryBelowARelativeFolderMovesIntoRecoverySibling) {
    setArchiveYearGroupingEnabled(false);
    reader.folder("/Archive/Shoot");
    reader.folder("/Archive/Shoot/src");
    reader.folder("/Archive/Shoot/src/S1");
    reader.failing("/Archive/Shoot/src/S1/Bad", EINVAL);

    const auto d = resolveArchivePathRecovery("/Archive", "Shoot", "src", "Proj/S1/Bad/f.jpg", reader);
    // The hash covers the full path of the damaged entry, so entries with equal names in different
    // places get different recovery folders.
    const std::string recovery = recoveryFileName("S1", "Bad", "/Archive/Shoot/src/S1/Bad");
    EXPECT_EQ(recovery.rfind("S1__VandrelRecovery_Bad_", 0), 0u);
    EXPECT_TRUE(d.hasCorruptEntry());
    EXPECT_EQ(d.expectedURL, "/Archive/Shoot/src/S1/Bad/f.jpg");
    EXPECT_EQ(d.effectiveRelativePath, "Proj/" + recovery + "/Bad/f.jpg");
    EXPECT_EQ(d.effectiveURL, "/Archive/Shoot/src/" + recovery + "/Bad/f.jpg");
    EXPECT_EQ(*d.corruptEntryURL, "/Archive/Shoot/src/S1/Bad");
}

// The relative path must keep its leading "Proj" and swap S1 just as in the general layout,
// although the folders above S1 differ. Only the hash changes, because it is taken from another
// full path.
TEST_F(RecoveryWalkTest, TrackLayoutGivesTheSameRelativePath) {
    const std::string root = "/Volumes/Disk/RAW PHOTOS";
    reader.folder(root + "/Без даты");
    reader.folder(root + "/Без даты/Shoot");
    reader.folder(root + "/Без даты/Shoot/S1");
    reader.failing(root + "/Без даты/Shoot/S1/Bad", EINVAL);

    const auto d = resolveArchivePathRecovery(root, "Shoot", "src", "Proj/S1/Bad/f.jpg", reader);
    const std::string recovery = recoveryFileName("S1", "Bad", root + "/Без даты/Shoot/S1/Bad");
    EXPECT_EQ(d.effectiveRelativePath, "Proj/" + recovery + "/Bad/f.jpg");
    EXPECT_EQ(d.effectiveURL, root + "/Без даты/Shoot/" + recovery + "/Bad/f.jpg");
    EXPECT_EQ(d.expectedURL, root + "/Без даты/Shoot/S1/Bad/f.jpg");
}

// Situations in which the walk must leave the path alone. Recovery needs a damaged folder whose
// parent also comes from the relative path; year, project and source folders come from the layout
// and cannot be swapped there. A file or a missing folder ends the walk before it reaches the
// damaged entry below, and "P/f.jpg" has no folder between project and file.
TEST_F(RecoveryWalkTest, DefaultDecisions) {
    setArchiveYearGroupingEnabled(true);
    struct Case {
        const char* name;
        std::function<void(FakeAttributeReader&)> disk;
        const char* relativePath;
    };
    const std::vector<Case> cases{
        {"invalid year folder", [](auto& r) { r.failing("/Archive/2024", EINVAL); }, "P/S1/Bad/f.jpg"},
        {"invalid project folder",
         [](auto& r) {
             r.folder("/Archive/2024");
             r.failing("/Archive/2024/2024 Shoot", EINVAL);
         },
         "P/S1/Bad/f.jpg"},
        {"invalid source folder",
         [](auto& r) {
             r.folder("/Archive/2024");
             r.folder("/Archive/2024/2024 Shoot");
             r.failing("/Archive/2024/2024 Shoot/src", EINVAL);
         },
         "P/S1/Bad/f.jpg"},
        {"invalid first relative folder (parent made by the layout)",
         [](auto& r) {
             r.folder("/Archive/2024");
             r.folder("/Archive/2024/2024 Shoot");
             r.folder("/Archive/2024/2024 Shoot/src");
             r.failing("/Archive/2024/2024 Shoot/src/S1", EINVAL);
         },
         "P/S1/Bad/f.jpg"},
        {"a file in the way",
         [](auto& r) {
             r.folder("/Archive/2024");
             r.folder("/Archive/2024/2024 Shoot");
             r.folder("/Archive/2024/2024 Shoot/src");
             r.file("/Archive/2024/2024 Shoot/src/S1");
             r.failing("/Archive/2024/2024 Shoot/src/S1/Bad", EINVAL);
         },
         "P/S1/Bad/f.jpg"},
        {"a missing folder",
         [](auto& r) {
             r.folder("/Archive/2024");
             r.failing("/Archive/2024/2024 Shoot/src/S1/Bad", EINVAL);
         },
         "P/S1/Bad/f.jpg"},
        {"every folder present", [](auto& r) {
             r.folder("/Archive/2024");
             r.folder("/Archive/2024/2024 Shoot");
             r.folder("/Archive/2024/2024 Shoot/src");
             r.folder("/Archive/2024/2024 Shoot/src/S1");
             r.folder("/Archive/2024/2024 Shoot/src/S1/Bad");
         },
         "P/S1/Bad/f.jpg"},
        {"too short to recover", [](auto& r) { r.failing("/Archive/2024", EINVAL); }, "P/f.jpg"},
    };
    for (const auto& c : cases) {
        // A new reader per case keeps one case's folders from completing the path of another.
        FakeAttributeReader disk;
        c.disk(disk);
        const auto d = resolveArchivePathRecovery("/Archive", "2024 Shoot", "src", c.relativePath, disk);
        // Without recovery the effective path equals the expected one and the relative path comes
        // back unchanged.
        EXPECT_FALSE(d.hasCorruptEntry()) << c.name;
        EXPECT_EQ(d.effectiveURL, d.expectedURL) << c.name;
        EXPECT_EQ(d.effectiveRelativePath, c.relativePath) << c.name;
    }
}

TEST_F(RecoveryWalkTest, TheFileItselfIsNeverRead) {
    setArchiveYearGroupingEnabled(false);
    reader.folder("/Archive/Shoot");
    reader.folder("/Archive/Shoot/src");
    reader.folder("/Archive/Shoot/src/S1");
    // The error would count as a damaged entry if the walk went on to the last component.
    reader.failing("/Archive/Shoot/src/S1/f.jpg", EINVAL);
    const auto d = resolveArchivePathRecovery("/Archive", "Shoot", "src", "P/S1/f.jpg", reader);
    EXPECT_FALSE(d.hasCorruptEntry());
    // The read log also proves that the file was not asked for, which the decision alone would not
    // show.
    EXPECT_EQ(std::count(reader.reads.begin(), reader.reads.end(), "/Archive/Shoot/src/S1/f.jpg"), 0);
}

// EACCES says nothing about the state of the entry, so the walk throws instead of choosing a path.
TEST_F(RecoveryWalkTest, PermissionErrorFailsTheWalk) {
    setArchiveYearGroupingEnabled(false);
    reader.folder("/Archive/Shoot");
    reader.failing("/Archive/Shoot/src", EACCES);
    EXPECT_THROW(resolveArchivePathRecovery("/Archive", "Shoot", "src", "P/S1/f.jpg", reader), FileSystemError);
}

TEST_F(RecoveryWalkTest, RelativePathIsSanitisedEvenWithoutRecovery) {
    setArchiveYearGroupingEnabled(false);
    // The reader has no entries, so the walk finds nothing to recover, but the relative path is
    // still cleaned: empty components vanish and "a:b" becomes "a_b".
    const auto d = resolveArchivePathRecovery("/Archive", "Shoot", "src", "/P//a:b/f?.jpg", reader);
    EXPECT_EQ(d.effectiveRelativePath, "P/a_b/f_.jpg");
}

// ---- DestinationIdentity JSON --------------------------------------------------------------

TEST(DestinationIdentityJson, BookmarkDataIsRequiredAndMayBeEmpty) {
    const DestinationIdentity identity{"UUID-1", "/Volumes/A", "/Volumes/A/RAW VIDEO", {}, "exfat", 42};
    const json written = identity;
    // An empty bookmark is still written, as empty text, because reading fails when the key is
    // absent.
    EXPECT_EQ(written.at("bookmarkData"), "");
    EXPECT_EQ(jsonutil::parse(written.dump()).get<DestinationIdentity>(), identity);

    json missing = written;
    missing.erase("bookmarkData");
    EXPECT_THROW(missing.get<DestinationIdentity>(), std::exception);
}

}  // namespace
}  // namespace vandrel
