// The frame of the built-in self-test: workspace, store, phase order, the one failure exit
// and the deadline.
#include "acceptance/NativeSelfTest.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "acceptance/SelfTestFixtures.h"
#include "acceptance/SelfTestScenario.h"
#include "support/Codec.h"

namespace vandrel {

namespace selftest {

void Scenario::enterCheck(std::string_view name) {
    checkUnderWay = name;
    if (options.checkReached) options.checkReached(name);
}

void Scenario::concludeCheck(bool held) {
    if (!held || cancel.isCancelled() || options.brokenCheck == checkUnderWay) throw CheckFailed{};
    checkUnderWay.clear();
}

}  // namespace selftest

namespace {

// Grace for the cancelled scenario to unwind after the deadline.
constexpr std::chrono::seconds kUnwindGrace{10};

// The one failure exit: release the store and every double still alive, remove the
// workspace, drop the error (the options' checkFailed hook hears which check it ended), false.
bool abortSelfTest(selftest::Scenario& scenario) {
    if (scenario.options.checkFailed) scenario.options.checkFailed(scenario.checkUnderWay);
    scenario.store.reset();
    scenario.transferFixtureBytes = {};
    removeTemporaryItem(scenario.workspace);
    return false;
}

bool runScenario(const SelfTestOptions& options, const std::filesystem::path& workspace, const CancelToken& cancel) {
    selftest::Scenario scenario{options, workspace, nullptr, cancel, {}, {}, {}, {}};
    try {
        scenario.store = std::make_unique<SQLiteStore>(workspace / kSelfTestDatabaseName, false);
    } catch (...) {
        removeTemporaryItem(workspace);
        return false;
    }
    try {
        selftest::runStoreAndSettingsPhase(scenario);
        selftest::runSourceAndReservationPhase(scenario);
        selftest::runPolicyAndEstimatePhase(scenario);
        selftest::runSettingsReadBackPhase(scenario);
        selftest::runPathCallbackExportPhase(scenario);
        selftest::runAcceptanceAndQueuePhase(scenario);
        selftest::runTransferEnginePhase(scenario);
        selftest::runDualDestinationPhase(scenario);
        scenario.require("end", [] { return true; });
    } catch (...) {
        return abortSelfTest(scenario);
    }
    scenario.store.reset();
    removeTemporaryItem(workspace);
    return true;
}

struct RunState {
    explicit RunState(SelfTestOptions o) : options(std::move(o)) {}
    const SelfTestOptions options;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool verdict = false;
};

}  // namespace

std::filesystem::path selfTestTemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    if (folder != nullptr && *folder != '\0') return folder;
    return "/tmp";
}

bool runNativeSelfTest() { return runNativeSelfTest(SelfTestOptions{}); }

bool runNativeSelfTest(const SelfTestOptions& options) {
    const std::filesystem::path workspace = options.temporaryFolder.value_or(selfTestTemporaryFolder()) /
                                            (std::string(kSelfTestFolderPrefix) + uuidString());
    // A temporary folder that does not exist yet is made (with the folders above it); the
    // workspace itself: mkdir never takes over an existing name, and a failure leaves
    // nothing to remove.
    std::error_code folderError;
    std::filesystem::create_directories(workspace.parent_path(), folderError);
    if (folderError || ::mkdir(workspace.c_str(), 0700) != 0) return false;
    if (options.workspaceCreated) options.workspaceCreated(workspace);

    auto state = std::make_shared<RunState>(options);
    std::stop_source stop;
    // The caller's stop (Ctrl-C, SIGTERM) ends the run as the deadline does, at once.
    std::optional<std::stop_callback<std::function<void()>>> callerStop;
    if (options.stop.stop_possible())
        callerStop.emplace(options.stop, std::function<void()>([state, stop]() mutable {
                               stop.request_stop();
                               std::lock_guard lock(state->mutex);
                               state->finished.notify_all();
                           }));
    std::thread worker([state, workspace, token = stop.get_token()] {
        const bool verdict = runScenario(state->options, workspace, CancelToken(token));
        std::lock_guard lock(state->mutex);
        state->verdict = verdict;
        state->done = true;
        state->finished.notify_all();
    });

    std::unique_lock lock(state->mutex);
    if (state->finished.wait_for(lock, options.deadline, [&] { return state->done || stop.stop_requested(); }) &&
        state->done) {
        lock.unlock();
        worker.join();
        return state->verdict;
    }
    // A hang, or the caller's stop, is no verdict: cancel the scenario, let it remove its
    // workspace, fail.
    stop.request_stop();
    if (state->finished.wait_for(lock, kUnwindGrace, [&] { return state->done; })) {
        lock.unlock();
        worker.join();
        return false;
    }
    lock.unlock();
    worker.detach();  // stuck in something that cannot be cancelled; it owns only shared state
    removeTemporaryItem(workspace);
    return false;
}

}  // namespace vandrel
