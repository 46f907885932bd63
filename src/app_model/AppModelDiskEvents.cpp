// Disks that come and go: the mount and unmount notifications with the continuation of a
// track whose disk came back, the legacy detach check's first step, and the notices of a
// disk known only to the shared catalog or not known at all.
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app_model/AppModel.h"
#include "app_model/ContinuousSleep.h"
#include "support/ByteCountFormat.h"
#include "support/GroupedCount.h"
#include "support/Unicode.h"

namespace vandrel {

using namespace std::chrono_literals;

namespace {

// Pause in runVolumeMounted between the first and the second reading of the mounted volumes;
// requeueing and the reattach check come only after it.
constexpr Duration kMountSettleDelay = 500ms;
constexpr const char* kDismissedUnknownDisksKey = "unknownDiskDismissed";
constexpr const char* kUnknownFilesystemText = "файловая система не определена";

// The volume UUIDs stored as dismissed (texts only).
std::vector<std::string> dismissedUnknownDisks(const platform::KeyValueStore& defaults) {
    // A missing key or a value that is not an array gives an empty list, and items that are not
    // strings are skipped, so a damaged setting dismisses nothing extra and raises no error.
    std::vector<std::string> uuids;
    const auto stored = defaults.value(kDismissedUnknownDisksKey);
    if (!stored || !stored->asArray()) return uuids;
    for (const auto& item : *stored->asArray())
        if (const std::string* text = item.asString()) uuids.push_back(*text);
    return uuids;
}

// What the unknown-disk notice reads of a mounted volume, in one worker call.
struct MountedDiskFacts {
    platform::VolumeResourceValues values;
    bool timeMachine = false;  // "Backups.backupdb" directly under the mount point
};

}  // namespace

// ---- Mount and unmount -------------------------------------------------------------------

QCoro::Task<bool> AppModel::publishMountedVolumeUUIDs() {
    // Pattern of every coroutine here: the model can be destroyed while a worker runs, and the
    // QPointer then turns null. After each co_await it must be tested before any member is
    // touched.
    QPointer<AppModel> self(this);
    auto gateway = acceptanceGateway();  // the engine's volumes, else the system's
    std::set<std::string> uuids;
    try {
        auto read = onWorker(*pools_, [gateway] { return gateway->mountedVolumeUUIDs(); });
        uuids = co_await std::move(read);
    } catch (...) {
        // The result says whether the model is still alive, not whether the read worked. After a
        // failed read callers go on with the set published earlier.
        co_return static_cast<bool>(self);  // the set shown stays
    }
    if (!self) co_return false;
    setMountedVolumeUUIDs(std::move(uuids));
    co_return true;
}

void AppModel::handleVolumeUnmounted() { runVolumeUnmounted(); }  // fire-and-forget

void AppModel::refreshMountedVolumeUUIDs() { publishMountedVolumeUUIDs(); }  // fire-and-forget

QCoro::Task<> AppModel::runVolumeUnmounted() {
    // Order matters: the new set of mounted volumes is published first, because the check of the
    // unknown-disk notice reads it. Only then is the engine told about the detach, and job states
    // are recovered last.
    QPointer<AppModel> self(this);
    auto published = publishMountedVolumeUUIDs();
    if (!co_await std::move(published)) co_return;
    // The notice goes only when its own disk has left; unmounting another volume keeps it. If the
    // read above failed, the old set still decides.
    if (unknownMountedDisk_ && mountedVolumeUUIDs_.count(unknownMountedDisk_->volumeUUID) == 0)
        setUnknownMountedDisk(std::nullopt);
    if (!core) co_return;
    // The local copy keeps one and the same gateway for all steps below, even if core is replaced
    // or the model goes during an await.
    const std::shared_ptr<CoreGateway> engine = core;
    auto ready = engineDatabaseReady(engine);
    if (!co_await std::move(ready)) {
        // False from engineDatabaseReady can also mean that the model is gone, hence the test. In
        // a held event the flag is false for an unmount and true for a mount, and only a mount
        // carries a mount point.
        if (self) heldDiskEvents_.emplace_back(false, std::nullopt);
        co_return;
    }
    try {
        auto detach = onWorker(*pools_, [engine] { return engine->markPhysicalAcceptanceDetached(); });
        auto status = co_await std::move(detach);
        if (!self) co_return;
        setPhysicalAcceptance(std::move(status));
        if (physicalAcceptance_.phase == PhysicalAcceptancePhase::waitingForDisk)
            setActivity("Ждём архивный диск", physicalAcceptance_.message, 0.5, true);
    } catch (...) {
        if (!self) co_return;
        // A failed mark does not end the task: the message is set, and the job states are still
        // recovered below.
        setErrorMessage("Не удалось зафиксировать отключение: " + errorDescription(std::current_exception()));
    }
    auto recover = recoverJobStatesFor(engine, "volume unmounted");
    co_await std::move(recover);
}

QCoro::Task<bool> AppModel::engineDatabaseReady(std::shared_ptr<CoreGateway> engine) {
    // Returns true only if the database reports itself migrated and the model still exists. One
    // false therefore covers three cases: not migrated, the question failed, or the model is gone;
    // callers tell the last apart with their own pointer.
    QPointer<AppModel> self(this);
    bool ready = false;
    try {
        auto ask = onWorker(*pools_, [engine] { return engine->databaseMigrated(); });
        ready = co_await std::move(ask);
    } catch (...) {
        // A database that cannot be asked is not ready.
    }
    co_return self && ready;
}

QCoro::Task<> AppModel::recoverJobStatesFor(std::shared_ptr<CoreGateway> engine, std::string reason) {
    // Engine and reason are taken by value, so they live in the coroutine frame for as long as the
    // worker needs them. The recovery itself still runs to its end when the model goes; only
    // showing the summary is skipped.
    QPointer<AppModel> self(this);
    try {
        auto recover = onWorker(*pools_, [engine, reason] { return engine->recoverJobStates(reason); });
        auto summary = co_await std::move(recover);
        if (self) setRecovery(std::move(summary));
    } catch (...) {
        // The engine reports its own failures inside the summary; nothing else to show.
    }
}

void AppModel::handleVolumeMounted(std::optional<std::string> mountPoint) {
    runVolumeMounted(std::move(mountPoint));  // fire-and-forget
}

QCoro::Task<> AppModel::runVolumeMounted(std::optional<std::string> mountPoint) {
    // Sequence for one mount: publish the volumes, find the UUID, wait, publish again, requeue,
    // reattach check, recover, revalidate, refresh the queue, show notices, continue the tracks.
    // Later steps use the results of earlier ones, above all the UUID, the requeued count and the
    // refreshed queue.
    QPointer<AppModel> self(this);
    auto published = publishMountedVolumeUUIDs();
    // The left side must come first: when the model is gone it is true and core is not read.
    if (!co_await std::move(published) || !core) co_return;
    const std::shared_ptr<CoreGateway> engine = core;
    auto ready = engineDatabaseReady(engine);
    if (!co_await std::move(ready)) {
        if (self) heldDiskEvents_.emplace_back(true, std::move(mountPoint));
        co_return;
    }

    // The volume's UUID: only a volume mounted exactly there counts (a mount point already
    // left again is a plain folder of another volume).
    std::optional<std::string> volumeUUID;
    // Both paths are compared after lexical normalising, so "/Volumes/./A" matches "/Volumes/A".
    // If the disk has already left and the system answers with "/" as the volume path, nothing
    // matches and the UUID stays empty. The requeue, both notices and the continuation are then
    // skipped, while the other steps still run.
    if (mountPoint) {
        try {
            auto read = onWorker(*pools_, [engine, path = *mountPoint] { return engine->volumeResourceValues(path); });
            const auto values = co_await std::move(read);
            if (values.volumePath && std::filesystem::path(*values.volumePath).lexically_normal() ==
                                         std::filesystem::path(*mountPoint).lexically_normal())
                volumeUUID = values.volumeUUID;
        } catch (...) {
            // An unreadable volume has no UUID.
        }
        if (!self) co_return;
    }

    // Ends at once when the model goes, so that the task ends and lets the engine go too.
    auto settle = continuousSleep(timers_, kMountSettleDelay, diskWorkStop_.get_token());
    co_await std::move(settle);  // a cancelled sleep goes on
    if (!self) co_return;
    // Second reading, since volumes may have come or gone during the pause; later steps should see
    // the newer set.
    auto again = publishMountedVolumeUUIDs();
    if (!co_await std::move(again)) co_return;

    // Stays 0 without a UUID or after a failure. The number only shapes the texts in
    // resumeAfterArchiveDiskReturn and does not decide whether a track continues.
    std::int64_t requeued = 0;
    if (volumeUUID) {
        try {
            auto requeue =
                onWorker(*pools_, [engine, uuid = *volumeUUID] { return engine->requeueJobsForReconnectedVolume(uuid); });
            requeued = co_await std::move(requeue);
        } catch (...) {
            requeued = 0;  // not reported
        }
        if (!self) co_return;
    }

    // The reattach check. When it fails, this mount continues no track: the user reads
    // "Автопродолжение заблокировано" and must not see the track copy on regardless.
    bool reattachRefused = false;
    // Runs for every mount that gets this far, even one without a UUID.
    try {
        auto complete = onWorker(*pools_, [engine] { return engine->completePhysicalAcceptance(); });
        auto status = co_await std::move(complete);
        if (!self) co_return;
        setPhysicalAcceptance(std::move(status));
        if (physicalAcceptance_.phase == PhysicalAcceptancePhase::passed)
            setActivity("Проверка переподключения архивного диска пройдена", physicalAcceptance_.message, 1.0, false);
    } catch (...) {
        if (!self) co_return;
        // C++ allows no co_await inside a catch handler, so the flag carries the failure out to
        // the block below, which can await. The exception text must be taken here, while the
        // handler is still active.
        reattachRefused = true;
        const std::string description = errorDescriptionWithCode(std::current_exception());
        setErrorMessage("Автопродолжение заблокировано: " + description);
        setActivity("Подключённый диск не принят", description, std::nullopt, true);
    }
    if (reattachRefused) {  // a refused probe is stored failed: shown so it can be prepared again
        auto stored = publishStoredPhysicalAcceptance(engine);
        co_await std::move(stored);
        if (!self) co_return;
    }

    // Also runs after a refused reattach check; the refusal blocks only the continuation of tracks
    // further down.
    auto recover = recoverJobStatesFor(engine, "volume mounted");
    co_await std::move(recover);
    if (!self) co_return;

    // Revalidation and queue refresh come before the continuation because
    // resumeAfterArchiveDiskReturn counts the jobs in queue(). If the refresh fails, it counts the
    // queue as last loaded.
    auto revalidation = runLightRevalidation();
    co_await std::move(revalidation);
    if (!self) co_return;
    try {
        auto refresh = refreshQueue(false, false);
        co_await std::move(refresh);
    } catch (...) {
        // Dropped: the monitor shows the queue at its next refresh.
    }
    if (!self) co_return;

    // The two notices exclude each other for an unchanged shared catalog: this one needs the disk
    // to be listed there, the next one returns if it is.
    auto known = noticeCatalogKnownDisk(volumeUUID, mountPoint);
    co_await std::move(known);
    if (!self) co_return;
    auto unknown = noticeUnknownMountedDisk(volumeUUID, mountPoint);
    co_await std::move(unknown);
    if (!self) co_return;

    if (core) reloadArchiveDiskCatalog(core);  // its own task; nothing waits for it
    // Continuing needs both an identified volume and a reattach check that did not throw. The
    // reconciliation after this block starts in either case, but not before the continuation has
    // finished its decisions.
    if (volumeUUID && !reattachRefused) {
        auto resume = resumeAfterArchiveDiskReturn(*volumeUUID, requeued);
        co_await std::move(resume);
        if (!self) co_return;
    }
    startMountedVolumeReconciliation();
}

// ---- Continuation after an archive disk returns -------------------------------------------

std::string AppModel::returningDiskName(const std::string& volumeUUID) const {
    // Names are tried in order: the archive volume list, then a destination profile with the same
    // UUID, then a generic wording, so the messages always have something to show.
    const auto& volumes = archiveVolumes();
    const auto volume = std::find_if(volumes.begin(), volumes.end(),
                                     [&](const ArchiveVolumeSnapshot& v) { return v.volumeUUID == volumeUUID; });
    if (volume != volumes.end()) return volumeDisplayTitle(volume->stickerNumber, volume->displayName);
    for (const auto& [track, profile] : destinationProfiles_)
        if (profile.identity && profile.identity->volumeUUID == volumeUUID) return profile.displayTitle();
    return "архивный диск";
}

QCoro::Task<> AppModel::resumeAfterArchiveDiskReturn(std::string volumeUUID, std::int64_t requeuedProjects) {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    const std::shared_ptr<CoreGateway> engine = core;
    // Taken once before the first await; the name in the messages stays the same for both tracks
    // even if the lists change meanwhile.
    const std::string name = returningDiskName(volumeUUID);
    const std::string requeuedLead =
        requeuedProjects < 1 ? "" : "В очередь вернулось проектов: " + std::to_string(requeuedProjects) + ". ";
    // Each track is decided on its own: a continue below ends only the current one, so photo may
    // start while video stays paused.
    for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
        const auto profile = destinationProfiles_.find(track);
        // A track is concerned if the returned disk is its current destination or if any queued
        // binding names it. The second test catches jobs bound to a disk that is no longer the
        // chosen destination.
        bool concerned = profile != destinationProfiles_.end() && profile->second.identity &&
                         profile->second.identity->volumeUUID == volumeUUID;
        if (const auto bindings = queueVolumeBindings_.find(track); bindings != queueVolumeBindings_.end())
            concerned = concerned || std::any_of(bindings->second.begin(), bindings->second.end(),
                                                 [&](const QueueVolumeBinding& b) { return b.volumeUUID == volumeUUID; });
        if (!concerned) continue;
        // Counts the unfinished jobs of the whole track, not only those bound to this disk. A
        // verified job with 10 of 10 selected files is done and left out; one with 8 of 10, or
        // with no files selected, still counts. Jobs skipped for now never count.
        const auto waiting = std::count_if(queue().begin(), queue().end(), [&](const QueueSnapshot& job) {
            if (job.mediaTrack != track || job.state == TransferState::skipped_for_now) return false;
            return !(job.state == TransferState::verified && job.selectedFiles > 0 &&
                     job.selectedFiles == job.verifiedFiles);
        });
        if (waiting == 0) continue;
        // Both conditions are needed to start. Without them the user only gets a notice, and the
        // settings are not even loaded.
        if (!dropboxConnected() || !managerQueueAuthorized()) {
            setActivity("Диск «" + name + "» подключён",
                        "Проектов в очереди: " + std::to_string(waiting) +
                            ". Для запуска нужен подключённый Dropbox и подтверждённый план.",
                        std::nullopt, true);
            continue;
        }
        bool continues = false;
        try {
            auto load = onWorker(*pools_, [engine, track] { return engine->loadTrackSettings(track); });
            const TrackSettingsSnapshot settings = co_await std::move(load);
            if (!self) co_return;
            // A pause beats everything. Otherwise either switch is enough: with paused false,
            // autoResumeEnabled false and autoResume() true the track continues.
            continues = !settings.paused && (settings.autoResumeEnabled || autoResume());
        } catch (...) {
            if (!self) co_return;  // an unreadable setting continues nothing
        }
        if (continues) {
            // The track is already copying, so it is neither announced nor started a second time.
            if (activeTransferTracks().count(track) > 0) continue;
            setActivity("Диск «" + name + "» подключён — продолжаем",
                        requeuedLead + "Копирование продолжается с сохранённой контрольной точки.", std::nullopt,
                        false);
            setLastTransferMessage("Диск «" + name + "» подключён — очередь продолжена автоматически.");
            startQueue(track);
        } else {
            // Reached for a paused track, for one with both switches off, and after a failed
            // settings read. With 2 requeued projects the text begins "В очередь вернулось
            // проектов: 2. "; with 0 that lead is missing.
            setActivity("Диск «" + name + "» подключён",
                        requeuedProjects < 1 ? "Очередь на паузе — нажмите «Продолжить», когда будете готовы."
                                             : requeuedLead + "Очередь на паузе — нажмите «Продолжить».",
                        std::nullopt, true);
        }
    }
}

