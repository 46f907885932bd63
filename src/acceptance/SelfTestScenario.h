#pragma once
// What the phases of the self-test share: the workspace, its store, the fixture of the
// transfer checks, the run's cancellation and the one way a check fails.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "acceptance/NativeSelfTest.h"
#include "model/TransferContracts.h"
#include "store/SQLiteStore.h"
#include "support/Cancel.h"

namespace vandrel::selftest {

// Thrown by a check that does not hold; the frame drops it like any other error.
struct CheckFailed {};

struct Scenario {
    const SelfTestOptions& options;
    std::filesystem::path workspace;
    std::unique_ptr<SQLiteStore> store;
    CancelToken cancel;

    // The one file of the transfer checks (set up by the first transfer case).
    Bytes transferFixtureBytes;
    RemoteFileIdentity transferFixtureIdentity;
    std::string transferFixtureHash;

    // The check `name`: the options' checkReached hook is told its name, then `holds` is
    // evaluated (an operation the check drives runs there, so its error fails this check).
    // Ends the run unless `holds` returns true, when the options break the check, or when
    // the run was cancelled.
    template <class Condition>
    void require(std::string_view name, Condition&& holds) {
        enterCheck(name);
        concludeCheck(holds());
    }
    std::filesystem::path file(std::string_view name) const { return workspace / name; }

    // The check under way: set when its condition starts, cleared when it held; empty when
    // an operation between checks is under way.
    std::string checkUnderWay;

private:
    void enterCheck(std::string_view name);
    void concludeCheck(bool held);
};

// The phases, in the order the scenario runs them.
void runStoreAndSettingsPhase(Scenario& scenario);
void runSourceAndReservationPhase(Scenario& scenario);
void runPolicyAndEstimatePhase(Scenario& scenario);
void runSettingsReadBackPhase(Scenario& scenario);
void runPathCallbackExportPhase(Scenario& scenario);
void runAcceptanceAndQueuePhase(Scenario& scenario);
void runTransferEnginePhase(Scenario& scenario);
void runDualDestinationPhase(Scenario& scenario);

}  // namespace vandrel::selftest
