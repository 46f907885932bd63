/*
 * Turns a failed signal set-up into a null watch that callers test before use, and builds the
 * error that keeps the ending signal's number.
 */
#include "app/RunnerSignals.h"

#include <string>

namespace vandrel::app {

std::unique_ptr<platform::TerminationSignalWatch> watchTerminationSignals() {
    try {
        return std::make_unique<platform::TerminationSignalWatch>();
    } catch (...) {
        return nullptr;
    }
}

InterruptedBySignal::InterruptedBySignal(int signal)
    : std::runtime_error("Прервано сигналом " + std::string(platform::terminationSignalName(signal)) + "."),
      signal_(signal) {}

}  // namespace vandrel::app
