// The acceptance credential provider against the fake cloud's token endpoint and a
// keychain in memory.
#include <gtest/gtest.h>

#include <thread>

#include "cloud/DualVolumeAcceptanceCredentialProvider.h"
#include "support/FakeCloudServer.h"
#include "support/UrlError.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
using Fault = FakeCloudServer::Fault;

// Plus, ampersand and equals sign have a meaning of their own in a form body, so this token
// arrives intact only if it is percent-encoded.
constexpr const char* kRefreshToken = "a+b&c=d";

// Sets a fake token endpoint, a manual clock and an in-memory keychain around the provider. Tests
// store a token with a chosen remaining life, ask for an access token, then compare the keychain
// and the number of refresh requests.
class CredentialProviderTest : public ::testing::Test {
protected:
    void SetUp() override { server_.addRefreshToken(kRefreshToken); }

    // Builds a new provider on each call, so nothing cached in an earlier one carries over; what
    // they share is the keychain, the clock and the server.
    DualVolumeAcceptanceCredentialProvider provider() {
        return DualVolumeAcceptanceCredentialProvider(
            {keychain_, nullptr, DropboxEndpoints::allAt(server_.baseURL()), clock_});
    }
    // Replaces the stored token. The expiry counts from the manual clock, so -5 gives a token that
    // ran out five seconds ago, and no value leaves the expiry unset.
    void store(std::optional<double> expiresIn, std::optional<std::string> refresh = kRefreshToken) {
        DropboxOAuthToken token;
        token.appKey = "fakeappkey1";
        token.accessToken = "stored-access";
        token.refreshToken = std::move(refresh);
        token.accountID = "dbid:account";
        if (expiresIn) token.expiresAt = fromSecondsSince1970(secondsSince1970(clock_->now()) + *expiresIn);
        keychain_->storeDropboxToken(token.encodeBytes(), keychain::kTokenAccount);
    }
    // Reads past the provider's cache to what was really written. An item must exist, because the
    // optional is dereferenced unchecked.
    DropboxOAuthToken inKeychain() const {
        return DropboxOAuthToken::decode(*keychain_->readDropboxToken(keychain::kTokenAccount, false));
    }
    // A running total for the whole test, so loops have to compare it with a count taken before.
    std::size_t refreshes() const { return server_.requestCount("oauth2/token"); }
    // Returns 0 when the call ends normally; exceptions other than UrlError pass through to the
    // test.
    static int urlCode(const std::function<void()>& call) {
        try {
            call();
        } catch (const UrlError& error) {
            return error.code();
        }
        return 0;
    }

    FakeCloudServer server_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    // Must be declared before `keychain_`, whose initializer uses it. Tests also reach it directly
    // to make writes fail beneath the keychain store.
    std::shared_ptr<platform::MemorySecretStore> secrets_ = std::make_shared<platform::MemorySecretStore>();
    std::shared_ptr<KeychainTokenStore> keychain_ =
        std::make_shared<KeychainTokenStore>(KeychainTokenStore::Options{secrets_});
};

TEST_F(CredentialProviderTest, RenewsWithinNinetySecondsOrWithoutExpiry) {
    struct Case {
        std::optional<double> expiresIn;
        bool refreshed;
    };
    // The limit is inclusive: 91 seconds left keep the token, exactly 90 renew it. A missing
    // expiry is treated like one that has passed.
    for (const Case& c : {Case{91, false}, Case{90, true}, Case{-5, true}, Case{std::nullopt, true}}) {
        SCOPED_TRACE(c.expiresIn ? std::to_string(*c.expiresIn) : "none");
        store(c.expiresIn);
        const std::size_t before = refreshes();
        const std::string token = provider().accessToken();
        EXPECT_EQ(refreshes() - before, c.refreshed ? 1u : 0u);
        EXPECT_EQ(token == "stored-access", !c.refreshed);
        if (c.refreshed) {
            EXPECT_TRUE(server_.isValidAccessToken(token));
            // Renewal replaces the access token but has to carry over the app key, refresh token
            // and account, or the next renewal would lack what it sends.
            const DropboxOAuthToken kept = inKeychain();
            EXPECT_EQ(kept.accessToken, token);
            EXPECT_EQ(kept.appKey, "fakeappkey1");
            EXPECT_EQ(kept.refreshToken, kRefreshToken);
            EXPECT_EQ(kept.accountID, "dbid:account");
        }
    }
    // The body: client_id, grant_type, refresh_token, with "+&=" percent-encoded.
    EXPECT_EQ(server_.requestsFor("oauth2/token").back().body,
              "client_id=fakeappkey1&grant_type=refresh_token&refresh_token=a%2Bb%26c%3Dd");
}

