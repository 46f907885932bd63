// The sign-in callback relay in one process: what reaches the handler, what is dropped, the
// socket file's mode, a stale file replaced and a live one left to its server.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <gtest/gtest.h>

#include "app/CallbackRelay.h"
#include "support/TempDir.h"

namespace vandrel::app {
namespace {

namespace fs = std::filesystem;

// Runs the relay server on a socket in a temporary directory and sends to it from the same
// process. The handler passes each address it gets to a Received, which stores it under a mutex
// and wakes the waiting test, so the two can be on different threads. A Received is declared
// before the server whose handler refers to it and so outlives that server. The launch test needs
// no socket and only compares argument lists.
class Received {
public:
    void add(const std::string& url) {
        std::lock_guard lock(mutex_);
        urls_.push_back(url);
        changed_.notify_all();
    }
    // The addresses once `count` have arrived (or after a minute).
    std::vector<std::string> await(std::size_t count) {
        std::unique_lock lock(mutex_);
        // A timeout is not reported: the list comes back as it stands, so a missing address fails
        // the caller's comparison instead of hanging the test.
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return urls_.size() >= count; });
        return urls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> urls_;
};

TEST(CallbackRelayTest, WhatReachesTheHandler) {
    test::TempDir dir;
    const fs::path socket = dir / "relay.sock";
    Received received;
    CallbackRelayServer server(socket, [&](const std::string& url) { received.add(url); });
    ASSERT_TRUE(server.listening());
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries; 0600 lets only the owner read
    // and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string valid = "vandrel://oauth/callback?code=c1&state=s1";
    const std::string tooLong = "vandrel://oauth/callback?code=" + std::string(9000, 'x');
    // The valid address goes last: the comparison of the whole list below would show any of the
    // four before it that had reached the handler.
    for (const std::string& sent : {std::string("vandrel://oauth/other?code=c&state=s"), std::string("http://evil/"),
                                    tooLong, std::string(""), valid}) {
        // The relay may close on the long one before it is all written.
        const bool written = sendCallbackURL(socket, sent);
        if (sent != tooLong) EXPECT_TRUE(written) << sent;
    }
    // A connection that never sends anything holds the relay for 2 s at most.
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    ASSERT_EQ(::connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_TRUE(sendCallbackURL(socket, "vandrel://oauth/callback?code=c2&state=s2"));
    EXPECT_EQ(received.await(2), (std::vector<std::string>{valid, "vandrel://oauth/callback?code=c2&state=s2"}));
    ::close(silent);
}

TEST(CallbackRelayTest, SocketFiles) {
    test::TempDir dir;
    const fs::path socket = dir / "relay.sock";
    EXPECT_FALSE(sendCallbackURL(socket, "vandrel://oauth/callback?x")) << "nothing listens";

    test::writeFile(socket, "stale");
    Received first;
    // Held by pointer so that it can be destroyed before the test ends and the removal of its file
    // checked.
    auto server = std::make_unique<CallbackRelayServer>(socket, [&](const std::string& url) { first.add(url); });
    EXPECT_TRUE(server->listening()) << "a stale file is replaced";

    Received second;
    CallbackRelayServer other(socket, [&](const std::string& url) { second.add(url); });
    EXPECT_FALSE(other.listening()) << "a live socket is left to its server";
    // Sent after the second server failed to listen, this shows that its attempt left the first
    // one's socket file usable.
    EXPECT_TRUE(sendCallbackURL(socket, "vandrel://oauth/callback?code=a&state=b"));
    EXPECT_EQ(first.await(1).size(), 1u);

    server.reset();
    EXPECT_FALSE(fs::exists(socket)) << "removed by its server";
}

TEST(CallbackRelayTest, SchemeLaunches) {
    struct Case {
        Arguments arguments;
        bool expected;
    };
    // The scheme is enough, whatever path follows it, but a further argument such as --queue-smoke
    // makes the answer false.
    const Case cases[] = {
        {{"vandrel", "vandrel://oauth/callback?code=c&state=s"}, true},
        {{"vandrel", "vandrel://other"}, true},
        {{"vandrel"}, false},
        {{"vandrel", "vandrel://oauth/callback?code=c", "--queue-smoke"}, false},
        {{"vandrel", "http://127.0.0.1/oauth/callback"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSchemeLaunch(c.arguments), c.expected) << c.arguments.size();
}

}  // namespace
}  // namespace vandrel::app
