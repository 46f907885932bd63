// Commands on one project of the queue: retry a failed one from its checkpoint, defer one
// (at once, or after the durable checkpoint of the part in flight) and put a deferred one
// back at its place.
#include "app_model/AppModel.h"
#include "app_model/TrackRunTexts.h"

namespace vandrel {

// Runs retry, defer and restore for one queue job, each as a task nobody waits for.
// runProjectCommand keeps the job's ID in the pending set while the command's body runs, and the
// body wraps its steps in showingFailure, which turns an exception into an error message. The
// steps do the engine's write on a worker first, then read the queue back, and start the track
// last where that applies. The model may be destroyed during any wait, so its QPointer is tested
// after each one before the model is used again.
QCoro::Task<> AppModel::runProjectCommand(std::string jobID, std::function<QCoro::Task<>(QPointer<AppModel>)> body) {
    QPointer<AppModel> self(this);
    Texts pending = queueProjectOperationPending();
    pending.insert(jobID);
    setQueueProjectOperationPending(std::move(pending));
    // The body must not let an exception out, or the removal below is skipped and the job stays
    // pending. The three commands meet this by returning showingFailure, which catches what their
    // steps throw.
    auto run = body(self);
    co_await std::move(run);
    if (!self) co_return;
    // The set is read again because other commands may have changed it during the wait. If B
    // started while A ran, the set is {A, B}, and the end of A must leave {B}.
    Texts after = queueProjectOperationPending();
    after.erase(jobID);
    setQueueProjectOperationPending(std::move(after));
}

namespace {
// Runs `steps` and shows prefix + the failure's text when one fails.
QCoro::Task<> showingFailure(QPointer<AppModel> model, std::string prefix,
                             std::function<QCoro::Task<>(QPointer<AppModel>)> steps) {
    std::exception_ptr failure;
    try {
        // steps lives in this coroutine's frame until the wait is over. The lambdas passed in rely
        // on that, as they are coroutines that read job and engine from their captures after
        // suspending.
        auto run = steps(model);
        co_await std::move(run);
    } catch (...) {
        failure = std::current_exception();
    }
    // With the model gone there is nowhere to show the failure, so it is dropped.
    if (model && failure) model->setErrorMessage(prefix + errorDescription(failure));
}
}  // namespace

void AppModel::retryFailedProject(const QueueSnapshot& job) {
    // Only a failed job on an idle track is retried, since success ends by starting that track's
    // queue.
    if (!core || job.state != TransferState::failed_needs_attention || activeTransferTracks().count(job.mediaTrack) > 0)
        return;
    runProjectCommand(job.id, [job, engine = core](QPointer<AppModel> model) {
        return showingFailure(model, "Не удалось повторить загрузку: ",
                              [job, engine](QPointer<AppModel> model) -> QCoro::Task<> {
                                  auto retry = onWorker(model->pools(), [engine, id = job.id] {
                                      engine->retryFailedTransfer(id);
                                  });
                                  co_await std::move(retry);
                                  if (!model) co_return;
                                  // The rows are reloaded before the track starts, so that
                                  // startQueue does not work from the old failed row. If the retry
                                  // or the reload throws, neither the message nor the start
                                  // happens.
                                  auto reload = model->reloadQueueSnapshots();
                                  co_await std::move(reload);
                                  if (!model) co_return;
                                  model->setLastTransferMessage("Повторяем «" + job.projectName +
                                                                "» с сохранённого checkpoint.");
                                  model->startQueue(job.mediaTrack);
                              });
    });
}

void AppModel::deferProject(const QueueSnapshot& job) {
    // A finished job has nothing left to defer, and the pending test drops a second request while
    // the first still runs.
    if (!core || isFinishedRow(job) || queueProjectOperationPending().count(job.id) > 0) return;
    runProjectCommand(job.id, [job, engine = core](QPointer<AppModel> model) {
        return showingFailure(model, "Не удалось отложить проект: ",
                              [job, engine](QPointer<AppModel> model) -> QCoro::Task<> {
                                  auto skip = onWorker(model->pools(), [engine, id = job.id] {
                                      // True means the deferral waits for the running part's
                                      // checkpoint, so a pause of the job's track is requested as
                                      // well. False means it took effect at once and needs no
                                      // pause. If no track is found for the job, the pause is left
                                      // out but the result is still true.
                                      const bool afterCheckpoint = engine->skipProjectForNow(id);
                                      if (!afterCheckpoint) return false;
                                      if (const auto track = engine->loadJobMediaTrack(id))
                                          engine->requestTransferPause(*track);
                                      return true;
                                  });
                                  const bool afterCheckpoint = co_await std::move(skip);
                                  if (!model) co_return;
                                  model->setLastTransferMessage(
                                      afterCheckpoint
                                          ? "«" + job.projectName + "» будет пропущен после durable checkpoint текущей части."
                                          : "«" + job.projectName + "» отложен. Его место в очереди сохранено.");
                                  auto refresh = model->refreshQueue(true, false);
                                  co_await std::move(refresh);
                              });
    });
}

void AppModel::restoreDeferredProject(const QueueSnapshot& job) {
    if (!core || job.state != TransferState::skipped_for_now || queueProjectOperationPending().count(job.id) > 0)
        return;
    runProjectCommand(job.id, [job, engine = core](QPointer<AppModel> model) {
        return showingFailure(model, "Не удалось вернуть проект в очередь: ",
                              [job, engine](QPointer<AppModel> model) -> QCoro::Task<> {
                                  auto restore = onWorker(model->pools(), [engine, id = job.id] {
                                      engine->restoreSkippedProject(id);
                                  });
                                  co_await std::move(restore);
                                  if (!model) co_return;
                                  model->setLastTransferMessage("«" + job.projectName +
                                                                "» возвращён на прежнее место в очереди.");
                                  auto refresh = model->refreshQueue(true, false);
                                  co_await std::move(refresh);
                                  if (!model) co_return;
                                  // Tested after the refresh, because a run may have started
                                  // during the waits. A track that is not in continuous mode gets
                                  // its job back but is not started.
                                  if (model->isContinuousQueue(job.mediaTrack) &&
                                      model->activeTransferTracks().count(job.mediaTrack) == 0)
                                      model->startQueue(job.mediaTrack);
                              });
    });
}

}  // namespace vandrel
