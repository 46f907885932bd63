// Track destinations: binding a track to a folder, moving its queued work to a newly bound
// disk, applying or committing a disk replacement, moving the not-started projects, and
// renaming a new disk's volume by hand.
//
// A pending destination change (pendingDestinationRetarget) is cleared by a command only
// when it still belongs to the track the command acted on: a change another track prepared
// meanwhile stays.
#include <chrono>

#include "app_model/AppModel.h"
#include "app_model/ContinuousSleep.h"
#include "destinations/DestinationCoordinator.h"
#include "destinations/VolumeRename.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {
using namespace std::chrono_literals;

// Connects media tracks to archive folders and carries queued work over when a track moves to
// another disk. Binding checks the picked folder on a worker, saves a profile and, if the volume
// UUID changed while the track has unfinished jobs, records a pending change. That change can then
// feed a queue retarget, a replacement commit or a volume rename, while two further commands work
// from the bound profile alone. Each command raises an in-flight flag before its first wait and
// lowers it at the end if the model still exists. Store and disk calls run on workers, and the
// model is updated only after they succeed.
constexpr std::int64_t kDestinationTopLevelFolders = 2000;
constexpr std::int64_t kReplacementProjectRenames = 200;
// With the 100 ms interval, 30 looks give a renamed volume about 3 seconds to come back, plus the
// time the looks themselves take.
constexpr int kVolumeLooks = 30;
constexpr Duration kVolumeLookInterval = 100ms;

std::string trackWord(MediaTrack track) { return track == MediaTrack::photo ? "Фото" : "Видео"; }
std::string lowerTrackWord(MediaTrack track) { return track == MediaTrack::photo ? "фото" : "видео"; }

// The pending change is cleared when it is the given track's.
void clearPendingRetargetOf(AppModel& model, MediaTrack track) {
    // `pending` refers to the model's own field, so it must not be read after the setter below has
    // emptied it.
    if (const auto& pending = model.pendingDestinationRetarget(); pending && pending->mediaTrack == track)
        model.setPendingDestinationRetarget(std::nullopt);
}

// The track's not-started jobs moved onto `profile` (confirmed), the track's pending change
// cleared, and the queue rows refreshed. Throws the store's or the refresh's failure.
QCoro::Task<DestinationRetargetResult> retargetAndRefresh(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine,
                                                          MediaTrack track, DestinationProfile profile) {
    auto retarget =
        onWorker(model->pools(), [engine, track, profile] { return engine->retargetTrackQueue(track, profile, true); });
    DestinationRetargetResult result = co_await std::move(retarget);
    // The store has already moved the jobs, so the result is returned even without a model;
    // callers check the model before they use it.
    if (!model) co_return result;
    // Done only after the store call succeeded. If that call throws, the pending change stays and
    // the command can be repeated.
    clearPendingRetargetOf(*model, track);
    auto refresh = model->refreshQueue(false, false);
    co_await std::move(refresh);
    co_return result;
}

// The disks (sticker drafts kept) and their top-level folders (index reset, listings read
// again) from the read-write store. Throws the first failure.
QCoro::Task<> reloadDisksAfterReplacement(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) {
    auto volumesCall = onWorker(model->pools(), [engine] { return engine->loadKnownArchiveVolumes(); });
    auto volumes = co_await std::move(volumesCall);
    if (!model) co_return;
    model->syncStickerDrafts(std::move(volumes));
    // Read only after the volumes were applied. If this read throws, the new volume list stays
    // while folders and index keep their earlier state.
    auto foldersCall =
        onWorker(model->pools(), [engine] { return engine->loadDiskTopLevelFolders(kDestinationTopLevelFolders); });
    auto folders = co_await std::move(foldersCall);
    if (!model) co_return;
    model->setArchiveFolders(std::move(folders));
    model->catalogIndex.reset();
    model->reloadLoadedCatalogFolders();
}

