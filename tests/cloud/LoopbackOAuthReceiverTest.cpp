// The loopback receiver of the sign-in redirect: what ends a wait, what is answered and
// how, loopback-only binding, time-out.
#include "cloud/LoopbackOAuthReceiver.h"

#include "cloud/HttpSession.h"
#include "support/LoopbackClient.h"

#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <limits>
#include <stdexcept>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace {

using test::connectTo;
using test::exchange;

// The target goes in exactly as given, so each test controls its escapes and raw bytes. The
// closing blank line marks the end of the headers.
std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// SetUp listens before a test starts a wait. A client can therefore connect even if the thread
// that calls receive() has not run yet.
class LoopbackReceiverTest : public ::testing::Test {
protected:
    // Port 0 asks the system for a free port, so the number to connect to is known only after
    // listen(), through receiver.port().
    LoopbackOAuthReceiver receiver{0};

    void SetUp() override { receiver.listen(); }

    // A deferred call would run only at get(), after the client had already needed an answer, so
    // the launch policy must be async. The returned future also blocks in its destructor until
    // receive() ends, so the thread cannot outlive the fixture's receiver.
    std::future<std::string> wait(double seconds = 10, LoopbackOAuthReceiver::CallbackCheck check = nullptr) {
        return std::async(std::launch::async,
                          [this, seconds, check] { return receiver.receive(seconds, check); });
    }
};

TEST_F(LoopbackReceiverTest, CallbackIsReturnedUnchangedAndAnsweredWithThePage) {
    auto result = wait();
    // The escapes %2B and %20 and the item without a value would each change if the receiver
    // decoded or rebuilt the query.
    const std::string target = "/oauth/callback?code=ab%2Bc-_&state=xyz%20&extra";
    std::string reply = exchange(receiver.port(), get(target));
    EXPECT_EQ(result.get(), "http://127.0.0.1:" + std::to_string(receiver.port()) + target);

    const std::string page = LoopbackOAuthReceiver::replyPage();
    // The length is counted in bytes. The Cyrillic letters of the page take two bytes each in
    // UTF-8, so a count of characters would be too small and cut the page short.
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                         std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    EXPECT_NE(page.find("<h1>Dropbox подключён</h1>"), std::string::npos);
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(page.find("<title>Vandrel</title>"), std::string::npos);
}

// Three spaces stand before the target and two after it, and none of them may end up in the
// returned URL.
TEST_F(LoopbackReceiverTest, ExtraSpacesBeforeTheTargetAreDropped) {
    auto result = wait();
    exchange(receiver.port(), "GET   /oauth/callback?code=1&state=2  HTTP/1.1\r\n\r\n");
    EXPECT_EQ(result.get(), receiver.callbackBase() + "/oauth/callback?code=1&state=2");
}

TEST_F(LoopbackReceiverTest, StrayRequestsAreAnsweredOrDroppedAndTheWaitGoesOn) {
    auto result =
        wait(10, [](const std::string& url) { return url.find("state=good") != std::string::npos; });
    struct Stray {
        const char* name;
        std::string request;
        std::string replyStart; // "" = closed without an answer
    };
    // Several strays carry state=good, which the check would accept. They must therefore fail on
    // their path, method or bytes, and only the state=bad case reaches a refusal by the check.
    const Stray strays[] = {
        {"another path", get("/favicon.ico"), "HTTP/1.1 404 Not Found\r\n"},
        {"the callback path as a prefix", get("/oauth/callbackx?state=good"), "HTTP/1.1 404 Not Found\r\n"},
        {"POST", "POST /oauth/callback?state=good HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 404 Not Found\r\n"},
        {"lower-case get", "get /oauth/callback?state=good HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n"},
        {"refused by the check", get("/oauth/callback?code=1&state=bad"), "HTTP/1.1 400 Bad Request\r\n"},
        {"no target", "GET \r\n\r\n", ""},
        {"not UTF-8", "GET /oauth/callback?state=good\xff HTTP/1.1\r\n\r\n", ""},
        {"no line at all", "\r\n\r\n", ""},
    };
    for (const auto& stray : strays) {
        std::string reply = exchange(receiver.port(), stray.request);
        // An empty replyStart matches any reply here, because both sides are cut to nothing. That
        // is why the next step compares the whole reply with the empty string.
        EXPECT_EQ(reply.substr(0, stray.replyStart.size()), stray.replyStart) << stray.name;
        if (stray.replyStart.empty()) {
            EXPECT_EQ(reply, "") << stray.name;
        }
        // A zero wait only polls. The future would be ready if receive() had returned or thrown,
        // so a time-out shows that the wait is still running.
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << stray.name;
    }
    exchange(receiver.port(), get("/oauth/callback?code=1&state=good"));
    EXPECT_EQ(result.get(), receiver.callbackBase() + "/oauth/callback?code=1&state=good");
}

