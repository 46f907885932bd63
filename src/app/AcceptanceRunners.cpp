#include "app/AcceptanceRunners.h"

#include "acceptance/SimulatedDualVolumeScenario.h"
#include "platform/CocoaFileError.h"

namespace vandrel::app {

namespace {

const RunnerShape kSimulatedShape{
    "dual_volume_simulated_acceptance",
    {},
    {"liveQueueDatabaseOpened", "oauthTokensIncluded", "cloudMutationAvailable"},
};

}  // namespace

void runDualVolumeSimulatedAcceptance(const RunnerEnvironment& environment, const RunnerInvocation& invocation) {
    runRunner(environment, kSimulatedShape, [&] {
        const std::size_t pathAt = invocation.switchPosition + 1;
        if (pathAt >= invocation.arguments.size())
            throw CocoaFileError::withText(CocoaFileError::Code::fileNoSuchFile, "Файл не существует.");
        const std::filesystem::path output = std::filesystem::absolute(invocation.arguments[pathAt]);
        LoopImageVolumes volumes;
        const DualVolumeAcceptanceReport report = runSimulatedDualVolumeScenario(output, volumes);
        RunnerOutcome outcome;
        outcome.report = {
            {"dual_volume_simulated_acceptance", report.result},
            {"isolatedProfileDatabase", report.isolatedProfileDatabase},
            {"liveQueueDatabaseOpened", report.liveQueueDatabaseOpened},
            {"concurrentDistinctVolumes", report.concurrentDistinctVolumeWorkersObserved},
            {"sameVolumeSerialized", report.sameVolumeSerializationVerified},
            {"oneTrackUnmountedOtherContinued", report.oneTrackUnmountedWhileOtherContinued},
            {"capacityBlockedBeforeFirstByte", report.capacityBlockedBeforeFirstByte},
            {"restartRestoredCheckpoint", report.restartRestoredDurableCheckpoint},
            {"oauthTokensIncluded", report.oauthTokensIncluded},
            {"cloudMutationAvailable", report.dropboxMutationAvailable},
            {"output", output.string()},
        };
        outcome.exitCode = report.result == "passed" ? 0 : 2;
        return outcome;
    });
}

}  // namespace vandrel::app
