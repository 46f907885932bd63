#pragma once
// Named states of the archive screen seeded into a scripted model: one per stage
// ("connectDropbox" … "blocked") and a few more ("notice", "diskNotes", "waitingForDisk",
// "longNames", "photoFailed"). Every state but "connectDropbox" has a connected cloud, and
// every state but "connectDisk" a mounted video disk "Архив 07" with chosen folders; the
// photo track has no disk. The pending playback and retarget tracks are photo and the wizard's
// intent is set, so the screen's writes show. The flags the screen writes are recorded from
// the end of the seeding on.
#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <string_view>

#include "ScriptedAppModel.h"

namespace vandrel::test {

inline QueueSnapshot archiveJob(std::string id, TransferState state, MediaTrack track = MediaTrack::video) {
    QueueSnapshot job;
    job.id = id;
    job.projectID = "project-" + id;
    job.projectName = "Съёмка " + id;
    job.state = state;
    job.mediaTrack = track;
    job.selectedFiles = 12;
    job.bytesTotal = 48'000'000'000;
    return job;
}

inline QueueVolumeBinding archiveBinding(std::string uuid, std::string name, std::int64_t total,
                                         std::int64_t notStarted, std::int64_t waiting) {
    QueueVolumeBinding b;
    b.mediaTrack = MediaTrack::video;
    b.volumeUUID = std::move(uuid);
    b.rootPath = "/media/" + name;
    b.volumeDisplayName = name;
    b.totalJobs = total;
    b.notStartedJobs = notStarted;
    b.waitingJobs = waiting;
    return b;
}

// The shell's state as the archive screen sees it: `route` (the route's title), `driveWizard`
// and `attentionSheet`, as dynamic properties of a plain object.
inline std::unique_ptr<QObject> shellStandIn() {
    auto shell = std::make_unique<QObject>();
    shell->setProperty("route", QString("Архивирование"));
    shell->setProperty("driveWizard", false);
    shell->setProperty("attentionSheet", false);
    return shell;
}

// False for an unknown name.
inline bool seedArchiveState(ScriptedAppModel& m, std::string_view state) {
    const bool known = state == "connectDropbox" || state == "connectDisk" || state == "chooseFolders" ||
                       state == "needsCheck" || state == "newShoots" || state == "ready" || state == "running" ||
                       state == "pausing" || state == "paused" || state == "needsAttention" || state == "recheck" ||
                       state == "blocked" || state == "notice" || state == "diskNotes" ||
                       state == "waitingForDisk" || state == "longNames" || state == "photoFailed";
    if (!known) return false;
    const bool longNames = state == "longNames";
    std::string diskName = "Архив 07";
    if (longNames) {
        diskName.clear();
        for (int i = 0; i < 30; ++i) diskName += "Очень длинное";
    }
    m.setSelectedArchiveTrack(MediaTrack::video);
    m.setDropboxConnected(state != "connectDropbox");
    if (state != "connectDisk") {
        DestinationIdentity identity;
        identity.volumeUUID = "UUID-07";
        identity.destinationPath = "/media/" + diskName + "/Видеоархив";
        auto profile = DestinationProfile::makeDefault(MediaTrack::video, identity);
        if (longNames) profile.displayName = diskName;
        m.setDestinationProfiles({{MediaTrack::video, profile}});
        m.setMountedVolumeUUIDs({"UUID-07"});
        ArchiveVolumeSnapshot volume;
        volume.volumeUUID = "UUID-07";
        volume.displayName = diskName;
        volume.stickerNumber = "7 video";
        m.setArchiveVolumes({volume});
        TrackQueueOverview overview;
        overview.mediaTrack = MediaTrack::video;
        overview.freeBytes = 3'456'000'000'000;
        overview.remainingBytes = 144'000'000'000;
        m.setTrackQueueOverviews({{MediaTrack::video, overview}});
    }
    // Left from an earlier photo start, move and wizard, so the screen's writes show.
    m.setDriveWizardInitialIntent(DriveIntent::existing);
    m.setPendingPlaybackTrack(MediaTrack::photo);
    m.setRetargetTrack(MediaTrack::photo);
    if (state != "chooseFolders") {
        SourceConfiguration source;
        source.selectedFolders = {{"id:1", "Съёмки", "/Съёмки", "/съёмки"}};
        m.setSourceConfiguration(source);
    }
    m.setManagerQueueAuthorized(true);
    const UnqueuedBacklog candidates{3, 1'234, 56'700'000'000};
    if (state == "newShoots") m.setQueueCandidates({{MediaTrack::video, candidates}});
    if (state == "ready" || state == "longNames") {
        m.setQueue({archiveJob("1", TransferState::queued), archiveJob("2", TransferState::queued),
                    archiveJob("3", TransferState::queued)});
        m.setQueueCandidates({{MediaTrack::video, candidates}});
        m.setQueuePreparation(QueuePreparationSummary{});
    }
    if (state == "running") {
        auto active = archiveJob("1", TransferState::downloading);
        active.currentFile = "A001_C003.mov";
        m.setQueue({active, archiveJob("2", TransferState::queued)});
        m.setQueueCandidates({{MediaTrack::video, candidates}});
    }
    if (state == "pausing") {
        m.setQueue({archiveJob("1", TransferState::pause_requested), archiveJob("2", TransferState::queued)});
        m.setPauseStatusMessage("Пауза запрошена — докачиваю текущую часть… Новые части не начнутся.");
    }
    if (state == "paused") m.setQueue({archiveJob("1", TransferState::paused), archiveJob("2", TransferState::queued)});
    if (state == "needsAttention") {
        auto failed = archiveJob("1", TransferState::failed_needs_attention);
        failed.lastError = "Файл A001_C003.mov изменился в Dropbox после постановки в очередь.";
        m.setQueue({failed, archiveJob("2", TransferState::queued)});
    }
    if (state == "recheck") m.setQueuePreparation(QueuePreparationSummary{});
    if (state == "blocked") {
        m.setInventoryRunning(true);
        m.setActivityTitle("Читаем список файлов в Dropbox");
    }
    if (state == "notice") {
        m.setQueuePreparation(QueuePreparationSummary{});
        m.setInventoryErrorMessage("Dropbox не ответил за 60 секунд.");
        m.setCatalogRestoreMessage("Не удалось восстановить отметки из каталога: база занята");
    }
    if (state == "diskNotes" || state == "waitingForDisk") {
        m.setQueue({archiveJob("1", TransferState::waiting_for_new_disk), archiveJob("2", TransferState::waiting_for_new_disk)});
        m.setQueueVolumeBindings({{MediaTrack::video,
                                   {archiveBinding("UUID-05", "Архив 05", 5, 2, 2),
                                    archiveBinding("UUID-06", "Архив 06", 1, 1, 0)}}});
        if (state == "diskNotes") m.setMountedVolumeUUIDs({"UUID-07", "UUID-06"});
    }
    if (longNames) {
        m.setQueueVolumeBindings({{MediaTrack::video, {archiveBinding("UUID-09", diskName, 4, 1, 0)}}});
    }
    if (state == "photoFailed") {
        m.setQueue({archiveJob("1", TransferState::failed_needs_attention, MediaTrack::photo),
                    archiveJob("2", TransferState::queued)});
    }
    m.clearCalls();
    m.recordFlags();
    return true;
}

}  // namespace vandrel::test
