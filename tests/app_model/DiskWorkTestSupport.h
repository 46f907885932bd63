#pragma once
// The disk commands' fixture: a model over the real engine behind the scripted gateway, with
// track profiles published as the start-up check would (a scan waits on the GUI thread for
// each progress report, so the long-work pool cannot simply be waited for while a scan runs:
// see runUntil).
#include <algorithm>
#include <thread>

#include "AppModelTestSupport.h"
#include "StoreTestSupport.h"
#include "support/Cancel.h"

namespace vandrel::test {

class DiskWorkTest : public AppModelTest {
protected:
    // Whether a call starting with `prefix` was made; how many calls were exactly `call`.
    static bool called(const std::vector<std::string>& calls, const std::string& prefix) {
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); });
    }
    static std::size_t countOf(const std::vector<std::string>& calls, const std::string& call) {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    // The model's environment over an engine that sees the system's mounted volumes (real
    // volumes on loop devices).
    AppModelEnvironment systemVolumesEnvironment() {
        auto env = environment();
        env.openEngine = [this] {
            auto p = parts();
            p.volumes = &platform::VolumeInfo::system();
            gateway_ = std::make_shared<ScriptedCoreGateway>(std::make_shared<VandrelCore>(p));
            return gateway_;
        };
        return env;
    }
    // The profile stored and published for the track.
    DestinationProfile bindTrack(AppModel& model, MediaTrack track, const std::string& volumeUUID,
                                 const std::string& destinationPath) {
        DestinationProfile profile = testProfile(track, volumeUUID, destinationPath);
        gateway_->saveDestinationProfile(profile);
        auto profiles = model.destinationProfiles();
        profiles[track] = profile;
        model.setDestinationProfiles(std::move(profiles));
        return profile;
    }
    void storePause(MediaTrack track, bool paused) {
        gateway_->core()->store().saveTrackSettings(track, std::nullopt, std::nullopt, paused);
    }
    bool storedPause(MediaTrack track) { return gateway_->core()->store().loadTrackSettings(track).paused; }
    // A scripted scan step that waits for the stop and then ends as stopped.
    static void waitForStop(const CancelToken& cancel) {
        while (!cancel.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        throw CancelledError();
    }
};

}  // namespace vandrel::test
