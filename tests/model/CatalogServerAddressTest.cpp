// The trusted catalog server address and the check of configured addresses.
#include "model/CatalogServerAddress.h"

#include "model/CatalogSyncError.h"
#include "store/Schema.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace vandrel {
namespace {

// Two constants hold the same address, and changing one without the other fails here. The second
// check shows that the constant is already in normalised form, since validation returns it
// unchanged.
TEST(CatalogServerAddressTest, BuiltInAddressIsTheDatabaseDefault) {
    EXPECT_EQ(kBuiltInCatalogServerURL, schema::kCatalogServerDefaultURL);
    EXPECT_EQ(validatedCatalogServerURL(kBuiltInCatalogServerURL), kBuiltInCatalogServerURL);
}

TEST(CatalogServerAddressTest, MadeOnceForAllThreads) {
    // An override in the environment would replace the address or make the call throw, so the
    // fixed expectation below holds only without one.
    if (std::getenv(kCatalogServerURLVariable))
        GTEST_SKIP() << kCatalogServerURLVariable << " is set";
    // One slot per thread, sized before the threads start: no two threads write the same element,
    // and none is read until all are joined.
    std::vector<const std::string*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &catalogServerURL(); });
    for (auto& thread : threads)
        thread.join();
    // Compares addresses, not texts: eight equal strings at different places would fail, so all
    // threads must get a reference to one object.
    EXPECT_EQ(std::set<const std::string*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(*seen[0], "https://catalog.quorvex.com");
}

// The environment may point the catalog at a loopback test server only; any other host,
// however well formed, is refused rather than trusted. The address is made once per
// process, so each value is tried in a child started afresh.
TEST(CatalogServerAddressTest, EnvironmentOverrideOnlyForLoopbackHosts) {
    // This style runs the test binary anew for each death test. A plain fork could inherit an
    // address already made by an earlier test, and the new value of the variable would then have
    // no effect.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;
        const char* trusted; // nullptr: refused
    };
    const Case cases[] = {
        {"https://127.0.0.1:9000", "https://127.0.0.1:9000"},
        {"https://localhost:8443/", "https://localhost:8443"},
        {"https://[::1]", "https://[::1]"},
        {"https://catalog.example.com", nullptr},
        {"https://catalog.quorvex.com.evil.example", nullptr},
        {"https://127.0.0.1.evil.example", nullptr},
        {"https://10.0.0.1", nullptr},
        {"http://127.0.0.1:9000", nullptr},
    };
    for (const auto& c : cases) {
        // The variable is set in the child only, so neither the parent nor the next case sees it.
        // The child reports through its exit code, 0 for the expected outcome, and `_Exit` ends it
        // without running exit handlers.
        EXPECT_EXIT(
            {
                ::setenv(kCatalogServerURLVariable, c.value, 1);
                bool ok = false;
                try {
                    const std::string trusted = catalogServerURL();
                    // An address returned for a case that expects a refusal leaves `ok` false, so
                    // a missing exception fails the case too.
                    ok = c.trusted && trusted == c.trusted;
                } catch (const CatalogServerConfigError& error) {
                    // The message must begin with the variable's name, which tells the user which
                    // setting to correct.
                    ok = !c.trusted && std::string(error.what()).starts_with(kCatalogServerURLVariable);
                }
                std::_Exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.value;
    }
}

TEST(CatalogServerAddressTest, TrustedAddressCheck) {
    if (std::getenv(kCatalogServerURLVariable))
        GTEST_SKIP() << kCatalogServerURLVariable << " is set";
    EXPECT_NO_THROW(requireTrustedCatalogServerURL("https://catalog.quorvex.com"));
    // The text has to match exactly and nothing is normalised first. A trailing slash, an explicit
    // port 443 or an upper-case host is refused, even though a URL parser would lead to the same
    // server.
    for (const char* other :
         {"https://catalog.quorvex.com/", "https://catalog.quorvex.com/api",
          "https://catalog.quorvex.com:443", "https://user@catalog.quorvex.com",
          "https://user:pw@catalog.quorvex.com", "https://catalog.quorvex.com?x=1",
          "https://catalog.quorvex.com#top", "http://catalog.quorvex.com", "https://CATALOG.quorvex.com",
          "https://catalog.quorvex.com.evil.example", ""}) {
        try {
            requireTrustedCatalogServerURL(other);
            // Reached only when the call did not throw; without this line an accepted address
            // would pass unnoticed.
            ADD_FAILURE() << "accepted " << other;
        } catch (const CatalogSyncError& error) {
            EXPECT_EQ(error.kind(), CatalogSyncError::Kind::untrustedServer) << other;
            EXPECT_STREQ(error.what(), "Разрешён только официальный адрес https://catalog.quorvex.com.");
        }
    }
}

TEST(CatalogServerAddressTest, ApprovalPageChecks) {
    if (std::getenv(kCatalogServerURLVariable))
        GTEST_SKIP() << kCatalogServerURLVariable << " is set";
    EXPECT_EQ(catalogServerHost(), "catalog.quorvex.com");
    struct Case {
        const char* url;
        const char* userCode;
        bool accepted;
    };
    // The link must have the exact host and path and one `user_code` equal to the code passed in,
    // made of four characters, a hyphen and four more, in capitals or digits. Nothing is decoded
    // or folded first: `%2D` is not taken as a hyphen, and `abcd-1234` fails even when both sides
    // agree. A path with `..` is refused although it would resolve to the right page. One case
    // uses Cyrillic letters that look like Latin ones.
    const Case cases[] = {
        {"https://catalog.quorvex.com/archive/device/approve?user_code=ABCD-1234", "ABCD-1234", true},
        {"https://catalog.quorvex.com/archive/device/approve?user_code=Z9Z9-0000", "Z9Z9-0000", true},
        {"https://catalog.quorvex.com/archive/device/approve?user_code=abcd-1234", "abcd-1234", false},
        {"https://catalog.quorvex.com/archive/device/approve?user_code=abcd-1234", "ABCD-1234", false},
        {"https://catalog.quorvex.com/archive/device/approve?user_code=ABCD-1234&x=1", "ABCD-1234", false},
        {"https://catalog.quorvex.com/archive/device/approve?user_code=ABCD%2D1234", "ABCD-1234", false},
        {"https://catalog.quorvex.com/archive/device/approve?user_code=ABCD-1234#top", "ABCD-1234", false},
        {"https://catalog.quorvex.com/archive/device/approve/?user_code=ABCD-1234", "ABCD-1234", false},
        {"https://catalog.quorvex.com/archive/x/../device/approve?user_code=ABCD-1234", "ABCD-1234", false},
        {"https://catalog.quorvex.com/archive/device/approve", "ABCD-1234", false},
        {"https://catalog.quorvex.com/archive/device/approve?USER_CODE=ABCD-1234", "ABCD-1234", false},
        {"https://catalog.quorvex.com:8443/archive/device/approve?user_code=ABCD-1234", "ABCD-1234", false},
        {"https://catalog.quorvex.com:443/archive/device/approve?user_code=ABCD-1234", "ABCD-1234", false},
        {"https://user@catalog.quorvex.com/archive/device/approve?user_code=ABCD-1234", "ABCD-1234", false},
        {"http://catalog.quorvex.com/archive/device/approve?user_code=ABCD-1234", "ABCD-1234", false},
        {"https://evil.example/archive/device/approve?user_code=ABCD-1234", "ABCD-1234", false},
        {"https://catalog.quorvex.com.evil.example/archive/device/approve?user_code=ABCD-1234", "ABCD-1234", false},
        {"https://catalog.quorvex.com/archive/device/approve?user_code=ABCD1234", "ABCD1234", false},
        {"https://catalog.quorvex.com/archive/device/approve?user_code=ABCD-12345", "ABCD-12345", false},
        {"https://catalog.quorvex.com/archive/device/approve?user_code=АВСD-1234", "АВСD-1234", false},
        {"/archive/device/approve?user_code=ABCD-1234", "ABCD-1234", false},
        {"", "ABCD-1234", false},
    };
    for (const auto& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(approvalPageURL(c.url, c.userCode)) << c.url;
            continue;
        }
        try {
            approvalPageURL(c.url, c.userCode);
            ADD_FAILURE() << "accepted " << c.url << " for " << c.userCode;
        } catch (const CatalogSyncError& error) {
            // Compares the whole error, so every refusal must look the same whichever part of the
            // link was wrong.
            EXPECT_EQ(error, CatalogSyncError::untrustedServer("https://catalog.quorvex.com")) << c.url;
        }
    }
}