TEST_F(LoopbackReceiverTest, ListensOnLoopbackOnlyAndStopsListeningWhenTheWaitEnds) {
    auto result = wait();
    // 127.0.0.2 reaches this machine too, but not a socket bound to 127.0.0.1.
    EXPECT_EQ(connectTo("127.0.0.2", receiver.port()), -1);
    // A refused connection means nobody listens at that address, unlike an unreachable one. errno
    // has to be read before another call can overwrite it.
    EXPECT_EQ(errno, ECONNREFUSED);

    exchange(receiver.port(), get("/oauth/callback?code=1&state=2"));
    // get() returns only after receive() has ended, so the connection attempt that follows does
    // not race with the closing of the listener.
    result.get();
    EXPECT_EQ(connectTo("127.0.0.1", receiver.port()), -1) << "a later request finds nobody listening";
}

TEST_F(LoopbackReceiverTest, TimesOutWithoutARequest) {
    auto started = std::chrono::steady_clock::now();
    try {
        receiver.receive(0.2);
        FAIL() << "no time-out";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), urlerror::timedOut);
    }
    auto elapsed = std::chrono::steady_clock::now() - started;
    // The lower bound leaves 10 ms of the 200 ms limit for rounding. The upper bound is wide so
    // that a busy machine does not fail the test.
    EXPECT_GE(elapsed, std::chrono::milliseconds(190));
    EXPECT_LT(elapsed, std::chrono::seconds(3));
}

TEST_F(LoopbackReceiverTest, SilentConnectionDoesNotHoldUpTheCallback) {
    auto result = wait();
    int silent = connectTo("127.0.0.1", receiver.port());
    ASSERT_GE(silent, 0);
    exchange(receiver.port(), get("/oauth/callback?code=1&state=2"));
    // The silent connection stays open throughout. Three seconds is well below the 10 second limit
    // of the wait, so a receiver stuck on that socket is reported here and not mistaken for a slow
    // success.
    EXPECT_EQ(result.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    ::close(silent);
}

// Browsers open idle speculative connections; they must not keep the redirect waiting.
TEST_F(LoopbackReceiverTest, IdleConnectionsDoNotHoldUpTheCallback) {
    auto result = wait();
    std::vector<int> idle;
    for (int i = 0; i < 16; ++i) {
        idle.push_back(connectTo("127.0.0.1", receiver.port()));
        ASSERT_GE(idle.back(), 0);
    }
    const auto started = std::chrono::steady_clock::now();
    std::string reply = exchange(receiver.port(), get("/oauth/callback?code=1&state=2"));
    // The bound exposes a receiver that serves connections in turn: a pause of only 50 ms on each
    // of the 16 idle ones would already add up to 800 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(result.get(), receiver.callbackBase() + "/oauth/callback?code=1&state=2");
    for (int fd : idle)
        ::close(fd);
}

// A connection whose read fails (reset by its peer, with or without part of a request) is
// dropped; the wait goes on, so a stray local connection cannot end the sign-in.
TEST_F(LoopbackReceiverTest, FailedReadDoesNotEndTheWait) {
    auto result = wait();
    // The second text is a valid callback request line without the blank line that ends the
    // headers. Part of a request must not count as the callback.
    for (const std::string sent : {"", "GET /oauth/callback?code=1&state=2 HTTP/1.1\r\n"}) {
        int fd = connectTo("127.0.0.1", receiver.port());
        ASSERT_GE(fd, 0);
        if (!sent.empty())
            ::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the receiver has accepted it
        // Lingering switched on with a time of zero makes close() reset the connection instead of
        // ending it in the normal way.
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd); // RST: the receiver's read fails
        // The receiver needs time to notice the reset. Without this pause the poll below could
        // pass before the failed read had happened.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << sent;
    }
    // The values differ from those in the reset request, so the result shows which of the two
    // ended the wait.
    exchange(receiver.port(), get("/oauth/callback?code=9&state=9"));
    EXPECT_EQ(result.get(), receiver.callbackBase() + "/oauth/callback?code=9&state=9");
}

