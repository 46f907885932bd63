// Track runs: the continuous run and the one-file run of a track, the classification of
// their end, and the network restart.
//
// The end of a continuous run, on the refreshed queue (the track's rows in queue order),
// first case that holds:
//   1. a row waits for the network (retry_backoff, waiting_for_network): "Сеть не ответила —
//      продолжим сами", restart scheduled;
//   2. every row is finished (verified, selected > 0, all verified) or skipped_for_now (also
//      with no row): "Очередь завершена" and the "queue_completed" notice;
//   3. a row of either track is paused: "Очередь на паузе" (needs attention);
//   4. a row waits for a new disk: "Ждём диск «…»" with the bound disks' names;
//   5. otherwise nothing more than the closing steps.
// A failure: the engine already running the track shows "Загрузка уже идёт"; a credential
// failure is counted and dropboxConnected cleared; a retryable network failure schedules a
// restart; anything else is "Очередь остановлена безопасно: " + text and a problem notice.
// The one-file run has no network branch ("Transfer остановлен безопасно: ").
#include <algorithm>
#include <chrono>

#include "app_model/AppModel.h"
#include "app_model/ContinuousSleep.h"
#include "app_model/FailureClasses.h"
#include "app_model/TrackRunTexts.h"
#include "model/DiagnosticsLog.h"

namespace vandrel {

namespace {
using namespace std::chrono_literals;
constexpr std::int64_t kMaximumRestartCount = 6;
constexpr Duration kRestartStep = 60s;
constexpr Duration kLongestRestartWait = 300s;


// Rethrowing is how the type behind an exception_ptr is examined. Gate errors of another kind and
// all other exceptions give false. The pointer must not be null, which holds because callers pass
// a failure they have caught.
bool isTransferAlreadyRunning(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SafetyGateError& gate) {
        return gate.kind() == SafetyGateError::Kind::transferAlreadyRunning;
    } catch (...) {
        return false;
    }
}

// The result points into the given vector and keeps its order. The pointers die once that vector
// is replaced, so they must not be used after an await that may refresh the queue.
std::vector<const QueueSnapshot*> rowsOf(const std::vector<QueueSnapshot>& queue, MediaTrack track) {
    std::vector<const QueueSnapshot*> rows;
    for (const auto& row : queue)
        if (row.mediaTrack == track) rows.push_back(&row);
    return rows;
}

bool waitsForNetwork(const QueueSnapshot& row) {
    return row.state == TransferState::retry_backoff || row.state == TransferState::waiting_for_network;
}

// The names of the disks the track's waiting jobs are bound to: distinct, sorted, ", ".
std::string waitingDiskNames(const AppModel::BindingsByTrack& bindings, MediaTrack track) {
    std::vector<std::string> names;
    if (const auto it = bindings.find(track); it != bindings.end())
        for (const auto& binding : it->second)
            if (binding.waitingJobs > 0) names.push_back(binding.displayTitle());
    // unique drops only neighbouring duplicates, so the sort has to come first: B, A, B becomes A,
    // B, B and then "A, B".
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}
}  // namespace

// Used both for a start by command and for the automatic restart. The pending restart and its
// count are cleared before the guard, so even a call that is then refused cancels them.
void AppModel::startQueue(MediaTrack track) {
    networkRetryTasks.erase(track);  // the handle's destruction cancels the pending restart
    networkRetryAttempts[track] = 0;
    // Keeps one run per track. markTransferStarted fills the active set before the coroutine is
    // launched, so a second call made while the first run is in progress stops here.
    if (!core || activeTransferTracks().count(track) > 0) return;
    markTransferStarted(track);
    setActivity("Очередь работает",
                "Сначала весь проект сверяется с HDD по size + Dropbox content_hash. Сеть включится только для "
                "действительно отсутствующих файлов.",
                std::nullopt, false);
    startQueueMonitor();
    runTrackQueue(track, core);  // fire-and-forget; it frees itself
}

void AppModel::downloadNextFileOnly(MediaTrack track) {
    if (!core || activeTransferTracks().count(track) > 0) return;
    // The verified counts must be taken before the run: handleSingleFileOutcome finds the file
    // that was loaded by comparing the refreshed rows with them.
    VerifiedBaseline baseline;
    for (const QueueSnapshot* row : rowsOf(queue(), track)) baseline[row->id] = row->verifiedFiles;
    markTransferStarted(track);
    setActivity("Скачивается один файл",
                "Новые файлы не начнутся автоматически. Прогресс, скорость и checkpoint обновляются в Queue.",
                std::nullopt, false);
    startQueueMonitor();
    runSingleFileTransfer(track, core, std::move(baseline));
}

