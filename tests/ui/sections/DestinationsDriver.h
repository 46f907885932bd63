#pragma once
// DestinationsDriver: what the destinations screen's tests do to a scripted model beyond the
// overview's driver: the tracks' profiles and queue overviews, the pending retarget with its
// flags and the last scan's volume, the duplicate groups and their flag, the retarget read
// back, and the catalog card's disks, folders, check flags, progress, error and drafts.
#include "sections/OverviewDriver.h"

#include <QEventLoop>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace vandrel::test {

class DestinationsDriver : public OverviewDriver {
    Q_OBJECT

public:
    // From now on chooseArchiveDestination waits as the folder panel does: it signals
    // `panelOpened`, then runs an event loop of its own until closePanel.
    Q_INVOKABLE void holdFolderPanel() {
        scripted().whileChoosingFolder = [this] {
            QEventLoop loop;
            connect(this, &DestinationsDriver::panelClosed, &loop, &QEventLoop::quit);
            emit panelOpened();
            loop.exec(QEventLoop::DialogExec);
        };
    }
    Q_INVOKABLE void closePanel() { emit panelClosed(); }
    // {track, uuid (none: no identity), path, enabled (default true)} per profile.
    Q_INVOKABLE void setProfiles(const QVariantList& profiles) {
        app_model_types::ProfilesByTrack map;
        for (const QVariant& value : profiles) {
            const QVariantMap p = value.toMap();
            const auto track = mediaTrackFromRaw(p.value("track").toString().toStdString());
            if (!track) continue;
            DestinationProfile profile = DestinationProfile::makeDefault(*track);
            if (p.contains("uuid")) profile.identity = identity(p);
            profile.enabled = p.value("enabled", true).toBool();
            map[*track] = std::move(profile);
        }
        scripted().setDestinationProfiles(std::move(map));
    }
    // {track, health (raw), free (absent: not measured), reserved, ready, remaining, current}.
    Q_INVOKABLE void setOverviews(const QVariantList& overviews) {
        app_model_types::OverviewsByTrack map;
        for (const QVariant& value : overviews) {
            const QVariantMap o = value.toMap();
            const auto track = mediaTrackFromRaw(o.value("track").toString().toStdString());
            if (!track) continue;
            TrackQueueOverview overview;
            overview.mediaTrack = *track;
            overview.health = destinationHealthFromRaw(o.value("health", "connected").toString().toStdString())
                                  .value_or(DestinationHealth::connected);
            if (o.contains("free")) overview.freeBytes = o.value("free").toLongLong();
            overview.reservedBytes = o.value("reserved", 0).toLongLong();
            overview.readyProjects = o.value("ready", 0).toLongLong();
            overview.remainingProjects = o.value("remaining", 0).toLongLong();
            if (o.contains("current")) overview.currentProject = o.value("current").toString().toStdString();
            map[*track] = std::move(overview);
        }
        scripted().setTrackQueueOverviews(std::move(map));
    }
    // The video track pointed at the volume `uuid` with work left on "OLD".
    Q_INVOKABLE void pointVideoAt(const QString& uuid) {
        DestinationProfile profile = DestinationProfile::makeDefault(MediaTrack::video);
        profile.identity = identity(QVariantMap{{"uuid", uuid}, {"track", "video"}});
        scripted().setPendingDestinationRetarget(PendingDestinationRetarget{MediaTrack::video, "OLD", profile});
        scripted().setReplacementVolumeName("Quorvex Archive Видео");
    }
    Q_INVOKABLE bool retargetPending() const { return scripted().pendingDestinationRetarget().has_value(); }
    Q_INVOKABLE QString volumeName() const { return QString::fromStdString(scripted().replacementVolumeName()); }
    // {retarget, rename, scan, commit}: the flags, absent ones false.
    Q_INVOKABLE void setBoxFlags(const QVariantMap& flags) {
        scripted().setDestinationRetargetInFlight(flags.value("retarget", false).toBool());
        scripted().setVolumeRenameInFlight(flags.value("rename", false).toBool());
        scripted().setLocalArchiveScanRunning(flags.value("scan", false).toBool());
        scripted().setReplacementCommitInFlight(flags.value("commit", false).toBool());
    }
    // The last scan's volume ("" : no summary).
    Q_INVOKABLE void setScannedVolume(const QString& uuid) {
        if (uuid.isEmpty()) {
            scripted().setLocalArchiveLastSummary(std::nullopt);
            return;
        }
        LocalArchiveReconciliationSummary summary;
        summary.volumeUUID = uuid.toStdString();
        scripted().setLocalArchiveLastSummary(summary);
    }
    // `count` groups "Проект N" of two complete mirrors on A and B, then, when `partial`, one
    // group "Частичная" of two mirrors and a partial copy on C.
    Q_INVOKABLE void setDuplicates(int count, bool partial) {
        std::vector<DuplicateFolderGroup> groups;
        for (int i = 1; i <= count; ++i) groups.push_back(group("Проект " + std::to_string(i), {"A", "B"}, false));
        if (partial) groups.push_back(group("Частичная", {"A", "B", "C"}, true));
        scripted().setDuplicateFolderGroups(std::move(groups));
    }
    // One group named `name` of two copies at `pathA` and `pathB`.
    Q_INVOKABLE void setDuplicatePair(const QString& name, const QString& pathA, const QString& pathB) {
        DuplicateFolderGroup g = group(name.toStdString(), {"A", "B"}, false);
        g.copies[0].path = pathA.toStdString();
        g.copies[1].path = pathB.toStdString();
        g.copies[0].coveredByCopy = {{g.copies[1].path, 4}};
        g.copies[1].coveredByCopy = {{g.copies[0].path, 4}};
        scripted().setDuplicateFolderGroups({g});
    }
    Q_INVOKABLE void setResolutionPending(bool pending) { scripted().setDuplicateResolutionPending(pending); }
    Q_INVOKABLE void logDiskCommands() { scripted().logDiskCommands(); }

