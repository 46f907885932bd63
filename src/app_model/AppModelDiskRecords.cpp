// Disk records: the folder rename plan, the history, reservations and disk catalog reloads,
// forgetting a replaced disk, sticker numbers and the disk name of a track.
#include "app_model/AppModel.h"
#include "support/ByteCountFormat.h"
#include "support/GroupedCount.h"

namespace vandrel {

namespace {

constexpr std::int64_t kHistoryRows = 500;
constexpr std::int64_t kTopLevelFolderRows = 2000;
constexpr std::int64_t kProjectRenameRows = 200;

// The disks (sticker drafts kept), then their top-level folders with the search index reset
// and the loaded listings read again. Throws the first failure; disks read before a failed
// folder read stay published.
QCoro::Task<> reloadDisksAndFolders(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) {
    // The model must be alive on entry, since its pools are used before the first check. The
    // worker's lambda holds its own shared engine pointer, so the gateway outlives the call even
    // if the model goes away meanwhile; the model itself is tested again after each wait.
    auto volumesCall = onWorker(model->pools(), [engine] { return engine->loadKnownArchiveVolumes(); });
    auto volumes = co_await std::move(volumesCall);
    if (!model) co_return;
    model->syncStickerDrafts(std::move(volumes));
    auto foldersCall =
        onWorker(model->pools(), [engine] { return engine->loadDiskTopLevelFolders(kTopLevelFolderRows); });
    auto folders = co_await std::move(foldersCall);
    if (!model) co_return;
    model->setArchiveFolders(std::move(folders));
    // Reached only when both reads succeeded. The index is dropped after the new folders are in
    // place, so a later search cannot be answered from one built before this reload.
    model->catalogIndex.reset();
    model->reloadLoadedCatalogFolders();
}

// The replaced disks; a failure keeps the old set.
QCoro::Task<> reloadReplacedVolumes(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) {
    // The optional tells a failed read from an empty answer: an empty set that was read does
    // replace the old one, while nullopt leaves the model untouched.
    std::optional<std::set<std::string>> replaced;
    try {
        auto call = onWorker(model->pools(), [engine] { return engine->loadDiskReplacedVolumeUUIDs(); });
        replaced = co_await std::move(call);
    } catch (...) {
        replaced.reset();
    }
    if (model && replaced) model->setReplacedVolumeUUIDs(std::move(*replaced));
}

}  // namespace

// Builds the message shown after a rename run; nullopt means the call as a whole threw. The count
// line comes first, then up to five problems, then how many were left out. With 3 folders renamed
// and 7 problems that makes seven lines, the last one "…и ещё 2".
std::string diskFolderRenameResultText(const std::optional<std::pair<std::int64_t, std::vector<std::string>>>& result) {
    if (!result) return "Переименовать не удалось. Проверьте, что диск подключён.";
    const auto& [renamed, problems] = *result;
    std::vector<std::string> lines;
    if (renamed > 0)
        lines.push_back("Переименовано " + formatGroupedCount(renamed) + " " +
                        std::string(unicode::pluralRu(renamed, "папка", "папки", "папок")) + ".");
    constexpr std::size_t kShownProblems = 5;
    for (std::size_t i = 0; i < problems.size() && i < kShownProblems; ++i) lines.push_back(problems[i]);
    if (problems.size() > kShownProblems) lines.push_back("…и ещё " + std::to_string(problems.size() - kShownProblems));
    // Nothing renamed and no problems reported, which differs from the nullopt case above: the
    // call did return.
    if (lines.empty()) return "Переименовывать нечего.";
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// A failed read publishes an empty plan, the same as having nothing to rename, and
// applyDiskFolderRenamePlan refuses an empty plan.
void AppModel::loadDiskFolderRenamePlan() {
    if (!core || !catalogFeatures_.diskFolderRename) return;
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        std::vector<DiskFolderRenameStep> plan;
        try {
            auto call = onWorker(model->pools(), [engine] { return engine->planDiskFolderRenames(); });
            plan = co_await std::move(call);
        } catch (...) {
            plan.clear();  // shown nowhere
        }
        if (model) model->setDiskFolderRenamePlan(std::move(plan));
    });
}

