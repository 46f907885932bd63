// The engine's cloud token: the keychain read-through cache and the refresh-token grant
// against the fake cloud server's token endpoint; clients the engine makes renew a refused
// token once, one refresh for all requests refused at the same time.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "EngineTestSupport.h"
#include "cloud/OAuthCoordinator.h"
#include "support/FakeCloudServer.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
using Fault = FakeCloudServer::Fault;

// Checks how the engine obtains, caches and renews its cloud token, with an in-memory secret store
// and a fake server on the other end. A test puts a token into the keychain, builds an engine,
// asks for the token or makes a client, then counts keychain calls and token requests. The
// keychain is read once and the engine works from its memory afterwards; a renewed token replaces
// the one in memory but not the keychain item. Expiry is judged on the fake clock, whereas the
// short-lived tokens further down end in real time, which is why those tests sleep.
constexpr const char* kRefreshToken = "a+b&c=d/e";

// An answer of the token endpoint with this status and body (and header changes).
Fault answer(int status, std::string body,
             std::vector<std::pair<std::string, std::optional<std::string>>> headers = {}) {
    Fault fault = Fault::httpStatus(status);
    // The body is sent as given, so a test can answer 200 with JSON that is incomplete or broken.
    fault.rawBody = std::move(body);
    fault.headerChanges = std::move(headers);
    return fault;
}

class VandrelCoreTokenTest : public VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        // serverOptions() is virtual and called from SetUp(), when the object is fully built. From
        // the constructor the override in the derived fixture would not be reached.
        server_ = std::make_unique<FakeCloudServer>(serverOptions());
        server_->addRefreshToken(kRefreshToken);
        // Has to be set before makeCore(), so that the engine's requests go to the fake server.
        cloudOrigin_ = server_->baseURL();
    }
    virtual FakeCloudServer::Options serverOptions() { return {}; }

    // The lifetime counts from the fake clock: a negative number gives a token already expired,
    // and no number leaves the expiry unset, which is a case of its own.
    DropboxOAuthToken storedToken(std::optional<double> expiresInSeconds, std::optional<std::string> refresh = kRefreshToken) {
        DropboxOAuthToken token;
        token.appKey = "fakeappkey1";
        token.accessToken = "stored-access";
        token.refreshToken = std::move(refresh);
        token.accountID = "dbid:account";
        if (expiresInSeconds)
            token.expiresAt = fromSecondsSince1970(secondsSince1970(clock_->now()) + *expiresInSeconds);
        return token;
    }
    // Writing the item is itself a call on the secret store, so the counters are reset and later
    // show only what the engine did.
    void store(const DropboxOAuthToken& token) {
        keychain_->storeDropboxToken(token.encodeBytes(), keychain::kTokenAccount);
        secrets_->resetCounts();
    }
    std::size_t refreshRequests() const { return server_->requestCount("oauth2/token"); }
    // back() on an empty list is undefined, so at least one token request must have been made.
    std::string lastRefreshBody() const { return server_->requestsFor("oauth2/token").back().body; }
    // Returns 0 when nothing was thrown, which matches none of the expected codes. Exceptions of
    // other types pass through and fail the test.
    static int urlCode(const std::function<void()>& call) {
        try {
            call();
        } catch (const UrlError& error) {
            return error.code();
        }
        return 0;
    }

    // Held by pointer so that a test can shut the server down midway by resetting it.
    std::unique_ptr<FakeCloudServer> server_;
};