    // ---- The archive disks' catalog card ----
    // {uuid, name, sticker (absent: none), mount, files} per disk.
    Q_INVOKABLE void setCatalogDisks(const QVariantList& disks) {
        std::vector<ArchiveVolumeSnapshot> volumes;
        for (const QVariant& value : disks) {
            const QVariantMap d = value.toMap();
            ArchiveVolumeSnapshot v;
            v.volumeUUID = d.value("uuid").toString().toStdString();
            v.displayName = d.value("name", "Archive " + d.value("uuid").toString()).toString().toStdString();
            if (d.contains("sticker")) v.stickerNumber = d.value("sticker").toString().toStdString();
            v.mountPath = d.value("mount", "/media/u/" + d.value("uuid").toString()).toString().toStdString();
            v.filesystem = "ext4";
            v.presentFiles = d.value("files", 0).toLongLong();
            volumes.push_back(std::move(v));
        }
        scripted().setArchiveVolumes(std::move(volumes));
    }
    // {name, disk (its uuid and name "Archive <disk>"), sticker, root} per folder.
    Q_INVOKABLE void setCatalogFolders(const QVariantList& folders) {
        std::vector<ArchiveFolderSnapshot> rows;
        for (const QVariant& value : folders) {
            const QVariantMap f = value.toMap();
            ArchiveFolderSnapshot row;
            row.volumeUUID = f.value("disk", "A").toString().toStdString();
            row.volumeDisplayName = "Archive " + row.volumeUUID;
            if (f.contains("sticker")) row.stickerNumber = f.value("sticker").toString().toStdString();
            row.rootPath = f.value("root", "/media/u/" + f.value("disk", "A").toString() + "/RAW video").toString().toStdString();
            row.folderName = f.value("name").toString().toStdString();
            row.fileCount = 2;
            rows.push_back(std::move(row));
        }
        scripted().setArchiveFolders(std::move(rows));
    }
    // {scan, quick}: the two check flags, absent ones false; a full scan gets a task handle.
    Q_INVOKABLE void setCheckFlags(const QVariantMap& flags) {
        scripted().localArchiveScanTask.emplace();
        scripted().setLocalArchiveScanRunning(flags.value("scan", false).toBool());
        scripted().setLocalArchiveQuickCheckRunning(flags.value("quick", false).toBool());
    }
    Q_INVOKABLE void setQuickProgress(double examined, double total, const QString& path) {
        LocalArchiveQuickCheckProgress p;
        p.examinedFiles = static_cast<std::int64_t>(examined);
        p.totalFiles = static_cast<std::int64_t>(total);
        p.currentPath = path.toStdString();
        scripted().setLocalArchiveQuickCheckProgress(p);
    }
    // In the hashing phase.
    Q_INVOKABLE void setScanProgress(double processed, double total, const QString& path) {
        LocalArchiveScanProgress p;
        p.phase = LocalArchiveScanProgress::Phase::hashing;
        p.processedCloudFiles = static_cast<std::int64_t>(processed);
        p.totalCloudFiles = static_cast<std::int64_t>(total);
        p.currentPath = path.toStdString();
        scripted().setLocalArchiveScanProgress(p);
    }
    Q_INVOKABLE void setScanError(const QString& error) {
        scripted().setLocalArchiveScanError(error.isEmpty() ? std::nullopt : std::optional(error.toStdString()));
    }
    Q_INVOKABLE QString stickerDraft(const QString& uuid) const {
        const auto& drafts = scripted().archiveVolumeStickerDrafts();
        const auto it = drafts.find(uuid.toStdString());
        return it == drafts.end() ? QString("(none)") : QString::fromStdString(it->second);
    }

private:
    static DestinationIdentity identity(const QVariantMap& p) {
        DestinationIdentity id;
        id.volumeUUID = p.value("uuid").toString().toStdString();
        id.expectedMountPoint = "/media/u/" + id.volumeUUID;
        id.destinationPath = p.value("path", QString::fromStdString(id.expectedMountPoint + "/RAW " +
                                                                     p.value("track").toString().toStdString()))
                                 .toString()
                                 .toStdString();
        id.filesystem = "ext4";
        return id;
    }
    // Copies on the given disks under "/media/u/<disk>/<name>"; every copy holds every other's
    // files, except that a partial last copy holds 2 of 4 and only it is held whole.
    static DuplicateFolderGroup group(const std::string& name, const std::vector<std::string>& disks, bool partialLast) {
        DuplicateFolderGroup g{name, {}};
        for (const auto& disk : disks) {
            DuplicateFolderCopy c;
            c.path = "/media/u/" + disk + "/" + name;
            c.fileCount = c.hashedFiles = c.coveredByOthers = 4;
            c.totalBytes = 4'000'000;
            g.copies.push_back(std::move(c));
        }
        if (partialLast) {
            auto& last = g.copies.back();
            last.fileCount = last.hashedFiles = last.coveredByOthers = 2;
        }
        for (auto& c : g.copies)
            for (const auto& other : g.copies)
                if (other.path != c.path)
                    c.coveredByCopy[other.path] = std::min(c.fileCount, other.fileCount);
        return g;
    }

signals:
    void panelOpened();
    void panelClosed();
};

} // namespace vandrel::test
