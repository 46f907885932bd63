#pragma once
// What the queue section's screen shows around its cards, decided from plain values: the
// filter picker's items with their counts, the transfer banner (the active card, the last
// message, or one of the two idle lines), the pause banner and its symbol, which summary card
// shows, the body below the cards (the results, the stored preview or the empty state), the
// monitoring line of the tools panel, its explanations, and the preview panel's rows, save
// button and confirmation. Qt-free pure functions; nothing is cached.
//
// Counts are plain digits; byte counts are formatByteCountAtLeastZero. Texts from outside
// (messages, errors, reasons) pass unchanged; the views show them as plain text. Tones are
// theme colour names ("success", "warning").
//
// The active row is the first row of the queue, in queue order, that the filter shows
// (SectionDerivations' visibleQueueRows) and whose state is active (queueRowActiveStates).
// The pause banner's symbol looks at the whole queue, whatever the filter.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_model/TrackQueuePhase.h"
#include "model/CapacityForecast.h"
#include "model/MediaTrack.h"
#include "model/QueueRecords.h"

namespace vandrel {

// ---- Filter ------------------------------------------------------------------------------

// "Обзор", "Фото (N)", "Видео (N)": N the rows of that track in any state.
struct QueueFilterItem {
    QueueTrackFilter filter = QueueTrackFilter::overview;
    std::string text;

    bool operator==(const QueueFilterItem&) const = default;
};
std::array<QueueFilterItem, 3> queueFilterItems(std::span<const QueueSnapshot> queue);

// ---- Banners -----------------------------------------------------------------------------

// The first row of the queue, in its order, that isActiveVisibleQueueRow accepts; null for none.
const QueueSnapshot* activeQueueRow(std::span<const QueueSnapshot> queue, QueueTrackFilter filter);

// What stands first in the column: the active transfer card; else the last transfer message
// (tone "success", "checkmark.circle.fill"); else, idle, the line that names «Продолжить
// очередь» while the selected track keeps its whole-queue mode, or «Скачать всю очередь»
// otherwise (no tone, "pause.circle"). Each idle line carries the button it names
// (`actionTitle`, "" for the card and the message), which starts or continues the selected
// track's queue (queueBannerActionEnabled).
enum class QueueTransferBannerKind { activeCard, message, idleWholeQueue, idle };
std::string_view rawValue(QueueTransferBannerKind kind);
struct QueueTransferBanner {
    QueueTransferBannerKind kind = QueueTransferBannerKind::idle;
    std::string text;
    std::string symbol;
    std::string actionTitle;

    bool operator==(const QueueTransferBanner&) const = default;
};
inline constexpr std::string_view kIdleWholeQueueText =
    "Сейчас сеть не используется. Режим всей очереди сохранён — нажмите «Продолжить очередь».";
inline constexpr std::string_view kIdleText =
    "Сейчас сеть не используется. Нажмите «Скачать всю очередь»; режим одного файла оставлен в меню.";
inline constexpr std::string_view kIdleWholeQueueAction = "Продолжить очередь";
inline constexpr std::string_view kIdleAction = "Скачать всю очередь";
QueueTransferBanner queueTransferBanner(std::span<const QueueSnapshot> queue, QueueTrackFilter filter,
                                        const std::optional<std::string>& lastTransferMessage,
                                        const std::map<MediaTrack, bool>& continuousByTrack);
// The idle line's button acts as the selected track's play control where that control starts
// (ready: the start confirmation first) or continues (paused) the queue, and only while the
// control is enabled; in every other phase it is disabled.
bool queueBannerActionEnabled(TrackQueuePhase phase, bool playControlDisabled);

// The pause message while the selected track is not transferring, with "hourglass" while any
// row of the queue is pause_requested, else "pause.circle.fill"; none otherwise.
struct QueuePauseBanner {
    std::string text;
    std::string symbol;

    bool operator==(const QueuePauseBanner&) const = default;
};
std::optional<QueuePauseBanner> queuePauseBanner(std::span<const QueueSnapshot> queue, QueueTrackFilter filter,
                                                 const std::optional<std::string>& pauseStatusMessage,
                                                 const std::set<MediaTrack>& activeTransferTracks);

// ---- Summary card and body ---------------------------------------------------------------

// The aggregate on the overview filter while there is one and the queue is not empty; the
// forecast of the filter's track on photo or video while there is one; else none.
enum class QueueSummaryCard { none, aggregate, capacity };
std::string_view rawValue(QueueSummaryCard card);
QueueSummaryCard queueSummaryCard(QueueTrackFilter filter, bool queueEmpty, bool hasAggregate,
                                  const std::map<MediaTrack, CapacityForecast>& forecasts);

// The results while the queue has rows (under any filter, an empty list included); else the
// stored preview; else the empty state.
enum class QueueBody { results, preview, emptyState };
std::string_view rawValue(QueueBody body);
QueueBody queueBody(bool queueEmpty, bool hasPreview);
// The preview's error verbatim, else "Откройте Overview и нажмите «Подготовить Queue preview».".
std::string queueEmptyStateText(const std::optional<std::string>& preparationError);

// ---- Tools panel -------------------------------------------------------------------------

// "Запускаем мониторинг…" before the first refresh, else "Мониторинг обновлён " + the
// refresh's time of day (given, already formatted); the dot "warning" with the monitor's
// error (shown verbatim beside it), else "success".
struct QueueMonitoringLine {
    std::string dotTone;
    std::string text;
    std::optional<std::string> error;

    bool operator==(const QueueMonitoringLine&) const = default;
};
QueueMonitoringLine queueMonitoringLine(const std::optional<std::string>& refreshedTime,
                                        const std::optional<std::string>& monitorError);
// The eight explanations, in order.
const std::array<std::string_view, 8>& queueExplanations();

// ---- Preview panel -----------------------------------------------------------------------

// "N проектов • M файлов • <size>" of the eligible and of the excluded part.
std::string queuePreviewEligibleLine(const QueuePreparationSummary& preview);
std::string queuePreviewExcludedLine(const QueuePreparationSummary& preview);

// One reason: the text verbatim and "N файлов"; the archive screen's order
// (exclusionReasonsByCount: most files first, equal counts by reason text).
struct QueuePreviewReasonRow {
    std::string reason;
    std::string count;

    bool operator==(const QueuePreviewReasonRow&) const = default;
};
std::vector<QueuePreviewReasonRow> queuePreviewReasonRows(const QueuePreparationSummary& preview);

// "Сохраняем очередь…" (disabled) while a save runs; else "Подтвердить и сохранить очередь",
// enabled with at least one eligible project and one eligible file.
struct QueueSaveButton {
    std::string title;
    bool enabled = false;

    bool operator==(const QueueSaveButton&) const = default;
};
QueueSaveButton queueSaveButton(const QueuePreparationSummary& preview, bool committing);

// "Сохранить N проектов в очередь?" with the eligible projects.
std::string queueCommitDialogTitle(const QueuePreparationSummary& preview);
inline constexpr std::string_view kQueueCommitDialogMessage =
    "Загрузка не начнётся автоматически. Dropbox остаётся read-only; следующий файл запускается отдельной кнопкой.";
inline constexpr std::string_view kQueueCommitAcceptText = "Подтверждаю очередь";
inline constexpr std::string_view kQueueCommitCancelText = "Отмена";

}  // namespace vandrel
