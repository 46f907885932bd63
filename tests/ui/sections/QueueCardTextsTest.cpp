// What the cards of the queue section show, from plain values: the estimate texts, the disk
// fill card, the active queue's totals, the speed and progress texts, the live activity, the
// pipeline phases and the project in transfer. Byte counts are compared through
// formatByteCountAtLeastZero so that the tables name the rule, not its digits.
#include <gtest/gtest.h>

#include <clocale>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/ProcessLocale.h"
#include "support/TempDir.h"
#include "support/ByteCountFormat.h"
#include "ui/design/Formatters.h"
#include "ui/design/SymbolGlyphs.h"
#include "ui/sections/QueueCardTexts.h"

namespace vandrel {
namespace {

using Kind = QueueDetailRow::Kind;
using Status = StableETAEstimate::Status;

std::string bytes(std::int64_t n) { return formatByteCountAtLeastZero(n); }

// The fields are set independently, so a test can build contradictory estimates, such as a ready
// one without seconds or one with seconds but too little data.
StableETAEstimate estimate(Status status, std::optional<std::int64_t> seconds = std::nullopt, std::int64_t basis = 0) {
    StableETAEstimate e;
    e.status = status;
    e.seconds = seconds;
    e.basisMinutes = basis;
    return e;
}

// Dividers are written as a dash so that their position counts in the comparison. An empty string
// in an expected list therefore means a row without a label, such as the capacity warning, and not
// a divider.
std::vector<std::string> labels(const std::vector<QueueDetailRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.kind == Kind::divider ? "—" : row.label);
    return out;
}

// Returns the first match or null. The pointer leads into the caller's vector and is valid only as
// long as that vector lives, so a result taken from a temporary has to be used within the same
// expression.
const QueueDetailRow* rowLabelled(const std::vector<QueueDetailRow>& rows, const std::string& label) {
    for (const auto& row : rows)
        if (row.label == label) return &row;
    return nullptr;
}

// The status alone does not decide the text. Ready without seconds reads like insufficient data,
// and insufficient data ignores the seconds it carries. Once there is a figure, negative seconds
// count as 0 and a basis of 0 minutes is named as 1: 5400 seconds on basis 0 give 1 ч 30 мин over
// the last 1 мин.
TEST(QueueCardTexts, Estimates) {
    const struct {
        const char* what;
        StableETAEstimate estimate;
        StableEtaLine line;
        const char* shortText;
    } cases[] = {
        {"warming up", estimate(Status::warmingUp), {"Собираем данные для прогноза…", true}, "Считаем…"},
        {"insufficient", estimate(Status::insufficientData, 60, 5), {"Пока недостаточно стабильных данных", true},
         "Недостаточно данных"},
        {"ready without seconds", estimate(Status::ready, std::nullopt, 5), {"Пока недостаточно стабильных данных", true},
         "Недостаточно данных"},
        {"ready, basis 0 names one minute", estimate(Status::ready, 5400, 0),
         {"1 ч 30 мин · по средней скорости за последние 1 мин", false}, "1 ч 30 мин"},
        {"ready, negative seconds", estimate(Status::ready, -5, 7), {"0 с · по средней скорости за последние 7 мин", false},
         "0 с"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stableEtaText(c.estimate), c.line);
        EXPECT_EQ(remainingTimeText(c.estimate), c.shortText);
        // The row takes its look from the quiet flag: a line without a figure is grey and
        // proportional, one with a figure keeps the default tone, an empty string, and is
        // monospaced so that changing digits do not shift the text.
        const QueueDetailRow row = stableEtaRow("L", c.estimate);
        EXPECT_EQ(row.kind, Kind::estimate);
        EXPECT_EQ(row.value, c.line.text);
        EXPECT_EQ(row.tone, c.line.quiet ? "textSecondary" : "");
        EXPECT_EQ(row.monospaced, !c.line.quiet);
    }
    // No estimate at all reads as warming up, not as insufficient data.
    EXPECT_EQ(remainingTimeText(std::nullopt), "Считаем…");
}

// Minutes and seconds are padded to two digits, hours are not and never roll over into days: 3725
// is 1 * 3600 + 2 * 60 + 5, so 1:02:05, and 360000 gives 100 hours. Negative time is shown as
// zero.
TEST(QueueCardTexts, FillClock) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{-1, "0:00:00"}, {0, "0:00:00"}, {59, "0:00:59"}, {3725, "1:02:05"}, {360000, "100:00:00"}};
    for (const auto& c : cases) EXPECT_EQ(fillClockText(c.seconds), c.text) << c.seconds;
}

