// Queue recovery without a download: the exact-replacement search for a failed file, the
// confirmed capacity fill, and the throttled reload of the archive lists when the local
// archive index changed.
//
// The search's outcome, first row that holds (tested on the queue as the search's own
// refresh published it):
//   1. a job was switched to its successor: "Проблема исправлена" (the track left paused);
//   2. a failed job of either track mentions "ffprobe": "Замена не нужна: файл повреждён в
//      самом Dropbox" (needs attention);
//   3. otherwise: selection goes to the sources, "Нужно свериться с Dropbox заново".
#include <chrono>

#include "app_model/AppModel.h"
#include "model/DisplayTexts.h"

namespace vandrel {

namespace {
using namespace std::chrono_literals;
// The least time between two looks at the archive index fingerprint, much longer than the interval
// of the heavy refresh that asks for them.
constexpr Duration kCatalogStampThrottle = 300s;

// The match is case-sensitive and looks only at jobs that need attention; one without an error
// text is passed over.
bool someFailedJobMentionsProbe(const std::vector<QueueSnapshot>& queue) {
    for (const auto& job : queue)
        if (job.state == TransferState::failed_needs_attention && job.lastError &&
            job.lastError->find("ffprobe") != std::string::npos)
            return true;
    return false;
}
}  // namespace

void AppModel::findExactReplacementInDropbox(MediaTrack track) {
    if (!core) return;
    // Raised before the task is launched and lowered on its last line, after every outcome. The
    // returns in between are taken only when the model is gone.
    setQueueRecoveryInFlight(true);
    setActivity("Ищем точную замену файла в Dropbox…",
                "Сопоставляем только точное совпадение размера и Dropbox content_hash. Облачные данные не изменяются.",
                std::nullopt, false);
    launchEngineTask([track](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        if (!model) co_return;
        std::int64_t switched = 0;
        // The exception is kept for after the try, so that failure and success share the one path
        // that lowers the in-flight flag.
        std::exception_ptr failure;
        try {
            auto rebind = onWorker(model->pools(), [engine] { return engine->rebindExactContentSuccessors(); });
            switched = co_await std::move(rebind);
            // The pause is asked for only when something was switched, and before the refresh, so
            // that the refreshed rows can already reflect it.
            if (switched > 0 && model) {
                auto pause = onWorker(model->pools(), [engine, track] { engine->requestTrackPause(track); });
                co_await std::move(pause);
            }
            if (model) {
                // The first argument reloads every expanded file list. The second marks a command,
                // so the heavy part runs however recent the last one was.
                auto refresh = model->refreshQueue(true, false);
                co_await std::move(refresh);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!model) co_return;
        // Failure is tested first and outranks the count: if 2 jobs were switched but the pause or
        // the refresh then threw, the user sees the error and not the success text.
        if (failure) {
            const std::string text = userFacingErrorText(errorDescription(failure), false);
            model->setErrorMessage(text);
            model->setActivity("Безопасное восстановление не выполнено", text, std::nullopt, true);
        } else if (switched > 0) {
            model->setActivity("Проблема исправлена",
                               "Точная замена файла найдена в последнем инвентаре. Очередь оставлена на паузе; нажмите "
                               "«Продолжить», когда будете готовы.",
                               1.0, false);
        } else if (someFailedJobMentionsProbe(model->queue())) {
            model->setActivity("Замена не нужна: файл повреждён в самом Dropbox",
                               "Откройте «Требует внимания» и нажмите «Повторить» у этой съёмки: если байты совпадут с "
                               "Dropbox, файл сохранится как есть, с пометкой, и съёмка пойдёт дальше.",
                               std::nullopt, true);
        } else {
            model->setSelection(SidebarSection::sources);
            model->setActivity("Нужно свериться с Dropbox заново",
                               "На экране «Архивирование» нажмите «Свериться с Dropbox». После сверки план очереди "
                               "соберётся заново.",
                               std::nullopt, true);
        }
        model->setQueueRecoveryInFlight(false);
    });
}

void AppModel::fillRemainingDiskCapacity() {
    if (!core || !pendingCapacityFill_) return;
    // Copied and then cleared before the launch, so a second confirmation finds nothing pending
    // and cannot send the same projects twice. The task works on its own copy, and after a failure
    // the pending fill is not put back.
    const PendingCapacityFill fill = *pendingCapacityFill_;
    setPendingCapacityFill(std::nullopt);
    launchEngineTask([fill](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        if (!model) co_return;
        std::exception_ptr failure;
        try {
            auto confirm = onWorker(model->pools(), [engine, fill] {
                engine->confirmCapacityFill(fill.track, fill.suggestion.projectIDs);
            });
            co_await std::move(confirm);
            if (model) {
                // Shows the new order at once instead of waiting for the monitor's next cycle;
                // expanded lists are reloaded only where their job requires it.
                auto refresh = model->refreshQueue(false, false);
                co_await std::move(refresh);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!model) co_return;
        if (failure) {
            model->setErrorMessage(errorDescription(failure));
            co_return;
        }
        std::string titles;
        // The separator is added only once there is text before it: "A" and "B" become "A, B".
        for (const auto& title : fill.suggestion.projectTitles) titles += (titles.empty() ? "" : ", ") + title;
        model->setActivity("Дописываем в остаток диска",
                           "Встали вперёд: " + titles +
                               ". Начатые съёмки остаются первыми, остальной порядок не изменился.",
                           1.0, false);
    });
}

QCoro::Task<> AppModel::refreshCatalogIfStampChanged() {
    if (!core) co_return;
    const Duration now = clock_->continuousNow();
    // With the last look at 0 s, a call at 100 s returns here and one at 300 s goes on. The
    // continuous clock keeps a changed wall clock from affecting this.
    if (catalogScreenCheckedContinuous_ && now - *catalogScreenCheckedContinuous_ < kCatalogStampThrottle) co_return;
    // Noted before the read, so a look that fails also uses up the interval.
    catalogScreenCheckedContinuous_ = now;
    catalogScreenCheckedAt = clock_->now();
    QPointer<AppModel> self(this);
    auto engine = core;
    std::string stamp;
    ArchiveVolumeListing listing;
    try {
        auto read = onWorker(*pools_, [engine] { return engine->archiveIndexFingerprint().value_or(""); });
        stamp = co_await std::move(read);
        // The model is tested first because the stamp beside it is a member. A stamp that was
        // never set matches nothing, so the first look always loads the listing, even when the
        // index gives no fingerprint.
        if (!self || (catalogScreenStamp && *catalogScreenStamp == stamp)) co_return;
        // Loaded after the fingerprint was read: if the index changes in between, the stored stamp
        // is the older one and a later look loads the listing again.
        auto load = onWorker(*pools_, [engine] { return engine->loadArchiveVolumeListing(); });
        listing = co_await std::move(load);
    } catch (...) {
        co_return;  // dropped; the stamp stays, so the next look tries again
    }
    if (!self) co_return;
    syncStickerDrafts(std::move(listing.volumes));
    setArchiveFolders(std::move(listing.folders));
    catalogIndex.reset();
    reloadLoadedCatalogFolders();
    // Recorded last, once the lists are published. Each earlier exit leaves the old stamp, so a
    // listing that was not shown is never taken for one that was.
    catalogScreenStamp = stamp;
}

}  // namespace vandrel
