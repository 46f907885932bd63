// A live dual-volume acceptance in a process of its own, for the tests that kill it midway.
//   vandrel_live_dual_volume_child <cloud URL> <profile file> <photo path> <video path>
//       <photo volume UUID> <photo mount point> <photo folder>
//       <video volume UUID> <video mount point> <video folder>
// Each folder is the test folder of its track on a simulated volume mounted at the mount
// point. Exit 0 when the run passed, 1 otherwise (the error on standard error).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "acceptance/LiveDualVolumeAcceptance.h"
#include "destinations/DestinationCoordinator.h"
#include "platform/SimulatedVolumes.h"

using namespace vandrel;

int main(int argc, char** argv) {
    if (argc != 11) {
        std::fprintf(stderr, "usage: see the source\n");
        return 2;
    }
    try {
        platform::SimulatedVolumes volumes;
        DualVolumeDestinations destinations;
        for (const MediaTrack track : kAllMediaTracks) {
            const int first = track == MediaTrack::photo ? 5 : 8;
            volumes.add({argv[first], argv[first + 1], "", "ext4", false, std::nullopt, {}});
            DestinationIdentity identity =
                DestinationCoordinator(volumes).makeIdentity(argv[first + 2], false).identity;
            identity.safetyReserveBytes = 0;
            destinations.emplace(track, identity);
        }
        LiveDualVolumeParts parts;
        parts.client.endpoints = DropboxEndpoints::allAt(argv[1]);
        parts.volumes = &volumes;
        parts.profileURL = std::filesystem::path(argv[2]);
        const DualVolumeAcceptanceReport report =
            runLiveDualVolumeAcceptance(argv[3], argv[4], 64 * 1'048'576, "fake-access-token", destinations, true, parts);
        return report.result == "passed" ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