// Runs `step`; its failure is remembered in `failure` (the first one kept) instead of thrown.
QCoro::Task<> rememberFailure(std::function<QCoro::Task<>()> step, std::optional<std::string>& failure) {
    // The step is also started inside the try, so a failure while its task is being created is
    // caught as well. `failure` is a reference: the caller must keep the variable alive until this
    // task has finished, which the callers here do by awaiting it in the same coroutine.
    try {
        auto task = step();
        co_await std::move(task);
    } catch (...) {
        if (!failure) failure = errorDescription(std::current_exception());
    }
}

// The folder of `identity` below its recorded mount point: "" for the mount point itself,
// nothing when the destination lies neither at nor below it.
std::optional<std::string> folderBelowMountPoint(const DestinationIdentity& identity) {
    // Compares text only and does not touch the disk. With mount "/mnt/a", the path "/mnt/a/Photo"
    // gives "Photo" and "/mnt/a" gives "".
    const std::string& path = identity.destinationPath;
    const std::string& mount = identity.expectedMountPoint;
    if (path == mount) return std::string();
    // The slash test stops a mere name prefix from matching: "/mnt/ab/x" is not below "/mnt/a",
    // because the character after the prefix is "b".
    if (path.size() > mount.size() + 1 && path.starts_with(mount) && path[mount.size()] == '/')
        return path.substr(mount.size() + 1);
    // For the root mount the slash is the prefix itself, so the test above looks one character too
    // far along. Here "/data" gives "data".
    if (mount == "/" && path.size() > 1 && path.front() == '/') return path.substr(1);
    return std::nullopt;
}

// The refusal of a rename whose destination lies outside the volume.
class DestinationNotOnVolume : public std::runtime_error {
public:
    // Starts in lower case because the text is shown after the "Не удалось переименовать том: "
    // prefix.
    DestinationNotOnVolume() : std::runtime_error("папка назначения не на этом томе.") {}
};

// Renames the volume, finds it again by UUID, rebuilds the destination identity at the new mount
// point, saves the profile and refreshes the pending change. The arguments are taken by value
// because the coroutine outlives the call that starts it. The caller has already set the in-flight
// flag; this coroutine clears it on success and on failure.
QCoro::Task<> renameVolumeAndRebind(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine,
                                    PendingDestinationRetarget pending, DestinationIdentity identity,
                                    std::string requestedName, std::stop_token stop) {
    std::string name;
    try {
        // The name check and the mount point check both come before the rename, so a refusal by
        // either leaves the disk untouched.
        name = checkedVolumeName(requestedName);
        // Worked out from the old mount point, since the rename may change the path the volume is
        // mounted at. The part below the mount point stays valid and is joined to the new one
        // later.
        const auto relative = folderBelowMountPoint(identity);
        if (!relative) throw DestinationNotOnVolume();
        auto rename = onLongWork(model->pools(), [engine, mount = identity.expectedMountPoint, name] {
            engine->renameVolume(mount, name);
        });
        co_await std::move(rename);
        if (!model) co_return;
        std::optional<std::string> mountPoint;
        // Looks the volume up by UUID, because its name and mount path may both have changed. The
        // loop ends at the first hit and sleeps only after a miss.
        for (int look = 0; look < kVolumeLooks && !mountPoint; ++look) {
            auto find = onWorker(model->pools(), [engine, uuid = identity.volumeUUID] {
                return engine->mountPointOfVolume(uuid);
            });
            mountPoint = co_await std::move(find);
            if (!model) co_return;
            if (mountPoint) break;
            auto sleep = continuousSleep(model->timers(), kVolumeLookInterval, stop);
            co_await std::move(sleep);
            if (!model) co_return;
        }
        // By now the volume has its new name, but no new profile has been saved; the handler below
        // reports the error and clears the flag.
        if (!mountPoint) throw VolumeRenameError::volumeUnavailable();
        std::filesystem::path destination(*mountPoint);
        // An empty relative path is not appended, because `/=` with an empty path would add a
        // trailing slash: "/mnt/New" would become "/mnt/New/".
        if (!relative->empty()) destination /= *relative;
        // The identity is read anew from the disk, while the safety reserve is carried over from
        // the old one.
        auto rebuild = onWorker(model->pools(), [engine, destination, reserve = identity.safetyReserveBytes] {
            return engine->volumeBookmark(destination, reserve);
        });
        DestinationIdentity fresh = co_await std::move(rebuild);
        if (!model) co_return;
        // Only the identity is replaced; the other settings of the pending profile stay as they
        // were.
        DestinationProfile profile = pending.newProfile;
        profile.identity = std::move(fresh);
        // Saved before the model is changed, so a failed save leaves the shown profiles and the
        // pending change as they were.
        auto save = onWorker(model->pools(), [engine, profile] { engine->saveDestinationProfile(profile); });
        co_await std::move(save);
        if (!model) co_return;
        auto profiles = model->destinationProfiles();
        profiles[pending.mediaTrack] = profile;
        model->setDestinationProfiles(std::move(profiles));
        // The pending change keeps its old volume UUID but gets the fresh profile. Otherwise a
        // later retarget or replacement commit would use the path from before the rename.
        model->setPendingDestinationRetarget(PendingDestinationRetarget{pending.mediaTrack, pending.oldVolumeUUID, profile});
    } catch (...) {
        if (!model) co_return;
        model->setErrorMessage("Не удалось переименовать том: " + errorDescription(std::current_exception()));
        model->setVolumeRenameInFlight(false);
        co_return;
    }
    model->setActivity("Том переименован",
                       "Новое имя: " + name + ". UUID не изменился. Теперь выполните полную проверку нового диска.",
                       std::nullopt, true);
    model->setVolumeRenameInFlight(false);
}

}  // namespace

