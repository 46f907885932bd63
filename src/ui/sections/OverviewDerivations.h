#pragma once
// What the overview of the layout by sections shows, decided from plain values of the model:
// the next step and its texts, the four status cards, the active process, the queue lines and
// the activity status with its freshness line. Qt-free pure functions; nothing is cached.
//
// Counts are plain digits and the word after a number never changes with it. Tones are theme
// colour names ("success", "warning", "textPrimary", "textSecondary", "accent"). Texts from
// outside (project names, paths, the activity's texts) are passed on unchanged; the views
// show them as plain text.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "model/DisplayTexts.h"
#include "model/MediaTrack.h"
#include "model/QueueRecords.h"
#include "store/HistoryRecords.h"
#include "support/Time.h"
#include "ui/sections/DestinationsViewDerivations.h"
#include "ui/sections/QueueCardTexts.h"

namespace vandrel {

// ---- The next step -------------------------------------------------------------------------

enum class OverviewNextStep { videoArchiving, queueSaved, queueFinished, inventoryNeeded, inventoryReady };

// A video transfer running: videoArchiving (a photo transfer alone does not count); else a
// queue that is not empty: queueSaved while a track has work left (the model's
// trackHasRemainingWork of video or of photo: a waiting photo queue is not a finished one),
// else queueFinished; else an inventory: inventoryReady, none: inventoryNeeded.
OverviewNextStep overviewNextStep(const std::set<MediaTrack>& activeTransferTracks, bool queueEmpty,
                                  bool queueHasRemainingWork, bool inventoryEmpty);

// The card of a step and the idle summary of the active process panel for it.
struct NextStepTexts {
    std::string_view title;
    std::string_view detail;
    std::string_view buttonTitle;
    SidebarSection opens = SidebarSection::queue;
    std::string_view idleTitle;
    std::string_view idleSymbol;
    std::string_view idleDetail;
};
const NextStepTexts& nextStepTexts(OverviewNextStep step);

// ---- The status cards ----------------------------------------------------------------------

struct StatusCardTexts {
    std::string eyebrow;
    std::string title;
    std::string detail;
    std::string tone;  // the dot's colour
    std::string actionTitle;
    SidebarSection opens = SidebarSection::sources;

    bool operator==(const StatusCardTexts&) const = default;
};
// "Не настроен" for the model's initial label "Не выбрана"; otherwise the label's last path
// component (a trailing "/" ignored, "/" stays "/", "" stays "").
std::string videoDiskTitle(std::string_view destinationLabel);
// Whether the photo track archives: its card's state is neither not configured nor off.
bool photoTrackOn(TrackCardState photoState);
// DROPBOX, ДИСК VIDEO, ДИСК PHOTO, ТРЕБУЕТ ВНИМАНИЯ, in grid order. The video disk's dot is
// the warning colour while no disk is chosen ("Не настроен"), else the success colour. The
// photo card, by the photo track card's state (DestinationsViewDerivations.h): not
// configured or off "Трек выключен" / "Photo не настроен и не влияет на Video." with the
// secondary dot; otherwise that card's state text and colour with the disk's check line.
std::array<StatusCardTexts, 4> overviewStatusCards(bool dropboxConnected, std::string_view destinationLabel,
                                                    const RecoverySummary& recovery,
                                                    TrackCardState photoState = TrackCardState::trackOff);

// ---- The active process and the queue lines ------------------------------------------------

// A row in one of these is the overview's active process (waiting_for_new_disk and
// insufficient_space are not: they wait for the user, not for the transfer).
inline constexpr std::array<TransferState, 7> overviewActiveStates{
    TransferState::downloading,         TransferState::verifying,        TransferState::pause_requested,
    TransferState::retry_backoff,       TransferState::waiting_for_network, TransferState::waiting_for_disk,
    TransferState::failed_needs_attention};
bool isOverviewActiveState(TransferState state);
// The first row, in queue order, whose state is an overview active state; none without one.
const QueueSnapshot* overviewActiveTransferRow(std::span<const QueueSnapshot> queue);
// Video rows verified with more than 0 selected files, all of them verified.
std::int64_t verifiedVideoProjectCount(std::span<const QueueSnapshot> queue);

// "Video" N проектов (the open video rows), "Проверено" N архивов, "Photo" N проектов (the
// open photo rows) while the photo track is on, else "выключено".
std::array<QueueMetric, 3> overviewQueueLines(std::span<const QueueSnapshot> queue, bool photoOn = false);

inline constexpr std::string_view kOverviewPreparingFileText = "Подготавливается следующий файл";

// The summary of the project in transfer.
struct OverviewTransferTexts {
    std::string projectName;
    std::string statusTitle;  // QueueSnapshot::statusTitle at `now`
    std::string fileText;     // the current file's cloud path, or kOverviewPreparingFileText
    double progress = 0;      // done / total (0…1), 0 below a total of 1
    // Скачано (done / total), Скорость ("—" without a speed, else decimal МБ/с with a point),
    // Осталось ("собираем данные" without an estimate, else hoursMinutesText).
    std::array<QueueMetric, 3> metrics;

    bool operator==(const OverviewTransferTexts&) const = default;
};
OverviewTransferTexts overviewTransferTexts(const QueueSnapshot& row, SystemTime now);

// ---- The activity status -------------------------------------------------------------------

// The model's values the activity status reads.
struct ActivityInputs {
    bool needsAttention = false;
    bool inventoryRunning = false;
    bool sourceFoldersLoading = false;
    bool isBootstrapping = false;
    bool inventoryEmpty = true;
    bool progressPresent = false;
    bool sourcesSelected = false;  // the selection is the sources section
};

// The one command the action row offers.
enum class ActivityAction { none, stopInventory, openSources };

struct ActivityTexts {
    std::string symbol;  // of the title
    std::string titleTone;
    std::string stateText;  // "Работает" / "Ожидает действия"
    ActivityAction action = ActivityAction::none;
    std::string actionTitle;
    // "bar" (the published fraction), "spinner" (small, indeterminate) or "".
    std::string progressKind;

    bool operator==(const ActivityTexts&) const = default;
};
// inventoryRunning, sourceFoldersLoading or isBootstrapping.
bool activityIsWorking(const ActivityInputs& in);
ActivityTexts activityTexts(const ActivityInputs& in);

// Whole seconds from `start` to `now`, cut toward zero; 0 when the start lies ahead (or the
// interval does not fit).
std::int64_t secondsSinceActivityStart(SystemTime start, SystemTime now);
// Where the freshness line counts from: the activity's start; while an inventory runs, the
// later of that and its last report (a listing keeps one title while it reports every second).
SystemTime activityFreshnessStart(SystemTime activityStartedAt, bool inventoryRunning,
                                  std::optional<SystemTime> inventoryReportedAt);

struct FreshnessLine {
    std::string text;
    std::string dotTone;
    std::string textTone;

    bool operator==(const FreshnessLine&) const = default;
};
// Working: active below 30 s (success dot), slow below 120 s, then no answer (warning dot);
// not working: the last event, warning dot with attention, else secondary. The text is in the
// warning colour from 30 s while an inventory runs, otherwise secondary.
FreshnessLine activityFreshness(bool working, bool inventoryRunning, bool needsAttention, std::int64_t seconds);

}  // namespace vandrel
