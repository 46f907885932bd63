// Durable pause and continue: the engine pauses a track at its next durable checkpoint and
// lifts the pause; the model asks, reads the rows back and starts the track again in its
// mode. Pause and continue do not wait for each other (the engine orders the two writes),
// and each task clears pauseCommandInFlight when it ends.
#include "app_model/AppModel.h"

namespace vandrel {

void AppModel::pauseTrack(MediaTrack track, bool paused) {
    if (!core) return;
    setPauseCommandInFlight(true);
    requestDurablePause(paused, track, core);  // fire-and-forget
}

QCoro::Task<> AppModel::requestDurablePause(bool paused, MediaTrack track, std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    // A track with nothing running has no part to finish: no line until the rows say more.
    if (paused && activeTransferTracks().count(track) > 0)
        setPauseStatusMessage("Пауза запрошена — докачиваю текущую часть… Новые части не начнутся.");
    std::exception_ptr failure;
    try {
        auto ask = setTrackPausedAndReload(paused, track, engine, false);
        co_await std::move(ask);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        setErrorMessage(errorDescription(failure));
        setPauseCommandInFlight(false);
        co_return;
    }
    if (paused) {
        updatePauseStatusMessage();
    } else {
        setPauseStatusMessage(std::nullopt);
        if (isContinuousQueue(track) && activeTransferTracks().count(track) == 0) startQueue(track);
    }
    setPauseCommandInFlight(false);
}

QCoro::Task<> AppModel::setTrackPausedAndReload(bool paused, MediaTrack track, std::shared_ptr<CoreGateway> engine,
                                                bool clearLineOnceLifted) {
    QPointer<AppModel> self(this);
    // Known before the engine marks the track's job, so that no refresh takes the pause for
    // another one (a deferral of the running project marks its job the same way).
    if (paused) {
        notePauseAsked(track);
    } else {
        pauseAskedTracks_.erase(track);
    }
    auto ask = onWorker(*pools_, [engine, paused, track] { engine->setTrackPaused(paused, track); });
    co_await std::move(ask);
    if (!self) co_return;
    if (clearLineOnceLifted) setPauseStatusMessage(std::nullopt);
    auto reload = reloadQueueSnapshots();
    co_await std::move(reload);
}

void AppModel::continueTrack(MediaTrack track) {
    if (isContinuousQueue(track)) {
        continueQueue(track);
        return;
    }
    if (!core || activeTransferTracks().count(track) > 0) return;
    setPauseCommandInFlight(true);
    resumeTrackRun(track, core, false);
}

void AppModel::continueQueue(MediaTrack track) {
    if (!core || activeTransferTracks().count(track) > 0) return;
    setPauseCommandInFlight(true);
    resumeTrackRun(track, core, true);
}

// resumeQueueRun (continuous) and resumeSingleFileRun: they differ in the run started and
// the failure prefix.
QCoro::Task<> AppModel::resumeTrackRun(MediaTrack track, std::shared_ptr<CoreGateway> engine, bool continuous) {
    QPointer<AppModel> self(this);
    std::exception_ptr failure;
    try {
        auto lift = setTrackPausedAndReload(false, track, engine, true);
        co_await std::move(lift);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        setErrorMessage((continuous ? "Не удалось продолжить очередь: " : "Не удалось продолжить файл: ") +
                        errorDescription(failure));
    } else if (continuous) {
        startQueue(track);
    } else {
        downloadNextFileOnly(track);
    }
    setPauseCommandInFlight(false);
}

QCoro::Task<> AppModel::stopAfterCurrentFile(MediaTrack track) {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    auto engine = core;
    std::exception_ptr failure;
    try {
        auto off = onWorker(*pools_, [engine, track] { engine->setContinuousQueue(false, track); });
        co_await std::move(off);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        setErrorMessage("Не удалось изменить режим очереди: " + errorDescription(failure));
        co_return;
    }
    setContinuousQueueFor(track, false);
    setLastTransferMessage(activeTransferTracks().count(track) > 0
                               ? "После текущего файла автоматический переход дальше остановится."
                               : "Автоматический переход к следующему файлу выключен.");
}

void AppModel::pauseTrackOf(const QString& track) { pauseTrack(trackFromQml(track), true); }
void AppModel::continueTrackOf(const QString& track) { continueTrack(trackFromQml(track)); }
void AppModel::stopAfterCurrentFileOf(const QString& track) { stopAfterCurrentFile(trackFromQml(track)); }

}  // namespace vandrel
