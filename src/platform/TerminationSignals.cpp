/*
 * Turns SIGINT and SIGTERM into a stop request. The handler passes the signal number through a
 * pipe to a reader thread, which may do what a handler may not: lock, notify and run stop
 * callbacks. The handler reaches the pipe through a file-level descriptor, so the order of setup
 * and teardown matters.
 */
#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/FileSystemError.h"

namespace vandrel::platform {

namespace {

// The write end the handlers write to; -1 while no watch lives.
volatile sig_atomic_t signalWriteEnd = -1;
std::atomic<bool> watchAlive{false};

void onTerminationSignal(int number) {
    // A handler can interrupt code between a failed call and its look at errno, so the value is
    // put back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (signalWriteEnd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(signalWriteEnd, &byte, 1);
    }
    errno = saved;
}

// The byte the watch's end writes to stop its reader (no signal has the number 0).
constexpr unsigned char kQuit = 0;

}  // namespace

TerminationSignalWatch::TerminationSignalWatch() {
    // The throw leaves the flag set, since it belongs to the watch that already lives.
    if (watchAlive.exchange(true)) throw std::logic_error("one termination signal watch at a time");
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        const int error = errno;
        watchAlive = false;
        throw FileSystemError(error, "pipe", "");
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    // Set before the handlers are installed, so the first signal already finds the pipe.
    signalWriteEnd = writeEnd_;
    reader_ = std::thread([this] {
        for (;;) {
            unsigned char byte = kQuit;
            const ssize_t n = ::read(readEnd_, &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || byte == kQuit) return;
            // Only the first signal is kept: SIGINT (2) followed by SIGTERM (15) leaves 2.
            int expected = 0;
            signal_.compare_exchange_strong(expected, byte);
            stop_.request_stop();
        }
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &earlierInterrupt_);
    ::sigaction(SIGTERM, &action, &earlierTerminate_);
}

TerminationSignalWatch::~TerminationSignalWatch() {
    ::sigaction(SIGINT, &earlierInterrupt_, nullptr);
    ::sigaction(SIGTERM, &earlierTerminate_, nullptr);
    // Cleared once the earlier handlers are back and before the descriptor is closed.
    signalWriteEnd = -1;
    const unsigned char quit = kQuit;
    while (::write(writeEnd_, &quit, 1) < 0 && errno == EINTR) {
    }
    // The reader uses this object's members and the read end, so it must finish before either
    // goes.
    reader_.join();
    ::close(readEnd_);
    ::close(writeEnd_);
    watchAlive = false;
}

const char* terminationSignalName(int signal) noexcept {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        default: return "signal";
    }
}

}  // namespace vandrel::platform
