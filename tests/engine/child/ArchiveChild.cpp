// Archives the video queue of a database as the program does after a launch: start-up,
// the interrupted jobs back in the queue, the pending verifications first, then every queued
// file transferred and verified one after another. The cloud is the fake server at the
// given address; the archive disk is a simulated volume. Prints "started" once start-up
// returned, one line per verified file and "done" at the end; the archive kill test stops
// it at random moments. With "queue" it runs the video queue runner instead (continuous, as
// an armed track runs) and prints "ended" when the runner returns; the cross-process pause
// test pauses the track from outside meanwhile. With "tracks" both tracks are resumed (their
// interrupted jobs go back into the queue) and the queue runner works both tracks at once in continuous mode
// until their queues are done, then prints "done".
//   archive-child <database> <cloud base URL> <volume UUID> <mount point> <ffprobe> [queue|tracks]
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <string_view>

#include "engine/VandrelCore.h"
#include "platform/SecretStore.h"
#include "platform/SimulatedVolumes.h"
#include "support/FakeNetworkPathMonitor.h"

namespace {

using namespace vandrel;

// Prints the outcome; true when the file was verified.
bool report(const PendingTransfer& transfer, const DeferredVerificationOutcome& outcome) {
    const bool verified = outcome.kind() == DeferredVerificationOutcome::Kind::verified;
    std::printf("%s %s %s\n", verified ? "verified" : "not-verified", transfer.file.id.c_str(),
                outcome.reason().c_str());
    std::fflush(stdout);
    return verified;
}

}  // namespace

int main(int argc, char** argv) {
    const bool queueRunner = argc == 7 && std::string_view(argv[6]) == "queue";
    const bool bothTracks = argc == 7 && std::string_view(argv[6]) == "tracks";
    if (argc != 6 && !queueRunner && !bothTracks) {
        std::fprintf(stderr, "usage: %s <database> <cloud> <volume UUID> <mount point> <ffprobe> [queue|tracks]\n",
                     argv[0]);
        return 2;
    }
    try {
        platform::SimulatedVolumes volumes;
        volumes.add({argv[3], argv[4], "", "ext4", false, std::nullopt, {}});
        VandrelCoreParts parts;
        parts.databasePath = argv[1];
        parts.endpoints = DropboxEndpoints::allAt(argv[2]);
        parts.keychain = std::make_shared<KeychainTokenStore>(
            KeychainTokenStore::Options{std::make_shared<platform::MemorySecretStore>()});
        parts.networkMonitor = std::make_shared<test::FakeNetworkPathMonitor>(platform::NetworkPathStatus::satisfied);
        parts.volumes = &volumes;
        parts.ffprobePath = argv[5];
        VandrelCore core(std::move(parts));
        core.startUp();
        std::puts("started");
        std::fflush(stdout);
        core.replaceDropboxToken(
            {"fakeappkey1", "fake-access-token", "refresh", std::nullopt, Clock::system()->now() + std::chrono::hours(24)});
        SQLiteStore& store = core.store();
        if (bothTracks) {
            for (const MediaTrack track : kAllMediaTracks) {
                // The manager resumes the track (it does not resume by itself here): its jobs
                // cut off by the kill go back into the queue.
                core.setTrackPaused(false, track);
                core.setContinuousQueue(true, track);
            }
            auto photo = std::async(std::launch::async, [&core] { core.runQueue(true, MediaTrack::photo); });
            core.runQueue(true, MediaTrack::video);
            photo.get();
            std::puts("done");
            return 0;
        }
        store.resumeAfterRestart(MediaTrack::video);
        if (queueRunner) {
            core.runQueue(/*continuous=*/true, MediaTrack::video);
            std::puts("ended");
            return 0;
        }

        for (const StagedTransfer& staged : store.loadStagedTransfers(MediaTrack::video))
            if (!report(staged.transfer, core.verifyAndCommitStaged(staged))) return 3;
        for (int files = 0; files < 1000; ++files) {
            const std::optional<PendingTransfer> next = store.nextPendingTransfer(MediaTrack::video);
            if (!next) {
                std::puts("done");
                return 0;
            }
            const std::optional<StagedTransfer> staged =
                core.transferWithCheckpoints(*next, core.transferControl(MediaTrack::video), std::nullopt);
            if (staged && !report(*next, core.verifyAndCommitStaged(*staged))) return 3;
        }
        std::fprintf(stderr, "the queue did not end\n");
        return 4;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
}
