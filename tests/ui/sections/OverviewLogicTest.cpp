// What the overview decides from plain values: the next step and its texts, the status cards,
// the active row, the verified count and the queue lines, the texts of the project in
// transfer, the activity's row and action, and the freshness line with its start (a running
// inventory counts from its last report).
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "OverviewRows.h"
#include "ui/design/SymbolGlyphs.h"
#include "ui/sections/OverviewDerivations.h"

namespace vandrel {
namespace {

using std::chrono::seconds;
using test::overviewRow;

// Checks the plain functions behind the overview, without a model, presenter or running clock:
// fixed inputs go in and the returned texts, tones, symbols and sections are compared word for
// word. Most tests are tables whose loop names the current row through a trace, so a failure
// points to its case. Queue rows come from `overviewRow`, whose defaults (one selected file, none
// verified) make an open video project. Two chains run across functions: `photoTrackOn` decides
// what the queue lines say about photo, and `activityFreshnessStart` feeds
// `secondsSinceActivityStart`, which feeds `activityFreshness`. Changing a wording or a threshold
// in the derivations means changing its row here too.
TEST(OverviewNextStepTest, DecidedInOrder) {
    using S = OverviewNextStep;
    // The active tracks are passed as a set, so photo alone and photo beside video are different
    // inputs. Video in the set decides the step; photo alone leaves it to the queue and the
    // inventory.
    const std::set<MediaTrack> none, video{MediaTrack::video}, photo{MediaTrack::photo};
    const struct {
        const char* name;
        std::set<MediaTrack> active;
        // These flags are weighed in order once video is not running. A queue with rows is saved
        // or finished depending on the work left, even if an inventory exists; an empty queue
        // falls through to the inventory, which is either needed or ready.
        bool queueEmpty, videoWork, inventoryEmpty;
        S step;
    } cases[] = {
        {"fresh", none, true, false, true, S::inventoryNeeded},
        {"video running, empty queue", video, true, false, true, S::videoArchiving},
        {"video running beside photo", {MediaTrack::photo, MediaTrack::video}, false, true, false, S::videoArchiving},
        {"photo alone does not count", photo, true, false, true, S::inventoryNeeded},
        {"photo alone with video work", photo, false, true, true, S::queueSaved},
        {"video work left", none, false, true, true, S::queueSaved},
        {"no video work left", none, false, false, false, S::queueFinished},
        {"inventory, empty queue", none, true, false, false, S::inventoryReady},
    };
    for (const auto& c : cases) {
        // EXPECT failures do not stop the loop, so without this trace a failing comparison would
        // not tell which row it belongs to.
        SCOPED_TRACE(c.name);
        // Three bools stand side by side here, and swapping two of them would still compile. Keep
        // the order queue empty, video work left, inventory empty.
        EXPECT_EQ(overviewNextStep(c.active, c.queueEmpty, c.videoWork, c.inventoryEmpty), c.step);
    }
}

TEST(OverviewNextStepTest, TextsOfEachStep) {
    using S = OverviewNextStep;
    // One row per step with its full wording. The title and detail have idle counterparts that
    // differ from them: a finished queue is "Очередь завершена" as the step and "Передача
    // завершена" as the idle title.
    const struct {
        S step;
        const char* title;
        const char* button;
        // The three queue steps lead to the queue section, and both inventory steps lead to the
        // sources, including the one whose button reads "Открыть Inventory".
        SidebarSection opens;
        const char* idleTitle;
        const char* idleSymbol;
        const char* detail;
        const char* idleDetail;
    } cases[] = {
        {S::videoArchiving, "Video архив загружается", "Открыть очередь", SidebarSection::queue, "Передача выполняется",
         "arrow.down.circle", "Прогресс, скорость и ETA доступны в разделе «Очередь».",
         "Текущий файл и показатели передачи доступны в разделе «Очередь»."},
        {S::queueSaved, "Очередь сохранена", "Открыть очередь", SidebarSection::queue, "Сеть сейчас не используется",
         "pause.circle", "Можно продолжить с durable checkpoint в разделе «Очередь».",
         "Очередь и checkpoints сохранены. Продолжение запускается в разделе «Очередь»."},
        {S::queueFinished, "Очередь завершена", "Открыть очередь", SidebarSection::queue, "Передача завершена",
         "checkmark.circle", "Все проекты проверены. Для новой передачи сначала подготовьте Queue preview.",
         "Все проекты проверены. Для новой передачи нужен новый Queue preview."},
        {S::inventoryNeeded, "Нужен read-only Inventory", "Открыть источники", SidebarSection::sources,
         "Передача не запущена", "circle.dashed", "Выберите источники и выполните безопасный анализ Dropbox.",
         "Сначала выберите источники и выполните read-only Inventory."},
        {S::inventoryReady, "Inventory готов", "Открыть Inventory", SidebarSection::sources, "Передача не запущена",
         "circle.dashed", "Проверьте preview перед отдельным подтверждением очереди.",
         "Проверьте Queue preview и подтвердите новую очередь отдельно."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Binding to a const reference works whether the function returns a reference or a value,
        // since a returned temporary lives as long as the reference does.
        const NextStepTexts& t = nextStepTexts(c.step);
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.buttonTitle, c.button);
        EXPECT_EQ(t.opens, c.opens);
        EXPECT_EQ(t.idleTitle, c.idleTitle);
        EXPECT_EQ(t.idleSymbol, c.idleSymbol);
        EXPECT_EQ(t.detail, c.detail);
        EXPECT_EQ(t.idleDetail, c.idleDetail);
        // Comparing the name alone would accept a symbol that nothing can draw, so the name is
        // also looked up in the glyph table.
        EXPECT_TRUE(symbolGlyphPath(t.idleSymbol)) << "drawn by our glyph table";
    }
    // Three of these names are what `activityTexts` returns in the activity table further down.
    // That table compares names and not drawings, so the glyphs are checked here.
    for (const char* symbol : {"clock.arrow.circlepath", "exclamationmark.circle.fill", "arrow.triangle.2.circlepath",
                               "checkmark.circle.fill"})
        EXPECT_TRUE(symbolGlyphPath(symbol)) << symbol;
}

// The cards are addressed by position: 0 is Dropbox, 1 the video disk, 2 the photo disk, 3 the
// attention card. Reordering them breaks these checks even when the texts stay the same.
TEST(OverviewStatusCardsTest, Cards) {
    // RecoverySummary is filled by position, with attention after disk and network. The lambda
    // takes attention first and reorders, so n(1, 2, 13) becomes {0, 2, 13, 1, "Recovery"}.
    const auto n = [](std::int64_t attention, std::int64_t disk, std::int64_t network) {
        return RecoverySummary{0, disk, network, attention, "Recovery"};
    };
    // This is the state before any setup: not connected, the placeholder label instead of a disk
    // path, and no counts. Leaving out the photo state gives the switched-off photo card.
    const auto fresh = overviewStatusCards(false, "Не выбрана", n(0, 0, 0));
    EXPECT_EQ(fresh[0].eyebrow, "DROPBOX");
    EXPECT_EQ(fresh[0].title, "Требуется вход");
    EXPECT_EQ(fresh[0].tone, "warning");
    EXPECT_EQ(fresh[0].opens, SidebarSection::sources);
    EXPECT_EQ(fresh[0].actionTitle, "Открыть Источники");
    EXPECT_EQ(fresh[1].eyebrow, "ДИСК VIDEO");
    EXPECT_EQ(fresh[1].title, "Не настроен");
    EXPECT_EQ(fresh[1].tone, "warning") << "no disk chosen is nothing to show green";
    EXPECT_EQ(fresh[1].opens, SidebarSection::destinations);
    EXPECT_EQ(fresh[2].title, "Трек выключен");
    EXPECT_EQ(fresh[2].tone, "textSecondary");
    EXPECT_EQ(fresh[2].opens, SidebarSection::destinations);
    EXPECT_EQ(fresh[3].eyebrow, "ТРЕБУЕТ ВНИМАНИЯ");
    // The tone of this card follows the attention count: 0 reads as success, and 1 further down
    // turns it to warning.
    EXPECT_EQ(fresh[3].title, "Ошибок нет");
    EXPECT_EQ(fresh[3].detail, "Диск 0 · сеть 0");
    EXPECT_EQ(fresh[3].tone, "success");
    EXPECT_EQ(fresh[3].opens, SidebarSection::history);
    EXPECT_EQ(fresh[3].actionTitle, "Открыть Историю");

    // The three counts differ on purpose, so a mix-up would show: attention 1 goes into the title,
    // while disk 2 and network 13 go into the detail line.
    const auto connected = overviewStatusCards(true, "/media/u/VIDEO 2/Archive", n(1, 2, 13));
    EXPECT_EQ(connected[0].title, "Подключён · только чтение");
    EXPECT_EQ(connected[0].tone, "success");
    // Only the last folder of the path becomes the title, so the volume name "VIDEO 2" does not
    // appear in it.
    EXPECT_EQ(connected[1].title, "Archive");
    EXPECT_EQ(connected[1].tone, "success");
    EXPECT_EQ(connected[3].title, "1 задач");
    EXPECT_EQ(connected[3].detail, "Диск 2 · сеть 13");
    EXPECT_EQ(connected[3].tone, "warning");
    EXPECT_EQ(overviewStatusCards(true, "", n(21, 0, 0))[3].title, "21 задач") << "the word never changes";
    EXPECT_EQ(overviewStatusCards(true, "", n(1234, 0, 0))[3].title, "1234 задач") << "no grouping";
}

// The photo card follows the photo track's destination card: off or without a disk it keeps
// the switched-off texts; a configured, enabled track shows its disk's state.
TEST(OverviewStatusCardsTest, PhotoCardFollowsTheTrack) {
    using S = TrackCardState;
    const struct {
        S state;
        const char* title;
        const char* detail;
        const char* tone;
        // The expected answer of `photoTrackOn`. A missing disk still counts as on, because the
        // track is configured and waits for its disk; not configured and switched off both count
        // as off.
        bool on;
    } cases[] = {
        {S::notConfigured, "Трек выключен", "Photo не настроен и не влияет на Video.", "textSecondary", false},
        {S::trackOff, "Трек выключен", "Photo не настроен и не влияет на Video.", "textSecondary", false},
        {S::configured, "Настроено", "Назначение и UUID проверяются перед каждым проектом.", "warning", true},
        {S::connected, "Подключён", "Назначение и UUID проверяются перед каждым проектом.", "success", true},
        {S::missing, "Ожидает новый диск", "Назначение и UUID проверяются перед каждым проектом.", "warning", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The card is copied out by value, so the checks below do not depend on how long the
        // returned set of cards lives.
        const StatusCardTexts photo = overviewStatusCards(true, "/media/u/VIDEO", RecoverySummary{}, c.state)[2];
        EXPECT_EQ(photo.eyebrow, "ДИСК PHOTO");
        EXPECT_EQ(photo.title, c.title);
        EXPECT_EQ(photo.detail, c.detail);
        EXPECT_EQ(photo.tone, c.tone);
        EXPECT_EQ(photo.opens, SidebarSection::destinations);
        EXPECT_EQ(photoTrackOn(c.state), c.on);
        // The queue holds a photo row in every case, so an "off" answer below comes from the flag
        // and not from an absence of photo projects.
        const std::vector<QueueSnapshot> queue{overviewRow("p", TransferState::queued, MediaTrack::photo),
                                               overviewRow("v", TransferState::queued, MediaTrack::video)};
        // With the track on, the one photo row gives "1 проектов"; with it off, the same queue
        // reads "выключено". The video row must not be added to the photo count.
        EXPECT_EQ(overviewQueueLines(queue, c.on)[2].value, c.on ? "1 проектов" : "выключено");
    }
}

// The title is the last path component, and a trailing slash is dropped first. The edge rows
// matter: the placeholder label becomes "Не настроен", an empty label stays empty, "/" stays "/",
// and a label without a slash is shown as it is.
TEST(OverviewStatusCardsTest, VideoDiskTitle) {
    const struct {
        const char* label;
        const char* title;
    } cases[] = {
        {"Не выбрана", "Не настроен"},
        {"", ""},
        {"/", "/"},
        {"/media/u/VIDEO 2/Archive", "Archive"},
        {"/media/u/VIDEO 2/Archive/", "Archive"},
        {"VIDEO 2", "VIDEO 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(videoDiskTitle(c.label), c.title) << c.label;
}

// The first row in an active state wins by its place in the queue. States are not ranked against
// each other, so a failed row ahead of a downloading one is chosen, and so is a network wait.
TEST(OverviewActiveRowTest, FirstActiveRowInQueueOrder) {
    using T = TransferState;
    // An empty queue has no active row, and the answer is a null pointer that callers must test.
    EXPECT_EQ(overviewActiveTransferRow({}), nullptr);
    const struct {
        const char* name;
        std::vector<QueueSnapshot> queue;
        const char* active;  // id, or nullptr
    } cases[] = {
        {"waiting for a new disk and no space are never active",
         {overviewRow("a", T::waiting_for_new_disk), overviewRow("b", T::insufficient_space), overviewRow("c", T::queued)},
         nullptr},
        {"failed wins when first", {overviewRow("a", T::queued), overviewRow("b", T::failed_needs_attention), overviewRow("c", T::downloading)}, "b"},
        {"network wait wins when first", {overviewRow("a", T::waiting_for_network), overviewRow("b", T::downloading)}, "a"},
        {"a photo row counts", {overviewRow("a", T::paused), overviewRow("p", T::verifying, MediaTrack::photo)}, "p"},
        {"verified, paused, skipped are not active",
         {overviewRow("a", T::verified), overviewRow("b", T::paused), overviewRow("c", T::skipped_for_now), overviewRow("d", T::waiting_for_disk)},
         "d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QueueSnapshot* active = overviewActiveTransferRow(c.queue);
        // A null expected id means no row may be active. It needs its own branch, because
        // comparing the string id with a null character pointer would be undefined behaviour.
        if (!c.active) {
            EXPECT_EQ(active, nullptr);
        } else {
            // ASSERT and not EXPECT, since the next line dereferences the pointer. A failure here
            // ends the whole test, so the later cases are not run.
            ASSERT_NE(active, nullptr);
            EXPECT_EQ(active->id, c.active);
        }
    }
    // The size and the list below work together: each named state must pass, and adding or
    // removing an entry changes the size. An eighth active state needs both places updated.
    EXPECT_EQ(overviewActiveStates.size(), 7u);
    for (TransferState s : {T::downloading, T::verifying, T::pause_requested, T::retry_backoff, T::waiting_for_network,
                            T::waiting_for_disk, T::failed_needs_attention})
        EXPECT_TRUE(isOverviewActiveState(s));
}

// A video project counts as verified when its state says so and its files agree: 10 of 10 counts,
// while 10 of 9 and 0 of 0 stay open. Skipped rows fall out of both counts, and a failed row stays
// open.
TEST(OverviewQueueLinesTest, VerifiedAgainstVideoCounts) {
    using T = TransferState;
    const struct {
        const char* name;
        std::vector<QueueSnapshot> queue;
        const char* video;
        const char* verified;
    } cases[] = {
        {"empty", {}, "0 проектов", "0 архивов"},
        {"all ten verified counts as verified", {overviewRow("a", T::verified, MediaTrack::video, 10, 10)}, "0 проектов", "1 архивов"},
        {"verified with no selected files stays open", {overviewRow("a", T::verified, MediaTrack::video, 0, 0)}, "1 проектов", "0 архивов"},
        {"verified with some files left", {overviewRow("a", T::verified, MediaTrack::video, 10, 9)}, "1 проектов", "0 архивов"},
        {"photo rows never count",
         {overviewRow("p", T::verified, MediaTrack::photo, 3, 3), overviewRow("q", T::queued, MediaTrack::photo)},
         "0 проектов",
         "0 архивов"},
        {"skipped is not open", {overviewRow("a", T::skipped_for_now), overviewRow("b", T::queued), overviewRow("c", T::failed_needs_attention)},
         "2 проектов", "0 архивов"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No photo flag is passed, so the third line reads "выключено" in every case, including
        // the one that holds nothing but photo rows.
        const auto lines = overviewQueueLines(c.queue);
        EXPECT_EQ(lines[0].label, "Video");
        EXPECT_EQ(lines[0].value, c.video);
        EXPECT_EQ(lines[1].label, "Проверено");
        EXPECT_EQ(lines[1].value, c.verified);
        EXPECT_EQ(lines[2].label, "Photo");
        EXPECT_EQ(lines[2].value, "выключено");
    }
    // Projects are counted, not files: two rows with two verified files each give 2, not 4.
    EXPECT_EQ(verifiedVideoProjectCount(std::vector{overviewRow("a", TransferState::verified, MediaTrack::video, 2, 2),
                                                    overviewRow("b", TransferState::verified, MediaTrack::video, 2, 2)}),
              2);
}

TEST(OverviewTransferTextsTest, Texts) {
    // The current time is an argument, so the status text cannot change with the moment the test
    // runs.
    const SystemTime now{seconds(1'714'557'600)};
    // File, bytes, speed and ETA are left at their defaults, which makes this the row of a
    // transfer that has reported nothing yet. Each metric must then show its placeholder.
    QueueSnapshot bare = overviewRow("a", TransferState::downloading);
    bare.projectName = "Свадьба";
    const auto none = overviewTransferTexts(bare, now);
    EXPECT_EQ(none.projectName, "Свадьба");
    EXPECT_EQ(none.fileText, "Подготавливается следующий файл");
    EXPECT_EQ(none.progress, 0) << "a total of 0 gives an empty bar";
    EXPECT_EQ(none.metrics[0].label, "Скачано");
    EXPECT_EQ(none.metrics[1].label, "Скорость");
    EXPECT_EQ(none.metrics[1].value, "—");
    EXPECT_EQ(none.metrics[2].label, "Осталось");
    EXPECT_EQ(none.metrics[2].value, "собираем данные");
    // Compared with the row's own method at the same time and not with a literal, so the wording
    // of the state stays defined in one place.
    EXPECT_EQ(none.statusTitle, bare.statusTitle(now));

    QueueSnapshot busy = bare;
    busy.currentFile = "/Свадьба/Камера A/A001.MOV";
    busy.bytesCompleted = 250;
    busy.bytesTotal = 1000;
    // 12,345,678 bytes per second divided by 1,000,000 is 12.345678, shown with one decimal as
    // 12.3.
    busy.speedBytesPerSecond = 12'345'678;
    // 3720 seconds are 62 whole minutes, which read as 1 hour and 2 minutes.
    busy.etaSeconds = 3720;
    const auto t = overviewTransferTexts(busy, now);
    EXPECT_EQ(t.fileText, "/Свадьба/Камера A/A001.MOV") << "the whole cloud path, cut in the middle by the view";
    EXPECT_DOUBLE_EQ(t.progress, 0.25);
    EXPECT_EQ(t.metrics[1].value, "12.3 МБ/с") << "decimal megabytes with a point";
    EXPECT_EQ(t.metrics[2].value, "1 ч 2 мин");
    // Only the separator between the done and the total amount is checked, which leaves the exact
    // byte format open here.
    EXPECT_NE(t.metrics[0].value.find(" / "), std::string::npos);

    // A speed of zero is a known value and reads "0.0 МБ/с", unlike a missing speed, which reads
    // as a dash.
    busy.speedBytesPerSecond = 0;
    // Less than a minute is cut, not rounded up, so 59 seconds give "0 мин".
    busy.etaSeconds = 59;
    // 2000 of 1000 bytes would be a fraction of 2; the progress must be held at 1, or the bar
    // would run past its end.
    busy.bytesCompleted = 2000;
    EXPECT_EQ(overviewTransferTexts(busy, now).metrics[1].value, "0.0 МБ/с") << "no threshold";
    EXPECT_EQ(overviewTransferTexts(busy, now).metrics[2].value, "0 мин");
    EXPECT_EQ(overviewTransferTexts(busy, now).progress, 1) << "kept within the bar";
    // Not-a-number is treated like an unknown speed and gives the dash, so no "nan" reaches the
    // screen.
    busy.speedBytesPerSecond = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(overviewTransferTexts(busy, now).metrics[1].value, "—");
}

TEST(OverviewActivityTest, RowAndAction) {
    const struct {
        const char* name;
        // Cases name just the fields they change. The empty braces still lead to the sources while
        // `.inventoryEmpty = false` removes the button, so an untouched input stands for an empty
        // inventory.
        ActivityInputs in;
        const char* symbol;
        const char* tone;
        // A running inventory gives the stop button first of all. Otherwise attention offers the
        // sources, and so does an empty inventory unless the sources are already selected; the
        // remaining cases have no button.
        ActivityAction action;
        const char* state;
        // A known progress value gives the bar and beats the spinner. Without one, a running
        // inventory, the start-up or loading folders spin, and an idle activity shows nothing.
        const char* progress;
    } cases[] = {
        {"idle, fresh inventory", {}, "checkmark.circle.fill", "textPrimary", ActivityAction::openSources,
         "Ожидает действия", ""},
        {"inventory running, whatever the selection",
         {.inventoryRunning = true, .inventoryEmpty = false, .sourcesSelected = true},
         "arrow.triangle.2.circlepath", "textPrimary", ActivityAction::stopInventory, "Работает", "spinner"},
        {"attention first", {.needsAttention = true, .inventoryRunning = true}, "exclamationmark.circle.fill", "warning",
         ActivityAction::stopInventory, "Работает", "spinner"},
        {"on sources: no button", {.sourcesSelected = true}, "checkmark.circle.fill", "textPrimary",
         ActivityAction::none, "Ожидает действия", ""},
        {"inventory present: no button", {.inventoryEmpty = false}, "checkmark.circle.fill", "textPrimary",
         ActivityAction::none, "Ожидает действия", ""},
        {"inventory present with attention", {.needsAttention = true, .inventoryEmpty = false},
         "exclamationmark.circle.fill", "warning", ActivityAction::openSources, "Ожидает действия", ""},
        {"start-up without progress", {.isBootstrapping = true, .inventoryEmpty = false}, "checkmark.circle.fill",
         "textPrimary", ActivityAction::none, "Ожидает действия", "spinner"},
        {"folders loading", {.sourceFoldersLoading = true, .inventoryEmpty = false}, "checkmark.circle.fill",
         "textPrimary", ActivityAction::none, "Ожидает действия", "spinner"},
        {"progress wins", {.isBootstrapping = true, .progressPresent = true}, "checkmark.circle.fill", "textPrimary",
         ActivityAction::openSources, "Ожидает действия", "bar"},
        {"progress when idle", {.inventoryEmpty = false, .progressPresent = true}, "checkmark.circle.fill",
         "textPrimary", ActivityAction::none, "Ожидает действия", "bar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ActivityTexts t = activityTexts(c.in);
        EXPECT_EQ(t.symbol, c.symbol);
        EXPECT_EQ(t.titleTone, c.tone);
        EXPECT_EQ(t.action, c.action);
        // The state text follows the inventory alone: start-up and loading folders show a spinner
        // but still read "Ожидает действия".
        EXPECT_EQ(t.stateText, c.state);
        EXPECT_EQ(t.progressKind, c.progress);
        // The button title is derived from the expected action, so the table needs no extra
        // column. An action of none must come with an empty title.
        const char* title = c.action == ActivityAction::stopInventory ? "Остановить анализ"
                            : c.action == ActivityAction::openSources ? "Перейти к следующему шагу в Sources"
                                                                      : "";
        EXPECT_EQ(t.actionTitle, title);
    }
}

TEST(OverviewActivityTest, FreshnessTable) {
    const struct {
        // `working` selects between the age wording and "Последнее событие". `attention` colours
        // the dot of an idle line and changes nothing while work is running.
        bool working, inventory, attention;
        // The rows sit on both sides of each limit: 29 is still active, 30 is slow, 119 is still
        // slow, and 120 reads as no answer. An idle line ignores both limits.
        std::int64_t s;
        const char* text;
        const char* dot;
        // The text turns to warning only for a running inventory. Other work at 45 seconds warns
        // with the dot and keeps the secondary text tone.
        const char* textTone;
    } cases[] = {
        {true, true, false, 29, "Активно • последнее обновление 29 сек. назад", "success", "textSecondary"},
        {true, true, false, 30, "Dropbox отвечает медленно: последнее обновление 30 сек. назад", "warning", "warning"},
        {true, true, false, 119, "Dropbox отвечает медленно: последнее обновление 119 сек. назад", "warning", "warning"},
        {true, true, false, 120, "Нет нового ответа 120 сек. — можно безопасно отменить и повторить", "warning",
         "warning"},
        {true, false, false, 45, "Dropbox отвечает медленно: последнее обновление 45 сек. назад", "warning",
         "textSecondary"},
        {true, false, false, 0, "Активно • последнее обновление 0 сек. назад", "success", "textSecondary"},
        {true, true, true, 29, "Активно • последнее обновление 29 сек. назад", "success", "textSecondary"},
        {false, false, false, 29, "Последнее событие: 29 сек. назад", "textSecondary", "textSecondary"},
        {false, false, false, 120, "Последнее событие: 120 сек. назад", "textSecondary", "textSecondary"},
        {false, false, true, 30, "Последнее событие: 30 сек. назад", "warning", "textSecondary"},
        {false, false, true, 100000, "Последнее событие: 100000 сек. назад", "warning", "textSecondary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const FreshnessLine line = activityFreshness(c.working, c.inventory, c.attention, c.s);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.dotTone, c.dot);
        EXPECT_EQ(line.textTone, c.textTone);
    }
}

TEST(OverviewActivityTest, SecondsSinceTheStart) {
    const SystemTime start{seconds(1000)};
    EXPECT_EQ(secondsSinceActivityStart(start, start), 0);
    // Cutting matters at the limits: 29.999 seconds rounded up would be 30 and would already read
    // as a slow answer.
    EXPECT_EQ(secondsSinceActivityStart(start, start + std::chrono::milliseconds(29'999)), 29) << "cut toward zero";
    EXPECT_EQ(secondsSinceActivityStart(start, start + seconds(120)), 120);
    EXPECT_EQ(secondsSinceActivityStart(start + seconds(5), start), 0) << "a start in the future";
    // The start lies as far ahead of now as the type allows. The result must be 0 like any future
    // start, without the subtraction overflowing.
    EXPECT_EQ(secondsSinceActivityStart(SystemTime::max(), SystemTime::min()), 0);
    // The distance between the two extremes does not fit a signed 64-bit count, and overflowing it
    // would be undefined behaviour, so the expected answer is 0.
    EXPECT_EQ(secondsSinceActivityStart(SystemTime::min(), SystemTime::max()), 0) << "beyond 64-bit microseconds";
}

// A listing keeps its title (and so its start) for the whole run while it reports every
// second: counted from the start alone, a healthy run reads "no new answer" after 120 s.
TEST(OverviewActivityTest, RunningInventoryCountsFromItsLastReport) {
    const SystemTime start{seconds(10'000)};
    const SystemTime report = start + seconds(100);
    const SystemTime now = start + seconds(150);
    // Joins the three functions: pick the start, count the seconds, build the line. `running` is
    // passed as both working and inventory, because here the work is the inventory itself.
    const auto lineAt = [&](bool running, std::optional<SystemTime> reported) {
        const SystemTime from = activityFreshnessStart(start, running, reported);
        return activityFreshness(running, running, false, secondsSinceActivityStart(from, now));
    };
    // 150 minus 100 leaves 50 seconds since the report, which is slow. Counted from the start it
    // would be 150 and read as no answer.
    EXPECT_EQ(lineAt(true, report).text, "Dropbox отвечает медленно: последнее обновление 50 сек. назад");
    EXPECT_EQ(activityFreshnessStart(start, true, start + seconds(140)), start + seconds(140));
    EXPECT_EQ(lineAt(true, start + seconds(140)).text, "Активно • последнее обновление 10 сек. назад");
    // Before the first report there is nothing but the start to count from, so 150 seconds pass
    // the limit of 120.
    EXPECT_EQ(lineAt(true, std::nullopt).text, "Нет нового ответа 150 сек. — можно безопасно отменить и повторить");
    // The later of start and report is used, so a report left from before this start cannot make
    // the new run look older than it is.
    EXPECT_EQ(activityFreshnessStart(start, true, start - seconds(5)), start) << "an older report than the start";
    EXPECT_EQ(activityFreshnessStart(start, false, report), start) << "not running: the start alone";
}

}  // namespace
}  // namespace vandrel
