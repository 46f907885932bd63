// The "--self-test" launch mode.
#include "app/SelfTestMode.h"

#include <string>

#include "acceptance/NativeSelfTest.h"
#include "app/RunnerSignals.h"

namespace vandrel::app {

void runSelfTestMode(const RunnerEnvironment& environment) {
    // Ctrl-C and SIGTERM stop the scenario, which removes its workspace: a failed run. The
    // watch lives until the line ends the process.
    const std::unique_ptr<platform::TerminationSignalWatch> signals = watchTerminationSignals();
    bool passed = false;
    try {
        SelfTestOptions options;
        if (signals) options.stop = signals->token();
        passed = runNativeSelfTest(options) && !(signals && signals->signalNumber() != 0);
    } catch (...) {
        passed = false;  // the scenario never throws; anything else is a failed run
    }
    environment.emit(std::string(passed ? kSelfTestPassedLine : kSelfTestFailedLine), passed ? 0 : 1);
}

}  // namespace vandrel::app
