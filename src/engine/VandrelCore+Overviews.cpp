// Track overviews and capacity: where each track's archive disk is, whether it is usable,
// how much room is left and what of the queue remains, and whether the queued projects
// fit. The disk is probed here through the volume layer; the figures come from the display
// connection (the read-only one when it exists); the arithmetic is the capacity model's.
// Nothing here writes.
#include <filesystem>
#include <system_error>

#include "engine/VandrelCore.h"
#include "model/CapacityForecast.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

bool existsAt(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// A profile that is enabled and has an identity; nothing otherwise.
const DestinationIdentity* configuredIdentity(const std::optional<DestinationProfile>& profile) {
    if (!profile || !profile->enabled || !profile->identity) return nullptr;
    return &*profile->identity;
}

}  // namespace

std::pair<DestinationHealth, std::optional<std::int64_t>> VandrelCore::probeDestination(
    const std::optional<DestinationProfile>& profile) {
    const DestinationIdentity* identity = configuredIdentity(profile);
    if (!identity) return {DestinationHealth::notConfigured, std::nullopt};
    const fs::path root(identity->destinationPath);
    if (!existsAt(root)) return {DestinationHealth::missing, std::nullopt};
    platform::VolumeResourceValues values;
    try {
        values = volumes().resourceValues(root);
    } catch (...) {
        return {DestinationHealth::missing, std::nullopt};
    }
    if (!values.volumeUUID || *values.volumeUUID != identity->volumeUUID) {
        return {DestinationHealth::wrongVolume, std::nullopt};
    }
    if (!values.volumePath || *values.volumePath != identity->expectedMountPoint) {
        return {DestinationHealth::wrongVolume, std::nullopt};
    }
    if (values.readOnly.value_or(false) || !volumes().isWritable(root)) {
        return {DestinationHealth::readOnly, std::nullopt};
    }
    try {
        return {DestinationHealth::connected, volumes().freeBytes(root)};
    } catch (...) {
        return {DestinationHealth::missing, std::nullopt};
    }
}

std::vector<TrackQueueOverview> VandrelCore::trackOverviews() {
    const std::shared_ptr<SQLiteStore> reader = displayStore();
    std::vector<TrackQueueOverview> overviews;
    for (const MediaTrack track : kAllMediaTracks) {  // photo, then video
        const std::optional<DestinationProfile> profile = reader->loadDestinationProfile(track);
        const auto [health, freeBytes] = probeDestination(profile);
        overviews.push_back(reader->loadTrackQueueOverview(track, health, freeBytes, parts_.clock->now()));
    }
    return overviews;
}

std::optional<CapacityForecast> VandrelCore::capacityForecast(MediaTrack track) {
    const std::shared_ptr<SQLiteStore> reader = displayStore();
    const std::optional<DestinationProfile> profile = reader->loadDestinationProfile(track);
    const DestinationIdentity* identity = configuredIdentity(profile);
    if (!identity || !existsAt(identity->destinationPath)) return std::nullopt;
    const std::int64_t free = volumes().freeBytes(identity->destinationPath);
    const std::vector<ProjectCapacityCandidate> candidates = reader->loadProjectCapacityCandidates(track);
    return vandrel::capacityForecast(candidates, free, profile->tempOverheadBytes, identity->safetyReserveBytes,
                                     identity->volumeUUID, std::nullopt);
}

std::optional<CapacitySuggestion> VandrelCore::capacitySuggestions(MediaTrack track) {
    const std::shared_ptr<SQLiteStore> reader = displayStore();
    const std::optional<DestinationProfile> profile = reader->loadDestinationProfile(track);
    const DestinationIdentity* identity = configuredIdentity(profile);
    if (!identity) return std::nullopt;
    const std::int64_t free = volumes().freeBytes(identity->destinationPath);
    const std::vector<ProjectCapacityCandidate> candidates = reader->loadProjectCapacityCandidates(track);
    return vandrel::capacitySuggestions(candidates, free, profile->tempOverheadBytes, identity->safetyReserveBytes,
                                        identity->volumeUUID);
}

}  // namespace vandrel