// ---- Binding a track -----------------------------------------------------------------------

bool AppModel::trackHasDestination(MediaTrack track) const {
    // A stored profile is not enough: it must also be enabled and have an identity.
    const auto it = destinationProfiles_.find(track);
    return it != destinationProfiles_.end() && it->second.enabled && it->second.identity.has_value();
}

void AppModel::chooseArchiveDestination(MediaTrack track) {
    if (!core || !folderPicker_) return;  // no panel in this process: as if cancelled
    auto chosen = folderPicker_->pickFolder(DestinationCoordinator::archiveFolderRequest(track));
    if (!chosen) return;
    // The coroutine holds its own copies of track and path, so dropping the returned task here
    // leaves it nothing dangling.
    bindChosenFolder(track, std::move(*chosen));  // fire-and-forget
}

// Checks the folder on a worker, then hands the resulting identity and track folder to
// saveArchiveDestination. If the check fails, nothing is saved and the track keeps its earlier
// binding.
QCoro::Task<> AppModel::bindChosenFolder(MediaTrack track, std::filesystem::path chosen) {
    QPointer<AppModel> self(this);
    // Copied to a local so that the worker lambda does not reach through `this`, which may be gone
    // by the time it runs.
    auto coordinator = destinationCoordinator;
    ChosenDestination destination;
    try {
        // The track folder, the volume's identity and the test write: disk work, off the GUI
        // thread.
        auto check = onWorker(*pools_, [coordinator, chosen, track] {
            return coordinator->checkArchiveFolder(chosen, track, true);
        });
        destination = co_await std::move(check);
    } catch (...) {
        if (!self) co_return;
        const std::string text = errorDescription(std::current_exception());
        setErrorMessage("Destination недоступен: " + text);
        setActivity("Диск не выбран", "Система не дала доступ к выбранной папке: " + text, std::nullopt, true);
        co_return;
    }
    if (!self) co_return;
    // The result is not needed here, as saveArchiveDestination reports its own save failure.
    auto save = saveArchiveDestination(destination.identity, destination.folder.string(), track);
    co_await std::move(save);
}