// ---- The legacy detach check --------------------------------------------------------------

QCoro::Task<> AppModel::preparePhysicalDetachCheck(std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    try {
        auto prepare = onWorker(*pools_, [engine] { return engine->preparePhysicalAcceptance(); });
        auto status = co_await std::move(prepare);
        if (!self) co_return;
        setPhysicalAcceptance(std::move(status));
        // The request to remove the disk appears only after the engine has returned its prepared
        // status; on an exception the handler below tells the user to leave the disk connected.
        setActivity("Контрольная точка готова — извлеките архивный диск", physicalAcceptance_.message, 0.5, true);
    } catch (...) {
        if (!self) co_return;
        const std::string description = errorDescriptionWithCode(std::current_exception());
        setErrorMessage("Проверка отключения не подготовлена: " + description);
        setActivity("Диск пока нельзя извлекать", description, std::nullopt, true);
    }
}

// ---- Disks known to the shared catalog only, and unknown disks ----------------------------

std::string AppModel::catalogKnownDiskDetail(std::int64_t projects) {
    // The three word forms follow Russian number agreement: 1 проект, 3 проекта, 5 проектов.
    return "Узнан по общему каталогу: " + formatGroupedCount(projects) + " " +
           std::string(unicode::pluralRu(projects, "проект", "проекта", "проектов")) +
           ". Файлы на этом компьютере ещё не сверялись — выберите его диском назначения на вкладке «Диски», и сверка "
           "пройдёт сама.";
}

