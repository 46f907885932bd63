#pragma once
// The simulated dual-volume acceptance: on two test volumes from a factory (private ext4
// loop images in the program, folders standing in for volumes in tests) and with
// in-memory fixtures, the real worker gate, pause control and transfer engine show that
// the two tracks run at once on distinct volumes, that one track stops at a durable
// checkpoint and its volume is unmounted while the other finishes, that the checkpoint
// survives a restart and the file resumes from it, that a file one byte too large is
// blocked before its first byte, and that two workers on one volume take turns.
//
// Everything lives in R = <temporary folder>/VandrelDualVolume-<UUID> (mode 0700): the
// images, their mount points and, unless a profile folder is given, the profile database.
// On every way out after R exists the phase-one workers are cancelled and joined, the
// volumes released (the factory's forced detach: a volume still busy, for instance while a
// Ctrl-C meets a file being written, is taken out of the mount table all the same; errors
// ignored) and R removed without entering a still-mounted file system. A failure throws after that clean-up; only a passed report is saved in the
// profile database and written (pretty JSON, sorted keys) to `reportURL`.
//
// A volume counts as attached for that clean-up from the moment the factory is asked to
// attach it (a re-attach that mounts and then throws is detached too).
//
// The scenario's own failures are DualVolumeAcceptanceError::simulatedInvariant with "test
// volumes missing", "live database selected", "video worker did not stop at a durable
// checkpoint" (also for any error but a cancellation that ends the paused video worker),
// "video did not reattach" and "report result failed"; every other error passes unchanged.
// A stop requested through the options ends the run at the next point (or sooner, where
// a worker or transfer waits) with CancelledError, after the clean-up.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "acceptance/DualVolumeRecords.h"
#include "acceptance/SimulatedSparseVolume.h"
#include "support/Clock.h"

namespace vandrel {

// The points of the run, in order, named for what comes next.
enum class ScenarioPoint {
    createVolumes,                 // the photo, then the video test volume made
    checkVolumes,                  // both there, else "test volumes missing"
    checkProfileLocation,          // the profile database not named like the live one
    openProfile,                   // the profile database opened and migrated
    makeFixtures,                  // the in-memory fixtures, transports, journals, engines
    startWorkers,                  // both tracks' workers started on their volumes
    awaitVideoCheckpoint,          // the video track's first durable checkpoint awaited
    readPhotoOffsetBefore,         // the photo's durable offset before the video stops
    pauseVideo,                    // the video track asked to pause
    confirmVideoStopped,           // the video worker ended by the pause at a checkpoint
    detachVideo,                   // the video volume detached
    finishPhoto,                   // the photo worker awaited to its end
    readPhotoOffsetAfter,          // the photo's durable offset after it went on
    checkVideoFinalWhileDetached,  // no video final file while its volume was away
    reattachVideo,                 // the video volume attached again
    reopenProfile,                 // the profile database opened again (a restart)
    readRestoredCheckpoint,        // the video checkpoint read back after the restart
    resumeVideo,                   // the video transfer resumed to its end
    fillPhotoVolume,               // the photo volume full on the fourth attempt
    runSameVolumeWorkers,          // two workers on one volume take turns
    verifyHashes,                  // both final files' content hashes compared
    readConcurrency,               // the concurrency probes read
    buildReport,                   // the report assembled
    decideVerdict,                 // passed or failed decided
    checkVerdict,                  // a failed verdict ends the run
    saveReport,                    // the report saved in the profile database
    writeReport,                   // the report written to its file
};

struct SimulatedScenarioOptions {
    // The profile database's folder; absent: R/acceptance-profile (removed with R).
    std::optional<std::filesystem::path> profileDirectory;
    // Where R is made; absent: the system's temporary folder.
    std::optional<std::filesystem::path> temporaryFolder;
    // The transports' and probe workers' waits.
    std::shared_ptr<Clock> clock = Clock::system();
    // Called before each point of the run (tests hold or steer the run there).
    std::function<void(ScenarioPoint)> beforePoint;
    // Ends the run early (the launch mode's Ctrl-C or SIGTERM).
    std::stop_token stop;
};

DualVolumeAcceptanceReport runSimulatedDualVolumeScenario(const std::filesystem::path& reportURL,
                                                          AcceptanceVolumeFactory& factory,
                                                          const SimulatedScenarioOptions& options = {});

}  // namespace vandrel
