#pragma once
// The frame every command-line runner follows.
//
// A runner performs one operation, builds one report (a JSON object) and hands it with its
// exit code to the environment's sink; in the program the sink prints the line and ends
// the process (emitRunnerReport), in tests it records the line and the runner returns.
//
// Reports: the success report holds the runner's keys, its mode key ("passed" unless the
// runner sets another value) and its success set of fixed flags (always false); exit 0
// unless the runner gives a result-dependent code. The failure report holds exactly the
// mode key "failed", "error" (runnerErrorText) and the failure set of fixed flags; exit 2.
// The first error of any step, the engine's construction included, gives the failure
// report; there are no retries. A success report that cannot be serialised gives the
// failure report for that error.
//
// Engines: a runner with an engine of its own builds it with the environment's factory
// (the live database at its standard place). "Start-up first" runners run the engine's
// start-up (its result ignored) without the network monitor, so nothing resumes or starts
// a transfer; they try the in-flight work lock beside the database for the start-up and,
// while another process holds it, skip the restart reconciliation and the scan recovery
// (that process's work is live). The database is never closed by the runner: the process
// ends inside the sink.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/VandrelCore.h"
#include "support/Json.h"

namespace vandrel::app {

struct RunnerEnvironment {
    // The runner's own engine.
    std::function<std::unique_ptr<VandrelCore>()> makeEngine;
    // Receives the report line (without its line feed) and the exit code. The program's
    // sink never returns.
    std::function<void(const std::string& line, int exitCode)> emit;
    // Whether the cloud client's allowlists hold a route that could change the cloud.
    std::function<bool()> endpointPolicyContainsMutation;

    // The program's environment: VandrelCore() on the live database, writeLineAndExit,
    // DropboxClient::checkReadOnlyEndpointPolicy.
    static RunnerEnvironment live();
};

struct RunnerShape {
    std::string_view modeKey;
    std::vector<std::string_view> successFlags;
    std::vector<std::string_view> failureFlags;
};

// `none` still brings the database to the current schema before the body runs.
enum class EngineStartUp { first, none };

struct RunnerOutcome {
    json report = json::object();  // the runner's own keys (mode key optional: "passed")
    int exitCode = 0;
};

// The failure report of `shape` for `error`.
json failureReport(const RunnerShape& shape, const std::exception_ptr& error);
// Emits the failure report (exit 2).
void emitFailure(const RunnerEnvironment& environment, const RunnerShape& shape, const std::exception_ptr& error);
// Completes `outcome` into the success report and emits it; a serialisation error emits the
// failure report instead.
void emitSuccess(const RunnerEnvironment& environment, const RunnerShape& shape, RunnerOutcome outcome);

// The whole frame of a runner without an engine: `body`'s outcome, or the failure report.
void runRunner(const RunnerEnvironment& environment, const RunnerShape& shape, const std::function<RunnerOutcome()>& body);
// The whole frame of a runner with an engine of its own (see above).
void runWithOwnEngine(const RunnerEnvironment& environment, const RunnerShape& shape, EngineStartUp startUp,
                      const std::function<RunnerOutcome(VandrelCore&)>& body);

// The start-up of a runner's engine: no network monitor; the in-flight work lock tried for
// the start-up (an unusable lock file counts as held elsewhere) and released afterwards.
void startUpForRunner(VandrelCore& core);

}  // namespace vandrel::app
