#pragma once
// A fake cloud server and clients pointed at it, with counting token providers.
#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <gtest/gtest.h>

#include "cloud/DropboxClient.h"
#include "support/FakeCloudServer.h"
#include "support/TempDir.h"

namespace vandrel::test {

class CloudTest : public ::testing::Test {
protected:
    using Fault = FakeCloudServer::Fault;

    // A client with the server's standing token; with `refresh`, a refreshed-token provider
    // that registers a new token with the server and hands it out.
    std::unique_ptr<DropboxClient> client(bool refresh = false, DropboxClientOptions options = {}) {
        if (!options.endpoints) options.endpoints = DropboxEndpoints::allAt(server.baseURL());
        DropboxClient::TokenProvider tokens = [this] {
            ++tokenCalls;
            return currentToken;
        };
        DropboxClient::TokenProvider refreshed;
        if (refresh) {
            refreshed = [this] {
                ++refreshCalls;
                currentToken = "refreshed-token-" + std::to_string(refreshCalls.load());
                server.addAccessToken(currentToken);
                return currentToken;
            };
        }
        return std::make_unique<DropboxClient>(tokens, refreshed, std::move(options));
    }

    static DropboxClientOptions optionsAt(const std::string& url) {
        DropboxClientOptions options;
        options.endpoints = DropboxEndpoints::allAt(url);
        return options;
    }

    DropboxClientOptions cancellable(std::stop_source& source) {
        DropboxClientOptions options;
        options.cancel = CancelToken(source.get_token());
        return options;
    }

    // Lists shown to the user follow the user's locale: Russian unless a test says otherwise.
    CloudTest() { locale.set("LC_ALL", "ru_RU.UTF-8"); }
    ScopedEnv locale;
    FakeCloudServer server;
    std::string currentToken = "fake-access-token";
    std::atomic<int> tokenCalls{0};
    std::atomic<int> refreshCalls{0};
};

// Runs `body` and returns the exception it throws as type E (fails the test otherwise).
template <class E, class F>
E expectThrow(F&& body) {
    try {
        body();
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected exception: " << other.what();
        throw;
    }
    ADD_FAILURE() << "nothing was thrown";
    throw std::runtime_error("nothing was thrown");
}

}  // namespace vandrel::test
