// The loopback receiver of the sign-in redirect: what ends a wait, what is answered and
// how, loopback-only binding, time-out.
#include "cloud/LoopbackOAuthReceiver.h"

#include "cloud/HttpSession.h"

#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vandrel {
namespace {

// Connects to `address`:`port`; -1 with errno set when refused.
int connectTo(const char* address, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &target.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Sends `request` as is and returns everything the receiver answers until it closes.
std::string exchange(int port, const std::string& request) {
    int fd = connectTo("127.0.0.1", port);
    if (fd < 0)
        return "<connect failed>";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return reply;
}

std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

class LoopbackReceiverTest : public ::testing::Test {
protected:
    LoopbackOAuthReceiver receiver{0};

    void SetUp() override { receiver.listen(); }

    std::future<std::string> wait(double seconds = 10, LoopbackOAuthReceiver::CallbackCheck check = nullptr) {
        return std::async(std::launch::async,
                          [this, seconds, check] { return receiver.receive(seconds, check); });
    }
};

TEST_F(LoopbackReceiverTest, CallbackIsReturnedUnchangedAndAnsweredWithThePage) {
    auto result = wait();
    const std::string target = "/oauth/callback?code=ab%2Bc-_&state=xyz%20&extra";
    std::string reply = exchange(receiver.port(), get(target));
    EXPECT_EQ(result.get(), "http://127.0.0.1:" + std::to_string(receiver.port()) + target);

    const std::string page = LoopbackOAuthReceiver::replyPage();
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                         std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    EXPECT_NE(page.find("<h1>Dropbox подключён</h1>"), std::string::npos);
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(page.find("<title>Vandrel</title>"), std::string::npos);
}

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
        EXPECT_EQ(reply.substr(0, stray.replyStart.size()), stray.replyStart) << stray.name;
        if (stray.replyStart.empty()) {
            EXPECT_EQ(reply, "") << stray.name;
        }
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << stray.name;
    }
    exchange(receiver.port(), get("/oauth/callback?code=1&state=good"));
    EXPECT_EQ(result.get(), receiver.callbackBase() + "/oauth/callback?code=1&state=good");
}

TEST_F(LoopbackReceiverTest, ListensOnLoopbackOnlyAndStopsListeningWhenTheWaitEnds) {
    auto result = wait();
    // 127.0.0.2 reaches this machine too, but not a socket bound to 127.0.0.1.
    EXPECT_EQ(connectTo("127.0.0.2", receiver.port()), -1);
    EXPECT_EQ(errno, ECONNREFUSED);

    exchange(receiver.port(), get("/oauth/callback?code=1&state=2"));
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
    EXPECT_GE(elapsed, std::chrono::milliseconds(190));
    EXPECT_LT(elapsed, std::chrono::seconds(3));
}

TEST_F(LoopbackReceiverTest, SilentConnectionDoesNotHoldUpTheCallback) {
    auto result = wait();
    int silent = connectTo("127.0.0.1", receiver.port());
    ASSERT_GE(silent, 0);
    exchange(receiver.port(), get("/oauth/callback?code=1&state=2"));
    EXPECT_EQ(result.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    ::close(silent);
}

TEST_F(LoopbackReceiverTest, ServesAnotherWaitAfterwards) {
    auto first = wait();
    exchange(receiver.port(), get("/oauth/callback?n=1"));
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
        second.receive(1);
        FAIL() << "the second receiver listened";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EADDRINUSE);
    }
}

TEST(LoopbackReceiverPortTest, DefaultsToTheRedirectPort) {
    LoopbackOAuthReceiver receiver;
    EXPECT_EQ(receiver.port(), 53682);
    EXPECT_EQ(receiver.callbackBase(), "http://127.0.0.1:53682");
}

} // namespace
} // namespace vandrel
