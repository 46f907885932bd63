#pragma once
// What the cards of the queue section show: the project in transfer (ActiveTransferCard), the
// active queue's totals (QueueAggregateCard), a track's disk fill (CapacityForecastCard) and
// the text of a stable estimate (StableETAText). Qt-free pure functions over plain values.
//
// Counts are plain digits; byte counts are formatByteCountAtLeastZero; durations are
// etaDurationText (Formatters.h). Speeds and percents are written with a decimal point
// whatever the process's locale. Tones are theme colour names ("success", "warning",
// "danger", "textSecondary"), "" for the inherited colour. Texts from outside (project names,
// paths, reasons, warnings) are passed on unchanged; the views show them as plain text.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/CapacityForecast.h"
#include "model/MediaTrack.h"
#include "model/QueueRecords.h"
#include "model/TimeRemainingEstimate.h"
#include "store/QueueSummaryRecords.h"
#include "support/Time.h"

namespace vandrel {

// A caption over a value (CompactQueueMetric).
struct QueueMetric {
    std::string label;
    std::string value;

    bool operator==(const QueueMetric&) const = default;
};

// A row of a card's detail panel. `row`: label on the left, value on the right; `title`: the
// panel's title (label); `divider`; `warning`: the value beside the symbol
// "externaldrive.badge.exclamationmark", in the warning colour, semibold; `path`: a
// selectable value of at most four lines in the monospaced caption style; `estimate`: a
// labelled StableETAText (tone "textSecondary" when quiet).
struct QueueDetailRow {
    enum class Kind { title, row, divider, warning, path, estimate };

    Kind kind = Kind::row;
    std::string label;
    std::string value;
    std::string tone;
    bool emphasized = false;  // semibold value
    bool monospaced = false;  // monospaced digits

    bool operator==(const QueueDetailRow&) const = default;
};
inline QueueDetailRow detailRow(QueueDetailRow::Kind kind, std::string label, std::string value = {},
                                std::string tone = {}, bool emphasized = false, bool monospaced = false) {
    return {kind, std::move(label), std::move(value), std::move(tone), emphasized, monospaced};
}

// ---- Estimates ---------------------------------------------------------------------------

// The text of a stable estimate: warming up "Собираем данные для прогноза…"; insufficient, or
// ready without seconds, "Пока недостаточно стабильных данных" (both quiet, drawn in the
// secondary colour); ready with seconds: etaDurationText + " · по средней скорости за
// последние N мин", N being the basis in minutes, at least 1.
struct StableEtaLine {
    std::string text;
    bool quiet = false;

    bool operator==(const StableEtaLine&) const = default;
};
StableEtaLine stableEtaText(const StableETAEstimate& estimate);
// The short form: no estimate or warming up "Считаем…", ready with seconds etaDurationText,
// otherwise "Недостаточно данных".
std::string remainingTimeText(const std::optional<StableETAEstimate>& estimate);
// An estimate row labelled `label` showing stableEtaText (quiet: secondary tone; otherwise
// monospaced digits).
QueueDetailRow stableEtaRow(std::string label, const StableETAEstimate& estimate);

// ---- Capacity of a track's disk ------------------------------------------------------------

struct CapacityCardTexts {
    std::string title;       // "Ёмкость диска · Видео" / "· Фото"
    std::array<QueueMetric, 3> metrics;  // Помещается, Объём, Потребуется ещё
    // The panel's rows: its title ("Заполнение диска · Видео" / "· Фото"); only with both the
    // title and the required bytes of the first project that does not fit, "Первый проект,
    // который не помещается" ("title • требуется N", warning tone); only when at least one byte
    // does not fit, "Для оставшейся очереди" ("ещё ≈ N / K дисков такой ёмкости").
    std::vector<QueueDetailRow> rows;
    std::string timeLine;  // the fill time (h:mm:ss) with its basis, or the sentence without it

