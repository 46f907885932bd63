// The public app key: remembered trimmed in the user defaults, fetched from the catalog
// server only over https from its own host, with the size and key checks.
#include "cloud/PublicAppKeyStore.h"

#include "model/CatalogServerAddress.h"
#include "support/TempDir.h"
#include "support/TestTlsServer.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace vandrel {
namespace {

namespace keys = DropboxPublicAppKeyStore;
using test::TestTlsServer;

// A value that was never set reads as an empty optional, while a set value made only of whitespace
// reads as an empty string. A caller that tests just for presence would therefore take the blank
// value for a key.
TEST(PublicAppKeyDefaultsTest, StoredKeyIsTrimmed) {
    platform::MemoryKeyValueStore defaults;
    EXPECT_FALSE(keys::storedAppKey(defaults));
    defaults.set("dropboxPublicAppKey", "  abcd1234\n");
    EXPECT_EQ(keys::storedAppKey(defaults), "abcd1234");
    defaults.set("dropboxPublicAppKey", " \t\n");
    EXPECT_EQ(keys::storedAppKey(defaults), "") << "a blank text is empty, not absent";
}

TEST(PublicAppKeyDefaultsTest, StoringTrimsAndABlankKeyChangesNothing) {
    platform::MemoryKeyValueStore defaults;
    // The text starts with U+00A0, a no-break space, so the trimming has to reach beyond ASCII
    // whitespace. The raw value is read back next, which shows that the trimming happens on
    // storing and not only on reading.
    keys::storeAppKey("\u00a0 typedKey99 \r\n", defaults);
    EXPECT_EQ(defaults.string("dropboxPublicAppKey"), "typedKey99");
    // Neither blank form may overwrite or erase the key stored above, so storing a blank text
    // cannot be used to forget a key.
    keys::storeAppKey("   ", defaults);
    keys::storeAppKey("", defaults);
    EXPECT_EQ(keys::storedAppKey(defaults), "typedKey99");
}

TEST(PublicAppKeyDefaultsTest, ValidKeys) {
    const std::string letters64(64, 'a');
    struct Case {
        std::string key;
        bool valid;
    };
    // The accepted length runs from 8 to 64: seven characters and 65 both fail. The eight Cyrillic
    // letters take 16 bytes in UTF-8, within the range by either count, so they fail for their
    // alphabet. The check does not trim either: "abcd1234\n" is refused, so a text has to be
    // trimmed before it is checked.
    const Case cases[] = {
        {"abcd1234", true},    {"ABCDEFGh", true},       {letters64, true},
        {"abc1234", false},    {letters64 + "b", false}, {"abcd-1234", false},
        {"abcd 1234", false},  {"абвгдежз", false},      {"", false},
        {"abcd1234\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keys::isValidAppKey(c.key), c.valid) << c.key;
}

class AppKeyFetchTest : public ::testing::Test {
protected:
    // The order of these members matters, since they are constructed from top to bottom: the
    // server needs the folder for its files, and the session needs the server's CA file.
    // Destruction runs in reverse, so the folder goes last.
    test::TempDir dir;
    TestTlsServer tls{dir / "tls"};
    HttpSession session{HttpSession::Options{tls.caFile().string()}};

    void answer(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
        // The captures are copies because the handler runs when a request arrives, after this
        // method has returned and its parameters are gone.
        tls.setHandler([=](const TestTlsServer::Request&) {
            return TestTlsServer::Reply{status, headers, body};
        });
    }
    std::optional<std::string> fetch() { return keys::fetchPublicAppKey(session, tls.baseURL()); }
};

TEST_F(AppKeyFetchTest, ValidKeyFromTheWorkspaceRoute) {
    answer(200, R"({"workspace":"Studio","dropboxAppKey":"abcd1234XYZ","other":[1,2]})");
    EXPECT_EQ(fetch(), "abcd1234XYZ");
    // The lookup must be one plain GET that carries no credentials: no authorization, no cookie
    // and no body.
    auto requests = tls.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/vandrel/workspace");
    EXPECT_FALSE(requests[0].headers.count("authorization"));
    EXPECT_FALSE(requests[0].headers.count("cookie"));
    EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(AppKeyFetchTest, AnswersThatGiveNothing) {
    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    // The rows with status 404 and 500 carry a valid key, so the status alone has to refuse them.
    // The other failures also come back as an empty optional, since an exception would fail the
    // expectation.
    const Case cases[] = {
        {"key of 7", 200, R"({"dropboxAppKey":"abc1234"})"},
        {"key of 65", 200, R"({"dropboxAppKey":")" + std::string(65, 'k') + "\"}"},
        {"key with a hyphen", 200, R"({"dropboxAppKey":"abcd-1234"})"},
        {"no key", 200, R"({"workspace":"Studio"})"},
        {"null key", 200, R"({"dropboxAppKey":null})"},
        {"key of the wrong type", 200, R"({"dropboxAppKey":12345678})"},
        {"not an object", 200, R"(["abcd1234"])"},
        {"not JSON", 200, "abcd1234"},
        {"empty body", 200, ""},
        {"status 404", 404, R"({"dropboxAppKey":"abcd1234"})"},
        {"status 500", 500, R"({"dropboxAppKey":"abcd1234"})"},
        {"status 204", 204, ""},
    };
    for (const auto& c : cases) {
        answer(c.status, c.body);
        EXPECT_FALSE(fetch()) << c.name;
    }
    // The longest valid key passes through the same route, which shows that the key of 65 above
    // fails for its length.
    answer(200, R"({"dropboxAppKey":")" + std::string(64, 'k') + "\"}");
    EXPECT_EQ(fetch(), std::string(64, 'k'));
}

TEST_F(AppKeyFetchTest, BodyLimitIs4096Bytes) {
    const std::string head = R"({"dropboxAppKey":"abcd1234","pad":")";
    const std::string tail = "\"}";
    // The head is 35 bytes and the tail 2, so 4059 bytes of padding bring the body to exactly
    // 4096.
    const std::string exact = head + std::string(4096 - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(exact.size(), 4096u);
    answer(200, exact);
    EXPECT_EQ(fetch(), "abcd1234");
    // One more byte of padding refuses the whole answer, even though the key stands near the
    // start. The body is not cut at the limit and then read.
    answer(200, head + std::string(4097 - head.size() - tail.size(), 'x') + tail);
    EXPECT_FALSE(fetch());
}

TEST_F(AppKeyFetchTest, RedirectsAreNotFollowed) {
    // To another host, and to this same server: either way the answer is the redirect.
    for (const std::string& location :
         {tls.ipBaseURL() + "/api/vandrel/workspace", std::string("/elsewhere")}) {
        // Any other path answers with a valid key, so following the redirect to /elsewhere would
        // show up as a result. The first location leads back to the redirecting path, where only
        // the request count can tell that it was followed.
        tls.setHandler([location](const TestTlsServer::Request& request) {
            if (request.path == "/api/vandrel/workspace")
                return TestTlsServer::Reply{302, {{"Location", location}}, ""};
            return TestTlsServer::Reply{200, {}, R"({"dropboxAppKey":"abcd1234"})"};
        });
        std::size_t before = tls.requestCount();
        EXPECT_FALSE(fetch()) << location;
        EXPECT_EQ(tls.requestCount(), before + 1) << "the redirect was followed to " << location;
    }
}

TEST_F(AppKeyFetchTest, OnlyHttpsToATrustedCertificate) {
    answer(200, R"({"dropboxAppKey":"abcd1234"})");
    EXPECT_FALSE(keys::fetchPublicAppKey(session, "http://localhost:" + std::to_string(tls.port())));
    EXPECT_FALSE(keys::fetchPublicAppKey(session, ""));
    EXPECT_FALSE(keys::fetchPublicAppKey(session, "localhost"));
    EXPECT_EQ(tls.requestCount(), 0u);

    // Server and reply stay the same and only the trusted authority changes, so the refusal comes
    // from the certificate chain.
    HttpSession otherCA(HttpSession::Options{tls.certificates().otherCAFile.string()});
    EXPECT_FALSE(keys::fetchPublicAppKey(otherCA, tls.baseURL()));
    EXPECT_EQ(keys::fetchPublicAppKey(session, tls.ipBaseURL()), "abcd1234")
        << "the certificate names 127.0.0.1 too";

    // A certificate from the trusted authority that names another host.
    TestTlsServer otherHost(dir / "other-host", TestTlsServer::ServerName::anotherHost);
    otherHost.setHandler([](const TestTlsServer::Request&) {
        return TestTlsServer::Reply{200, {}, R"({"dropboxAppKey":"abcd1234"})"};
    });
    // This session trusts the authority behind the certificate, which leaves the host name as the
    // only ground for refusal. The count of zero shows that the connection ends before an HTTP
    // request is sent.
    HttpSession trusting(HttpSession::Options{otherHost.caFile().string()});
    EXPECT_FALSE(keys::fetchPublicAppKey(trusting, otherHost.baseURL()));
    EXPECT_FALSE(keys::fetchPublicAppKey(trusting, otherHost.ipBaseURL()));
    EXPECT_EQ(otherHost.requestCount(), 0u);
}

TEST_F(AppKeyFetchTest, UnreachableServerGivesNothing) {
    EXPECT_FALSE(keys::fetchPublicAppKey(session, "https://localhost:1"));
}

// The process-wide address comes from the environment once; a child process gets its own
// (started afresh: this process has threads, so it is not forked).
TEST_F(AppKeyFetchTest, FetchUsesTheConfiguredCatalogServer) {
    // In this style the child starts the test program again and runs this test from its beginning.
    // It therefore has a fixture, a server and a url of its own, and the fetch inside it reaches
    // that server.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    answer(200, R"({"dropboxAppKey":"abcd1234"})");
    const std::string url = tls.baseURL();
    // The variable is set with a trailing slash, and catalogServerURL() has to return the address
    // without it. The exit code is the only result that comes back to the parent.
    EXPECT_EXIT(
        {
            ::setenv(kCatalogServerURLVariable, (url + "/").c_str(), 1);
            bool ok = catalogServerURL() == url &&
                      keys::fetchPublicAppKey(session) == std::optional<std::string>("abcd1234");
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A second child is needed because the address is read once per process. An http address in
    // the variable must give no key, just as one passed directly does.
    EXPECT_EXIT(
        {
            ::setenv(kCatalogServerURLVariable, ("http://localhost:" + std::to_string(tls.port())).c_str(),
                     1);
            bool ok = !keys::fetchPublicAppKey(session).has_value();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vandrel
