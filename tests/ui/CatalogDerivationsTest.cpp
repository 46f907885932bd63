// The catalog screens' decisions over plain values: the sign-in phases, the connection header,
// the content choice, the company disk list (merge, hiding, order, sticker numbers), the
// cross-disk warning, the rename block and plan, the shared cards and volume sections, the
// search's shared matches and hit rows, and the duplicate copies. Exact texts; counts
// grouped under ru_RU (the test runs with LC_ALL=C).
#include "ui/screens/CatalogDerivations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vandrel {
namespace {

using std::chrono::seconds;

// Builds a record from this computer's own catalog. The scan time stays unset unless `scanned` is
// true, because a disk counts as indexed through either present files or a finished scan, and the
// tests need to set each one without the other.
ArchiveVolumeSnapshot local(std::string uuid, std::string name, std::optional<std::string> sticker = std::nullopt,
                            std::int64_t presentFiles = 0, bool scanned = false) {
    ArchiveVolumeSnapshot v;
    v.volumeUUID = std::move(uuid);
    v.displayName = std::move(name);
    v.stickerNumber = std::move(sticker);
    v.presentFiles = presentFiles;
    if (scanned) v.lastScanCompletedAt = kReferenceDate + seconds(86'400);
    return v;
}

// Builds a record from the company catalog. Its projects all carry the same verification time, so
// a card made from it reads "сверено 2024-05-01" until a test overwrites verifiedAt.
SharedCatalogVolume shared(std::string uuid, std::string name, std::optional<std::string> sticker = std::nullopt,
                           std::vector<std::string> projects = {}, bool retired = false) {
    SharedCatalogVolume s;
    s.volumeUUID = std::move(uuid);
    s.displayName = std::move(name);
    s.stickerNumber = std::move(sticker);
    s.retired = retired;
    for (auto& p : projects) s.projects.push_back({p, "Archive/" + p, "3", "100", "2024-05-01T10:00:00Z"});
    return s;
}

// Reduces a disk list to its ids, so that a single comparison checks both which disks survived
// hiding and the order they came out in.
std::vector<std::string> ids(const std::vector<CatalogDisk>& disks) {
    std::vector<std::string> out;
    for (const auto& d : disks) out.push_back(d.id);
    return out;
}

// In these rows the bypass is offered when the server is unavailable or a message is set, even an
// empty one, so an absent message and an empty one must stay distinct in the inputs. Being busy is
// what disables the buttons and changes the label; waiting leaves both as they were.
TEST(CatalogSignIn, PhasesLabelsAndTheBypassOffer) {
    struct Case {
        const char* name;
        SignInInputs in;
        bool banner, waiting, enabled, bypass;
        const char* label;
    };
    const std::vector<Case> cases = {
        {"fresh start", {}, false, false, true, false, "Подключить к каталогу…"},
        {"server unavailable, no message", {.serverUnavailable = true}, true, false, true, true,
         "Подключить к каталогу…"},
        {"busy", {.busy = true}, false, false, false, false, "Подключаем…"},
        {"waiting with a message", {.waiting = true, .message = "В браузере подтвердите код ABCD-1234."}, false, true,
         true, true, "Подключить к каталогу…"},
        {"waiting, unavailable", {.serverUnavailable = true, .waiting = true}, true, true, true, true,
         "Подключить к каталогу…"},
        {"empty message still offers the bypass", {.message = ""}, false, false, true, true, "Подключить к каталогу…"},
    };
    for (const auto& c : cases) {
        // Host, version and build are the same for all rows, so they are filled in on a copy here
        // and the table holds only what varies.
        SignInInputs in = c.in;
        in.serverHost = "catalog.example";
        in.appVersion = "1.2";
        in.appBuild = "42";
        const SignInView view = signInView(in);
        EXPECT_EQ(view.bannerDetail.has_value(), c.banner) << c.name;
        EXPECT_EQ(view.waiting, c.waiting) << c.name;
        EXPECT_EQ(view.buttonsEnabled, c.enabled) << c.name;
        EXPECT_EQ(view.bypassOffered, c.bypass) << c.name;
        EXPECT_EQ(view.connectLabel, c.label) << c.name;
        // The view turns an absent message into an empty string. Its text therefore cannot tell
        // "no message" from "empty message"; bypassOffered is what still shows the difference.
        EXPECT_EQ(view.message, in.message.value_or("")) << c.name;
        EXPECT_EQ(view.versionText, "Версия 1.2 · сборка 42");
    }
    // The loop above only asks whether a banner exists. This checks its wording, including that
    // the host from the inputs is named in it.
    EXPECT_EQ(*signInView({.serverUnavailable = true, .serverHost = "catalog.example"}).bannerDetail,
              "По адресу catalog.example отвечает другой сервис. Подключить устройство не получится, пока сервер не "
              "ответит.");
}

// A missing catalog name falls back to a built-in one, and a missing account is said in words
// while the tooltip stays empty. When disconnected, the detail drops the name and account even
// though both are passed, and says instead that the list dates from the last sync.
TEST(CatalogFrame, HeaderAndContent) {
    const CatalogHeader absent = catalogHeader(true, std::nullopt, std::nullopt);
    EXPECT_EQ(absent.detail, "Quorvex Moments · общий каталог · аккаунт не назван сервером");
    EXPECT_EQ(absent.tooltip, "");
    EXPECT_EQ(absent.dotColor, "success");
    EXPECT_EQ(absent.status, "Подключён");
    const CatalogHeader named = catalogHeader(true, "Студия", "anna@studio");
    EXPECT_EQ(named.detail, "Студия · общий каталог · аккаунт anna@studio");
    EXPECT_EQ(named.tooltip, "anna@studio");
    const CatalogHeader off = catalogHeader(false, "Студия", "anna@studio");
    EXPECT_EQ(off.status, "Не подключён");
    EXPECT_EQ(off.statusColor, "warning");
    EXPECT_EQ(off.detail, "список дисков ниже — по последней синхронизации, свежее не сверялось");
    EXPECT_FALSE(off.detailEmphasized);

    struct Case {
        bool noDisks;
        const char* query;
        CatalogContent content;
    };
    // Having no disks wins even over a query long enough to search. Otherwise results need two
    // characters after the surrounding blanks are trimmed: " ё\t" leaves one and keeps the list,
    // "\tab " leaves two and searches. Characters are counted as graphemes, so "е" plus a
    // combining diaeresis is one, although it is two code points.
    for (const Case& c : std::vector<Case>{{true, "фото", CatalogContent::empty},
                                           {false, "", CatalogContent::list},
                                           {false, "   ", CatalogContent::list},
                                           {false, " ё\t", CatalogContent::list},
                                           {false, "\u0435\u0308", CatalogContent::list},  // one grapheme
                                           {false, "ёж", CatalogContent::results},
                                           {false, "\tab ", CatalogContent::results}}) {
        EXPECT_EQ(catalogContent(c.noDisks, c.query), c.content) << c.query;
    }
}

TEST(CatalogDisks, StickerPrefixes) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> number;
    };
    // The number is read from the leading ASCII digits after optional blanks, and reading stops at
    // the first other character: "07 фото" gives 7 and "12a" gives 12. Twenty nines do not fit in
    // 64 bits, and such a sticker has no number at all rather than a clamped or wrapped one.
    for (const Case& c : std::vector<Case>{{"07 фото", 7},
                                           {" 12", 12},
                                           {"12a", 12},
                                           {"a12", std::nullopt},
                                           {"", std::nullopt},
                                           {"\t05\t", 5},
                                           {"\u0660\u0665", std::nullopt},  // Arabic-Indic digits
                                           {"99999999999999999999", std::nullopt}}) {
        EXPECT_EQ(stickerPrefixNumber(c.text), c.number) << c.text;
    }
}

