// What the archive disks' catalog card decides from plain values: the header by the two
// flags; the automatic-check line before any check (the model's real pace) and after one,
// with and without its summary (TZ=UTC, the C locale: Russian short time); the bars and
// lines of both checks per phase, totals 0 and examined above the total; the result line;
// the disk row's texts with and without a sticker; the disk rows' kept order; the folder
// search's matches.
#include "ui/sections/LocalArchiveCatalogDerivations.h"

#include "support/ByteCountFormat.h"
#include "support/Time.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace {

// The first flag is the full scan, the second the quick check. The full scan wins when both are
// set, so the order in which the flags are tested matters.
TEST(LocalArchiveCatalogTest, HeaderByTheTwoFlags) {
    EXPECT_EQ(catalogCheckHeader(false, false), CatalogCheckHeader::idle);
    EXPECT_EQ(catalogCheckHeader(false, true), CatalogCheckHeader::quick);
    EXPECT_EQ(catalogCheckHeader(true, false), CatalogCheckHeader::full);
    EXPECT_EQ(catalogCheckHeader(true, true), CatalogCheckHeader::full) << "a full scan hides the check buttons";
}

// The time of the last check decides which line appears, and the summary only fills in its counts.
// Seconds are dropped: 09:05:41 reads 09:05.
TEST(LocalArchiveCatalogTest, AutomaticCheckLine) {
    // 2026-12-16 09:05:41 UTC.
    const SystemTime at = SystemTime(std::chrono::seconds(1797411941));
    // The count of missing files is left at its default, which is why the line says 0 отсутствует
    // between 12 checked and 1 changed. The offline count is given a value of its own, 7, so that
    // it would be noticed if it slipped into the text.
    LocalArchiveRevalidationSummary summary;
    summary.checkedFiles = 12;
    summary.changedFiles = 1;
    summary.offlineVolumeFiles = 7;  // not shown
    // The first case passes a summary without a time and must still get the text for no check yet.
    // The last passes a time without a summary and gets zeros in place of the counts.
    const struct {
        const char* what;
        std::optional<SystemTime> at;
        std::optional<LocalArchiveRevalidationSummary> summary;
        const char* line;
    } cases[] = {
        {"no check yet: the model's real pace", std::nullopt, summary,
         "Автопроверка включена: ранее проверенные файлы сверяются раз в 10 минут, а пока в очереди есть "
         "незавершённые проекты — раз в сутки; активные .partial игнорируются."},
        {"a check with its summary", at, summary,
         "Автопроверка 09:05: 12 проверено, 0 отсутствует, 1 изменено. Активная загрузка не останавливается."},
        {"a check without a summary", at, std::nullopt,
         "Автопроверка 09:05: 0 проверено, 0 отсутствует, 0 изменено. Активная загрузка не останавливается."},
    };
    for (const auto& c : cases) EXPECT_EQ(autoCheckLine(c.at, c.summary), c.line) << c.what;
    // Repeats the no-check case with the summary absent too, and pins the wording separately from
    // the full text: 600 s is the 10 minutes named in the line.
    EXPECT_EQ(autoCheckLine(std::nullopt, std::nullopt).find("раз в минуту"), std::string::npos)
        << "the pace of the passes is every 600 s, not every minute";
}

// Bar and line treat odd figures differently: the bar is clamped to what can be drawn, the line
// prints the figures as they came. With 12 examined of 10 the bar stands at 10 of 10 and the text
// still says 12 из 10.
TEST(LocalArchiveCatalogTest, QuickCheckBarAndLine) {
    // A bar is written as {has a value, value, total}. A total of 0 becomes 1 in the bar alone,
    // which gives an empty bar with a valid range, and -1 examined is raised to 0.
    const struct {
        const char* what;
        std::int64_t examined, total, matched;
        CatalogProgressBar bar;
        const char* line;
    } cases[] = {
        {"under way", 3, 10, 2, {true, 3, 10}, "Быстрая проверка: 3 из 10 • найдено в каталоге 2"},
        {"total 0: a bar of 1", 0, 0, 0, {true, 0, 1}, "Быстрая проверка: 0 из 0 • найдено в каталоге 0"},
        {"examined above the total: clamped", 12, 10, 10, {true, 10, 10},
         "Быстрая проверка: 12 из 10 • найдено в каталоге 10"},
        {"negative examined: clamped to 0", -1, 4, 0, {true, 0, 4}, "Быстрая проверка: -1 из 4 • найдено в каталоге 0"},
    };
    for (const auto& c : cases) {
        LocalArchiveQuickCheckProgress p;
        p.examinedFiles = c.examined;
        p.totalFiles = c.total;
        p.matchedFiles = c.matched;
        EXPECT_EQ(quickCheckBar(p), c.bar) << c.what;
        EXPECT_EQ(quickCheckLine(p), c.line) << c.what;
    }
}

