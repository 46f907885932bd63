// The settings screen's system cards over plain values: the speed picker's options and
// summary, the launch summary for every combination, the reconciliation line's colour, the
// re-check line, the disk buttons' rule, the storage lines, the eight update states and the
// about texts. Exact texts; dates in Russian under TZ=UTC.
#include "ui/screens/SettingsSystemDerivations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "support/Time.h"

namespace vandrel {
namespace {

// value() throws on text that does not parse, so a mistyped date in a test fails at once instead
// of yielding a wrong time.
SystemTime at(const char* iso) { return parseIso8601(iso).value(); }

// Labels and values are compared as one ordered list, so a reordered, missing or extra option
// fails as well as a changed text.
TEST(SettingsSpeedCard, OptionsInPickerOrderAndSummary) {
    std::vector<std::pair<std::string, std::string>> options;
    for (const auto& o : bandwidthOptions()) options.emplace_back(o.label, o.value);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Без ограничения", "unlimited"}, {"25 Мбит/с", "25"},   {"50 Мбит/с", "50"},
        {"100 Мбит/с", "100"},           {"250 Мбит/с", "250"}, {"500 Мбит/с", "500"},
        {"Своё значение", "custom"},
    };
    EXPECT_EQ(options, expected);
    // The summary only puts "Сейчас: " before the text it is given; numbers and units inside that
    // text pass through untouched, as the next case shows.
    EXPECT_EQ(speedSummary("Без ограничения"), "Сейчас: Без ограничения");
    EXPECT_EQ(speedSummary("Ограничено до 100 Mbps (12,5) MB/s"), "Сейчас: Ограничено до 100 Mbps (12,5) MB/s");
}

// Three switches give eight rows, so the table is complete. The parts keep one order, login,
// resume, awake, whichever of them are on.
TEST(SettingsLaunchCard, SummaryOfEveryCombination) {
    const std::string login = "запуск при входе в систему";
    const std::string resume = "автопродолжение очереди";
    const std::string awake = "не давать компьютеру уснуть при копировании и сканировании";
    const struct {
        bool login, resume, awake;
        std::string text;
    } cases[] = {
        {false, false, false, "Все параметры запуска выключены"},
        {true, false, false, "Включено: " + login},
        {false, true, false, "Включено: " + resume},
        {false, false, true, "Включено: " + awake},
        {true, true, false, "Включено: " + login + ", " + resume},
        {true, false, true, "Включено: " + login + ", " + awake},
        {false, true, true, "Включено: " + resume + ", " + awake},
        {true, true, true, "Включено: " + login + ", " + resume + ", " + awake},
    };
    for (const auto& c : cases) {
        // The flags are streamed so that a failure names the row it came from.
        EXPECT_EQ(launchSummary(c.login, c.resume, c.awake), c.text) << c.login << c.resume << c.awake;
    }
}

// A failed reconciliation is shown in the warning colour, not in the success colour like a
// finished one.
TEST(SettingsMaintenanceCard, ReconciliationLineTellsFailureFromSuccess) {
    // No message means no line at all, not a line with empty text.
    EXPECT_EQ(catalogRestoreLine(std::nullopt), std::nullopt);
    EXPECT_EQ(catalogRestoreLine("Каталог и очередь согласованы: повторно качать нечего."),
              (CatalogRestoreLine{"Каталог и очередь согласованы: повторно качать нечего.", false}));
    // The message is kept whole and only the flag changes. The function receives nothing but text,
    // so failure is recognised by how that text begins; rewording the failure message means
    // changing the recognition with it.
    EXPECT_EQ(catalogRestoreLine("Не удалось восстановить отметки из каталога: диск занят"),
              (CatalogRestoreLine{"Не удалось восстановить отметки из каталога: диск занят", true}));
    // The failure text elsewhere than at the start is an ordinary result.
    EXPECT_EQ(catalogRestoreLine("Итог: Не удалось восстановить отметки из каталога: "),
              (CatalogRestoreLine{"Итог: Не удалось восстановить отметки из каталога: ", false}));
}

TEST(SettingsMaintenanceCard, RecheckLineNeedsBothValues) {
    // The expected text holds a wall-clock time, which matches the UTC input only in this time
    // zone. Asserting it first makes a wrong environment stop here rather than look like a
    // formatting error.
    ASSERT_STREQ(std::getenv("TZ"), "UTC");
    // Every count is different, so two figures swapped in the line would be noticed.
    LocalArchiveRevalidationSummary summary;
    summary.checkedFiles = 1234;
    summary.missingFiles = 2;
    summary.changedFiles = 3;
    summary.offlineVolumeFiles = 40;
    // Set on purpose to a value that the expected text lacks: withheld files are not mentioned in
    // the line.
    summary.withheldFiles = 7;
    const SystemTime when = at("2024-05-01T09:05:00Z");
    EXPECT_EQ(revalidationLine(summary, std::nullopt), std::nullopt);
    EXPECT_EQ(revalidationLine(std::nullopt, when), std::nullopt);
    EXPECT_EQ(revalidationLine(summary, when),
              "Фоновая перепроверка 1 мая 2024, 09:05: проверено 1234, отсутствует 2, изменено 3, "
              "на отключённых дисках 40.");
}

// A row is enabled when its track has a disk and neither a full scan nor a quick check is running.
// With only a photo disk, idle gives photo on and video off; a quick check then turns photo off
// too.
TEST(SettingsMaintenanceCard, DiskButtonsRule) {
    DestinationProfile withDisk;
    withDisk.mediaTrack = MediaTrack::photo;
    // An identity with default contents is enough, because its presence is what counts as a chosen
    // disk.
    withDisk.identity = DestinationIdentity{};
    DestinationProfile withoutDisk;
    // The video profile exists but has no identity, which is a different case from having no
    // profile, checked at the end.
    withoutDisk.mediaTrack = MediaTrack::video;
    const std::map<MediaTrack, DestinationProfile> photoDiskOnly{{MediaTrack::photo, withDisk},
                                                                 {MediaTrack::video, withoutDisk}};
    // The table below points at these maps instead of copying them, so both must be complete
    // before the rows are used and must outlive the loop.
    std::map<MediaTrack, DestinationProfile> both = photoDiskOnly;
    both[MediaTrack::video].identity = DestinationIdentity{};
    const struct {
        const char* what;
        const std::map<MediaTrack, DestinationProfile>* profiles;
        bool scan, quick;
        bool photo, video;
    } cases[] = {
        {"no disk for video", &photoDiskOnly, false, false, true, false},
        {"a quick check disables all", &photoDiskOnly, false, true, false, false},
        {"both disks, idle", &both, false, false, true, true},
        {"both disks, a full scan", &both, true, false, false, false},
        {"both disks, a quick check", &both, false, true, false, false},
    };
    for (const auto& c : cases) {
        // Whole rows are compared, so the labels and the photo-then-video order are checked in
        // each case too.
        EXPECT_EQ(maintenanceTrackRows(*c.profiles, c.scan, c.quick),
                  (std::vector<MaintenanceTrackRow>{{MediaTrack::photo, "Фотоархив", c.photo},
                                                    {MediaTrack::video, "Видеоархив", c.video}}))
            << c.what;
    }
    // No profile at all: both rows disabled, photo first.
    EXPECT_EQ(maintenanceTrackRows({}, false, false),
              (std::vector<MaintenanceTrackRow>{{MediaTrack::photo, "Фотоархив", false},
                                                {MediaTrack::video, "Видеоархив", false}}));
}

// All copies share one path; the tests tell them apart by size and date only.
StorageMaintenance::BackupEntry copy(std::int64_t bytes, const char* modified) {
    return {"/tmp/backups/copy", bytes, at(modified)};
}

TEST(SettingsMaintenanceCard, StorageLines) {
    ASSERT_STREQ(std::getenv("TZ"), "UTC");
    // Without a report every line is in its default, empty state.
    EXPECT_EQ(storageLines(std::nullopt), StorageLines{});

    // Sizes are shown in decimal megabytes with one digit after the comma. The total is database
    // plus write-ahead log plus copies: 12,345,678 + 1,000,000 = 13,345,678, shown as 13,3 МБ.
    // Free space is already inside the database figure and is not added again. Without copies
    // there is neither a copies line nor a button title.
    StorageReport none;
    none.databaseBytes = 12'345'678;
    none.databaseFreeBytes = 2'000'000;
    none.walBytes = 1'000'000;
    EXPECT_EQ(storageLines(none),
              (StorageLines{"База: 12,3 МБ (из них пусто 2 МБ) · копии: Ноль КБ · всего 13,3 МБ", std::nullopt,
                            std::nullopt}));

    // The copies add up to 3,500,000 bytes, which raises the total to 16,845,678, shown as 16,8
    // МБ. The date in the second line is that of the 500,000-byte copy, the earliest of the three.
    StorageReport three = none;
    three.backups = {copy(1'000'000, "2025-01-15T13:30:00Z"), copy(2'000'000, "2024-12-31T23:59:00Z"),
                     copy(500'000, "2024-05-01T09:05:00Z")};
    EXPECT_EQ(storageLines(three),
              (StorageLines{"База: 12,3 МБ (из них пусто 2 МБ) · копии: 3,5 МБ · всего 16,8 МБ",
                            "Копий: 3, самая старая — 1 мая 2024, 09:05. Старше 30 дней удаляются сами; "
                            "остальные — этой кнопкой.",
                            "Удалить копии · 3,5 МБ"}));
}

// A figure below zero (a report read while the database is being replaced) shows as 0, never
// with a minus.
TEST(SettingsMaintenanceCard, FiguresBelowZeroShowAsZero) {
    // The total is summed from the raw figures and only then held at zero. In the first case
    // -12,345,678 + 1,000,000 is still negative, so it reads "Ноль КБ"; clamping the database
    // first would have given 1 МБ. In the last case the database alone shows 1 МБ while the sum,
    // -2,000,000, shows zero.
    const struct {
        const char* what;
        std::int64_t database, free, wal;
        const char* usage;
    } cases[] = {
        {"the database", -12'345'678, 2'000'000, 1'000'000,
         "База: Ноль КБ (из них пусто 2 МБ) · копии: Ноль КБ · всего Ноль КБ"},
        {"its free pages", 12'345'678, -2'000'000, 1'000'000,
         "База: 12,3 МБ (из них пусто Ноль КБ) · копии: Ноль КБ · всего 13,3 МБ"},
        {"the total", 1'000'000, 0, -3'000'000, "База: 1 МБ (из них пусто Ноль КБ) · копии: Ноль КБ · всего Ноль КБ"},
    };
    for (const auto& c : cases) {
        StorageReport report;
        report.databaseBytes = c.database;
        report.databaseFreeBytes = c.free;
        report.walBytes = c.wal;
        EXPECT_EQ(storageLines(report).usage, c.usage) << c.what;
    }
}

TEST(SettingsMaintenanceCard, BackupSumIsClampedAtZeroAndDoesNotWrap) {
    StorageReport report;
    EXPECT_EQ(backupBytes(report), 0);
    report.backups = {copy(-5, "2024-05-01T09:05:00Z")};
    EXPECT_EQ(backupBytes(report), 0);
    // Adding 10 to the largest 64-bit value would overflow, which is undefined for signed
    // integers, so the sum has to stop at the maximum.
    report.backups = {copy(std::numeric_limits<std::int64_t>::max(), "2024-05-01T09:05:00Z"),
                      copy(10, "2024-05-01T09:05:00Z")};
    EXPECT_EQ(backupBytes(report), std::numeric_limits<std::int64_t>::max());
    // A negative entry is a negative count in the sum, not a wrap.
    report.backups = {copy(1'000, "2024-05-01T09:05:00Z"), copy(-400, "2024-05-01T09:05:00Z")};
    // Holding each entry at zero by itself would give 1,000 here; only the finished sum is
    // clamped.
    EXPECT_EQ(backupBytes(report), 600);
}

// Available appears twice, with and without a build number, because the bracketed part of its text
// depends on it. It is also the only state that offers an update: once downloading starts, the
// offer is gone.
TEST(SettingsUpdatesCard, TextOfEachState) {
    UpdateCandidate withBuild{"1.4.0", "https://updates.example/1.4.0", "https://updates.example/p", "00", "Заметки", 57};
    UpdateCandidate withoutBuild = withBuild;
    withoutBuild.build.reset();
    const struct {
        UpdateCheckState state;
        const char* text;
        bool offered;
    } cases[] = {
        {update_check::Idle{}, "Проверка не выполнялась", false},
        {update_check::Checking{}, "Проверяем…", false},
        {update_check::UpToDate{}, "Установлена последняя версия", false},
        {update_check::Available{withBuild}, "Доступна версия 1.4.0 (сборка 57)", true},
        {update_check::Available{withoutBuild}, "Доступна версия 1.4.0", true},
        {update_check::Downloading{"1.4.0"}, "Загружаем 1.4.0…", false},
        {update_check::WaitingForCheckpoint{"1.4.0"}, "Ждём безопасную точку для установки 1.4.0", false},
        {update_check::Installing{"1.4.0"}, "Устанавливаем 1.4.0…", false},
        {update_check::Failed{"Укажите HTTPS URL небольшого update manifest."},
         "Не удалось: Укажите HTTPS URL небольшого update manifest.", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updateStateText(c.state), c.text);
        EXPECT_EQ(offeredUpdate(c.state) != nullptr, c.offered) << c.text;
    }
    // Kept in a named variable so that a pointer into the state would stay valid for both checks.
    const UpdateCheckState offer = update_check::Available{withBuild};
    // Stops the test before the next line could dereference a null pointer.
    ASSERT_NE(offeredUpdate(offer), nullptr);
    EXPECT_EQ(*offeredUpdate(offer), withBuild);
}

TEST(SettingsAboutCard, SummaryAndIdentifier) {
    EXPECT_EQ(aboutSummary("1.2.3", "45"), "Vandrel 1.2.3 · сборка 45");
    EXPECT_EQ(bundleIdentifierLine(std::string("com.example.vandrel")), "Идентификатор: com.example.vandrel");
    EXPECT_EQ(bundleIdentifierLine(std::nullopt), "Идентификатор: —");
    // An empty identifier reads the same as a missing one, so the line does not end in a blank.
    EXPECT_EQ(bundleIdentifierLine(std::string()), "Идентификатор: —");
}

}  // namespace
}  // namespace vandrel
