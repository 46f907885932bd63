// What the header and its transfer control island decide from plain values: the island by
// phase and, while running, by bottleneck; the bottleneck's line; the menu rules; the speed
// texts of the metrics and the compact button; the update button; the compact width. Every
// symbol named has a glyph.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../ArchiveTestJobs.h"
#include "ui/design/Formatters.h"
#include "ui/design/SymbolGlyphs.h"
#include "ui/sections/HeaderDerivations.h"

namespace vandrel {
namespace {

// Plain values go straight into the derivation functions here, without a model, a presenter or
// signals. Most tests walk a table whose rows pair an input with the full expected result, and a
// scoped trace names the row that failed. The island's look is checked first by phase, then by
// bottleneck, then by whether data arrives; the chips, menu, speed texts, update button and width
// follow. This helper looks up a symbol's glyph path and prints the name when there is none, so a
// symbol without a drawing fails by name.
void expectGlyph(std::string_view symbol) { EXPECT_TRUE(symbolGlyphPath(symbol).has_value()) << symbol; }

TEST(HeaderDerivationsTest, IslandByPhase) {
    // The table has one row per phase, each with the status (text, symbol, colour) and the button
    // (title, symbol, explanation) it must give.
    const struct {
        TrackQueuePhase phase;
        ToneLabel status;
        IslandButton button;
    } rows[] = {
        {TrackQueuePhase::idle,
         {"Очередь пуста", "checkmark.circle.fill", "success"},
         {"Нет задач", "checkmark", "В подтверждённой Video Queue нет файлов для продолжения"}},
        {TrackQueuePhase::ready,
         {"Очередь готова", "checkmark.circle", "textSecondary"},
         {"Запустить", "play.fill", "Открывает подтверждение запуска всей выбранной очереди"}},
        {TrackQueuePhase::running,
         {"Video загружается", "checkmark.circle.fill", "success"},
         {"Пауза", "pause.fill",
          "Сохраняет текущую часть файла в durable checkpoint и безопасно ставит очередь на паузу"}},
        {TrackQueuePhase::pausing,
         {"Останавливаем…", "hourglass", "warning"},
         {"Останавливаем…", "hourglass", "Пауза уже запрошена: дочитывается текущий файл, затем очередь встанет"}},
        {TrackQueuePhase::paused,
         {"Пауза · checkpoint", "pause.circle.fill", "warning"},
         {"Продолжить", "play.fill", "Продолжает загрузку с последнего durable checkpoint"}},
        {TrackQueuePhase::needsAttention,
         {"Требуется внимание", "exclamationmark.triangle.fill", "warning"},
         {"Исправить", "wrench.and.screwdriver.fill",
          "Проверяет сохранённую причину остановки и применяет только безопасное локальное исправление"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.button.title));
        // Outside running the bottleneck does not matter.
        const PerformanceBottleneck bottleneck =
            row.phase == TrackQueuePhase::running ? PerformanceBottleneck::normal : PerformanceBottleneck::retry;
        EXPECT_EQ(islandStatus(row.phase, bottleneck), row.status);
        // The button takes the phase alone, so a bottleneck can change the status but not what the
        // button offers.
        EXPECT_EQ(islandButton(row.phase), row.button);
        expectGlyph(row.status.symbol);
        expectGlyph(row.button.symbol);
    }
}

TEST(HeaderDerivationsTest, RunningByBottleneckAndTheBottleneckLine) {
    // A paused or idle bottleneck during a run changes only the symbol: the text stays "Video
    // загружается" and the colour stays success, while the popover line names the bottleneck
    // itself.
    const struct {
        PerformanceBottleneck bottleneck;
        ToneLabel status;
        std::pair<std::string_view, std::string_view> line;  // the popover line: title, symbol
    } rows[] = {
        {PerformanceBottleneck::normal, {"Video загружается", "checkmark.circle.fill", "success"},
         {"Норма", "checkmark.circle.fill"}},
        {PerformanceBottleneck::network, {"Сеть: ожидание", "network", "warning"}, {"Узкое место: сеть", "network"}},
        {PerformanceBottleneck::disk, {"Запись на диск", "externaldrive.fill", "success"},
         {"Узкое место: диск", "externaldrive.fill"}},
        {PerformanceBottleneck::hashVerification, {"Проверка файла", "checkmark.shield.fill", "verification"},
         {"Проверка целостности", "checkmark.shield.fill"}},
        {PerformanceBottleneck::hashVerificationConcurrent,
         {"Проверка + загрузка", "arrow.down.circle.fill", "verification"},
         {"Проверка + загрузка", "arrow.down.circle.fill"}},
        {PerformanceBottleneck::retry, {"Сеть: ожидание", "arrow.clockwise.circle.fill", "warning"},
         {"Повторная попытка", "arrow.clockwise.circle.fill"}},
        {PerformanceBottleneck::paused, {"Video загружается", "pause.circle.fill", "success"},
         {"Пауза", "pause.circle.fill"}},
        {PerformanceBottleneck::idle, {"Video загружается", "clock.fill", "success"}, {"Ожидание", "clock.fill"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.bottleneck)));
        // The arriving flag is left out, and the network row then expects the waiting text:
        // leaving it out means that no data arrives.
        EXPECT_EQ(islandStatus(TrackQueuePhase::running, row.bottleneck), row.status);
        // Only the title and the symbol are compared; the label's other contents are not checked
        // here.
        EXPECT_EQ(std::pair(bottleneckLabel(row.bottleneck).title, bottleneckLabel(row.bottleneck).symbol), row.line);
        // In each row the status and the popover line share one symbol, so a single glyph check
        // covers both.
        expectGlyph(row.status.symbol);
    }
    // Retry and network: one text, two symbols.
    EXPECT_EQ(islandStatus(TrackQueuePhase::running, PerformanceBottleneck::retry).text,
              islandStatus(TrackQueuePhase::running, PerformanceBottleneck::network).text);
}

// The network sets the pace while its bytes arrive (the user's limit, a slow line): the run
// goes on, nothing waits. Without data it waits; a retry waits whatever arrives.
TEST(HeaderDerivationsTest, NetworkPaceWhileDataArrives) {
    // Only the network bottleneck appears with both values of the flag. Arriving data moves it
    // from warning to success and keeps its symbol, while retry and disk keep their usual look
    // with data arriving.
    const struct {
        PerformanceBottleneck bottleneck;
        bool arriving;
        ToneLabel status;
    } rows[] = {
        {PerformanceBottleneck::network, true, {"Video загружается", "network", "success"}},
        {PerformanceBottleneck::network, false, {"Сеть: ожидание", "network", "warning"}},
        {PerformanceBottleneck::retry, true, {"Сеть: ожидание", "arrow.clockwise.circle.fill", "warning"}},
        {PerformanceBottleneck::disk, true, {"Запись на диск", "externaldrive.fill", "success"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.bottleneck)) + (row.arriving ? " arriving" : " silent"));
        EXPECT_EQ(islandStatus(TrackQueuePhase::running, row.bottleneck, row.arriving), row.status);
    }
    // The phase comes first: a paused track shows its pause even with the network as bottleneck
    // and data arriving.
    EXPECT_EQ(islandStatus(TrackQueuePhase::paused, PerformanceBottleneck::network, true).text, "Пауза · checkpoint");
}