TEST(LoopbackReceiverTimeLimitTest, NonFiniteTimeLimitIsRefusedAndNothingListens) {
    for (double seconds : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
        LoopbackOAuthReceiver receiver(0);
        EXPECT_THROW(receiver.receive(seconds), std::invalid_argument) << seconds;
        // The port stays 0 until a socket is bound, so this shows that the limit is checked before
        // anything listens.
        EXPECT_EQ(receiver.port(), 0) << "not bound";
    }
    // A negative limit is already over; a huge one is a long wait, not an overflow.
    LoopbackOAuthReceiver receiver(0);
    try {
        receiver.receive(-1);
        ADD_FAILURE() << "no time-out";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), urlerror::timedOut);
    }
    // The same object listens again after a wait that timed out. Doing it before the thread starts
    // makes the port known to the client below.
    receiver.listen();
    // No integer clock type can hold 1e300 seconds, so the limit has to be capped before it is
    // turned into a deadline.
    auto result = std::async(std::launch::async, [&] { return receiver.receive(1e300); });
    exchange(receiver.port(), get("/oauth/callback?n=1"));
    EXPECT_EQ(result.get(), receiver.callbackBase() + "/oauth/callback?n=1");
}

TEST_F(LoopbackReceiverTest, ServesAnotherWaitAfterwards) {
    auto first = wait();
    exchange(receiver.port(), get("/oauth/callback?n=1"));
    // The first wait must be over before listen() is called, since both work on the same receiver
    // and the end of a wait closes its listener.
    first.get();
    receiver.listen(); // the same port again, before the browser is sent there
    auto second = wait();
    exchange(receiver.port(), get("/oauth/callback?n=2"));
    EXPECT_EQ(second.get(), receiver.callbackBase() + "/oauth/callback?n=2");
}

TEST(LoopbackReceiverPortTest, PortInUseIsTheListenerError) {
    LoopbackOAuthReceiver first(0);
    first.listen();
    LoopbackOAuthReceiver second(first.port());
    try {
        // receive() starts listening by itself when listen() was not called, so the failed bind
        // surfaces here as a system_error and not as the UrlError of a time-out.
        second.receive(1);
        FAIL() << "the second receiver listened";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EADDRINUSE);
        // Said in the user's words, with the port.
        EXPECT_EQ(std::string(error.what()), "Порт входа в Dropbox 127.0.0.1:" + std::to_string(first.port()) +
                                                 " занят другой программой (например, вторым открытым окном "
                                                 "Vandrel). Закройте её и повторите вход.");
    }
}

// Without listen() the configured port is reported and no socket is opened, so the test passes
// even while another program holds that port.
TEST(LoopbackReceiverPortTest, DefaultsToTheRedirectPort) {
    LoopbackOAuthReceiver receiver;
    EXPECT_EQ(receiver.port(), 53682);
    EXPECT_EQ(receiver.callbackBase(), "http://127.0.0.1:53682");
}

} // namespace
} // namespace vandrel