TEST(CatalogDisks, MergeHideAndOrder) {
    const std::vector<ArchiveVolumeSnapshot> locals = {
        local("U-B", "Bravo"),
        local("U-10", "Ten", "10"),
        local("U-MOUNTED", "Zulu"),
        local("U-2", "Two", "2"),
        local("U-a", "alpha"),
        local("U-SHAREDNUM", "Shared number"),
        local("U-RETIRED", "Retired here", std::nullopt, 5, true),
        local("U-B", "Bravo again"),  // a later record replaces the earlier one
    };
    // U-SHAREDNUM has its sticker only on this side, so it can be ordered by number only if the
    // two records are merged by UUID. U-RETIRED is both retired here and in the replaced set
    // below, which makes it the case that could be counted twice.
    const std::vector<SharedCatalogVolume> shareds = {
        shared("U-SHAREDNUM", "Shared number", "05"),
        shared("U-RETIRED", "Retired", std::nullopt, {}, true),
        shared("U-ONLY", "Only shared", "1"),
        shared("U-REPL", "Replaced", "3"),
    };
    const std::set<std::string> replaced = {"U-REPL", "U-RETIRED", "U-GONE"};
    const std::set<std::string> mounted = {"U-MOUNTED"};
    const CatalogDiskInputs in{locals, shareds, &replaced, &mounted};
    const auto disks = catalogDisks(in);
    // The mounted disk leads although it has no sticker. Numbered disks follow by value, 1, 2, 5,
    // 10, so "2" comes before "10", which a text comparison would reverse. Disks without a number
    // come last by name, with "alpha" before "Bravo", so upper case does not sort ahead of lower
    // case.
    EXPECT_EQ(ids(disks), (std::vector<std::string>{"U-MOUNTED", "U-ONLY", "U-2", "U-SHAREDNUM", "U-10", "U-a",
                                                    "U-B"}));
    EXPECT_EQ(disks.back().local->displayName, "Bravo again");
    // Ordered without a mounted set, then reordered for one: the same as ordered with it.
    const auto unmounted = catalogDisks({locals, shareds, &replaced, nullptr});
    EXPECT_EQ(ids(mountedFirst(unmounted, &mounted)), ids(disks));
    // The sets cover nothing mounted, two mounted disks together with a UUID that no disk has, and
    // one disk from the unnumbered tail. For each, moving the mounted disks forward must give the
    // same order as building the list again, or the screen would depend on which path produced it.
    for (const std::set<std::string>& other : {std::set<std::string>{}, {"U-10", "U-B", "U-GONE"}, {"U-a"}}) {
        EXPECT_EQ(ids(mountedFirst(unmounted, &other)), ids(catalogDisks({locals, shareds, &replaced, &other})));
    }
    // Index 3 is U-SHAREDNUM, which has a record on both sides. The asserts stop the test if
    // either is missing, since the number 5 below comes from the shared record's "05" while the
    // local one has no sticker.
    ASSERT_NE(disks[3].local, nullptr);
    ASSERT_NE(disks[3].shared, nullptr);
    EXPECT_EQ(diskStickerNumber(disks[3]), 5);
    // U-ONLY is known only to the company catalog, so its local pointer is null. Code that walks
    // the merged list has to check each side before using it.
    EXPECT_EQ(disks[1].local, nullptr);
    // Retired or replaced (counted once), and a replaced UUID no record names.
    EXPECT_EQ(retiredDiskCount(in), 3);
    // Null sets are accepted and mean that nothing is replaced or mounted. The local record of
    // U-RETIRED does not count here: being retired is known from the shared record or the replaced
    // set, not from the local one.
    const std::vector<SharedCatalogVolume> none;
    EXPECT_EQ(retiredDiskCount({locals, none, nullptr, nullptr}), 0);
}