// Returns true only after the profile is stored and the model updated. It returns false without an
// engine, when the save fails, and when the model is gone after the save, in which case the store
// already holds the new profile.
QCoro::Task<bool> AppModel::saveArchiveDestination(DestinationIdentity identity, std::string folderURL,
                                                   MediaTrack track) {
    if (!core) co_return false;
    QPointer<AppModel> self(this);
    auto engine = core;
    // Remembered before the profile map is overwritten below; the comparison of volume UUIDs needs
    // the previous value.
    std::optional<DestinationIdentity> oldIdentity;
    if (const auto it = destinationProfiles_.find(track); it != destinationProfiles_.end())
        oldIdentity = it->second.identity;
    // Built from the track and the identity alone, so settings of an earlier profile are not
    // carried over.
    const DestinationProfile profile = DestinationProfile::makeDefault(track, identity);
    try {
        auto save = onWorker(*pools_, [engine, profile] { engine->saveDestinationProfile(profile); });
        co_await std::move(save);
    } catch (...) {
        if (!self) co_return false;
        const std::string text = errorDescription(std::current_exception());
        setErrorMessage("Не удалось сохранить destination: " + text);
        setActivity("Папка архива не сохранена", text, std::nullopt, true);
        co_return false;
    }
    if (!self) co_return false;
    auto profiles = destinationProfiles_;
    profiles[track] = profile;
    setDestinationProfiles(std::move(profiles));
    // These single labels describe the video destination only; binding photo leaves them alone.
    // The file system label is also what the device status report reads.
    if (track == MediaTrack::video) {
        setDestinationLabel(identity.destinationPath);
        setDestinationVolumeLabel(identity.expectedMountPoint);
        setDestinationFilesystemLabel(identity.filesystem);
        destinationURL = folderURL;
    }
    // A first binding, or another folder on the same volume, needs no queue move: only a changed
    // UUID leads to a pending change.
    if (oldIdentity && oldIdentity->volumeUUID != identity.volumeUUID) {
        const auto& rows = queue();
        // Any state other than verified counts as unfinished, skipped_for_now included. Jobs of
        // the other track are ignored.
        const bool unfinished = std::any_of(rows.begin(), rows.end(), [track](const QueueSnapshot& job) {
            return job.mediaTrack == track && job.state != TransferState::verified;
        });
        if (unfinished) {
            setPendingDestinationRetarget(PendingDestinationRetarget{track, oldIdentity->volumeUUID, profile});
            // Builds the suggested name for the new disk from the old one's sticker: " 7 " is
            // trimmed and gives a name ending in "7", while a missing or blank sticker gives one
            // ending in the track word. renameArchiveVolume later uses this value as the requested
            // name.
            std::string sticker;
            for (const auto& volume : archiveVolumes())
                if (volume.volumeUUID == oldIdentity->volumeUUID) {
                    sticker = unicode::trimmed(volume.stickerNumber.value_or(""));
                    break;
                }
            setReplacementVolumeName("Quorvex Archive " + (sticker.empty() ? trackWord(track) : sticker));
        }
    }
    const auto& pending = pendingDestinationRetarget_;
    setActivity(std::string(archiveName(track)) + " настроен",
                pending && pending->mediaTrack == track
                    ? "Новый UUID сохранён. Активный/partial архив остаётся на старом диске; можно отдельно "
                      "переназначить только ещё не начатые задачи."
                    : identity.destinationPath + ". UUID и security bookmark сохранены отдельно для " +
                          lowerTrackWord(track) + ".",
                std::nullopt, true);
    co_return true;
}

// ---- Pending destination changes -----------------------------------------------------------

