#pragma once
// The acceptance runners.
//  --dual-volume-simulated-acceptance <output> ("dual_volume_simulated_acceptance"): the
//    simulated dual-volume scenario on two private ext4 loop volumes (no engine, no live
//    database, no lock); writes the full report at <output> (relative to the working
//    folder) and prints its eleven verdict keys with "output", the file's absolute path.
//    Exit 0 when the report passed, else 2. A missing path: the no-such-file error. Failure
//    report flags: liveQueueDatabaseOpened, oauthTokensIncluded, cloudMutationAvailable.
#include "app/RunnerTable.h"

namespace vandrel::app {

void runDualVolumeSimulatedAcceptance(const RunnerEnvironment& environment, const RunnerInvocation& invocation);

}  // namespace vandrel::app
