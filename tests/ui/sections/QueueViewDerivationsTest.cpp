// The queue screen's decisions in tables: the picker's counts, the transfer banner by filter
// and state, the pause banner's symbol, the summary card per filter, the body, the monitoring
// line and the preview panel's rows, save button and dialog title.
#include "ui/sections/QueueViewDerivations.h"

#include <gtest/gtest.h>

#include "QueueRowFixture.h"

namespace vandrel {
namespace {

using test::queueRow;
constexpr MediaTrack photo = MediaTrack::photo;
constexpr MediaTrack video = MediaTrack::video;

TEST(QueueViewDerivationsTest, PickerCountsEveryRowOfItsTrack) {
    std::vector<QueueSnapshot> queue;
    // Every state of both tracks: 13 photo rows, 13 video rows, and one more video row.
    for (int s = 0; s <= int(TransferState::insufficient_space); ++s) {
        // The loop casts 0 up to insufficient_space, 13 values, so it needs the enumerators to be
        // consecutive. The counts in the table are literals: a state added within that range
        // changes them, and one added after it isn't covered.
        queue.push_back(queueRow("p" + std::to_string(s), TransferState(s), photo));
        queue.push_back(queueRow("v" + std::to_string(s), TransferState(s), video));
    }
    // The extra video row makes the two totals differ, 13 and 14, so counts swapped between the
    // tracks would be noticed.
    queue.push_back(queueRow("extra", TransferState::verified, video));
    // The rows are spans over the queue, so the queue must not grow once this table exists, or
    // they would dangle. subspan(1, 1) is the single row v0, a video row, which gives 0 photos and
    // 1 video.
    const struct {
        const char* what;
        std::span<const QueueSnapshot> rows;
        std::array<const char*, 3> texts;
    } cases[] = {
        {"empty", {}, {"Обзор", "Фото (0)", "Видео (0)"}},
        {"every state counts", queue, {"Обзор", "Фото (13)", "Видео (14)"}},
        {"one track", std::span(queue).subspan(1, 1), {"Обзор", "Фото (0)", "Видео (1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto items = queueFilterItems(c.rows);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(items[i].text, c.texts[i]);
        // The position of each filter is fixed as well as its text, since the texts alone would
        // not show a label tied to the wrong filter.
        EXPECT_EQ(items[0].filter, QueueTrackFilter::overview);
        EXPECT_EQ(items[1].filter, QueueTrackFilter::photo);
        EXPECT_EQ(items[2].filter, QueueTrackFilter::video);
    }
}

TEST(QueueViewDerivationsTest, TransferBanner) {
    using Kind = QueueTransferBannerKind;
    const std::optional<std::string> message = "Файл проверен: A001.MOV";
    // One map switches the video track on and photo explicitly off, while the other has no video
    // entry at all. The overview case with the second map shows that a missing track reads as off.
    const std::map<MediaTrack, bool> videoKept{{video, true}, {photo, false}};
    const std::map<MediaTrack, bool> photoKept{{photo, true}};
    // The cases fix an order of precedence: a transfer visible under the filter wins, then a
    // message, then the kept whole-queue mode, then plain idle. A row waiting for the network
    // beats a message, for example, while a paused, queued, verified or skipped row doesn't count
    // as a transfer.
    const struct {
        const char* what;
        std::vector<QueueSnapshot> queue;
        QueueTrackFilter filter;
        std::optional<std::string> message;
        std::map<MediaTrack, bool> continuous;
        Kind kind;
    } cases[] = {
        {"photo filter, only video downloading: the message", {queueRow("v", TransferState::downloading, video)},
         QueueTrackFilter::photo, message, {}, Kind::message},
        {"photo filter, only video downloading, no message: idle", {queueRow("v", TransferState::downloading, video)},
         QueueTrackFilter::photo, std::nullopt, {}, Kind::idle},
        {"paused is no transfer", {queueRow("a", TransferState::paused)}, QueueTrackFilter::overview, {}, {}, Kind::idle},
        {"queued is no transfer", {queueRow("a", TransferState::queued)}, QueueTrackFilter::overview, {}, {}, Kind::idle},
        {"verified is no transfer", {queueRow("a", TransferState::verified)}, QueueTrackFilter::video, {}, {}, Kind::idle},
        {"skipped is no transfer", {queueRow("a", TransferState::skipped_for_now)}, QueueTrackFilter::overview, message,
         {}, Kind::message},
        {"waiting for the network is", {queueRow("a", TransferState::waiting_for_network)}, QueueTrackFilter::overview,
         message, {}, Kind::activeCard},
        {"a failed row is", {queueRow("a", TransferState::failed_needs_attention)}, QueueTrackFilter::video, message, {},
         Kind::activeCard},
        {"photo downloading under the photo filter", {queueRow("p", TransferState::downloading, photo)},
         QueueTrackFilter::photo, {}, {}, Kind::activeCard},
        {"overview reads the video track's mode", {queueRow("a", TransferState::queued)}, QueueTrackFilter::overview,
         {}, videoKept, Kind::idleWholeQueue},
        {"overview ignores the photo track's mode", {queueRow("a", TransferState::queued)}, QueueTrackFilter::overview,
         {}, photoKept, Kind::idle},
        {"the photo filter reads the photo track's", {}, QueueTrackFilter::photo, {}, photoKept, Kind::idleWholeQueue},
        {"a message wins over the kept mode", {}, QueueTrackFilter::video, message, videoKept, Kind::message},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QueueTransferBanner banner = queueTransferBanner(c.queue, c.filter, c.message, c.continuous);
        EXPECT_EQ(banner.kind, c.kind);
        // The texts are checked per kind, so a new case needs no texts of its own. An active
        // transfer leaves the banner's text and button empty. Reading *message is valid in every
        // case because it is the test's constant, not the case's own optional.
        switch (c.kind) {
            case Kind::activeCard:
                EXPECT_EQ(banner.text, "");
                EXPECT_EQ(banner.actionTitle, "");
                break;
            case Kind::message:
                EXPECT_EQ(banner.text, *message);
                EXPECT_EQ(banner.symbol, "checkmark.circle.fill");
                EXPECT_EQ(banner.actionTitle, "");
                break;
            case Kind::idleWholeQueue:
                // The kept mode and plain idle share the symbol and differ in text and button: the
                // first offers to continue the queue, the second to download all of it.
                EXPECT_EQ(banner.text,
                          "Сейчас сеть не используется. Режим всей очереди сохранён — нажмите «Продолжить очередь».");
                EXPECT_EQ(banner.symbol, "pause.circle");
                EXPECT_EQ(banner.actionTitle, "Продолжить очередь");
                break;
            case Kind::idle:
                EXPECT_EQ(banner.text,
                          "Сейчас сеть не используется. Нажмите «Скачать всю очередь»; режим одного файла оставлен в "
                          "меню.");
                EXPECT_EQ(banner.symbol, "pause.circle");
                EXPECT_EQ(banner.actionTitle, "Скачать всю очередь");
                break;
        }
    }
}

// The idle line's button starts (ready) or continues (paused) the track while its play
// control is enabled; nothing to do, running, pausing and needing attention leave it off.
TEST(QueueViewDerivationsTest, BannerActionOnlyStartsOrContinues) {
    using P = TrackQueuePhase;
    // The table gives the result for a false second argument. The loop repeats each phase with
    // true, which turns the button off even for ready and paused.
    const struct {
        P phase;
        bool enabled;
    } cases[] = {{P::idle, false},   {P::ready, true},   {P::running, false},
                 {P::pausing, false}, {P::paused, true}, {P::needsAttention, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        EXPECT_EQ(queueBannerActionEnabled(c.phase, false), c.enabled);
        EXPECT_FALSE(queueBannerActionEnabled(c.phase, true));
    }
}

TEST(QueueViewDerivationsTest, ActiveRowIsTheFirstShownInQueueOrder) {
    // The first row is queued and doesn't count as active, while retry_backoff and verifying do.
    // Row b comes before the downloading row d, so it wins for overview and video: the order
    // decides, not how far along a transfer is.
    const std::vector<QueueSnapshot> queue{queueRow("a", TransferState::queued, video),
                                           queueRow("b", TransferState::retry_backoff, video),
                                           queueRow("c", TransferState::verifying, photo),
                                           queueRow("d", TransferState::downloading, video)};
    EXPECT_EQ(activeQueueRow(queue, QueueTrackFilter::overview)->id, "b");
    EXPECT_EQ(activeQueueRow(queue, QueueTrackFilter::photo)->id, "c");
    EXPECT_EQ(activeQueueRow(queue, QueueTrackFilter::video)->id, "b");
    // A span over the queued row alone has nothing active, and the result is nullptr. Callers have
    // to check for that before reading the row.
    EXPECT_EQ(activeQueueRow(std::span(queue).first(1), QueueTrackFilter::overview), nullptr);
}

TEST(QueueViewDerivationsTest, PauseBanner) {
    const std::optional<std::string> message = "Загрузка приостановлена безопасно • 14:05:09";
    // The symbol is read from the whole queue, but hiding the banner depends on the selected
    // track, where overview stands for video. So a photo transfer in the active set leaves the
    // banner up under overview, while a downloading video row takes it down.
    const struct {
        const char* what;
        std::vector<QueueSnapshot> queue;
        QueueTrackFilter filter;
        std::optional<std::string> message;
        std::set<MediaTrack> active;
        const char* symbol;  // "" for no banner
    } cases[] = {
        {"no message", {queueRow("a", TransferState::paused)}, QueueTrackFilter::overview, std::nullopt, {}, ""},
        {"paused rows", {queueRow("a", TransferState::paused)}, QueueTrackFilter::overview, message, {},
         "pause.circle.fill"},
        {"a pause_requested row hidden by the filter still gives the hourglass",
         {queueRow("v", TransferState::pause_requested, video), queueRow("p", TransferState::paused, photo)},
         QueueTrackFilter::photo, message, {}, "hourglass"},
        {"the selected track transferring hides it", {queueRow("v", TransferState::downloading, video)},
         QueueTrackFilter::overview, message, {}, ""},
        {"the selected track in the active set hides it", {}, QueueTrackFilter::photo, message, {photo}, ""},
        {"overview looks at the video track", {}, QueueTrackFilter::overview, message, {photo}, "pause.circle.fill"},
        {"another track's transfer leaves it", {queueRow("v", TransferState::downloading, video)},
         QueueTrackFilter::photo, message, {video}, "pause.circle.fill"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto banner = queuePauseBanner(c.queue, c.filter, c.message, c.active);
        // The symbol is wrapped in a string so that its contents are compared and not the
        // addresses of two literals. An empty symbol in the table means that no banner may be
        // returned at all.
        EXPECT_EQ(banner.has_value(), std::string(c.symbol) != "");
        if (banner) {
            EXPECT_EQ(banner->text, *message);
            EXPECT_EQ(banner->symbol, c.symbol);
        }
    }
}

TEST(QueueViewDerivationsTest, SummaryCardPerFilterAndBody) {
    // The forecasts are default-built because the choice of card depends on whether the track has
    // an entry, not on the numbers in it. The video filter with the photo forecast alone therefore
    // gets no card.
    const std::map<MediaTrack, CapacityForecast> photoForecast{{photo, CapacityForecast{}}};
    const std::map<MediaTrack, CapacityForecast> both{{photo, CapacityForecast{}}, {video, CapacityForecast{}}};
    // Overview needs both a queue with rows and an aggregate, and ignores the track forecasts. A
    // track filter looks for its own forecast, and photo still gets its capacity card with an
    // empty queue.
    const struct {
        QueueTrackFilter filter;
        bool queueEmpty;
        bool aggregate;
        std::map<MediaTrack, CapacityForecast> forecasts;
        QueueSummaryCard card;
    } cases[] = {
        {QueueTrackFilter::overview, false, true, both, QueueSummaryCard::aggregate},
        {QueueTrackFilter::overview, true, true, both, QueueSummaryCard::none},
        {QueueTrackFilter::overview, false, false, both, QueueSummaryCard::none},
        {QueueTrackFilter::photo, false, true, photoForecast, QueueSummaryCard::capacity},
        {QueueTrackFilter::photo, true, true, photoForecast, QueueSummaryCard::capacity},
        {QueueTrackFilter::video, false, true, photoForecast, QueueSummaryCard::none},
        {QueueTrackFilter::video, false, true, both, QueueSummaryCard::capacity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.filter)) + (c.queueEmpty ? " empty" : "") + (c.aggregate ? " totals" : ""));
        EXPECT_EQ(queueSummaryCard(c.filter, c.queueEmpty, c.aggregate, c.forecasts), c.card);
    }

    // A queue with rows shows the results whether or not a preview exists. The second argument
    // matters once the queue is empty, when it chooses between the preview and the empty state.
    EXPECT_EQ(queueBody(false, true), QueueBody::results);
    EXPECT_EQ(queueBody(false, false), QueueBody::results);
    EXPECT_EQ(queueBody(true, true), QueueBody::preview);
    EXPECT_EQ(queueBody(true, false), QueueBody::emptyState);
    EXPECT_EQ(queueEmptyStateText(std::nullopt), "Откройте Overview и нажмите «Подготовить Queue preview».");
    // The model's message is passed on exactly as given, with its angle brackets neither removed
    // nor escaped, so whatever displays it has to treat it as plain text.
    EXPECT_EQ(queueEmptyStateText("<b>нет</b> плана"), "<b>нет</b> плана");
}

TEST(QueueViewDerivationsTest, MonitoringLine) {
    // The two inputs act separately: the error decides between "success" and "warning" and fills
    // the last field, while the time decides the text. An error before the first update thus still
    // says that monitoring is starting. The time arrives already formatted and goes in unchanged,
    // as "9:30 PM" shows.
    const struct {
        std::optional<std::string> time;
        std::optional<std::string> error;
        QueueMonitoringLine line;
    } cases[] = {
        {std::nullopt, std::nullopt, {"success", "Запускаем мониторинг…", std::nullopt}},
        {"14:05", std::nullopt, {"success", "Мониторинг обновлён 14:05", std::nullopt}},
        {std::nullopt, "Мониторинг временно недоступен: диск", {"warning", "Запускаем мониторинг…",
                                                                "Мониторинг временно недоступен: диск"}},
        {"9:30 PM", "x", {"warning", "Мониторинг обновлён 9:30 PM", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(queueMonitoringLine(c.time, c.error), c.line);
    // Only the first and last explanations are pinned, so those between can be reworded without
    // touching this test, but adding one at either end breaks it.
    EXPECT_EQ(queueExplanations().front(), "«Файл проверен» — один файл полностью скачан и совпал с Dropbox content hash.");
    EXPECT_EQ(queueExplanations().back(), "Внутренние Dropbox ID не показываются.");
}

TEST(QueueViewDerivationsTest, PreviewPanel) {
    QueuePreparationSummary preview;
    preview.eligibleProjects = 12;
    preview.eligibleFiles = 3400;
    // The size uses decimal units and a decimal comma: 1,500,000,000 bytes is 1,5 ГБ, where units
    // of 1024 would give about 1,4.
    preview.eligibleBytes = 1'500'000'000;
    EXPECT_EQ(queuePreviewEligibleLine(preview), "12 проектов • 3400 файлов • 1,5 ГБ");
    // None of the excluded fields is set, so this reads the summary's defaults. Zero bytes come
    // out as a word, "Ноль КБ", and the line isn't left blank.
    EXPECT_EQ(queuePreviewExcludedLine(preview), "0 проектов • 0 файлов • Ноль КБ") << "the zeros still show";
    EXPECT_TRUE(queuePreviewReasonRows(preview).empty());

    // The reasons are given out of order on purpose. Sorting by count puts 12 first and 3 last,
    // and the two with 7 files fall back to their text, so "a" precedes "c".
    preview.exclusionReasons = {{"b", 3}, {"Служебный файл", 12}, {"a", 7}, {"c", 7}};
    const std::vector<QueuePreviewReasonRow> rows{
        {"Служебный файл", "12 файлов"}, {"a", "7 файлов"}, {"c", "7 файлов"}, {"b", "3 файлов"}};
    EXPECT_EQ(queuePreviewReasonRows(preview), rows) << "most files first, equal counts by text";

    // Saving needs at least one project, at least one file and no save under way. The title
    // depends on committing alone, so an empty preview that is being committed still reads
    // "Сохраняем очередь…".
    const struct {
        const char* what;
        std::int64_t projects;
        std::int64_t files;
        bool committing;
        QueueSaveButton button;
    } cases[] = {
        {"ready", 1, 1, false, {"Подтвердить и сохранить очередь", true}},
        {"no project", 0, 5, false, {"Подтвердить и сохранить очередь", false}},
        {"projects without files", 3, 0, false, {"Подтвердить и сохранить очередь", false}},
        {"committing", 3, 5, true, {"Сохраняем очередь…", false}},
        {"committing an empty preview", 0, 0, true, {"Сохраняем очередь…", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds its own summary, which leaves the outer preview with its 12 projects
        // and 3400 files for the title check after the loop.
        QueuePreparationSummary p;
        p.eligibleProjects = c.projects;
        p.eligibleFiles = c.files;
        EXPECT_EQ(queueSaveButton(p, c.committing), c.button);
    }
    EXPECT_EQ(queueCommitDialogTitle(preview), "Сохранить 12 проектов в очередь?") << "projects, not files";
}

}  // namespace
}  // namespace vandrel