// Lets a table entry name just the fields it changes within one expression. Everything else keeps
// the value of a fresh forecast.
template <typename Set>
CapacityForecast forecastWith(Set set) {
    CapacityForecast forecast;
    set(forecast);
    return forecast;
}

// Some texts need two optionals together. The blocked project's row appears only with both its
// title and its required bytes, and the fill time only with both its seconds and the minutes of
// its rate basis. The table leaves out one half at a time and expects the same card as with
// neither.
TEST(QueueCardTexts, CapacityCard) {
    // Expected wherever the fill time or its basis is absent. The byte figures on the card do not
    // depend on it.
    const std::string noTime = "Для прогноза времени пока недостаточно устойчивых данных; объёмный расчёт уже точный.";
    const struct {
        const char* what;
        MediaTrack track;
        CapacityForecast forecast;
        const char* title;
        std::string additional;
        std::vector<std::string> rows;
        std::string timeLine;
    } cases[] = {
        {"every optional absent, nothing more needed", MediaTrack::video, {}, "Ёмкость диска · Видео", "Не потребуется",
         {"Заполнение диска · Видео"}, noTime},
        {"one byte more", MediaTrack::photo, forecastWith([](CapacityForecast& f) { f.additionalDiskCountEstimate = 1; f.additionalCapacityBytes = 1; }),
         "Ёмкость диска · Фото", bytes(1), {"Заполнение диска · Фото", "Для оставшейся очереди"}, noTime},
        {"blocked title without bytes", MediaTrack::video, forecastWith([](CapacityForecast& f) { f.firstBlockedProjectTitle = "Свадьба"; }), "Ёмкость диска · Видео",
         "Не потребуется", {"Заполнение диска · Видео"}, noTime},
        {"blocked bytes without title", MediaTrack::video, forecastWith([](CapacityForecast& f) { f.firstBlockedRequiredBytes = 5; }), "Ёмкость диска · Видео",
         "Не потребуется", {"Заполнение диска · Видео"}, noTime},
        {"fill time without its basis", MediaTrack::video, forecastWith([](CapacityForecast& f) { f.capacityETASeconds = 3725; }), "Ёмкость диска · Видео",
         "Не потребуется", {"Заполнение диска · Видео"}, noTime},
        {"fill time with its basis", MediaTrack::video, forecastWith([](CapacityForecast& f) { f.capacityETASeconds = 3725; f.rateBasisMinutes = 8; }),
         "Ёмкость диска · Видео", "Не потребуется", {"Заполнение диска · Видео"},
         "При текущем устойчивом темпе диск заполнится примерно через 1:02:05 · по средней скорости за 8 мин."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CapacityCardTexts t = capacityCardTexts(c.track, c.forecast);
        EXPECT_EQ(t.title, c.title);
        // No case in the table sets the fitting projects or their bytes, so the first two metrics
        // stay at zero throughout. The filled forecast further down covers them.
        EXPECT_EQ(t.metrics[0], (QueueMetric{"Помещается", "0 проектов"}));
        EXPECT_EQ(t.metrics[1], (QueueMetric{"Объём", bytes(0)}));
        EXPECT_EQ(t.metrics[2], (QueueMetric{"Потребуется ещё", c.additional}));
        EXPECT_EQ(labels(t.rows), c.rows);
        EXPECT_EQ(t.rows.front().kind, Kind::title);
        EXPECT_EQ(t.timeLine, c.timeLine);
    }

    // With every condition met the rows are the title, the blocked project and the additional
    // capacity, in that order.
    CapacityForecast full;
    full.fittingProjectIDs = {"a", "b", "c"};
    full.fittingBytes = 3'000'000'000;
    // The markup in the title is deliberate: the text must come out exactly as it went in, neither
    // escaped nor stripped. Showing it as plain text is left to whoever displays the row.
    full.firstBlockedProjectTitle = "Свадьба <b>Ивановых</b>";
    full.firstBlockedRequiredBytes = 2'000'000'000;
    full.additionalCapacityBytes = 4'500'000'000'000;
    full.additionalDiskCountEstimate = 2;
    const CapacityCardTexts t = capacityCardTexts(MediaTrack::video, full);
    EXPECT_EQ(t.metrics[0].value, "3 проектов");
    EXPECT_EQ(t.metrics[1].value, bytes(3'000'000'000));
    EXPECT_EQ(t.metrics[2].value, bytes(4'500'000'000'000));
    // The rows are read by index below, so a different count has to stop the test.
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[1], (detailRow(Kind::row, "Первый проект, который не помещается",
                                         "Свадьба <b>Ивановых</b> • требуется " + bytes(2'000'000'000), "warning")));
    EXPECT_EQ(t.rows[2], (detailRow(Kind::row, "Для оставшейся очереди",
                                         "ещё ≈ " + bytes(4'500'000'000'000) + " / 2 дисков такой ёмкости")));
}

TEST(QueueCardTexts, AggregateCard) {
    // These rows stand whatever the totals are. The conditional ones are inserted between them
    // without changing their order.
    const std::vector<std::string> alwaysShown = {"Объём, диск и дубликаты", "Проекты", "Файлы", "—", "Выбрано",
                                                  "Уже есть и проверено", "Реально осталось скачать", "Safety reserve",
                                                  "—", "Вся активная очередь"};
    QueueAggregateSummary none;  // every condition false
    none.totalProjects = 4;
    none.readyProjects = 1;
    none.remainingProjects = 3;
    none.totalFiles = 120;
    none.verifiedFiles = 20;
    none.remainingFiles = 100;
    none.selectedBytes = 9'000'000;
    none.verifiedBytes = 1'000'000;
    // The remaining bytes are negative here to show that the download metric stops at zero.
    none.remainingBytes = -4;
    none.safetyReserveBytes = 500;
    // Ready without seconds, so the metric shows the short text for insufficient data and the row
    // the long one.
    none.activeQueueETA = estimate(Status::ready, std::nullopt);
    const AggregateCardTexts plain = aggregateCardTexts(none);
    EXPECT_EQ(labels(plain.rows), alwaysShown);
    EXPECT_EQ(plain.metrics[0], (QueueMetric{"Проекты", "3 осталось"}));
    EXPECT_EQ(plain.metrics[1], (QueueMetric{"Файлы", "20 / 120"}));
    EXPECT_EQ(plain.metrics[2], (QueueMetric{"Скачать", bytes(0)})) << "negative as 0";
    EXPECT_EQ(plain.metrics[3], (QueueMetric{"Вся очередь", "Недостаточно данных"}));
    EXPECT_EQ(rowLabelled(plain.rows, "Проекты")->value, "4 всего • 1 готово • 3 осталось");
    EXPECT_EQ(rowLabelled(plain.rows, "Файлы")->value, "120 всего • 20 готово • 100 осталось");
    EXPECT_EQ(rowLabelled(plain.rows, "Уже есть и проверено")->tone, "success");
    EXPECT_TRUE(rowLabelled(plain.rows, "Реально осталось скачать")->emphasized);
    EXPECT_EQ(rowLabelled(plain.rows, "Вся активная очередь")->value, "Пока недостаточно стабильных данных");

    // Starts as a copy, so the extra rows can come only from the fields set below.
    QueueAggregateSummary all = none;
    all.overlapDeduplicatedFiles = 2;
    all.overlapDeduplicatedBytes = 2000;
    all.potentialDuplicateFiles = 3;
    all.potentialDuplicateBytes = 3000;
    all.excludedFiles = 1;
    // Zero is a real forecast, a disk filled to the last byte. The row depends on the value being
    // present, not on its being above zero.
    all.projectedFreeBytes = 0;
    all.capacityWarning = "Не хватает места на <i>Видео</i>";
    all.activeQueueETA = estimate(Status::warmingUp);
    const AggregateCardTexts full = aggregateCardTexts(all);
    // Five rows join the ten permanent ones: overlap savings, possible duplicates, exclusions and
    // projected free space around the reserve, and the unlabelled warning just before the second
    // divider.
    EXPECT_EQ(labels(full.rows),
              (std::vector<std::string>{"Объём, диск и дубликаты", "Проекты", "Файлы", "—", "Выбрано",
                                        "Уже есть и проверено", "Реально осталось скачать", "Экономия от overlap dedupe",
                                        "Потенциальные дубликаты · ручная проверка", "Исключено из скачивания",
                                        "Прогноз свободного места после Queue", "Safety reserve", "", "—",
                                        "Вся активная очередь"}));
    EXPECT_EQ(full.metrics[3].value, "Считаем…");
    EXPECT_EQ(rowLabelled(full.rows, "Экономия от overlap dedupe")->value, "2 файлов • " + bytes(2000));
    // Possible duplicates carry the warning tone because they are left for a manual check, unlike
    // the overlap savings above them.
    const QueueDetailRow* duplicates = rowLabelled(full.rows, "Потенциальные дубликаты · ручная проверка");
    EXPECT_EQ(duplicates->value, "3 файлов • " + bytes(3000));
    EXPECT_EQ(duplicates->tone, "warning");
    EXPECT_EQ(rowLabelled(full.rows, "Исключено из скачивания")->value, "1 файлов");
    EXPECT_EQ(rowLabelled(full.rows, "Прогноз свободного места после Queue")->value, bytes(0));
    // The warning has an empty label, so it is addressed by its index. Its text keeps the markup
    // as literal characters.
    EXPECT_EQ(full.rows[12], (detailRow(Kind::warning, "", "Не хватает места на <i>Видео</i>", "warning", true)));
}

// The whole queue holds every project: its time never reads shorter than a ready estimate of
// one of them (the two estimates are kept steady apart and may drift). Deferred rows and
// estimates that are not ready leave it as it is; so does a queue estimate that is not ready.
TEST(QueueCardTexts, WholeQueueTimeIsNeverShorterThanAProjects) {
    // The rows differ only in state and estimate, the two things that decide whether a project
    // counts.
    const auto row = [](TransferState state, std::optional<StableETAEstimate> eta) {
        QueueSnapshot r;
        r.id = "j";
        r.state = state;
        r.etaEstimate = std::move(eta);
        return r;
    };
    const auto ready = [](std::int64_t seconds) { return estimate(Status::ready, seconds, 3); };
    // The shown time is the longest of the queue's own estimate and the ready ones of projects
    // that are not deferred. A queue of 85 s beside projects of 94 s and 20 s shows 94, a queue of
    // 600 s beside 94 s stays at 600, and a deferred project of 900 s leaves 85. If the queue's
    // estimate is not ready, a project's 94 s must not replace its text.
    const struct {
        const char* name;
        StableETAEstimate queue;
        std::vector<QueueSnapshot> rows;
        std::string shown;
    } cases[] = {
        {"no rows", ready(85), {}, etaDurationText(85)},
        {"the current project's is longer", ready(85),
         {row(TransferState::downloading, ready(94)), row(TransferState::queued, ready(20))}, etaDurationText(94)},
        {"the queue's is longer", ready(600), {row(TransferState::downloading, ready(94))}, etaDurationText(600)},
        {"a deferred project aside", ready(85), {row(TransferState::skipped_for_now, ready(900))}, etaDurationText(85)},
        {"a project still warming up", ready(85), {row(TransferState::downloading, estimate(Status::warmingUp))},
         etaDurationText(85)},
        {"a project without an estimate", ready(85), {row(TransferState::downloading, std::nullopt)}, etaDurationText(85)},
        {"the queue still warming up", estimate(Status::warmingUp), {row(TransferState::downloading, ready(94))},
         "Считаем…"},
        {"the queue without data", estimate(Status::insufficientData), {row(TransferState::downloading, ready(94))},
         "Недостаточно данных"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueueAggregateSummary summary;
        summary.activeQueueETA = c.queue;
        // The rows are passed separately from the summary. The summary still carries the queue's
        // raw estimate, and the card makes the adjustment itself.
        const AggregateCardTexts texts = aggregateCardTexts(summary, c.rows);
        EXPECT_EQ(texts.metrics[3], (QueueMetric{"Вся очередь", c.shown}));
        EXPECT_EQ(rowLabelled(texts.rows, "Вся активная очередь")->value,
                  rowLabelled(aggregateCardTexts([&] {
                                  // The reference card gets the adjusted estimate in its summary
                                  // and no rows, so nothing is left to adjust. Equal texts show
                                  // that the detail row went through wholeQueueEstimate just like
                                  // the metric. The temporary card lives until the end of the full
                                  // expression, which keeps the pointer from rowLabelled valid
                                  // while its value is read.
                                  QueueAggregateSummary s = summary;
                                  s.activeQueueETA = wholeQueueEstimate(c.queue, c.rows);
                                  return s;
                              }()).rows,
                              "Вся активная очередь")
                      ->value)
            << "the panel's line reads the same estimate";
    }
}

// Speed is in millions of bytes per second with exactly one decimal: 12'345'678 gives 12.3, and
// 49'999, just under half a tenth, gives 0.0. A known rate of zero is a figure, whereas a missing
// rate or NaN shows a dash.
TEST(QueueCardTexts, TransferSpeed) {
    const struct {
        std::optional<double> rate;
        const char* text;
    } cases[] = {{std::nullopt, "— МБ/с"}, {0.0, "0.0 МБ/с"}, {12'345'678.0, "12.3 МБ/с"}, {49'999.0, "0.0 МБ/с"},
                 {std::numeric_limits<double>::quiet_NaN(), "— МБ/с"}};
    // Declared outside the loop so that the directory is there for as long as the locale made in
    // it is in use.
    test::TempDir compiled;
    // The Russian locale writes decimals with a comma, so running the same table under it shows
    // that these texts keep the point whatever the process locale is. The C locale is tested in
    // either case.
    std::vector<std::string> locales = {"C"};
    // The helper's result is true when the locale could not be made. The test then says so and
    // goes on with C alone.
    if (!test::makeLocalesAvailable({"ru_RU.UTF-8"}, compiled.path())) locales.push_back("ru_RU.UTF-8");
    else std::cout << "[ SKIPPED  ] the comma-decimal locale ru_RU.UTF-8 cannot be made here; C only\n";
    for (const std::string& locale : locales) {
        SCOPED_TRACE(locale);
        // setlocale returns null and changes nothing when the locale is unknown. Without this stop
        // the checks would pass under the previous locale and prove nothing.
        ASSERT_NE(std::setlocale(LC_ALL, locale.c_str()), nullptr);
        for (const auto& c : cases) EXPECT_EQ(transferSpeedText(c.rate), c.text);
        // The percentage has to keep its point as well: 1 of 3 is 33.33%.
        EXPECT_EQ(transferProgressText(1, 3), bytes(1) + " из " + bytes(3) + " • 33.33%");
    }
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, "C");
}

// A total of zero or less gives 0.00% without dividing. Otherwise the share is held between 0 and
// 100 and rounded to two decimals: 2 of 3 is 66.67%, -5 of 10 is 0.00% and 11 of 10 is 100.00%.
TEST(QueueCardTexts, TransferProgress) {
    const struct {
        std::int64_t done;
        std::int64_t total;
        const char* percent;
    } cases[] = {{0, 0, "0.00%"}, {5, 0, "0.00%"}, {5, -3, "0.00%"}, {-5, 10, "0.00%"},
                 {1, 8, "12.50%"}, {2, 3, "66.67%"}, {11, 10, "100.00%"}, {10, 10, "100.00%"}};
    // Only the percentage is limited by the total. The byte counts beside it are formatted from
    // the values as given, so 11 of 10 still shows both numbers.
    for (const auto& c : cases)
        EXPECT_EQ(transferProgressText(c.done, c.total), bytes(c.done) + " из " + bytes(c.total) + " • " + c.percent)
            << c.done << "/" << c.total;
}

TEST(QueueCardTexts, LiveActivity) {
    using A = QueueLiveActivity;
    using K = A::Kind;
    // Each expectation lists the short title, symbol, tone and detail. A reason is appended to the
    // detail after a bullet and leaves the short title alone. A retry's delay also goes only into
    // the detail, where it takes the place of the ellipsis, while the seconds without data appear
    // in both texts.
    const struct {
        A activity;
        LiveActivityTexts texts;
    } cases[] = {
        {A::noData(12), {"Нет данных 12 сек.", "arrow.clockwise", "warning", "Нет данных 12 сек. — запрос ещё выполняется"}},
        {A::retrying(std::nullopt, std::nullopt), {"Повторная попытка…", "arrow.clockwise", "warning", "Повторная попытка…"}},
        {A::retrying(12, "HTTP 503"),
         {"Повторная попытка…", "arrow.clockwise", "warning", "Повторная попытка через 12 сек. • HTTP 503"}},
        {A::retrying(std::nullopt, "HTTP 503"),
         {"Повторная попытка…", "arrow.clockwise", "warning", "Повторная попытка… • HTTP 503"}},
        {A::waitingForNetwork(std::nullopt), {"Ожидание сети", "wifi.slash", "warning", "Ожидание сети"}},
        {A::waitingForNetwork("нет маршрута"), {"Ожидание сети", "wifi.slash", "warning", "Ожидание сети • нет маршрута"}},
        {A::waitingForDisk(std::nullopt),
         {"Ожидание диска", "externaldrive.badge.exclamationmark", "warning", "Ожидание диска"}},
        {A::waitingForDisk("<b>Диск</b>"),
         {"Ожидание диска", "externaldrive.badge.exclamationmark", "warning", "Ожидание диска • <b>Диск</b>"}},
        {A::failed(std::nullopt), {"Требуется внимание", "exclamationmark.triangle", "danger", "Требуется внимание"}},
        {A::failed("hash"), {"Требуется внимание", "exclamationmark.triangle", "danger", "Требуется внимание • hash"}},
        {A::of(K::idle), {"Сеть сейчас не используется", "hourglass", "textSecondary", "Сеть сейчас не используется"}},
        {A::of(K::connecting), {"Подключаемся…", "hourglass", "textSecondary", "Подключаемся и ждём первые данные…"}},
        {A::of(K::receiving), {"Данные поступают", "wave.3.right", "success", "Данные поступают"}},
        {A::of(K::verifying),
         {"Проверяем size и content hash", "checkmark.shield", "success",
          "Файл получен — проверяем size и Dropbox content hash"}},
        {A::of(K::paused),
         {"Пауза на durable checkpoint", "pause.circle", "textSecondary", "Безопасная пауза на durable checkpoint"}},
    };
    // The detail text differs from row to row, so it also serves as the name of the case in a
    // failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texts.detail);
        EXPECT_EQ(liveActivityTexts(c.activity), c.texts);
        EXPECT_TRUE(symbolGlyphPath(c.texts.symbol)) << "drawn by our glyph table";
    }
    // The leading space belongs to the text. It lets the delay follow the retry title directly,
    // and no double gap or stray space is left when there is no delay.
    EXPECT_EQ(retryDelayText(12), " через 12 сек.");
    // These symbols do not come from an activity, so the table above does not reach them. The
    // first is the transfer card's header symbol while downloading.
    for (const char* symbol : {"arrow.down.circle.fill", "info.circle"}) EXPECT_TRUE(symbolGlyphPath(symbol)) << symbol;
}

// Codes match exactly, including case and spaces: verified has a title, but Verified and the same
// word with a trailing space come back unchanged. An unknown code is shown as it is, so a new
// phase stays visible until it gets a title. Two codes share one title, so a title cannot be
// turned back into its code.
TEST(QueueCardTexts, PipelinePhases) {
    const struct {
        const char* code;
        const char* title;
    } cases[] = {
        {"network_buffer_and_disk_writer", "Сеть → буфер → один writer HDD"},
        {"dual_network_prefetch_and_disk_writer", "Два Photo-потока → буфер → один writer HDD"},
        {"download_staged", "Файл получен · проверяется content_hash на HDD"},
        {"verifying_on_disk", "Файл получен · проверяется content_hash на HDD"},
        {"verified", "Загружено и проверено"},
        {"retry_pending", "Повтор после ошибки проверки"},
        {"integrity_failed", "Проверка не пройдена · требуется внимание"},
        {"waiting_for_disk", "Ожидание правильного диска"},
        {"something_new", "something_new"},
        {"Verified", "Verified"},
        {"verified ", "verified "},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pipelinePhaseTitle(c.code), c.title) << c.code;
}

// Only the fields a transfer always has are set here, and the tests add the optional ones.
// Completed and durable bytes differ, 250 and 200, so a text that took the wrong one would not
// match.
QueueSnapshot transferRow() {
    QueueSnapshot row;
    row.id = "j1";
    row.projectName = "Свадьба Ивановых";
    row.state = TransferState::downloading;
    row.bytesCompleted = 250;
    row.bytesTotal = 1000;
    row.selectedFiles = 10;
    row.verifiedFiles = 3;
    row.durableBytesCompleted = 200;
    return row;
}

TEST(QueueCardTexts, ActiveTransferWithEveryOptionalAbsent) {
    // A fixed time is passed to the card and to the row's own methods alike. Both the status and
    // the activity depend on it, so two readings of the clock could disagree.
    const SystemTime now = fromSecondsSince1970(1'700'000'000.0);
    QueueSnapshot row = transferRow();
    row.bytesTotal = 0;
    // The last argument is the formatted time of the last received byte. The row has no such time,
    // so this text must not appear anywhere on the card.
    const ActiveTransferTexts t = activeTransferTexts(row, now, "unused");
    EXPECT_EQ(t.statusTitle, row.statusTitle(now));
    EXPECT_EQ(t.headerSymbol, "arrow.down.circle.fill");
    EXPECT_EQ(t.speed, "— МБ/с");
    EXPECT_EQ(t.fileName, "Подготавливаем следующий файл…");
    // The bar and the text treat a total of zero differently. The bar's range is raised to 1 so
    // that it is never empty, while the text still names zero bytes and 0.00%.
    EXPECT_EQ(t.progressValue, 250);
    EXPECT_EQ(t.progressTotal, 1) << "a total below 1 counts as 1";
    EXPECT_EQ(t.progressText, bytes(250) + " из " + bytes(0) + " • 0.00%");
    EXPECT_EQ(t.metrics[0], (QueueMetric{"Загружено", bytes(250) + " / " + bytes(0)}));
    EXPECT_EQ(t.metrics[1], (QueueMetric{"Файлы", "3 / 10"}));
    EXPECT_EQ(t.metrics[2], (QueueMetric{"Осталось", "Считаем…"}));
    // The card has to take its activity from the row at the same time, so the expectation is built
    // by that route instead of being spelled out.
    EXPECT_EQ(t.activity, liveActivityTexts(row.liveActivity(now)));
    // Without optional values five rows remain. The later checks address them by index, so their
    // order matters.
    EXPECT_EQ(labels(t.details), (std::vector<std::string>{"Текущая загрузка", "Полный Dropbox path", "Точное состояние",
                                                           "Прогресс", "Безопасно закреплено на диске"}));
    // With no current file the path row repeats the placeholder of the file name instead of
    // staying empty.
    EXPECT_EQ(t.details[1], (detailRow(Kind::path, "Полный Dropbox path", "Подготавливаем следующий файл…")));
    // The state row takes the long detail text and the tone of the activity, so the header and the
    // details cannot tell different stories.
    EXPECT_EQ(t.details[2], (detailRow(Kind::row, "Точное состояние", t.activity.detail, t.activity.tone)));
    EXPECT_EQ(t.details[4].value, bytes(200));
}

TEST(QueueCardTexts, ActiveTransferWithEveryOptionalPresent) {
    const SystemTime now = fromSecondsSince1970(1'700'000'000.0);
    QueueSnapshot row = transferRow();
    // Verifying also changes the header symbol from the download arrow to the shield.
    row.state = TransferState::verifying;
    // The header shows only the part after the last slash, C0001.MP4. The details keep the whole
    // path.
    row.currentFile = "/Съёмки/2024/Свадьба/Камера A/C0001.MP4";
    // The checkpoint row shows the chunk number itself as MiB, so chunk 42 reads 42 MiB.
    row.currentChunk = 42;
    row.speedBytesPerSecond = 12'345'678;
    row.etaEstimate = estimate(Status::ready, 5400, 4);
    // Its presence is what brings up the row for the last byte. The text in that row is the string
    // passed by the caller, not one formatted from this value.
    row.lastByteAt = now;
    row.bufferBytes = 64;
    row.bufferCapacity = 128;
    row.pipelinePhase = "verifying_on_disk";
    const ActiveTransferTexts t = activeTransferTexts(row, now, "14:05:09");
    EXPECT_EQ(t.headerSymbol, "checkmark.shield");
    EXPECT_EQ(t.speed, "12.3 МБ/с");
    EXPECT_EQ(t.fileName, "C0001.MP4");
    EXPECT_EQ(t.metrics[2].value, "1 ч 30 мин");
    // Five optional rows join the five permanent ones, which keep their order. Durable bytes are
    // therefore no longer the last row, and the checks below look rows up by label.
    EXPECT_EQ(labels(t.details),
              (std::vector<std::string>{"Текущая загрузка", "Полный Dropbox path", "Точное состояние", "Прогресс",
                                        "Прогноз текущего архива", "Durable checkpoint", "Последний полученный байт",
                                        "Безопасно закреплено на диске", "RAM-буфер сети", "Этап конвейера"}));
    EXPECT_EQ(rowLabelled(t.details, "Полный Dropbox path")->value, *row.currentFile);
    // 5400 seconds on a basis of 4 minutes: the details give the long form with its basis, the
    // metric above only the duration.
    EXPECT_EQ(rowLabelled(t.details, "Прогноз текущего архива")->value, "1 ч 30 мин · по средней скорости за последние 4 мин");
    EXPECT_EQ(rowLabelled(t.details, "Durable checkpoint")->value, "42 MiB");
    EXPECT_EQ(rowLabelled(t.details, "Последний полученный байт")->value, "14:05:09");
    EXPECT_EQ(rowLabelled(t.details, "RAM-буфер сети")->value, bytes(64) + " / " + bytes(128));
    // The phase goes through the same titles as pipelinePhaseTitle, so the raw code
    // verifying_on_disk does not reach the card.
    EXPECT_EQ(rowLabelled(t.details, "Этап конвейера")->value, "Файл получен · проверяется content_hash на HDD");

    // Estimates in their other states, and above the total.
    row.bytesCompleted = 1500;
    // The same row is reused with one field changed at a time. Each call builds the texts anew, so
    // nothing carries over from the card above.
    row.etaEstimate = estimate(Status::insufficientData);
    EXPECT_EQ(activeTransferTexts(row, now, "").metrics[2].value, "Недостаточно данных");
    // The percentage stops at 100 while the byte counts still show 1500 of 1000.
    EXPECT_EQ(activeTransferTexts(row, now, "").progressText, bytes(1500) + " из " + bytes(1000) + " • 100.00%");
    row.etaEstimate = estimate(Status::warmingUp);
    EXPECT_EQ(activeTransferTexts(row, now, "").metrics[2].value, "Считаем…");
}

}  // namespace
}  // namespace vandrel
