// Installing an offered update without cutting a transfer short: the package, a pause of
// both tracks at their next durable checkpoint, a wait for a quiet queue, the installer
// helper, and the end of the process.
//
// One installation at a time: a second one's staging clean-up would delete the first
// one's package, so installUpdate does nothing while one runs. Each pass of the wait is one
// small store read (job states and both tracks' paused settings, SQLiteStore::
// isQueueQuietForInstall) and the estimate flush, not a full queue snapshot, so the 1,200
// passes take about the 120 s of their sleeps.
#include <chrono>
#include <stdexcept>

#include "app_model/AppModel.h"
#include "app_model/ContinuousSleep.h"
#include "catalog/CatalogUpdateFlag.h"
#include "support/Cancel.h"

namespace vandrel {

namespace {
using namespace std::chrono_literals;
constexpr Duration kQuietPollInterval = 100ms;
constexpr int kQuietPolls = 1'200;
constexpr const char* kQuietTimeoutText = "Очередь не дошла до durable checkpoint за 120 секунд.";

class QuietWaitTimedOut : public std::runtime_error {
public:
    QuietWaitTimedOut() : std::runtime_error(kQuietTimeoutText) {}
};
}  // namespace

void AppModel::installUpdate(const UpdateCandidate& candidate) {
    if (!core) {
        setUpdateState(update_check::Failed{"Рабочее состояние приложения ещё не загружено."});
        return;
    }
    if (updateInstallTask_) return;
    ModelTask task;
    const std::stop_token stop = task.stopToken();
    updateInstallTask_.emplace(std::move(task));
    runUpdateInstall(candidate, stop);  // fire-and-forget; the handle above cancels it
}

QCoro::Task<> AppModel::runUpdateInstall(UpdateCandidate candidate, std::stop_token stop) {
    QPointer<AppModel> self(this);
    auto engine = core;
    auto timers = timers_;
    auto download = downloadUpdatePackage_;
    auto launch = launchUpdateHelper_;
    const std::string version = candidate.version;
    std::exception_ptr failure;
    setUpdateState(update_check::Downloading{version});
    try {
        auto fetch = onWorker(*pools_, [download, candidate] { return download(candidate); });
        const std::filesystem::path package = co_await std::move(fetch);
        if (!self) co_return;
        setUpdateState(update_check::WaitingForCheckpoint{version});
        for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
            notePauseAsked(track);
            auto pause = onWorker(*pools_, [engine, track] { engine->pauseTrackForInstall(track); });
            co_await std::move(pause);
            if (!self) co_return;
        }
        for (int pass = 0;; ++pass) {
            auto look = onWorker(*pools_, [engine] {
                const bool quiet = engine->isQueueQuietForInstall();
                engine->persistPendingETAEstimates();
                return quiet;
            });
            const bool quiet = co_await std::move(look);
            if (!self) co_return;
            if (quiet) break;
            auto sleep = continuousSleep(timers, kQuietPollInterval, stop);
            const SleepResult slept = co_await std::move(sleep);
            if (!self) co_return;
            if (slept == SleepResult::cancelled) throw CancelledError();
            if (pass + 1 >= kQuietPolls) throw QuietWaitTimedOut();
        }
        setUpdateState(update_check::Installing{version});
        auto start = onWorker(*pools_, [launch, package, candidate] {
            launchWithUpdateInstallingFlag([&] { launch(package, candidate); });
        });
        co_await std::move(start);
        if (!self) co_return;
        quitForUpdate_();
        co_return;  // the process ends here; a quit that returns (tests) leaves the installation marked as running
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    setUpdateState(update_check::Failed{"Обновление не установлено: " + errorDescription(failure) +
                                        " Очередь оставлена на безопасной паузе."});
    updateInstallTask_.reset();
}

}  // namespace vandrel
