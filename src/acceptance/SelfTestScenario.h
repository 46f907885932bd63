#pragma once
// What the phases of the self-test share: the workspace, its store, the fixture of the
// transfer checks, the run's cancellation and the one way a check fails.
#include <cstdint>
#include <filesystem>
#include <memory>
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

    // Ends the run unless `holds` (or when the options break the check `name`). Also ends
    // it when the run was cancelled.
    void require(bool holds, std::string_view name) const;
    std::filesystem::path file(std::string_view name) const { return workspace / name; }
};

// The phases, in the order the scenario runs them.
void runStoreAndSettingsPhase(Scenario& scenario);     // A
void runSourceAndReservationPhase(Scenario& scenario); // B
void runPolicyAndEstimatePhase(Scenario& scenario);    // C
void runSettingsReadBackPhase(Scenario& scenario);     // D
void runPathCallbackExportPhase(Scenario& scenario);   // E
void runAcceptanceAndQueuePhase(Scenario& scenario);   // F
void runTransferEnginePhase(Scenario& scenario);       // G
void runDualDestinationPhase(Scenario& scenario);      // H

}  // namespace vandrel::selftest