void AppModel::runPendingRetargetAction(const bool& (AppModel::*flag)() const, void (AppModel::*setFlag)(bool),
                                        RetargetAction action) {
    // The getter and setter come in as member pointers, so retargeting and replacement share this
    // guard while each keeps its own flag. The flag is raised before the action starts, and the
    // action has to lower it when it ends.
    if (!core || !pendingDestinationRetarget_ || (this->*flag)()) return;
    (this->*setFlag)(true);
    // The pending change is passed as a copy, so the action keeps working on the change it was
    // started for even if the model's field is replaced during a wait.
    action(QPointer<AppModel>(this), core, *pendingDestinationRetarget_);  // fire-and-forget
}

// Moves only jobs that have not started and replaces no disk. Jobs already begun stay on the old
// UUID and are counted as blocked in the message.
void AppModel::retargetQueueToNewDisk() {
    runPendingRetargetAction(
        &AppModel::destinationRetargetInFlight, &AppModel::setDestinationRetargetInFlight,
        [](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine,
           PendingDestinationRetarget pending) -> QCoro::Task<> {
            DestinationRetargetResult result;
            // Kept until after the handler so that both outcomes share one model check and one
            // place where the flag is cleared.
            std::exception_ptr failure;
            try {
                auto retarget = retargetAndRefresh(model, engine, pending.mediaTrack, pending.newProfile);
                result = co_await std::move(retarget);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!model) co_return;
            if (failure) {
                model->setErrorMessage("Не удалось переназначить очередь: " + errorDescription(failure));
            } else {
                model->setActivity(trackWord(pending.mediaTrack) + ": новый диск применён",
                                   "Переназначено задач: " + std::to_string(result.affectedJobIDs.size()) +
                                       ". Partial/active оставлены на прежнем UUID: " +
                                       std::to_string(result.blockedJobIDs.size()) + ".",
                                   std::nullopt, true);
            }
            model->setDestinationRetargetInFlight(false);
        });
}

// ---- Disk replacement ----------------------------------------------------------------------

