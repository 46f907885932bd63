#pragma once
// DestinationsDriver: what the destinations screen's tests do to a scripted model beyond the
// overview's driver: the tracks' profiles and queue overviews, the pending retarget with its
// flags and the last scan's volume, the duplicate groups and their flag, and the retarget
// read back.
#include "sections/OverviewDriver.h"

#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace vandrel::test {

class DestinationsDriver : public OverviewDriver {
    Q_OBJECT

public:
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
};

} // namespace vandrel::test