TEST_F(VandrelCoreTokenTest, ATokenIsRenewedWithin120SecondsOfItsExpiryAndNotAt121) {
    // With 121 seconds left the stored token is served without a request. One second later 120 are
    // left, and the limit is inclusive, so the next call renews.
    store(storedToken(121));
    auto core = makeCore();
    EXPECT_TRUE(core->loadDropboxToken());
    EXPECT_EQ(core->refreshDropboxToken(false), "stored-access");
    EXPECT_EQ(refreshRequests(), 0u);

    clock_->advance(1s);  // 120 s left
    const std::string renewed = core->refreshDropboxToken(false);
    EXPECT_NE(renewed, "stored-access");
    EXPECT_TRUE(server_->isValidAccessToken(renewed));
    // An assertion that ends the test, because the code below takes the last request from the
    // list.
    ASSERT_EQ(refreshRequests(), 1u);
    // The refresh token reaches the service intact, with the app key stored with the token.
    const auto request = server_->requestsFor("oauth2/token").back();
    EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
    // The app identifies itself by client_id in the body; neither an app secret nor the old access
    // token is sent as a header.
    EXPECT_EQ(request.header("authorization"), std::nullopt);
    // The refresh token holds +, & and =, which have a meaning in a form body. Unencoded, the &
    // would cut it off after "a+b" and the + would be read as a space.
    EXPECT_EQ(formURLEncodedBody({{"grant_type", "refresh_token"}, {"refresh_token", kRefreshToken},
                                  {"client_id", "fakeappkey1"}}),
              request.body);
    // 14400 s of life now: answered from memory, no keychain read.
    EXPECT_EQ(core->refreshDropboxToken(false), renewed);
    EXPECT_EQ(refreshRequests(), 1u);
    // The one read is that of loadDropboxToken(). None of the refresh calls went back to the
    // keychain.
    EXPECT_EQ(secrets_->callCount(platform::SecretTier::dataProtection), 1);
    // The keychain item is the sign-in flow's: unchanged.
    EXPECT_EQ(DropboxOAuthToken::decode(*keychain_->readDropboxToken(keychain::kTokenAccount, false)).accessToken,
              "stored-access");
}

TEST_F(VandrelCoreTokenTest, TheRefreshTokenIsSentTrimmedAndKeptTrimmed) {
    // Ten seconds of life are below the 120-second limit, so even the unforced call renews.
    store(storedToken(10, std::string("  \t") + kRefreshToken + "\n"));
    auto core = makeCore();
    const std::string sent = "grant_type=refresh_token&refresh_token=a%2Bb%26c%3Dd/e";
    core->refreshDropboxToken(false);
    EXPECT_NE(lastRefreshBody().find(sent), std::string::npos) << lastRefreshBody();
    // The second request is built from the token kept after the first renewal, so it shows that
    // the trimmed form was kept and not only sent.
    core->refreshDropboxToken(true);
    ASSERT_EQ(refreshRequests(), 2u);
    EXPECT_NE(lastRefreshBody().find(sent), std::string::npos) << lastRefreshBody();
}

TEST_F(VandrelCoreTokenTest, WithoutAUsableRefreshTokenTheStoredTokenServesUntilForced) {
    // A refresh token of nothing but whitespace is treated like a missing one.
    for (const std::optional<std::string>& refresh : {std::optional<std::string>(" \n "), std::optional<std::string>()}) {
        store(storedToken(-60, refresh));  // expired a minute ago
        auto core = makeCore();
        // An expired token is still handed out when nothing can renew it, leaving the service to
        // refuse it. Only a forced refresh reports that a new sign-in is needed, and it does so
        // without sending a request.
        EXPECT_EQ(core->refreshDropboxToken(false), "stored-access");
        EXPECT_EQ(urlCode([&] { core->refreshDropboxToken(true); }), urlerror::userAuthenticationRequired);
    }
    EXPECT_EQ(refreshRequests(), 0u);
}

TEST_F(VandrelCoreTokenTest, AnAnswerWithoutALifetimeIsRenewedAtEveryUse) {
    store(storedToken(std::nullopt));
    // The answer has neither a lifetime nor a refresh token. An unknown expiry counts as due, so
    // the next unforced call renews again, and that works only because the earlier refresh token
    // is carried over.
    server_->injectFault("oauth2/token", answer(200, R"({"access_token":"no-expiry","token_type":"bearer"})"));
    auto core = makeCore();
    EXPECT_EQ(core->refreshDropboxToken(false), "no-expiry");
    const std::string next = core->refreshDropboxToken(false);
    EXPECT_NE(next, "no-expiry");
    EXPECT_EQ(refreshRequests(), 2u);
}

