// The self-test's last phase, the dual-destination checks: the building blocks of the
// two-destination archive — track profiles in the store, the queue's track filter titles,
// the capacity gate at its boundary, the track worker gate, the dual-volume acceptance
// blocks — and the launch-mode classification.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "acceptance/DualVolumeAcceptanceProfileStore.h"
#include "acceptance/DualVolumeRecords.h"
#include "acceptance/SelfTestScenario.h"
#include "destinations/TrackWorkerGate.h"
#include "model/CapacityForecast.h"
#include "model/MediaTrack.h"
#include "support/LaunchSwitches.h"

namespace vandrel::selftest {

namespace {

// Exercises the parts a two-destination archive needs, mostly against the run's own store and
// workspace. runDualDestinationPhase works through profiles and titles, worker slots and the
// dual-volume store, then ends with the launch switch; a failed check throws, so the steps after
// it do not run. It relies on earlier phases: the store must already hold a video profile on
// "self-test-volume", and transferFixtureIdentity must carry the id "id:fixture".
constexpr std::int64_t kOffset = 1'048'576;

DestinationProfile photoProfile(const std::filesystem::path& workspace) {
    const std::string bookmark = "photo-bookmark";
    DestinationProfile profile;
    profile.id = "destination:photo";
    profile.mediaTrack = MediaTrack::photo;
    profile.displayName = "Photo archive";
    profile.identity = DestinationIdentity{"self-test-photo-volume", workspace.string(), (workspace / "Photo").string(),
                                           Bytes(bookmark.begin(), bookmark.end()), "test", 100};
    profile.enabled = true;
    profile.tempOverheadBytes = 10;
    profile.earlyWarningHours = 48;
    return profile;
}

// The first profile of the track decides: a later one on the right volume does not help. A profile
// without an identity, or no profile of the track at all, gives false.
bool firstOfTrackOnVolume(const std::vector<DestinationProfile>& profiles, MediaTrack track, std::string_view volume) {
    for (const DestinationProfile& profile : profiles) {
        if (profile.mediaTrack == track) return profile.identity && profile.identity->volumeUUID == volume;
    }
    return false;
}

void checkProfilesAndTitles(Scenario& scenario) {
    // Makes the folder the photo profile's identity names, so the saved profile points at a real
    // place; a folder that already exists is accepted.
    std::filesystem::create_directories(scenario.file("Photo"));
    scenario.store->saveDestinationProfile(photoProfile(scenario.workspace));
    const std::vector<DestinationProfile> profiles = scenario.store->loadDestinationProfiles();
    // This phase saves just the photo profile, so the second one has to come from an earlier
    // phase.
    scenario.require("two destination profiles", [&] { return profiles.size() == 2; });
    scenario.require("video profile on its volume", [&] {
        return firstOfTrackOnVolume(profiles, MediaTrack::video, "self-test-volume");
    });
    scenario.require("photo profile on its volume", [&] {
        return firstOfTrackOnVolume(profiles, MediaTrack::photo, "self-test-photo-volume");
    });

    std::vector<std::string_view> titles;
    // The order of this list is the order of the expected titles below; change both together.
    for (QueueTrackFilter filter : {QueueTrackFilter::overview, QueueTrackFilter::photo, QueueTrackFilter::video})
        titles.push_back(title(filter));
    scenario.require("track titles", [&] {
        return titles == std::vector<std::string_view>{"Обзор", "Фото", "Видео"};
    });

    // 700 + 100 + 200 is exactly the 1'000 passed to the gate, so this sits on the boundary and
    // must still count as fitting.
    const CapacityGateDecision expected{CapacityGateDecision::Kind::fits, "self-test-capacity", 700, 100, 200, 0, 0};
    scenario.require("capacity gate decision", [&] {
        return capacityGateDecision("self-test-capacity", 700, 1'000, 100, 200) == expected;
    });
}

void checkWorkerGate(Scenario& scenario) {
    using Acquire = decltype(SelfTestOptions::acquireWorker);
    // An empty hook falls back to the gate's own acquire; a hook set by a test decides what the
    // check below sees.
    const Acquire acquire = scenario.options.acquireWorker
                                ? scenario.options.acquireWorker
                                : Acquire([](TrackWorkerGate& gate, MediaTrack track, const std::string& volume,
                                             const CancelToken& cancel) { return gate.acquire(track, volume, cancel); });
    TrackWorkerGate gate;
    // The photo slot is requested while the video slot is still held, and both are released after
    // the check, because activeTracks has to show the two at the same moment.
    TrackWorkerGate::Slot video = acquire(gate, MediaTrack::video, "video-volume", scenario.cancel);
    TrackWorkerGate::Slot photo = acquire(gate, MediaTrack::photo, "photo-volume", scenario.cancel);
    scenario.require("photo and video workers at once", [&] {
        return gate.state().activeTracks == std::set<MediaTrack>{MediaTrack::photo, MediaTrack::video};
    });
    video.release();
    photo.release();
}

void checkDualVolumeBlocks(Scenario& scenario) {
    // Runs between checks, so an error thrown here ends the run without a check name.
    const DualVolumeFixtureRequest request =
        validateDualVolumeFixtureRequest("/Acceptance/SelfTest.CR3", "/Acceptance/SelfTest.MOV", 67'108'864);
    DualVolumeAcceptanceProfileStore profiles(scenario.file("dual-volume-acceptance.sqlite3"));
    // This store has its own database file, apart from scenario.store, and is migrated before its
    // first write.
    profiles.migrate();
    const std::string partial = scenario.file("dual-self-test.partial").string();
    // Chunk 0 is recorded with offset and length both 1'048'576, in the state queued; the last
    // check of this function expects that offset back.
    profiles.recordChunk(scenario.transferFixtureIdentity, partial, 0, kOffset, kOffset, TransferState::queued, 0,
                         std::nullopt);
    scenario.require("fixture request extensions", [&] {
        return request.photoPath.ends_with(".CR3") && request.videoPath.ends_with(".MOV");
    });
    scenario.require("profile store checkpoint", [&] {
        // Reads by the literal id, not through transferFixtureIdentity, so a fixture with another
        // id fails here.
        return profiles.durableOffset("id:fixture", partial) == kOffset;
    });
}

}  // namespace

void runDualDestinationPhase(Scenario& scenario) {
    checkProfilesAndTitles(scenario);
    checkWorkerGate(scenario);
    checkDualVolumeBlocks(scenario);
    scenario.require("acceptance switch is no ordinary launch", [&] {
        // The program name comes first, as in a process's argument list, and the switch follows
        // it.
        return !app::isOrdinaryLaunch({"Vandrel", "--dual-volume-simulated-acceptance"});
    });
}

}  // namespace vandrel::selftest
