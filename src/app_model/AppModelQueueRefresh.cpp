// The queue display: the snapshot refresh, the queue monitor that repeats it, and the pause
// status line.

#include <chrono>
#include <memory>
#include <type_traits>

#include "app_model/AppModel.h"
#include "app_model/UserLocale.h"
#include "app_model/ContinuousSleep.h"

namespace vandrel {

using namespace std::chrono_literals;

namespace {

// The monitor's spacing for the heavy part, measured from the last heavy run of either kind,
// because a refresh made for a command restarts the interval too.
constexpr Duration kHeavyRefreshInterval = 10s;
constexpr Duration kMonitorMinimumPause = 750ms;
constexpr std::int64_t kUnplayableSourceRows = 30;
const std::vector<std::int64_t> kThroughputWindowMinutes = {10, 30, 60};
constexpr MediaTrack kTracks[] = {MediaTrack::photo, MediaTrack::video};
constexpr const char* kMonitorFailurePrefix = "Мониторинг временно недоступен: ";

// f()'s value, or `fallback` when it throws a std::exception (the reads whose failure the
// refresh absorbs).
template <class F, class T = std::invoke_result_t<F&>>
T readOr(F f, T fallback) {
    try {
        return f();
    } catch (const std::exception&) {
        return fallback;
    }
}

// The cached value when its stamp still holds, else a fresh read (cached unless it failed;
// a failure gives `fallback`).
template <class T, class F>
T stampedOr(CoreGateway& engine, std::map<MediaTrack, StampedRead<T>>& cache, MediaTrack track, F read,
            T fallback) {
    // The stamp is taken before the read. If the data changes while the read is running, the value
    // is cached under the older stamp and the next call reads again; a stamp taken afterwards
    // would pass old data off as current. This call is outside the try, so an exception from it
    // reaches the caller instead of giving the fallback.
    const DisplayStamp stamp = engine.displayStamp();
    const auto cached = cache.find(track);
    if (cached != cache.end() && cached->second.stamp.sameAs(stamp)) return cached->second.value;
    // The outdated entry goes before the read, so a read that throws leaves nothing cached for the
    // track and the next call tries again.
    cache.erase(track);
    try {
        T value = read();
        cache.insert_or_assign(track, StampedRead<T>{stamp, value});
        return value;
    } catch (const std::exception&) {
        return fallback;
    }
}

// States that count as work under way. Any other state, paused included, leaves the pause line as
// it is.
bool clearsPauseLine(TransferState state) {
    return state == TransferState::downloading || state == TransferState::verifying ||
           state == TransferState::pause_requested || state == TransferState::retry_backoff;
}


}  // namespace

// ---- The refresh -------------------------------------------------------------------------

QCoro::Task<> AppModel::refreshQueue(bool reloadExpandedFiles, bool fromMonitor) {
    if (!core) co_return;
    // The coroutine does not keep the model alive. The pointer turns null when the model is
    // destroyed during a suspension, so each co_await is followed by a check before any member is
    // touched.
    QPointer<AppModel> self(this);
    // A shared copy keeps the engine alive for the worker calls even if the model lets go of core
    // in the meantime.
    auto engine = core;
    // Taken before setQueue replaces the rows: refreshExpandedQueueFiles compares these counts
    // with the new ones to find the jobs whose files have moved on.
    std::map<std::string, std::int64_t> previousVerified;
    for (const auto& row : queue()) previousVerified.emplace(row.id, row.verifiedFiles);

    // Rows, then the estimates the display store computed with them.
    auto rowsCall = onWorker(*pools_, [engine] { return engine->loadQueueSnapshotsStoringEstimates(); });
    // An exception here, or in the preflight and performance reads below, ends the whole refresh
    // and passes to the awaiting caller; what was published before it stays on screen.
    std::vector<QueueSnapshot> rows = co_await std::move(rowsCall);
    if (!self) co_return;
    setQueue(std::move(rows));

    auto preflightCall = onWorker(*pools_, [engine] { return engine->projectPreflight(); });
    auto preflight = co_await std::move(preflightCall);
    if (!self) co_return;
    setProjectPreflight(std::move(preflight));

    // Unlike the neighbouring reads, this one may fail quietly: the refresh goes on and an empty
    // list replaces the one shown.
    auto unplayableCall = onWorker(*pools_, [engine] {
        return readOr([&] { return engine->loadRecentUnplayableSources(kUnplayableSourceRows); },
                      std::vector<SourceUnplayableFile>());
    });
    auto unplayable = co_await std::move(unplayableCall);
    if (!self) co_return;
    setSourceUnplayableFiles(std::move(unplayable));

    // The clock is read in the capture, before the work is handed over, so the worker never
    // touches the model.
    auto performanceCall = onWorker(*pools_, [engine, now = clock_->now()] {
        return engine->loadPerformanceSnapshot(MediaTrack::video, now);
    });
    auto performance = co_await std::move(performanceCall);
    if (!self) co_return;
    setVideoPerformance(std::move(performance));

    // The heavy part: every time for a command, at most every 10 s (continuous clock) for the
    // monitor. A wall clock that moves cannot hold it back or stop it.
    const Duration continuousNow = clock_->continuousNow();
    // An unset time means that no heavy run has happened yet, so the first refresh always does it.
    // After that a monitor cycle 4 s after the last run skips this part, and one at 10 s or later
    // runs it.
    if (!fromMonitor || !queueHeavyRefreshedContinuous_ ||
        continuousNow - *queueHeavyRefreshedContinuous_ >= kHeavyRefreshInterval) {
        // Noted before the run rather than after it, so a heavy part that throws also waits out
        // the interval before the monitor repeats it.
        queueHeavyRefreshedContinuous_ = continuousNow;
        queueHeavyRefreshedAt = clock_->now();
        auto heavy = runHeavyQueueRefresh(engine);
        co_await std::move(heavy);
        if (!self) co_return;
    }

    // Must follow setQueue, since it compares previousVerified with the rows that queue() holds
    // now.
    auto expanded = refreshExpandedQueueFiles(engine, reloadExpandedFiles, std::move(previousVerified));
    co_await std::move(expanded);
    if (!self) co_return;

    // A pause that was asked for (the pause command, a disk check, the update installation)
    // and is still being reached keeps its line, naming the part in flight; work under way
    // otherwise clears a stale one (a deferral's pause_requested job too: no pause was asked).
    const auto& shown = queue();
    if (std::any_of(shown.begin(), shown.end(), [this](const QueueSnapshot& row) { return pauseBeingReached(row); })) {
        updatePauseStatusMessage();
    } else if (std::any_of(shown.begin(), shown.end(),
                           [](const QueueSnapshot& row) { return clearsPauseLine(row.state); })) {
        setPauseStatusMessage(std::nullopt);
    }
    // Reached only when no step threw and the model still exists, so a refresh that was cut short
    // keeps the earlier time.
    setQueueLastRefreshedAt(clock_->now());
}

// Works in groups: each is read on a worker and published before the next is read. An exception
// therefore leaves the earlier groups new and the later ones as they were.
QCoro::Task<> AppModel::runHeavyQueueRefresh(std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    auto aggregateCall = onWorker(*pools_, [engine] { return engine->loadQueueAggregateSummary(); });
    auto aggregate = co_await std::move(aggregateCall);
    if (!self) co_return;
    setQueueAggregate(std::move(aggregate));

    struct TrackFigures {
        ThroughputByTrack throughput;
        CandidatesByTrack candidates;
        std::map<MediaTrack, StampedRead<QueueCandidateSummary>> backlog;
    };
    // The worker gets its own copy of the backlog cache and updates that, so the member is not
    // touched off the model's thread. The updated copy replaces the member after the await.
    auto figuresCall = onWorker(*pools_, [engine, backlog = stampedBacklog_] {
        TrackFigures figures;
        figures.backlog = backlog;
        for (MediaTrack track : kTracks) {
            figures.throughput[track] = readOr(
                [&] { return engine->loadRecentlyVerified(track, kThroughputWindowMinutes); },
                std::vector<RealizedThroughput>());
            figures.candidates[track] = stampedOr(
                *engine, figures.backlog, track, [&] { return engine->loadUnqueuedBacklog(track); },
                QueueCandidateSummary{});
        }
        return figures;
    });
    auto figures = co_await std::move(figuresCall);
    if (!self) co_return;
    stampedBacklog_ = std::move(figures.backlog);
    {
        // Starts from the published maps and overwrites the entries of kTracks, so any other key
        // they hold is kept.
        auto throughput = realizedThroughput_;
        auto candidates = queueCandidates_;
        for (MediaTrack track : kTracks) {
            throughput[track] = figures.throughput[track];
            candidates[track] = figures.candidates[track];
        }
        setRealizedThroughput(std::move(throughput));
        setQueueCandidates(std::move(candidates));
    }

    auto overviewsCall = onWorker(*pools_, [engine] { return engine->trackOverviews(); });
    auto overviews = co_await std::move(overviewsCall);
    if (!self) co_return;
    {
        OverviewsByTrack byTrack;
        // The map starts empty: a track missing from the reply loses its overview, and if a track
        // came twice the later entry would win.
        for (auto& overview : overviews) byTrack.insert_or_assign(overview.mediaTrack, std::move(overview));
        setTrackQueueOverviews(std::move(byTrack));
    }

    struct Capacity {
        std::map<MediaTrack, std::optional<CapacityForecast>> forecasts;
        std::map<MediaTrack, std::optional<CapacitySuggestion>> suggestions;
    };
    auto capacityCall = onWorker(*pools_, [engine] {
        Capacity capacity;
        for (MediaTrack track : kTracks) {
            // Each read is guarded on its own, so a failed forecast for one track costs neither
            // its suggestion nor the other track's figures.
            capacity.forecasts[track] =
                readOr([&] { return engine->capacityForecast(track); }, std::optional<CapacityForecast>());
            capacity.suggestions[track] =
                readOr([&] { return engine->capacitySuggestions(track); }, std::optional<CapacitySuggestion>());
        }
        return capacity;
    });
    auto capacity = co_await std::move(capacityCall);
    if (!self) co_return;
    {
        auto forecasts = capacityForecasts_;
        auto suggestions = capacityFillSuggestions_;
        for (MediaTrack track : kTracks) {
            // An empty result, whether the read failed or had nothing to give, removes the track's
            // entry so that an outdated forecast does not stay on screen.
            if (auto& forecast = capacity.forecasts[track]) forecasts.insert_or_assign(track, std::move(*forecast));
            else forecasts.erase(track);
            if (auto& suggestion = capacity.suggestions[track]) suggestions.insert_or_assign(track, std::move(*suggestion));
            else suggestions.erase(track);
        }
        setCapacityForecasts(std::move(forecasts));
        setCapacityFillSuggestions(std::move(suggestions));
    }

    struct Bindings {
        BindingsByTrack byTrack;
        std::map<MediaTrack, StampedRead<std::vector<QueueVolumeBinding>>> cache;
    };
    auto bindingsCall = onWorker(*pools_, [engine, cache = stampedBindings_] {
        Bindings bindings;
        bindings.cache = cache;
        for (MediaTrack track : kTracks)
            bindings.byTrack[track] = stampedOr(
                *engine, bindings.cache, track, [&] { return engine->loadTrackJobsByVolume(track); },
                std::vector<QueueVolumeBinding>());
        return bindings;
    });
    auto bindings = co_await std::move(bindingsCall);
    if (!self) co_return;
    stampedBindings_ = std::move(bindings.cache);
    setQueueVolumeBindings(std::move(bindings.byTrack));
    // Comes last and keeps a throttle of its own, so most heavy runs return from it without
    // reading the archive index.
    auto stamp = refreshCatalogIfStampChanged();
    co_await std::move(stamp);
}

QCoro::Task<> AppModel::refreshExpandedQueueFiles(std::shared_ptr<CoreGateway> engine, bool reloadAll,
                                                  std::map<std::string, std::int64_t> previousVerified) {
    QPointer<AppModel> self(this);
    const Texts jobs = expandedQueueJobs();  // as the set was when this step began
    for (const std::string& jobID : jobs) {
        // Points into queue(), so it may be used only before the next co_await: another refresh
        // can replace the rows during a suspension. It stays null for an expanded job that is no
        // longer in the queue.
        const QueueSnapshot* row = nullptr;
        for (const auto& candidate : queue()) {
            if (candidate.id == jobID) {
                row = &candidate;
                break;
            }
        }
        const auto shown = queueFiles_.find(jobID);
        const auto previous = previousVerified.find(jobID);
        // A full reload is needed when the verified count changed: 12 before and 13 now reloads,
        // while 12 and 12 goes on to the single-file update below. A job with no list yet, or one
        // that was not among the previous rows, is reloaded as well.
        const bool reload = reloadAll || shown == queueFiles_.end() ||
                            (row && (previous == previousVerified.end() || previous->second != row->verifiedFiles));
        if (reload) {
            // The number of files now shown, or 0 when the job has no list yet.
            const std::int64_t count = shown == queueFiles_.end() ? 0 : std::int64_t(shown->second.size());
            auto call = reloadQueueJobFiles(jobID, count);
            co_await std::move(call);
            if (!self) co_return;
            continue;
        }
        // With no newly verified file, only the file in progress is read and replaced in the list.
        auto currentCall = onWorker(*pools_, [engine, jobID] { return engine->loadCurrentQueueFile(jobID); });
        auto current = co_await std::move(currentCall);
        if (!self) co_return;
        if (!current) continue;
        // Looked up afresh, because the map may have changed during the await; the iterator found
        // above may be invalid and the list may be gone.
        const auto list = queueFiles_.find(jobID);
        if (list == queueFiles_.end()) continue;
        auto files = list->second;
        for (auto& file : files) {
            if (file.id == current->id) {
                // Both current and files are moved from here, so the break must follow at once:
                // another pass of the loop would use the emptied vector. If no id matches, the
                // list is left as it was.
                file = std::move(*current);
                setQueueFilesOf(jobID, std::move(files));
                break;
            }
        }
    }
}

// ---- The monitor -------------------------------------------------------------------------

void AppModel::startQueueMonitor() {
    // A second call while a monitor task is held does nothing, so two loops never run side by
    // side.
    if (queueSmokeMode || queueMonitorTask || !core) return;
    ModelTask task;
    // The token is taken while task still owns its state, before the move. The task is stored
    // before the loop is called, because a QCoro coroutine runs at once up to its first
    // suspension.
    const std::stop_token stop = task.stopToken();
    queueMonitorTask.emplace(std::move(task));
    runQueueMonitor(QPointer<AppModel>(this), stop);  // fire-and-forget; frees itself when it ends
}

QCoro::Task<> AppModel::runQueueMonitor(QPointer<AppModel> model, std::stop_token stop) {
    for (;;) {
        if (stop.stop_requested() || !model) co_return;
        // The cycle is timed on the continuous clock, so a wall clock set forward or back
        // neither stretches nor shortens the pause.
        const Duration started = model->clock().continuousNow();
        std::optional<std::string> failure;
        try {
            auto refresh = model->refreshQueue(false, true);
            co_await std::move(refresh);
        } catch (...) {
            failure = kMonitorFailurePrefix + errorDescription(std::current_exception());
        }
        if (!model) co_return;
        // Set after every cycle: a failure shows its text, and the empty value of a successful
        // cycle clears the previous one. Since the exception ends in the catch, one bad refresh
        // does not stop the loop.
        model->setQueueMonitorError(std::move(failure));
        const Duration elapsed = model->clock().continuousNow() - started;
        // The pause is as long as the cycle took, but at least the minimum: a 200 ms refresh is
        // followed by 750 ms of rest, a 2 s refresh by 2 s. A slow engine is thus busy with the
        // monitor no more than about half the time.
        auto sleep = continuousSleep(model->timers(), std::max(elapsed, kMonitorMinimumPause), stop);
        co_await std::move(sleep);  // a cancelled sleep goes back to the check
    }
}

// ---- The pause line ----------------------------------------------------------------------

bool AppModel::pauseBeingReached(const QueueSnapshot& row) const {
    return row.state == TransferState::pause_requested && pauseAskedTracks_.count(row.mediaTrack) > 0;
}

void AppModel::notePauseAsked(MediaTrack track) { pauseAskedTracks_.insert(track); }

void AppModel::updatePauseStatusMessage() {
    // Pauses still being reached are looked for in the whole queue first, so they outrank a row
    // that is already paused. The first match gives the part number; if neither loop finds a row,
    // the line is not changed.
    for (const auto& row : queue()) {
        if (!pauseBeingReached(row)) continue;
        std::string line = "Пауза запрошена — докачиваю текущую часть…";
        if (row.currentChunk) line += " Часть " + std::to_string(*row.currentChunk) + ".";
        setPauseStatusMessage(line + " Новые части не начнутся.");
        return;
    }
    for (const auto& row : queue()) {
        if (row.state != TransferState::paused) continue;
        // A paused row alone is not enough for the final text: while any track is still
        // transferring, the line says that the queue is stopping. The time shown is the moment the
        // line is written.
        setPauseStatusMessage(!activeTransferTracks().empty()
                                  ? "Останавливаем: дочитываем текущий файл, затем очередь встанет."
                                  : "Загрузка приостановлена безопасно • " + mediumLocalTime(clock_->now()));
        return;
    }
}

}  // namespace vandrel