TEST(HeaderDerivationsTest, PhotoChip) {
    EXPECT_EQ(photoChip(false, 0), (ChipLook{"Photo off", "textSecondary"}));
    // Being off wins over the count, so three leftover rows do not bring back a number.
    EXPECT_EQ(photoChip(false, 3), (ChipLook{"Photo off", "textSecondary"})) << "rows of a track that is off";
    // A track that is on but has no rows shows a zero in the accent colour, which sets it apart
    // from one that is off.
    EXPECT_EQ(photoChip(true, 0), (ChipLook{"Photo 0", "accent"}));
    EXPECT_EQ(photoChip(true, 12), (ChipLook{"Photo 12", "accent"}));
}

TEST(HeaderDerivationsTest, MenuRules) {
    // The first flag of the menu enables the one-file download, the second lists the stop item.
    // Continuous mode decides alone when it is on; when it is off, a transfer only blocks the
    // download. The two flags are thus not both true in any combination.
    const struct {
        bool continuous;
        bool transferring;
        IslandMenu menu;
    } rows[] = {
        {true, false, {false, true}},  {true, true, {false, true}},
        {false, true, {false, false}}, {false, false, {true, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.continuous) + " " + std::to_string(row.transferring));
        EXPECT_EQ(islandMenu(row.continuous, row.transferring), row.menu);
    }
}

using test::archiveTableJob;

TEST(HeaderDerivationsTest, VideoTrackTransferring) {
    // The three queues separate the two sources of the answer, the rows' own states and the set of
    // active tracks: nothing running, a video row verifying, and a photo row downloading beside a
    // queued video row.
    const std::vector<QueueSnapshot> queued{archiveTableJob("a", TransferState::queued),
                                           archiveTableJob("b", TransferState::queued)};
    const std::vector<QueueSnapshot> verifying{archiveTableJob("a", TransferState::verifying),
                                              archiveTableJob("b", TransferState::queued)};
    const std::vector<QueueSnapshot> photoRunning{archiveTableJob("a", TransferState::queued),
                                                  archiveTableJob("p", TransferState::downloading, MediaTrack::photo)};
    EXPECT_FALSE(isVideoTrackTransferring(queued, {}));
    // An active video track is enough even when its rows all still read queued; the next check
    // shows that an active photo track is not.
    EXPECT_TRUE(isVideoTrackTransferring(queued, {MediaTrack::video}));
    EXPECT_FALSE(isVideoTrackTransferring(queued, {MediaTrack::photo}));
    // The reverse case: no track is listed as active, and the verifying row alone counts as
    // transferring.
    EXPECT_TRUE(isVideoTrackTransferring(verifying, {}));
    // The downloading row belongs to the photo track, so it must not block the video menu.
    EXPECT_FALSE(isVideoTrackTransferring(photoRunning, {}));
    // Continuous off with a verifying row: the one-file item is off; all rows queued: on.
    EXPECT_EQ(islandMenu(false, isVideoTrackTransferring(verifying, {})), (IslandMenu{false, false}));
    // The two functions are chained as the menu needs them: all rows queued gives not
    // transferring, and with continuous mode off that enables the one-file download.
    EXPECT_EQ(islandMenu(false, isVideoTrackTransferring(queued, {})), (IslandMenu{true, false}));
}

