#pragma once
// The acceptance runners.
//  --dual-volume-simulated-acceptance <output> ("dual_volume_simulated_acceptance"): the
//    simulated dual-volume scenario on two private ext4 loop volumes (no engine, no live
//    database, no lock); writes the full report at <output> (relative to the working
//    folder) and prints its eleven verdict keys with "output", the file's absolute path.
//    Exit 0 when the report passed, else 2. A missing path: the no-such-file error. Failure
//    report flags: liveQueueDatabaseOpened, oauthTokensIncluded, cloudMutationAvailable.
//    Ctrl-C or SIGTERM stops the scenario, which unmounts, detaches and removes what it
//    made; then the failure report (InterruptedBySignal) and exit 2.
//  --live-acceptance-auto ("live_acceptance_auto"): takes the in-flight work lock of the
//    live database before its engine and keeps it (refused while another process holds it:
//    nothing is opened or downloaded), starts the engine without the network monitor, and
//    runs the live download acceptance of the smallest included file of 8 to 64 MiB
//    (AcceptanceError noSmallFixture when there is none). Prints the AcceptanceReport itself
//    (exit 0 when it passed, else 2; a passed one is stored by the engine). Failure report
//    (liveAcceptanceFailureReport): "error", "domain" and "code" of the error, and
//    cloudMutationAvailable false; exit 2.
#include <exception>

#include "app/RunnerTable.h"
#include "support/Json.h"

namespace vandrel::app {

void runDualVolumeSimulatedAcceptance(const RunnerEnvironment& environment, const RunnerInvocation& invocation);
void runLiveAcceptanceAuto(const RunnerEnvironment& environment, const RunnerInvocation& invocation);

// The five keys of a failed live acceptance: the error's text, and its domain and code as
// errorDomainAndCode gives them (the busy refusal: "Vandrel.LiveAcceptanceBusy" 0; an error
// of no known type: "Vandrel.Error" 1).
json liveAcceptanceFailureReport(const std::exception_ptr& error);

inline constexpr std::string_view kLiveAcceptanceBusyText =
    "Другой процесс Vandrel сейчас работает с архивом — проверка скачивания не запущена.";

}  // namespace vandrel::app
