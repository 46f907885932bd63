#pragma once
// The archive screen's panels below the stage card, decided from plain values: the live
// progress panel (the active project of the track, else a running local preflight), the plan
// panel (what is left and whether it fits, with the offer to fill the rest of the disk, else
// what the last check found), the next projects of the queue with the disk boundary, and the
// forecast of further disks. Qt-free pure functions over ArchiveInputs / ArchiveDerived and
// the few further published values in ArchivePanelInputs; nothing is cached. Colours are
// theme token names ("textPrimary", "warning", …). Counts before a noun are grouped in the
// user's locale with the Russian plural, plain counts are digits, byte counts are
// formatByteCount of a non-negative count; rates and durations are the design system's
// speedText / humanDuration / elapsedClockText. No text ever reads "nan", "inf" or "-0".
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/Performance.h"
#include "model/QueueRecords.h"
#include "model/TimeRemainingEstimate.h"
#include "reconcile/DiskScanRecords.h"
#include "store/QueueSummaryRecords.h"
#include "ui/screens/ArchiveDerivations.h"
#include "ui/screens/MetricTile.h"

namespace vandrel {

// The published values the panels read besides ArchiveInputs, each for the selected track
// where the model keeps one per track. Null: absent. Views valid for the duration of a call.
struct ArchivePanelInputs {
    const ProjectPreflightProgress* preflight = nullptr;     // projectPreflight (either track)
    const PerformanceSnapshot* videoPerformance = nullptr;   // the model's, for the video track
    const QueueAggregateSummary* aggregate = nullptr;        // queueAggregate
    std::span<const RealizedThroughput> throughput;          // realizedThroughput[track]
    const CapacityForecast* forecast = nullptr;              // capacityForecasts[track]
    const CapacitySuggestion* suggestion = nullptr;          // capacityFillSuggestions[track]
    const QueuePreparationSummary* preparation = nullptr;    // queuePreparation
    const LocalArchiveQuickCheckSummary* quickCheck = nullptr;  // localArchiveLastQuickCheck
    const PendingCapacityFill* pendingFill = nullptr;        // pendingCapacityFill
};

// ---- Transfer progress -----------------------------------------------------------------

// Which panel section 6 shows: the active project always wins over a preflight of any track.
enum class ProgressVariant { none, project, preflight };
std::string_view rawValue(ProgressVariant variant);
ProgressVariant progressVariant(const ArchiveDerived& d, const ArchivePanelInputs& p);

// The status line of a project at `now`, by QueueSnapshot::liveActivity.
std::string liveStatusText(const QueueSnapshot& job, SystemTime now);
std::string bottleneckTitle(PerformanceBottleneck bottleneck);
// Bytes per second of the track's window of `minutes` (its bytes over minutes × 60); 0
// without such an entry or for minutes below 1.
double realizedRate(std::span<const RealizedThroughput> throughput, std::int64_t minutes);
// "Осталось" without a basis; "Осталось · по скорости за час" for a window over 59 minutes;
// else "Осталось · по скорости за N мин".
std::string remainingBasisLabel(const std::optional<RealizedThroughput>& basis);
// None without a summary or under 1 remaining byte; else "Вся очередь: <bytes>" with the
// time at the best realised rate or the promise that it comes.
std::optional<std::string> queueRemainingText(const QueueAggregateSummary* aggregate,
                                              std::span<const RealizedThroughput> throughput);

struct ProjectProgressPanel {
    std::string projectName;
    std::string stateLabel;
    std::string stateTone;
    std::string currentFile;  // or its placeholder
    double progress = 0;      // bytesCompleted / bytesTotal in [0, 1]
    std::vector<MetricTile> tiles;
    // The remaining time from the best realised rate ("≈ …"); when absent the screen shows
    // the estimate text of etaEstimate / etaFallbackSeconds (VandrelETAText).
    std::optional<std::string> remainingValue;
    std::optional<StableETAEstimate> etaEstimate;  // the track's overview's, else the project's
    std::optional<std::int64_t> etaFallbackSeconds;
    std::string remainingCaption;
    std::optional<std::string> queueLine;
    std::string statusLine;
    // The performance snapshot's bottleneck, left out unless the snapshot is of the project's
    // track (the model measures the video track only).
    std::optional<std::string> bottleneck;
    bool operator==(const ProjectProgressPanel&) const = default;
};
ProjectProgressPanel projectProgressPanel(const ArchiveInputs& in, const QueueSnapshot& job,
                                          const ArchivePanelInputs& p);

struct PreflightPanel {
    std::string header;       // "Сверяем уже лежащие файлы · " + project
    std::string currentFile;  // or its placeholder
    double progress = 0;      // examined / total, at most 1
    std::vector<MetricTile> tiles;
    bool operator==(const PreflightPanel&) const = default;
};
PreflightPanel preflightPanel(const ProjectPreflightProgress& preflight);
inline constexpr std::string_view kPreflightNote =
    "Читаем файлы с диска и сверяем контрольные суммы с Dropbox, сеть не используется. Скорость скачивания "
    "появится, когда очередь дойдёт до недостающих файлов.";

// The preflight's timer group at one tick: the elapsed clock since its start and, once more
// than 5 s have passed and the hash meter's rate gives a remaining time,
// "· осталось ≈ <duration> · <bytes>/с".
struct PreflightClock {
    std::string elapsed;
    std::optional<std::string> remaining;
    bool operator==(const PreflightClock&) const = default;
};
PreflightClock preflightClock(const ProjectPreflightProgress& preflight, SystemTime now, std::int64_t meterTotal,
                              std::optional<double> meterRate);

// ---- Plan panel: capacity and fill, or the check results -------------------------------

// Section 7: the capacity section while a queue summary exists and the track has projects,
// else the check results while a plan was prepared, else nothing.
enum class PlanVariant { none, capacity, checkResults };
std::string_view rawValue(PlanVariant variant);
PlanVariant planVariant(const ArchiveDerived& d, const ArchivePanelInputs& p);

struct CapacitySection {
    std::vector<MetricTile> tiles;                   // four or five
    std::optional<std::string> capacityWarning;      // banner "Место на диске"
    std::optional<std::string> nextDiskWarning;
    std::optional<std::string> fillText;
    std::optional<std::string> fillButtonTitle;
    std::optional<std::string> findingsNote;
    bool operator==(const CapacitySection&) const = default;
};
CapacitySection capacitySection(const ArchiveDerived& d, const QueueAggregateSummary& aggregate,
                                const ArchivePanelInputs& p);
// What the fill button records: the track, the suggestion as it stands and the forecast's
// first blocked title.
PendingCapacityFill capacityFillRequest(MediaTrack track, const CapacitySuggestion& suggestion,
                                        const CapacityForecast* forecast);
// "Дописать на этот диск N съёмку/съёмки/съёмок?" (N 0 without a pending fill).
std::string fillDialogTitle(const PendingCapacityFill* pending);
// Empty without a pending fill.
std::string fillDialogMessage(const PendingCapacityFill* pending);

struct CheckResults {
    std::vector<MetricTile> tiles;
    std::optional<std::string> exclusionLine;
    bool operator==(const CheckResults&) const = default;
};
CheckResults checkResults(const QueuePreparationSummary& preparation, const LocalArchiveQuickCheckSummary* quickCheck);
// The reasons by file count, largest first; equal counts by reason text (code points).
std::vector<std::pair<std::string, std::int64_t>> exclusionReasonsByCount(
    const std::map<std::string, std::int64_t>& reasons);
// The short form of a reason by its leading words; any other reason unchanged.
std::string exclusionReasonText(const std::string& reason);

// ---- Queue preview and disk forecast -----------------------------------------------------

// The index in remainingProjects of the first project that no longer fits on the disk, only
// when the forecast foresees another disk or a blocked project.
std::optional<std::size_t> firstOverflowIndex(const ArchiveDerived& d, const CapacityForecast* forecast);

struct RowStatus {
    std::string text;
    std::string tone;
    bool operator==(const RowStatus&) const = default;
};
// The model's status word and colour of a job (AppModel::queueJobStatusTitle / Color).
using JobStatusSource = std::function<RowStatus(const QueueSnapshot&)>;
// Beyond the boundary "не поместится сюда"; a quiet partly verified or queued project its
// own words; otherwise the model's.
RowStatus queueRowStatus(const QueueSnapshot& job, bool overflows, SystemTime now, const JobStatusSource& modelStatus);

struct PreviewRow {
    std::string id;
    std::string projectName;
    std::string counter;  // "verified/selected · bytes"
    RowStatus status;
    bool markerBefore = false;  // the disk boundary's marker stands above this row
    bool operator==(const PreviewRow&) const = default;
};
struct QueuePreview {
    std::optional<std::string> showAllTitle;  // "Показать все · N" from 6 remaining projects
    std::optional<std::string> emptyText;
    std::vector<PreviewRow> rows;             // at most 5
    bool operator==(const QueuePreview&) const = default;
};
QueuePreview queuePreview(const ArchiveInputs& in, const ArchiveDerived& d, const ArchivePanelInputs& p,
                          const JobStatusSource& modelStatus);
inline constexpr std::string_view kOverflowMarker = "дальше на этот диск не поместится · подготовьте следующий";

struct DiskForecast {
    std::vector<MetricTile> tiles;  // three or four
    std::optional<std::string> blockedNote;
    std::optional<std::string> nextDiskNote;
    bool operator==(const DiskForecast&) const = default;
};
// Shown only when the track has both a forecast and an overview.
std::optional<DiskForecast> diskForecast(const ArchiveInputs& in, const ArchivePanelInputs& p);

// ---- Everything the four sections show at once -------------------------------------------
struct ArchivePanelsView {
    ProgressVariant progress = ProgressVariant::none;
    std::optional<ProjectProgressPanel> project;
    std::optional<PreflightPanel> preflight;
    PlanVariant plan = PlanVariant::none;
    std::optional<CapacitySection> capacity;
    std::optional<CheckResults> check;
    QueuePreview preview;
    std::optional<DiskForecast> forecast;
    bool fillDialogShown = false;
    std::string fillDialogTitle;
    std::string fillDialogMessage;
    bool operator==(const ArchivePanelsView&) const = default;
};
ArchivePanelsView archivePanels(const ArchiveInputs& in, const ArchiveDerived& d, const ArchivePanelInputs& p,
                                const JobStatusSource& modelStatus);

}  // namespace vandrel