TEST(HeaderDerivationsTest, MetricTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each rate goes through three texts that treat "nothing" differently: the compact one keeps
    // its decimal as "0,0", the metric drops it to "0 МБ/с", and the average shows a dash.
    // Negative and NaN rates must end up the same as a rate too small to show.
    const struct {
        double rate;
        const char* compact;
        const char* metric;
        const char* average;
    } rows[] = {
        {50'000, "0,0", "0 МБ/с", "ср. 30 с —"},
        {12'345'678, "12,3", "12,3 МБ/с", "ср. 30 с 12,3"},
        {11'800'000, "11,8", "11,8 МБ/с", "ср. 30 с 11,8"},
        {-5'000'000, "0,0", "0 МБ/с", "ср. 30 с —"},
        {nan, "0,0", "0 МБ/с", "ср. 30 с —"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rate);
        EXPECT_EQ(megabytesPerSecondValue(row.rate), row.compact);
        EXPECT_EQ(megabytesPerSecondText(row.rate), row.metric);
        EXPECT_EQ(headerMetricAverageText(row.rate), row.average);
    }
    // The accessible name joins the label, the current rate and the average into one sentence,
    // each rate with its unit.
    EXPECT_EQ(headerMetricAccessibleName("Dropbox ↓", 12'345'678, 11'800'000),
              "Dropbox ↓: сейчас 12,3 МБ/с, средняя за 30 секунд 11,8 МБ/с");
    // An average that is NaN is read out as "0 МБ/с" here, whereas the visible average text shows
    // a dash for the same value.
    EXPECT_EQ(headerMetricAccessibleName("HDD →", 50'000, nan), "HDD →: сейчас 0 МБ/с, средняя за 30 секунд 0 МБ/с");
}

TEST(HeaderDerivationsTest, UpdateButtonOnlyWhileAvailable) {
    using namespace update_check;
    // The candidate has no build number at first, and the title then ends after the version.
    UpdateCandidate candidate;
    candidate.version = "0.16.0";
    EXPECT_EQ(updateButtonTitle(Available{candidate}), "Обновить до 0.16.0");
    // A known build is added in brackets after the version: 0.16.0 with build 81 gives "0.16.0
    // (сборка 81)".
    candidate.build = 81;
    EXPECT_EQ(updateButtonTitle(Available{candidate}), "Обновить до 0.16.0 (сборка 81)");
    // Every other state listed gives no title at all, not an empty string, even those that carry a
    // version such as Downloading. The index printed on failure tells which state it was.
    for (const UpdateCheckState& state :
         std::vector<UpdateCheckState>{Idle{}, Checking{}, UpToDate{}, Downloading{"0.16.0"},
                                       WaitingForCheckpoint{"0.16.0"}, Installing{"0.16.0"}, Failed{"нет сети"}})
        EXPECT_EQ(updateButtonTitle(state), std::nullopt) << state.index();
}

TEST(HeaderDerivationsTest, CompactWidthAndAccessLine) {
    // The limit itself is not compact: 1120 still gets the full header, and half a unit less,
    // 1119.5, gets the compact one.
    EXPECT_FALSE(isHeaderCompact(1120));
    EXPECT_TRUE(isHeaderCompact(1119.5));
    EXPECT_FALSE(isHeaderCompact(1600));
    // Being connected reads as success and names the access as read-only; without a sign-in the
    // same line turns into a warning.
    EXPECT_EQ(dropboxAccessLabel(true), (ToneLabel{"Dropbox: только чтение", "lock.fill", "success"}));
    EXPECT_EQ(dropboxAccessLabel(false),
              (ToneLabel{"Dropbox: требуется вход", "exclamationmark.triangle.fill", "warning"}));
    // These names are checked directly because the tables above do not pass them to the glyph
    // check. The warning triangle of the signed-out label is missing from the list, but the
    // needsAttention row already covers it.
    for (const char* symbol : {"lock.fill", "externaldrive.badge.checkmark", "video.fill", "camera.fill",
                               "checkmark.seal.fill", "ellipsis", "list.number"})
        expectGlyph(symbol);
}

}  // namespace
}  // namespace vandrel
