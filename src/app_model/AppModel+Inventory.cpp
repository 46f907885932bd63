// The read-only inventory run and the plan step it shares with the queue preview.
#include <QCoreApplication>
#include <QMetaObject>

#include <limits>

#include "app_model/AppModel.h"
#include "cloud/Cancellation.h"
#include "support/Cancel.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {
constexpr std::int64_t kBytesPerMiB = 1048576;
// The lower size limit, 8 × 1,048,576 = 8,388,608 bytes, for the file that runInventoryAndPlan
// looks up when no acceptance path is set.
constexpr std::int64_t kFixtureMinimumBytes = 8 * kBytesPerMiB;
const char* const kInventoryCancelledText = "Inventory отменён безопасно. Уже существующий manifest не изменён.";

// Each stage starts from a new record, so a field not passed here falls back to its default
// instead of carrying over from the last report. That is why callers pass the discovered count on
// by hand.
InventoryProgress inventoryStage(SystemTime now, std::string phase, std::string currentSource, std::int64_t completed,
                                 std::int64_t total, std::int64_t discovered) {
    InventoryProgress p;
    p.phase = std::move(phase);
    p.currentSource = std::move(currentSource);
    p.completedSources = completed;
    p.totalSources = total;
    p.discoveredFiles = discovered;
    p.updatedAt = now;
    return p;
}

// The plan step's summary, or its failure.
struct PlanOutcome {
    // One of the two is set: the summary after success, the exception after a throw. The callers
    // test the plan and read the failure only when there is none.
    std::optional<QueuePreparationSummary> plan;
    std::exception_ptr failure;
};

// Turns a throw from prepareQueuePlan into a value, so the inventory run and the preview can wait
// for it without a try block of their own. A cancellation also arrives as a failure.
QCoro::Task<PlanOutcome> preparePlanOutcome(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine,
                                            CancelToken cancel) {
    PlanOutcome outcome;
    try {
        auto prepare = AppModel::prepareQueuePlan(std::move(model), std::move(engine), std::move(cancel));
        outcome.plan = co_await std::move(prepare);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

std::string planCountsText(const QueuePreparationSummary& summary, const char* tail) {
    return std::to_string(summary.eligibleProjects) + " проектов, " + std::to_string(summary.eligibleFiles) + tail;
}
}  // namespace

// Clamps instead of multiplying past the range, because signed overflow is undefined. 16 gives
// 16,777,216; the largest value still multiplied is 8,796,093,022,207, and anything above it gives
// the maximum of the type.
static std::int64_t mebibytesToBytes(std::int64_t mebibytes) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    if (mebibytes > kMax / kBytesPerMiB) return kMax;
    if (mebibytes < kMin / kBytesPerMiB) return kMin;
    return mebibytes * kBytesPerMiB;
}

// Only asks the run to stop. runInventoryAndPlan notices the request, sets the final text and
// lowers the running flag, so until then startInventory still refuses a new run. The current
// fraction is passed on so that the progress shown does not jump.
void AppModel::stopInventoryAnalysis() {
    setActivity("Останавливаем Inventory…", "Завершаем текущий read-only запрос и сохраняем последний целый manifest.",
                activityProgress(), false);
    if (inventoryTask) inventoryTask->cancel();
}

void AppModel::startInventory() {
    if (!core) return;
    if (inventoryRunning_) return;  // two runs never overlap
    setInventoryRunning(true);
    setInventoryErrorMessage(std::nullopt);
    setInventoryProgress(inventoryStage(clock_->now(), "Dropbox · подготовка", "Dropbox", 0, 0, 0));
    setActivity("Смотрим, что есть в Dropbox",
                "Сначала читаем metadata выбранных папок Dropbox. Затем быстро сверим верхний уровень HDD. Ничего не "
                "скачивается и не добавляется в очередь.",
                0.0, false);
    recordApplicationEvent("inventory_started", "read_only=true");  // also deletes the stored preview
    // The token is taken before the task object is moved into the member. stopInventoryAnalysis
    // cancels through the member, and the run sees the request through the token.
    ModelTask task;
    const std::stop_token stop = task.stopToken();
    inventoryTask.emplace(std::move(task));
    runInventoryAndPlan(QPointer<AppModel>(this), core, stop);
}

