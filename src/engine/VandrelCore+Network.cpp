// The network monitor and the automatic resume: a track set to resume by itself continues
// when the network returns (also at the monitor's first report after start-up), and the
// catalog sync runs on the same occasion. The two switches that pick the tracks are kept
// in memory and in the database; where a resume is decided the stored ones are read (a
// command-line arm writes them from another process).
#include "engine/VandrelCore.h"

namespace vandrel {

void VandrelCore::startNetworkMonitor() {
    {
        std::lock_guard lock(mutex_);
        if (networkMonitorStarted_) return;
        networkMonitorStarted_ = true;
    }
    // The destructor cancels the monitor before anything else: no report outlives the engine.
    parts_.networkMonitor->start([this](platform::NetworkPathStatus status) { applyNetworkStatus(status); });
}

void VandrelCore::applyNetworkStatus(platform::NetworkPathStatus status) {
    {
        std::lock_guard lock(mutex_);
        if (status != platform::NetworkPathStatus::satisfied) {
            networkAvailable_ = false;
            return;
        }
        const bool wasAvailable = std::exchange(networkAvailable_, true);
        if (wasAvailable) return;
    }
    for (const auto& [track, continuous] : storedAutoResumeTracks())
        startTask([this, track = track, continuous = continuous] { resumeTrack(track, continuous); });
    startTask([this] {
        if (parts_.catalogSync)
            parts_.catalogSync(*this);
        else
            syncCatalog();
    });
}

std::vector<std::pair<MediaTrack, bool>> VandrelCore::storedAutoResumeTracks() noexcept {
    std::vector<std::pair<MediaTrack, bool>> tracks;
    for (MediaTrack track : kAllMediaTracks) {
        try {
            const TrackSettingsSnapshot settings = store_->loadTrackSettings(track);
            adoptTrackSwitches(settings);
            if (settings.autoResumeEnabled) tracks.emplace_back(track, settings.continuousEnabled);
        } catch (...) {
            // Unreadable: this track resumes nothing now.
        }
    }
    return tracks;
}

// Each step runs whether the one before failed or not.
void VandrelCore::resumeTrack(MediaTrack track, bool continuous) {
    releaseMissingDropboxFiles();
    if (parts_.requeueInterruptedJobs) {
        try {
            parts_.requeueInterruptedJobs(*this, track);
        } catch (...) {
        }
    }
    try {
        store_->retargetTrackQueueToProfile(track);
    } catch (...) {
    }
    if (parts_.runQueue) {
        try {
            parts_.runQueue(*this, track, continuous);
        } catch (...) {
            // Refused (the track already runs) or failed: the runner recorded what it had to.
        }
    }
}

void VandrelCore::setAutoResume(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        autoResume_ = enabled;
        trackAutoResume_[MediaTrack::video] = enabled;
    }
    store_->saveAutoResumeEnabled(enabled);
    store_->saveTrackSettings(MediaTrack::video, std::nullopt, enabled, std::nullopt);
}

void VandrelCore::setTrackAutoResume(bool enabled, MediaTrack track) {
    {
        std::lock_guard lock(mutex_);
        trackAutoResume_[track] = enabled;
    }
    store_->saveTrackSettings(track, std::nullopt, enabled, std::nullopt);
    if (track != MediaTrack::video) return;
    {
        std::lock_guard lock(mutex_);
        autoResume_ = enabled;
    }
    store_->saveAutoResumeEnabled(enabled);
}

}  // namespace vandrel
