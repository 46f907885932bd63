#pragma once
// What the screens of the layout by sections read off the model's queue, scan and acceptance
// values: the state sets of an active and of a running queue row, the queue functions, the
// phase text of a full disk scan and the symbol of the physical acceptance. Qt-free pure
// functions over plain values; nothing is cached.
//
// The selected track of a track filter is photo for photo and video for both overview and
// video; visibleQueueRows keeps every row for overview. A row is open unless it is
// skipped_for_now or fully verified (QueueDerivations' isFullyVerified: verified, more than 0
// selected files and all of them verified), the rule of the queue screen's pending filter.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/AcceptanceRecords.h"
#include "model/ArchiveVolume.h"
#include "model/MediaTrack.h"
#include "model/QueueRecords.h"
#include "ui/screens/QueueDerivations.h"

namespace vandrel {

// A row in one of these is the queue's active transfer (isActiveVisibleQueueRow).
inline constexpr std::array<TransferState, 9> queueRowActiveStates{
    TransferState::downloading,         TransferState::verifying,        TransferState::pause_requested,
    TransferState::retry_backoff,       TransferState::waiting_for_network, TransferState::waiting_for_disk,
    TransferState::waiting_for_new_disk, TransferState::insufficient_space, TransferState::failed_needs_attention};
// A row in one of these keeps its track transferring (isSelectedTrackTransferring).
inline constexpr std::array<TransferState, 4> queueRowRunningStates{
    TransferState::downloading, TransferState::verifying, TransferState::pause_requested, TransferState::retry_backoff};

bool isQueueRowActiveState(TransferState state);
bool isQueueRowRunningState(TransferState state);

// Photo for the photo filter, video for overview and video.
MediaTrack selectedTrack(QueueTrackFilter filter);

// The open rows of a track; remainingVideoQueueCount those of video.
std::int64_t remainingQueueCount(std::span<const QueueSnapshot> queue, MediaTrack track);
std::int64_t remainingVideoQueueCount(std::span<const QueueSnapshot> queue);
// Overview: every row; photo or video: the rows of that track. Queue order kept.
std::vector<const QueueSnapshot*> visibleQueueRows(std::span<const QueueSnapshot> queue, QueueTrackFilter filter);
// A visible row (by id) whose state is active.
bool isActiveVisibleQueueRow(const QueueSnapshot& row, std::span<const QueueSnapshot> queue, QueueTrackFilter filter);
// The selected track's entry (false when missing).
bool isContinuousQueueOnForSelectedTrack(const std::map<MediaTrack, bool>& continuousByTrack, QueueTrackFilter filter);
// The selected track is among the active transfer tracks, or a visible row is running.
bool isSelectedTrackTransferring(std::span<const QueueSnapshot> queue, QueueTrackFilter filter,
                                 const std::set<MediaTrack>& activeTransferTracks);

// "1 из 4 · Индексируем структуру без чтения содержимого", "2 из 4 · Сверяем 3 из 10",
// "3 из 4 · Считаем контрольные суммы остальных файлов: N из M", "4 из 4 · Обновляем статусы
// без запуска загрузки", "Полная сверка завершена"; numbers in plain digits.
std::string fullScanPhaseText(const LocalArchiveScanProgress& progress);
// notStarted "externaldrive.badge.checkmark", readyToDetach "eject.circle.fill",
// waitingForDisk "externaldrive.badge.questionmark", passed "checkmark.seal.fill", failed
// "xmark.octagon.fill".
std::string_view physicalAcceptanceSymbol(PhysicalAcceptancePhase phase);

}  // namespace vandrel