TEST(CatalogDisks, LocalIndexAndHiddenNote) {
    // The records are named variables because a CatalogDisk holds plain pointers to them, so they
    // must outlive it. A disk with no files that was never scanned has no index, while a finished
    // scan that found nothing still counts as one.
    const auto never = local("U", "Disk");
    const auto files = local("U", "Disk", std::nullopt, 3);
    const auto scanned = local("U", "Disk", std::nullopt, 0, true);
    EXPECT_FALSE(hasLocalIndex({"U", &never, nullptr}));
    EXPECT_TRUE(hasLocalIndex({"U", &files, nullptr}));
    EXPECT_TRUE(hasLocalIndex({"U", &scanned, nullptr}));
    // With nothing hidden there is no note at all, rather than one with a zero. The noun and verb
    // follow Russian plural rules: 1 is singular, 3 takes the "few" form, and 11 takes the "many"
    // form although it ends in 1.
    EXPECT_FALSE(hiddenDiskNote(0));
    EXPECT_EQ(*hiddenDiskNote(1), "1 диск выбыл из коробки (заменён или выведен из обращения) — здесь не показываются; "
                                  "их записи хранятся как история.");
    EXPECT_TRUE(hiddenDiskNote(3)->starts_with("3 диска выбыли из коробки"));
    EXPECT_TRUE(hiddenDiskNote(11)->starts_with("11 дисков выбыли из коробки"));
}