// The one loopback rule of the catalog, update and Dropbox address checks: exact texts as
// the URL parser gives a host (lower case, IPv6 in brackets).
TEST(CatalogServerAddressTest, LoopbackHosts) {
    for (const char* host : {"127.0.0.1", "localhost", "[::1]"})
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    for (const char* host : {"", "127.0.0.2", "127.0.0.1.", "::1", "[::2]", "localhost.example.com", "LOCALHOST",
                             "0.0.0.0", "catalog.example.com"})
        EXPECT_FALSE(isLoopbackHost(host)) << host;
}

TEST(CatalogServerAddressTest, ConfiguredAddresses) {
    struct Case {
        const char* text;
        const char* normalised; // nullptr: refused
    };
    // Scheme and host are lower-cased and a single trailing slash is dropped; `//` already counts
    // as a path and is refused. A port is accepted for the loopback hosts, while
    // `catalog.example.com:8443` is refused. Query, fragment, user info and a missing scheme or
    // host are errors, not parts to be cut off.
    const Case cases[] = {
        {"https://catalog.example.com", "https://catalog.example.com"},
        {"https://Catalog.Example.com/", "https://catalog.example.com"},
        {"HTTPS://catalog.example.com", "https://catalog.example.com"},
        {"https://localhost:8443", "https://localhost:8443"},
        {"https://127.0.0.1:9000/", "https://127.0.0.1:9000"},
        {"https://[::1]:9000", "https://[::1]:9000"},
        {"http://catalog.example.com", nullptr},
        {"http://localhost:8443", nullptr},
        {"https://catalog.example.com:8443", nullptr},
        {"https://catalog.example.com/api", nullptr},
        {"https://catalog.example.com//", nullptr},
        {"https://catalog.example.com?x", nullptr},
        {"https://catalog.example.com#x", nullptr},
        {"https://u:p@catalog.example.com", nullptr},
        {"https://", nullptr},
        {"catalog.example.com", nullptr},
        {"https://catalog example.com", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        if (c.normalised) {
            EXPECT_EQ(validatedCatalogServerURL(c.text), c.normalised) << c.text;
        } else {
            EXPECT_THROW(validatedCatalogServerURL(c.text), CatalogServerConfigError) << c.text;
        }
    }
}

} // namespace
} // namespace vandrel