void AppModel::applyInventoryProgress(const InventoryProgress& progress) {
    setInventoryProgress(progress);
    // The share of finished sources: 3 of 12 gives 0.25. With a total below 1 it stays empty,
    // which also avoids dividing by zero.
    std::optional<double> fraction;
    if (progress.totalSources >= 1)
        fraction = static_cast<double>(progress.completedSources) / static_cast<double>(progress.totalSources);
    // A prefix test: the phase must begin with HDD to get the disk title. A phase that names HDD
    // further on keeps the cloud title.
    const bool disk = progress.phase.rfind("HDD", 0) == 0;
    setActivity(disk ? "Быстрая сверка с диском · список файлов" : "Смотрим, что есть в Dropbox", progress.summaryText(),
                fraction, false);
}

// Called while the run's coroutine is still executing. What follows the call in
// runInventoryAndPlan no longer looks at the run's stop token.
void AppModel::endInventoryRun() {
    setInventoryRunning(false);
    inventoryTask.reset();
}

// Works in three steps: save the sources and list cloud and disk, refresh the job states, then
// compute the plan of the future queue. A failure in the first ends the run, failures in the
// second are swallowed, and one in the third still leaves a finished inventory. After each wait
// the model is tested again, since it may have been destroyed meanwhile.
QCoro::Task<> AppModel::runInventoryAndPlan(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine,
                                            std::stop_token stop) {
    const CancelToken cancel(stop);
    std::string runFingerprint;
    std::exception_ptr failure;
    try {
        auto save = model->saveSourcesInOrder(model->sourceConfiguration(), SourceSave::full);
        co_await std::move(save);
        if (!model) co_return;
        // Read again after the save, because the sources may have changed during the wait. The
        // fingerprint belongs to exactly the copy that is listed, and the end of the run compares
        // it with the configuration of that moment.
        const SourceConfiguration configuration = model->sourceConfiguration();
        runFingerprint = configuration.inventoryFingerprint();
        std::optional<std::filesystem::path> destination;
        if (model->destinationURL) destination = std::filesystem::path(*model->destinationURL);
        // Reports reach the GUI thread in the order they were made, none dropped.
        VandrelCore::InventoryProgressReporter reporter = [model](const InventoryProgress& progress) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [model, progress] {
                    // Tested when the report is delivered, not when it was queued, since the model
                    // may have gone in between. The application object is the receiver, so the
                    // call is posted without touching the model from the worker.
                    if (model) model->applyInventoryProgress(progress);
                },
                Qt::QueuedConnection);
        };
        // The worker gets copies of the configuration and the destination, so changes made in the
        // model during the listing do not reach it.
        auto run = onLongWork(model->pools(), [engine, configuration, destination, reporter, cancel] {
            return engine->refreshInventory(configuration, destination, reporter, cancel);
        });
        std::vector<InventoryRow> rows = co_await std::move(run);
        if (!model) co_return;
        const std::size_t rowCount = rows.size();
        model->setInventory(std::move(rows));
        // The totals come from the last report, and the closing stage passes the total as the
        // completed count too, so 12 sources read as 12 of 12. Without a report both numbers are
        // 0.
        const std::optional<InventoryProgress> previous = model->inventoryProgress();
        const std::int64_t total = previous ? previous->totalSources : 0;
        const std::int64_t discovered = previous ? previous->discoveredFiles : 0;
        model->setInventoryProgress(inventoryStage(model->clock().now(), "Готово · Dropbox + HDD", "Inventory завершён",
                                                   total, total, discovered));
        // A path that is already filled in is kept. Otherwise a file between 8 MiB and the
        // configured maximum is looked up, and when none is found the path stays empty.
        if (unicode::trimmed(model->acceptanceRemotePath()).empty()) {
            const std::int64_t maximum = mebibytesToBytes(model->acceptanceMaxMiB());
            auto find = onWorker(model->pools(), [engine, maximum] {
                return engine->findFileDisplayPathBySize(kFixtureMinimumBytes, maximum);
            });
            std::optional<std::string> fixture = co_await std::move(find);
            if (!model) co_return;
            model->setAcceptanceRemotePath(fixture.value_or(""));
        }
        // The old plan was computed from the previous listing, so it is dropped once the new one
        // stands. A stopped or failed run does not get here and so does not mark the configuration
        // as up to date.
        model->setQueuePreparation(std::nullopt);
        model->setQueuePreparationError(std::nullopt);
        model->setInventoryConfigurationStale(false);
        model->recordApplicationEvent("inventory_completed", "projects=" + std::to_string(rowCount));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model) co_return;
    // A stop and a real failure take the same way out and differ only in the texts. Both must end
    // the run, or startInventory would keep refusing.
    if (failure) {
        const bool cancelled = isCancellation(failure);
        const std::string text = cancelled ? std::string(kInventoryCancelledText) : errorDescription(failure);
        model->setInventoryErrorMessage(text);
        model->setActivity(cancelled ? "Inventory остановлен" : "Ошибка Inventory", text, std::nullopt, true);
        model->endInventoryRun();
        co_return;
    }

    // Job states of both tracks from their files; every failure here is swallowed.
    auto refresh = onWorker(model->pools(), [engine] {
        // Each track has its own try, so a failure on photo does not keep video from being
        // refreshed. A track without a profile or without a disk identity is skipped.
        for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
            try {
                const std::optional<DestinationProfile> profile = engine->loadDestinationProfile(track);
                if (!profile || !profile->identity) continue;
                // Each one immediate transaction; a pinned order (or an unreadable pin) is kept.
                engine->refreshJobsAfterReconciliation(profile->identity->volumeUUID);
                engine->refreshAutomaticQueueOrder(track);
            } catch (...) {
            }
        }
    });
    co_await std::move(refresh);
    if (!model) co_return;

    // Kept for both planning stages below, as each builds a new progress record.
    const std::int64_t discovered = model->inventoryProgress() ? model->inventoryProgress()->discoveredFiles : 0;
    model->setInventoryProgress(inventoryStage(model->clock().now(), "Очередь · предварительный просмотр",
                                               "Считаем только новые файлы", 2, 3, discovered));
    model->setActivity("Готовим будущую очередь",
                       "Dropbox и HDD сверены. Считаем новые файлы; текущая очередь не изменяется.", 2.0 / 3.0, false);
    // The run's own token is passed on, so a stop still counts during planning. It then shows as a
    // preview that was not prepared, while the finished inventory stays.
    auto prepare = preparePlanOutcome(model, engine, cancel);
    const auto [plan, planFailure] = co_await std::move(prepare);
    if (!model) co_return;
    if (plan) {
        model->setQueuePreparation(*plan);
        model->setInventoryProgress(inventoryStage(model->clock().now(), "Готово · будущая очередь рассчитана",
                                                   "Ожидает вашего подтверждения", 3, 3, discovered));
        model->setActivity("Будущая очередь рассчитана",
                           planCountsText(*plan, " файлов. Текущая загрузка не изменена."), 1.0, true);
    } else {
        const std::string text = errorDescription(planFailure);
        model->setQueuePreparationError(text);
        model->setActivity("Inventory готов, preview не подготовлен", text, 1.0, true);
    }
    // The run has to end before the comparison below, because startInventory returns at once while
    // the running flag is up.
    model->endInventoryRun();

    // Sources changed while the run listed or planned: its plan is stale; the current
    // configuration is stored as such and listed anew.
    const SourceConfiguration current = model->sourceConfiguration();
    if (current.inventoryFingerprint() == runFingerprint) co_return;
    model->markSourcesChanged();
    // The replacing save is started before the new run, whose first step is a full save through
    // the same ordered saver, so it takes the earlier place. It is awaited only afterwards, so the
    // new run does not have to wait for it to finish.
    auto replace = model->saveSourcesInOrder(current, SourceSave::replace);
    model->startInventory();
    co_await std::move(replace);
}

