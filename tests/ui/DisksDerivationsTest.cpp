// The disks screen's decisions over plain values: the merge of the local and catalog records,
// active and retired disks and their orders, the two banners, the write targets, the card
// (figures, occupancy, contents, sticker editor) and the retired rows. Exact texts; counts
// grouped under ru_RU (the test runs with LC_ALL=C).
#include "ui/screens/CatalogDerivations.h"
#include "ui/screens/DisksDerivations.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vandrel {
namespace {

using std::chrono::seconds;

ArchiveVolumeSnapshot localDisk(std::string uuid, std::string name, std::optional<std::string> sticker = std::nullopt) {
    ArchiveVolumeSnapshot v;
    v.volumeUUID = std::move(uuid);
    v.displayName = std::move(name);
    v.stickerNumber = std::move(sticker);
    v.mountPath = "/media/u/" + v.displayName;
    v.filesystem = "ext4";
    return v;
}

SharedCatalogVolume sharedDisk(std::string uuid, std::string name, std::optional<std::string> sticker = std::nullopt,
                           bool retired = false) {
    SharedCatalogVolume v;
    v.volumeUUID = std::move(uuid);
    v.displayName = std::move(name);
    v.stickerNumber = std::move(sticker);
    v.retired = retired;
    return v;
}

SharedCatalogVolume::Project project(std::string fileCount, std::string verifiedAt = "2024-01-01T00:00:00Z") {
    SharedCatalogVolume::Project p;
    p.name = "Проект";
    p.relativePath = "2024/" + fileCount;
    p.fileCount = std::move(fileCount);
    p.verifiedAt = std::move(verifiedAt);
    return p;
}

DestinationProfile profile(MediaTrack track, std::string uuid, bool enabled = true, std::string fs = "ext4") {
    DestinationProfile p = DestinationProfile::makeDefault(track);
    p.enabled = enabled;
    DestinationIdentity identity;
    identity.volumeUUID = std::move(uuid);
    identity.expectedMountPoint = "/media/u/ARCHIVE 05";
    identity.destinationPath = "/media/u/ARCHIVE 05/Архив";
    identity.filesystem = std::move(fs);
    p.identity = identity;
    return p;
}

// The card as the screen computes it: the disk's facts picked from the inputs, then the card.
CompanyDiskCardView cardOf(const CompanyDiskCardInputs& in, const CompanyDisk& disk) {
    return companyDiskCard(disk, companyDiskCardFacts(in, disk));
}

std::vector<std::string> ids(const std::vector<CompanyDisk>& disks) {
    std::vector<std::string> out;
    for (const auto& d : disks) out.push_back(d.id);
    return out;
}

std::vector<std::string> titles(const std::vector<CompanyDisk>& disks) {
    std::vector<std::string> out;
    for (const auto& d : disks) out.push_back(companyDiskTitle(d));
    return out;
}

// ---- Merge, active and retired, orders ---------------------------------------------------

TEST(DisksDerivations, MergeKeepsOneDiskPerUUID) {
    const std::vector<ArchiveVolumeSnapshot> locals = {localDisk("A", "первый"), localDisk("B", "только здесь"),
                                                       localDisk("A", "второй")};
    const std::vector<SharedCatalogVolume> catalog = {sharedDisk("A", "каталог 1"), sharedDisk("C", "только в каталоге"),
                                                      sharedDisk("A", "каталог 2")};
    const auto disks = companyDisks(locals, catalog);
    ASSERT_EQ(ids(disks), (std::vector<std::string>{"A", "B", "C"}));
    // The later local entry, joined by the later catalog entry; the others hold one record.
    EXPECT_EQ(disks[0].local->displayName, "второй");
    EXPECT_EQ(disks[0].shared->displayName, "каталог 2");
    EXPECT_TRUE(disks[1].local && !disks[1].shared);
    EXPECT_TRUE(!disks[2].local && disks[2].shared);
}

TEST(DisksDerivations, TitleAndStickerValueTakeTheirRecords) {
    struct Case {
        const char* label;
        CompanyDisk disk;
        std::string title;
        std::optional<std::int64_t> value;
    };
    const std::vector<Case> cases = {
        {"local only", {"U", localDisk("U", "Архив", "7 photo"), {}}, "07 · photo · Архив", 7},
        {"local without sticker: number from the catalog, title from the local name",
         {"U", localDisk("U", "Местный"), sharedDisk("U", "Каталожный", "12")}, "Местный", 12},
        {"catalog only", {"U", {}, sharedDisk("U", "Каталожный", "03 video")}, "03 · video · Каталожный", 3},
        {"no record", {"U", {}, {}}, "U", std::nullopt},
        {"sticker without number", {"U", localDisk("U", "Диск", "фото"), {}}, "фото · Диск", std::nullopt},
        {"three digits", {"U", localDisk("U", "Диск", "123"), {}}, "123 · Диск", 123},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(companyDiskTitle(c.disk), c.title);
        EXPECT_EQ(companyDiskStickerValue(c.disk), c.value);
    }
}

TEST(DisksDerivations, RetiredDisksAreNeverActive) {
    const std::vector<ArchiveVolumeSnapshot> locals = {localDisk("MOUNTED-RETIRED", "a"), localDisk("REPLACED", "b"),
                                                       localDisk("ACTIVE", "c")};
    const std::vector<SharedCatalogVolume> catalog = {sharedDisk("MOUNTED-RETIRED", "a", std::nullopt, true),
                                                      sharedDisk("CATALOG-REPLACED", "d")};
    const std::map<MediaTrack, DestinationProfile> profiles = {{MediaTrack::video, profile(MediaTrack::video, "MOUNTED-RETIRED")}};
    const auto lists = orderedDisks(companyDisks(locals, catalog), {"REPLACED", "CATALOG-REPLACED"},
                                    {"MOUNTED-RETIRED"}, profiles);
    EXPECT_EQ(ids(lists.active), (std::vector<std::string>{"ACTIVE"}));
    EXPECT_EQ(ids(lists.retired), (std::vector<std::string>{"MOUNTED-RETIRED", "REPLACED", "CATALOG-REPLACED"}));
}

TEST(DisksDerivations, ActiveOrderConnectedWrittenNumberTitle) {
    const std::vector<ArchiveVolumeSnapshot> locals = {
        localDisk("E", "Архив"), localDisk("C", "Диск C", "7 фото"), localDisk("F", "архив 2"),
        localDisk("A", "Диск A", "12"), localDisk("D", "Диск D", "2"), localDisk("B", "Диск B", "03")};
    std::map<MediaTrack, DestinationProfile> profiles = {{MediaTrack::photo, profile(MediaTrack::photo, "B")}};
    const auto lists = orderedDisks(companyDisks(locals, {}), {}, {"A"}, profiles);
    EXPECT_EQ(ids(lists.active), (std::vector<std::string>{"A", "B", "D", "C", "E", "F"}));

    // A disabled profile writes nowhere: B falls back to its number.
    profiles[MediaTrack::photo].enabled = false;
    EXPECT_EQ(ids(orderedDisks(companyDisks(locals, {}), {}, {"A"}, profiles).active),
              (std::vector<std::string>{"A", "D", "B", "C", "E", "F"}));
    // Photo and video writers are equal on that key.
    profiles = {{MediaTrack::photo, profile(MediaTrack::photo, "D")}, {MediaTrack::video, profile(MediaTrack::video, "C")}};
    EXPECT_EQ(ids(orderedDisks(companyDisks(locals, {}), {}, {}, profiles).active),
              (std::vector<std::string>{"D", "C", "B", "A", "E", "F"}));
}

TEST(DisksDerivations, RetiredOrderByTitleCaseIgnoredTiesByUUID) {
    const std::vector<SharedCatalogVolume> catalog = {
        sharedDisk("1", "Диск 2", std::nullopt, true), sharedDisk("2", "диск 10", std::nullopt, true),
        sharedDisk("3", "Видео", "03", true), sharedDisk("5", "Same", std::nullopt, true), sharedDisk("4", "same", std::nullopt, true)};
    const auto lists = orderedDisks(companyDisks({}, catalog), {}, {}, {});
    EXPECT_EQ(titles(lists.retired), (std::vector<std::string>{"03 · Видео", "диск 10", "Диск 2", "same", "Same"}));
}

// ---- Banners -------------------------------------------------------------------------------

TEST(DisksDerivations, UnknownDiskBanner) {
    const auto banner = unknownDiskBanner("Samsung T7", 600'000'000'000, "ExFat");
    EXPECT_EQ(banner.detail,
              "«Samsung T7» · 600 ГБ · ExFat. Ничего не изменено. Скажите, что это за диск — и программа сделает "
              "следующий шаг сама.");
    EXPECT_TRUE(banner.exfat);
    EXPECT_FALSE(unknownDiskBanner("x", 1, "ext4").exfat);
    EXPECT_EQ(unknownDiskBanner("x", -5, "ext4").detail.rfind("«x» · Ноль КБ · ext4. ", 0), 0u);
}

TEST(DisksDerivations, ChangedDiskBanner) {
    const std::vector<ArchiveVolumeSnapshot> volumes = {localDisk("OLD", "Старый", "4 photo")};
    PendingDestinationRetarget retarget;
    retarget.mediaTrack = MediaTrack::photo;
    retarget.oldVolumeUUID = "OLD";
    retarget.newProfile = profile(MediaTrack::photo, "NEW");
    LocalArchiveReconciliationSummary summary;
    summary.volumeUUID = "NEW";
    summary.scannedFiles = 12'345;
    summary.cloudCandidates = 200;
    summary.matchedCloudFiles = 150;
    summary.matchedBytes = -1;
    summary.remainingCloudFiles = 0;

    ChangedDiskInputs in;
    in.retarget = &retarget;
    in.archiveVolumes = volumes;
    in.lastSummary = &summary;
    auto banner = changedDiskBanner(in);
    EXPECT_EQ(banner.title, "Подключён другой диск для «Фото»");
    EXPECT_EQ(banner.detail,
              "Прежний диск: 04 · photo · Старый. Новый: /media/u/ARCHIVE 05/Архив. Очередь пока привязана к "
              "прежнему диску — скажите, что это за диск.");
    ASSERT_EQ(banner.result.size(), 4u);
    EXPECT_EQ(banner.result[0], (DiskMetric{"Совпало со старым диском", "150 из 200", "success"}));
    EXPECT_EQ(banner.result[1], (DiskMetric{"Объём совпадений", "Ноль КБ", "textPrimary"}));
    EXPECT_EQ(banner.result[2], (DiskMetric{"Предстоит докачать", "0", "success"}));
    EXPECT_EQ(banner.result[3], (DiskMetric{"Файлов на носителе", "12\u00a0345", "textPrimary"}));
    summary.remainingCloudFiles = 1;
    EXPECT_EQ(changedDiskBanner(in).result[2].tone, "warning");

    // An unknown previous disk, a new profile without identity (no result then, even for a
    // summary of no disk), another disk's summary, no summary.
    in.archiveVolumes = {};
    retarget.newProfile.identity.reset();
    summary.volumeUUID = "";
    banner = changedDiskBanner(in);
    EXPECT_EQ(banner.detail,
              "Прежний диск: OLD. Новый: —. Очередь пока привязана к прежнему диску — скажите, что это за диск.");
    EXPECT_TRUE(banner.result.empty());
    retarget.newProfile = profile(MediaTrack::photo, "NEW");
    summary.volumeUUID = "OLD";
    EXPECT_TRUE(changedDiskBanner(in).result.empty());
    in.lastSummary = nullptr;
    EXPECT_TRUE(changedDiskBanner(in).result.empty());

    // The flags.
    struct Flags {
        bool retarget, commit, quick, scan;
        bool retargetEnabled, checkEnabled, commitEnabled;
    };
    for (const Flags f : {Flags{false, false, false, false, true, true, true}, Flags{true, false, false, false, false, true, true},
                          Flags{false, true, false, false, true, true, false}, Flags{false, false, true, false, true, false, true},
                          Flags{false, false, false, true, true, false, true}}) {
        in.destinationRetargetInFlight = f.retarget;
        in.replacementCommitInFlight = f.commit;
        in.localArchiveQuickCheckRunning = f.quick;
        in.localArchiveScanRunning = f.scan;
        banner = changedDiskBanner(in);
        EXPECT_EQ(banner.retargetEnabled, f.retargetEnabled);
        EXPECT_EQ(banner.checkEnabled, f.checkEnabled);
        EXPECT_EQ(banner.commitEnabled, f.commitEnabled);
    }
}

// ---- Write targets -------------------------------------------------------------------------

TEST(DisksDerivations, WriteTargetRows) {
    std::map<MediaTrack, DestinationProfile> profiles = {{MediaTrack::photo, profile(MediaTrack::photo, "P", false)},
                                                         {MediaTrack::video, profile(MediaTrack::video, "V", true, "ExFAT")}};
    std::set<std::string> mounted;
    std::map<MediaTrack, TrackQueueOverview> overviews;
    overviews[MediaTrack::video].freeBytes = -10;
    WriteTargetInputs in;
    in.profiles = &profiles;
    in.mountedVolumeUUIDs = &mounted;
    in.overviews = &overviews;

    // A disabled profile is no disk.
    const auto photo = writeTargetRow(in, MediaTrack::photo);
    EXPECT_FALSE(photo.hasDisk);
    EXPECT_EQ(photo.label, "Фото");
    EXPECT_EQ(photo.missingNote, "Копирование фото не начнётся, пока не выберете диск.");
    EXPECT_EQ(photo.chooseTitle, "Выбрать диск для фото…");

    // A disk the archive does not know: the mount point's last component; not mounted.
    auto video = writeTargetRow(in, MediaTrack::video);
    EXPECT_TRUE(video.hasDisk);
    EXPECT_EQ(video.title, "ARCHIVE 05");
    EXPECT_FALSE(video.connected);
    EXPECT_FALSE(video.checksEnabled);
    EXPECT_EQ(video.freeText, "свободно Ноль КБ");
    EXPECT_TRUE(video.exfat);
    EXPECT_EQ(video.otherDiskTitle, "Писать видео на другой диск…");
    // The last component as the catalog takes it: trailing slashes ignored, the root stays "/".
    for (const auto& [mountPoint, title] : std::vector<std::pair<std::string, std::string>>{
             {"/media/u/ARCHIVE 05/", "ARCHIVE 05"}, {"/", "/"}, {"ARCHIVE", "ARCHIVE"}}) {
        auto other = profiles;
        other[MediaTrack::video].identity->expectedMountPoint = mountPoint;
        WriteTargetInputs elsewhere = in;
        elsewhere.profiles = &other;
        EXPECT_EQ(writeTargetRow(elsewhere, MediaTrack::video).title, title) << mountPoint;
    }

    // Known and mounted; a running check disables both check buttons.
    const std::vector<ArchiveVolumeSnapshot> volumes = {localDisk("V", "Видеоархив", "5 video")};
    in.archiveVolumes = volumes;
    mounted.insert("V");
    overviews.clear();
    video = writeTargetRow(in, MediaTrack::video);
    EXPECT_EQ(video.title, "05 · video · Видеоархив");
    EXPECT_TRUE(video.connected);
    EXPECT_TRUE(video.checksEnabled);
    EXPECT_EQ(video.freeText, "");
    in.localArchiveQuickCheckRunning = true;
    EXPECT_FALSE(writeTargetRow(in, MediaTrack::video).checksEnabled);
    in.localArchiveQuickCheckRunning = false;
    in.localArchiveScanRunning = true;
    EXPECT_FALSE(writeTargetRow(in, MediaTrack::video).checksEnabled);
}

// ---- The card ------------------------------------------------------------------------------

TEST(DisksDerivations, OccupancyLowBelowFifteenPercent) {
    struct Case {
        VolumeSpace space;
        bool low;
        double fraction;
        std::string text;
    };
    for (const Case& c : {Case{{140, 1000}, true, 0.86, "занято 860 байт из 1 КБ · свободно 140 байт"},
                          Case{{150, 1000}, false, 0.85, "занято 850 байт из 1 КБ · свободно 150 байт"},
                          Case{{2000, 1000}, false, 0.0, "занято Ноль КБ из 1 КБ · свободно 2 КБ"},
                          Case{{0, 1000}, true, 1.0, "занято 1 КБ из 1 КБ · свободно Ноль КБ"}}) {
        const auto o = diskOccupancy(c.space, std::nullopt);
        EXPECT_EQ(o.low, c.low) << c.space.free;
        EXPECT_DOUBLE_EQ(o.fraction, c.fraction);
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.warning, c.low ? "Осталось меньше 15 %. Подготовьте следующий диск." : "");
    }
    // The filled part: at least 4 pixels, never wider than the bar.
    const std::vector<std::array<double, 3>> fills = {
        {300, 0.0, 4}, {300, 0.01, 4}, {300, 0.5, 150}, {300, 1.0, 300}, {3, 0.5, 3}, {0, 0.3, 0}};
    for (const auto& [width, fraction, fill] : fills)
        EXPECT_EQ(occupancyFillWidth(width, fraction), fill) << width << " × " << fraction;
}

TEST(DisksDerivations, ForecastWarningCountsShoots) {
    // A connected local disk with 1 % free, written to by the profile of `track`.
    std::set<std::string> mounted = {"U"};
    std::map<std::string, VolumeSpace> spaces = {{"U", {10, 1000}}};
    const CompanyDisk disk{"U", localDisk("U", "Архив"), {}};
    const auto warning = [&](std::optional<MediaTrack> track, const std::map<MediaTrack, CapacityForecast>& forecasts) {
        std::map<MediaTrack, DestinationProfile> profiles;
        if (track) profiles[*track] = profile(*track, "U");
        CompanyDiskCardInputs in;
        in.mountedVolumeUUIDs = &mounted;
        in.profiles = &profiles;
        in.forecasts = &forecasts;
        in.spaces = &spaces;
        const auto card = cardOf(in, disk);
        return card.occupancy ? card.occupancy->warning : std::string("no occupancy");
    };
    const std::vector<std::pair<std::int64_t, std::string>> forms = {
        {0, "съёмок"}, {1, "съёмку"}, {3, "съёмки"}, {11, "съёмок"}, {12, "съёмок"}, {21, "съёмку"}, {22, "съёмки"}};
    for (const auto& [n, word] : forms) {
        std::map<MediaTrack, CapacityForecast> forecasts;
        forecasts[MediaTrack::video].fittingProjectIDs.assign(std::size_t(n), "p");
        EXPECT_EQ(warning(MediaTrack::video, forecasts), "Хватит примерно на " + std::to_string(n) + " " + word +
                                                             " из очереди. Подготовьте следующий диск.");
        // No forecast for the disk's track, or no track: the plain warning.
        EXPECT_EQ(warning(MediaTrack::photo, forecasts), "Осталось меньше 15 %. Подготовьте следующий диск.");
        EXPECT_EQ(warning(std::nullopt, forecasts), "Осталось меньше 15 %. Подготовьте следующий диск.");
    }
}

TEST(DisksDerivations, CatalogFileSumReadsOnlyDecimalTexts) {
    const std::vector<std::pair<std::vector<std::string>, std::int64_t>> cases = {
        {{"+5", "-2", "5a", "", "+", " 3", "10"}, 13},
        {{"12345678901234567890"}, 0},                       // 20 digits: beyond 64 bits, adds nothing
        {{"9223372036854775807", "9223372036854775807"}, INT64_MAX},  // saturates
        {{"-9223372036854775808", "-1"}, INT64_MIN},
    };
    for (const auto& [texts, sum] : cases) {
        std::vector<SharedCatalogVolume::Project> projects;
        for (const auto& t : texts) projects.push_back(project(t));
        EXPECT_EQ(catalogFileSum(projects), sum) << texts.front();
    }
}

TEST(DisksDerivations, StatisticsAndComparisonLine) {
    std::vector<ProjectArchiveLocation> locations(3);
    locations[0].projectID = "p1";
    locations[0].volumeUUID = "U";
    locations[1].projectID = "p1";
    locations[1].volumeUUID = "U";
    locations[1].mediaTrack = MediaTrack::photo;
    locations[2].projectID = "p2";
    locations[2].volumeUUID = "OTHER";

    auto catalog = sharedDisk("U", "Каталог");
    catalog.projects = {project("+5", "2024-03-01T10:00:00Z"), project("5a", "2024-05-02T08:00:00Z")};
    auto scanned = localDisk("U", "Диск");
    scanned.presentFiles = 1234;
    scanned.presentBytes = -7;
    scanned.matchedCloudFiles = 1000;
    auto never = localDisk("U", "Диск");
    // The card's figures with the locations counted as the screen counts them, or none.
    const std::map<std::string, std::int64_t> counts = diskProjectCounts(locations);
    const auto figures = [&](const CompanyDisk& disk, const std::vector<ProjectArchiveLocation>& located) {
        const std::map<std::string, std::int64_t> none;
        CompanyDiskCardInputs in;
        in.projectCounts = located.empty() ? &none : &counts;
        return cardOf(in, disk).stats;
    };

    // A scanned local disk with located projects: the four local tiles.
    auto stats = figures({"U", scanned, catalog}, locations);
    ASSERT_EQ(stats.size(), 4u);
    EXPECT_EQ(stats[0], (DiskMetric{"Проектов", "1"}));
    EXPECT_EQ(stats[1], (DiskMetric{"Файлов", "1\u00a0234"}));
    EXPECT_EQ(stats[2], (DiskMetric{"Объём", "Ноль КБ"}));
    EXPECT_EQ(stats[3], (DiskMetric{"Сверено с Dropbox", "1\u00a0000"}));
    // No located project while the catalog lists some.
    EXPECT_EQ(figures({"U", scanned, catalog}, {}).front(), (DiskMetric{"Проектов по каталогу", "2"}));
    EXPECT_EQ(figures({"U", scanned, {}}, {}).front(), (DiskMetric{"Проектов", "0"}));
    // A never scanned empty local disk: the catalog tiles, or none.
    stats = figures({"U", never, catalog}, locations);
    EXPECT_EQ(stats, (std::vector<DiskMetric>{{"Проектов по каталогу", "2"}, {"Файлов по каталогу", "5"}}));
    EXPECT_TRUE(figures({"U", never, {}}, locations).empty());

    EXPECT_EQ(comparisonLine({"U", {}, catalog}), "по каталогу · сверено 2024-05-02");
    EXPECT_EQ(comparisonLine({"U", never, sharedDisk("U", "пусто")}), "на этом компьютере ещё не сверялся");
    // The first 10 characters as the catalog card counts them: a letter with its combining
    // accent is one character, never cut.
    auto accented = sharedDisk("U", "Каталог");
    accented.projects = {project("1", "2024-05-0e\u0301 08:00")};
    EXPECT_EQ(comparisonLine({"U", never, accented}), "по каталогу · сверено 2024-05-0e\u0301");
    EXPECT_EQ(comparisonLine({"U", never, accented}), "по каталогу · сверено " + *lastVerifiedDay(accented));
    never.lastScanCompletedAt = kReferenceDate + seconds(0);
    EXPECT_EQ(comparisonLine({"U", never, catalog}).rfind("сверено ", 0), 0u);
    EXPECT_NE(comparisonLine({"U", never, catalog}), "сверено —");
}

TEST(DisksDerivations, CardHeaderContentsAndEditor) {
    std::set<std::string> mounted = {"U"};
    std::map<MediaTrack, DestinationProfile> profiles = {{MediaTrack::photo, profile(MediaTrack::photo, "U")}};
    std::map<std::string, std::string> drafts, notices, mountPaths = {{"U", "/media/u/NOW"}};
    std::map<std::string, VolumeSpace> spaces = {{"U", {100, 1000}}};
    CompanyDiskCardInputs in;
    in.mountedVolumeUUIDs = &mounted;
    in.profiles = &profiles;
    in.stickerDrafts = &drafts;
    in.notices = &notices;
    in.spaces = &spaces;
    in.mountPaths = &mountPaths;

    auto volume = localDisk("U", "Архив", "7 photo");
    volume.filesystem = "exfat (FAT64)";
    auto card = cardOf(in, {"U", volume, {}});
    EXPECT_EQ(card.number, "07");
    EXPECT_EQ(card.suffix, "photo");
    EXPECT_EQ(card.name, "Архив");
    EXPECT_EQ(card.writeChip, "сюда пишем фото");
    EXPECT_TRUE(card.connected);
    ASSERT_TRUE(card.occupancy);
    EXPECT_TRUE(card.occupancy->low);
    EXPECT_EQ(card.contents, (std::array<bool, 3>{true, false, false}));
    EXPECT_EQ(card.contentNote, "");  // connected: no insert hint
    EXPECT_TRUE(card.exfat);
    EXPECT_TRUE(card.hasSticker);
    EXPECT_EQ(card.numberField, "07");
    EXPECT_EQ(card.contentsField, "photo");
    EXPECT_FALSE(card.saveEnabled);
    EXPECT_EQ(card.openPath, "/media/u/NOW");  // where it is mounted now, not where it was scanned

    // A draft that differs enables the save; the switches keep the stored sticker.
    drafts["U"] = "07 photo+video";
    card = cardOf(in, {"U", volume, {}});
    EXPECT_TRUE(card.saveEnabled);
    EXPECT_EQ(card.contents, (std::array<bool, 3>{true, false, false}));
    EXPECT_EQ(card.contentsField, "photo+video");

    // Disconnected: no occupancy, no open button, the insert hint unless a notice is shown.
    mounted.clear();
    card = cardOf(in, {"U", volume, {}});
    EXPECT_FALSE(card.connected);
    EXPECT_FALSE(card.occupancy);
    EXPECT_EQ(card.openPath, "");
    EXPECT_EQ(card.contentNote, "Вставьте диск — включённое начнёт писаться само.");
    EXPECT_EQ(card.contentNoteColor, "textTertiary");
    notices["U"] = "Не сохранилось: диск занят";
    card = cardOf(in, {"U", volume, {}});
    EXPECT_EQ(card.contentNote, "Не сохранилось: диск занят");
    EXPECT_EQ(card.contentNoteColor, "textSecondary");
    notices.clear();
    volume.stickerNumber = "7";
    EXPECT_EQ(cardOf(in, {"U", volume, {}}).contentNote, "");  // all switches off

    // A disk the catalog alone knows: no editor, no occupancy even when mounted; its catalog
    // sticker drives the switches; no sticker number: "—".
    mounted.insert("C");
    spaces["C"] = {500, 1000};
    auto catalogOnly = sharedDisk("C", "Каталог", "video finals");
    catalogOnly.filesystem = "APFS";
    card = cardOf(in, {"C", {}, catalogOnly});
    EXPECT_EQ(card.number, "—");
    EXPECT_EQ(card.suffix, "video finals");
    EXPECT_FALSE(card.hasSticker);
    EXPECT_FALSE(card.occupancy);
    EXPECT_FALSE(card.exfat);
    EXPECT_EQ(card.contents, (std::array<bool, 3>{false, true, true}));
    // A stored sticker that is absent: save is enabled only by a non-empty draft.
    auto bare = localDisk("B", "Голый");
    EXPECT_FALSE(cardOf(in, {"B", bare, {}}).saveEnabled);
    drafts["B"] = "03";
    EXPECT_TRUE(cardOf(in, {"B", bare, {}}).saveEnabled);
}

TEST(DisksDerivations, StickerFieldEdits) {
    struct Case {
        std::string draft;
        std::string edited;
        bool numberField;
        std::string next;
        std::string numberShown;
        std::string contentsShown;
    };
    const std::vector<Case> cases = {
        {"12 video", "3", true, "03 video", "03", "video"},
        {"12 video", "4x", true, "04 video", "04", "video"},
        {"12 video", "abc", true, "abc video", "", "abc video"},
        {"12 video", "123", true, "123 video", "123", "video"},
        {"", "", true, "", "", ""},
        {"05 photo", "photo+video", false, "05 photo+video", "05", "photo+video"},
        {"05 photo", "", false, "05", "05", ""},
        {"", "video", false, "video", "", "video"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draft + " ← " + c.edited);
        const std::string next =
            c.numberField ? draftAfterNumberEdit(c.draft, c.edited) : draftAfterContentsEdit(c.draft, c.edited);
        EXPECT_EQ(next, c.next);
        EXPECT_EQ(stickerNumberField(next), c.numberShown);
        EXPECT_EQ(stickerContentsField(next), c.contentsShown);
    }
    // The card's draft: the disk's entry of the drafts, else the stored sticker, else "".
    std::map<std::string, std::string> drafts = {{"U", "09"}};
    CompanyDiskCardInputs in;
    in.stickerDrafts = &drafts;
    EXPECT_EQ(cardOf(in, {"U", localDisk("U", "x", "12"), {}}).draft, "09");
    EXPECT_EQ(cardOf(in, {"V", localDisk("V", "x", "12"), {}}).draft, "12");
    EXPECT_EQ(cardOf(in, {"V", localDisk("V", "x"), {}}).draft, "");
}

// ---- Retired rows --------------------------------------------------------------------------

TEST(DisksDerivations, RetiredRows) {
    auto replaced = localDisk("R", "Старый");
    replaced.presentFiles = 12'345;
    replaced.presentBytes = 2'000'000;
    struct Case {
        const char* label;
        CompanyDisk disk;
        std::string title, state;
        bool canRetire;
        std::string counts;
    };
    const std::vector<Case> cases = {
        {"retired in the catalog and replaced", {"R", replaced, sharedDisk("R", "x", std::nullopt, true)}, "Старый",
         "выведен из обращения", false, ""},
        {"replaced, catalog only", {"R", {}, sharedDisk("R", "Каталожный")}, "Каталожный",
         "заменён · записи сохранены на случай восстановления", false, ""},
        {"replaced, local", {"R", replaced, {}}, "Старый", "заменён · записи сохранены на случай восстановления", true,
         "12\u00a0345 файлов · 2 МБ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto row = retiredDiskRow(c.disk);
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.state, c.state);
        EXPECT_EQ(row.canRetire, c.canRetire);
        EXPECT_EQ(row.counts, c.counts);
    }
}

}  // namespace
}  // namespace vandrel
