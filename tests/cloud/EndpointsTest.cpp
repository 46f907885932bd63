/*
 * Checks how the Dropbox base addresses are chosen and which ones are accepted. fromEnvironment
 * reads one variable per origin, falls back to the real service where a variable is unset and
 * throws when a value is refused; the URL methods then build full addresses on those origins. The
 * last test calls validatedOrigin directly, which shows the rule for a single value apart from the
 * environment.
 */
#include <string>

#include <gtest/gtest.h>

#include "cloud/DropboxEndpoints.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

TEST(DropboxEndpoints, RealServiceIsTheDefault) {
    test::ScopedEnv env;
    // Cleared first, because a variable already set in the shell that runs the tests would replace
    // the default checked here.
    for (const char* name : {"VANDREL_DROPBOX_API_URL", "VANDREL_DROPBOX_CONTENT_URL", "VANDREL_DROPBOX_OAUTH_URL"})
        env.unset(name);
    DropboxEndpoints endpoints = DropboxEndpoints::fromEnvironment();
    EXPECT_EQ(endpoints.rpcURL("files/list_folder"), "https://api.dropboxapi.com/2/files/list_folder");
    EXPECT_EQ(endpoints.contentURL("files/download"), "https://content.dropboxapi.com/2/files/download");
    EXPECT_EQ(endpoints.tokenURL(), "https://api.dropboxapi.com/oauth2/token");
    EXPECT_EQ(endpoints.authorizeURL(), "https://www.dropbox.com/oauth2/authorize");
}

TEST(DropboxEndpoints, EnvironmentOverridesEachOrigin) {
    test::ScopedEnv env;
    env.set("VANDREL_DROPBOX_API_URL", "http://127.0.0.1:8080/");
    env.set("VANDREL_DROPBOX_CONTENT_URL", "https://content.example.test");
    env.unset("VANDREL_DROPBOX_OAUTH_URL");
    DropboxEndpoints endpoints = DropboxEndpoints::fromEnvironment();
    // The trailing slash of the variable is gone, so a route joined on later does not start with
    // two slashes.
    EXPECT_EQ(endpoints.apiOrigin, "http://127.0.0.1:8080");
    EXPECT_EQ(endpoints.contentOrigin, "https://content.example.test");
    EXPECT_EQ(endpoints.webOrigin, "https://www.dropbox.com");

    env.set("VANDREL_DROPBOX_OAUTH_URL", "http://example.com");
    try {
        DropboxEndpoints::fromEnvironment();
        FAIL() << "accepted plain http to a remote host";
    } catch (const DropboxEndpointConfigError& error) {
        // The message has to name the variable, since three of them could be the cause.
        EXPECT_NE(std::string(error.what()).find("VANDREL_DROPBOX_OAUTH_URL"), std::string::npos);
    }
}

TEST(DropboxEndpoints, OriginRules) {
    struct Case {
        const char* text;
        const char* expected;  // nullptr: refused
    };
    const Case cases[] = {
        {"https://api.dropboxapi.com", "https://api.dropboxapi.com"},
        {"HTTPS://API.Example.com:8443/", "https://api.example.com:8443"},
        {"http://127.0.0.1:4000", "http://127.0.0.1:4000"},
        {"http://localhost:4000", "http://localhost:4000"},
        {"http://[::1]:4000", "http://[::1]:4000"},
        {"http://LocalHost:4000", "http://localhost:4000"},
        {"http://127.0.0.2:4000", nullptr},
        {"http://10.0.0.5", nullptr},
        {"ftp://example.com", nullptr},
        {"https://example.com/path", nullptr},
        {"https://user:pw@example.com", nullptr},
        {"https://example.com?x=1", nullptr},
        {"https://example.com#f", nullptr},
        {"https://exa mple.com", nullptr},
        {"example.com", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(validatedOrigin(c.text), c.expected) << c.text;
        } else {
            EXPECT_THROW(validatedOrigin(c.text), DropboxEndpointConfigError) << c.text;
        }
    }
}

}  // namespace
}  // namespace vandrel
