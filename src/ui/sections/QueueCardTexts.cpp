/*
 * Builds the texts of the queue cards: disk capacity, queue totals and the project in transfer.
 * Each card function takes a forecast, summary or snapshot and returns a filled struct of metrics
 * and detail rows, using the small helpers at the top for counts and rows. Time estimates pass
 * through shared functions, so a short metric and its longer detail row choose their wording from
 * the same status. Rows whose data is absent are mostly left out rather than shown empty. No state
 * is kept between calls; the current time and the formatted time of the last byte come from the
 * caller.
 */
#include "ui/sections/QueueCardTexts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "support/ByteCountFormat.h"
#include "ui/design/Formatters.h"
#include "ui/screens/CatalogDerivations.h"

namespace vandrel {

namespace {

using Kind = QueueDetailRow::Kind;

std::string bytes(std::int64_t count) { return formatByteCountAtLeastZero(count); }
// Plain digits without grouping; unlike bytes, a negative count keeps its minus sign.
std::string number(std::int64_t count) { return std::to_string(count); }

// `value` with `decimals` fixed decimals and a point, whatever the locale.
std::string fixedPoint(double value, int decimals) {
    // to_chars writes no terminating zero, so the string is built from the returned end pointer. A
    // result that does not fit in the 64 characters comes back as "0".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");
}

// Shorthand for an ordinary label and value row. It leaves the emphasis to the caller, who sets it
// on the returned row.
QueueDetailRow row(std::string label, std::string value, std::string tone = {}, bool monospaced = false) {
    return detailRow(Kind::row, std::move(label), std::move(value), std::move(tone), false, monospaced);
}

// Any track other than video reads as photo.
std::string trackTitle(MediaTrack track) { return track == MediaTrack::video ? "Видео" : "Фото"; }

std::string withReason(std::string text, const std::optional<std::string>& reason) {
    if (reason) text += " • " + *reason;
    return text;
}

}  // namespace

// ---- Estimates ---------------------------------------------------------------------------

StableEtaLine stableEtaText(const StableETAEstimate& estimate) {
    using Status = StableETAEstimate::Status;
    // The second field is the quiet flag: true for a placeholder sentence, false when the text
    // carries a real duration. stableEtaRow picks its styling from it.
    if (estimate.status == Status::warmingUp) return {"Собираем данные для прогноза…", true};
    // A ready status without seconds falls through to the last return. The basis is raised to at
    // least 1, so the sentence never speaks of an average over 0 minutes.
    if (estimate.status == Status::ready && estimate.seconds)
        return {etaDurationText(*estimate.seconds) + " · по средней скорости за последние " +
                    number(std::max<std::int64_t>(estimate.basisMinutes, 1)) + " мин",
                false};
    return {"Пока недостаточно стабильных данных", true};
}

std::string remainingTimeText(const std::optional<StableETAEstimate>& estimate) {
    using Status = StableETAEstimate::Status;
    // The short form for a metric. A missing estimate counts as still warming up, whereas a ready
    // one without seconds reads as insufficient data.
    if (!estimate || estimate->status == Status::warmingUp) return "Считаем…";
    if (estimate->status == Status::ready && estimate->seconds) return etaDurationText(*estimate->seconds);
    return "Недостаточно данных";
}

QueueDetailRow stableEtaRow(std::string label, const StableETAEstimate& estimate) {
    // A placeholder is toned down and set in the normal face; a real duration gets no tone and is
    // monospaced.
    StableEtaLine line = stableEtaText(estimate);
    return detailRow(Kind::estimate, std::move(label), std::move(line.text), line.quiet ? "textSecondary" : "", false,
                     !line.quiet);
}

// ---- Capacity of a track's disk ------------------------------------------------------------

std::string fillClockText(std::int64_t seconds) {
    // A negative duration is shown as 0:00:00. Hours are neither padded nor wrapped into days:
    // 93,784 seconds is 26 hours, 3 minutes and 4 seconds, so the text is "26:03:04".
    const std::int64_t t = std::max<std::int64_t>(seconds, 0);
    const auto twoDigits = [](std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    return std::to_string(t / 3600) + ":" + twoDigits(t % 3600 / 60) + ":" + twoDigits(t % 60);
}

CapacityCardTexts capacityCardTexts(MediaTrack track, const CapacityForecast& forecast) {
    CapacityCardTexts out;
    out.title = "Ёмкость диска · " + trackTitle(track);
    // The third metric says that nothing more is needed when the extra capacity is zero or
    // negative. The row for the remaining queue below uses the opposite test, so the two agree.
    out.metrics = {QueueMetric{"Помещается", number(std::int64_t(forecast.fittingProjectIDs.size())) + " проектов"},
                   QueueMetric{"Объём", bytes(forecast.fittingBytes)},
                   QueueMetric{"Потребуется ещё", forecast.additionalCapacityBytes < 1
                                                      ? std::string("Не потребуется")
                                                      : bytes(forecast.additionalCapacityBytes)}};
    out.rows.push_back(detailRow(Kind::title, "Заполнение диска · " + trackTitle(track)));
    // Both the title and the size must be present, since the row names the project and what it
    // requires.
    if (forecast.firstBlockedProjectTitle && forecast.firstBlockedRequiredBytes)
        out.rows.push_back(row("Первый проект, который не помещается",
                               *forecast.firstBlockedProjectTitle + " • требуется " +
                                   bytes(*forecast.firstBlockedRequiredBytes),
                               "warning"));
    if (forecast.additionalCapacityBytes >= 1)
        out.rows.push_back(row("Для оставшейся очереди", "ещё ≈ " + bytes(forecast.additionalCapacityBytes) + " / " +
                                                             number(forecast.additionalDiskCountEstimate) +
                                                             " дисков такой ёмкости"));
    // The time sentence needs both the duration and its basis in minutes; with either missing, the
    // fallback sentence is used and neither optional is read.
    out.timeLine = forecast.capacityETASeconds && forecast.rateBasisMinutes
                       ? "При текущем устойчивом темпе диск заполнится примерно через " +
                             fillClockText(*forecast.capacityETASeconds) + " · по средней скорости за " +
                             number(*forecast.rateBasisMinutes) + " мин."
                       : "Для прогноза времени пока недостаточно устойчивых данных; объёмный расчёт уже точный.";
    return out;
}

// ---- Totals of the active queue ------------------------------------------------------------

StableETAEstimate wholeQueueEstimate(const StableETAEstimate& queueEstimate, std::span<const QueueSnapshot> rows) {
    // An estimate that is not ready is returned as it is. The check also guarantees that
    // out.seconds holds a value for the comparison in the loop.
    if (queueEstimate.status != StableETAEstimate::Status::ready || !queueEstimate.seconds) return queueEstimate;
    StableETAEstimate out = queueEstimate;
    for (const QueueSnapshot& row : rows) {
        // A project skipped for now cannot lengthen the total, and one without an estimate has
        // nothing to compare.
        if (row.state == TransferState::skipped_for_now || !row.etaEstimate) continue;
        const StableETAEstimate& project = *row.etaEstimate;
        // Keeps the longest time, because the whole queue cannot finish before one of its
        // projects. With 600 seconds for the queue and ready projects at 900 and 300, the result
        // is 900. Only the seconds are replaced; the basis in minutes stays that of the queue
        // estimate.
        if (project.status == StableETAEstimate::Status::ready && project.seconds && *project.seconds > *out.seconds)
            out.seconds = project.seconds;
    }
    return out;
}

AggregateCardTexts aggregateCardTexts(const QueueAggregateSummary& s, std::span<const QueueSnapshot> queue) {
    AggregateCardTexts out;
    // Computed once and used for both the metric and the last row, so the card cannot show two
    // different totals.
    const StableETAEstimate whole = wholeQueueEstimate(s.activeQueueETA, queue);
    out.metrics = {QueueMetric{"Проекты", number(s.remainingProjects) + " осталось"},
                   QueueMetric{"Файлы", number(s.verifiedFiles) + " / " + number(s.totalFiles)},
                   QueueMetric{"Скачать", bytes(s.remainingBytes)},
                   QueueMetric{"Вся очередь", remainingTimeText(whole)}};
    auto& rows = out.rows;
    rows.push_back(detailRow(Kind::title, "Объём, диск и дубликаты"));
    rows.push_back(row("Проекты", number(s.totalProjects) + " всего • " + number(s.readyProjects) + " готово • " +
                                      number(s.remainingProjects) + " осталось"));
    rows.push_back(row("Файлы", number(s.totalFiles) + " всего • " + number(s.verifiedFiles) + " готово • " +
                                    number(s.remainingFiles) + " осталось"));
    rows.push_back(detailRow(Kind::divider, {}));
    rows.push_back(row("Выбрано", bytes(s.selectedBytes)));
    rows.push_back(row("Уже есть и проверено", bytes(s.verifiedBytes), "success"));
    // Built as a named row because emphasis is not a parameter of row and has to be set before the
    // row is moved into the list.
    QueueDetailRow remaining = row("Реально осталось скачать", bytes(s.remainingBytes));
    remaining.emphasized = true;
    rows.push_back(std::move(remaining));
    // The deduplication, duplicate and exclusion rows appear only from one file upwards, so a
    // queue without such files shows no zero lines.
    if (s.overlapDeduplicatedFiles >= 1)
        rows.push_back(row("Экономия от overlap dedupe",
                           number(s.overlapDeduplicatedFiles) + " файлов • " + bytes(s.overlapDeduplicatedBytes)));
    if (s.potentialDuplicateFiles >= 1)
        rows.push_back(row("Потенциальные дубликаты · ручная проверка",
                           number(s.potentialDuplicateFiles) + " файлов • " + bytes(s.potentialDuplicateBytes), "warning"));
    if (s.excludedFiles >= 1) rows.push_back(row("Исключено из скачивания", number(s.excludedFiles) + " файлов"));
    // Depends on presence, not on size: a forecast of zero free bytes is still shown.
    if (s.projectedFreeBytes)
        rows.push_back(row("Прогноз свободного места после Queue", bytes(*s.projectedFreeBytes)));
    rows.push_back(row("Safety reserve", bytes(s.safetyReserveBytes)));
    if (s.capacityWarning) rows.push_back(detailRow(Kind::warning, {}, *s.capacityWarning, "warning", true));
    rows.push_back(detailRow(Kind::divider, {}));
    rows.push_back(stableEtaRow("Вся активная очередь", whole));
    return out;
}

// ---- The project in transfer ---------------------------------------------------------------

std::string transferSpeedText(std::optional<double> bytesPerSecond) {
    // A missing, infinite or NaN speed shows a dash, while a known speed of zero shows "0.0 МБ/с".
    if (!bytesPerSecond || !std::isfinite(*bytesPerSecond)) return "— МБ/с";
    // Megabytes are decimal here: 12,345,678 bytes per second becomes "12.3 МБ/с", with a point in
    // any locale.
    return fixedPoint(*bytesPerSecond / 1'000'000, 1) + " МБ/с";
}

std::string transferProgressText(std::int64_t bytesCompleted, std::int64_t bytesTotal) {
    double percent = 0;
    // A total below 1 leaves the percentage at 0 and avoids the division.
    if (bytesTotal >= 1) {
        const double ratio = double(bytesCompleted) / double(bytesTotal);
        // Limited to 0–100: 1 of 3 bytes gives "33.33%", and 5 of 4 gives "100.00%". Only the
        // percentage is limited this way; the byte counts before it are printed from the original
        // values.
        percent = ratio < 0 ? 0 : std::min(ratio, 1.0) * 100;
    }
    return bytes(bytesCompleted) + " из " + bytes(bytesTotal) + " • " + fixedPoint(percent, 2) + "%";
}

// Begins with a space because it is appended directly to the retry sentence in liveActivityTexts.
std::string retryDelayText(std::int64_t seconds) { return " через " + number(seconds) + " сек."; }

std::string pipelinePhaseTitle(std::string_view code) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTitles{{
        {"network_buffer_and_disk_writer", "Сеть → буфер → один writer HDD"},
        {"dual_network_prefetch_and_disk_writer", "Два Photo-потока → буфер → один writer HDD"},
        {"download_staged", "Файл получен · проверяется content_hash на HDD"},
        {"verifying_on_disk", "Файл получен · проверяется content_hash на HDD"},
        {"verified", "Загружено и проверено"},
        {"retry_pending", "Повтор после ошибки проверки"},
        {"integrity_failed", "Проверка не пройдена · требуется внимание"},
        {"waiting_for_disk", "Ожидание правильного диска"},
    }};
    // Codes are matched exactly, and two of them share one title. An unknown code is returned
    // unchanged, so a new phase still shows something in the details.
    for (const auto& [known, title] : kTitles)
        if (known == code) return std::string(title);
    return std::string(code);
}

// The four strings are a short title, a symbol name, a tone and a longer detail, which the details
// list of activeTransferTexts shows as the exact state.
LiveActivityTexts liveActivityTexts(const QueueLiveActivity& a) {
    using K = QueueLiveActivity::Kind;
    switch (a.kind) {
        case K::noData: {
            const std::string title = "Нет данных " + number(a.seconds.value_or(0)) + " сек.";
            return {title, "arrow.clockwise", "warning", title + " — запрос ещё выполняется"};
        }
        case K::retrying:
            // With 5 seconds and the reason "timeout" the detail reads "Повторная попытка через 5
            // сек. • timeout". Without seconds an ellipsis takes the place of the delay.
            return {"Повторная попытка…", "arrow.clockwise", "warning",
                    withReason("Повторная попытка" + (a.seconds ? retryDelayText(*a.seconds) : std::string("…")), a.reason)};
        case K::waitingForNetwork:
            return {"Ожидание сети", "wifi.slash", "warning", withReason("Ожидание сети", a.reason)};
        case K::waitingForDisk:
            return {"Ожидание диска", "externaldrive.badge.exclamationmark", "warning", withReason("Ожидание диска", a.reason)};
        case K::failed:
            return {"Требуется внимание", "exclamationmark.triangle", "danger", withReason("Требуется внимание", a.reason)};
        case K::idle:
            return {"Сеть сейчас не используется", "hourglass", "textSecondary", "Сеть сейчас не используется"};
        case K::connecting:
            return {"Подключаемся…", "hourglass", "textSecondary", "Подключаемся и ждём первые данные…"};
        case K::receiving: return {"Данные поступают", "wave.3.right", "success", "Данные поступают"};
        case K::verifying:
            return {"Проверяем size и content hash", "checkmark.shield", "success",
                    "Файл получен — проверяем size и Dropbox content hash"};
        case K::paused:
            return {"Пауза на durable checkpoint", "pause.circle", "textSecondary", "Безопасная пауза на durable checkpoint"};
    }
    // Catches a value outside the cases above and reads the same as idle.
    return {"Сеть сейчас не используется", "hourglass", "textSecondary", "Сеть сейчас не используется"};
}

ActiveTransferTexts activeTransferTexts(const QueueSnapshot& r, SystemTime now, const std::string& lastByteTime) {
    ActiveTransferTexts out;
    // The same `now` is used here and for the live activity below, so both are judged at one
    // moment.
    out.statusTitle = r.statusTitle(now);
    out.headerSymbol = r.state == TransferState::verifying ? "checkmark.shield" : "arrow.down.circle.fill";
    out.speed = transferSpeedText(r.speedBytesPerSecond);
    out.projectName = r.projectName;
    // The card shows only the last path component, and the details below carry the full path. Both
    // fall back to the same text while no file is current.
    out.fileName = r.currentFile ? lastPathComponent(*r.currentFile) : std::string(kPreparingNextFileText);
    out.progressValue = double(r.bytesCompleted);
    // At least 1, so a progress bar never gets an empty range when the total is still zero.
    out.progressTotal = double(std::max<std::int64_t>(r.bytesTotal, 1));
    out.progressText = transferProgressText(r.bytesCompleted, r.bytesTotal);
    out.metrics = {QueueMetric{"Загружено", bytes(r.bytesCompleted) + " / " + bytes(r.bytesTotal)},
                   QueueMetric{"Файлы", number(r.verifiedFiles) + " / " + number(r.selectedFiles)},
                   QueueMetric{"Осталось", remainingTimeText(r.etaEstimate)}};
    // Must be filled before the details, which reuse its detail and tone.
    out.activity = liveActivityTexts(r.liveActivity(now));

    auto& d = out.details;
    d.push_back(detailRow(Kind::title, "Текущая загрузка"));
    d.push_back(detailRow(Kind::path, "Полный Dropbox path", r.currentFile.value_or(std::string(kPreparingNextFileText))));
    d.push_back(row("Точное состояние", out.activity.detail, out.activity.tone));
    d.push_back(row("Прогресс", out.progressText, {}, true));
    if (r.etaEstimate) d.push_back(stableEtaRow("Прогноз текущего архива", *r.etaEstimate));
    if (r.currentChunk) d.push_back(row("Durable checkpoint", number(*r.currentChunk) + " MiB", {}, true));
    // The snapshot's timestamp only decides whether the row appears; the text shown is the
    // caller's `lastByteTime`.
    if (r.lastByteAt) d.push_back(row("Последний полученный байт", lastByteTime, {}, true));
    // A separate count from the completed bytes in the progress text, so the two rows may differ.
    d.push_back(row("Безопасно закреплено на диске", bytes(r.durableBytesCompleted), {}, true));
    // A capacity of zero means there is no buffer fill to report, so the row is left out.
    if (r.bufferCapacity > 0)
        d.push_back(row("RAM-буфер сети", bytes(r.bufferBytes) + " / " + bytes(r.bufferCapacity), {}, true));
    if (r.pipelinePhase) d.push_back(row("Этап конвейера", pipelinePhaseTitle(*r.pipelinePhase)));
    return out;
}

}  // namespace vandrel