void AppModel::startQueueOf(const QString& track) { startQueue(trackFromQml(track)); }
void AppModel::downloadNextFileOnlyOf(const QString& track) { downloadNextFileOnly(trackFromQml(track)); }

// Counterpart of finishTransferCommand. The in-flight flag is shared by the tracks, while the set
// tells which of them are running. The last message is cleared so that the result of an earlier
// run does not stand beside the new one.
void AppModel::markTransferStarted(MediaTrack track) {
    Tracks active = activeTransferTracks();
    active.insert(track);
    setActiveTransferTracks(std::move(active));
    setTransferCommandInFlight(true);
    setLastTransferMessage(std::nullopt);
    pauseAskedTracks_.erase(track);  // a run starts only on a track whose pause was lifted
}

// A track without an entry counts as not continuous.
bool AppModel::isContinuousQueue(MediaTrack track) const {
    const auto mode = continuousQueueByTrack().find(track);
    return mode != continuousQueueByTrack().end() && mode->second;
}

void AppModel::setContinuousQueueFor(MediaTrack track, bool enabled) {
    TrackFlags flags = continuousQueueByTrack();
    flags[track] = enabled;
    setContinuousQueueByTrack(std::move(flags));
    // The single flag follows the video track only, so changing another track leaves it at video's
    // value. It is read back from the map and therefore has to be set after it.
    setContinuousQueueEnabled(isContinuousQueue(MediaTrack::video));
}

// The model can be destroyed during an await, so self is tested after resuming and before members
// are touched. The engine is held by value and outlives a change of core. The failure is stored
// and handled after the catch block because co_await is not allowed inside a handler.
QCoro::Task<> AppModel::runTrackQueue(MediaTrack track, std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    std::exception_ptr failure;
    try {
        auto enable = onWorker(*pools_, [engine, track] { engine->setContinuousQueue(true, track); });
        co_await std::move(enable);
        if (!self) co_return;
        // Set only once the engine has accepted the mode; if that call throws, the model's flag
        // keeps its old value and the failure goes to handleRunFailure.
        setContinuousQueueFor(track, true);
        auto run = runAndRefresh(track, engine, true);
        co_await std::move(run);
    } catch (...) {
        failure = std::current_exception();
    }
    // Covers both ways out of the try block: a caught exception, and runAndRefresh returning early
    // because the model is gone.
    if (!self) co_return;
    if (failure) {
        auto handle = handleRunFailure(track, failure, true);
        co_await std::move(handle);
    } else {
        auto handle = handleTrackRunOutcome(track);
        co_await std::move(handle);
    }
}

// An exception from the run skips the refresh, which is why handleRunFailure refreshes the queue
// itself. An exception from the refresh also leaves here and is treated by the callers as a
// failure of the run.
QCoro::Task<> AppModel::runAndRefresh(MediaTrack track, std::shared_ptr<CoreGateway> engine, bool continuous) {
    QPointer<AppModel> self(this);
    // The worker lambda captures no model pointer, only the engine, plain values and a token taken
    // from trackRunStop_ at launch, so the run can go on after the model is destroyed.
    auto run = onLongWork(*pools_, [engine, track, continuous, cancel = CancelToken(trackRunStop_.get_token())] {
        engine->runQueue(continuous, track, cancel);
    });
    co_await std::move(run);
    if (!self) co_return;
    auto refresh = refreshQueue(true, false);
    co_await std::move(refresh);
}

