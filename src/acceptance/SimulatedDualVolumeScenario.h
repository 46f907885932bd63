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
// volumes detached (errors ignored) and R removed without entering a still-mounted file
// system. A failure throws after that clean-up; only a passed report is saved in the
// profile database and written (pretty JSON, sorted keys) to `reportURL`.
//
// The scenario's own failures are DualVolumeAcceptanceError::simulatedInvariant with "test
// volumes missing", "live database selected", "video worker did not stop at a durable
// checkpoint", "video did not reattach" and "report result failed"; every other error
// passes unchanged.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "acceptance/DualVolumeRecords.h"
#include "acceptance/SimulatedSparseVolume.h"
#include "support/Clock.h"

namespace vandrel {

struct SimulatedScenarioOptions {
    // The profile database's folder; absent: R/acceptance-profile (removed with R).
    std::optional<std::filesystem::path> profileDirectory;
    // Where R is made; absent: the system's temporary folder.
    std::optional<std::filesystem::path> temporaryFolder;
    // The transports' and probe workers' waits.
    std::shared_ptr<Clock> clock = Clock::system();
    // Called before each numbered step (tests hold the run at a step this way).
    std::function<void(int step)> beforeStep;
};

DualVolumeAcceptanceReport runSimulatedDualVolumeScenario(const std::filesystem::path& reportURL,
                                                          AcceptanceVolumeFactory& factory,
                                                          const SimulatedScenarioOptions& options = {});

}  // namespace vandrel
