// Disk checks of a track's archive disk: the light revalidation and its loop, the quick
// catalog check, the replacement candidates and the replacement check, and the full scan
// with the pause that comes before it.
//
// Every check runs its engine work on the long-work pool. Progress reports are made on the
// scan's thread; each is posted to the GUI thread and the scan waits until it was applied,
// or stops waiting once the check is stopped (so a model going away never waits on it).
#include <chrono>
#include <future>

#include <QMetaObject>
#include <QThread>

#include "app_model/AppModel.h"
#include "app_model/ContinuousSleep.h"
#include "support/Cancel.h"
#include "support/GroupedCount.h"

namespace vandrel {

namespace {
using namespace std::chrono_literals;

// Applies only while some queue job is neither verified nor skipped for now: then passes of the
// light revalidation are spaced at least 86,400 s (24 hours) apart. With no such job the gate is
// not consulted, and each turn of the 600 s loop may check the disks.
constexpr Duration kRevalidationGate = 86'400s;
constexpr Duration kRevalidationPeriod = 600s;
constexpr Duration kPausePollInterval = 100ms;
// Bounds the wait for a running transfer to end: 100 polls with a 100 ms sleep after each come to
// about 10 s, plus the time of the settings reads.
constexpr int kPausePolls = 100;
constexpr std::int64_t kScanTopLevelFolders = 2000;
// Serves both as the start of the error text runLightRevalidation stores and as the mark
// clearRevalidationError looks for. A text built without it would not be recognised and would stay
// on screen after a successful pass.
constexpr std::string_view kRevalidationErrorPrefix = "Автоматическая лёгкая перепроверка";
// How long the scan's thread may take to notice a stop while it waits for a report to be applied.
// An applied report ends the wait at once, so the slice does not slow a normal scan.
constexpr auto kProgressWaitSlice = 20ms;

// The error's text, with a stop shown as "Операция отменена.".
std::string diskCheckErrorText(const std::exception_ptr& error) {
    // An exception_ptr gives its type away only by being rethrown. The pointer must not be null,
    // since rethrowing a null one is undefined, so callers test it first.
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return "Операция отменена.";
    } catch (...) {
        return errorDescription(error);
    }
}

bool isStop(const std::exception_ptr& error) {
    // Same rule as for diskCheckErrorText: the pointer has to hold an exception. That is why the
    // callers write failure && isStop(failure), in that order.
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// After each await of a check: a stop requested meanwhile ends it as stopped.
void throwIfStopped(const std::stop_token& stop) {
    // Throwing instead of returning sends a stop down the same path as an engine failure, so the
    // catch block of the running check skips the remaining steps and the check still reaches its
    // closing code.
    if (stop.stop_requested()) throw CancelledError();
}

// Runs `apply` with the model on the GUI thread and waits until it has run; stops waiting
// when `stop` is requested. Called on the scan's thread. `target` stays alive while the
// scan runs: the model cancels its checks and waits for the long-work pool before it goes.
void applyOnGuiThread(AppModel* target, QPointer<AppModel> model, std::function<void(AppModel&)> apply,
                      const std::stop_token& stop) {
    // Shared between this call and the posted function, because after a stop this function returns
    // while the posted one may still be queued. A promise on the stack would be gone by the time
    // set_value runs.
    auto applied = std::make_shared<std::promise<void>>();
    std::future<void> done = applied->get_future();
    // Must not be reached from the GUI thread: the queued function needs that thread's event loop,
    // which would be blocked in the wait below until a stop came.
    QMetaObject::invokeMethod(
        target,
        [model, apply = std::move(apply), applied] {
            if (model) apply(*model);
            applied->set_value();
        },
        Qt::QueuedConnection);
    // Holding the scan here also limits the reports: the next one is not posted before this one
    // was applied, so a fast scan cannot flood the event queue. After a stop the posted function
    // may still run later.
    while (done.wait_for(kProgressWaitSlice) != std::future_status::ready)
        if (stop.stop_requested()) return;
}

// The fraction processed / total as reported, none without a total.
std::optional<double> scanFraction(const LocalArchiveScanProgress& progress) {
    // Guards the division and keeps an unknown total apart from real progress: 250 processed of
    // 1,000 gives 0.25, while a total of 0 gives no fraction at all rather than 0 or 1.
    if (progress.totalCloudFiles <= 0) return std::nullopt;
    return static_cast<double>(progress.processedCloudFiles) / static_cast<double>(progress.totalCloudFiles);
}

// The first progress record of a scan or replacement check.
LocalArchiveScanProgress firstScanProgress(const AppModel& model, MediaTrack track) {
    LocalArchiveScanProgress progress;
    const auto& profiles = model.destinationProfiles();
    const auto it = profiles.find(track);
    // Until the engine sends its first report, the destination path stands in as the current path.
    // A track without a profile, or with a profile that has no identity, gets the placeholder text
    // instead.
    progress.currentPath = it != profiles.end() && it->second.identity ? it->second.identity->destinationPath
                                                                       : std::string("Подготовка…");
    return progress;
}

// The queue rows of both tracks (display store) after the pending estimates were stored,
// published. Throws the read's failure.
QCoro::Task<> reloadQueueRowsForDiskCheck(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) {
    // The model is used here without a test, so the caller must have checked it after its own last
    // await. Only the wait for the read can let it disappear, hence the test before the rows are
    // published.
    auto read = onWorker(model->pools(), [engine] { return engine->loadQueueSnapshotsStoringEstimates(); });
    auto rows = co_await std::move(read);
    if (model) model->setQueue(std::move(rows));
}

// What a check publishes after its engine work: the disks (sticker drafts kept), the
// catalog follow-up, the top-level folders (index reset, listings read again), the queue
// rows and, when asked, the queue totals. Throws the first failure (and a stop).
QCoro::Task<> publishDiskStateAfterCheck(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine,
                                         bool withAggregate, std::stop_token stop) {
    // The steps run one after another, and after each await the model is tested before the stop:
    // without a model nothing can be shown, so a stop no longer matters. A stop in the middle
    // leaves what was already published in place, for instance new disks with the old folders.
    auto volumesCall = onWorker(model->pools(), [engine] { return engine->loadKnownArchiveVolumes(); });
    auto volumes = co_await std::move(volumesCall);
    if (!model) co_return;
    throwIfStopped(stop);
    model->syncStickerDrafts(std::move(volumes));
    // Awaited here, so the folders below are read after the catalog follow-up has ended and not
    // while it is still running. A failure in it also ends the publishing.
    auto sync = model->syncCatalogAfterDiskChange();
    co_await std::move(sync);
    if (!model) co_return;
    throwIfStopped(stop);
    auto foldersCall =
        onWorker(model->pools(), [engine] { return engine->loadDiskTopLevelFolders(kScanTopLevelFolders); });
    auto folders = co_await std::move(foldersCall);
    if (!model) co_return;
    throwIfStopped(stop);
    model->setArchiveFolders(std::move(folders));
    // Dropped once the new folders are set and before the listings are read again, so the reload
    // does not meet an index built from the state before the check.
    model->catalogIndex.reset();
    model->reloadLoadedCatalogFolders();
    auto rows = reloadQueueRowsForDiskCheck(model, engine);
    co_await std::move(rows);
    if (!model) co_return;
    throwIfStopped(stop);
    // The replacement check passes false and stops here; the quick check and the full scan come
    // through runWithQueuePaused, which passes true and also refreshes the totals.
    if (!withAggregate) co_return;
    auto aggregateCall = onWorker(model->pools(), [engine] { return engine->loadQueueAggregateSummary(); });
    auto aggregate = co_await std::move(aggregateCall);
    if (!model) co_return;
    throwIfStopped(stop);
    model->setQueueAggregate(std::move(aggregate));
}

// An error of the light revalidation cleared; one of another origin stays.
void clearRevalidationError(AppModel& model) {
    // Scans, the quick check and the light revalidation share this one error field. Clearing it
    // without the prefix test would let a periodic pass wipe the message of a full scan that
    // failed minutes earlier.
    if (const auto& error = model.localArchiveScanError(); error && error->starts_with(kRevalidationErrorPrefix))
        model.setLocalArchiveScanError(std::nullopt);
}

// The end of a scan or replacement check (also of a failed one).
void endScanOperation(AppModel& model) {
    // The start methods and runLightRevalidation turn away while this flag is set, so an end of a
    // scan that skipped this call would block further checks. For that reason it is called after
    // the success and failure branches have joined.
    model.setLocalArchiveScanRunning(false);
    model.localArchiveScanTask.reset();
    model.activityOperationKey.reset();
}

// The engine's full scan of the track's disk on the long-work pool, each report applied on
// the GUI thread by `apply` before the scan goes on.
QCoro::Task<LocalArchiveReconciliationSummary> runDiskScanOnLongWork(
    QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine, MediaTrack track,
    std::optional<std::string> previousVolume, bool hashContents,
    std::function<void(AppModel&, const LocalArchiveScanProgress&)> apply, std::stop_token stop) {
    // The plain pointer is taken here, before the work moves to the pool, and serves there only as
    // the receiver of posted calls. The QPointer travels along to be tested on the GUI thread,
    // where the model can be used.
    AppModel* target = model.data();
    auto scan = onLongWork(model->pools(), [engine, track, previousVolume, hashContents, target, model, apply, stop] {
        // Captures by reference, which holds because the engine is called synchronously inside
        // this same function. The reporter must not be kept beyond runFullDiskScan.
        const ScanProgressReporter reporter = [&](const LocalArchiveScanProgress& progress) {
            // The record is copied into the posted function: after a stop the reporter returns
            // without waiting, and the scan's own progress object may have changed or gone before
            // the GUI thread gets there.
            applyOnGuiThread(
                target, model, [apply, progress](AppModel& m) { apply(m, progress); }, stop);
        };
        // The stop is needed in two places: the token ends the engine's work, while the stop given
        // to applyOnGuiThread frees a scan that is waiting for the GUI thread.
        return engine->runFullDiskScan(track, previousVolume, hashContents, reporter, CancelToken(stop));
    });
    co_return co_await std::move(scan);
}

// A check of the track's disk with its queue paused first: the pause
// (pauseQueueForDiskCheck), then `step` (the engine's work; it records its summary on the
// model), then the disks, folders, queue rows and totals published. Returns the failure (a
// stop as CancelledError), none when the check completed; when the model went away
// meanwhile nothing is left to show and the result means nothing. `step` may write to the
// caller's locals: the caller awaits this task.
using DiskCheckStep = std::function<QCoro::Task<>(QPointer<AppModel>)>;
// Carries the failure as an ordinary result, not as an exception thrown out of the task. The
// caller can then choose between its stopped, failed and completed texts in plain branches and run
// its closing code once.
struct DiskCheckEnd {
    std::exception_ptr failure;
};
// The three stages share one catch, so a failure in the pause means the disk is not checked, and a
// failure in the check means nothing is published. The track is not continued here on any outcome;
// runFullScan decides that itself at its end, after success.
QCoro::Task<DiskCheckEnd> runWithQueuePaused(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine,
                                             MediaTrack track, std::stop_token stop, DiskCheckStep step) {
    std::exception_ptr failure;
    try {
        auto pause = model->pauseQueueForDiskCheck(track, engine, stop);
        co_await std::move(pause);
        if (!model) co_return {};
        throwIfStopped(stop);
        auto work = step(model);
        co_await std::move(work);
        if (!model) co_return {};
        // A stop that arrives while the step finishes still counts as a stop. The summary the step
        // has recorded stays on the model, but the disks, folders and queue rows are not reloaded.
        throwIfStopped(stop);
        auto publish = publishDiskStateAfterCheck(model, engine, true, stop);
        co_await std::move(publish);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return DiskCheckEnd{failure};
}

// ---- The quick catalog check ------------------------------------------------------------
QCoro::Task<> runQuickCatalogCheck(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine, MediaTrack track,
                                   std::stop_token stop) {
    // Filled by the step through a reference, which stays valid because this coroutine awaits the
    // run before it ends. With the model alive and no failure the step has completed, so the
    // success branch may read the value without testing it.
    std::optional<LocalArchiveQuickCheckSummary> summary;
    auto run = runWithQueuePaused(
        model, engine, track, stop, [engine, track, stop, &summary](QPointer<AppModel> model) -> QCoro::Task<> {
            AppModel* target = model.data();
            auto check = onLongWork(model->pools(), [engine, track, target, model, stop] {
                const QuickCheckProgressReceiver receiver = [&](const LocalArchiveQuickCheckProgress& progress) {
                    applyOnGuiThread(
                        target, model, [progress](AppModel& m) { m.applyQuickCheckProgress(progress); }, stop);
                };
                return engine->runQuickCheck(track, receiver, CancelToken(stop));
            });
            summary = co_await std::move(check);
            if (model) model->setLocalArchiveLastQuickCheck(summary);
        });
    const DiskCheckEnd end = co_await std::move(run);
    const std::exception_ptr failure = end.failure;
    if (!model) co_return;
    // A stop asked for during the check is reported as an outcome, not as an error: the scan error
    // stays untouched, while the next branch stores its text there.
    if (failure && isStop(failure)) {
        model->setActivity("Быстрая проверка остановлена",
                           "Найденное до остановки сохранено. Запустите проверку снова, когда будет удобно.",
                           std::nullopt, false);
    } else if (failure) {
        const std::string text = diskCheckErrorText(failure);
        model->setLocalArchiveScanError(text);
        model->setActivity("Быстрая проверка недоступна", text, std::nullopt, true);
    } else {
        const std::string matched = formatGroupedCount(summary->matchedFiles);
        const std::string examined = formatGroupedCount(summary->examinedFiles);
        // The Dropbox listing can still be running when the disk check ends. The activity then
        // keeps an open fraction and says that the listing goes on; reporting 1.0 would make
        // unfinished work look complete.
        if (model->inventoryRunning())
            model->setActivity("Смотрим, что есть в Dropbox",
                               "Диск проверен: по сохранённым отпечаткам совпало " + matched + " из " + examined +
                                   ". Дочитываем список Dropbox, после него соберётся план очереди.",
                               std::nullopt, false);
        else
            model->setActivity("Быстрая проверка завершена",
                               "Проверено " + examined + ": по сохранённым отпечаткам совпало " + matched +
                                   ". Остальное сверится с диском перед скачиванием — повторно ничего не качается.",
                               1.0, false);
    }
    // The quick check has its own flag and task, so it does not go through endScanOperation. Both
    // are released after the final text on each outcome as long as the model exists; a flag left
    // set would refuse later checks.
    model->setLocalArchiveQuickCheckRunning(false);
    model->localArchiveQuickCheckTask.reset();
}

// ---- The replacement check --------------------------------------------------------------
QCoro::Task<> runReplacementCheck(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine, MediaTrack track,
                                  std::string oldVolumeUUID, bool quick, std::stop_token stop) {
    std::exception_ptr failure;
    LocalArchiveReconciliationSummary summary;
    try {
        // The pause is set directly, whatever the track's present state, without the polling that
        // pauseQueueForDiskCheck does. Nothing in this function continues the track afterwards, so
        // it remains paused after a success as well as after a failure.
        model->notePauseAsked(track);
        auto pause = onWorker(model->pools(), [engine, track] { engine->setTrackPaused(true, track); });
        co_await std::move(pause);
        if (!model) co_return;
        throwIfStopped(stop);
        model->setPauseStatusMessage("Очередь на паузе на время сверки нового диска.");
        // The old disk's identifier goes in as the previous volume, so the files found are
        // compared with that archive. A quick check turns hashing off and works from names and
        // sizes.
        auto scan = runDiskScanOnLongWork(
            model, engine, track, oldVolumeUUID, !quick,
            [quick](AppModel& m, const LocalArchiveScanProgress& p) { m.applyReplacementCheckProgress(p, quick); }, stop);
        summary = co_await std::move(scan);
        if (!model) co_return;
        // Stored before the stop is tested: a stop that arrives just as the scan completes still
        // ends the check, but the finished summary is kept.
        model->setLocalArchiveLastSummary(summary);
        throwIfStopped(stop);
        auto publish = publishDiskStateAfterCheck(model, engine, false, stop);
        co_await std::move(publish);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model) co_return;
    if (failure) {
        // There is no separate branch for a stop here. It arrives as CancelledError,
        // diskCheckErrorText turns it into the cancelled text, and that text is stored as the scan
        // error like any other.
        const std::string text = diskCheckErrorText(failure);
        model->setLocalArchiveScanError(text);
        model->setActivity("Сверка нового диска остановлена", text, std::nullopt, true);
    } else {
        // The wording follows what the scan reports it did, not the quick flag. Without hashing a
        // match is only probable: 180 probable matches among 200 candidates read as 180 of 200 by
        // name and size, with checksums left to the queue.
        const std::string detail =
            summary.hashingSkipped
                ? "Похоже, уже на новом диске: " + std::to_string(summary.probableMatches) + " из " +
                      std::to_string(summary.cloudCandidates) +
                      " файлов (по имени и размеру). Контрольные суммы проверятся по ходу очереди."
                : "Уже на новом диске: " + std::to_string(summary.matchedCloudFiles) + " из " +
                      std::to_string(summary.cloudCandidates) +
                      " файлов. Докачать: " + std::to_string(summary.remainingCloudFiles) + ".";
        model->setActivity("Новый диск сверен — нужно ваше подтверждение", detail, 1.0, true);
    }
    endScanOperation(*model);
}

// ---- The full scan -------------------------------------------------------------------------
QCoro::Task<> runFullScan(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine, MediaTrack track,
                          bool namesAndSizesOnly, bool resume, std::stop_token stop) {
    LocalArchiveReconciliationSummary summary;
    std::optional<std::string> previousVolume;  // read once the queue is paused
    auto run = runWithQueuePaused(
        model, engine, track, stop,
        [engine, track, namesAndSizesOnly, stop, &summary, &previousVolume](QPointer<AppModel> model) -> QCoro::Task<> {
            // A pending move counts only when it belongs to the scanned track. One for the other
            // track leaves previousVolume empty, and the scan then runs and ends as an ordinary
            // one.
            if (const auto& pending = model->pendingDestinationRetarget(); pending && pending->mediaTrack == track)
                previousVolume = pending->oldVolumeUUID;
            auto scan = runDiskScanOnLongWork(
                model, engine, track, previousVolume, !namesAndSizesOnly,
                [namesAndSizesOnly](AppModel& m, const LocalArchiveScanProgress& p) {
                    m.applyFullScanProgress(p, namesAndSizesOnly);
                },
                stop);
            summary = co_await std::move(scan);
            if (model) model->setLocalArchiveLastSummary(summary);
        });
    const DiskCheckEnd end = co_await std::move(run);
    const std::exception_ptr failure = end.failure;
    if (!model) co_return;
    if (failure && isStop(failure)) {
        model->setActivity("Полное сканирование остановлено",
                           "Остановлено вручную. Прежний каталог диска остаётся действующим.", 1.0, false);
    } else if (failure) {
        const std::string text = diskCheckErrorText(failure);
        model->setLocalArchiveScanError(text);
        model->setActivity("Полное сканирование остановлено", text, 1.0, true);
    } else {
        const std::string matched = std::to_string(summary.matchedCloudFiles);
        const std::string remaining = std::to_string(summary.remainingCloudFiles);
        // Tested before resume on purpose: while a move to the new disk is unconfirmed, the queue
        // is still bound to the old one. So a scan started with resume also leaves the track
        // paused here.
        if (previousVolume) {
            model->setActivity("Новый диск проверен · требуется подтверждение",
                               "Подтверждено на новом диске: " + matched +
                                   " файлов. Очередь всё ещё привязана к прежнему диску: на экране «Архивирование» "
                                   "нажмите «Перенести не начатые сюда».",
                               1.0, true);
        } else if (resume) {
            model->setPauseStatusMessage(std::nullopt);
            model->setActivity("Диск проверен · копирование продолжается",
                               "Уже существовало и пропущено: " + matched + " файлов. Осталось скачать: " + remaining +
                                   ".",
                               1.0, false);
            // Reached only after a completed scan with no pending move. A stopped or failed scan
            // leaves the track paused even when resume was asked for, so nothing is downloaded on
            // the strength of an incomplete comparison.
            model->continueTrack(track);
        } else {
            // Only the message about the disk check is cleared. The track itself stays paused
            // until it is continued, as the text below tells the user.
            model->setPauseStatusMessage(std::nullopt);
            model->setActivity("Сканирование завершено · очередь на паузе",
                               "Уже существовало и пропущено: " + matched + " файлов. Осталось скачать: " + remaining +
                                   ". Нажмите «Продолжить», чтобы возобновить загрузку.",
                               1.0, true);
        }
    }
    endScanOperation(*model);
}

}  // namespace

// ---- Light revalidation -------------------------------------------------------------------

QCoro::Task<> AppModel::runLightRevalidation() {
    // Gives way to a running scan or quick check; the loop simply tries again at its next turn.
    if (!core || localArchiveScanRunning_ || localArchiveQuickCheckRunning_) co_return;
    const bool unfinished = std::any_of(queue().begin(), queue().end(), [](const QueueSnapshot& job) {
        return job.state != TransferState::verified && job.state != TransferState::skipped_for_now;
    });
    // No earlier pass means no gate, so the first one goes ahead. With a job waiting, 5 hours
    // after a pass 18,000 s is below 86,400 s and the method returns; after 25 hours, 90,000 s
    // lets it through.
    if (unfinished && lastRevalidationContinuous_ &&
        clock_->continuousNow() - *lastRevalidationContinuous_ < kRevalidationGate)
        co_return;
    std::vector<MediaTrack> tracks;
    for (MediaTrack track : {MediaTrack::photo, MediaTrack::video})
        if (trackHasDestination(track)) tracks.push_back(track);
    if (tracks.empty()) {
        // With no destination left there is nothing to check, so an earlier revalidation error
        // would otherwise have no later success to clear it.
        clearRevalidationError(*this);
        co_return;
    }
    QPointer<AppModel> self(this);
    auto engine = core;
    // One track's failure does not keep the other from being checked. If both fail, the video
    // track's text is the one kept; if only photo fails, its error is still shown at the end
    // although video succeeded.
    std::optional<std::string> failure;
    for (MediaTrack track : tracks) {
        LocalArchiveRevalidationSummary summary;
        try {
            auto check = onLongWork(*pools_, [engine, track] {
                QThread* thread = QThread::currentThread();
                // A pool thread never given one reports InheritPriority, which cannot be set
                // again: it goes back to the normal priority.
                const QThread::Priority before = thread->priority() == QThread::InheritPriority
                                                     ? QThread::NormalPriority
                                                     : thread->priority();
                thread->setPriority(QThread::LowPriority);
                // The destructor puts the priority back also when the engine throws. Pool threads
                // are reused, so without it later work on the same thread would go on at low
                // priority.
                struct Restore {
                    QThread* thread;
                    QThread::Priority priority;
                    ~Restore() { thread->setPriority(priority); }
                } restore{thread, before};
                return engine->revalidateLocalArchive(track);
            });
            summary = co_await std::move(check);
        } catch (...) {
            if (!self) co_return;
            failure = errorDescription(std::current_exception());
            continue;
        }
        if (!self) co_return;
        setLocalArchiveLastRevalidation(summary);
        setLocalArchiveLastRevalidatedAt(clock_->now());
        // Moved forward after a track was checked successfully, not after a failed one. When no
        // track succeeds the gate stays as it was, and the next pass, 600 s later, tries again.
        lastRevalidationContinuous_ = clock_->continuousNow();
        // Rows and totals are read again only when the check changed something: 3 missing and 2
        // changed files give 5 and a reload, while 0 and 0 leave the published queue alone.
        if (summary.missingFiles + summary.changedFiles > 0) {
            try {
                auto rows = reloadQueueRowsForDiskCheck(self, engine);
                co_await std::move(rows);
                if (!self) co_return;
                auto totalsCall = onWorker(*pools_, [engine] { return engine->loadQueueAggregateSummary(); });
                auto totals = co_await std::move(totalsCall);
                if (!self) co_return;
                setQueueAggregate(std::move(totals));
            } catch (...) {
                // A failed reload counts as a failure of this track and skips the messages below
                // for it. The revalidation summary and its time, published above, stay.
                if (!self) co_return;
                failure = errorDescription(std::current_exception());
                continue;
            }
            setLastTransferMessage("Каталог HDD обновлён: " + std::to_string(summary.missingFiles) + " отсутствует, " +
                                   std::to_string(summary.changedFiles) +
                                   " изменено. Эти файлы снова ожидают загрузку.");
        }
        // Withheld files are reported apart from missing ones because their marks were kept. This
        // message is set second, so it replaces the catalog message when a track has both.
        if (summary.withheldFiles >= 1) {
            setLastTransferMessage("Диск виден, но " + std::to_string(summary.withheldFiles) +
                                   " проверенных файлов не нашлись на своих местах. Отметки «уже на диске» не сняты: "
                                   "так бывает, когда диск подключён под другим именем или ещё не готов. "
                                   "Переподключите диск; если повторится — «Настройки» → «Обслуживание каталога и "
                                   "дисков» → «Полное сканирование диска».");
            appendEventLog(engine, "revalidation_withheld", "files=" + std::to_string(summary.withheldFiles));
        }
    }
    if (failure)
        setLocalArchiveScanError(std::string(kRevalidationErrorPrefix) + " временно недоступна: " + *failure);
    else
        clearRevalidationError(*this);
}

QCoro::Task<> AppModel::runLocalArchiveRevalidationLoop(std::stop_token stop) {
    QPointer<AppModel> self(this);
    for (;;) {
        if (stop.stop_requested() || !self) co_return;
        // The pass is awaited before the sleep, so two passes of this loop cannot overlap, and the
        // 600 s count from the end of one pass to the start of the next. The first pass runs at
        // once.
        auto pass = self->runLightRevalidation();
        co_await std::move(pass);
        auto period = sleepOnePeriod(self, kRevalidationPeriod, stop);
        if (!co_await std::move(period)) co_return;
    }
}

// ---- Quick catalog check ------------------------------------------------------------------

void AppModel::startQuickCatalogCheck(MediaTrack track) {
    // The flag is set in the same call, before the coroutine starts, so a second start on the GUI
    // thread is refused even if it follows immediately. Old progress, result and error are cleared
    // so they cannot pass for this run's.
    if (!core || localArchiveScanRunning_ || localArchiveQuickCheckRunning_) return;
    setLocalArchiveQuickCheckRunning(true);
    setLocalArchiveQuickCheckProgress(std::nullopt);
    setLocalArchiveLastQuickCheck(std::nullopt);
    setLocalArchiveScanError(std::nullopt);
    ModelTask task;
    // The token is taken before the task is moved into the member, and the member is filled before
    // the coroutine starts. The coroutine begins running inside the call, and its end resets the
    // member, so filling it afterwards could leave a finished task behind.
    const std::stop_token stop = task.stopToken();
    localArchiveQuickCheckTask.emplace(std::move(task));
    runQuickCatalogCheck(QPointer<AppModel>(this), core, track, stop);  // fire-and-forget
}

void AppModel::applyQuickCheckProgress(const LocalArchiveQuickCheckProgress& progress) {
    setLocalArchiveQuickCheckProgress(progress);
    // A catalog without files counts as complete, since nothing is left to examine; otherwise 50
    // examined of 200 gives 0.25. This differs from scanFraction, where a zero total means the
    // total is not known.
    const double fraction = progress.totalFiles > 0
                                ? static_cast<double>(progress.examinedFiles) / static_cast<double>(progress.totalFiles)
                                : 1.0;
    setActivity("Быстрая проверка каталога HDD",
                "Проверено " + std::to_string(progress.examinedFiles) + " из " + std::to_string(progress.totalFiles) +
                    " • восстановлено " + std::to_string(progress.matchedFiles),
                fraction, false);
}

// ---- Replacement candidates and check -----------------------------------------------------

std::vector<AppModel::ReplaceableVolume> AppModel::replaceableVolumes(MediaTrack track) const {
    // Candidates come from two sources merged by volume identifier: disks the track's queue is
    // bound to, and known archive disks. Without a current destination this stays empty, equals no
    // identifier, and excludes no disk.
    std::optional<std::string> current;
    if (const auto it = destinationProfiles_.find(track); it != destinationProfiles_.end() && it->second.identity)
        current = it->second.identity->volumeUUID;
    std::map<std::string, ReplaceableVolume> byVolume;
    if (const auto it = queueVolumeBindings_.find(track); it != queueVolumeBindings_.end())
        for (const auto& binding : it->second) {
            if (binding.volumeUUID == current) continue;
            // The file count starts at 0, since a queue binding says nothing about the disk's
            // contents. The loop below overwrites the entry when the disk is also among the
            // archive disks.
            byVolume[binding.volumeUUID] = {binding.volumeUUID, binding.displayTitle(), binding.totalJobs, 0};
        }
    for (const auto& volume : archiveVolumes()) {
        // The set of replaced disks is tested only for this source. A disk already replaced that
        // still has a queue binding was entered by the loop above and goes on to the filter below.
        if (volume.volumeUUID == current || replacedVolumeUUIDs_.count(volume.volumeUUID)) continue;
        const auto known = byVolume.find(volume.volumeUUID);
        // Taken over before the entry is overwritten, or the job count would be lost: a binding
        // with 12 jobs and an archive disk with 340 files end up as one entry holding 12 and 340.
        const std::int64_t jobs = known == byVolume.end() ? 0 : known->second.queuedJobs;
        byVolume[volume.volumeUUID] = {volume.volumeUUID, volumeDisplayTitle(volume.stickerNumber, volume.displayName),
                                       jobs, volume.presentFiles};
    }
    auto list = replaceableVolumeList(filterReplaceableVolumes(std::move(byVolume)));
    sortReplaceableVolumes(
        list, [](const ReplaceableVolume& v) { return v.name; }, [](const ReplaceableVolume& v) { return v.queuedJobs; });
    std::vector<ReplaceableVolume> out;
    out.reserve(list.size());
    for (auto& entry : list) out.push_back(std::move(entry.second));
    return out;
}

void AppModel::startReplacementCheck(MediaTrack track, const std::string& oldVolumeUUID, bool quick) {
    // Replacement check and full scan share the running flag, the task, the progress and the
    // summary, so one must refuse to start while the other runs.
    if (!core || localArchiveScanRunning_ || localArchiveQuickCheckRunning_) return;
    setReplacementSourceVolumeUUID(oldVolumeUUID);
    setLastReplacementResult(std::nullopt);
    setLocalArchiveScanRunning(true);
    localArchiveScanStartedAt = clock_->now();
    setLocalArchiveScanError(std::nullopt);
    setLocalArchiveLastSummary(std::nullopt);
    setLocalArchiveScanProgress(firstScanProgress(*this, track));
    beginActivityOperation("replacement-check");
    if (quick)
        setActivity("Быстрая сверка нового диска",
                    "Читаем список файлов на диске и сравниваем по именам и размерам с прежним архивом. Ничего не "
                    "записывается.",
                    std::nullopt, false);
    else
        setActivity("Полная сверка нового диска",
                    "Читаем каждый файл целиком и сравниваем контрольные суммы с Dropbox. Это долго: часы на "
                    "терабайты.",
                    std::nullopt, false);
    ModelTask task;
    const std::stop_token stop = task.stopToken();
    localArchiveScanTask.emplace(std::move(task));
    runReplacementCheck(QPointer<AppModel>(this), core, track, oldVolumeUUID, quick, stop);  // fire-and-forget
}

void AppModel::applyReplacementCheckProgress(const LocalArchiveScanProgress& progress, bool quick) {
    setLocalArchiveScanProgress(progress);
    // A total exists only in the hashing phase, so only this branch passes a fraction. While files
    // are being listed, just the number discovered so far is known.
    if (progress.phase == LocalArchiveScanProgress::Phase::hashing) {
        setActivity("Полная сверка: контрольные суммы",
                    "На диске " + std::to_string(progress.discoveredFiles) +
                        " файлов · сверяем файлы прежнего архива: " + std::to_string(progress.processedCloudFiles) +
                        " из " + std::to_string(progress.totalCloudFiles) + ", совпало " +
                        std::to_string(progress.matchedCloudFiles),
                    scanFraction(progress), false);
        return;
    }
    setActivity(quick ? "Быстрая сверка нового диска" : "Полная сверка нового диска",
                "Читаем список файлов на диске: " + std::to_string(progress.discoveredFiles), std::nullopt, false);
}

// ---- Full scan ----------------------------------------------------------------------------

void AppModel::startFullLocalArchiveScan(MediaTrack track, bool resumeAfterScan, bool namesAndSizesOnly) {
    if (!core || localArchiveScanRunning_ || localArchiveQuickCheckRunning_) return;
    // Must be read before the scan begins: the scan pauses the track and waits for its run to
    // leave activeTransferTracks_, after which nothing would show that it had been copying. A
    // track that was idle is continued only if the caller asks.
    const bool resume = resumeAfterScan || activeTransferTracks_.count(track) > 0;
    setLocalArchiveScanRunning(true);
    localArchiveScanStartedAt = clock_->now();
    setLocalArchiveScanError(std::nullopt);
    setLocalArchiveLastSummary(std::nullopt);
    setLocalArchiveScanProgress(firstScanProgress(*this, track));
    beginActivityOperation("local-archive-scan");
    if (namesAndSizesOnly)
        setActivity("Читаем список файлов на диске",
                    "Имена и размеры файлов — чтобы не качать то, что уже записано. Отпечатки проверятся по ходу "
                    "очереди.",
                    std::nullopt, false);
    else
        setActivity("Полное сканирование диска",
                    "Читаем список файлов на диске, затем сверяем файлы архива по контрольным суммам.", std::nullopt,
                    false);
    ModelTask task;
    const std::stop_token stop = task.stopToken();
    localArchiveScanTask.emplace(std::move(task));
    runFullScan(QPointer<AppModel>(this), core, track, namesAndSizesOnly, resume, stop);  // fire-and-forget
}

void AppModel::stopFullLocalArchiveScan() {
    if (!localArchiveScanRunning_) return;
    // This only requests the stop. The flag and the task are released by the coroutine once the
    // engine has returned, so new checks are refused until then. A replacement check uses the same
    // task and is stopped by this call too.
    if (localArchiveScanTask) localArchiveScanTask->cancel();
    setActivity("Останавливаем полное сканирование…",
                "Последний завершённый каталог остаётся действующим; очередь остаётся на паузе.", std::nullopt, false);
}

QCoro::Task<> AppModel::pauseQueueForDiskCheck(MediaTrack track, std::shared_ptr<CoreGateway> engine,
                                               std::stop_token stop) {
    QPointer<AppModel> self(this);
    auto first = onWorker(*pools_, [engine, track] { return engine->loadTrackSettings(track); });
    // A track that is already paused needs no wait and no new status text; the caller goes
    // straight on to its check.
    if ((co_await std::move(first)).paused) co_return;
    if (!self) co_return;
    throwIfStopped(stop);
    setPauseStatusMessage("Очередь ставится на паузу для проверки диска…");
    notePauseAsked(track);
    auto pause = onWorker(*pools_, [engine, track] { engine->setTrackPaused(true, track); });
    co_await std::move(pause);
    if (!self) co_return;
    throwIfStopped(stop);
    // Both conditions are looked at in each round, since a stored pause does not mean the running
    // transfer has ended. The rounds are limited; once they are used up, the code goes on to the
    // rows just as after a break.
    for (int poll = 0; poll < kPausePolls; ++poll) {
        auto read = onWorker(self->pools(), [engine, track] { return engine->loadTrackSettings(track); });
        const bool paused = (co_await std::move(read)).paused;
        if (!self) co_return;
        throwIfStopped(stop);
        // Recorded, and the track's run has ended at its durable checkpoint (a run still
        // finishing its part would not be continued after the scan).
        if (paused && self->activeTransferTracks().count(track) == 0) break;
        auto sleep = continuousSleep(self->timers(), kPausePollInterval, stop);
        // A cancelled sleep is turned into an exception so that runWithQueuePaused records a stop.
        // A plain return would look like a completed pause and let the check begin.
        if (co_await std::move(sleep) == SleepResult::cancelled) throw CancelledError();
        if (!self) co_return;
    }
    // Read after the wait, so the rows show where the transfer left off and not its state when the
    // pause was requested.
    auto rows = reloadQueueRowsForDiskCheck(self, engine);
    co_await std::move(rows);
    if (!self) co_return;
    throwIfStopped(stop);
    self->setPauseStatusMessage("Очередь на паузе на время проверки диска.");
}

void AppModel::applyFullScanProgress(const LocalArchiveScanProgress& progress, bool namesAndSizesOnly) {
    setLocalArchiveScanProgress(progress);
    // The names-and-sizes option has no effect on this text, because such a scan is started with
    // hashing off. It only selects the title used while files are being listed.
    if (progress.phase == LocalArchiveScanProgress::Phase::hashing) {
        setActivity("Полное сканирование: контрольные суммы",
                    "На диске " + formatGroupedCount(progress.discoveredFiles) +
                        " файлов · сверяем файлы архива: " + formatGroupedCount(progress.processedCloudFiles) + " из " +
                        formatGroupedCount(progress.totalCloudFiles) + ", совпало " +
                        formatGroupedCount(progress.matchedCloudFiles),
                    scanFraction(progress), false);
        return;
    }
    setActivity(namesAndSizesOnly ? "Читаем список файлов на диске" : "Полное сканирование диска",
                "Читаем список файлов на диске: " + formatGroupedCount(progress.discoveredFiles), std::nullopt, false);
}

}  // namespace vandrel