TEST(CatalogDisks, CrossDiskWarning) {
    // Puts the same projects on three disks, one of which is passed as replaced, so each project
    // should be reported for Alpha and Beta alone. Numbering from 10 keeps the names at two digits
    // for up to 22 groups, so text order and numeric order agree.
    const auto warning = [](int groups) {
        std::vector<std::string> names;
        for (int i = 0; i < groups; ++i) names.push_back("Съёмка " + std::to_string(10 + i));
        const std::vector<SharedCatalogVolume> volumes = {shared("A", "Alpha", "1", names),
                                                          shared("B", "Beta", "2", names),
                                                          shared("R", "Replaced", "3", names)};
        return crossDiskWarning(volumes, {"R"});
    };
    EXPECT_FALSE(warning(0));
    struct Case {
        int groups;
        const char* noun;
    };
    // The noun depends on the last two digits, not just the last one: 21 is singular like 1 and 22
    // goes with 2, but 11 goes with 5.
    for (const Case& c : std::vector<Case>{{1, "дубликат"},
                                           {2, "дубликата"},
                                           {5, "дубликатов"},
                                           {11, "дубликатов"},
                                           {21, "дубликат"},
                                           {22, "дубликата"}}) {
        EXPECT_EQ(warning(c.groups)->title,
                  "Одна и та же съёмка на нескольких дисках: " + std::to_string(c.groups) + " " + c.noun);
    }
    // Seven groups are one more than the detail lists: six lines are written out and the rest
    // becomes "…и ещё 1". Sticker "1" is padded to "01", and the replaced disk appears in no line.
    EXPECT_EQ(warning(7)->detail,
              "«Съёмка 10» — 01 · Alpha и 02 · Beta\n«Съёмка 11» — 01 · Alpha и 02 · Beta\n"
              "«Съёмка 12» — 01 · Alpha и 02 · Beta\n«Съёмка 13» — 01 · Alpha и 02 · Beta\n"
              "«Съёмка 14» — 01 · Alpha и 02 · Beta\n«Съёмка 15» — 01 · Alpha и 02 · Beta\n…и ещё 1\n"
              "Программа файлы с дисков не удаляет: какой экземпляр оставить, решает менеджер.");
}

