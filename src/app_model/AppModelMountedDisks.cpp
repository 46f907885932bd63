// Mounted archive disks: following volumes that mount at another path, adopting mounted
// disks whose sticker names their contents, giving them their sticker label as volume name
// and binding them to the tracks their sticker names.
//
// The automatic rename pauses the tracks writing to the disk, waits until they stopped,
// renames the volume (VolumeRenamer through the gateway, on the long-work pool) and waits
// until the volume carries its new name. On Linux a label change moves the mount point only
// for volumes UDisks2 mounts under the media roots, so success is the volume carrying the
// label, at its old or a new mount point; a new one is followed. Writers are resumed
// afterwards, except those the user had paused before the rename asked them to.
#include <algorithm>
#include <chrono>

#include "app_model/AppModel.h"
#include "app_model/ContinuousSleep.h"

namespace vandrel {

namespace {
using namespace std::chrono_literals;

constexpr Duration kRenameStep = 1s;
constexpr int kWriterWaits = 600;
constexpr int kRenameLooks = 30;

constexpr MediaTrack kRenameTracks[] = {MediaTrack::photo, MediaTrack::video};

DiskContent contentOfTrack(MediaTrack track) {
    return track == MediaTrack::photo ? DiskContent::photo : DiskContent::video;
}

bool isWritingState(TransferState state) {
    return state == TransferState::downloading || state == TransferState::verifying ||
           state == TransferState::pause_requested;
}

// A writer still at work: its run goes on, or one of its rows still writes.
bool anyWriterActive(const AppModel& model, const std::vector<MediaTrack>& writers) {
    for (MediaTrack track : writers) {
        if (model.activeTransferTracks().count(track) > 0) return true;
        for (const auto& job : model.queue())
            if (job.mediaTrack == track && isWritingState(job.state)) return true;
    }
    return false;
}
}  // namespace

// ---- Following moved volumes -----------------------------------------------------------

QCoro::Task<> AppModel::republishArchiveVolumes(std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    std::optional<std::vector<ArchiveVolumeSnapshot>> fresh;
    try {
        auto load = onWorker(*pools_, [engine] { return engine->loadKnownArchiveVolumes(); });
        fresh = co_await std::move(load);
    } catch (...) {
        fresh.reset();
    }
    if (!self) co_return;
    syncStickerDrafts(fresh ? std::move(*fresh) : archiveVolumes());
}

QCoro::Task<> AppModel::followMovedArchiveVolumes() {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    auto engine = core;
    bool followed = false;
    const auto volumes = archiveVolumes();
    for (const auto& volume : volumes) {
        std::optional<platform::MountedVolume> mounted;
        bool changed = false;
        try {
            auto look = mountedVolumeOf(volume.volumeUUID);
            mounted = co_await std::move(look);
            if (!self) co_return;
            if (!mounted || mounted->mountPoint == volume.mountPath) continue;
            auto follow = onWorker(*pools_, [engine, uuid = volume.volumeUUID, path = mounted->mountPoint] {
                return engine->followArchiveVolumePath(uuid, path);
            });
            changed = co_await std::move(follow);
        } catch (...) {
            changed = false;  // the walk goes on
        }
        if (!self) co_return;
        if (!changed) continue;
        followed = true;
        appendEventLog(engine, "archive_volume_path_followed",
                       "volume=" + volume.volumeUUID + " " + volume.mountPath + " → " + mounted->mountPoint);
    }
    if (!followed) co_return;
    auto profiles = reloadDestinationProfiles(engine);
    co_await std::move(profiles);
    if (!self) co_return;
    auto republish = republishArchiveVolumes(engine);
    co_await std::move(republish);
}

// ---- Reconciliation --------------------------------------------------------------------

bool AppModel::trackConfirmedByManager(MediaTrack track) const {
    return std::any_of(queue().begin(), queue().end(),
                       [track](const QueueSnapshot& job) { return job.mediaTrack == track; });
}

void AppModel::setDriveWizardOpen(bool open) {
    driveWizardsOpen_ = std::max(0, driveWizardsOpen_ + (open ? 1 : -1));
    if (!open && driveWizardsOpen_ == 0) startMountedVolumeReconciliation();
}

bool AppModel::shouldAssignMountedDisk(MediaTrack track, const std::string& volumeUUID) const {
    // The program never makes a track's first queue confirmation: a disk that comes back
    // is taken up only for a track whose archive the manager has started.
    if (!trackConfirmedByManager(track)) return false;
    const auto found = destinationProfiles().find(track);
    if (found == destinationProfiles().end() || !found->second.identity) return true;
    const DestinationProfile& profile = found->second;
    if (!profile.enabled) return true;
    if (profile.identity->volumeUUID == volumeUUID) {
        using Profile = SourceConfiguration::MediaProfile;
        const Profile leftOut = track == MediaTrack::photo ? Profile::videoRaw : Profile::photoRaw;
        // (The queue holds a job of the track, see above.)
        return sourceConfiguration().mediaProfile == leftOut;
    }
    return mountedVolumeUUIDs().count(profile.identity->volumeUUID) == 0;
}

QCoro::Task<> AppModel::reconcileMountedArchiveDisks(std::set<std::string> mountedVolumeUUIDs) {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    auto engine = core;
    // A disk no longer mounted gets its rename tried again at its next mount.
    std::erase_if(failedAutoRenames_, [&](const std::string& uuid) { return mountedVolumeUUIDs.count(uuid) == 0; });
    auto follow = followMovedArchiveVolumes();
    co_await std::move(follow);
    if (!self) co_return;
    for (const std::string& volumeUUID : mountedVolumeUUIDs) {
        // The manager is setting a disk up in the drive wizard: no disk is adopted, renamed
        // or assigned meanwhile (its closing reconciles again).
        if (driveWizardOpen()) co_return;
        const auto sticker = stickerNumberOfVolume(volumeUUID);
        const auto contents = diskContents(sticker);
        if (contents.empty() || !twoDigitStickerNumber(sticker)) continue;
        const bool known = std::any_of(archiveVolumes().begin(), archiveVolumes().end(),
                                       [&](const ArchiveVolumeSnapshot& v) { return v.volumeUUID == volumeUUID; });
        if (!known) {
            bool adopted = false;
            try {
                auto look = mountedVolumeOf(volumeUUID);
                const auto mounted = co_await std::move(look);
                if (!self) co_return;
                if (mounted) {
                    auto adopt = onWorker(*pools_, [engine, volumeUUID, path = mounted->mountPoint] {
                        return engine->adoptArchiveVolumeFromCatalog(volumeUUID, path);
                    });
                    adopted = co_await std::move(adopt);
                }
            } catch (...) {
                adopted = false;  // dropped silently
            }
            if (!self) co_return;
            if (adopted) {
                auto republish = republishArchiveVolumes(engine);
                co_await std::move(republish);
                if (!self) co_return;
            }
        }
        auto rename = autoRenameTrackVolume(volumeUUID);
        co_await std::move(rename);
        if (!self) co_return;
        for (MediaTrack track : kRenameTracks) {
            if (contents.count(contentOfTrack(track)) == 0 || !shouldAssignMountedDisk(track, volumeUUID)) continue;
            if (driveWizardOpen()) co_return;
            auto assign = assignDiskToTrack(track, volumeUUID, true);
            co_await std::move(assign);
            if (!self) co_return;
        }
    }
}

// ---- Automatic rename ------------------------------------------------------------------

bool AppModel::trackWritesToVolume(MediaTrack track, const std::string& volumeUUID) const {
    const auto found = destinationProfiles().find(track);
    if (found == destinationProfiles().end() || !found->second.identity ||
        found->second.identity->volumeUUID != volumeUUID)
        return false;
    const auto continuous = continuousQueueByTrack().find(track);
    return activeTransferTracks().count(track) > 0 ||
           (continuous != continuousQueueByTrack().end() && continuous->second);
}

QCoro::Task<> AppModel::autoRenameTrackVolume(std::string volumeUUID) {
    if (!core) co_return;
    const auto target = stickerLabel(stickerNumberOfVolume(volumeUUID));
    if (!target || failedAutoRenames_.count(volumeUUID) > 0) co_return;
    // The rename's remount raises a mount event, whose reconciliation comes here again.
    if (!autoRenamesInFlight_.insert(volumeUUID).second) co_return;
    QPointer<AppModel> self(this);
    auto rename = renameTrackVolume(volumeUUID, *target, core);
    co_await std::move(rename);
    if (self) autoRenamesInFlight_.erase(volumeUUID);
}

QCoro::Task<> AppModel::renameTrackVolume(std::string volumeUUID, std::string target,
                                          std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    const std::stop_token stop = diskWorkStop_.get_token();
    auto timers = timers_;
    std::optional<platform::MountedVolume> mounted;
    try {
        auto look = mountedVolumeOf(volumeUUID);
        mounted = co_await std::move(look);
    } catch (...) {
        mounted.reset();
    }
    if (!self || !mounted || mounted->volumeName == target || mounted->readOnly) co_return;
    const std::string oldName = mounted->volumeName;
    const std::string oldPath = mounted->mountPoint;
    std::vector<MediaTrack> writers;
    for (MediaTrack track : kRenameTracks)
        if (trackWritesToVolume(track, volumeUUID)) writers.push_back(track);

    // Writers the user paused stay paused afterwards: their stored settings are read before
    // the rename asks them to pause (a failed read counts as paused).
    std::vector<MediaTrack> toResume;
    for (MediaTrack track : writers) {
        bool pausedByUser = true;
        try {
            auto read = onWorker(*pools_, [engine, track] { return engine->loadTrackSettings(track).paused; });
            pausedByUser = co_await std::move(read);
        } catch (...) {
            pausedByUser = true;
        }
        if (!self) co_return;
        if (!pausedByUser) toResume.push_back(track);
    }
    for (MediaTrack track : writers) {
        setPauseCommandInFlight(true);
        requestDurablePause(true, track, engine);  // fire-and-forget
    }
    setDiskNotice(volumeUUID, "Переименовываем «" + oldName + "» в «" + target + "» — запись на пару минут на паузе…");

    for (int waits = 0; anyWriterActive(*this, writers); ++waits) {
        if (waits == kWriterWaits) {
            failedAutoRenames_.insert(volumeUUID);
            setDiskNotice(volumeUUID,
                          "Не переименовали: запись не встала на паузу за 10 минут. Попробуем при следующем подключении.");
            resumeRenameWriters(toResume, engine);
            co_return;
        }
        auto sleep = continuousSleep(timers, kRenameStep, stop);
        co_await std::move(sleep);  // a stopped sleep counts as done
        if (!self) co_return;
    }

    auto run = onLongWork(*pools_, [engine, oldPath, target]() -> std::string {
        try {
            engine->renameVolume(oldPath, target);
            return {};
        } catch (...) {
            return errorDescription(std::current_exception());
        }
    });
    const std::string renameText = co_await std::move(run);
    if (!self) co_return;

    std::optional<platform::MountedVolume> renamed;
    for (int look = 0; look < kRenameLooks; ++look) {
        try {
            auto again = mountedVolumeOf(volumeUUID);
            renamed = co_await std::move(again);
        } catch (...) {
            renamed.reset();
        }
        if (!self) co_return;
        if (renamed && (renamed->volumeName == target || renamed->mountPoint != oldPath)) break;
        renamed.reset();
        auto sleep = continuousSleep(timers, kRenameStep, stop);
        co_await std::move(sleep);
        if (!self) co_return;
    }
    if (!renamed) {
        failedAutoRenames_.insert(volumeUUID);
        setDiskNotice(volumeUUID, "Не переименовали «" + oldName + "»: " +
                                      (renameText.empty() ? std::string("система не сменила имя") : renameText));
        resumeRenameWriters(toResume, engine);
        co_return;
    }

    try {
        auto follow = onWorker(*pools_, [engine, volumeUUID, path = renamed->mountPoint] {
            return engine->followArchiveVolumePath(volumeUUID, path);
        });
        co_await std::move(follow);
    } catch (...) {
        if (!self) co_return;
        setDiskNotice(volumeUUID, "Диск переименован, но пути в базе не переписались: " +
                                      errorDescription(std::current_exception()));
        resumeRenameWriters(toResume, engine);
        co_return;
    }
    if (!self) co_return;
    auto profiles = reloadDestinationProfiles(engine);
    co_await std::move(profiles);
    if (!self) co_return;
    auto republish = republishArchiveVolumes(engine);
    co_await std::move(republish);
    if (!self) co_return;
    try {
        auto uuids = onWorker(*pools_, [engine] { return engine->mountedVolumeUUIDs(); });
        auto mountedNow = co_await std::move(uuids);
        if (!self) co_return;
        setMountedVolumeUUIDs(std::move(mountedNow));
    } catch (...) {
        if (!self) co_return;  // the set shown stays
    }
    const std::string newName = renamed->volumeName;
    setDiskNotice(volumeUUID, "Диск переименован: «" + oldName + "» → «" + newName + "». Запись продолжается.");
    appendEventLog(engine, "archive_volume_renamed", "volume=" + volumeUUID + " " + oldName + " → " + newName);
    resumeRenameWriters(toResume, engine);
}

void AppModel::resumeRenameWriters(const std::vector<MediaTrack>& writers, std::shared_ptr<CoreGateway> engine) {
    for (MediaTrack track : writers) {
        if (activeTransferTracks().count(track) > 0) continue;
        setPauseCommandInFlight(true);
        resumeTrackRun(track, engine, true);  // fire-and-forget
    }
}

}  // namespace vandrel