    bool operator==(const CapacityCardTexts&) const = default;
};
CapacityCardTexts capacityCardTexts(MediaTrack track, const CapacityForecast& forecast);
// Whole seconds as "H:MM:SS", hours not capped (3725 → "1:02:05"); negative as "0:00:00".
std::string fillClockText(std::int64_t seconds);

// ---- Totals of the active queue ------------------------------------------------------------

struct AggregateCardTexts {
    std::array<QueueMetric, 4> metrics;  // Проекты, Файлы, Скачать, Вся очередь
    // The panel's rows in order: title, projects, files, divider, selected, verified (success),
    // remaining (semibold), then only when they hold something the overlap savings, the
    // potential duplicates (warning), the excluded files and the projected free space; the
    // safety reserve, the capacity warning when present, a divider and the whole queue's
    // estimate.
    std::vector<QueueDetailRow> rows;

    bool operator==(const AggregateCardTexts&) const = default;
};
// The whole queue's time: the queue's estimate, but never shorter than a ready estimate of one
// of its projects (rows deferred for now aside), which the whole queue contains: the two are
// kept steady apart and from different samples, so the queue's may lag behind.
StableETAEstimate wholeQueueEstimate(const StableETAEstimate& queueEstimate, std::span<const QueueSnapshot> rows);
AggregateCardTexts aggregateCardTexts(const QueueAggregateSummary& summary, std::span<const QueueSnapshot> rows = {});

// ---- The project in transfer ---------------------------------------------------------------

// "— МБ/с" without a speed, else decimal megabytes (10^6 B) per second with one decimal and a
// point ("0.0 МБ/с", "12.3 МБ/с"); no threshold. An infinite or NaN speed counts as absent.
std::string transferSpeedText(std::optional<double> bytesPerSecond);
// "done из total • P%" with P to two decimals and a point: 0 when the total is below 1,
// otherwise done / total kept within 0…1, times 100.
std::string transferProgressText(std::int64_t bytesCompleted, std::int64_t bytesTotal);
// " через N сек."
std::string retryDelayText(std::int64_t seconds);
// The title of a pipeline phase code; an unknown code (exact comparison) unchanged.
std::string pipelinePhaseTitle(std::string_view code);

// The status line of a live activity: its title, symbol, tone and the detail of its tooltip
// and of the exact-state row.
struct LiveActivityTexts {
    std::string title;
    std::string symbol;
    std::string tone;
    std::string detail;

    bool operator==(const LiveActivityTexts&) const = default;
};
LiveActivityTexts liveActivityTexts(const QueueLiveActivity& activity);

inline constexpr std::string_view kPreparingNextFileText = "Подготавливаем следующий файл…";

struct ActiveTransferTexts {
    std::string statusTitle;   // QueueSnapshot::statusTitle at `now`
    std::string headerSymbol;  // "checkmark.shield" while verifying, else "arrow.down.circle.fill"
    std::string speed;         // transferSpeedText
    std::string projectName;
    std::string fileName;      // the current file's last component, or kPreparingNextFileText
    double progressValue = 0;  // bytes done
    double progressTotal = 1;  // max(total, 1)
    std::string progressText;  // transferProgressText
    std::array<QueueMetric, 3> metrics;  // Загружено, Файлы, Осталось
    LiveActivityTexts activity;          // of liveActivity(now)
    // The title "Текущая загрузка", path, exact state (the activity's tone), progress, then only when present the current
    // archive's estimate, the durable checkpoint (" MiB"), the last byte (`lastByteTime`),
    // the durable bytes, the network buffer (capacity above 0) and the pipeline phase.
    std::vector<QueueDetailRow> details;

    bool operator==(const ActiveTransferTexts&) const = default;
};
// `lastByteTime` is the caller's time-of-day text of row.lastByteAt (used only when present).
ActiveTransferTexts activeTransferTexts(const QueueSnapshot& row, SystemTime now, const std::string& lastByteTime);

}  // namespace vandrel