void AppModel::applyDiskReplacement(MediaTrack track, const std::string& oldVolumeUUID) {
    // The new disk is the one the track is bound to now; the caller names only the old volume. No
    // pending change is needed, unlike in commitDiskReplacement.
    const auto it = destinationProfiles_.find(track);
    if (!core || it == destinationProfiles_.end() || !it->second.identity || replacementCommitInFlight_) return;
    setReplacementCommitInFlight(true);
    // The lambda captures nothing on purpose: it is a temporary that dies at the end of this
    // statement, and captures would die with it. Parameters are copied into the coroutine frame
    // and live until the coroutine ends.
    [](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine, MediaTrack track, std::string oldVolumeUUID,
       DestinationProfile profile) -> QCoro::Task<> {
        ArchiveVolumeReplacementResult result;
        try {
            auto replace = onWorker(model->pools(), [engine, track, oldVolumeUUID, profile] {
                return engine->replaceArchiveVolume(track, oldVolumeUUID, profile, true, true);
            });
            result = co_await std::move(replace);
        } catch (...) {
            // Nothing was replaced, so the reloads are skipped, and the pending change and the
            // chosen source volume stay for another try.
            if (!model) co_return;
            const std::string text = errorDescription(std::current_exception());
            model->setErrorMessage("Замена диска не применена: " + text);
            model->setActivity("Замена диска не применена", text, std::nullopt, true);
            model->setReplacementCommitInFlight(false);
            co_return;
        }
        if (!model) co_return;
        // Committed: a failing reload below skips only itself and is reported as such.
        model->setLastReplacementResult(result);
        clearPendingRetargetOf(*model, track);
        model->setReplacementSourceVolumeUUID(std::nullopt);
        try {
            auto replacedCall = onWorker(model->pools(), [engine] { return engine->loadDiskReplacedVolumeUUIDs(); });
            auto replaced = co_await std::move(replacedCall);
            if (model) model->setReplacedVolumeUUIDs(std::move(replaced));
        } catch (...) {
            // the set keeps its value
        }
        if (!model) co_return;
        std::optional<std::string> reloadFailure;
        // Wrapped so that a failed queue refresh does not keep the disks from being reloaded. The
        // `[&]` lambdas refer to this coroutine's frame, which stays alive because each task is
        // awaited right here.
        auto refresh = rememberFailure([&] { return model->refreshQueue(true, false); }, reloadFailure);
        co_await std::move(refresh);
        if (!model) co_return;
        auto disks = rememberFailure([&] { return reloadDisksAfterReplacement(model, engine); }, reloadFailure);
        co_await std::move(disks);
        if (!model) co_return;
        std::vector<ProjectArchiveLocation> locations;
        try {
            auto call = onWorker(model->pools(), [engine] { return engine->loadDiskProjectArchiveLocations(); });
            locations = co_await std::move(call);
        } catch (...) {
            // A failed read empties the shown list, whereas the set of replaced volumes above
            // keeps its value. This failure is not counted in `reloadFailure`.
            locations.clear();
        }
        if (!model) co_return;
        model->setProjectArchiveLocations(std::move(locations));
        std::vector<ProjectRename> renames;
        try {
            auto call =
                onWorker(model->pools(), [engine] { return engine->loadProjectRenames(kReplacementProjectRenames); });
            renames = co_await std::move(call);
        } catch (...) {
            renames.clear();
        }
        if (!model) co_return;
        model->setProjectRenames(std::move(renames));
        // This wording is used when the old volume is not in the list, which the disk reload above
        // may just have refreshed.
        std::string oldName = "прежний диск";
        for (const auto& volume : model->archiveVolumes())
            if (volume.volumeUUID == oldVolumeUUID) {
                oldName = volumeDisplayTitle(volume.stickerNumber, volume.displayName);
                break;
            }
        const std::string title = profile.displayTitle();
        model->setActivity("Диск заменён: теперь основной — «" + title + "»",
                           "Проектов перенесено: " + std::to_string(result.migratedJobIDs.size()) +
                               ". Уже на новом диске: " + std::to_string(result.verifiedOnNewVolumeFiles) +
                               " файлов. Докачается из Dropbox: " + std::to_string(result.redownloadFiles) + ". «" +
                               oldName + "» отправлен в архив дисков.",
                           1.0, true);
        model->setLastTransferMessage("Замена принята. Докачаем недостающее на «" + title + "».");
        // Set only when the queue or disk reload failed; the text makes clear that the replacement
        // itself stands.
        if (reloadFailure) model->setErrorMessage("Замена диска применена, но экран не обновился: " + *reloadFailure);
        const auto& continuous = model->continuousQueueByTrack();
        // A track already in continuous mode goes on by itself. If its entry is missing or false,
        // the track is noted and the user is asked to confirm first.
        if (const auto mode = continuous.find(track); mode != continuous.end() && mode->second) {
            model->continueTrack(track);
        } else {
            model->setPendingPlaybackTrack(track);
            model->setShowContinuousQueueConfirmation(true);
        }
        // Cleared last, so no second replacement can start while the reloads of this one are still
        // running.
        model->setReplacementCommitInFlight(false);
    }(QPointer<AppModel>(this), core, track, oldVolumeUUID, it->second);  // fire-and-forget
}

