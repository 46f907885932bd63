// The "--self-test" launch mode.
#include "app/SelfTestMode.h"

#include <string>

#include "acceptance/NativeSelfTest.h"

namespace vandrel::app {

void runSelfTestMode(const RunnerEnvironment& environment) {
    bool passed = false;
    try {
        passed = runNativeSelfTest();
    } catch (...) {
        passed = false;  // the scenario never throws; anything else is a failed run
    }
    environment.emit(std::string(passed ? kSelfTestPassedLine : kSelfTestFailedLine), passed ? 0 : 1);
}

}  // namespace vandrel::app
