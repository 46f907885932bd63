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
// A last argument "kill-at=<point>:<n>" makes the child kill itself with SIGKILL at the
// n-th time its store reaches the point: "file-commit", a file's savepoint in a verified
// commit (its move and folder sync done, the group's transaction open), or "group-commit",
// the commit of a transaction that verified files (its rows written, not yet durable).
//   archive-child <database> <cloud base URL> <volume UUID> <mount point> <ffprobe> [queue|tracks] [kill-at=…]
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <string>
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

// The kill point, hooked into every connection the store opens.
struct KillPoint {
    static inline bool atCommit = false;  // else at a file's savepoint
    static inline long remaining = 0;
    static inline std::atomic<bool> verifying{false};  // the open transaction verified a file

    static void install(std::string_view spec) {
        const std::size_t colon = spec.find(':');
        atCommit = spec.substr(0, colon) == "group-commit";
        remaining = std::strtol(std::string(spec.substr(colon + 1)).c_str(), nullptr, 10);
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&onOpen));
    }
    static void reached() {
        if (--remaining == 0) ::raise(SIGKILL);
    }
    static int onStatement(unsigned, void*, void* statement, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql != nullptr && std::strncmp(sql, "SAVEPOINT verified_file", 23) == 0) {
            verifying = true;
            if (!atCommit) reached();
        }
        return 0;
    }
    static int onCommit(void*) {
        if (verifying.exchange(false) && atCommit) reached();
        return 0;
    }
    static void onRollback(void*) { verifying = false; }
    static int onOpen(sqlite3* db, const char**, const sqlite3_api_routines*) {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &onStatement, nullptr);
        sqlite3_commit_hook(db, &onCommit, nullptr);
        sqlite3_rollback_hook(db, &onRollback, nullptr);
        return SQLITE_OK;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 6 && std::string_view(argv[argc - 1]).starts_with("kill-at=")) {
        KillPoint::install(std::string_view(argv[argc - 1]).substr(8));
        --argc;
    }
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
