#pragma once
// Ctrl-C (SIGINT) and SIGTERM as a stop request, for the command-line modes that make
// things they must take away again (mounts, loop devices, folders): while a watch lives,
// either signal no longer ends the process but requests its stop; the mode cancels its
// work, cleans up and reports a failure itself.
//
// The handlers only write the signal's number to a pipe (async-signal-safe); a thread of
// the watch reads it and requests the stop. Programs started meanwhile get the default
// actions back (exec resets caught signals). One watch at a time per process; its end
// puts the earlier handlers back.
#include <atomic>
#include <csignal>
#include <stop_token>
#include <thread>

namespace vandrel::platform {

class TerminationSignalWatch {
public:
    // Throws FileSystemError when the pipe cannot be made, std::logic_error when another
    // watch lives.
    TerminationSignalWatch();
    ~TerminationSignalWatch();
    TerminationSignalWatch(const TerminationSignalWatch&) = delete;
    TerminationSignalWatch& operator=(const TerminationSignalWatch&) = delete;

    // Stop requested once either signal came.
    std::stop_token token() const { return stop_.get_token(); }
    // The first signal that came (SIGINT or SIGTERM), 0 while none did.
    int signalNumber() const noexcept { return signal_.load(); }

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
    struct sigaction earlierInterrupt_ {};
    struct sigaction earlierTerminate_ {};
    std::stop_source stop_;
    std::atomic<int> signal_{0};
    std::thread reader_;
};

// "SIGINT", "SIGTERM", else "signal".
const char* terminationSignalName(int signal) noexcept;

}  // namespace vandrel::platform