TEST(CatalogRenames, BannerAndPlan) {
    // Makes `count` renames, of which the first `pending` still have their folder under the old
    // name. The two numbers are separate because the title counts all renames while the detail
    // counts only the folders left behind.
    const auto renames = [](int count, int pending) {
        std::vector<ProjectRename> out;
        for (int i = 0; i < count; ++i) {
            ProjectRename r;
            r.oldName = "Старое " + std::to_string(i + 1);
            r.newName = "Новое " + std::to_string(i + 1);
            r.folderOnDisk = i < pending ? r.oldName : r.newName;
            out.push_back(r);
        }
        return out;
    };
    const std::string five = "«Старое 1» → «Новое 1»\n«Старое 2» → «Новое 2»\n«Старое 3» → «Новое 3»\n"
                             "«Старое 4» → «Новое 4»\n«Старое 5» → «Новое 5»";
    // Five renames fit without a remainder line, and the sixth below turns into "…и ещё 1". With
    // no pending folder the closing sentence explains how files are recognised; with one or more
    // it gives their number and where new files go.
    EXPECT_EQ(renameBanner(renames(5, 0)).detail,
              five + "\nЗаново ничего не качается: файл узнаётся по содержимому, а не по имени папки.");
    EXPECT_EQ(renameBanner(renames(6, 1)).detail,
              five + "\n…и ещё 1\nЗаново ничего не качается. На дисках 1 папка пока под прежними именами — новые "
                     "файлы кладём туда же, чтобы съёмка не оказалась в двух папках.");
    EXPECT_EQ(renameBanner(renames(6, 1)).title, "Съёмки переименованы: 6");
    // Only the agreement of the noun with the number is of interest here, so a fragment is
    // searched for instead of comparing the whole text: 21 папка, 22 папки, 12 папок.
    EXPECT_NE(renameBanner(renames(21, 21)).detail.find("На дисках 21 папка пока"), std::string::npos);
    EXPECT_NE(renameBanner(renames(22, 22)).detail.find("На дисках 22 папки пока"), std::string::npos);
    EXPECT_NE(renameBanner(renames(12, 12)).detail.find("На дисках 12 папок пока"), std::string::npos);

    // The plan needs the accusative, "1 папку", where the banner above has the nominative "1
    // папка", so the two texts cannot share one set of noun forms. 111 takes the "many" form
    // because it ends in 11.
    EXPECT_EQ(renamePlanSummary(1),
              "Переименуем 1 папку на подключённых дисках. Файлы остаются на месте: меняется только имя папки.");
    EXPECT_TRUE(renamePlanSummary(4).starts_with("Переименуем 4 папки "));
    EXPECT_TRUE(renamePlanSummary(111).starts_with("Переименуем 111 папок "));
    // The plan shows eight steps before it starts to count the rest, unlike the banner with its
    // five, so the two limits have to be changed separately.
    EXPECT_EQ(renamePlanMore(8), "");
    EXPECT_EQ(renamePlanMore(9), "…и ещё 1");
    // The title takes just the last component of each path. The size of -5 checks that a negative
    // byte count is shown as zero instead of with a minus sign.
    DiskFolderRenameStep step{"U", "Archive A", "/media/a/Video/Старое", "/media/a/Video/Новое", 12, -5, {}};
    EXPECT_EQ(renameStepTitle(step), "«Старое» → «Новое»");
    EXPECT_EQ(renameStepDetail(step), "Archive A · 12 · Ноль КБ");
}

