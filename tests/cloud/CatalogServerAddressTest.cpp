// The trusted catalog server address and the check of configured addresses.
#include "cloud/CatalogServerAddress.h"

#include "model/CatalogSyncError.h"
#include "store/Schema.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace vandrel {
namespace {

// Checks three separate rules for the catalog server address: the built-in value agrees with the
// database default, the process-wide address is one shared object, and two checks accept or refuse
// given texts. The trust check compares against the one official address, while the check of
// configured addresses also normalises what it accepts. Tests that expect the built-in address are
// skipped when the environment variable is set.
TEST(CatalogServerAddressTest, BuiltInAddressIsTheDatabaseDefault) {
    EXPECT_EQ(kBuiltInCatalogServerURL, schema::kCatalogServerDefaultURL);
    // The built-in address must already be in normalised form, so validating it changes nothing.
    EXPECT_EQ(validatedCatalogServerURL(kBuiltInCatalogServerURL), kBuiltInCatalogServerURL);
}

TEST(CatalogServerAddressTest, MadeOnceForAllThreads) {
    if (std::getenv(kCatalogServerURLVariable))
        GTEST_SKIP() << kCatalogServerURLVariable << " is set";
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates. The index is captured by value because the loop goes on changing it.
    std::vector<const std::string*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &catalogServerURL(); });
    // Joining first makes every write visible before the pointers are read.
    for (auto& thread : threads)
        thread.join();
    // Addresses are compared, not texts: eight equal copies would give a set of eight and fail.
    EXPECT_EQ(std::set<const std::string*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(*seen[0], "https://catalog.quorvex.com");
    EXPECT_EQ(canonicalCatalogServerURL(), catalogServerURL());
}

TEST(CatalogServerAddressTest, TrustedAddressCheck) {
    if (std::getenv(kCatalogServerURLVariable))
        GTEST_SKIP() << kCatalogServerURLVariable << " is set";
    EXPECT_NO_THROW(requireTrustedCatalogServerURL("https://catalog.quorvex.com"));
    // Nearly equal addresses are refused too. Port 443 is the https default and host names ignore
    // case, yet both spellings fail, so callers must pass the exact text.
    for (const char* other :
         {"https://catalog.quorvex.com/", "https://catalog.quorvex.com/api",
          "https://catalog.quorvex.com:443", "https://user@catalog.quorvex.com",
          "https://user:pw@catalog.quorvex.com", "https://catalog.quorvex.com?x=1",
          "https://catalog.quorvex.com#top", "http://catalog.quorvex.com", "https://CATALOG.quorvex.com",
          "https://catalog.quorvex.com.evil.example", ""}) {
        try {
            requireTrustedCatalogServerURL(other);
            // Reached only when nothing was thrown. It records the failure and lets the remaining
            // addresses run.
            ADD_FAILURE() << "accepted " << other;
        } catch (const CatalogSyncError& error) {
            EXPECT_EQ(error.kind(), CatalogSyncError::Kind::untrustedServer) << other;
            EXPECT_STREQ(error.what(), "Разрешён только официальный адрес https://catalog.quorvex.com.");
        }
    }
}

TEST(CatalogServerAddressTest, ConfiguredAddresses) {
    struct Case {
        const char* text;
        const char* normalised; // nullptr: refused
    };
    // Accepted rows come back with scheme and host in lower case and a single trailing slash
    // removed. A port is accepted here for localhost and the loopback addresses but refused for
    // catalog.example.com, and plain http is refused even for localhost.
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
