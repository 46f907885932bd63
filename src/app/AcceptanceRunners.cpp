/*
 * Runs two acceptance checks and turns each result into a report line with an exit code, 0 for
 * passed and 2 otherwise. The live check builds its own failure report and calls the sink itself,
 * while its lock and engine are still alive. The simulated check leaves failures to runRunner: its
 * body either returns a filled outcome or throws. A termination signal reaches the scenario as a
 * stop token and comes back as an exception that carries the signal number.
 */
#include "app/AcceptanceRunners.h"

#include "acceptance/DownloadAcceptance.h"
#include "acceptance/SimulatedDualVolumeScenario.h"
#include "app/RunnerReport.h"
#include "app/RunnerSignals.h"
#include "engine/ErrorDomainAndCode.h"
#include "engine/InFlightWorkLock.h"
#include "platform/CocoaFileError.h"

namespace vandrel::app {

namespace {

const RunnerShape kSimulatedShape{
    "dual_volume_simulated_acceptance",
    {},
    {"liveQueueDatabaseOpened", "oauthTokensIncluded", "cloudMutationAvailable"},
};

constexpr std::int64_t kSmallestAutoFixture = 8'388'608;
// Used twice in the live run: as the upper bound of the file search and as the limit handed to the
// run itself, so both must stay the same value. It is 64 * 1024 * 1024 bytes.
constexpr std::int64_t kLargestAutoFixture = 67'108'864;

// Another process holds the in-flight work lock.
class LiveAcceptanceBusy : public std::runtime_error {
public:
    // A type of its own lets failureDomainAndCode tell this refusal from other runtime errors.
    LiveAcceptanceBusy() : std::runtime_error(std::string(kLiveAcceptanceBusyText)) {}
};

// The error's domain and code; an error of no known type has the generic pair.
ErrorDomainAndCode failureDomainAndCode(const std::exception_ptr& error) {
    // Rethrowing is how the type behind an exception_ptr is found. The empty handler lets other
    // errors fall through to the general mapping, which receives the same pointer.
    try {
        std::rethrow_exception(error);
    } catch (const LiveAcceptanceBusy&) {
        return {"Vandrel.LiveAcceptanceBusy", 0};
    } catch (...) {
    }
    return errorDomainAndCode(error).value_or(ErrorDomainAndCode{"Vandrel.Error", 1});
}

}  // namespace

json liveAcceptanceFailureReport(const std::exception_ptr& error) {
    const ErrorDomainAndCode form = failureDomainAndCode(error);
    return {{"live_acceptance_auto", "failed"},
            {"error", runnerErrorText(error)},
            {"domain", form.domain},
            {"code", form.code},
            {"cloudMutationAvailable", false}};
}

void runLiveAcceptanceAuto(const RunnerEnvironment& environment, const RunnerInvocation&) {
    // The lock and the engine outlive the line: the program's sink ends the process.
    std::optional<InFlightWorkLock> lock;
    // Declared after the lock, so it is destroyed before it if the sink returns: the engine never
    // outlives the lock that covers its work.
    std::unique_ptr<VandrelCore> core;
    std::string line;
    int exitCode = 2;
    try {
        lock = InFlightWorkLock::tryAcquire(StoreCore::defaultDatabasePath());
        // Thrown before makeEngine, so a refused run opens no engine; the handler below turns it
        // into the failure report.
        if (!lock) throw LiveAcceptanceBusy();
        core = environment.makeEngine();
        core->startUp({.startNetworkMonitor = false, .repairInterruptedWork = true});
        const std::optional<std::string> path =
            core->store().findFileDisplayPathBySize(kSmallestAutoFixture, kLargestAutoFixture);
        if (!path) throw AcceptanceError(AcceptanceError::Kind::noSmallFixture);
        const AcceptanceReport report = core->runLiveAcceptanceAtStoredPath(*path, kLargestAutoFixture);
        line = runnerReportLine(json(report));
        exitCode = report.result == "passed" ? 0 : 2;
    } catch (...) {
        line = runnerReportLine(liveAcceptanceFailureReport(std::current_exception()));
        exitCode = 2;
    }
    // Outside the try block, so success and failure share one emit and an exception from the sink
    // cannot lead to a second report.
    environment.emit(line, exitCode);
}

void runDualVolumeSimulatedAcceptance(const RunnerEnvironment& environment, const RunnerInvocation& invocation) {
    // Ctrl-C and SIGTERM end the scenario through its clean-up; the watch lives until the
    // report line ends the process.
    const std::unique_ptr<platform::TerminationSignalWatch> signals = watchTerminationSignals();
    runRunner(environment, kSimulatedShape, [&] {
        const std::size_t pathAt = invocation.switchPosition + 1;
        if (pathAt >= invocation.arguments.size())
            throw CocoaFileError::withText(CocoaFileError::Code::fileNoSuchFile, "Файл не существует.");
        const std::filesystem::path output = std::filesystem::absolute(invocation.arguments[pathAt]);
        LoopImageVolumes volumes;
        SimulatedScenarioOptions options;
        // Without a watch the options keep their default stop token, and the scenario runs without
        // a stop from signals.
        if (signals) options.stop = signals->token();
        DualVolumeAcceptanceReport report;
        try {
            report = runSimulatedDualVolumeScenario(output, volumes, options);
        } catch (...) {
            // Once a signal has arrived, whatever the stopped scenario threw is replaced, so the
            // report names the cause and not a side effect of stopping. After SIGTERM, for
            // example, signalNumber() is 15; 0 means no signal came and the error passes
            // unchanged.
            if (signals && signals->signalNumber() != 0) throw InterruptedBySignal(signals->signalNumber());
            throw;
        }
        RunnerOutcome outcome;
        // Several printed keys differ from the report's field names, as sameVolumeSerialized does
        // from sameVolumeSerializationVerified; renaming a field must not change the printed key.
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
