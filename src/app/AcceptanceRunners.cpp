#include "app/AcceptanceRunners.h"

#include "acceptance/DownloadAcceptance.h"
#include "acceptance/SimulatedDualVolumeScenario.h"
#include "app/RunnerReport.h"
#include "cloud/KeychainTokenStore.h"
#include "engine/InFlightWorkLock.h"
#include "platform/CocoaFileError.h"
#include "platform/FileSystemError.h"
#include "support/UrlError.h"

namespace vandrel::app {

namespace {

const RunnerShape kSimulatedShape{
    "dual_volume_simulated_acceptance",
    {},
    {"liveQueueDatabaseOpened", "oauthTokensIncluded", "cloudMutationAvailable"},
};

constexpr std::int64_t kSmallestAutoFixture = 8'388'608;
constexpr std::int64_t kLargestAutoFixture = 67'108'864;

// Another process holds the in-flight work lock.
class LiveAcceptanceBusy : public std::runtime_error {
public:
    LiveAcceptanceBusy() : std::runtime_error(std::string(kLiveAcceptanceBusyText)) {}
};

struct DomainAndCode {
    std::string domain;
    int code = 0;
};

// The error in the platform's error form; errors of no known family share one domain.
DomainAndCode domainAndCode(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AcceptanceError& e) {
        return {std::string(e.domain()), e.code()};
    } catch (const FileSystemError& e) {
        return {std::string(e.domain()), e.code()};
    } catch (const CocoaFileError& e) {
        return {std::string(e.domain()), e.codeValue()};
    } catch (const KeychainError& e) {
        return {std::string(e.domain()), e.code()};
    } catch (const UrlError& e) {
        return {"NSURLErrorDomain", e.code()};
    } catch (const LiveAcceptanceBusy&) {
        return {"Vandrel.LiveAcceptanceBusy", 0};
    } catch (...) {
        return {"Vandrel.Error", 1};
    }
}

}  // namespace

void runLiveAcceptanceAuto(const RunnerEnvironment& environment, const RunnerInvocation&) {
    // The lock and the engine outlive the line: the program's sink ends the process.
    std::optional<InFlightWorkLock> lock;
    std::unique_ptr<VandrelCore> core;
    std::string line;
    int exitCode = 2;
    try {
        lock = InFlightWorkLock::tryAcquire(StoreCore::defaultDatabasePath());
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
        const std::exception_ptr error = std::current_exception();
        const DomainAndCode form = domainAndCode(error);
        line = runnerReportLine({{"live_acceptance_auto", "failed"},
                                 {"error", runnerErrorText(error)},
                                 {"domain", form.domain},
                                 {"code", form.code},
                                 {"cloudMutationAvailable", false}});
        exitCode = 2;
    }
    environment.emit(line, exitCode);
}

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