TEST(CatalogCards, ProjectSummaryAndLastVerifiedDay) {
    struct Case {
        std::vector<std::string> names;
        const char* summary;
    };
    // A name ending in " · готовое" is counted as finished work and not as a shoot. The shoot
    // count is written even when it is zero, as in "0 съёмок · 3 готовых", while the finished part
    // is left out when there is none.
    for (const Case& c : std::vector<Case>{
             {{}, "0 съёмок"},
             {{"a"}, "1 съёмка"},
             {{"a", "b", "c"}, "3 съёмки"},
             {{"a · готовое", "b · готовое", "c · готовое"}, "0 съёмок · 3 готовых"},
             {{"a · готовое", "b"}, "1 съёмка · 1 готовое"},
         }) {
        EXPECT_EQ(projectSummary(shared("U", "D", std::nullopt, c.names)), c.summary);
    }
    auto volume = shared("U", "D", std::nullopt, {"a", "b"});
    // The day is the latest one among the projects, so April wins over March. A disk without
    // projects has no day, and a value too short to hold a date, such as "2024", is skipped
    // instead of being shown or hiding the valid one. Without a day the card's summary drops the
    // "сверено" part.
    EXPECT_FALSE(lastVerifiedDay(shared("U", "D")));
    volume.projects[0].verifiedAt = "2024-03-01T23:00:00Z";
    volume.projects[1].verifiedAt = "2024-04-02T01:00:00Z";
    EXPECT_EQ(lastVerifiedDay(volume), "2024-04-02");
    volume.projects[1].verifiedAt = "2024";
    EXPECT_EQ(lastVerifiedDay(volume), "2024-03-01");
    EXPECT_EQ(sharedCardLook(volume, false).summary, "2 съёмки · сверено 2024-03-01");
    EXPECT_EQ(sharedCardLook(shared("U", "D"), false).summary, "0 съёмок");
}

TEST(CatalogCards, StatesAndColours) {
    struct Case {
        const char* name;
        bool retired, mounted;
        const char *state, *stateColor, *dot, *symbol, *title;
    };
    // Retired wins over mounted for the state text, the dot and the symbol, but a mounted disk
    // keeps the primary title colour even when it is retired. That title colour is the only
    // difference between the first two rows.
    for (const Case& c : std::vector<Case>{
             {"retired mounted", true, true, "выведен из обращения", "warning", "textTertiary", "textTertiary",
              "textPrimary"},
             {"retired", true, false, "выведен из обращения", "warning", "textTertiary", "textTertiary",
              "textSecondary"},
             {"mounted", false, true, "подключён · файлы на этом компьютере ещё не сверялись", "success", "success",
              "accent", "textPrimary"},
             {"offline", false, false, "не подключён", "textTertiary", "textTertiary", "textSecondary",
              "textSecondary"},
         }) {
        const auto volume = shared("U", "Disk", "7", {"a"}, c.retired);
        const DiskHeaderLook look = sharedCardLook(volume, c.mounted);
        const SharedCardTexts texts = sharedCardTexts(volume);
        // Texts prepared in advance are an optional shortcut: passing them must give a look equal
        // in every compared field to the one built without them, or a cached card would differ
        // from a fresh one.
        EXPECT_EQ(sharedCardLook(volume, c.mounted, &texts), look) << c.name;  // the texts made beforehand
        EXPECT_EQ(look.title, "07 · Disk") << c.name;
        EXPECT_EQ(look.summary, "1 съёмка · сверено 2024-05-01") << c.name;
        EXPECT_EQ(look.state, c.state) << c.name;
        EXPECT_EQ(look.stateColor, c.stateColor) << c.name;
        EXPECT_EQ(look.dotColor, c.dot) << c.name;
        EXPECT_EQ(look.symbolColor, c.symbol) << c.name;
        EXPECT_EQ(look.titleColor, c.title) << c.name;
    }
    auto volume = local("U", "Disk", std::nullopt, 3);
    volume.presentBytes = -1;
    // The second argument is mounted and the third is replaced. When both hold, the state text
    // reports the replacement while the colours still follow the mount. With neither, the date of
    // the catalog is a dash, because this record was never scanned.
    const DiskHeaderLook both = volumeSectionLook(volume, true, true);
    EXPECT_EQ(both.state, "заменён · архивная копия каталога");
    EXPECT_EQ(both.dotColor, "success");
    EXPECT_EQ(both.symbolColor, "accent");
    EXPECT_EQ(both.titleColor, "textPrimary");
    EXPECT_EQ(both.summary, "3 файлов · Ноль КБ");
    EXPECT_EQ(volumeSectionLook(volume, true, false).state, "подключён");
    EXPECT_EQ(volumeSectionLook(volume, false, false).state, "не подключён · каталог от —");
}