void AppModel::applyDiskFolderRenamePlan() {
    // The busy flag is raised before the task is launched, so a second call made during a run
    // returns here. The task catches the failures of all three engine calls, so while the model
    // lives it gets to the line that lowers the flag.
    if (!core || !catalogFeatures_.diskFolderRename || diskFolderRenamePlan_.empty() || diskFolderRenameBusy_) return;
    setDiskFolderRenameBusy(true);
    setDiskFolderRenameMessage(std::nullopt);
    // The plan is copied into the task because the model's own may be replaced by
    // loadDiskFolderRenamePlan during the run; the steps carried out are those held at the moment
    // of the call.
    launchEngineTask([plan = diskFolderRenamePlan_](QPointer<AppModel> model,
                                                    std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        std::optional<std::pair<std::int64_t, std::vector<std::string>>> result;
        try {
            auto call = onLongWork(model->pools(), [engine, plan] { return engine->renameArchiveFolder(plan); });
            result = co_await std::move(call);
        } catch (...) {
            result.reset();
        }
        if (!model) co_return;
        std::vector<DiskFolderRenameStep> fresh;
        std::vector<ProjectRename> renames;
        // The plan is read again whether or not the renaming threw, so what is shown next comes
        // from the engine and not from the steps just tried. A failure here empties the plan but
        // does not change the result message.
        try {
            auto call = onWorker(model->pools(), [engine] { return engine->planDiskFolderRenames(); });
            fresh = co_await std::move(call);
        } catch (...) {
            fresh.clear();
        }
        if (!model) co_return;
        try {
            auto call = onWorker(model->pools(), [engine] { return engine->loadProjectRenames(kProjectRenameRows); });
            renames = co_await std::move(call);
        } catch (...) {
            // A failed read empties the list of renames, unlike the replaced disks and the archive
            // locations, which keep their old values.
            renames.clear();
        }
        if (!model) co_return;
        // No wait separates these four calls, so the flag, the plan, the renames and the message
        // change in one go, after both reads are finished.
        model->setDiskFolderRenameBusy(false);
        model->setDiskFolderRenamePlan(std::move(fresh));
        model->setProjectRenames(std::move(renames));
        model->setDiskFolderRenameMessage(diskFolderRenameResultText(result));
    });
}

// Failures end as an error message instead of reaching the awaiting caller, and the history
// already shown then stays.
QCoro::Task<> AppModel::reloadHistory(std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    std::optional<std::vector<HistoryRow>> rows;
    std::string failure;
    try {
        auto call = onWorker(*pools_, [engine] { return engine->loadRecentHistory(kHistoryRows); });
        rows = co_await std::move(call);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    // After the wait this object may be gone, so members are touched only once the guard pointer
    // has been tested.
    if (!self) co_return;
    if (rows)
        setHistory(std::move(*rows));
    else
        setErrorMessage("History недоступна: " + failure);
}

// Does nothing in retention preview mode, so the reservations held then are not overwritten by the
// engine's. A failed read also keeps them and only sets the error message.
void AppModel::reloadReservations() {
    if (retentionPreviewMode || !core) return;
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        std::optional<std::vector<RetentionReservation>> rows;
        std::string failure;
        try {
            auto call = onWorker(model->pools(), [engine] { return engine->loadReservations(); });
            rows = co_await std::move(call);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        if (!model) co_return;
        if (rows)
            model->setReservations(std::move(*rows));
        else
            model->setErrorMessage("Retention registry недоступен: " + failure);
    });
}

// Runs in two stages with different weight. A failure to read disks or folders is reported and
// ends the reload; a failure to read the replaced disks is swallowed by reloadReplacedVolumes,
// which keeps the old set.
QCoro::Task<> AppModel::reloadArchiveDiskCatalog(std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    std::optional<std::string> failure;
    try {
        auto reload = reloadDisksAndFolders(self, engine);
        co_await std::move(reload);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        setLocalArchiveScanError("Каталог архивных дисков недоступен: " + *failure);
        co_return;
    }
    auto replaced = reloadReplacedVolumes(self, engine);
    co_await std::move(replaced);
}

