/*
 * Decides what the overview screen says from plain values: the suggested next step, the four
 * status cards, the queue figures, the current transfer and the activity panel. The functions hold
 * no changing state and read no clock; the caller passes the time in. For the activity panel,
 * activityFreshnessStart picks the moment to count from, secondsSinceActivityStart turns it into
 * seconds, and activityFreshness words the result, with activityIsWorking telling whether work is
 * under way.
 */
#include "ui/sections/OverviewDerivations.h"

#include <algorithm>
#include <cmath>

#include "support/ByteCountFormat.h"
#include "ui/design/Formatters.h"
#include "ui/screens/CatalogDerivations.h"
#include "ui/sections/SectionDerivations.h"

namespace vandrel {

// The order of the tests is the priority. A running video transfer wins over everything; a
// transfer on another track does not count here and falls through to the state of the queue.
// Inventory matters only when the queue is empty, so a finished queue still reads as finished even
// if an inventory is ready.
OverviewNextStep overviewNextStep(const std::set<MediaTrack>& activeTransferTracks, bool queueEmpty,
                                  bool queueHasRemainingWork, bool inventoryEmpty) {
    if (activeTransferTracks.contains(MediaTrack::video)) return OverviewNextStep::videoArchiving;
    if (!queueEmpty) return queueHasRemainingWork ? OverviewNextStep::queueSaved : OverviewNextStep::queueFinished;
    return inventoryEmpty ? OverviewNextStep::inventoryNeeded : OverviewNextStep::inventoryReady;
}

// The texts are static, so the returned reference stays valid for the life of the program.
const NextStepTexts& nextStepTexts(OverviewNextStep step) {
    static const NextStepTexts videoArchiving{
        "Video архив загружается", "Прогресс, скорость и ETA доступны в разделе «Очередь».", "Открыть очередь",
        SidebarSection::queue, "Передача выполняется", "arrow.down.circle",
        "Текущий файл и показатели передачи доступны в разделе «Очередь»."};
    static const NextStepTexts queueSaved{
        "Очередь сохранена", "Можно продолжить с durable checkpoint в разделе «Очередь».", "Открыть очередь",
        SidebarSection::queue, "Сеть сейчас не используется", "pause.circle",
        "Очередь и checkpoints сохранены. Продолжение запускается в разделе «Очередь»."};
    static const NextStepTexts queueFinished{
        "Очередь завершена", "Все проекты проверены. Для новой передачи сначала подготовьте Queue preview.",
        "Открыть очередь", SidebarSection::queue, "Передача завершена", "checkmark.circle",
        "Все проекты проверены. Для новой передачи нужен новый Queue preview."};
    static const NextStepTexts inventoryNeeded{
        "Нужен read-only Inventory", "Выберите источники и выполните безопасный анализ Dropbox.",
        "Открыть источники", SidebarSection::sources, "Передача не запущена", "circle.dashed",
        "Сначала выберите источники и выполните read-only Inventory."};
    static const NextStepTexts inventoryReady{
        "Inventory готов", "Проверьте preview перед отдельным подтверждением очереди.", "Открыть Inventory",
        SidebarSection::sources, "Передача не запущена", "circle.dashed",
        "Проверьте Queue preview и подтвердите новую очередь отдельно."};
    // There is no default case, which lets a compiler warn when a new step has no texts; the
    // return after the switch serves only a value outside the enumeration.
    switch (step) {
        case OverviewNextStep::videoArchiving: return videoArchiving;
        case OverviewNextStep::queueSaved: return queueSaved;
        case OverviewNextStep::queueFinished: return queueFinished;
        case OverviewNextStep::inventoryNeeded: return inventoryNeeded;
        case OverviewNextStep::inventoryReady: return inventoryReady;
    }
    return inventoryNeeded;
}

std::string videoDiskTitle(std::string_view destinationLabel) {
    // This label is the mark of "no destination" and is compared letter for letter, so its wording
    // must agree with whatever supplies the label.
    if (destinationLabel == "Не выбрана") return "Не настроен";
    return lastPathComponent(destinationLabel);
}

// Any state other than these two counts as on, so a state added to the enumeration later would be
// treated as on as well.
bool photoTrackOn(TrackCardState photoState) {
    return photoState != TrackCardState::notConfigured && photoState != TrackCardState::trackOff;
}

std::array<StatusCardTexts, 4> overviewStatusCards(bool dropboxConnected, std::string_view destinationLabel,
                                                    const RecoverySummary& recovery, TrackCardState photoState) {
    const auto n = [](std::int64_t value) { return std::to_string(value); };
    const std::string videoTitle = videoDiskTitle(destinationLabel);
    const std::string_view diskCheck = "Назначение и UUID проверяются перед каждым проектом.";
    // Starts with the texts for a track that is off; the block below replaces only title, detail
    // and tone, so the heading and the button are the same either way.
    StatusCardTexts photo{"ДИСК PHOTO", "Трек выключен", "Photo не настроен и не влияет на Video.", "textSecondary",
                          "Открыть Назначения", SidebarSection::destinations};
    if (photoTrackOn(photoState)) {
        photo.title = std::string(trackCardStateText(photoState));
        photo.detail = std::string(diskCheck);
        photo.tone = std::string(trackCardStateColor(photoState));
    }
    // The video card's tone is read from its title, so the literal here must stay equal to the one
    // videoDiskTitle returns. The last card's title and tone depend on needsAttention alone: with
    // 0 there and 2 tasks waiting for a disk it reads "Ошибок нет" in the success tone, with "Диск
    // 2 · сеть 0" below.
    return {{
        {"DROPBOX", dropboxConnected ? "Подключён · только чтение" : "Требуется вход",
         "Чтение файлов и metadata. Мутации недоступны.", dropboxConnected ? "success" : "warning",
         "Открыть Источники", SidebarSection::sources},
        {"ДИСК VIDEO", videoTitle, std::string(diskCheck), videoTitle == "Не настроен" ? "warning" : "success",
         "Открыть Назначения", SidebarSection::destinations},
        std::move(photo),
        {"ТРЕБУЕТ ВНИМАНИЯ", recovery.needsAttention != 0 ? n(recovery.needsAttention) + " задач" : "Ошибок нет",
         "Диск " + n(recovery.waitingForDisk) + " · сеть " + n(recovery.waitingForNetwork),
         recovery.needsAttention == 0 ? "success" : "warning", "Открыть Историю", SidebarSection::history},
    }};
}

bool isOverviewActiveState(TransferState state) {
    return std::find(overviewActiveStates.begin(), overviewActiveStates.end(), state) != overviewActiveStates.end();
}

// The first active row in queue order wins. The pointer leads into the caller's rows and is valid
// only as long as they are; null means that no row is active.
const QueueSnapshot* overviewActiveTransferRow(std::span<const QueueSnapshot> queue) {
    const auto found = std::find_if(queue.begin(), queue.end(),
                                    [](const QueueSnapshot& row) { return isOverviewActiveState(row.state); });
    return found == queue.end() ? nullptr : &*found;
}

// The state alone is not enough: the file counts must agree too. A verified project with 12 of 12
// files counts, one with 11 of 12 does not, and the test for more than 0 keeps out an empty
// project, whose 0 of 0 would otherwise agree.
std::int64_t verifiedVideoProjectCount(std::span<const QueueSnapshot> queue) {
    return std::count_if(queue.begin(), queue.end(), [](const QueueSnapshot& row) {
        return row.mediaTrack == MediaTrack::video && row.state == TransferState::verified && row.selectedFiles > 0 &&
               row.selectedFiles == row.verifiedFiles;
    });
}

// With the photo track off its line shows a word instead of a number, even if photo projects
// remain in the queue.
std::array<QueueMetric, 3> overviewQueueLines(std::span<const QueueSnapshot> queue, bool photoOn) {
    return {{{"Video", std::to_string(remainingVideoQueueCount(queue)) + " проектов"},
             {"Проверено", std::to_string(verifiedVideoProjectCount(queue)) + " архивов"},
             {"Photo", photoOn ? std::to_string(remainingQueueCount(queue, MediaTrack::photo)) + " проектов"
                               : std::string("выключено")}}};
}

OverviewTransferTexts overviewTransferTexts(const QueueSnapshot& row, SystemTime now) {
    OverviewTransferTexts out;
    out.projectName = row.projectName;
    out.statusTitle = row.statusTitle(now);
    out.fileText = row.currentFile ? *row.currentFile : std::string(kOverviewPreparingFileText);
    // Without a positive total there is nothing to divide by, and progress keeps its initial
    // value. Otherwise 50 of 200 bytes gives 0.25, and a count past the total, such as 210 of 200,
    // is held at 1.
    if (row.bytesTotal >= 1) out.progress = std::clamp(double(row.bytesCompleted) / double(row.bytesTotal), 0.0, 1.0);
    // A missing, infinite or not-a-number speed shows as a dash; a speed of 0 is finite and is
    // formatted like any other.
    const bool speedKnown = row.speedBytesPerSecond && std::isfinite(*row.speedBytesPerSecond);
    out.metrics = {{{"Скачано", formatByteCountAtLeastZero(row.bytesCompleted) + " / " +
                                     formatByteCountAtLeastZero(row.bytesTotal)},
                    {"Скорость", speedKnown ? transferSpeedText(row.speedBytesPerSecond) : "—"},
                    {"Осталось", row.etaSeconds ? hoursMinutesText(*row.etaSeconds) : "собираем данные"}}};
    return out;
}

// Wider than inventoryRunning: loading folders or starting up also counts as work, for the spinner
// here and for a caller that passes the result to activityFreshness.
bool activityIsWorking(const ActivityInputs& in) {
    return in.inventoryRunning || in.sourceFoldersLoading || in.isBootstrapping;
}

ActivityTexts activityTexts(const ActivityInputs& in) {
    ActivityTexts out;
    // Attention takes the symbol even during an inventory, while the state text below still says
    // that work is going on.
    out.symbol = in.needsAttention     ? "exclamationmark.circle.fill"
                 : in.inventoryRunning ? "arrow.triangle.2.circlepath"
                                       : "checkmark.circle.fill";
    out.titleTone = in.needsAttention ? "warning" : "textPrimary";
    out.stateText = in.inventoryRunning ? "Работает" : "Ожидает действия";
    // Stopping a running inventory comes before any other action. The way to the sources is
    // offered only while none are selected and there is either no inventory or something needing
    // attention; in the remaining cases the action keeps its default.
    if (in.inventoryRunning) {
        out.action = ActivityAction::stopInventory;
        out.actionTitle = "Остановить анализ";
    } else if (!in.sourcesSelected && (in.inventoryEmpty || in.needsAttention)) {
        out.action = ActivityAction::openSources;
        out.actionTitle = "Перейти к следующему шагу в Sources";
    }
    // Known progress wins over the spinner, and an empty string means neither is shown.
    out.progressKind = in.progressPresent ? "bar" : activityIsWorking(in) ? "spinner" : "";
    return out;
}

std::int64_t secondsSinceActivityStart(SystemTime start, SystemTime now) {
    // A start in the future, as after the clock is set back, counts as 0 seconds rather than a
    // negative age.
    if (now <= start) return 0;
    std::int64_t microseconds = 0;
    // Two times far enough apart, such as a start near the lowest value the type can hold, would
    // overflow a plain subtraction, which is undefined for signed numbers; such a pair gives 0.
    if (__builtin_sub_overflow(now.time_since_epoch().count(), start.time_since_epoch().count(), &microseconds))
        return 0;
    // Whole seconds only, the rest cut off: 2,999,999 microseconds gives 2.
    return microseconds / 1'000'000;
}

// The later of the two moments counts, so a report older than the start of this activity cannot
// make it look stale. With a start at 100, a report at 40 leaves 100, and one at 130 gives 130.
// Outside an inventory the report is ignored.
SystemTime activityFreshnessStart(SystemTime activityStartedAt, bool inventoryRunning,
                                  std::optional<SystemTime> inventoryReportedAt) {
    if (!inventoryRunning || !inventoryReportedAt) return activityStartedAt;
    return std::max(activityStartedAt, *inventoryReportedAt);
}

// While work goes on, the age falls into three bands: up to 29 seconds is active, 30 to 119 is
// slow, and from 120 there is no new answer. Without work the age is only stated, and the dot's
// tone comes from needsAttention.
FreshnessLine activityFreshness(bool working, bool inventoryRunning, bool needsAttention, std::int64_t seconds) {
    const std::string s = std::to_string(seconds);
    FreshnessLine out;
    // The text turns orange only during an inventory, whereas the dot does so for any work: at 45
    // seconds of loading folders alone the dot is orange and the text stays grey.
    out.textTone = seconds >= 30 && inventoryRunning ? "warning" : "textSecondary";
    if (!working) {
        out.dotTone = needsAttention ? "warning" : "textSecondary";
        out.text = "Последнее событие: " + s + " сек. назад";
    } else if (seconds < 30) {
        out.dotTone = "success";
        out.text = "Активно • последнее обновление " + s + " сек. назад";
    } else if (seconds < 120) {
        out.dotTone = "warning";
        out.text = "Dropbox отвечает медленно: последнее обновление " + s + " сек. назад";
    } else {
        out.dotTone = "warning";
        out.text = "Нет нового ответа " + s + " сек. — можно безопасно отменить и повторить";
    }
    return out;
}

}  // namespace vandrel