// A plan needs a passed download check. A report in the model that passed is reused, otherwise the
// check runs here first. Every way of not getting a plan is a throw: cancellation, a refused
// check, or a check that did not pass. The model is read before the first wait, so it must be
// alive on entry.
QCoro::Task<QueuePreparationSummary> AppModel::prepareQueuePlan(QPointer<AppModel> model,
                                                                std::shared_ptr<CoreGateway> engine,
                                                                CancelToken cancel) {
    cancel.check();
    const auto& report = model->acceptanceReport();
    if (!report || report->result != AcceptanceReport::kPassed) {
        model->setActivity("Проверяем скачивание на этом компьютере…",
                           "Один раз: берём небольшой файл из Dropbox, качаем по частям с обрывом и продолжением и "
                           "сверяем отпечаток. Dropbox не изменяется.",
                           std::nullopt, false);
        const std::int64_t maximum = mebibytesToBytes(model->acceptanceMaxMiB());
        auto check = onLongWork(model->pools(),
                                [engine, maximum, cancel] { return engine->checkDownloadReadiness(maximum, cancel); });
        AcceptanceReport fresh;
        // The refusal is kept and handled after the catch, because the model must be tested first
        // and is then asked whether the cause was a missing disk.
        std::exception_ptr refusal;
        try {
            fresh = co_await std::move(check);
        } catch (...) {
            refusal = std::current_exception();
        }
        // With the model gone there is nobody left to report to, so this ends as a cancellation.
        if (!model) throw CancelledError();
        // Without a disk the check has nowhere to download: say so, not the refusal's code.
        if (refusal && model->readinessHadNoDisk(refusal)) throw std::runtime_error(std::string(kReadinessNeedsDiskText));
        if (refusal) std::rethrow_exception(refusal);
        // Read before the report is moved into the model. A report that did not pass is stored as
        // well, and the next preparation then runs the check again.
        const bool passed = fresh.result == AcceptanceReport::kPassed;
        model->setAcceptanceReport(std::move(fresh));
        if (!passed) throw QueuePreparationError(QueuePreparationError::Kind::acceptanceRequired);
        model->setActivity("Готовим предварительный просмотр очереди…",
                           "Проверка скачивания пройдена. Считаем подходящие файлы из завершённого инвентаря.",
                           std::nullopt, false);
    }
    // A stop that came during the check takes effect here. The summary call below gets no token,
    // so a later stop does not interrupt it.
    cancel.check();
    model->setActivity("Готовим план очереди…",
                       "Считаем, чего ещё нет ни на одном диске. На большом архиве это занимает несколько минут; "
                       "ничего не пишется.",
                       std::nullopt, false);
    auto prepare = onLongWork(model->pools(), [engine] { return engine->queuePreparationSummary(true); });
    QueuePreparationSummary summary = co_await std::move(prepare);
    if (!model) throw CancelledError();
    co_return summary;
}