bool AppModel::isKnownArchiveDisk(const std::string& volumeUUID) const {
    const auto& volumes = archiveVolumes();
    return std::any_of(volumes.begin(), volumes.end(),
                       [&](const ArchiveVolumeSnapshot& v) { return v.volumeUUID == volumeUUID; });
}

QCoro::Task<> AppModel::noticeCatalogKnownDisk(std::optional<std::string> volumeUUID,
                                               std::optional<std::string> mountPoint) {
    // A disk already in the archive list needs no adoption, so repeated mounts of it end here.
    if (!core || !volumeUUID || isKnownArchiveDisk(*volumeUUID)) co_return;
    const auto& shared = sharedCatalogVolumes();
    const auto entry = std::find_if(shared.begin(), shared.end(),
                                    [&](const SharedCatalogVolume& v) { return v.volumeUUID == *volumeUUID; });
    if (entry == shared.end()) co_return;
    // Title and project count are copied out before the await, because the entry points into a
    // list that may change while the worker runs. It must not be used after that.
    const std::string title = volumeDisplayTitle(entry->stickerNumber, entry->displayName) + " подключён";
    const auto projects = static_cast<std::int64_t>(entry->projects.size());
    QPointer<AppModel> self(this);
    bool adopted = false;
    try {
        // A missing mount point is passed on as an empty path. The engine and the texts are
        // captured by value, so the worker does not depend on the model.
        auto adopt = onWorker(*pools_, [engine = core, uuid = *volumeUUID, path = mountPoint.value_or("")] {
            return engine->adoptArchiveVolumeFromCatalog(uuid, path);
        });
        adopted = co_await std::move(adopt);
    } catch (...) {
        co_return;  // rolled back; nothing is shown
    }
    // False from the engine means nothing was adopted, and then no notice appears.
    if (!self || !adopted) co_return;
    setActivity(title, catalogKnownDiskDetail(projects), std::nullopt, false);
}