TEST_F(VandrelCoreTokenTest, RefusedRefreshesMapToTheirErrorsAndLeaveTheCache) {
    struct Case {
        Fault fault;
        int code;
    };
    // 400 and 401 mean that the grant itself was refused, so the user must sign in again. The
    // others say nothing about the grant and are reported as a bad server response, which must not
    // cost the user the sign-in.
    const Case cases[] = {
        {Fault::httpStatus(400, "invalid_grant"), urlerror::userAuthenticationRequired},
        {Fault::httpStatus(401, "invalid_access_token/"), urlerror::userAuthenticationRequired},
        {Fault::forbidden(), urlerror::badServerResponse},
        {Fault::tooManyRequests("5"), urlerror::badServerResponse},
        {Fault::serverError(500), urlerror::badServerResponse},
        {answer(307, "moved", {{"Location", "http://127.0.0.1:9/oauth2/token"}}), urlerror::badServerResponse},
    };
    // An hour of life keeps the unforced calls in the loop on the cached token, so they show
    // whether a refusal has disturbed it.
    store(storedToken(3600));
    auto core = makeCore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.status);
        server_->injectFault("oauth2/token", c.fault);
        // Counts requests to every endpoint, not just the token one, so a retry sent elsewhere on
        // this server would be noticed too.
        const std::size_t before = server_->requestCount();
        EXPECT_EQ(urlCode([&] { core->refreshDropboxToken(true); }), c.code);
        EXPECT_EQ(server_->requestCount(), before + 1);  // a redirect is not followed
        EXPECT_EQ(core->refreshDropboxToken(false), "stored-access");
    }
}

TEST_F(VandrelCoreTokenTest, AnUndecodableAnswerIsThrownAndTheCacheKept) {
    store(storedToken(3600));
    // Status 200 without an access_token: success by status alone must not overwrite the cached
    // token.
    server_->injectFault("oauth2/token", answer(200, R"({"token_type":"bearer"})"));
    auto core = makeCore();
    EXPECT_THROW(core->refreshDropboxToken(true), JsonError);
    EXPECT_EQ(core->refreshDropboxToken(false), "stored-access");
}

TEST_F(VandrelCoreTokenTest, OnlyTheFirstKeychainReadMayPromptAndAFailedReadIsRepeated) {
    // The item lives in the locked legacy keyring; the unlock prompt would succeed.
    secrets_->put(platform::SecretItemKey{platform::SecretTier::legacy, keychain::kTokenService, keychain::kTokenAccount},
                  storedToken(3600).encodeBytes());
    secrets_->setLocked(platform::SecretTier::legacy, true);
    // The forced status makes the lookup itself fail, which is different from finding no item: it
    // raises an error and does not count as loaded.
    secrets_->forceStatus(platform::SecretTier::legacy, platform::MemorySecretStore::Operation::find,
                          platform::secstatus::internalComponent);
    auto core = makeCore();
    EXPECT_THROW(core->loadDropboxToken(), KeychainError);  // the interactive attempt fails
    secrets_->forceStatus(platform::SecretTier::legacy, platform::MemorySecretStore::Operation::find, std::nullopt);
    // The right to prompt is used up by the first attempt even though it failed, so the locked
    // keyring now yields no token instead of an unlock dialog.
    EXPECT_FALSE(core->loadDropboxToken());  // read again, without a prompt: nothing to be had
    EXPECT_EQ(secrets_->promptCount(), 0);
    EXPECT_EQ(urlCode([&] { core->refreshDropboxToken(false); }), urlerror::userAuthenticationRequired);
    secrets_->resetCounts();
    // A read that finds nothing is remembered, unlike one that throws, so the keychain is not
    // asked again at each use.
    EXPECT_FALSE(core->loadDropboxToken());  // loaded without a token: no further read
    EXPECT_EQ(secrets_->callCount(platform::SecretTier::dataProtection) +
                  secrets_->callCount(platform::SecretTier::legacy),
              0);

    // The sign-in flow's token replaces the cache; nothing is read.
    core->replaceDropboxToken(storedToken(3600));
    EXPECT_EQ(core->refreshDropboxToken(false), "stored-access");
    EXPECT_EQ(secrets_->callCount(platform::SecretTier::legacy), 0);
}