// Expects the queue to be refreshed already. The order of the tests decides mixed queues: with one
// row in retry_backoff and another paused, the restart is scheduled and the pause text is not
// shown. Each path closes the command once, unless the model has gone.
QCoro::Task<> AppModel::handleTrackRunOutcome(MediaTrack track) {
    QPointer<AppModel> self(this);
    const std::vector<const QueueSnapshot*> rows = rowsOf(queue(), track);
    const auto any = [&](auto test) { return std::any_of(rows.begin(), rows.end(), [&](const auto* r) { return test(*r); }); };
    if (any(waitsForNetwork)) {
        setActivity("Сеть не ответила — продолжим сами",
                    "Часть съёмок ждёт сеть. Следующая попытка через минуту; всё скачанное сохранено.", std::nullopt,
                    false);
        closeTransferCommand(track, true);
        co_return;
    }
    if (std::all_of(rows.begin(), rows.end(), [](const QueueSnapshot* r) { return countsAsDone(*r); })) {
        const std::string message = queueCompletedMessage(
            track, any([](const QueueSnapshot& r) { return r.state == TransferState::skipped_for_now; }));
        setLastTransferMessage(message);
        setActivity("Очередь завершена", message, 1.0, false);
        auto notice = notifyUser(track, "queue_completed", std::nullopt, queueCompletedTitle(track), message);
        co_await std::move(notice);
        // The track stays in the active set until the notice has returned, so a new start of it is
        // refused until then. The row pointers are not used after this await.
        if (self) closeTransferCommand(track, false);
        co_return;
    }
    if (std::any_of(queue().begin(), queue().end(),
                    [](const QueueSnapshot& r) { return r.state == TransferState::paused; })) {
        setActivity("Очередь на паузе", "Контрольная точка сохранена. Нажмите «Продолжить», когда будете готовы.",
                    std::nullopt, true);
        closeTransferCommand(track, false);
        co_return;
    }
    // The number comes from the rows and the names from the bindings. The bindings may yield no
    // name, and the text then falls back to a general word. Three waiting rows bound to disks B
    // and A give «A, B» and the number 3.
    const auto waiting = std::count_if(rows.begin(), rows.end(), [](const QueueSnapshot* r) {
        return r->state == TransferState::waiting_for_new_disk;
    });
    if (waiting > 0) {
        const std::string names = waitingDiskNames(queueVolumeBindings(), track);
        setActivity("Ждём диск " + (names.empty() ? std::string("архива") : "«" + names + "»"),
                    std::to_string(waiting) +
                        " проектов привязаны к нему и продолжатся сами, когда он появится. Не начатые можно перенести "
                        "на текущий диск на экране «Архивирование».",
                    std::nullopt, true);
        setLastTransferMessage("Диск для " + std::to_string(waiting) + " проектов не подключён — ждём его.");
    }
    closeTransferCommand(track, false);
}

// Does more than build text: a credential failure is also recorded and clears the connection flag,
// so call it once per failure. The time is taken here, not when the queued write runs.
std::string AppModel::trackRunFailureText(const std::exception_ptr& error) {
    if (!isCredentialAccessFailure(error)) return errorDescription(error);
    defaultsWriter_->enqueue([at = clock_->now()](platform::KeyValueStore& store) {
        DiagnosticsLog::record(DiagnosticCode::dropboxCredentialMissing, at, store);
    });
    setDropboxConnected(false);
    return std::string(kCredentialAccessText);
}

// Used while another error is being reported, so a failed refresh must neither replace that error
// nor keep the command from being closed.
QCoro::Task<> AppModel::refreshQueueIgnoringFailure() {
    try {
        auto refresh = refreshQueue(true, false);
        co_await std::move(refresh);
    } catch (...) {
    }
}

// Returns whether the error was dealt with here. It gives true even if the model died during the
// refresh, so the caller has to test its own pointer before acting on the result.
QCoro::Task<bool> AppModel::showTransferAlreadyRunning(const std::exception_ptr& error) {
    if (!isTransferAlreadyRunning(error)) co_return false;
    QPointer<AppModel> self(this);
    auto refresh = refreshQueueIgnoringFailure();
    co_await std::move(refresh);
    if (!self) co_return true;
    setActivity("Загрузка уже идёт",
                "Работает единственный transfer. Повторный запуск не создавался; следите за прогрессом в Queue.",
                std::nullopt, false);
    co_return true;
}

QCoro::Task<> AppModel::handleRunFailure(MediaTrack track, std::exception_ptr error, bool continuous) {
    QPointer<AppModel> self(this);
    // The error is passed by reference to this coroutine's own by-value copy, which stays alive in
    // the frame across the await.
    auto running = showTransferAlreadyRunning(error);
    const bool alreadyRunning = co_await std::move(running);
    if (!self) co_return;
    if (alreadyRunning) {
        closeTransferCommand(track, false);
        co_return;
    }
    // Runs for network failures too, since both branches below use the text.
    const std::string text = trackRunFailureText(error);
    // A one-file run never gets a restart, because the next file waits for the user's command.
    const bool networkWait = continuous && isRetryableNetworkFailure(error);
    if (networkWait) {
        defaultsWriter_->enqueue([at = clock_->now()](platform::KeyValueStore& store) {
            DiagnosticsLog::record(DiagnosticCode::catalogServerUnreachable, at, store);
        });
        setActivity("Сеть не ответила — продолжим сами",
                    text + " Следующая попытка через минуту; всё скачанное сохранено.", std::nullopt, false);
    } else {
        setErrorMessage((continuous ? "Очередь остановлена безопасно: " : "Transfer остановлен безопасно: ") + text);
    }
    auto refresh = refreshQueueIgnoringFailure();
    co_await std::move(refresh);
    if (!self) co_return;
    // A wait for the network resolves itself by the restart, so it raises no problem notice.
    if (!networkWait) {
        auto notice = notifyTrackProblems(error, track);
        co_await std::move(notice);
        if (!self) co_return;
    }
    closeTransferCommand(track, networkWait);
}