TEST(CatalogSearch, RemoteMatchesAndHitRows) {
    const std::vector<ArchiveVolumeSnapshot> locals = {local("INDEXED", "Indexed", "1", 5),
                                                       local("NEVER", "Never scanned", "2")};
    // INDEXED has local files, so its shared project is left out of the remote matches although
    // the name fits. NEVER also has a local record, but with no files and no scan, so the shared
    // list is still what gets searched for it.
    const std::vector<SharedCatalogVolume> shareds = {
        shared("INDEXED", "Indexed", "1", {"Свадьба Ивановых"}),
        shared("NEVER", "Never scanned", "2", {"свадьба в Сочи", "Корпоратив"}),
        shared("ONLY", "Only shared", "3", {"СВАДЬБА", "Выпускной"}),
    };
    const std::set<std::string> none;
    const auto disks = catalogDisks({locals, shareds, &none, &none});
    const auto names = [&](std::string_view query) {
        std::vector<std::string> out;
        for (const auto& m : remoteMatches(disks, query)) out.push_back(m.volume->volumeUUID + ":" + m.project->name);
        return out;
    };
    // The query is trimmed and compared without regard to case, Cyrillic included, and a match may
    // start anywhere in the name. A single letter finds nothing even though it occurs in these
    // names, the same two-character minimum as for the content choice.
    EXPECT_EQ(names("  Свадьба\t"), (std::vector<std::string>{"NEVER:свадьба в Сочи", "ONLY:СВАДЬБА"}));
    EXPECT_TRUE(names("с").empty());
    EXPECT_TRUE(names(" с ").empty());
    EXPECT_EQ(names("ВЫП"), (std::vector<std::string>{"ONLY:Выпускной"}));

    // The place is the folder part of the relative path. A file lying directly in the root has
    // none, so the last component of the root path, "Video", stands in for it below.
    ArchiveCatalogSearchHit hit{"NEVER", "/media/disk/Video", "2024/Свадьба/clip.mov", "clip.mov", false, 1, -3};
    EXPECT_EQ(hitPlace(hit), "2024/Свадьба");
    EXPECT_EQ(hitSizeText(hit), "Ноль КБ");
    EXPECT_EQ(hitChip(hit, locals), "02 · Never scanned");
    hit.relativePath = "clip.mov";
    EXPECT_EQ(hitPlace(hit), "Video");
    hit.volumeUUID = "UNKNOWN";
    // A hit whose disk is not among the local records still gets a chip, showing the bare UUID.
    EXPECT_EQ(hitChip(hit, locals), "UNKNOWN");
    hit.isFolder = true;
    hit.fileCount = 12;
    hit.totalBytes = 1500;
    // Folders show a file count before the size, files only the size. Kilobytes are decimal and
    // rounded, so 1500 bytes become 2 КБ.
    EXPECT_EQ(hitSizeText(hit), "12 файлов · 2 КБ");
}

TEST(CatalogTrees, LevelErrorsAndPaths) {
    // A missing error and the general message about the archive disks both shrink to the short
    // text. A message that already starts with "Каталог недоступен:" is kept whole, so its cause
    // stays visible.
    EXPECT_EQ(localLevelErrorText(std::nullopt), "Каталог недоступен");
    EXPECT_EQ(localLevelErrorText("Каталог архивных дисков недоступен: x"), "Каталог недоступен");
    EXPECT_EQ(localLevelErrorText("Каталог недоступен: database is locked"), "Каталог недоступен: database is locked");
    EXPECT_EQ(lastPathComponent("/media/disk/Video"), "Video");
    EXPECT_EQ(lastPathComponent("/media/disk/Video/"), "Video");
    EXPECT_EQ(lastPathComponent("Video"), "Video");
    EXPECT_EQ(folderCountsText(7, -1), "7 · Ноль КБ");
}