// The steps run in order: forget the disk in the engine, reload disks and folders, then the
// replaced disks, then the project locations, and last the duplicates. The snapshot is moved into
// the task because its sticker number and name are needed for the closing message, when the disk
// has already left the catalog.
void AppModel::forgetArchiveDisk(ArchiveVolumeSnapshot volume) {
    launchEngineTask([volume = std::move(volume)](QPointer<AppModel> model,
                                                  std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        // File count first, byte total second. The zeros are never shown: the closing message is
        // reached only after the engine's answer has been stored here.
        std::pair<std::int64_t, std::int64_t> removed{0, 0};
        std::optional<std::string> failure;
        try {
            auto call = onLongWork(model->pools(),
                                   [engine, uuid = volume.volumeUUID] { return engine->forgetVolumeCatalog(uuid); });
            removed = co_await std::move(call);
            if (!model) co_return;
            auto reload = reloadDisksAndFolders(model, engine);
            co_await std::move(reload);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        if (!model) co_return;
        if (failure) {
            model->setErrorMessage("Не удалось забыть диск: " + *failure);
            co_return;
        }
        auto replaced = reloadReplacedVolumes(model, engine);
        co_await std::move(replaced);
        if (!model) co_return;
        std::optional<std::vector<ProjectArchiveLocation>> locations;
        try {
            auto call = onWorker(model->pools(), [engine] { return engine->loadDiskProjectArchiveLocations(); });
            locations = co_await std::move(call);
        } catch (...) {
            locations.reset();  // the old list stays
        }
        if (!model) co_return;
        if (locations) model->setProjectArchiveLocations(std::move(*locations));
        // Starts a task of its own that is not awaited, so the activity below may appear before
        // the new groups do. It returns at once while a local archive scan or quick check is
        // running.
        model->refreshDuplicateFolderGroups();
        const auto [files, bytes] = removed;
        model->setActivity("Диск «" + volumeDisplayTitle(volume.stickerNumber, volume.displayName) + "» забыт",
                           "Из каталога убрано " + formatGroupedCount(files) + " файлов на " +
                               formatByteCountAtLeastZero(bytes) + ". Запись о замене сохранена.",
                           1.0, false);
    });
}

void AppModel::setDiskStickerNumber(ArchiveVolumeSnapshot volume) {
    if (!core) return;
    // The draft is read before the launch, so typing that goes on while the task runs does not
    // change the number being saved. A disk without a draft passes nullopt to the engine, which is
    // not the same as an empty string.
    std::optional<std::string> draft;
    if (const auto it = archiveVolumeStickerDrafts_.find(volume.volumeUUID); it != archiveVolumeStickerDrafts_.end())
        draft = it->second;
    launchEngineTask([uuid = volume.volumeUUID, draft](QPointer<AppModel> model,
                                                       std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        std::optional<std::string> failure;
        try {
            auto call = onWorker(model->pools(), [engine, uuid, draft] { engine->setVolumeStickerNumber(uuid, draft); });
            co_await std::move(call);
            if (!model) co_return;
            // The disks are read back only after the write has returned, so the list shows what
            // the engine now holds.
            auto reload = reloadDisksAndFolders(model, engine);
            co_await std::move(reload);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        if (model && failure) model->setLocalArchiveScanError("Номер диска не сохранён: " + *failure);
    });
}

// Saves only a real change to a track that already has a profile. The name is trimmed before it is
// compared, so " Архив " over a stored "Архив" returns without a write, as does a name of nothing
// but spaces.
void AppModel::saveDiskDisplayName(MediaTrack track, const std::string& name) {
    if (!core) return;
    const auto it = destinationProfiles_.find(track);
    if (it == destinationProfiles_.end()) return;
    const std::string trimmedName = unicode::trimmed(name);
    if (trimmedName.empty() || trimmedName == it->second.displayName) return;
    // The edit is made on a copy, so the model keeps showing the old name until the engine has
    // accepted the new one, and a failure needs no undoing.
    DestinationProfile copy = it->second;
    copy.displayName = trimmedName;
    launchEngineTask([copy](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        std::optional<std::string> failure;
        try {
            auto call = onWorker(model->pools(), [engine, copy] { engine->saveDestinationProfile(copy); });
            co_await std::move(call);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        if (!model) co_return;
        if (failure) {
            model->setErrorMessage("Имя диска не сохранено: " + *failure);
            co_return;
        }
        // The map is fetched again after the wait instead of being captured before it, so changes
        // made to other tracks during the save survive. The entry of this track is replaced whole
        // by the saved copy.
        auto profiles = model->destinationProfiles();
        profiles.insert_or_assign(copy.mediaTrack, copy);
        model->setDestinationProfiles(std::move(profiles));
    });
}

}  // namespace vandrel