TEST_F(VandrelCoreTokenTest, TheFirstReadMayUnlockTheKeyring) {
    secrets_->put(platform::SecretItemKey{platform::SecretTier::legacy, keychain::kTokenService, keychain::kTokenAccount},
                  storedToken(3600).encodeBytes());
    secrets_->setLocked(platform::SecretTier::legacy, true);
    auto core = makeCore();
    EXPECT_TRUE(core->loadDropboxToken());
    // Unlike in the test before, the lookup is not made to fail, so the single permitted prompt
    // appears and unlocks the item.
    EXPECT_EQ(secrets_->promptCount(), 1);
}

TEST_F(VandrelCoreTokenTest, AnUndecodableStoredTokenIsThrownAndReadAgainNextTime) {
    // An empty JSON object is readable but lacks the token's fields. The error must not be
    // remembered as a finished load, or the valid item stored next would not be seen.
    keychain_->storeDropboxToken(Bytes{'{', '}'}, keychain::kTokenAccount);
    auto core = makeCore();
    EXPECT_THROW(core->loadDropboxToken(), JsonError);
    store(storedToken(3600));
    EXPECT_TRUE(core->loadDropboxToken());
}

TEST_F(VandrelCoreTokenTest, TheRefreshTokenAppearsInNoErrorTextAndNoRow) {
    const std::string secret = "SECRET-refresh-7f3a";
    server_->addRefreshToken(secret);
    store(storedToken(3600, secret));
    auto core = makeCore();
    // Start-up writes maintenance rows, so the tables searched at the end are not all empty.
    core->startUp();
    std::vector<std::string> texts;
    // A call that does not throw adds nothing, so the later check for five texts also proves that
    // all five refreshes failed. Without it the search could pass over an empty list.
    auto collect = [&](const std::function<void()>& call) {
        try {
            call();
        } catch (const std::exception& error) {
            texts.emplace_back(error.what());
        }
    };
    // Each fault ends the refresh at another point: refused grant, server error, body cut after
    // three bytes, and a complete body that is not JSON. The fifth failure, with the server gone,
    // is one of the connection.
    for (Fault fault : {Fault::httpStatus(400, "invalid_grant"), Fault::serverError(502), Fault::cutBodyAfter(3),
                        answer(200, "{not json")}) {
        server_->injectFault("oauth2/token", fault);
        collect([&] { core->refreshDropboxToken(true); });
    }
    server_.reset();  // nothing listens any more
    collect([&] { core->refreshDropboxToken(true); });
    ASSERT_EQ(texts.size(), 5u);
    for (const auto& text : texts) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    for (const char* table : {"job_history", "audit_log", "app_settings"}) {
        const auto dump = queryRows(databaseFile(), std::string("SELECT * FROM ") + table);
        EXPECT_EQ(describe(dump).find(secret), std::string::npos) << table;
    }
}

