#pragma once
// What the drive wizard's tests seed into a scripted model: destinations, mounted disks, the
// pending retarget, the disks a new disk may replace, the check's plan, errors and quick check,
// the comparison's summary and the accepted replacement. QML reaches it as `wizardDriver` and
// works on the model `driver` holds.
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "ScriptedAppModel.h"

namespace vandrel::test {

// The model's destination of `track` with a folder on `volumeUUID` ("" for none chosen).
inline DestinationProfile wizardProfile(MediaTrack track, const std::string& displayName,
                                        const std::string& volumeUUID, const std::string& path) {
    DestinationProfile profile = DestinationProfile::makeDefault(track);
    profile.displayName = displayName;
    if (!volumeUUID.empty()) {
        DestinationIdentity id;
        id.volumeUUID = volumeUUID;
        id.expectedMountPoint = "/media/" + volumeUUID;
        id.destinationPath = path;
        id.filesystem = "ext4";
        profile.identity = id;
    }
    return profile;
}

inline ArchiveVolumeSnapshot wizardVolume(const std::string& volumeUUID, const std::string& name,
                                          std::int64_t presentFiles) {
    ArchiveVolumeSnapshot v;
    v.volumeUUID = volumeUUID;
    v.displayName = name;
    v.mountPath = "/media/" + name;
    v.filesystem = "ext4";
    v.presentFiles = presentFiles;
    return v;
}

class DriveWizardDriver : public QObject {
    Q_OBJECT

public:
    explicit DriveWizardDriver(std::function<ScriptedAppModel*()> model) : model_(std::move(model)) {}

    Q_INVOKABLE void setProfile(const QString& track, const QString& displayName, const QString& volumeUUID,
                                const QString& path) {
        auto profiles = m().destinationProfiles();
        const MediaTrack t = *mediaTrackFromRaw(track.toStdString());
        profiles[t] = wizardProfile(t, displayName.toStdString(), volumeUUID.toStdString(), path.toStdString());
        m().setDestinationProfiles(profiles);
    }
    Q_INVOKABLE void setMounted(const QStringList& uuids) {
        std::set<std::string> out;
        for (const QString& u : uuids) out.insert(u.toStdString());
        m().setMountedVolumeUUIDs(out);
    }
    Q_INVOKABLE void setSelectedTrack(const QString& track) {
        m().setSelectedArchiveTrack(*mediaTrackFromRaw(track.toStdString()));
    }
    // "" clears it.
    Q_INVOKABLE void setPreset(const QString& title) {
        m().setDriveWizardInitialIntent(title.isEmpty() ? std::nullopt : driveIntentFromRaw(title.toStdString()));
    }
    // "" clears it.
    Q_INVOKABLE void setRetarget(const QString& track) {
        if (track.isEmpty()) return m().setPendingDestinationRetarget(std::nullopt);
        PendingDestinationRetarget r;
        r.mediaTrack = *mediaTrackFromRaw(track.toStdString());
        r.oldVolumeUUID = "PREVIOUS";
        m().setPendingDestinationRetarget(r);
    }
    // `count` catalogued disks "DISK-0"… named `prefix` + number, the first with most files.
    Q_INVOKABLE void setVolumes(int count, const QString& prefix) {
        std::vector<ArchiveVolumeSnapshot> volumes;
        for (int i = 0; i < count; ++i) {
            volumes.push_back(wizardVolume("DISK-" + std::to_string(i), prefix.toStdString() + std::to_string(i + 10),
                                           1000 - i));
        }
        m().setArchiveVolumes(volumes);
    }
    // Video jobs bound to a disk (the candidates' queued counts).
    Q_INVOKABLE void setBinding(const QString& volumeUUID, const QString& name, int jobs) {
        QueueVolumeBinding b;
        b.mediaTrack = MediaTrack::video;
        b.volumeUUID = volumeUUID.toStdString();
        b.rootPath = "/media/" + name.toStdString();
        b.volumeDisplayName = name.toStdString();
        b.totalJobs = jobs;
        m().setQueueVolumeBindings({{MediaTrack::video, {b}}});
    }
    // A plan generated `minute` minutes after the epoch; a negative minute clears it.
    Q_INVOKABLE void setPlan(int minute, int projects, int files, double bytes) {
        if (minute < 0) return m().setQueuePreparation(std::nullopt);
        QueuePreparationSummary plan;
        plan.generatedAt = SystemTime{} + std::chrono::minutes(minute);
        plan.eligibleProjects = projects;
        plan.eligibleFiles = files;
        plan.eligibleBytes = static_cast<std::int64_t>(bytes);
        m().setQueuePreparation(plan);
    }
    // "inventory", "plan" or "scan"; "" clears it.
    Q_INVOKABLE void setError(const QString& which, const QString& text) {
        const std::optional<std::string> value =
            text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString());
        if (which == "inventory") m().setInventoryErrorMessage(value);
        else if (which == "plan") m().setQueuePreparationError(value);
        else m().setLocalArchiveScanError(value);
    }
    // A negative count clears it.
    Q_INVOKABLE void setQuickCheck(int matched) {
        if (matched < 0) return m().setLocalArchiveLastQuickCheck(std::nullopt);
        m().setLocalArchiveLastQuickCheck(LocalArchiveQuickCheckSummary{matched * 2, matched, matched});
    }
    // The comparison of `volumeUUID` against `oldVolumeUUID`; "" for the volume clears it.
    Q_INVOKABLE void setSummary(const QString& volumeUUID, const QString& oldVolumeUUID, bool quick,
                                int candidates, int found) {
        m().setReplacementSourceVolumeUUID(oldVolumeUUID.isEmpty() ? std::nullopt
                                                                   : std::optional(oldVolumeUUID.toStdString()));
        if (volumeUUID.isEmpty()) return m().setLocalArchiveLastSummary(std::nullopt);
        LocalArchiveReconciliationSummary s;
        s.volumeUUID = volumeUUID.toStdString();
        s.hashingSkipped = quick;
        s.cloudCandidates = candidates;
        s.probableMatches = quick ? found : 0;
        s.matchedCloudFiles = quick ? 0 : found;
        s.remainingCloudFiles = candidates - found;
        s.probableBytes = found * 1'000'000LL;
        s.matchedBytes = quick ? 0 : found * 1'000'000LL;
        s.scannedFiles = found + 3;
        m().setLocalArchiveLastSummary(s);
    }
    Q_INVOKABLE void setReplacementResult(int migrated, int verified, int redownload) {
        if (migrated < 0) return m().setLastReplacementResult(std::nullopt);
        ArchiveVolumeReplacementResult r;
        r.migratedJobIDs = std::vector<std::string>(static_cast<std::size_t>(migrated), "job");
        r.verifiedOnNewVolumeFiles = verified;
        r.redownloadFiles = redownload;
        m().setLastReplacementResult(r);
    }
    // The model's values the wizard writes.
    Q_INVOKABLE QString selectedTrack() { return QString::fromUtf8(rawValue(m().selectedArchiveTrack()).data()); }
    Q_INVOKABLE bool presetSet() { return m().driveWizardInitialIntent().has_value(); }
    Q_INVOKABLE bool replacementResultSet() { return m().lastReplacementResult().has_value(); }
    Q_INVOKABLE void recordFlags() { m().recordFlags(); }

private:
    ScriptedAppModel& m() { return *model_(); }
    std::function<ScriptedAppModel*()> model_;
};

}  // namespace vandrel::test
