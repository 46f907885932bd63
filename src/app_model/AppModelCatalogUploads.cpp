// Keeping the company catalog up to date once paired: the pushes after sleep and wake and on
// request, the replacement of the device key, and switching sync off or revoking the
// device's access.
//
// Revocation texts: success "Отправка отключена, доступ устройства отозван." (revoked) or
// "Фоновая отправка отключена на этом компьютере." (sync off only); the settings and the
// history are then re-read (a failed re-read keeps the old values and the success line).
// A failure re-reads the settings: sync still on gives "Отправка не отключена: " + the
// error's text (nothing was switched off); sync off, or settings unreadable, gives
// "Локальная отправка отключена. Отзыв на сервере нужно повторить: " + the error's text.
#include "app_model/AppModel.h"
#include "support/GroupedCount.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// Sends local catalog changes through the engine and brings the model's settings, history and
// message lines into step with the outcome. Engine calls run on worker pools, and after a wait the
// code checks its QPointer before touching the model, which may have been destroyed meanwhile. The
// three user commands share the busy flag, so one of them returns at once while another is under
// way. The sleep/wake path and the pass after a disk change neither test nor set that flag.
// Failures end up as a message in the user commands and are dropped around the background pushes.
constexpr int kSleepWakePushLimit = 4;
constexpr int kRequestedPushLimit = 8;
constexpr std::int64_t kNoFoldersRemoved = 0;

}  // namespace

// Job recovery runs whether or not sync is on; only the push and the history refresh depend on the
// setting. The setting is read after the recovery wait, so a switch made during it already counts.
QCoro::Task<> AppModel::handleSleepOrWake(std::shared_ptr<CoreGateway> engine, std::string reason) {
    // This is a member coroutine, so `this` can dangle after a wait. The QPointer turns null when
    // the model is destroyed and is tested before any member is used again.
    QPointer<AppModel> self(this);
    auto recover = onWorker(*pools_, [engine, reason] { return engine->recoverJobStates(reason); });
    RecoverySummary summary = co_await std::move(recover);  // never throws
    if (!self) co_return;
    setRecovery(std::move(summary));
    if (!catalogSyncSettings_ || !catalogSyncSettings_->enabled) co_return;
    try {
        auto push = onLongWork(*pools_, [engine] { return engine->pushCatalogChanges(kSleepWakePushLimit); });
        co_await std::move(push);
    } catch (...) {
        // Dropped: the next push takes it up.
    }
    if (!self) co_return;
    // Reached after a failed push too, since the catch above swallows the error.
    auto history = refreshCatalogSyncHistory(engine);
    co_await std::move(history);
}

// The three word forms go with counts such as 1, 3 and 5, in that order; the rest of the sentence
// is the same for any count.
std::string AppModel::removedEmptyFoldersText(std::int64_t removed) {
    return formatGroupedCount(removed) + " " +
           std::string(unicode::pluralRu(removed, "пустая папка проекта", "пустые папки проектов", "пустых папок проектов")) +
           " без единого файла удалены с диска. Папка проекта создаётся только когда начинается его скачивание.";
}

// The order matters: jobs are refreshed against the bound volume, empty folders removed, and only
// then the queue rows reloaded, so the rows reflect both steps. The push comes last and carries
// what the earlier steps changed. With sync off the local part still runs in full.
QCoro::Task<> AppModel::syncCatalogAfterDiskChange() {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    // A local copy keeps one engine alive for the whole pass, even if the member is replaced
    // during a wait.
    const std::shared_ptr<CoreGateway> engine = core;
    for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
        try {
            auto refresh = onWorker(*pools_, [engine, track] {
                const auto profile = engine->loadDestinationProfile(track);
                // Leaves only the worker lambda: a track with no bound volume is skipped and the
                // loop goes on.
                if (!profile || !profile->identity) return;
                // Each is one immediate transaction; a failure leaves the track's rest out.
                engine->refreshJobsAfterReconciliation(profile->identity->volumeUUID);
                engine->refreshAutomaticQueueOrder(track);  // a pinned order is kept
            });
            co_await std::move(refresh);
        } catch (...) {
            // The other track and the rest go on.
        }
        if (!self) co_return;
    }
    std::int64_t removed = 0;
    for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
        std::int64_t count = kNoFoldersRemoved;
        try {
            auto remove = onLongWork(*pools_, [engine, track] { return engine->removeEmptyProjectFolders(track); });
            count = co_await std::move(remove);
        } catch (...) {
            // A track whose removal failed adds nothing: photo 2 and a failed video give 2 in
            // total, photo 2 and video 3 give 5.
            count = kNoFoldersRemoved;
        }
        if (!self) co_return;
        removed += count;
    }
    if (removed > 0) setActivity("Убраны пустые папки", removedEmptyFoldersText(removed), 1.0, false);
    try {
        auto refresh = refreshQueue(false, false);
        co_await std::move(refresh);
    } catch (...) {
    }
    if (!self) co_return;
    auto compact = compactDatabase();
    co_await std::move(compact);
    // `self` has to be tested first, because the settings after it are read through `this`.
    if (!self || !catalogSyncSettings_ || !catalogSyncSettings_->enabled) co_return;
    std::int64_t sent = 0;
    try {
        auto push = onLongWork(*pools_, [engine] { return engine->pushCatalogChanges(kRequestedPushLimit); });
        sent = co_await std::move(push);
    } catch (...) {
        sent = 0;
    }
    if (!self) co_return;
    auto history = refreshCatalogSyncHistory(engine);
    co_await std::move(history);
    // A failed push leaves `sent` at 0, so the device status goes out only after at least one
    // change was really sent.
    if (self && sent > 0) reportCatalogDeviceStatusInBackground();
}