TEST_F(CredentialProviderTest, AnAnswerWithoutExpiryIsRenewedAgainNextTime) {
    store(std::nullopt);
    Fault noExpiry = Fault::httpStatus(200);
    // This answer has no expires_in field, so the token is saved without an expiry and the second
    // call on the same provider has to renew again.
    noExpiry.rawBody = R"({"access_token":"short-lived","token_type":"bearer"})";
    server_.injectFault("oauth2/token", noExpiry);
    auto tokens = provider();
    EXPECT_EQ(tokens.accessToken(), "short-lived");
    EXPECT_FALSE(inKeychain().expiresAt.has_value());
    EXPECT_NE(tokens.accessToken(), "short-lived");
    EXPECT_EQ(refreshes(), 2u);
}

TEST_F(CredentialProviderTest, RefusalsAndFailuresKeepTheOldToken) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases{
        {"400", [&] { server_.injectFault("oauth2/token", Fault::httpStatus(400)); }},
        {"500", [&] { server_.injectFault("oauth2/token", Fault::httpStatus(500)); }},
        {"no refresh token", [&] { store(10, std::nullopt); }},
        {"blank refresh token", [&] { store(10, std::string("  ")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored before arrange(), because two rows overwrite it with a token whose refresh token
        // is missing or blank. Ten seconds left are inside the 90-second window, so a renewal is
        // due.
        store(10);
        c.arrange();
        auto tokens = provider();
        EXPECT_EQ(urlCode([&] { tokens.accessToken(); }), urlerror::userAuthenticationRequired);
        EXPECT_EQ(inKeychain().accessToken, "stored-access");
    }
    // No item at all.
    DualVolumeAcceptanceCredentialProvider empty(
        {std::make_shared<KeychainTokenStore>(
             KeychainTokenStore::Options{std::make_shared<platform::MemorySecretStore>()}),
         nullptr, DropboxEndpoints::allAt(server_.baseURL()), clock_});
    EXPECT_EQ(urlCode([&] { empty.accessToken(); }), urlerror::userAuthenticationRequired);
}

TEST_F(CredentialProviderTest, AFailedWriteKeepsTheCachedToken) {
    store(10);
    auto tokens = provider();
    // Loads the token into the provider before the writes are made to fail.
    EXPECT_EQ(tokens.loadStoredToken().accessToken, "stored-access");
    // Two tiers times two operations: neither an update, nor an add, nor a change to the other
    // tier can save the new token.
    for (const auto tier : {platform::SecretTier::dataProtection, platform::SecretTier::legacy})
        for (const auto op : {platform::MemorySecretStore::Operation::update, platform::MemorySecretStore::Operation::add})
            secrets_->forceStatus(tier, op, -61);
    EXPECT_ANY_THROW(tokens.accessToken());
    // The new token could not be saved, so the provider must not go on with it: cache and keychain
    // still agree on the old one.
    EXPECT_EQ(tokens.loadStoredToken().accessToken, "stored-access");
}

TEST_F(CredentialProviderTest, ConcurrentCallersShareOneRefresh) {
    store(10);
    auto tokens = provider();
    std::vector<std::string> got(4);
    std::vector<std::thread> callers;
    // `got` has its full size before the threads start and each writes its own element, so they
    // need no lock. `i` is captured by value because the loop goes on changing it.
    for (std::size_t i = 0; i < got.size(); ++i) callers.emplace_back([&, i] { got[i] = tokens.accessToken(); });
    for (auto& caller : callers) caller.join();
    // A caller that comes while the refresh runs must wait for its result, and a later one must
    // find the renewed token; both cases give one request.
    EXPECT_EQ(refreshes(), 1u);
    for (const std::string& token : got) EXPECT_EQ(token, got.front());
}

}  // namespace
}  // namespace vandrel::test