// Unlike runTrackQueue, it leaves the engine's continuous setting alone and just passes false for
// this run. The baseline is taken by value so that it lives in the coroutine frame until the
// outcome is worked out.
QCoro::Task<> AppModel::runSingleFileTransfer(MediaTrack track, std::shared_ptr<CoreGateway> engine,
                                              VerifiedBaseline baseline) {
    QPointer<AppModel> self(this);
    std::exception_ptr failure;
    try {
        auto run = runAndRefresh(track, engine, false);
        co_await std::move(run);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        auto handle = handleRunFailure(track, failure, false);
        co_await std::move(handle);
    } else {
        handleSingleFileOutcome(track, baseline);
    }
}

// Reports the first row, in queue order, whose verified count has grown. With 3 before and 4 of 10
// now, the message says 4 of 10, without a progress value; a finished row gets 1.0. A row missing
// from the baseline counts from 0. If no row has grown, the command is closed without a message.
void AppModel::handleSingleFileOutcome(MediaTrack track, const VerifiedBaseline& baseline) {
    for (const QueueSnapshot* row : rowsOf(queue(), track)) {
        const auto before = baseline.find(row->id);
        if (row->verifiedFiles <= (before == baseline.end() ? 0 : before->second)) continue;
        const bool finished = isFinishedRow(*row);
        const std::string selected = std::to_string(row->selectedFiles);
        const std::string message =
            finished ? "Архив «" + row->projectName + "» загружен и проверен: " + selected + " из " + selected +
                           " файлов."
                     : "Один файл проверен. «" + row->projectName + "»: " + std::to_string(row->verifiedFiles) +
                           " из " + selected + ". Следующий файл запустится только по вашей команде.";
        setLastTransferMessage(message);
        setActivity("Файл проверен", message, finished ? std::optional<double>(1.0) : std::nullopt, !finished);
        break;
    }
    closeTransferCommand(track, false);
}

// The pause line is recomputed once the track is free: computed before, a run that ended on
// a pause would still count as in flight and leave "Останавливаем…" standing.
void AppModel::closeTransferCommand(MediaTrack track, bool scheduleRestart) {
    if (core) reloadHistory(core);  // fire-and-forget
    // The track is still active at this point, but the restart checks that only after its wait, by
    // which time the next call has released it.
    if (scheduleRestart) scheduleNetworkRetry(track);
    finishTransferCommand(track);
    updatePauseStatusMessage();
}

// With two tracks running, the end of one leaves the in-flight flag true; it drops when the set
// becomes empty.
void AppModel::finishTransferCommand(MediaTrack track) {
    Tracks active = activeTransferTracks();
    active.erase(track);
    const bool any = !active.empty();
    setActiveTransferTracks(std::move(active));
    setTransferCommandInFlight(any);
}

void AppModel::scheduleNetworkRetry(MediaTrack track) {
    networkRetryTasks.erase(track);
    const auto previous = networkRetryAttempts.find(track);
    // A missing entry counts as 0, so n is 1 and the wait 1 × 60 s, the minute named in the
    // activity text.
    const std::int64_t n =
        std::min<std::int64_t>((previous == networkRetryAttempts.end() ? 0 : previous->second) + 1, kMaximumRestartCount);
    networkRetryAttempts[track] = n;
    ModelTask task;
    restartTrackAfter(QPointer<AppModel>(this), track, std::min<Duration>(n * kRestartStep, kLongestRestartWait),
                      task.stopToken());
    // The handle has to be kept: destroyed at the end of this function, it would cancel the wait
    // that has just begun.
    networkRetryTasks[track] = std::move(task);
}

// Works through the guarded pointer it is given, not through this, because the model may be gone
// when the sleep ends.
QCoro::Task<> AppModel::restartTrackAfter(QPointer<AppModel> model, MediaTrack track, Duration wait,
                                          std::stop_token stop) {
    if (!model) co_return;
    auto sleep = continuousSleep(model->timers(), wait, stop);
    co_await std::move(sleep);
    if (stop.stop_requested() || !model) co_return;
    // downloadNextFileOnly does not cancel a pending restart, so a one-file run may be active
    // here; the restart is then dropped, not postponed. startQueue erases this task's own handle,
    // but the stop test is already behind us.
    if (model->activeTransferTracks().count(track) == 0) model->startQueue(track);
}

}  // namespace vandrel
