/*
 * Decides what the queue screen shows around its cards, from rows, optional messages and per-track
 * maps handed in by the caller. Where several things could stand in one place, the function tests
 * them in order of precedence and returns at the first that applies, so the order of the tests is
 * the rule itself. Row and track questions go to the helpers of SectionDerivations, which keeps
 * the filter's meaning in one place. Most results own their strings, while activeQueueRow returns
 * a pointer into the caller's queue.
 */
#include "ui/sections/QueueViewDerivations.h"

#include <algorithm>

#include "support/ByteCountFormat.h"
#include "ui/screens/ArchivePanels.h"
#include "ui/sections/SectionDerivations.h"

namespace vandrel {

namespace {

// Counts carry no thousands separators: 12345 stays "12345".
std::string digits(std::int64_t n) { return std::to_string(n); }

// Shared by the eligible and the excluded line, so both keep the same wording and order. 3
// projects and 40 files give "3 проектов • 40 файлов • " followed by the size.
std::string countsLine(std::int64_t projects, std::int64_t files, std::int64_t bytes) {
    return digits(projects) + " проектов • " + digits(files) + " файлов • " + formatByteCountAtLeastZero(bytes);
}

}  // namespace

// Takes no filter, so the labels stay the same while the user switches between the items. Rows of
// photo, video, photo give "Фото (2)" and "Видео (1)"; an empty queue gives 0 for both.
std::array<QueueFilterItem, 3> queueFilterItems(std::span<const QueueSnapshot> queue) {
    const auto count = [&](MediaTrack track) {
        return std::count_if(queue.begin(), queue.end(), [track](const QueueSnapshot& row) { return row.mediaTrack == track; });
    };
    // The outer braces are the std::array, the next its inner plain array, and the innermost one
    // item each; the order here is the order of the result.
    return {{{QueueTrackFilter::overview, "Обзор"},
             {QueueTrackFilter::photo, "Фото (" + digits(count(MediaTrack::photo)) + ")"},
             {QueueTrackFilter::video, "Видео (" + digits(count(MediaTrack::video)) + ")"}}};
}

// The pointer refers to the caller's own storage, so it holds only while that queue stands
// unchanged and must not be kept across a publish.
const QueueSnapshot* activeQueueRow(std::span<const QueueSnapshot> queue, QueueTrackFilter filter) {
    // The predicate gets the whole queue besides the row, and the search stops at the first match,
    // so queue order decides between several active rows.
    const auto found = std::find_if(queue.begin(), queue.end(),
                                    [&](const QueueSnapshot& row) { return isActiveVisibleQueueRow(row, queue, filter); });
    // The end iterator must not be dereferenced, hence the test before the iterator becomes a
    // plain pointer.
    return found == queue.end() ? nullptr : &*found;
}

// The switch has no default, so a compiler that checks enum switches can point out a new
// enumerator; the return after it covers a value outside the enum.
std::string_view rawValue(QueueTransferBannerKind kind) {
    switch (kind) {
        case QueueTransferBannerKind::activeCard: return "activeCard";
        case QueueTransferBannerKind::message: return "message";
        case QueueTransferBannerKind::idleWholeQueue: return "idleWholeQueue";
        case QueueTransferBannerKind::idle: return "idle";
    }
    return "idle";
}

QueueTransferBanner queueTransferBanner(std::span<const QueueSnapshot> queue, QueueTrackFilter filter,
                                        const std::optional<std::string>& lastTransferMessage,
                                        const std::map<MediaTrack, bool>& continuousByTrack) {
    // An active row wins even over a stored message. The text stays empty because the card brings
    // its own, and the action title left out here is "", which means no button.
    if (activeQueueRow(queue, filter)) return {QueueTransferBannerKind::activeCard, {}, {}};
    // Only the presence of a message counts: an optional holding an empty string still selects
    // this kind.
    if (lastTransferMessage) return {QueueTransferBannerKind::message, *lastTransferMessage, "checkmark.circle.fill"};
    if (isContinuousQueueOnForSelectedTrack(continuousByTrack, filter))
        return {QueueTransferBannerKind::idleWholeQueue, std::string(kIdleWholeQueueText), "pause.circle",
                std::string(kIdleWholeQueueAction)};
    return {QueueTransferBannerKind::idle, std::string(kIdleText), "pause.circle", std::string(kIdleAction)};
}

// Both parts are needed: a paused track with a disabled play control gives false, and so does an
// enabled control in a phase other than the two named.
bool queueBannerActionEnabled(TrackQueuePhase phase, bool playControlDisabled) {
    return (phase == TrackQueuePhase::ready || phase == TrackQueuePhase::paused) && !playControlDisabled;
}

std::optional<QueuePauseBanner> queuePauseBanner(std::span<const QueueSnapshot> queue, QueueTrackFilter filter,
                                                 const std::optional<std::string>& pauseStatusMessage,
                                                 const std::set<MediaTrack>& activeTransferTracks) {
    // The filter matters only in this test; a running transfer of the selected track hides the
    // message even when one is set.
    if (!pauseStatusMessage || isSelectedTrackTransferring(queue, filter, activeTransferTracks)) return std::nullopt;
    // Looks at rows of both tracks, so under the photo filter a video row in pause_requested also
    // gives "hourglass".
    const bool pausing = std::any_of(queue.begin(), queue.end(),
                                     [](const QueueSnapshot& row) { return row.state == TransferState::pause_requested; });
    return QueuePauseBanner{*pauseStatusMessage, pausing ? "hourglass" : "pause.circle.fill"};
}

std::string_view rawValue(QueueSummaryCard card) {
    switch (card) {
        case QueueSummaryCard::none: return "";
        case QueueSummaryCard::aggregate: return "aggregate";
        case QueueSummaryCard::capacity: return "capacity";
    }
    return "";
}

// The two halves use different inputs: overview ignores the forecasts, and a track filter ignores
// the aggregate and queueEmpty, so a forecast still shows over an empty queue.
QueueSummaryCard queueSummaryCard(QueueTrackFilter filter, bool queueEmpty, bool hasAggregate,
                                  const std::map<MediaTrack, CapacityForecast>& forecasts) {
    // Overview returns here in either case, so selectedTrack below is not asked about a filter
    // that names no single track.
    if (filter == QueueTrackFilter::overview)
        return hasAggregate && !queueEmpty ? QueueSummaryCard::aggregate : QueueSummaryCard::none;
    return forecasts.contains(selectedTrack(filter)) ? QueueSummaryCard::capacity : QueueSummaryCard::none;
}

std::string_view rawValue(QueueBody body) {
    switch (body) {
        case QueueBody::results: return "results";
        case QueueBody::preview: return "preview";
        case QueueBody::emptyState: return "emptyState";
    }
    return "results";
}

// Rows in the queue win over a stored preview when both exist.
QueueBody queueBody(bool queueEmpty, bool hasPreview) {
    if (!queueEmpty) return QueueBody::results;
    return hasPreview ? QueueBody::preview : QueueBody::emptyState;
}

std::string queueEmptyStateText(const std::optional<std::string>& preparationError) {
    return preparationError ? *preparationError : "Откройте Overview и нажмите «Подготовить Queue preview».";
}

// The two optionals work independently: an error after an earlier refresh gives the "warning" dot
// beside "Мониторинг обновлён" with that refresh's time, and an error before the first refresh
// stands beside "Запускаем мониторинг…".
QueueMonitoringLine queueMonitoringLine(const std::optional<std::string>& refreshedTime,
                                        const std::optional<std::string>& monitorError) {
    return {monitorError ? "warning" : "success",
            refreshedTime ? "Мониторинг обновлён " + *refreshedTime : "Запускаем мониторинг…", monitorError};
}

const std::array<std::string_view, 8>& queueExplanations() {
    // Static storage keeps the returned reference and its views valid for the whole run.
    // Neighbouring literals without a comma join into one entry, as in the second and the sixth; a
    // comma lost between entries would still compile, merging two and leaving the last one empty.
    static constexpr std::array<std::string_view, 8> kLines{
        "«Файл проверен» — один файл полностью скачан и совпал с Dropbox content hash.",
        "«Уже есть на диске · проверено» — ожидаемый локальный файл уже совпал по размеру и Dropbox content hash; "
        "повторно он не скачивается.",
        "«Частично» — часть файлов архива проверена, остальные ещё стоят в очереди.",
        "«Архив загружен и проверен» появляется только после проверки всех выбранных файлов и atomic finalization.",
        "Следующий архив запускается только после проверки всех выбранных файлов текущего.",
        "Совпадения content hash в другом project/path остаются ручной проверкой; на ExFAT ничего не связывается и "
        "не удаляется.",
        "«Пропустить пока» сохраняет checkpoint и прежнее место проекта.",
        "Внутренние Dropbox ID не показываются.",
    };
    return kLines;
}

std::string queuePreviewEligibleLine(const QueuePreparationSummary& preview) {
    return countsLine(preview.eligibleProjects, preview.eligibleFiles, preview.eligibleBytes);
}

std::string queuePreviewExcludedLine(const QueuePreparationSummary& preview) {
    return countsLine(preview.excludedProjects, preview.excludedFiles, preview.excludedBytes);
}

std::vector<QueuePreviewReasonRow> queuePreviewReasonRows(const QueuePreparationSummary& preview) {
    std::vector<QueuePreviewReasonRow> rows;
    // The helper has already sorted the reasons, so the rows only keep its order; no reasons give
    // an empty list.
    for (const auto& [reason, files] : exclusionReasonsByCount(preview.exclusionReasons))
        rows.push_back({reason, digits(files) + " файлов"});
    return rows;
}

// A running save is tested first, so the button stays disabled whatever the counts. Otherwise both
// counts must reach 1: 2 projects with 0 files leave it disabled.
QueueSaveButton queueSaveButton(const QueuePreparationSummary& preview, bool committing) {
    if (committing) return {"Сохраняем очередь…", false};
    return {"Подтвердить и сохранить очередь", preview.eligibleProjects >= 1 && preview.eligibleFiles >= 1};
}

std::string queueCommitDialogTitle(const QueuePreparationSummary& preview) {
    return "Сохранить " + digits(preview.eligibleProjects) + " проектов в очередь?";
}

}  // namespace vandrel