// Computes the same plan as the end of an inventory run, but from the inventory already stored,
// without a new listing. The token passed is empty, so this preparation has no stop of its own.
// The preparing flag is lowered after either outcome.
void AppModel::prepareQueuePreview() {
    if (!core || queuePreparing_) return;
    setQueuePreparing(true);
    setQueuePreparationError(std::nullopt);
    setActivity("Готовим предварительный просмотр очереди…",
                "Считаем только подходящие файлы из завершённого инвентаря. Скачивание не запускается.", std::nullopt,
                false);
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        auto prepare = preparePlanOutcome(model, engine, {});
        const auto [plan, failure] = co_await std::move(prepare);
        if (!model) co_return;
        if (plan) {
            model->setQueuePreparation(*plan);
            model->setActivity("Предварительный просмотр очереди готов",
                               planCountsText(*plan, " файлов. Нужна отдельная команда подтверждения."), 1.0, true);
        } else {
            const std::string text = errorDescription(failure);
            model->setQueuePreparationError(text);
            model->setActivity("Предварительный просмотр очереди не готов", text, std::nullopt, true);
        }
        model->setQueuePreparing(false);
    });
}

// Runs the body only if the flag is down, and raises it before the launch so that a second call is
// turned away. The body itself must lower the flag on its ways out; the commit does so through
// endQueueCommit. A body turned away is dropped, not kept for later.
void AppModel::launchGuardedEngineTask(ToggleFlag flag, EngineOperation body) {
    if (!core) return;
    if ((this->*flag.get)()) return;
    (this->*flag.set)(true);
    launchEngineTask(std::move(body));
}

