// The runner frame: engine, start-up, success and failure reports.
#include "app/RunnerFrame.h"

#include "app/RunnerReport.h"
#include "cloud/DropboxClient.h"
#include "engine/InFlightWorkLock.h"

namespace vandrel::app {

RunnerEnvironment RunnerEnvironment::live() {
    RunnerEnvironment environment;
    environment.makeEngine = [] { return std::make_unique<VandrelCore>(); };
    environment.emit = [](const std::string& line, int exitCode) { writeLineAndExit(line, exitCode); };
    environment.endpointPolicyContainsMutation = [] { return DropboxClient::checkReadOnlyEndpointPolicy(); };
    return environment;
}

json failureReport(const RunnerShape& shape, const std::exception_ptr& error) {
    json report = json::object();
    report[std::string(shape.modeKey)] = "failed";
    report["error"] = runnerErrorText(error);
    for (std::string_view flag : shape.failureFlags) report[std::string(flag)] = false;
    return report;
}

void emitFailure(const RunnerEnvironment& environment, const RunnerShape& shape, const std::exception_ptr& error) {
    std::string line;
    try {
        line = runnerReportLine(failureReport(shape, error));
    } catch (...) {
        // Texts and Bools only, made valid UTF-8: cannot fail.
        line = "{}";
    }
    environment.emit(line, 2);
}

void emitSuccess(const RunnerEnvironment& environment, const RunnerShape& shape, RunnerOutcome outcome) {
    json& report = outcome.report;
    const std::string modeKey(shape.modeKey);
    if (!report.contains(modeKey)) report[modeKey] = "passed";
    for (std::string_view flag : shape.successFlags) report[std::string(flag)] = false;
    std::string line;
    try {
        line = runnerReportLine(report);
    } catch (...) {
        emitFailure(environment, shape, std::current_exception());
        return;
    }
    environment.emit(line, outcome.exitCode);
}

void runRunner(const RunnerEnvironment& environment, const RunnerShape& shape,
               const std::function<RunnerOutcome()>& body) {
    RunnerOutcome outcome;
    try {
        outcome = body();
    } catch (...) {
        emitFailure(environment, shape, std::current_exception());
        return;
    }
    emitSuccess(environment, shape, std::move(outcome));
}

void startUpForRunner(VandrelCore& core) {
    std::optional<InFlightWorkLock> lock;
    try {
        lock = InFlightWorkLock::tryAcquire(core.store().databasePath());
    } catch (...) {
        // Unknown: leave whatever may be running alone.
    }
    core.startUp({.startNetworkMonitor = false, .repairInterruptedWork = lock.has_value()});
}

void runWithOwnEngine(const RunnerEnvironment& environment, const RunnerShape& shape, EngineStartUp startUp,
                      const std::function<RunnerOutcome(VandrelCore&)>& body) {
    // The engine outlives the report: the program's sink ends the process while it lives.
    std::unique_ptr<VandrelCore> core;
    RunnerOutcome outcome;
    try {
        core = environment.makeEngine();
        if (startUp == EngineStartUp::first) {
            startUpForRunner(*core);
        } else {
            // No start-up, but a schema all the same: a database no version of the program
            // has opened yet (or an older one) would fail on its first table.
            core->store().migrate();
        }
        outcome = body(*core);
    } catch (...) {
        emitFailure(environment, shape, std::current_exception());
        return;
    }
    emitSuccess(environment, shape, std::move(outcome));
}

}  // namespace vandrel::app