void AppModel::uploadCatalogNow() {
    if (!core || !catalogSyncSettings_ || !catalogSyncSettings_->enabled || catalogSyncBusy_) return;
    // Set before the task is launched, so a second call arriving while the first one waits returns
    // at the guard above.
    setCatalogSyncBusy(true);
    setCatalogSyncMessage(std::nullopt);
    setActivity("Отправляем изменения в онлайн-каталог…", "Только сведения о дисках и проектах.", std::nullopt, false);
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        std::exception_ptr failure;
        std::int64_t sent = 0;
        try {
            auto push = onLongWork(model->pools(), [engine] { return engine->pushCatalogChanges(kRequestedPushLimit); });
            sent = co_await std::move(push);
            if (!model) co_return;
            auto settingsCall = onWorker(model->pools(), [engine] { return engine->loadCurrentCatalogSyncSettings(); });
            auto settings = co_await std::move(settingsCall);
            if (!model) co_return;
            model->setCatalogSyncSettings(std::move(settings));
            auto historyCall =
                onWorker(model->pools(), [engine] { return engine->loadCurrentCatalogSyncHistory(kCatalogHistoryRows); });
            auto history = co_await std::move(historyCall);
            if (!model) co_return;
            model->setCatalogSyncHistory(std::move(history));
        } catch (...) {
            // The failure is stored because C++ forbids co_await inside a catch handler, and the
            // recovery below has to wait. It may come from the push or from either read after it.
            failure = std::current_exception();
        }
        if (!model) co_return;
        if (failure) {
            auto reread = model->rereadCatalogSyncSettings(engine);
            co_await std::move(reread);
            if (!model) co_return;
            auto history = model->refreshCatalogSyncHistory(engine);
            co_await std::move(history);
            if (!model) co_return;
            // Shows the stored failure, after the re-reads, so the user sees what first went
            // wrong.
            model->setCatalogSyncMessage(errorDescription(failure));
        } else {
            // For `sent` = 3 the text ends in "Пакетов: 3."; 0 means there was nothing to send.
            model->setCatalogSyncMessage(sent > 0 ? "Онлайн-каталог обновлён. Пакетов: " + std::to_string(sent) + "."
                                                  : std::string("Онлайн-каталог уже актуален."));
        }
        model->setCatalogSyncBusy(false);
    });
}

// Needs sync to be on, like the manual upload. Settings and history are not re-read afterwards;
// success and failure differ only in the message.
void AppModel::rotateCatalogDeviceKey() {
    if (!core || !catalogSyncSettings_ || !catalogSyncSettings_->enabled || catalogSyncBusy_) return;
    setCatalogSyncBusy(true);
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            auto call = onWorker(model->pools(), [engine] { engine->rotateCatalogDeviceKey(); });
            co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!model) co_return;
        model->setCatalogSyncMessage(failure ? errorDescription(failure)
                                             : std::string("Ключ устройства безопасно заменён. Старый ключ больше не "
                                                           "используется."));
        model->setCatalogSyncBusy(false);
    });
}

// Unlike the other two commands this one does not ask for sync to be on. After a failure that
// switched off local sending but not the server access, the user can therefore call it again.
void AppModel::revokeCatalogDevice(bool revokeAccess) {
    if (!core || catalogSyncBusy_) return;
    setCatalogSyncBusy(true);
    launchEngineTask([revokeAccess](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            auto call = onWorker(model->pools(), [engine, revokeAccess] { engine->disconnectCatalogDevice(revokeAccess); });
            co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!model) co_return;
        if (!failure) {
            // Switching sync off alone keeps the pairing mark, the account label and the shared
            // volumes; only a real revocation clears them.
            if (revokeAccess) {
                model->setCatalogEverPaired(false);
                model->setCatalogAccountLabel(std::nullopt);
                model->setSharedCatalogVolumes({});
            }
            std::optional<CatalogSyncSettings> settings;
            try {
                auto call = onWorker(model->pools(), [engine] { return engine->loadCurrentCatalogSyncSettings(); });
                settings = co_await std::move(call);
            } catch (...) {
                settings.reset();  // the old settings stay
            }
            if (!model) co_return;
            if (settings) model->setCatalogSyncSettings(std::move(settings));
            auto history = model->refreshCatalogSyncHistory(engine);
            co_await std::move(history);
            if (!model) co_return;
            model->setCatalogSyncMessage(revokeAccess ? "Отправка отключена, доступ устройства отозван."
                                                      : "Фоновая отправка отключена на этом компьютере.");
            model->setCatalogSyncBusy(false);
            // The success path ends here, with the busy flag already cleared; everything below
            // handles a failed disconnect.
            co_return;
        }
        // The re-read shows how far the failed disconnect got, and the choice of message below
        // rests on it.
        auto reread = model->rereadCatalogSyncSettings(engine);
        co_await std::move(reread);
        if (!model) co_return;
        // Taken after the re-read and used without another wait in between, so the reference shows
        // the fresh value.
        const auto& settings = model->catalogSyncSettings();
        if (settings && settings->enabled)
            model->setCatalogSyncMessage("Отправка не отключена: " + errorDescription(failure));
        else
            model->setCatalogSyncMessage("Локальная отправка отключена. Отзыв на сервере нужно повторить: " +
                                         errorDescription(failure));
        model->setCatalogSyncBusy(false);
    });
}

}  // namespace vandrel
