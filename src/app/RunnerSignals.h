#pragma once
// Ctrl-C and SIGTERM for the modes that must take away what they made before they end (the
// simulated dual-volume acceptance, the self-test): a watch that turns either signal into
// a stop request, and the error such a run ends with.
#include <memory>
#include <stdexcept>

#include "platform/TerminationSignals.h"

namespace vandrel::app {

// The watch, or none when it cannot be set up (then the signals keep their default action).
std::unique_ptr<platform::TerminationSignalWatch> watchTerminationSignals();

// A run ended by the signal: "Прервано сигналом SIGINT." (or SIGTERM).
class InterruptedBySignal : public std::runtime_error {
public:
    explicit InterruptedBySignal(int signal);
    int signal() const noexcept { return signal_; }

private:
    int signal_;
};

}  // namespace vandrel::app
