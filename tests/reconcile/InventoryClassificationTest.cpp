// Classification of listed cloud files, the disk totals of a destination's top-level
// folders and the inventory rows built from both.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reconcile/CloudFileClassification.h"
#include "reconcile/InventoryRows.h"
#include "support/TempDir.h"
#include "support/Time.h"

namespace vandrel {
namespace {

// Sets only the display path, not the lower-case one. The name is whatever follows the last slash,
// so a path ending in a slash gives an empty name and the caller must set it.
DropboxEntry fileEntry(const std::string& path, std::string tag = "file") {
    DropboxEntry entry;
    entry.tag = std::move(tag);
    entry.name = path.substr(path.rfind('/') + 1);
    entry.pathDisplay = path;
    entry.id = "id:" + entry.name;
    entry.size = 1;
    entry.rev = "r1";
    return entry;
}

// Fills the photo list whatever the profile, so a photo refused under a video profile is refused
// by the profile and not by an empty list. The video list keeps its default.
SourceConfiguration configurationWith(SourceConfiguration::MediaProfile profile) {
    SourceConfiguration configuration;
    configuration.mediaProfile = profile;
    configuration.photoExtensions = SourceConfiguration::knownPhotoExtensions();
    return configuration;
}

TEST(CloudFileClassification, ReasonsOfEveryRule) {
    using Profile = SourceConfiguration::MediaProfile;
    SourceConfiguration withExcluded = configurationWith(Profile::photoVideo);
    // The exclusion covers whole folder names in any case: БРАК is caught, Брак2 is not. It also
    // comes before the extension check, as A001.txt gets the manual reason and not the unknown
    // extension.
    withExcluded.excludedFolders.push_back({"id:ex", "Брак", "/Shoots/Брак", "/shoots/брак"});
    SourceConfiguration noJPG = configurationWith(Profile::photoVideo);
    noJPG.photoExtensions = {"CR3"};
    SourceConfiguration terms = configurationWith(Profile::photoVideo);
    // The empty term stands first because a plain substring search would find it in every path;
    // the reasons expected below name the later terms, so it is passed over. The others match part
    // of a folder name in any case.
    terms.excludedPathTerms = {"", "Cinematic Film", "ФИНАЛ"};
    SourceConfiguration videoMOVListed = configurationWith(Profile::photoRaw);
    // MOV is listed here although the profile takes no video, which shows that the profile is
    // checked before the list.
    videoMOVListed.videoExtensions = {"MOV"};
    SourceConfiguration noMOV = configurationWith(Profile::photoVideo);
    noMOV.videoExtensions = {"MP4"};
    const SourceConfiguration both = configurationWith(Profile::photoVideo);
    // The lower-case cr3 must accept CR3. With it ._A001.CR3 is included, although
    // serviceFileExclusionReason calls that name a system file: a selected extension wins, and the
    // service reasons are left for names such as .DS_Store or clip.thm.
    const SourceConfiguration photoOnlyCR3 = [] {
        SourceConfiguration c = configurationWith(Profile::photoRaw);
        c.photoExtensions = {"cr3"};
        return c;
    }();

    struct Case {
        // The configurations are pointed to, not copied, so they must be declared before the table
        // and live as long as it does. A reason is expected exactly when the file is not included.
        const char* path;
        const SourceConfiguration* configuration;
        bool included;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases{
        {"/Shoots/a/A001.MOV", &both, true, std::nullopt},
        {"/Shoots/a/A001.mov", &videoMOVListed, false, "Excluded by media profile: Video disabled"},
        {"/Shoots/a/A001.jpg", &noJPG, false, "Excluded photo extension: JPG"},
        {"/Shoots/a/A001.MOV", &noMOV, false, "Excluded video extension: MOV"},
        {"/Shoots/Брак/x/A001.CR3", &withExcluded, false, "Исключено вручную"},
        {"/Shoots/БРАК/A001.txt", &withExcluded, false, "Исключено вручную"},
        {"/Shoots/Брак2/A001.CR3", &withExcluded, true, std::nullopt},
        {"/Shoots/a/cinematic film v2/A.MOV", &terms, false, "Excluded by folder rule: Cinematic Film"},
        {"/Shoots/Финал/A.MOV", &terms, false, "Excluded by folder rule: ФИНАЛ"},
        {"/Shoots/readme.txt", &both, false, "Unknown extension: TXT"},
        {"/Shoots/a/Makefile", &both, false, "Unknown extension: (none)"},
        {"/Shoots/a/._A001.CR3", &photoOnlyCR3, true, std::nullopt},
        {"/Shoots/a/.DS_Store", &both, false, "Служебный файл: система"},
        {"/Shoots/a/clip.thm", &both, false, "Служебный файл: THM"},
        {"/Shoots/a/clip.MOV.partial", &both, false, "Служебный файл: PARTIAL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = c.path;
        const auto [included, reason] =
            mediaProfileExclusionReason(path, path.substr(path.rfind('/') + 1), *c.configuration);
        EXPECT_EQ(included, c.included);
        EXPECT_EQ(reason, c.reason);
    }
    // The photo profile check comes before the photo list.
    const auto videoOnly = configurationWith(Profile::videoRaw);
    EXPECT_EQ(mediaProfileExclusionReason("/S/a/A.jpg", "A.jpg", videoOnly).second,
              std::optional<std::string>("Excluded by media profile: Photo disabled"));
}

TEST(CloudFileClassification, ServiceFiles) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {".DS_Store", "Служебный файл: система"},  {"Thumbs.db", "Служебный файл: система"},
        {"._A001.CR3", "Служебный файл: система"}, {"~$notes.docx", "Служебный файл: система"},
        {"Icon\r", "Служебный файл: система"},     {"clip.thm", "Служебный файл: THM"},
        {"x.CrDownload", "Служебный файл: CRDOWNLOAD"}, {"A001.CR3", std::nullopt},
        {"notes.docx", std::nullopt},               {"Icon", std::nullopt},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(serviceFileExclusionReason(name), reason);
    }
}

TEST(CloudFileClassification, DiscoveredFilesTakeProjectAndKeyFromThePath) {
    SourceConfiguration configuration = configurationWith(SourceConfiguration::MediaProfile::photoVideo);
    std::vector<DropboxEntry> entries{
        fileEntry("/Shoots/2024-05-17 Свадьба/RAW/A001.CR3"),
        fileEntry("/Shoots/2024-05-17 Свадьба", "folder"),
        fileEntry("/Shoots/gone.MOV", "deleted"),
        fileEntry("/Shoots/readme.txt"),
        fileEntry("/Shoots"),  // the source itself
    };
    // The root matches in another case, and the slashes after it and at the end are dropped, but
    // the double slash inside stays: the result is Проект//b.MOV. The name is set by hand because
    // fileEntry would find nothing after the last slash.
    DropboxEntry otherCase = fileEntry("/SHOOTS//Проект//b.MOV/");
    otherCase.name = "b.MOV";
    entries.push_back(otherCase);
    DropboxEntry lowerOnly;
    lowerOnly.tag = "file";
    lowerOnly.name = "c.MOV";
    // With no display path the lower-case one is used, so project and relative path come out in
    // lower case.
    lowerOnly.pathLower = "/shoots/p/c.mov";
    entries.push_back(lowerOnly);
    DropboxEntry nameOnly;
    nameOnly.tag = "file";
    // The root /Shoots has 7 characters, and so has "lonely.", which leaves MOV as both project
    // and relative path. The file is still included, since its own name carries the extension.
    nameOnly.name = "lonely.MOV";
    entries.push_back(nameOnly);
    const auto files = discoveredCloudFiles(entries, "Shoots", "folder|id:AbC", "/Shoots", configuration);

    struct Seen {
        std::string projectID, sourceID, relativePath;
        bool included;
        std::optional<std::string> reason;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const auto& f : files) {
        EXPECT_EQ(f.sourceLabel, "Shoots");
        EXPECT_EQ(f.sourceRoot, "/Shoots");
        seen.push_back({f.projectID, f.sourceID, f.relativePath, f.included, f.exclusionReason});
    }
    // Eight entries give five files: the folder, the deleted file and the source itself drop out,
    // while an excluded file stays with its reason. The project key lowers the project name but
    // keeps the case of the source key; a file directly under the source is its own project.
    const std::vector<Seen> expected{
        {"2024-05-17 Свадьба", "folder|id:AbC|project|2024-05-17 свадьба", "2024-05-17 Свадьба/RAW/A001.CR3", true,
         std::nullopt},
        {"readme.txt", "folder|id:AbC|project|readme.txt", "readme.txt", false, "Unknown extension: TXT"},
        {"Проект", "folder|id:AbC|project|проект", "Проект//b.MOV", true, std::nullopt},
        {"p", "folder|id:AbC|project|p", "p/c.mov", true, std::nullopt},
        // Without a path the name is cut like a path: by the root's length.
        {"MOV", "folder|id:AbC|project|mov", "MOV", true, std::nullopt},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(files[0].entry, entries[0]);

    // A root spelled in another normalisation is cut by characters, not bytes.
    const auto decomposed = discoveredCloudFiles({fileEntry("/Съёмки/П/a.MOV")}, "Съёмки", "folder|k",
                                                 "/Съе\xCC\x88мки", configuration);
    // Both spellings of the root have 7 visible characters, but the decomposed one is 2 bytes
    // longer. Cutting that many bytes from the path would take the slash and half of the letter П.
    ASSERT_EQ(decomposed.size(), 1u);
    EXPECT_EQ(decomposed[0].relativePath, "П/a.MOV");
}

// ---- Disk totals ----------------------------------------------------------------------

TEST(InventoryDiskTotals, CountsRegularFilesBelowTopLevelFolders) {
    test::TempDir dir;
    const auto root = dir.path() / "dest";
    test::writeFile(root / "Проект A" / "a.mov", "12345");
    test::writeFile(root / "Проект A" / "sub" / "deeper" / ".hidden.mov", "123");
    test::writeFile(root / "Проект A" / "b.mov.crdownload", "1234567");
    test::writeFile(root / "Проект A" / "c.mov.partial", "12");
    test::writeFile(root / "Проект A" / "C.MOV.CRDOWNLOAD", "1");  // the suffix is case-sensitive
    // A file directly in the root belongs to no folder and appears in no total.
    test::writeFile(root / "loose.mov", "123456789");
    // A hidden top-level folder is left out, although the hidden file inside Проект A is counted.
    test::writeFile(root / ".Trash-1000" / "files" / "x.mov", "123");
    std::filesystem::create_directories(root / "Пустой");
    test::writeFile(dir.path() / "elsewhere" / "big.mov", std::string(100, 'x'));
    // The target holds 100 bytes, so following either link would show: this one as an extra
    // folder, the next one as a larger total for Проект A.
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere", root / "Ссылка");
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere", root / "Проект A" / "link");
    test::writeFile(root / "Закрыт" / "x.mov", "1234");
    ::chmod((root / "Закрыт").c_str(), 0);

    // The folder gets its permissions back right after this call, before any check, so the result
    // of a check cannot leave it locked.
    const DiskTotals totals = hddTopLevelFolderTotals(root);
    ::chmod((root / "Закрыт").c_str(), 0700);
    // Four files count: a.mov with 5 bytes, .hidden.mov with 3, c.mov.partial with 2 and
    // C.MOV.CRDOWNLOAD with 1. Of the leftovers only the lower-case .crdownload is skipped, so its
    // 7 bytes are missing.
    DiskTotals expected{{"Проект A", {4, 5 + 3 + 2 + 1}}, {"Пустой", {0, 0}}};
    // A folder that cannot be read totals nothing (root may read anything: then it counts).
    if (::geteuid() == 0) expected["Закрыт"] = {1, 4};
    else expected["Закрыт"] = {0, 0};
    EXPECT_EQ(totals, expected);
    EXPECT_TRUE(hddTopLevelFolderTotals(dir.path() / "missing").empty());
    EXPECT_TRUE(hddTopLevelFolderTotals(root / "loose.mov").empty());
}

TEST(InventoryDiskTotals, MergeAddsEquivalentNames) {
    DiskTotals into{{"Съёмка", {1, 10}}, {"A", {1, 1}}};
    // The decomposed spelling is added to the key already there, 1+2 files and 10+20 bytes. Names
    // differing in case stay apart, so "a" becomes a new key beside "A".
    mergeDiskTotals(into, {{"Съе\xCC\x88мка", {2, 20}}, {"a", {5, 5}}});
    EXPECT_EQ(into, (DiskTotals{{"Съёмка", {3, 30}}, {"A", {1, 1}}, {"a", {5, 5}}}));
}

// ---- Rows -----------------------------------------------------------------------------

SystemTime day(int y, unsigned m, unsigned d) { return SystemTime(std::chrono::seconds(daysFromCivil(y, m, d) * 86400)); }

InventoryCloudSummary summary(const std::string& name, std::int64_t files, std::int64_t bytes,
                              std::vector<std::string> labels = {"Shoots"}) {
    return InventoryCloudSummary{name, name, std::nullopt, std::move(labels), files, bytes};
}

TEST(InventoryRows, StatusOfEveryRule) {
    // Hash verification is asked for only when file count and bytes both agree; more files than in
    // the cloud is as partial as fewer bytes. Empty has a folder with nothing in it and is
    // partial, whereas Missing has no folder at all and is not downloaded.
    const DiskTotals disk{{"Equal", {2, 200}},      {"MoreFiles", {3, 200}}, {"LessBytes", {2, 199}},
                          {"Empty", {0, 0}},        {"Excluded", {4, 4}},    {"Requests", {1, 1}},
                          {"Mixed", {1, 100}},      {"2024-05-17 свадьба", {1, 1}}};
    const std::vector<InventoryCloudSummary> summaries{
        summary("Equal", 2, 200),
        summary("MoreFiles", 2, 200),
        summary("LessBytes", 2, 200),
        summary("Empty", 2, 200),
        summary("Missing", 2, 200),
        summary("Excluded", 0, 0),
        summary("Requests", 1, 1, {"File Requests", "File Requests/Client"}),
        summary("Mixed", 1, 100, {"File Requests", "Shoots"}),
        summary("2024-05-17 Свадьба", 1, 1),
    };
    // Keyed by id, so this test ignores row order, which DatesFromNamesAndOrder checks.
    std::map<std::string, std::pair<std::string, FolderTotal>> seen;
    for (const auto& row : buildInventoryRows(summaries, disk))
        seen[row.id] = {row.status, {row.localFiles, row.localBytes}};
    const std::map<std::string, std::pair<std::string, FolderTotal>> expected{
        {"Equal", {"Требует hash verification", {2, 200}}},
        {"MoreFiles", {"Частично", {3, 200}}},
        {"LessBytes", {"Частично", {2, 199}}},
        {"Empty", {"Частично", {0, 0}}},
        {"Missing", {"Не скачано", {0, 0}}},
        {"Excluded", {"Исключено: нет файлов выбранных media-профилей", {4, 4}}},
        {"Requests", {"Требует сопоставления", {1, 1}}},
        {"Mixed", {"Требует hash verification", {1, 100}}},
        {"2024-05-17 Свадьба", {"Не скачано", {0, 0}}},
        {"local:2024-05-17 свадьба", {"Только локально", {1, 1}}},
    };
    EXPECT_EQ(seen, expected);
}

TEST(InventoryRows, DatesFromNamesAndOrder) {
    test::ScopedEnv env;
    env.set("LC_ALL", "ru_RU.UTF-8");
    InventoryCloudSummary stored = summary("beta", 1, 1);
    stored.eventDate = day(2020, 1, 1);
    // Only a full, real date at the start of the name counts, with dashes or dots: 30 February, a
    // one-digit month and a year at the end all stay undated. Dated rows come first, oldest on
    // top, and the local folder zeta is sorted among the undated ones.
    const std::vector<InventoryCloudSummary> summaries{
        summary("2024.05.17 Свадьба", 1, 1), summary("beta", 1, 1),       summary("2023-01-02", 1, 1),
        summary("Alpha", 1, 1),              summary("2023-02-30 x", 1, 1), summary("Свадьба 2024", 1, 1),
        summary("2023-1-02 x", 1, 1),
    };
    const auto rows = buildInventoryRows(summaries, {{"zeta", {1, 1}}});
    std::vector<std::pair<std::string, std::optional<SystemTime>>> seen;
    for (const auto& row : rows) seen.emplace_back(row.projectName, row.eventDate);
    const std::vector<std::pair<std::string, std::optional<SystemTime>>> expected{
        {"2023-01-02", day(2023, 1, 2)},
        {"2024.05.17 Свадьба", day(2024, 5, 17)},
        // Undated by name in the user's collation (Russian: Cyrillic before Latin).
        {"2023-02-30 x", std::nullopt},
        {"2023-1-02 x", std::nullopt},
        {"Свадьба 2024", std::nullopt},
        {"Alpha", std::nullopt},
        {"beta", std::nullopt},
        {"zeta", std::nullopt},
    };
    EXPECT_EQ(seen, expected);
    const auto local = std::find_if(rows.begin(), rows.end(), [](const InventoryRow& r) { return r.id == "local:zeta"; });
    // Guards the dereference below: without a row for zeta the iterator would be the end of the
    // list.
    ASSERT_NE(local, rows.end());
    EXPECT_EQ(*local, (InventoryRow{"local:zeta", "zeta", std::nullopt, {"Local only"}, 0, 0, 1, 1, "Только локально"}));
    // A stored event date wins over the name.
    EXPECT_EQ(buildInventoryRows({stored}, {})[0].eventDate, day(2020, 1, 1));
}

}  // namespace
}  // namespace vandrel