QCoro::Task<> AppModel::noticeUnknownMountedDisk(std::optional<std::string> volumeUUID,
                                                 std::optional<std::string> mountPoint) {
    // The cheap tests on data in memory and in the settings come first; the disk itself is read
    // only if all of them let it through.
    if (!volumeUUID || !mountPoint || isKnownArchiveDisk(*volumeUUID)) co_return;
    const auto& shared = sharedCatalogVolumes();
    if (std::any_of(shared.begin(), shared.end(),
                    [&](const SharedCatalogVolume& v) { return v.volumeUUID == *volumeUUID; }))
        co_return;
    const auto dismissed = dismissedUnknownDisks(*defaults_);
    // Two sources are needed: a dismissal is written later on the writer's thread, and until then
    // only the set in memory knows it. The stored list covers what earlier runs saved.
    if (dismissedUnknownDisks_.count(*volumeUUID) > 0 ||
        std::find(dismissed.begin(), dismissed.end(), *volumeUUID) != dismissed.end())
        co_return;
    QPointer<AppModel> self(this);
    MountedDiskFacts facts;
    try {
        auto read = onWorker(*pools_, [gateway = acceptanceGateway(), path = std::filesystem::path(*mountPoint)] {
            MountedDiskFacts read;
            read.values = gateway->volumeResourceValues(path);
            std::error_code error;
            // The link itself is examined, not its target, so even a dangling link of that name
            // counts. If the check fails for another reason, the flag stays false and the prompt
            // is still possible.
            read.timeMachine = std::filesystem::symlink_status(path / "Backups.backupdb", error).type() !=
                               std::filesystem::file_type::not_found && !error;
            return read;
        });
        facts = co_await std::move(read);
    } catch (...) {
        co_return;  // unreadable values: no prompt
    }
    if (!self) co_return;
    const auto& values = facts.values;
    // An unknown answer counts as not internal, so such a disk can still be asked about.
    if (values.volumeIsInternal.value_or(false)) co_return;
    // Here a missing value works the other way: without a capacity there is no prompt. The limit
    // is inclusive, so a disk of exactly kUnknownDiskMinimumBytes passes.
    if (!values.volumeTotalCapacity || *values.volumeTotalCapacity < kUnknownDiskMinimumBytes) co_return;
    if (facts.timeMachine) co_return;
    // Without a volume name the last part of the mount point is used: "/Volumes/ARCHIVE" gives
    // "ARCHIVE".
    const std::string name = values.volumeName && !values.volumeName->empty()
                                 ? *values.volumeName
                                 : std::filesystem::path(*mountPoint).filename().string();
    const std::string filesystem = values.filesystemType.empty() || values.filesystemType == "unknown"
                                       ? kUnknownFilesystemText
                                       : values.filesystemType;
    // The stored UUID is what runVolumeUnmounted later compares to withdraw the notice, and what
    // dismissUnknownMountedDisk remembers.
    setUnknownMountedDisk(UnknownMountedDisk{*volumeUUID, name, *mountPoint, *values.volumeTotalCapacity, filesystem});
    setActivity("Вставлен диск, которого нет в каталоге",
                "«" + name + "» · " + formatByteCount(*values.volumeTotalCapacity) + " · " + filesystem +
                    ". Откройте «Диски» и скажите, что это за диск. Ничего не изменено.",
                std::nullopt, true);
}

void AppModel::dismissUnknownMountedDisk(bool remember) {
    // Without remember the notice is only hidden, and the next mount of the same disk can bring it
    // back.
    if (remember && unknownMountedDisk_) {
        // A copy is needed: the queued lambda runs later, after the notice holding the original
        // has been cleared below.
        const std::string uuid = unknownMountedDisk_->volumeUUID;
        dismissedUnknownDisks_.insert(uuid);
        // Read and written on the writer's thread, after every write queued before it.
        defaultsWriter_->enqueue([uuid](platform::KeyValueStore& defaults) {
            // The list is read again here rather than taken from the caller, so entries saved by
            // earlier queued writes are kept. The check before adding avoids duplicates when the
            // same disk is dismissed twice.
            auto uuids = dismissedUnknownDisks(defaults);
            if (std::find(uuids.begin(), uuids.end(), uuid) == uuids.end()) uuids.push_back(uuid);
            platform::DefaultsArray array(uuids.begin(), uuids.end());
            defaults.set(kDismissedUnknownDisksKey, std::move(array));
        });
    }
    setUnknownMountedDisk(std::nullopt);
}

}  // namespace vandrel