// Tokens the service ends early (after 1.5 s, although they announce 4 hours).
class VandrelCoreShortTokenTest : public VandrelCoreTokenTest {
protected:
    // Only the server's own view of the lifetime is shortened. The engine still believes the
    // announced one, so it learns of the expiry solely by being refused.
    FakeCloudServer::Options serverOptions() override {
        FakeCloudServer::Options options;
        options.issuedTokenLifetime = 1500ms;
        return options;
    }
    // Looks at requests to all endpoints, since listings and downloads alike may be refused.
    std::size_t unauthorizedAnswers() const {
        std::size_t count = 0;
        for (const auto& request : server_->requests())
            if (request.status == 401) ++count;
        return count;
    }
};

TEST_F(VandrelCoreShortTokenTest, AListingAndADownloadOutliveTheirTokensWithOneRefreshPerExpiry) {
    for (int i = 0; i < 24; ++i) server_->addFile("/Shoots/Project/file-" + std::to_string(i) + ".jpg", "content");
    const std::string content(64 * 1024, 'v');
    server_->addFile("/Shoots/Project/clip.mov", content);
    store(storedToken(3600));  // "stored-access" is unknown to the service: the first request is refused
    auto core = makeCore();
    DropboxClient client = core->makeDropboxClient(true);

    const auto started = std::chrono::steady_clock::now();
    std::size_t entries = 0;
    client.listFolderPages("/Shoots", std::nullopt, std::nullopt,
                           [&](const std::vector<DropboxEntry>& page, const std::string&, bool) {
                               entries += page.size();
                               // Delays between pages let a token expire in the middle of the
                               // listing, so the renewal has to resume it without losing or
                               // repeating entries.
                               std::this_thread::sleep_for(250ms);
                           });
    EXPECT_EQ(entries, 27u);  // the folder itself, its subfolder and 25 files
    // 65,536 bytes in steps of 8,192 make eight ranges. With 250 ms after each, the downloads last
    // at least two seconds, longer than one token lives.
    for (std::int64_t offset = 0; offset < static_cast<std::int64_t>(content.size()); offset += 8192) {
        auto range = client.downloadRange("/Shoots/Project/clip.mov", offset, 8192, std::nullopt, nullptr);
        EXPECT_EQ(range.body.size(), 8192u);
        std::this_thread::sleep_for(250ms);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Every refused request renewed the token once, and only when the token had expired.
    EXPECT_EQ(refreshRequests(), unauthorizedAnswers());
    EXPECT_GE(refreshRequests(), 3u);
    // A token lives 1.5 s, so the elapsed time limits how many can expire, plus one for the stored
    // token refused at the start. For 4 s that is ceil(2.67) + 1 = 4.
    EXPECT_LE(static_cast<double>(refreshRequests()), std::ceil(elapsed / 1.5) + 1);
}

TEST_F(VandrelCoreShortTokenTest, RequestsRefusedTogetherShareOneRefresh) {
    server_->addFile("/Shoots/clip.mov", std::string(4096, 'v'));
    store(storedToken(3600));
    auto core = makeCore();
    DropboxClient client = core->makeDropboxClient(true);
    client.downloadRange("/Shoots/clip.mov", 0, 16, std::nullopt, nullptr);  // renews "stored-access"
    // Revoking every issued token makes the next requests fail at a known moment instead of
    // waiting for the expiry.
    for (const auto& token : server_->issuedAccessTokens()) server_->revokeAccessToken(token);
    const std::size_t before = refreshRequests();

    // The barrier releases both threads together, so both are likely to be refused with the same
    // revoked token. If one is late it must pick up the token already renewed; in either case only
    // one refresh is allowed.
    std::barrier start(2);
    auto segment = [&](std::int64_t offset) {
        start.arrive_and_wait();
        auto range = client.downloadRange("/Shoots/clip.mov", offset, 1024, std::nullopt, nullptr);
        EXPECT_EQ(range.body.size(), 1024u);
    };
    std::thread first(segment, 0);
    std::thread second(segment, 2048);
    first.join();
    second.join();
    EXPECT_EQ(refreshRequests(), before + 1);
}

}  // namespace
}  // namespace vandrel::test