// Only hashing with a total above 0 has a measurable bar. The other phases stay indeterminate even
// at 10 of 10, so the phase has to be looked at before the figures.
TEST(LocalArchiveCatalogTest, FullScanBarPerPhase) {
    using Phase = LocalArchiveScanProgress::Phase;
    // The default bar is the indeterminate one, so changing the defaults of the type changes what
    // five of these cases expect.
    const CatalogProgressBar indeterminate{};
    // Hashing with total 0 is indeterminate here, unlike the quick check, which draws 0 of 1 for
    // the same figures. Processed above the total is clamped in the same way in both: 11 of 10
    // gives 10 of 10.
    const struct {
        const char* what;
        Phase phase;
        std::int64_t processed, total;
        CatalogProgressBar bar;
    } cases[] = {
        {"indexing", Phase::indexing, 5, 10, indeterminate},
        {"hashing", Phase::hashing, 4, 10, {true, 4, 10}},
        {"hashing with total 0", Phase::hashing, 0, 0, indeterminate},
        {"hashing, processed above the total", Phase::hashing, 11, 10, {true, 10, 10}},
        {"content indexing", Phase::contentIndexing, 4, 10, indeterminate},
        {"repairing the queue", Phase::repairingQueue, 10, 10, indeterminate},
        {"completed", Phase::completed, 10, 10, indeterminate},
    };
    for (const auto& c : cases) {
        LocalArchiveScanProgress p;
        p.phase = c.phase;
        p.processedCloudFiles = c.processed;
        p.totalCloudFiles = c.total;
        EXPECT_EQ(fullScanBar(p), c.bar) << c.what;
    }
}

