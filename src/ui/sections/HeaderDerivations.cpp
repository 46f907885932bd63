/*
 * Turns plain values (a queue phase, a bottleneck, rates, a connection flag, an update state) into
 * the words, symbol names and colour tokens of the header and its transfer island. The functions
 * work from their arguments alone and keep no state, so they can be called in any order. For the
 * island's status the phase decides first; the bottleneck and the network flag count only while
 * the queue is running. The rule for a transferring track and the formatting of rates are
 * delegated to shared helpers.
 */
#include "ui/sections/HeaderDerivations.h"

#include <variant>

#include "ui/design/Formatters.h"
#include "ui/sections/SectionDerivations.h"

namespace vandrel {

// The bound is strict: a width of 1119.5 is compact, exactly 1120 is not.
bool isHeaderCompact(double width) { return width < kHeaderCompactBelowWidth; }

namespace {

ToneLabel runningStatus(PerformanceBottleneck bottleneck, bool networkDataArriving) {
    // The returned ToneLabel only views this symbol, so the text behind bottleneckLabel's result
    // has to outlive the call.
    const std::string_view symbol = bottleneckLabel(bottleneck).symbol;
    switch (bottleneck) {
        case PerformanceBottleneck::network:
            // The network sets the pace (a speed limit, a slow line) while bytes keep coming:
            // the transfer runs, nothing waits.
            if (networkDataArriving) return {"Video загружается", symbol, "success"};
            return {"Сеть: ожидание", symbol, "warning"};
        case PerformanceBottleneck::retry: return {"Сеть: ожидание", symbol, "warning"};
        case PerformanceBottleneck::disk: return {"Запись на диск", symbol, "success"};
        case PerformanceBottleneck::hashVerification: return {"Проверка файла", symbol, "verification"};
        case PerformanceBottleneck::hashVerificationConcurrent: return {"Проверка + загрузка", symbol, "verification"};
        // These leave the switch for the return below it, which gives the same words and colour as
        // a network bottleneck with data arriving, but with their own symbol.
        case PerformanceBottleneck::normal:
        case PerformanceBottleneck::paused:
        case PerformanceBottleneck::idle: break;
    }
    return {"Video загружается", symbol, "success"};
}

}  // namespace

// Idle breaks out to the final return, which also answers a phase value that no case matches. The
// last two arguments are read for running alone: a paused queue shows its pause text whatever the
// bottleneck is.
ToneLabel islandStatus(TrackQueuePhase phase, PerformanceBottleneck bottleneck, bool networkDataArriving) {
    switch (phase) {
        case TrackQueuePhase::idle: break;
        case TrackQueuePhase::ready: return {"Очередь готова", "checkmark.circle", "textSecondary"};
        case TrackQueuePhase::running: return runningStatus(bottleneck, networkDataArriving);
        case TrackQueuePhase::pausing: return {"Останавливаем…", "hourglass", "warning"};
        case TrackQueuePhase::paused: return {"Пауза · checkpoint", "pause.circle.fill", "warning"};
        case TrackQueuePhase::needsAttention:
            return {"Требуется внимание", "exclamationmark.triangle.fill", "warning"};
    }
    return {"Очередь пуста", "checkmark.circle.fill", "success"};
}

// The row count is ignored while the track is off. With it on, 12 rows give "Photo 12" and an
// empty queue still gives "Photo 0" in the accent colour.
ChipLook photoChip(bool photoOn, std::int64_t openPhotoRows) {
    if (!photoOn) return {"Photo off", "textSecondary"};
    return {"Photo " + std::to_string(openPhotoRows), "accent"};
}

ToneLabel dropboxAccessLabel(bool connected) {
    if (connected) return {"Dropbox: только чтение", "lock.fill", "success"};
    return {"Dropbox: требуется вход", "exclamationmark.triangle.fill", "warning"};
}

// Takes the phase alone, so a change of bottleneck alters the status beside the button but never
// the button itself. Idle again uses the return after the switch.
IslandButton islandButton(TrackQueuePhase phase) {
    switch (phase) {
        case TrackQueuePhase::idle: break;
        case TrackQueuePhase::ready:
            return {"Запустить", "play.fill", "Открывает подтверждение запуска всей выбранной очереди"};
        case TrackQueuePhase::running:
            return {"Пауза", "pause.fill",
                    "Сохраняет текущую часть файла в durable checkpoint и безопасно ставит очередь на паузу"};
        case TrackQueuePhase::pausing:
            return {"Останавливаем…", "hourglass",
                    "Пауза уже запрошена: дочитывается текущий файл, затем очередь встанет"};
        case TrackQueuePhase::paused:
            return {"Продолжить", "play.fill", "Продолжает загрузку с последнего durable checkpoint"};
        case TrackQueuePhase::needsAttention:
            return {"Исправить", "wrench.and.screwdriver.fill",
                    "Проверяет сохранённую причину остановки и применяет только безопасное локальное исправление"};
    }
    return {"Нет задач", "checkmark", "В подтверждённой Video Queue нет файлов для продолжения"};
}

// Continuous mode wins over the transfer state. Outside it, a transferring track yields false for
// both items, and an idle one enables only the single-file download.
IslandMenu islandMenu(bool continuous, bool trackTransferring) {
    if (continuous) return {false, true};
    return {!trackTransferring, false};
}

// Delegating keeps the header's menu in step with the queue screen; a separate test here could let
// the two disagree.
bool isVideoTrackTransferring(std::span<const QueueSnapshot> queue, const std::set<MediaTrack>& activeTransferTracks) {
    return isSelectedTrackTransferring(queue, QueueTrackFilter::video, activeTransferTracks);
}

std::string headerMetricAccessibleName(std::string_view title, double current, double average30) {
    return std::string(title) + ": сейчас " + megabytesPerSecondText(current) + ", средняя за 30 секунд " +
           megabytesPerSecondText(average30);
}

std::string headerMetricAverageText(double average30) {
    return "ср. 30 с " + megabytesPerSecondValueOrDash(average30);
}

// get_if gives null when the state holds another alternative, so the candidate is read only when
// an update is available.
std::optional<std::string> updateButtonTitle(const UpdateCheckState& state) {
    if (const auto* available = std::get_if<update_check::Available>(&state))
        return "Обновить до " + available->candidate.displayVersion();
    return std::nullopt;
}

}  // namespace vandrel
