/*
 * Builds the text and numbers of the archive screen's lower panels from values handed in by the
 * caller, without reading a clock or the model itself. archivePanels drives the work:
 * progressVariant and planVariant first choose which panel applies, and only the builder for that
 * choice runs, since the choice is also what establishes that the pointer it dereferences is set.
 * The preview, the disk forecast and the fill dialog texts are built on every call and handle
 * missing input themselves. Throughput windows feed both the project's estimate and the
 * whole-queue line, so the two rest on the same measurement. The capacity forecast likewise feeds
 * the plan warnings, the overflow boundary in the preview and the forecast tiles.
 */
#include "ui/screens/ArchivePanels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "support/ByteCountFormat.h"
#include "support/GroupedCount.h"
#include "support/Unicode.h"
#include "ui/design/Formatters.h"

namespace vandrel {

namespace {

using State = TransferState;

std::string digits(std::int64_t n) { return std::to_string(n); }

// Number and noun are derived from the same n, so they cannot disagree. The three forms are the
// ones Russian uses after 1, 2 and 5: "1 проект", "2 проекта", "5 проектов".
std::string counted(std::int64_t n, std::string_view one, std::string_view few, std::string_view many) {
    return formatGroupedCount(n) + " " + std::string(unicode::pluralRu(n, one, few, many));
}

std::string projectCount(std::int64_t n) { return counted(n, "проект", "проекта", "проектов"); }
std::string diskCount(std::int64_t n) { return counted(n, "диск", "диска", "дисков"); }

// The separator depends on whether any text has been written yet, not on the index. A leading
// empty part therefore leaves no separator behind: {"", "A"} gives "A", while {"A", "", "B"}
// joined with ", " gives "A, , B".
std::string joinedTitles(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// done / total in [0, 1]; 0 for a total below 1.
double boundedFraction(std::int64_t done, std::int64_t total) {
    // Covers zero, which would divide by zero, and negative totals, which would turn the sign of
    // the fraction around.
    if (total < 1) return 0;
    // Both operands become double first, because integer division would give 0 until the work is
    // complete. The clamp keeps a bar within its track: 150 of 100 gives 1, and -5 of 100 gives 0.
    return std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
}

// The switch has no default label, so a compiler can warn when a new state is added without a
// tone. States that can resume after a wait share "warning"; "danger" is kept for failure and lack
// of space.
std::string stateToneOf(State state) {
    switch (state) {
        case State::queued:
        case State::paused:
        case State::skipped_for_now: return "textSecondary";
        case State::downloading:
        case State::pause_requested:
        case State::verifying: return "accent";
        case State::verified: return "success";
        case State::failed_needs_attention:
        case State::insufficient_space: return "danger";
        case State::waiting_for_disk:
        case State::waiting_for_network:
        case State::retry_backoff:
        case State::waiting_for_new_disk: return "warning";
    }
    // Reached only by a value with no case above; it gets the cautious tone rather than a neutral
    // one.
    return "warning";
}

std::string approxDuration(std::int64_t seconds) { return "≈ " + humanDuration(seconds); }

}  // namespace

// These strings identify the variant and are not screen text. The return after the switch gives a
// value outside the enumerators the same name as none.
std::string_view rawValue(ProgressVariant variant) {
    switch (variant) {
        case ProgressVariant::none: return "none";
        case ProgressVariant::project: return "project";
        case ProgressVariant::preflight: return "preflight";
    }
    return "none";
}

std::string_view rawValue(PlanVariant variant) {
    switch (variant) {
        case PlanVariant::none: return "none";
        case PlanVariant::capacity: return "capacity";
        case PlanVariant::checkResults: return "checkResults";
    }
    return "none";
}

// ---- Transfer progress -----------------------------------------------------------------

ProgressVariant progressVariant(const ArchiveDerived& d, const ArchivePanelInputs& p) {
    // A running project outranks a preflight when both are present, so the panel never mixes the
    // two. archivePanels dereferences activeProject or preflight on the strength of this result,
    // so each return must keep its null check.
    if (d.activeProject) return ProgressVariant::project;
    if (p.preflight) return ProgressVariant::preflight;
    return ProgressVariant::none;
}

// The classification comes from the job's liveActivity at the given moment; this function only
// puts it into words. Passing the same now as the rest of the screen keeps the seconds shown here
// consistent with the row statuses.
std::string liveStatusText(const QueueSnapshot& job, SystemTime now) {
    using Kind = QueueLiveActivity::Kind;
    const QueueLiveActivity activity = job.liveActivity(now);
    switch (activity.kind) {
        // A missing second count is shown as 0 here, whereas the retry case below drops the
        // countdown altogether.
        case Kind::noData: return "Нет данных " + digits(activity.seconds.value_or(0)) + " с";
        case Kind::retrying:
            if (!activity.seconds) return "Повторная попытка";
            return "Повторная попытка через " + digits(*activity.seconds) + " с";
        case Kind::waitingForNetwork: return "Ждём сеть";
        case Kind::waitingForDisk: return "Ждём диск";
        // A reason that is present but empty counts as no reason, so the line is never blank.
        case Kind::failed: return activity.reason && !activity.reason->empty() ? *activity.reason : "Ошибка";
        case Kind::idle: return "Ожидание";
        case Kind::connecting: return "Подключаемся к Dropbox";
        case Kind::receiving: return "Данные поступают";
        case Kind::verifying:
            // A job still downloading or queued can be verifying files that have already arrived,
            // so the line says how many are left. In other states, or with nothing pending, only
            // the general checksum text applies.
            if ((job.state == State::downloading || job.state == State::queued) && job.pendingVerifications > 0) {
                return "Проверяем скачанное · осталось " + digits(job.pendingVerifications);
            }
            return "Проверяем контрольную сумму";
        case Kind::paused: return "Пауза";
    }
    return "Ожидание";
}

std::string bottleneckTitle(PerformanceBottleneck bottleneck) {
    switch (bottleneck) {
        case PerformanceBottleneck::normal: return "Норма";
        case PerformanceBottleneck::network: return "Узкое место: сеть";
        case PerformanceBottleneck::disk: return "Узкое место: диск";
        case PerformanceBottleneck::hashVerification: return "Проверка целостности";
        case PerformanceBottleneck::hashVerificationConcurrent: return "Проверка + загрузка";
        case PerformanceBottleneck::retry: return "Повторная попытка";
        case PerformanceBottleneck::paused: return "Пауза";
        case PerformanceBottleneck::idle: return "Ожидание";
    }
    return "Ожидание";
}

// Looks for a window of exactly the requested length and returns its mean in bytes per second;
// there is no interpolation between windows. An entry of 10 minutes and 600,000,000 bytes gives
// 600,000,000 / 600 = 1,000,000. The first matching entry wins, and a missing window reads as 0.
double realizedRate(std::span<const RealizedThroughput> throughput, std::int64_t minutes) {
    // Keeps the divisor below positive: an entry with 0 minutes would otherwise match a request
    // for 0 and divide by zero.
    if (minutes < 1) return 0;
    for (const RealizedThroughput& entry : throughput) {
        if (entry.minutes == minutes) return static_cast<double>(entry.bytes) / (static_cast<double>(minutes) * 60.0);
    }
    return 0;
}

// Tells the user which measurement the estimate rests on. Windows of 60 minutes or longer are all
// worded as an hour, shorter ones by their own length, so 10 gives "за 10 мин".
std::string remainingBasisLabel(const std::optional<RealizedThroughput>& basis) {
    if (!basis) return "Осталось";
    if (basis->minutes > 59) return "Осталось · по скорости за час";
    return "Осталось · по скорости за " + digits(basis->minutes) + " мин";
}

std::optional<std::string> queueRemainingText(const QueueAggregateSummary* aggregate,
                                              std::span<const RealizedThroughput> throughput) {
    // A remainder of zero or less means there is nothing to announce, so the line is omitted
    // instead of reporting zero bytes.
    if (!aggregate || aggregate->remainingBytes < 1) return std::nullopt;
    std::string text = "Вся очередь: " + formatByteCountAtLeastZero(aggregate->remainingBytes);
    const auto seconds = estimatedSeconds(aggregate->remainingBytes, bestRealizedThroughput(throughput));
    // Without an estimate the remaining volume is still shown, and the text says that the time
    // will follow.
    if (!seconds) return text + ". Скорость считаем — срок появится через несколько минут.";
    return text + " · при нынешней скорости " + approxDuration(*seconds);
}

// Combines three sources: the job's own counters, the realized throughput windows, and the
// performance snapshot, which is used only if it belongs to the job's track. The remaining time
// comes from exactly one of two routes, a computed text or the stored estimate passed on for
// display.
ProjectProgressPanel projectProgressPanel(const ArchiveInputs& in, const QueueSnapshot& job,
                                          const ArchivePanelInputs& p) {
    ProjectProgressPanel panel;
    panel.projectName = job.projectName;
    panel.stateLabel = std::string(shortLabel(job.state));
    panel.stateTone = stateToneOf(job.state);
    // The fallback replaces only an absent name; a present but empty one is shown as it is.
    panel.currentFile = job.currentFile.value_or("Сверяем следующий файл…");
    panel.progress = boundedFraction(job.bytesCompleted, job.bytesTotal);
    // The model measures the video track only: its figures describe another track's project
    // as nothing.
    const PerformanceSnapshot* performance =
        p.videoPerformance && p.videoPerformance->mediaTrack == job.mediaTrack ? p.videoPerformance : nullptr;
    // The first two speeds come from the throughput windows and do not depend on the track check
    // above. Only the disk write speed does, and it reads 0 when the snapshot belongs to another
    // track or is absent.
    panel.tiles = {
        {"За 10 минут", speedText(realizedRate(p.throughput, 10))},
        {"За час", speedText(realizedRate(p.throughput, 60))},
        {"Записано на диск", speedText(performance ? performance->currentDurableWriteBytesPerSecond : 0)},
        {"Файлы", digits(job.verifiedFiles) + " из " + digits(job.selectedFiles)},
        {"Скопировано", formatByteCountAtLeastZero(job.bytesCompleted) + " из " +
                            formatByteCountAtLeastZero(job.bytesTotal)},
    };
    // Completed bytes are raised to 0 before subtracting, so a negative count cannot inflate the
    // remainder: -5 of 100 leaves 100, not 105. The outer max handles the other end, where 120 of
    // 100 leaves 0.
    const std::int64_t remaining = std::max<std::int64_t>(job.bytesTotal - std::max<std::int64_t>(job.bytesCompleted, 0), 0);
    const auto basis = bestRealizedThroughput(p.throughput);
    if (const auto seconds = estimatedSeconds(remaining, basis)) {
        panel.remainingValue = approxDuration(*seconds);
    } else {
        // Used only when throughput gives no estimate. The track overview's figure takes
        // precedence over the job's own, and the job's plain seconds travel along as a further
        // fallback.
        panel.etaEstimate = in.overview ? std::optional<StableETAEstimate>(in.overview->eta) : job.etaEstimate;
        panel.etaFallbackSeconds = job.etaSeconds;
    }
    // Uses the same basis as the estimate above, so the caption names the window that was
    // measured; with no basis it is just "Осталось".
    panel.remainingCaption = remainingBasisLabel(basis);
    panel.queueLine = queueRemainingText(p.aggregate, p.throughput);
    panel.statusLine = liveStatusText(job, in.now);
    // Left unset without a matching snapshot, so another track's bottleneck is not attributed to
    // this job.
    if (performance) panel.bottleneck = bottleneckTitle(performance->bottleneck);
    return panel;
}

PreflightPanel preflightPanel(const ProjectPreflightProgress& preflight) {
    PreflightPanel panel;
    panel.header = "Сверяем уже лежащие файлы · " + preflight.projectName;
    panel.currentFile = preflight.currentFile.value_or("Читаем список файлов проекта…");
    panel.progress = boundedFraction(preflight.examinedFiles, preflight.totalFiles);
    // The re-download count covers only files examined so far, so it can grow while the check
    // runs: 40 examined with 35 matched gives 5. It is floored at 0 in case the matched count runs
    // ahead of the examined one.
    panel.tiles = {
        {"Проверено", formatGroupedCount(preflight.examinedFiles) + " из " + formatGroupedCount(preflight.totalFiles)},
        {"Уже на диске", formatGroupedCount(preflight.matchedFiles)},
        {"Скачать заново",
         formatGroupedCount(std::max<std::int64_t>(preflight.examinedFiles - preflight.matchedFiles, 0))},
    };
    return panel;
}

// The elapsed time is filled in on every path, while the remaining part stays unset until there is
// a usable rate. Each early return therefore hands back a clock with just its first half.
PreflightClock preflightClock(const ProjectPreflightProgress& preflight, SystemTime now, std::int64_t meterTotal,
                              std::optional<double> meterRate) {
    PreflightClock clock;
    clock.elapsed = elapsedClockText(preflight.startedAt, now);
    // Fractional seconds are kept, because the threshold below is strict: exactly 5.0 s still
    // shows no estimate. A start time later than now gives a negative value and is held back in
    // the same way.
    const double elapsed = std::chrono::duration<double>(now - preflight.startedAt).count();
    // An infinite rate has no whole bytes to show.
    if (!(elapsed > 5.0) || !meterRate || !std::isfinite(*meterRate)) return clock;
    const auto seconds = preflight.remainingSeconds(meterTotal, meterRate);
    if (!seconds) return clock;
    // Converting a double beyond the int64 range is undefined, so the rate is capped before the
    // cast. Half the maximum leaves room for rounding: the maximum itself would round up to 2^63
    // as a double, which no longer fits.
    const double rate = std::min(*meterRate, static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2));
    clock.remaining = "· осталось ≈ " + humanDuration(*seconds) + " · " +
                      formatByteCountAtLeastZero(static_cast<std::int64_t>(rate)) + "/с";
    return clock;
}

// ---- Plan panel --------------------------------------------------------------------------

PlanVariant planVariant(const ArchiveDerived& d, const ArchivePanelInputs& p) {
    // An aggregate alone is not enough; the track must also have jobs. With an empty queue the
    // choice falls through to the check results. archivePanels dereferences aggregate and
    // preparation according to this answer, so both null checks must stay.
    if (p.aggregate && !d.trackQueue.empty()) return PlanVariant::capacity;
    // A track without its disk has no plan of its own: the plan's figures are another track's.
    if (p.preparation && d.diskIdentity) return PlanVariant::checkResults;
    return PlanVariant::none;
}

// The basic tiles come from the aggregate. The forecast, the suggestion and the unqueued findings
// each add their own optional text, and the absence of one does not suppress the others.
CapacitySection capacitySection(const ArchiveDerived& d, const QueueAggregateSummary& aggregate,
                                const ArchivePanelInputs& p) {
    CapacitySection section;
    section.tiles = {
        {"Уже на диске", formatGroupedCount(aggregate.verifiedFiles), "success"},
        {"Скачать файлов", formatGroupedCount(aggregate.remainingFiles)},
        {"Скачать объём", formatByteCountAtLeastZero(aggregate.remainingBytes)},
        {"Проектов целиком на диске", digits(aggregate.readyProjects) + " из " + digits(aggregate.totalProjects)},
    };
    // An unknown projection adds no tile at all, which keeps it distinct from a known 0, shown as
    // space left.
    if (const auto free = aggregate.projectedFreeBytes) {
        if (*free >= 0) {
            section.tiles.push_back({"Останется места", formatByteCountAtLeastZero(*free)});
        } else {
            // The most negative int64 has no positive counterpart, so negating it would overflow;
            // the maximum stands in for it. For other values the sign simply flips, so -500 is
            // shown as 500 bytes missing.
            const std::int64_t missing = *free == std::numeric_limits<std::int64_t>::min()
                                             ? std::numeric_limits<std::int64_t>::max()
                                             : -*free;
            section.tiles.push_back({"Не хватит места", formatByteCountAtLeastZero(missing), "danger"});
        }
    }
    section.capacityWarning = aggregate.capacityWarning;
    const CapacityForecast* forecast = p.forecast;
    // The warning depends on the estimated number of further disks, not on the fitting list, so it
    // can also report that 0 more projects fit.
    if (forecast && forecast->additionalDiskCountEstimate > 0) {
        const auto fitting = static_cast<std::int64_t>(forecast->fittingProjectIDs.size());
        section.nextDiskWarning =
            "На этот диск поместится ещё " + projectCount(fitting) + " (" +
            formatByteCountAtLeastZero(forecast->fittingBytes) + "). Дальше нужен следующий диск: " +
            formatByteCountAtLeastZero(forecast->additionalCapacityBytes) + ", примерно " +
            diskCount(forecast->additionalDiskCountEstimate) +
            " такого же размера. Подготовьте его заранее — очередь остановится на границе сама.";
    }
    if (const CapacitySuggestion* suggestion = p.suggestion) {
        // A suggestion can arrive without a forecast or without a blocked title. The sentence then
        // opens with a general phrase, and both openings are worded to run into the same
        // continuation.
        const std::string head = forecast && forecast->firstBlockedProjectTitle
                                     ? "«" + *forecast->firstBlockedProjectTitle + "» по очереди следующая, но"
                                     : "Следующая по очереди съёмка";
        section.fillText = head + " сюда не помещается. В остаток поместится: " +
                           joinedTitles(suggestion->projectTitles, ", ") + " · " +
                           formatByteCountAtLeastZero(suggestion->totalBytes) + ".";
        // The button counts projectIDs while the text above lists projectTitles, so the two lists
        // need to describe the same projects.
        section.fillButtonTitle =
            "Дописать сюда то, что помещается · " + digits(static_cast<std::int64_t>(suggestion->projectIDs.size()));
    }
    if (const auto& found = d.trackCandidates) {
        section.findingsNote = "Найдено в Dropbox, чего ещё нет в очереди: " +
                               counted(found->projects, "съёмка", "съёмки", "съёмок") + ", " +
                               formatGroupedCount(found->files) + " файлов, " +
                               formatByteCountAtLeastZero(found->bytes) + " — нажмите «Поставить в очередь».";
    }
    return section;
}

// Carries the blocked title along with the suggestion so that fillDialogMessage can name that
// project without needing the forecast. Without a forecast the title is empty and the message uses
// its general wording.
PendingCapacityFill capacityFillRequest(MediaTrack track, const CapacitySuggestion& suggestion,
                                        const CapacityForecast* forecast) {
    return PendingCapacityFill{track, suggestion, forecast ? forecast->firstBlockedProjectTitle : std::nullopt};
}

// Must accept null, because archivePanels asks for the title even when no fill is pending; the
// count is then 0. The noun forms are accusative here, unlike those in the findings note, because
// they follow a verb.
std::string fillDialogTitle(const PendingCapacityFill* pending) {
    const auto n = pending ? static_cast<std::int64_t>(pending->suggestion.projectIDs.size()) : 0;
    return "Дописать на этот диск " + counted(n, "съёмку", "съёмки", "съёмок") + "?";
}

std::string fillDialogMessage(const PendingCapacityFill* pending) {
    if (!pending) return {};
    const std::string tail = pending->blockedTitle
                                 ? "перед «" + *pending->blockedTitle + "», которая сюда не помещается"
                                 : "перед съёмкой, которая сюда не помещается";
    return joinedTitles(pending->suggestion.projectTitles, ", ") + " — " +
           formatByteCountAtLeastZero(pending->suggestion.totalBytes) + ". Они встанут " + tail +
           ". Начатые съёмки остаются первыми, остальной порядок не меняется. "
           "Вернуть автоматический порядок можно в «Очередь» → «Вернуть автоматический».";
}

// The quick check is optional, and without it the "already on disk" tile reads 0. The other
// figures come from the preparation alone.
CheckResults checkResults(const QueuePreparationSummary& preparation, const LocalArchiveQuickCheckSummary* quickCheck) {
    CheckResults results;
    results.tiles = {
        {"Уже на диске", formatGroupedCount(quickCheck ? quickCheck->matchedFiles : 0), "success"},
        {"Нужно скопировать", formatGroupedCount(preparation.eligibleFiles)},
        {"Объём", formatByteCountAtLeastZero(preparation.eligibleBytes)},
        {"Исключено", formatGroupedCount(preparation.excludedFiles)},
    };
    if (!preparation.exclusionReasons.empty()) {
        const auto byCount = exclusionReasonsByCount(preparation.exclusionReasons);
        std::vector<std::string> parts;
        // Only the three most frequent reasons are listed, so their counts may add up to less than
        // the excluded tile. Fewer than three are listed as they are.
        for (std::size_t i = 0; i < byCount.size() && i < 3; ++i) {
            parts.push_back(exclusionReasonText(byCount[i].first) + " — " + digits(byCount[i].second));
        }
        results.exclusionLine = "Почему исключено: " + joinedTitles(parts, "; ");
    }
    return results;
}

// For the input {A: 2, B: 5, C: 2} the result is B 5, A 2, C 2, so the display order is the same
// on every call.
std::vector<std::pair<std::string, std::int64_t>> exclusionReasonsByCount(
    const std::map<std::string, std::int64_t>& reasons) {
    // The map yields the reasons in byte order, which for UTF-8 is code point order; the
    // stable sort keeps it among equal counts.
    std::vector<std::pair<std::string, std::int64_t>> out(reasons.begin(), reasons.end());
    // The comparison has to be strict: with >= equal counts would each claim to precede the other,
    // which breaks the ordering std::stable_sort requires.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

// Matches by prefix, so a reason that continues with further detail still gets the short text, and
// an unknown one is returned unchanged. Matching is case-sensitive and the first entry wins, so a
// longer prefix would have to stand before a shorter one it begins with. Changing a text on the
// producing side without changing this table makes the raw reason appear on screen.
std::string exclusionReasonText(const std::string& reason) {
    static constexpr std::pair<std::string_view, std::string_view> kShort[] = {
        {"Excluded by media profile", "не тот тип файлов"},
        {"Source not found", "нет в последнем сканировании"},
        {"Служебный файл", "служебные файлы"},
        {"Unknown extension", "неизвестное расширение"},
        {"Excluded by folder rule", "исключённая папка"},
        {"Потенциальный дубликат", "дубликат по содержимому"},
        // Files of a track whose archive folder is not chosen yet.
        {"Photo archive не настроен", "диск для фото не выбран"},
        {"Video archive не настроен", "диск для видео не выбран"},
    };
    for (const auto& [prefix, text] : kShort) {
        if (reason.starts_with(prefix)) return std::string(text);
    }
    return reason;
}

// ---- Queue preview and disk forecast -----------------------------------------------------

std::optional<std::size_t> firstOverflowIndex(const ArchiveDerived& d, const CapacityForecast* forecast) {
    // A boundary is looked for only if the forecast expects another disk or names a blocked
    // project; either sign is enough.
    if (!forecast || (forecast->additionalDiskCountEstimate <= 0 && !forecast->firstBlockedProjectID)) {
        return std::nullopt;
    }
    // The caller below tries both the job's id and its project's id, so a match on either one
    // counts as fitting.
    const auto fits = [&](const std::string& id) {
        return std::find(forecast->fittingProjectIDs.begin(), forecast->fittingProjectIDs.end(), id) !=
               forecast->fittingProjectIDs.end();
    };
    for (std::size_t i = 0; i < d.remainingProjects.size(); ++i) {
        const QueueSnapshot& job = *d.remainingProjects[i];
        const bool waiting = job.state == State::queued || job.state == State::waiting_for_new_disk ||
                             job.state == State::insufficient_space;
        // The boundary is the first job that has no verified files, is in a waiting state and is
        // not in the fitting list. Started jobs are passed over: with A fitting, B paused and C
        // queued but not fitting, the result is 2. The index refers to remainingProjects, which
        // queuePreview walks in the same order.
        if (job.verifiedFiles == 0 && !fits(job.id) && !fits(job.projectID) && waiting) return i;
    }
    return std::nullopt;
}

// The order of the checks sets the priority: overflow first, then partial or plain queued for a
// job without recent traffic, and the model's wording for the rest.
RowStatus queueRowStatus(const QueueSnapshot& job, bool overflows, SystemTime now, const JobStatusSource& modelStatus) {
    if (overflows) return {"не поместится сюда", "warning"};
    // A job still marked queued may already be transferring. Recent activity skips this block, so
    // such a job gets the model's status and not "в очереди".
    if (!job.hasRecentTransferActivity(now)) {
        // Both bounds are strict: 3 of 10 is partial, while 0 of 10 and 10 of 10 are not.
        const bool partial = job.verifiedFiles > 0 && job.verifiedFiles < job.selectedFiles;
        if (partial && (job.state == State::queued || job.state == State::verified || job.state == State::paused)) {
            return {"частично · " + digits(job.verifiedFiles) + " из " + digits(job.selectedFiles), "warning"};
        }
        if (job.state == State::queued) return {"в очереди", "textSecondary"};
    }
    return modelStatus(job);
}

QueuePreview queuePreview(const ArchiveInputs& in, const ArchiveDerived& d, const ArchivePanelInputs& p,
                          const JobStatusSource& modelStatus) {
    QueuePreview preview;
    const std::size_t count = d.remainingProjects.size();
    // Appears from six projects on, exactly when the five-row limit of the loop below hides
    // something; the two numbers have to change together.
    if (count >= 6) preview.showAllTitle = "Показать все · " + digits(static_cast<std::int64_t>(count));
    if (count == 0) {
        preview.emptyText = d.trackQueue.empty() ? "Очередь пуста — сверьтесь с Dropbox и поставьте найденное в очередь."
                                                 : "Все проекты очереди уже на дисках.";
        return preview;
    }
    // Computed over the whole remaining list, not just the visible rows. A boundary at index 5 or
    // beyond marks none of the rows shown.
    const auto boundary = firstOverflowIndex(d, p.forecast);
    for (std::size_t i = 0; i < count && i < 5; ++i) {
        const QueueSnapshot& job = *d.remainingProjects[i];
        PreviewRow row;
        row.id = job.id;
        row.projectName = job.projectName;
        row.counter = digits(job.verifiedFiles) + "/" + digits(job.selectedFiles) + " · " +
                      formatByteCountAtLeastZero(job.bytesTotal);
        // Once the boundary is reached, every later row is reported as not fitting, whatever its
        // own size, because the queue runs in order. With a boundary of 2, rows 2, 3 and 4 get
        // that status, while the marker stands only before row 2.
        row.status = queueRowStatus(job, boundary && i >= *boundary, in.now, modelStatus);
        row.markerBefore = boundary && i == *boundary;
        preview.rows.push_back(std::move(row));
    }
    return preview;
}

std::optional<DiskForecast> diskForecast(const ArchiveInputs& in, const ArchivePanelInputs& p) {
    // The overview acts only as a condition here; all the figures below come from the forecast.
    if (!p.forecast || !in.overview) return std::nullopt;
    const CapacityForecast& f = *p.forecast;
    DiskForecast out;
    out.tiles = {
        {"Поместится на этот диск", projectCount(static_cast<std::int64_t>(f.fittingProjectIDs.size()))},
        {"Объём", formatByteCountAtLeastZero(f.fittingBytes)},
        {"Понадобится ещё дисков", digits(f.additionalDiskCountEstimate),
         f.additionalDiskCountEstimate < 1 ? "success" : "warning"},
    };
    if (f.capacityETASeconds) out.tiles.push_back({"Диск заполнится через", approxDuration(*f.capacityETASeconds)});
    // The sentence needs both the title and the shortfall, so it is left out if either is missing.
    if (f.firstBlockedProjectTitle && f.firstBlockedShortfallBytes) {
        out.blockedNote = "Первый проект, который не поместится: «" + *f.firstBlockedProjectTitle +
                          "» — не хватает " + formatByteCountAtLeastZero(*f.firstBlockedShortfallBytes) + ".";
    }
    // The same threshold as the tile's tone above: at 0 the tile is "success" with no note, and
    // from 1 on it is "warning" with the note.
    if (f.additionalDiskCountEstimate >= 1) {
        out.nextDiskNote = "Подготовьте следующий диск заранее: за границей этого остаётся " +
                           formatByteCountAtLeastZero(f.additionalCapacityBytes) + " — примерно " +
                           diskCount(f.additionalDiskCountEstimate) +
                           " такого же размера. Очередь остановится на границе сама, ничего не потеряется.";
    }
    return out;
}

// The variants must be decided before the builders run, because each dereference below relies on
// the check made in progressVariant or planVariant. At most one progress panel and one plan panel
// are filled; the fields of the others keep their defaults.
ArchivePanelsView archivePanels(const ArchiveInputs& in, const ArchiveDerived& d, const ArchivePanelInputs& p,
                                const JobStatusSource& modelStatus) {
    ArchivePanelsView v;
    v.progress = progressVariant(d, p);
    if (v.progress == ProgressVariant::project) v.project = projectProgressPanel(in, *d.activeProject, p);
    if (v.progress == ProgressVariant::preflight) v.preflight = preflightPanel(*p.preflight);
    v.plan = planVariant(d, p);
    if (v.plan == PlanVariant::capacity) v.capacity = capacitySection(d, *p.aggregate, p);
    if (v.plan == PlanVariant::checkResults) v.check = checkResults(*p.preparation, p.quickCheck);
    v.preview = queuePreview(in, d, p, modelStatus);
    v.forecast = diskForecast(in, p);
    v.fillDialogShown = p.pendingFill != nullptr;
    v.fillDialogTitle = fillDialogTitle(p.pendingFill);
    v.fillDialogMessage = fillDialogMessage(p.pendingFill);
    return v;
}

}  // namespace vandrel