// The expected size comes from the shared byte formatter, so this test fixes the order and wording
// of the line and leaves the look of the size to the formatter.
TEST(LocalArchiveCatalogTest, FullScanCountsAndResultLines) {
    LocalArchiveScanProgress p;
    p.discoveredFiles = 1200;
    p.discoveredBytes = 5'000'000'000;
    p.matchedCloudFiles = 37;
    p.hashedFiles = 8;
    EXPECT_EQ(fullScanCountsLine(p), "1200 файлов • " + formatByteCountAtLeastZero(5'000'000'000) +
                                         " • 37 совпадений • 8 новых хешей");
    // A scan that has found nothing yet still gets the full line with zeros, not an empty text.
    EXPECT_EQ(fullScanCountsLine(LocalArchiveScanProgress{}),
              "0 файлов • " + formatByteCountAtLeastZero(0) + " • 0 совпадений • 0 новых хешей");

    // The counts are printed as bare digits, 1500 without a thousands separator, and 0 remaining
    // does not switch to another sentence.
    LocalArchiveReconciliationSummary summary;
    summary.matchedCloudFiles = 1500;
    summary.remainingCloudFiles = 0;
    EXPECT_EQ(catalogResultLine(summary), "Повторная загрузка предотвращена для 1500 файлов; осталось скачать 0.");
}

// One volume serves all the cases and only its sticker changes, so the repeated checks of the
// mount and count lines show that the sticker affects the title alone.
TEST(LocalArchiveCatalogTest, DiskRowTexts) {
    ArchiveVolumeSnapshot volume;
    volume.volumeUUID = "U1";
    // Markup and a bar character in the name: the title must carry them as typed, after the
    // sticker or without it.
    volume.displayName = "Archive <b>|A</b>";
    volume.mountPath = "/media/u/Archive A";
    volume.filesystem = "ext4";
    volume.presentFiles = 42;
    volume.presentBytes = 3'000'000;
    volume.matchedCloudFiles = 40;
    // The sticker's number is padded to two digits, 7 to 07, and words after it become a part of
    // their own: "12 photo" gives "12 · photo" before the name.
    const struct {
        const char* what;
        std::optional<std::string> sticker;
        const char* title;
    } cases[] = {
        {"no sticker", std::nullopt, "Archive <b>|A</b>"},
        {"a number", std::string("7"), "07 · Archive <b>|A</b>"},
        {"a number and words", std::string("12 photo"), "12 · photo · Archive <b>|A</b>"},
    };
    for (const auto& c : cases) {
        volume.stickerNumber = c.sticker;
        // The second argument is the text being edited for the sticker; it must come back
        // unchanged in every case and stay out of the title.
        const ArchiveDiskLook look = archiveDiskLook(volume, "draft");
        EXPECT_EQ(look.title, c.title) << c.what;
        EXPECT_EQ(look.mountLine, "/media/u/Archive A • ext4") << c.what;
        EXPECT_EQ(look.mountPath, "/media/u/Archive A") << c.what;
        EXPECT_EQ(look.countsLine, "42 файлов • " + formatByteCountAtLeastZero(3'000'000) +
                                       " • 40 файлов сопоставлено с Dropbox")
            << c.what;
        EXPECT_EQ(look.draft, "draft") << c.what;
    }
}

// The result holds indexes into the current list, not into the shown one. For shown B, A, C and
// current C, B, A, the disk B is at 1, A at 2 and C at 0, hence {1, 2, 0}, and the rows stay where
// they were.
TEST(LocalArchiveCatalogTest, DiskRowsKeepTheirOrder) {
    using Ids = std::vector<std::string>;
    // Disks already shown come first in their old order, then the new ones in the order of the
    // current list: with A shown and N, A, M current, A gives 1, then N and M give 0 and 2. A
    // shown disk missing from the current list is passed over, so the indexes stay valid.
    const struct {
        const char* what;
        Ids shown, current;
        std::vector<std::size_t> order;
    } cases[] = {
        {"first publish: the model's order", {}, {"B", "A", "C"}, {0, 1, 2}},
        {"a sticker saved on C: C stays last", {"B", "A", "C"}, {"C", "B", "A"}, {1, 2, 0}},
        {"a new disk follows the ones shown", {"B", "A"}, {"N", "A", "B"}, {2, 1, 0}},
        {"two new disks in the model's order", {"A"}, {"N", "A", "M"}, {1, 0, 2}},
        {"a disk gone leaves", {"B", "A", "C"}, {"C", "A"}, {1, 0}},
        {"nothing listed", {"A"}, {}, {}},
    };
    for (const auto& row : cases)
        EXPECT_EQ(keptDiskOrder(row.shown, row.current), row.order) << row.what;
}

TEST(LocalArchiveCatalogTest, FolderSearch) {
    // Builds a folder with a fixed count and size and turns it into the look the search works on.
    // The disk's name doubles as its UUID, which keeps the table short.
    const auto folder = [](std::string name, std::optional<std::string> sticker, std::string disk, std::string root) {
        ArchiveFolderSnapshot f;
        f.volumeUUID = disk;
        f.volumeDisplayName = disk;
        f.stickerNumber = std::move(sticker);
        f.rootPath = std::move(root);
        f.folderName = std::move(name);
        f.fileCount = 3;
        f.totalBytes = 2048;
        return archiveFolderLook(f);
    };
    // The position in this list is the number used in the expected results. Folders 0 and 1 share
    // a disk, folder 2 has no sticker, and 0 and 3 end in the same root folder on different disks,
    // so each searched field has matches the others do not explain.
    const std::vector<ArchiveFolderLook> looks = {
        folder("2025-11-23 анна & максим", std::string("7"), "Archive A", "/media/u/A/RAW video"),
        folder("Свадьба Андрея", std::string("7"), "Archive A", "/media/u/A/RAW photo"),
        folder("Нина и Сергей", std::nullopt, "Archive B", "/media/u/B/Клиенты 2024"),
        // "й" decomposed (и + U+0306).
        folder("Юрии\u0306 и Ольга", std::string("12"), "Archive C", "/media/u/C/RAW video"),
    };
    EXPECT_EQ(looks[0].countsLine, "3 файлов · " + formatByteCountAtLeastZero(2048));
    EXPECT_EQ(looks[0].diskTitle, "07 · Archive A");
    // The search covers the folder name, the disk title and the root path. The disk is matched by
    // its title as displayed: the sticker is stored as "7" yet "07" finds it, as does "07 ·
    // archive a" across the separator. Composed and decomposed й must compare equal.
    const struct {
        const char* what;
        std::string query;
        std::vector<int> found;
    } cases[] = {
        {"empty: all", "", {0, 1, 2, 3}},
        {"spaces, a tab and a no-break space: all", " \t\u00a0 ", {0, 1, 2, 3}},
        {"an upper-case query finds a lower-case name", "АННА", {0}},
        {"trimmed before comparing", "  максим\n", {0}},
        {"an NFC й finds an NFD one", "Юрий", {3}},
        {"an NFD й finds itself", "юрии\u0306", {3}},
        {"a sticker title lists its disk's folders", "07", {0, 1}},
        {"the whole disk title", "07 · archive a", {0, 1}},
        {"a root path substring", "raw video", {0, 3}},
        {"a root path's Cyrillic folder", "клиенты", {2}},
        {"none", "Лиссабон", {}},
        {"markup as typed", "<b>", {}},
    };
    for (const auto& c : cases) {
        // The query is trimmed and prepared once, then compared with every folder; the matcher is
        // given this prepared text, not the typed one. A query of nothing but spaces becomes one
        // that matches all folders.
        const std::string prepared = folderSearchQuery(c.query);
        std::vector<int> found;
        for (std::size_t i = 0; i < looks.size(); ++i)
            if (folderMatches(looks[i], prepared)) found.push_back(static_cast<int>(i));
        EXPECT_EQ(found, c.found) << c.what;
    }
}

}  // namespace
}  // namespace vandrel
