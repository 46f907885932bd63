// Ctrl-C and SIGTERM while a watch lives: the process goes on, the stop is requested and
// the first signal kept; the earlier handlers come back when the watch ends.
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>

#include "platform/TerminationSignals.h"

namespace vandrel::test {
namespace {

volatile sig_atomic_t earlierHandlerCalls = 0;
void earlierHandler(int) { earlierHandlerCalls = earlierHandlerCalls + 1; }

// Waits until the watch's reader has requested the stop (no time limit of its own: a
// reader that never does is a hang, which the test's timeout reports).
bool stopSeen(const std::stop_token& token) {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::unique_lock lock(mutex);
    changed.wait(lock, token, [] { return false; });
    return token.stop_requested();
}

TEST(TerminationSignalsTest, EitherSignalRequestsTheStopAndTheEarlierHandlersComeBack) {
    for (const int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(platform::terminationSignalName(number));
        struct sigaction earlier {};
        earlier.sa_handler = earlierHandler;
        sigemptyset(&earlier.sa_mask);
        struct sigaction saved {};
        ::sigaction(number, &earlier, &saved);
        earlierHandlerCalls = 0;
        {
            platform::TerminationSignalWatch watch;
            EXPECT_EQ(watch.signalNumber(), 0);
            EXPECT_FALSE(watch.token().stop_requested());
            ::raise(number);
            EXPECT_TRUE(stopSeen(watch.token()));
            EXPECT_EQ(watch.signalNumber(), number);
            ::raise(number == SIGINT ? SIGTERM : SIGINT);  // a second signal: the first is kept
            EXPECT_EQ(watch.signalNumber(), number);
            EXPECT_THROW(platform::TerminationSignalWatch(), std::logic_error);
        }
        EXPECT_EQ(earlierHandlerCalls, 0);
        ::raise(number);  // the earlier handler is back
        EXPECT_EQ(earlierHandlerCalls, 1);
        ::sigaction(number, &saved, nullptr);
    }
}

}  // namespace
}  // namespace vandrel::test
