// The activity indicator and the small engine tasks: account label, sticker drafts, queue
// volume bindings, catalog reloads, the history.
#include "app_model/AppModel.h"

namespace vandrel {

namespace {
// Owns the operation in its frame, so the callable's captures live as long as the task.
QCoro::Task<> runEngineOperation(AppModel::EngineOperation operation, QPointer<AppModel> model,
                                 std::shared_ptr<CoreGateway> engine) {
    // The operation may itself be a coroutine lambda, which reads its captures through the closure
    // object, so that object must not go away before the task ends.
    auto task = operation(std::move(model), std::move(engine));
    co_await std::move(task);
}
}  // namespace

void AppModel::setActivity(const std::string& title, const std::string& detail, std::optional<double> progress,
                           bool needsAttention) {
    // Compared with the old title and progress, so it must come before the setters below. The same
    // title going from 0.4 to 0.5 keeps its times; the same title after progress reached 1.0
    // counts as a new phase and is stamped again.
    const bool stamp = title != activityTitle_ || (activityProgress_ && *activityProgress_ >= 1.0);
    if (stamp) {
        const SystemTime now = clock_->now();
        // While an operation key is set, the overall start time stays and just the phase time
        // moves, so one operation can pass through several titles.
        if (!activityOperationKey) setActivityStartedAt(now);
        setActivityPhaseStartedAt(now);
    }
    setActivityTitle(title);
    setActivityDetail(detail);
    setActivityProgress(progress);
    setActivityNeedsAttention(needsAttention);
}

void AppModel::launchEngineTask(EngineOperation operation) {
    if (!core) return;
    // The returned task is dropped on purpose: a QCoro task runs on without its handle. Nobody
    // waits for it, so the operation must check its QPointer after each suspension.
    runEngineOperation(std::move(operation), QPointer<AppModel>(this), core);
}

void AppModel::reportCatalogDeviceStatusInBackground() {
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        auto report = reportCatalogDeviceStatus(std::move(model), std::move(engine));
        co_await std::move(report);
    });
}

void AppModel::reloadQueueOrderPinsInBackground() {
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway>) -> QCoro::Task<> {
        if (model) co_await model->loadQueueOrderPins();
    });
}

void AppModel::reloadHistoryInBackground() {
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        if (model) co_await model->reloadHistory(std::move(engine));
    });
}

void AppModel::refreshDropboxAccountLabel() {
    // Without an engine or a connection the label is cleared in the model and in the stored
    // defaults alike, so the old account does not come back from the defaults.
    if (!core || !dropboxConnected_) {
        setDropboxAccountLabel(std::nullopt);
        defaultsWriter_->remove("dropboxAccountLabel");
        return;
    }
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        if (!model) co_return;
        std::optional<DropboxAccountIdentity> identity;
        try {
            auto call = onWorker(model->pools(), [engine] { return engine->fetchDropboxAccount(); });
            identity = co_await std::move(call);
        } catch (...) {
            // The previous label stays; no message. A refused sign-in ends the connection.
            if (model) model->endCloudSessionIfRefused(std::current_exception());
            co_return;
        }
        // The identity is set whenever this point is reached, since the failure path has returned.
        if (model) model->storeDropboxAccountLabel(*identity);
    });
}

// Takes over a new volume list without losing sticker numbers the user is typing. A draft equal to
// the old stored number counts as untouched and follows the new one. With "12" stored and "15"
// arriving, a draft of "12" becomes "15", while a draft of "13" stays.
void AppModel::syncStickerDrafts(std::vector<ArchiveVolumeSnapshot> volumes) {
    std::vector<std::pair<std::string, std::string>> oldPairs;
    // The old numbers must be collected before setArchiveVolumes replaces the list they are
    // compared with.
    for (const auto& volume : archiveVolumes()) oldPairs.emplace_back(volume.volumeUUID, volume.stickerNumber.value_or(""));
    const auto oldStored = stickerNumbersByVolume(oldPairs);
    auto drafts = archiveVolumeStickerDrafts_;
    for (const auto& volume : volumes) {
        const auto draft = drafts.find(volume.volumeUUID);
        if (draft != drafts.end()) {
            const auto old = oldStored.find(volume.volumeUUID);
            // A draft with no old stored number to compare with is kept too, as it can't be told
            // from an edit.
            if (oldStored.empty() || old == oldStored.end() || draft->second != old->second) continue;
        }
        drafts[volume.volumeUUID] = volume.stickerNumber.value_or("");
    }
    setArchiveVolumeStickerDrafts(std::move(drafts));
    setArchiveVolumes(std::move(volumes));
}

QCoro::Task<> AppModel::refreshQueueVolumeBindings() {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    auto engine = core;
    // Taken before the first suspension; later turns of the loop are reached only after the check
    // that the model still exists.
    WorkerPools& pools = *pools_;
    BindingsByTrack bindings;
    for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
        std::vector<QueueVolumeBinding> list;
        try {
            auto call = onWorker(pools, [engine, track] { return engine->loadTrackJobsByVolume(track); });
            list = co_await std::move(call);
        } catch (...) {
            // A failed read leaves this track with an empty list and lets the other track go on.
            list.clear();
        }
        if (!self) co_return;
        bindings[track] = std::move(list);
    }
    // Set once, after both tracks, so no reader sees one track new and the other old.
    setQueueVolumeBindings(std::move(bindings));
}

void AppModel::reloadLoadedCatalogFolders() {
    if (!core) return;
    // Keys are copied out first, so the loops below don't depend on the maps staying unchanged
    // while loads are started.
    std::vector<std::string> keys;
    for (const auto& entry : catalogEntries_) keys.push_back(entry.first);
    std::vector<std::string> volumes;
    for (const auto& entry : catalogRoots_) volumes.push_back(entry.first);
    for (const auto& key : keys) {
        const auto parts = splitCatalogListingKey(key);
        if (!parts) continue;
        const std::string listingKey = catalogListingKey(parts->volumeUUID, parts->rootPath, parts->folderPath);
        // A listing already marked as loading is left alone, which keeps one folder from being
        // loaded twice at once.
        if (catalogLoading_.count(listingKey)) continue;
        // The set is copied afresh in each turn, because the previous turn has added its own key.
        auto loading = catalogLoading_;
        loading.insert(listingKey);
        setCatalogLoading(std::move(loading));
        finishCatalogListingLoad(listingKey);
    }
    for (const auto& volumeUUID : volumes) {
        // Root loads share the set with folder loads, under keys of their own.
        const std::string loadingKey = catalogRootsKey(volumeUUID);
        if (catalogLoading_.count(loadingKey)) continue;
        auto loading = catalogLoading_;
        loading.insert(loadingKey);
        setCatalogLoading(std::move(loading));
        finishCatalogRootsLoad(volumeUUID);
    }
}

}  // namespace vandrel