void AppModel::commitQueue() {
    if (!core || queueCommitting_) return;  // a running commit keeps its stop
    ModelTask task;
    const std::stop_token stop = task.stopToken();
    queueCommitTask.emplace(std::move(task));
    launchGuardedEngineTask({&AppModel::queueCommitting, &AppModel::setQueueCommitting},
                            [stop](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) {
                                return commitPreparedQueue(std::move(model), std::move(engine), stop);
                            });
}

// Differs from commitQueue in the tracks it hands on to confirmQueuePlan, where commitQueue leaves
// them unset. An empty set is still passed as a set and is not the same as no choice.
void AppModel::commitQueueByProgram(std::set<MediaTrack> tracks) {
    if (!core || queueCommitting_) return;
    ModelTask task;
    const std::stop_token stop = task.stopToken();
    queueCommitTask.emplace(std::move(task));
    launchGuardedEngineTask({&AppModel::queueCommitting, &AppModel::setQueueCommitting},
                            [stop, tracks = std::move(tracks)](QPointer<AppModel> model,
                                                               std::shared_ptr<CoreGateway> engine) {
                                return commitPreparedQueue(std::move(model), std::move(engine), stop, tracks);
                            });
}

void AppModel::endQueueCommit() {
    queueCommitTask.reset();
    setQueueCommitting(false);
}

QCoro::Task<> AppModel::commitPreparedQueue(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine,
                                            std::stop_token stop,
                                            std::optional<std::set<MediaTrack>> programTracks) {
    const CancelToken cancel(stop);
    if (!model) co_return;
    // The ids are collected before the commit because the added projects are found afterwards by
    // comparing the new rows with them.
    std::set<std::string> jobsBefore;
    for (const auto& job : model->queue()) jobsBefore.insert(job.id);
    std::optional<std::vector<QueueSnapshot>> snapshots;
    std::optional<QueueAggregateSummary> totals;
    std::exception_ptr failure;
    try {
        auto confirm = onLongWork(model->pools(), [engine, cancel, programTracks] {
            engine->confirmQueuePlan(cancel, programTracks);
        });
        co_await std::move(confirm);
        if (!model) co_return;
        // The rows and the totals of the queue they now make, published together: the totals
        // of the queue before the commit must not stand beside its new rows.
        auto load = onWorker(model->pools(), [engine] {
            std::vector<QueueSnapshot> rows = engine->loadQueueSnapshotsStoringEstimates();
            std::optional<QueueAggregateSummary> summary;
            // The totals have a try of their own: at this point the plan is already confirmed, so
            // a failure to sum it up must not throw away the rows or report the commit as failed.
            try {
                summary = engine->loadQueueAggregateSummary();
            } catch (...) {
                // None shown until the next refresh of the queue brings them.
            }
            return std::pair(std::move(rows), std::move(summary));
        });
        auto [rows, summary] = co_await std::move(load);
        snapshots = std::move(rows);
        totals = std::move(summary);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model) co_return;
    // Missing rows mean that either the confirmation or the loading of the rows threw, so the
    // exception is set here. The queue shown in the model is then left as it was.
    if (!snapshots) {
        const std::string text = errorDescription(failure);
        // A stop is no failure of the plan: the plan stays as it was, ready for the next commit.
        if (!isCancellation(failure)) model->setQueuePreparationError(text);
        model->setErrorMessage("Очередь не создана: " + text);
        model->endQueueCommit();
        co_return;
    }
    // The projects the commit added: those of jobs the queue did not hold before.
    std::set<std::string> projectsAdded;
    // Projects are counted, not jobs: three new jobs of projects A, A and B give 2. A project that
    // already had jobs in the queue counts too when it gets a new one.
    for (const auto& job : *snapshots)
        if (!jobsBefore.count(job.id)) projectsAdded.insert(job.projectID);
    // Read before the rows are moved into the model, after which the local list no longer tells
    // whether the queue was empty.
    const bool authorized = !snapshots->empty();
    model->setQueue(std::move(*snapshots));
    model->setQueueAggregate(std::move(totals));
    model->setManagerQueueAuthorized(authorized);
    model->setSelection(SidebarSection::queue);
    model->setActivity("Очередь сохранена",
                       std::to_string(projectsAdded.size()) +
                           " проектов добавлено. Загрузка не запущена; для неё нужна отдельная кнопка.",
                       1.0, false);
    model->endQueueCommit();
}

}  // namespace vandrel
