/*
 * Checks the inventory's progress lines, the calendar rules for retention dates, and the records
 * stored as JSON. Progress texts and step states are derived from the counters and the phase
 * string. The calendar checks work in the process's local time zone, so their fixture sets TZ
 * before dates are built and puts the old value back afterwards. Records are written to JSON text
 * and read back, with absent, unknown and extra keys tried on the way.
 */
#include "model/InventoryRecords.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "support/Json.h"

namespace vandrel {
namespace {

// ---- Inventory texts -------------------------------------------------------------------------

InventoryProgress progress(std::string phase, std::string source, std::int64_t completed, std::int64_t total,
                           std::int64_t found, std::int64_t inSource, std::int64_t warnings) {
    InventoryProgress p;
    p.phase = std::move(phase);
    p.currentSource = std::move(source);
    p.completedSources = completed;
    p.totalSources = total;
    p.discoveredFiles = found;
    p.currentSourceFiles = inSource;
    p.warningCount = warnings;
    return p;
}

// The summary counts finished sources, the detail line names the one in work: with 1 of 3 done it
// says folder 2 of 3, and with 3 of 3 done it stays at 3. A total of 0 reads as preparation. Zero
// counts for the current source and warnings are dropped, but zero files found is still shown. The
// HDD and queue phases replace the detail line with a short form.
TEST(InventoryProgressTexts, SummaryAndDetailLines) {
    struct Case {
        InventoryProgress p;
        std::string summary;
        std::string detail;
    };
    const std::vector<Case> cases{
        {progress("Dropbox · папка", "/Shoots", 0, 0, 0, 0, 0),
         "Dropbox · папка: /Shoots • источники подготовка • найдено файлов: 0",
         "подготовка · сейчас: /Shoots · найдено файлов: 0"},
        {progress("Dropbox · папка", "/Shoots", 1, 3, 1500, 20, 2),
         "Dropbox · папка: /Shoots • источники 1 из 3 • найдено файлов: 1500 • в текущем источнике: 20"
         " • недоступных источников: 2",
         "папка 2 из 3 · сейчас: /Shoots · найдено файлов: 1500 · в текущей папке: 20"},
        {progress("Dropbox", "Dropbox", 3, 3, 12, 0, 0), "Dropbox: Dropbox • источники 3 из 3 • найдено файлов: 12",
         "папка 3 из 3 · найдено файлов: 12"},
        {progress("HDD · быстрая сверка", "Disk A", 3, 3, 12, 0, 0),
         "HDD · быстрая сверка: Disk A • источники 3 из 3 • найдено файлов: 12", "Сверяем: Disk A"},
        {progress("Очередь · предварительный просмотр", "Проекты", 3, 3, 12, 0, 0),
         "Очередь · предварительный просмотр: Проекты • источники 3 из 3 • найдено файлов: 12", "Проекты"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.p.summaryText(), c.summary);
        EXPECT_EQ(c.p.detailText(), c.detail);
    }
}

// The three states stand for Dropbox, HDD and queue, in that order, and come from the phase text
// alone. "Готово" does not finish all of them: after "Готово · Dropbox + HDD" the queue is still
// pending. Rewording a phase can therefore change the steps, and an empty phase counts as the
// first step being active.
TEST(InventoryProgressTexts, StepPhases) {
    using S = InventoryStepPhase;
    const std::vector<std::pair<std::string, std::array<S, 3>>> cases{
        {"Готово · будущая очередь рассчитана", {S::done, S::done, S::done}},
        {"Очередь · предварительный просмотр", {S::done, S::done, S::active}},
        {"Готово · Dropbox + HDD", {S::done, S::done, S::pending}},
        {"HDD · быстрая сверка верхнего уровня", {S::done, S::active, S::pending}},
        {"Dropbox · папка прочитана", {S::active, S::pending, S::pending}},
        {"", {S::active, S::pending, S::pending}},
    };
    for (const auto& [phase, expected] : cases) EXPECT_EQ(inventoryStepPhases(phase), expected) << phase;
}

// ---- Calendar --------------------------------------------------------------------------------

class LocalCalendarTest : public ::testing::Test {
protected:
    // Runs before each test body, so the case tables, which call local(), are built in a known
    // zone.
    void SetUp() override { setZone("Europe/Moscow"); }
    // TZ belongs to the whole process, so it has to be restored for later tests. A variable that
    // was not set is removed again, because an empty TZ is not the same as none.
    void TearDown() override {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    void setZone(const char* zone) {
        // Only the first call saves the old zone. A test that switches to Berlin after SetUp would
        // otherwise save Moscow and restore that. The value is copied into a string because setenv
        // may invalidate the pointer from getenv.
        if (!remembered_) {
            if (const char* tz = std::getenv("TZ")) saved_ = tz;
            remembered_ = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Converts a wall-clock time in the zone set last, so call it after setZone. tm counts years
    // from 1900 and months from 0, and tm_isdst = -1 lets mktime work out whether daylight saving
    // applies.
    static SystemTime local(int year, int month, int day, int hour = 12, int minute = 0) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_isdst = -1;
        return toSystemTime(std::chrono::system_clock::from_time_t(std::mktime(&t)));
    }

private:
    bool remembered_ = false;
    // Empty once remembered_ is true means TZ was not set at the start.
    std::optional<std::string> saved_;
};

// Months are added on the calendar with the time of day kept, and a day the target month lacks
// becomes its last day: 31 January gives 28 February in 2025 and 29 in 2024. Two months from 31
// December 2024 also cross the year. The custom preset has no length, so it yields no date.
TEST_F(LocalCalendarTest, PresetsClampToTheMonthsEnd) {
    using P = ClientReservationDurationPreset;
    struct Case {
        P preset;
        SystemTime start;
        SystemTime expected;
    };
    const std::vector<Case> cases{
        {P::oneMonth, local(2025, 1, 31, 10, 30), local(2025, 2, 28, 10, 30)},
        {P::oneMonth, local(2024, 1, 31, 10, 30), local(2024, 2, 29, 10, 30)},
        {P::twoMonths, local(2024, 12, 31, 9), local(2025, 2, 28, 9)},
        {P::sixMonths, local(2025, 8, 31, 23, 59), local(2026, 2, 28, 23, 59)},
        {P::oneMonth, local(2025, 3, 15), local(2025, 4, 15)},
        {P::sixMonths, local(2025, 7, 1, 0, 0), local(2026, 1, 1, 0, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(retainUntil(c.preset, c.start), c.expected);
    EXPECT_FALSE(retainUntil(P::custom, local(2025, 1, 1)));

    for (P p : kAllClientReservationDurationPresets) EXPECT_EQ(durationPresetFromRaw(rawValue(p)), p);
    EXPECT_EQ(rawValue(P::twoMonths), "2_months");
    EXPECT_FALSE(durationPresetFromRaw("3_months"));
}

// Berlin moves its clocks forward on 30 March, so these 31 days are one hour short. Adding 31
// times 24 hours would give 10:00 on 10 April instead of 9:00.
TEST_F(LocalCalendarTest, PresetsKeepLocalTimeAcrossDaylightSaving) {
    setZone("Europe/Berlin");
    EXPECT_EQ(retainUntil(ClientReservationDurationPreset::oneMonth, local(2025, 3, 10, 9)), local(2025, 4, 10, 9));
}

// Days are counted between dates, not in hours: 23:59 on 9 March is one day overdue at 15:00 on
// the 10th, while midnight on the 10th itself, already past, still reads 0 days. Up to 7 days the
// text says the term is ending; from 8 it says how many remain.
TEST_F(LocalCalendarTest, DeadlineTexts) {
    const SystemTime now = local(2025, 3, 10, 15);
    RetentionReservation r;
    const std::vector<std::pair<std::optional<SystemTime>, std::string>> cases{
        {std::nullopt, "Не хватает даты начала доступа"},
        {local(2025, 3, 10, 0, 0), "Срок заканчивается через 0 дней"},
        {local(2025, 3, 10, 23, 59), "Срок заканчивается через 0 дней"},
        {local(2025, 3, 9, 23, 59), "Срок истёк 1 дней назад — требуется решение"},
        {local(2025, 3, 17, 1), "Срок заканчивается через 7 дней"},
        {local(2025, 3, 18, 0, 1), "Осталось 8 дней"},
        {local(2025, 4, 10), "Осталось 31 дней"},
        {local(2025, 2, 10), "Срок истёк 28 дней назад — требуется решение"},
    };
    for (const auto& [until, expected] : cases) {
        r.retainUntil = until;
        EXPECT_EQ(r.deadlineText(now), expected);
    }
}

// Only 24 hours pass between 23:30 on 29 March and 00:30 on 31 March in Berlin, yet the dates are
// 2 apart; swapping the arguments flips the sign. In Tokyo, 00:30 on 1 January is still 31
// December in UTC, so counting UTC days would give 1 instead of 0.
TEST_F(LocalCalendarTest, WholeDaysIgnoreTimeOfDayAndDaylightSaving) {
    setZone("Europe/Berlin");
    // The night of 30 March 2025 is 23 hours long in Berlin.
    EXPECT_EQ(wholeDaysBetween(local(2025, 3, 29, 23, 30), local(2025, 3, 31, 0, 30)), 2);
    EXPECT_EQ(wholeDaysBetween(local(2025, 3, 31, 0, 30), local(2025, 3, 29, 23, 30)), -2);
    // Days are counted in the local zone, not in UTC.
    setZone("Asia/Tokyo");
    EXPECT_EQ(wholeDaysBetween(local(2025, 1, 1, 0, 30), local(2025, 1, 1, 23, 30)), 0);
}

// ---- JSON and records -------------------------------------------------------------------------

TEST(ProtectedDropboxFolderJson, OptionalKeysAndStrictness) {
    ProtectedDropboxFolder f;
    f.id = "folder-1";
    f.savedPathLower = "/clients/anna";
    f.savedPathDisplay = "/Clients/Anna";
    f.displayName = "Anna";
    // The half second shows that fractions of a date survive the trip through text.
    f.createdAt = fromSecondsSince2001(760'000'000.5);
    const json written = f;
    for (const char* key : {"dropboxID", "observedPathLower", "observedPathDisplay", "lastCheckedAt"})
        EXPECT_FALSE(written.contains(key)) << key;
    // The state was not assigned above, so this also fixes active as the default.
    EXPECT_EQ(written.at("state"), "active");
    EXPECT_EQ(jsonutil::parse(written.dump()).get<ProtectedDropboxFolder>(), f);

    f.dropboxID = "id:x";
    f.observedPathLower = "/moved/anna";
    f.observedPathDisplay = "/Moved/Anna";
    f.state = ProtectedFolderState::reviewRequired;
    f.lastCheckedAt = fromSecondsSince2001(770'000'000);
    const json full = f;
    EXPECT_EQ(full.at("state"), "review_required");
    EXPECT_EQ(jsonutil::parse(full.dump()).get<ProtectedDropboxFolder>(), f);

    json unknownState = full;
    unknownState["state"] = "gone";
    EXPECT_THROW(unknownState.get<ProtectedDropboxFolder>(), std::exception);
    json missing = full;
    missing.erase("savedPathDisplay");
    EXPECT_THROW(missing.get<ProtectedDropboxFolder>(), std::exception);
    // Unknown keys are ignored, unlike an unknown state or an absent required key, both of which
    // throw.
    json extra = full;
    extra["surprise"] = true;
    EXPECT_EQ(extra.get<ProtectedDropboxFolder>(), f);

    // Unequal values may share a hash in principle; this only guards against a hash that ignores
    // the contents.
    EXPECT_NE(std::hash<ProtectedDropboxFolder>{}(f), std::hash<ProtectedDropboxFolder>{}(ProtectedDropboxFolder{}));
}

// The identity is taken from the folder's id, not from its path or the row's number, so it does
// not change when a folder is renamed or shown elsewhere in the tree.
TEST(FolderTreeRecords, IdentityIsTheFolderId) {
    const DropboxFolderTreeRow row{DropboxSourceFolder{"id:1", "A", "/A", "/a"}, 2};
    EXPECT_EQ(row.identity(), "id:1");
    const DropboxFolderPage page{{row.folder}, std::nullopt, false};
    EXPECT_EQ(page, (DropboxFolderPage{{row.folder}, std::nullopt, false}));
    EXPECT_NE(page, (DropboxFolderPage{{row.folder}, "c", true}));
}

}  // namespace
}  // namespace vandrel
