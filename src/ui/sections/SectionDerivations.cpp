/*
 * Works out what the queue, scan and disk-check displays show from the values handed in: row
 * lists, counts, yes/no answers, progress texts and symbol names. Nothing here keeps state, so an
 * answer is only as fresh as its arguments. The queue functions turn the screen's filter into a
 * media track through selectedTrack. Functions that look at rows test for the overview filter
 * first and then accept both tracks, while lookups by track alone use selectedTrack's answer
 * directly.
 */
#include "ui/sections/SectionDerivations.h"

#include <algorithm>

namespace vandrel {

bool isQueueRowActiveState(TransferState state) {
    return std::find(queueRowActiveStates.begin(), queueRowActiveStates.end(), state) != queueRowActiveStates.end();
}

bool isQueueRowRunningState(TransferState state) {
    return std::find(queueRowRunningStates.begin(), queueRowRunningStates.end(), state) != queueRowRunningStates.end();
}

// Anything but photo gives video, the overview included, so callers that mean all tracks must test
// for overview themselves.
MediaTrack selectedTrack(QueueTrackFilter filter) {
    return filter == QueueTrackFilter::photo ? MediaTrack::photo : MediaTrack::video;
}

std::int64_t remainingQueueCount(std::span<const QueueSnapshot> queue, MediaTrack track) {
    return std::count_if(queue.begin(), queue.end(), [track](const QueueSnapshot& row) {
        return row.mediaTrack == track && keptByFilter(QueueFilter::pending, row);
    });
}

std::int64_t remainingVideoQueueCount(std::span<const QueueSnapshot> queue) {
    return remainingQueueCount(queue, MediaTrack::video);
}

// The pointers lead into the caller's queue and keep its order; they are valid only while that
// storage stays unchanged.
std::vector<const QueueSnapshot*> visibleQueueRows(std::span<const QueueSnapshot> queue, QueueTrackFilter filter) {
    std::vector<const QueueSnapshot*> rows;
    for (const QueueSnapshot& row : queue)
        if (filter == QueueTrackFilter::overview || row.mediaTrack == selectedTrack(filter)) rows.push_back(&row);
    return rows;
}

// The state is tested first, so an inactive row costs no search. Rows are matched by id, not by
// address, so a copy of a row works too.
bool isActiveVisibleQueueRow(const QueueSnapshot& row, std::span<const QueueSnapshot> queue, QueueTrackFilter filter) {
    if (!isQueueRowActiveState(row.state)) return false;
    // The queue screen asks this of each row in turn: no list of the visible rows is built.
    return std::any_of(queue.begin(), queue.end(), [&](const QueueSnapshot& visible) {
        return (filter == QueueTrackFilter::overview || visible.mediaTrack == selectedTrack(filter)) && visible.id == row.id;
    });
}

// A track without an entry counts as off; find leaves the map untouched.
bool isContinuousQueueOnForSelectedTrack(const std::map<MediaTrack, bool>& continuousByTrack, QueueTrackFilter filter) {
    const auto entry = continuousByTrack.find(selectedTrack(filter));
    return entry != continuousByTrack.end() && entry->second;
}

// Either source suffices: the set of active tracks or a visible row in a running state. Under
// overview the set is asked only about video, but a running photo row still gives true through the
// rows.
bool isSelectedTrackTransferring(std::span<const QueueSnapshot> queue, QueueTrackFilter filter,
                                 const std::set<MediaTrack>& activeTransferTracks) {
    if (activeTransferTracks.contains(selectedTrack(filter))) return true;
    const auto rows = visibleQueueRows(queue, filter);
    return std::any_of(rows.begin(), rows.end(),
                       [](const QueueSnapshot* row) { return isQueueRowRunningState(row->state); });
}

// With 3 of 10 cloud files processed, hashing gives "2 из 4 · Сверяем 3 из 10". The switch has no
// default, so compilers can warn about a phase left out; the last return serves values outside the
// enumeration.
std::string fullScanPhaseText(const LocalArchiveScanProgress& progress) {
    using Phase = LocalArchiveScanProgress::Phase;
    const auto number = [](std::int64_t n) { return std::to_string(n); };
    switch (progress.phase) {
        case Phase::indexing: return "1 из 4 · Индексируем структуру без чтения содержимого";
        case Phase::hashing:
            return "2 из 4 · Сверяем " + number(progress.processedCloudFiles) + " из " + number(progress.totalCloudFiles);
        case Phase::contentIndexing:
            return "3 из 4 · Считаем контрольные суммы остальных файлов: " + number(progress.contentIndexedFiles) +
                   " из " + number(progress.contentIndexTotal);
        case Phase::repairingQueue: return "4 из 4 · Обновляем статусы без запуска загрузки";
        case Phase::completed: return "Полная сверка завершена";
    }
    return "Полная сверка завершена";
}

// A value outside the enumeration gets the same symbol as notStarted.
std::string_view physicalAcceptanceSymbol(PhysicalAcceptancePhase phase) {
    switch (phase) {
        case PhysicalAcceptancePhase::notStarted: return "externaldrive.badge.checkmark";
        case PhysicalAcceptancePhase::readyToDetach: return "eject.circle.fill";
        case PhysicalAcceptancePhase::waitingForDisk: return "externaldrive.badge.questionmark";
        case PhysicalAcceptancePhase::passed: return "checkmark.seal.fill";
        case PhysicalAcceptancePhase::failed: return "xmark.octagon.fill";
    }
    return "externaldrive.badge.checkmark";
}

}  // namespace vandrel
