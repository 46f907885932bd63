/*
 * Exercises the HTTP client against a fake server on real connections: what goes onto the wire,
 * how an answer is streamed, how errors come out and how connections are shared. The fixture owns
 * one server and one session, and its request helper always asks for /f.bin, so a test adds that
 * file before it expects content. Several tests then read the server's request log to see what was
 * really sent.
 */
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/HttpSession.h"
#include "support/FakeCloudServer.h"
#include "support/Json.h"

namespace vandrel::test {
namespace {

class HttpSessionTest : public ::testing::Test {
protected:
    HttpRequest downloadRequest(const std::string& range) {
        HttpRequest request;
        request.method = "POST";
        request.url = server.baseURL() + "/2/files/download";
        request.headers = {{"Authorization", "Bearer fake-access-token"},
                           {"Dropbox-API-Arg", R"({"path":"/f.bin"})"},
                           {"Range", range}};
        return request;
    }

    FakeCloudServer server;
    HttpSession session;
};

TEST_F(HttpSessionTest, PostSendsOnlyTheGivenHeaders) {
    HttpRequest request;
    request.method = "POST";
    request.url = server.baseURL() + "/2/users/get_current_account";
    request.headers = {{"Authorization", "Bearer fake-access-token"}};
    // 4 + 4996 gives the 5000 bytes checked below. Trailing spaces are allowed in JSON, so the
    // padded body is still a valid null and the refusal is about the header.
    request.body = "null" + std::string(4996, ' ');  // large enough that curl would ask for "100-continue"
    // The service refuses an RPC body without a Content-Type: nothing was added.
    EXPECT_EQ(session.perform(request).response.status, 400);
    auto sent = server.requests().at(0);
    EXPECT_FALSE(sent.header("expect").has_value());
    EXPECT_FALSE(sent.header("content-type").has_value());
    EXPECT_EQ(sent.body.size(), 5000u);
}

TEST_F(HttpSessionTest, HeaderValuesWithLineBreaksAreRefusedBeforeSending) {
    HttpRequest request = downloadRequest("bytes=0-0");
    // Sent as it is, the line break would end this header and turn "Injected: yes" into a header
    // of its own.
    request.headers.emplace_back("X-Test", "a\nInjected: yes");
    try {
        session.perform(request);
        FAIL() << "sent";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), urlerror::badURL);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpSessionTest, StreamHandsOverTheHeadBeforeTheBody) {
    server.addFile("/f.bin", std::string(100'000, 'q'));
    struct Sink : HttpBodySink {
        std::vector<std::string> events;
        std::size_t bytes = 0;
        void onResponse(const HttpResponse& response) override {
            events.push_back("head " + std::to_string(response.status) + " " +
                             response.header("content-range").value_or("-"));
        }
        void onBody(const char*, std::size_t size) override {
            // A body may arrive in many pieces, so the event is noted for the first piece alone;
            // that keeps the expected list independent of how the data is split.
            if (bytes == 0) events.push_back("body");
            bytes += size;
        }
    } sink;
    HttpResponse response = session.stream(downloadRequest("bytes=0-99999"), sink);
    EXPECT_EQ(response.status, 206);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"head 206 bytes 0-99999/100000", "body"}));
    EXPECT_EQ(sink.bytes, 100'000u);
}

TEST_F(HttpSessionTest, SinkErrorAbortsTheTransferUnchanged) {
    server.addFile("/f.bin", std::string(100'000, 'q'));
    struct Sink : HttpBodySink {
        void onBody(const char*, std::size_t) override { throw std::length_error("pipe closed"); }
    } sink;
    // The sink's own exception type must come out of stream(), not a UrlError made from the
    // aborted transfer, so a caller can tell its own failure from a network one.
    EXPECT_THROW(session.stream(downloadRequest("bytes=0-99999"), sink), std::length_error);
    // The session is still usable afterwards.
    EXPECT_EQ(session.perform(downloadRequest("bytes=0-9")).body, std::string(10, 'q'));
}

TEST_F(HttpSessionTest, ManyThreadsShareOneSession) {
    std::string content(50'000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
    server.addFile("/f.bin", content);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                // Each thread works in its own 5000-byte stretch: thread 7 in its last round asks
                // for 35400-35499, well inside the 50'000 bytes.
                int offset = t * 5000 + i * 100;
                HttpResult r = session.perform(downloadRequest("bytes=" + std::to_string(offset) + "-" +
                                                                std::to_string(offset + 99)));
                // Results are tallied in an atomic and checked once after the joins: 8 threads
                // times 5 rounds is 40.
                if (r.response.status == 206 && r.body == content.substr(static_cast<std::size_t>(offset), 100)) ++good;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good, 40);
}

TEST_F(HttpSessionTest, KeptAliveConnectionsAreReused) {
    FakeCloudServer::Options options;
    options.keepAlive = true;
    FakeCloudServer keepAlive(options);
    keepAlive.addFile("/f.bin", "abc");
    HttpRequest request = downloadRequest("bytes=0-2");
    // The helper fills in the fixture server's address, so it is replaced by that of the server
    // with keep-alive turned on.
    request.url = keepAlive.baseURL() + "/2/files/download";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(session.perform(request).body, "abc");
    auto sent = keepAlive.requests();
    ASSERT_EQ(sent.size(), 3u);
    // The client's port identifies its connection: the same port on the first and third request
    // means no new one was opened in between.
    EXPECT_EQ(sent[0].remotePort, sent[2].remotePort);
}

TEST(HttpSessionShared, IsOneObjectForTheProcess) { EXPECT_EQ(HttpSession::shared().get(), HttpSession::shared().get()); }

}  // namespace
}  // namespace vandrel::test