// Works from the pending change, which supplies both the old UUID and the new profile. Unlike
// applyDiskReplacement it does not continue the track or ask for confirmation, so the queue is not
// started from here.
void AppModel::commitDiskReplacement() {
    runPendingRetargetAction(
        &AppModel::replacementCommitInFlight, &AppModel::setReplacementCommitInFlight,
        [](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine,
           PendingDestinationRetarget pending) -> QCoro::Task<> {
            ArchiveVolumeReplacementResult result;
            try {
                auto replace = onWorker(model->pools(), [engine, pending] {
                    return engine->replaceArchiveVolume(pending.mediaTrack, pending.oldVolumeUUID, pending.newProfile,
                                                        true, false);
                });
                result = co_await std::move(replace);
            } catch (...) {
                // On failure the pending change is kept, so the commit can be repeated.
                if (!model) co_return;
                const std::string text = errorDescription(std::current_exception());
                model->setErrorMessage("Не удалось завершить замену диска: " + text);
                model->setActivity("Замена диска не применена", text, std::nullopt, true);
                model->setReplacementCommitInFlight(false);
                co_return;
            }
            if (!model) co_return;
            // Committed: a failing reload below skips only itself and is reported as such.
            clearPendingRetargetOf(*model, pending.mediaTrack);
            // Holds the first failure of the two reloads; the second still runs if the first one
            // fails.
            std::optional<std::string> reloadFailure;
            auto refresh = rememberFailure([&] { return model->refreshQueue(false, false); }, reloadFailure);
            co_await std::move(refresh);
            if (!model) co_return;
            auto disks = rememberFailure([&] { return reloadDisksAfterReplacement(model, engine); }, reloadFailure);
            co_await std::move(disks);
            if (!model) co_return;
            model->setActivity("Архивный диск заменён безопасно",
                               "На новый UUID перенесено задач: " + std::to_string(result.migratedJobIDs.size()) +
                                   ". Скачаются только файлы, не найденные по точному content hash. Очередь остаётся "
                                   "на паузе.",
                               1.0, true);
            if (reloadFailure)
                model->setErrorMessage("Замена диска применена, но экран не обновился: " + *reloadFailure);
            model->setReplacementCommitInFlight(false);
        });
}

// Does the same store move as retargetQueueToNewDisk, but onto the profile the track is bound to
// now, so it also works without a pending change. Both use the same in-flight flag and therefore
// cannot overlap.
void AppModel::moveNotStartedProjects(MediaTrack track) {
    const auto it = destinationProfiles_.find(track);
    if (!core || it == destinationProfiles_.end() || !it->second.identity || destinationRetargetInFlight_) return;
    setDestinationRetargetInFlight(true);
    [](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine, MediaTrack track,
       DestinationProfile profile) -> QCoro::Task<> {
        DestinationRetargetResult result;
        std::exception_ptr failure;
        try {
            // This also clears a pending change of the same track, since its not-started jobs have
            // now been moved.
            auto retarget = retargetAndRefresh(model, engine, track, profile);
            result = co_await std::move(retarget);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!model) co_return;
        if (failure) {
            model->setErrorMessage("Не удалось перенести проекты: " + errorDescription(failure));
        } else {
            model->setActivity("Не начатые проекты перенесены на «" + profile.displayTitle() + "»",
                               "Перенесено: " + std::to_string(result.affectedJobIDs.size()) +
                                   ". Остались на прежнем диске (уже начаты там): " +
                                   std::to_string(result.blockedJobIDs.size()) + ".",
                               1.0, true);
            // The move does not start any copying; the message tells the user to continue by hand.
            model->setLastTransferMessage("Перенесено проектов: " + std::to_string(result.affectedJobIDs.size()) +
                                          ". Нажмите «Продолжить», чтобы начать копирование.");
        }
        model->setDestinationRetargetInFlight(false);
    }(QPointer<AppModel>(this), core, track, it->second);  // fire-and-forget
}

// ---- Manual volume rename ------------------------------------------------------------------

void AppModel::renameArchiveVolume() {
    // The identity is tested here because it is dereferenced in the call below. Without a pending
    // change there is no new disk to rename.
    if (!core || !pendingDestinationRetarget_ || !pendingDestinationRetarget_->newProfile.identity ||
        volumeRenameInFlight_)
        return;
    setVolumeRenameInFlight(true);
    // The pending change, identity and name are copied into the coroutine, which matters because
    // it replaces the model's pending change itself before it ends.
    renameVolumeAndRebind(QPointer<AppModel>(this), core, *pendingDestinationRetarget_,
                          *pendingDestinationRetarget_->newProfile.identity, replacementVolumeName_,
                          diskWorkStop_.get_token());
}

}  // namespace vandrel