// A, B and C: keeping A is allowed only when B and C are each held whole by A itself. B and C
// covering each other (both trashed when A is kept) does not count: that would lose files.
TEST(CatalogDuplicates, KeepOnlyWhatTheKeptCopyCovers) {
    // `byCopy` maps the path of another copy to how many of this copy's files that one holds.
    // coveredByOthers is the best single figure, not a sum: the same file may be held by several
    // copies, and a sum would count it more than once.
    const auto copy = [](std::string path, std::int64_t files, std::int64_t hashed,
                         std::map<std::string, std::int64_t> byCopy) {
        DuplicateFolderCopy c;
        c.path = std::move(path);
        c.fileCount = files;
        c.totalBytes = files * 1000;
        c.hashedFiles = hashed;
        c.coveredByCopy = std::move(byCopy);
        c.coveredByOthers = 0;
        for (const auto& [other, n] : c.coveredByCopy) c.coveredByOthers = std::max(c.coveredByOthers, n);
        return c;
    };
    DuplicateFolderGroup group;
    group.name = "Свадьба";
    group.copies = {copy("/a/Свадьба", 10, 10, {{"/b/Свадьба", 10}, {"/c/Свадьба", 10}}),
                    copy("/b/Свадьба", 10, 10, {{"/a/Свадьба", 10}, {"/c/Свадьба", 10}}),
                    copy("/c/Свадьба", 10, 10, {{"/b/Свадьба", 10}, {"/a/Свадьба", 4}})};
    // C's files are all in B, but only 4 in A: keeping A (and trashing B and C) would lose 6,
    // although every other copy of A counts as confirmed by hash in some other copy.
    struct Case {
        const char* path;
        bool canKeep;
    };
    // Keeping B passes because A and C each have 10 of 10 files in B, and keeping C passes because
    // A and B each have 10 of 10 in C. The check therefore reads the other copies' maps at the
    // kept path, not the kept copy's own map.
    for (const Case& c : std::vector<Case>{{"/a/Свадьба", false}, {"/b/Свадьба", true}, {"/c/Свадьба", true}}) {
        const auto it = std::find_if(group.copies.begin(), group.copies.end(),
                                     [&](const auto& x) { return x.path == c.path; });
        const DuplicateCopyLook look = duplicateCopyLook(group, *it);
        EXPECT_EQ(look.canKeep, c.canKeep) << c.path;
        EXPECT_EQ(look.keepTooltip, c.canKeep ? "Остальные копии «Свадьба» будут перемещены в Корзину."
                                              : std::string(kDuplicateKeepOnlyRefusedText))
            << c.path;
    }
    const DuplicateCopyLook first = duplicateCopyLook(group, group.copies[0]);
    EXPECT_EQ(first.stats, "10 файлов · 10 КБ · подтверждено хэшем 10 из 10");
    EXPECT_EQ(first.statsColor, "success");
    // An empty copy must not look confirmed: 0 of 0 matches in numbers, yet the colour stays
    // neutral instead of success. Its negative size is again shown as zero.
    DuplicateFolderCopy empty = copy("/d/Свадьба", 0, 0, {});
    empty.totalBytes = -7;
    EXPECT_EQ(duplicateCopyLook(group, empty).stats, "0 файлов · Ноль КБ · подтверждено хэшем 0 из 0");
    EXPECT_EQ(duplicateCopyLook(group, empty).statsColor, "textTertiary");
    EXPECT_EQ(keepConfirmTitle("Свадьба"), "Оставить одну копию «Свадьба»?");
    EXPECT_EQ(keepConfirmMessage("/b/Свадьба"),
              "Останется: /b/Свадьба. Ничего не удаляется безвозвратно — копии перемещаются в Корзину этого диска, "
              "оттуда их можно вернуть.");
}

}  // namespace
}  // namespace vandrel
