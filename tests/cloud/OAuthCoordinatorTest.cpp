// Sign-in with PKCE: the helpers, the token record, the code exchange and whole sign-ins
// against the fake cloud service with a test browser (loopback and custom-scheme modes).
#include "cloud/OAuthCoordinator.h"

#include "support/FakeCloudServer.h"
#include "support/TempDir.h"
#include "support/TestTlsServer.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace vandrel {
namespace {

using platform::MemorySecretStore;
using platform::SecretItemKey;
using platform::SecretTier;
namespace secstatus = platform::secstatus;

// The tests use this key to read and write the secret store directly, past KeychainTokenStore, so
// it has to name the same item that the sign-in saves.
const SecretItemKey kTokenItem{SecretTier::dataProtection, keychain::kTokenService, keychain::kTokenAccount};

// Turns %2B into a plus sign but leaves a literal plus as it is, not as a space. An escape cut off
// at the end, such as %2, is copied unchanged, while two characters that do not start with a hex
// digit make std::stoi throw.
std::string decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The query items of a URL in order, decoded.
std::vector<std::pair<std::string, std::string>> queryItems(const std::string& url) {
    std::vector<std::pair<std::string, std::string>> items;
    std::string_view rest(url);
    // Without a question mark find() gives npos, and adding one wraps to 0, so the whole text is
    // then read as the query.
    rest.remove_prefix(rest.find('?') + 1);
    while (!rest.empty()) {
        auto end = rest.find('&');
        auto item = rest.substr(0, end);
        auto equals = item.find('=');
        items.emplace_back(decoded(item.substr(0, equals)), decoded(item.substr(equals + 1)));
        // The last item has no separator after it. Going on would remove npos + 1, that is 0
        // characters, and the loop would never end.
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return items;
}

// ---- Helpers

TEST(PkceTest, Rfc7636ExampleVerifierGivesItsPublishedChallenge) {
    // A fixed pair checks the hash and the unpadded URL-safe Base64 together. The 32 hash bytes
    // become 43 characters with no equals sign at the end.
    EXPECT_EQ(pkceCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PkceTest, RandomTextLengthsAndAlphabet) {
    // Each character carries 6 bits and there is no padding: 64 bytes are 512 bits and need 86
    // characters, 32 bytes are 256 bits and need 43.
    for (auto [bytes, length] : {std::pair{64u, 86u}, std::pair{32u, 43u}}) {
        std::string first = randomBase64URL(bytes);
        EXPECT_EQ(first.size(), length);
        EXPECT_EQ(first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << first;
        // Two draws of at least 32 random bytes practically never agree, so equal texts would mean
        // that the generator repeats itself.
        EXPECT_NE(first, randomBase64URL(bytes));
    }
}

TEST(OAuthRedirectModeTest, RawValuesAndRedirects) {
    ASSERT_EQ(allOAuthRedirectModes(),
              (std::vector<OAuthRedirectMode>{OAuthRedirectMode::customScheme, OAuthRedirectMode::loopback}));
    EXPECT_EQ(rawValue(OAuthRedirectMode::customScheme), "Custom scheme");
    EXPECT_EQ(rawValue(OAuthRedirectMode::loopback), "Loopback PKCE");
    EXPECT_EQ(redirectURI(OAuthRedirectMode::customScheme), "vandrel://oauth/callback");
    // The fixed port here has to agree with the default port of LoopbackOAuthReceiver, or the
    // browser would be sent where nobody listens.
    EXPECT_EQ(redirectURI(OAuthRedirectMode::loopback), "http://127.0.0.1:53682/oauth/callback");
    EXPECT_EQ(oauthRedirectModeFromRawValue("Loopback PKCE"), OAuthRedirectMode::loopback);
    EXPECT_EQ(oauthRedirectModeFromRawValue("Custom scheme"), OAuthRedirectMode::customScheme);
    // The match is exact. A different case, a shortened name or a trailing space gives no mode
    // instead of a near guess.
    for (const char* other : {"loopback", "Loopback pkce", "", "Custom scheme "})
        EXPECT_FALSE(oauthRedirectModeFromRawValue(other)) << other;
}

TEST(OAuthCodeTest, CodeOnlyWithTheExpectedState) {
    const std::string state = "S7aTe-_x";
    struct Case {
        const char* name;
        std::string url;
        // No value means that the address must be refused.
        std::optional<std::string> code;
    };
    // The query is split before it is decoded: a%2Bb%26c comes out as a+b&c, because the encoded
    // ampersand does not end the item. When a name appears twice the first one counts, so a
    // correct state placed after a wrong one does not help.
    const Case cases[] = {
        {"loopback callback", "http://127.0.0.1:53682/oauth/callback?code=abc&state=S7aTe-_x", "abc"},
        {"custom scheme", "vandrel://oauth/callback?state=S7aTe-_x&code=abc", "abc"},
        {"code before state", "vandrel://oauth/callback?code=c1&state=S7aTe-_x", "c1"},
        {"state twice: the first counts", "vandrel://oauth/callback?state=S7aTe-_x&state=other&code=c", "c"},
        {"state twice: the first is wrong", "vandrel://oauth/callback?state=other&state=S7aTe-_x&code=c",
         std::nullopt},
        {"code twice: the first counts", "vandrel://oauth/callback?code=one&code=two&state=S7aTe-_x", "one"},
        {"percent-encoded code", "vandrel://oauth/callback?code=a%2Bb%26c&state=S7aTe-_x", "a+b&c"},
        {"state differs by one character", "vandrel://oauth/callback?code=abc&state=S7aTe-_y", std::nullopt},
        {"state missing", "vandrel://oauth/callback?code=abc", std::nullopt},
        {"state without value", "vandrel://oauth/callback?code=abc&state", std::nullopt},
        {"error answer", "vandrel://oauth/callback?error=access_denied&state=S7aTe-_x", std::nullopt},
        {"code without value", "vandrel://oauth/callback?code&state=S7aTe-_x", std::nullopt},
        {"no query", "vandrel://oauth/callback", std::nullopt},
        {"state only in the fragment", "vandrel://oauth/callback?code=abc#state=S7aTe-_x", std::nullopt},
        {"not a URL", "not a url?code=abc&state=S7aTe-_x", std::nullopt},
        {"bad escape", "vandrel://oauth/callback?code=%ZZ&state=S7aTe-_x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OAuthCoordinator::authorizationCode(c.url, state), c.code) << c.name;
}

TEST(OAuthFormTest, PairsEncodeQueryTextAndFormSeparators) {
    EXPECT_TRUE(formURLEncodedPair({}).empty());
    EXPECT_EQ(formURLEncodedPair({{"redirect_uri", "http://127.0.0.1:53682/oauth/callback"}}),
              std::vector<std::string>{"redirect_uri=http://127.0.0.1:53682/oauth/callback"});
    // A form reader takes a plus for a space and an ampersand for the next field, so these and the
    // equals sign are escaped. The space becomes %20, the letter é its two UTF-8 bytes, and the
    // other punctuation stays as it is.
    EXPECT_EQ(formURLEncodedPair({{"code", "a+b&c=d e/é~!$'()*,;:@?"}}),
              std::vector<std::string>{"code=a%2Bb%26c%3Dd%20e/%C3%A9~!$'()*,;:@?"});
}

TEST(BrowserOpenerTest, OnlyHttpsOrLoopbackHttpIsOpened) {
    for (const char* url :
         {"https://www.dropbox.com/oauth2/authorize?x=1", "http://127.0.0.1:8080/oauth2/authorize",
          "http://localhost/a", "http://[::1]:1/"})
        EXPECT_TRUE(isOpenableWebURL(url)) << url;
    // Plain http is accepted for loopback hosts alone, so the same path on a public host is
    // refused. An https address also needs a host, and the scheme has to come first in the text.
    for (const char* url : {"http://www.dropbox.com/oauth2/authorize", "file:///etc/passwd",
                            "javascript:alert(1)", "vandrel://oauth/callback", "-https://x", "https://", ""})
        EXPECT_FALSE(isOpenableWebURL(url)) << url;
}

// ---- The token record

TEST(DropboxOAuthTokenTest, JsonRoundTripKeepsAllFiveFields) {
    // The expiry has a fraction of a second, which must survive the way into the JSON number and
    // back, since the tokens are compared for equality.
    DropboxOAuthToken token{"appkey123", "access/1", "refresh-1", "dbid:1",
                            fromSecondsSince2001(820000000.123456)};
    std::string text = token.encode();
    // Pins the order of the first keys. The cut after 42 characters falls inside the word access,
    // before the slash, so this line does not depend on how a slash is written.
    EXPECT_EQ(text.substr(0, 42), R"({"appKey":"appkey123","accessToken":"acces)");
    EXPECT_EQ(DropboxOAuthToken::decode(text), token);
    EXPECT_EQ(jsonutil::parse(text)["expiresAt"].get<double>(), 820000000.123456);
}

TEST(DropboxOAuthTokenTest, AbsentOptionalsAreLeftOutAndReadBackAbsent) {
    DropboxOAuthToken token{"appkey123", "access", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(token.encode(), R"({"appKey":"appkey123","accessToken":"access"})");
    // An explicit null reads the same as a missing key, and the order of the keys does not matter
    // when decoding.
    EXPECT_EQ(DropboxOAuthToken::decode(std::string_view(R"({"accessToken":"access","refreshToken":null,)"
                                                         R"("appKey":"appkey123","expiresAt":null})")),
              token);
    // The app key and the access token are required. A missing one, a wrong type and broken JSON
    // all give the same JsonError, so a caller has one type to handle.
    for (const char* bad :
         {R"({"accessToken":"a"})", R"({"appKey":"k"})", R"({"appKey":"k","accessToken":1})",
          R"({"appKey":"k","accessToken":"a","expiresAt":"soon"})", "[]", "not json"})
        EXPECT_THROW(DropboxOAuthToken::decode(std::string_view(bad)), JsonError) << bad;
}

// Whatever moment a token holds, its stored JSON reads back: the ends of the time range
// read as those ends, moments in a sane range exactly (near the ends a moment may read as
// the end).
TEST(DropboxOAuthTokenTest, EveryEncodedExpiryDecodes) {
    const SystemTime now = fromSecondsSince1970(1'765'610'822.5);
    const struct {
        SystemTime at;
        // Tells whether the moment must come back unchanged. Where it is false, only decoding
        // without an error is required.
        bool exact;
    } cases[] = {
        {SystemTime::max(), true},
        {SystemTime::min(), true},
        {SystemTime::max() - std::chrono::hours(24), false},
        {SystemTime::min() + std::chrono::hours(24), false},
        {now, true},
        {now + std::chrono::seconds(315'576'000), true},  // ten years on
        {kReferenceDate, true},
    };
    for (const auto& c : cases) {
        const DropboxOAuthToken token{"k", "a", "r", "dbid:1", c.at};
        const std::string text = token.encode();
        DropboxOAuthToken back;
        ASSERT_NO_THROW(back = DropboxOAuthToken::decode(text)) << text;
        if (c.exact)
            EXPECT_EQ(back, token) << text;
        // The moment that was read back may differ from the first one, for instance by having
        // moved to an end of the range. It has to survive another round of saving and loading as
        // well.
        EXPECT_NO_THROW(DropboxOAuthToken::decode(back.encode())) << text;
    }
}

// ---- Code exchange against a scripted token endpoint

class CodeExchangeTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // The server is given a path inside dir, so dir must be declared first: members are built in
    // this order and destroyed in reverse.
    test::TestTlsServer tls{dir / "tls"};
    // The test and the coordinator share this clock, so an expected expiry can be computed exactly
    // instead of within a tolerance.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();

    // Each call builds a new coordinator, but all of them share the server, the clock and the
    // secret store. The session is given the test server's CA file, without which the TLS
    // connection is refused.
    OAuthCoordinator coordinator() {
        OAuthCoordinator::Options options;
        options.session = std::make_shared<HttpSession>(HttpSession::Options{tls.caFile().string()});
        options.endpoints = DropboxEndpoints::allAt(tls.baseURL());
        options.keychain = std::make_shared<KeychainTokenStore>(KeychainTokenStore::Options{secrets});
        options.clock = clock;
        return OAuthCoordinator(options);
    }

    // The reply is captured by value because the handler runs after this function has returned. It
    // serves every request until the next call replaces it.
    void answer(int status, std::string body) {
        tls.setHandler([status, body](const test::TestTlsServer::Request&) {
            return test::TestTlsServer::Reply{status, {}, body};
        });
    }
};

TEST_F(CodeExchangeTest, RequestCarriesTheFiveFormFields) {
    answer(200, R"({"access_token":"at","token_type":"bearer"})");
    coordinator().exchangeAuthorizationCode("co+de&x=1", "verifier-1", "appkey123",
                                            "vandrel://oauth/callback");
    auto requests = tls.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/oauth2/token");
    EXPECT_EQ(requests[0].headers["content-type"], "application/x-www-form-urlencoded");
    // The map drops the order of the fields on purpose, while the comparison still fails on a
    // missing or an extra one. An unescaped ampersand in the code would show up as a field named
    // x.
    std::map<std::string, std::string> fields;
    for (auto& [name, value] : queryItems("?" + requests[0].body))
        fields[name] = value;
    EXPECT_EQ(fields, (std::map<std::string, std::string>{{"code", "co+de&x=1"},
                                                          {"grant_type", "authorization_code"},
                                                          {"client_id", "appkey123"},
                                                          {"code_verifier", "verifier-1"},
                                                          {"redirect_uri", "vandrel://oauth/callback"}}));
}

TEST_F(CodeExchangeTest, AnswerRules) {
    // 14400 seconds are the four hours expected below, counted from the coordinator's clock at the
    // time of the exchange.
    answer(200, R"({"access_token":"at","refresh_token":"rt","account_id":"dbid:9","expires_in":14400})");
    DropboxOAuthToken full = coordinator().exchangeAuthorizationCode("c", "v", "appkey123", "r");
    EXPECT_EQ(full,
              (DropboxOAuthToken{"appkey123", "at", "rt", "dbid:9", clock->now() + std::chrono::hours(4)}));

    // A lifetime may be a fraction: 0.25 becomes 250 ms and is not rounded to whole seconds. A
    // field the decoder does not know is ignored.
    answer(200, R"({"access_token":"at","expires_in":0.25,"uid":"1"})");
    EXPECT_EQ(coordinator().exchangeAuthorizationCode("c", "v", "appkey123", "r").expiresAt,
              clock->now() + std::chrono::milliseconds(250));

    // Fields missing from the answer stay absent in the token and are not stored as empty text.
    // The app key comes from the argument, not from the answer.
    answer(200, R"({"access_token":"at"})");
    EXPECT_EQ(coordinator().exchangeAuthorizationCode("c", "v", "k", "r").encode(),
              R"({"appKey":"k","accessToken":"at"})");

    // The body holds a usable token every time, so the status alone decides. Even 201 is refused,
    // since 200 is the one status that counts as success.
    for (int status : {400, 401, 201, 302, 500}) {
        answer(status, R"({"access_token":"at"})");
        try {
            coordinator().exchangeAuthorizationCode("c", "v", "k", "r");
            ADD_FAILURE() << status;
        } catch (const UrlError& error) {
            EXPECT_EQ(error.code(), urlerror::userAuthenticationRequired) << status;
        }
    }
    // Here the status is 200 but the body cannot be decoded, which is a JsonError and not the
    // UrlError of a refused sign-in. A lifetime of the wrong type spoils the whole answer,
    // although the token itself is present.
    for (const char* body : {"not json", R"({"token_type":"bearer"})", R"({"access_token":5})", "[]",
                             R"({"access_token":"at","expires_in":"soon"})"}) {
        answer(200, body);
        EXPECT_THROW(coordinator().exchangeAuthorizationCode("c", "v", "k", "r"), JsonError) << body;
    }
    EXPECT_EQ(secrets->itemCount(), 0u) << "the exchange alone stores nothing";
}

// A lifetime outside 0 to ten years would be stored as a token that cannot be read back
// (signed in and signed out at once): the answer is refused as undecodable.
TEST_F(CodeExchangeTest, ExpiresInOutsideZeroToTenYearsIsRefused) {
    // Ten years are taken as 10 x 365.25 x 86400 = 315576000 seconds, so 315576000.5 is just too
    // long and -0.001 just too short. The two long integers are the limits of 64-bit numbers,
    // which a JSON parser may hold as integers and not as doubles.
    for (const char* expiresIn : {"1e300", "-1e300", "9.3e12", "-1", "-0.001", "315576000.5",
                                  "18446744073709551615", "-9223372036854775808"}) {
        answer(200, std::string(R"({"access_token":"at","expires_in":)") + expiresIn + "}");
        EXPECT_THROW(coordinator().exchangeAuthorizationCode("c", "v", "k", "r"), JsonError) << expiresIn;
        // Decoding alone must refuse the value too, so the rule does not depend on which caller
        // reads the answer.
        EXPECT_THROW(OAuthCoordinator::Response::decode(std::string(R"({"access_token":"at","expires_in":)") +
                                                        expiresIn + "}"),
                     JsonError)
            << expiresIn;
    }
    // Both ends of the range are allowed. A lifetime of 0 gives a token that expires at the
    // current time of the clock.
    for (const auto& [expiresIn, seconds] : {std::pair<const char*, double>{"0", 0}, {"315576000", 315576000}}) {
        answer(200, std::string(R"({"access_token":"at","expires_in":)") + expiresIn + "}");
        const DropboxOAuthToken token = coordinator().exchangeAuthorizationCode("c", "v", "k", "r");
        EXPECT_EQ(token.expiresAt, fromSecondsSince1970(secondsSince1970(clock->now()) + seconds)) << expiresIn;
        EXPECT_EQ(DropboxOAuthToken::decode(token.encode()), token) << expiresIn;
    }
}

TEST_F(CodeExchangeTest, UntrustedServerIsATransportError) {
    OAuthCoordinator::Options options;
    options.session = std::make_shared<HttpSession>(); // without the test CA
    options.endpoints = DropboxEndpoints::allAt(tls.baseURL());
    options.keychain = std::make_shared<KeychainTokenStore>(KeychainTokenStore::Options{secrets});
    // The scripted answer would be a success, so the certificate check is the only thing left that
    // can make this exchange fail.
    answer(200, R"({"access_token":"at"})");
    EXPECT_THROW(OAuthCoordinator(options).exchangeAuthorizationCode("c", "v", "k", "r"), UrlError);
}

// ---- Whole sign-ins

// Plays the user's browser: loads the authorisation page of the fake service, takes its
// redirect and follows it (to the loopback receiver) or hands it to the program (custom
// scheme), in the background as a browser would.
class TestBrowser final : public BrowserOpener {
public:
    // This and the next function run on the worker thread. They have to be set before the sign-in
    // starts, because the worker reads them without the lock.
    std::function<std::string(const std::string& location)> rewrite;      // changes the redirect
    std::function<void(const std::string& location)> deliverCustomScheme; // the desktop's hand-over
    bool refuse = false;

    // Destroying a std::thread that is still joinable ends the program, and the worker also uses
    // the members declared here.
    ~TestBrowser() override { join(); }

    // Returns before the page is loaded, which leaves the caller free to wait for the redirect
    // that the worker brings. The address is recorded first, so a refused attempt also appears in
    // opened().
    bool open(const std::string& url) override {
        {
            // The lock must be released before join() below. The worker takes the same mutex to
            // store its result, so joining while holding it would deadlock.
            std::lock_guard lock(mutex_);
            opened_.push_back(url);
        }
        if (refuse)
            return false;
        // Assigning to a thread that is still joinable would end the program, so the worker of an
        // earlier sign-in is finished first.
        join();
        // The address is copied into the worker, because the caller's string may be gone by the
        // time the thread uses it.
        worker_ = std::thread([this, url] {
            HttpSession session;
            HttpRequest request;
            request.url = url;
            auto page = session.perform(request);
            // The redirect is read from the header and followed as a separate request, which gives
            // rewrite the chance to change it in between.
            std::string location = page.response.header("Location").value_or("");
            if (rewrite)
                location = rewrite(location);
            // An http redirect goes to the loopback receiver and its answer is kept. Any other
            // address has no server behind it and is passed to the hand-over function, if one is
            // set.
            if (location.rfind("http://", 0) == 0) {
                HttpRequest follow;
                follow.url = location;
                auto result = session.perform(follow);
                std::lock_guard lock(mutex_);
                callbackStatus_ = result.response.status;
                callbackPage_ = result.body;
            } else if (deliverCustomScheme) {
                deliverCustomScheme(location);
            }
        });
        return true;
    }

    // authorize() can return while the worker is still reading the final page, so a test has to
    // call this before it looks at callbackStatus() or callbackPage(). Calling it twice does no
    // harm.
    void join() {
        if (worker_.joinable())
            worker_.join();
    }
    std::vector<std::string> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    int callbackStatus() {
        std::lock_guard lock(mutex_);
        return callbackStatus_;
    }
    std::string callbackPage() {
        std::lock_guard lock(mutex_);
        return callbackPage_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> opened_;
    // Stays 0 until an http redirect has been answered.
    int callbackStatus_ = 0;
    std::string callbackPage_;
    std::thread worker_;
};

class SignInTest : public ::testing::Test {
protected:
    test::FakeCloudServer server;
    std::shared_ptr<TestBrowser> browser = std::make_shared<TestBrowser>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<OAuthCoordinator> coordinator;
    const std::string appKey = "fakeappkey1";

    void SetUp() override { coordinator = makeCoordinator(10); }
    // The worker may still be calling into the coordinator or the server, so it has to end before
    // the fixture's members are destroyed. The coordinator is declared after the browser and would
    // go first.
    void TearDown() override { browser->join(); }

    // Tests that expect a time-out replace the coordinator with one that has a short limit. The
    // browser, the store and the clock stay the same, so what the test has set on them still
    // applies.
    std::unique_ptr<OAuthCoordinator> makeCoordinator(double timeoutSeconds) {
        OAuthCoordinator::Options options;
        options.endpoints = DropboxEndpoints::allAt(server.baseURL());
        options.browser = browser;
        options.keychain = std::make_shared<KeychainTokenStore>(KeychainTokenStore::Options{secrets});
        options.clock = clock;
        // A free port is used instead of the fixed redirect port, so the tests do not collide with
        // a running program or with each other.
        options.loopbackPort = 0;
        options.callbackTimeoutSeconds = timeoutSeconds;
        return std::make_unique<OAuthCoordinator>(options);
    }

    // Reads the store directly, so the tests see what was really saved and not what the
    // coordinator reports.
    std::optional<DropboxOAuthToken> storedToken() const {
        auto data = secrets->peek(kTokenItem);
        if (!data)
            return std::nullopt;
        return DropboxOAuthToken::decode(*data);
    }

    // Takes the first state in the address and gives empty text if there is none.
    static std::string stateOf(const std::string& url) {
        for (auto& [name, value] : queryItems(url)) {
            if (name == "state")
                return value;
        }
        return {};
    }

    // Only a UrlError is turned into its code. Another exception passes through and fails the
    // test, and a normal return is recorded as a failure before 0 is given back.
    template <class F> static int urlErrorCode(F&& body) {
        try {
            body();
        } catch (const UrlError& error) {
            return error.code();
        }
        ADD_FAILURE() << "no UrlError";
        return 0;
    }
};

TEST_F(SignInTest, LoopbackSignInStoresTheToken) {
    DropboxOAuthToken token = coordinator->authorize(appKey, OAuthRedirectMode::loopback);

    ASSERT_EQ(server.issuedAccessTokens().size(), 1u);
    EXPECT_EQ(token.appKey, appKey);
    EXPECT_EQ(token.accessToken, server.issuedAccessTokens()[0]);
    EXPECT_TRUE(token.refreshToken);
    EXPECT_EQ(token.accountID, "dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc");
    EXPECT_EQ(token.expiresAt, clock->now() + std::chrono::hours(4));
    // The returned token and the saved one must agree in all their fields, including the expiry.
    EXPECT_EQ(storedToken(), token);

    // The authorisation page: eight parameters in order.
    auto opened = browser->opened();
    ASSERT_EQ(opened.size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(opened[0].rfind(server.baseURL() + "/oauth2/authorize?client_id=fakeappkey1&", 0), 0u)
        << opened[0];
    EXPECT_NE(opened[0].find("&scope=account_info.read%20files.metadata.read%20files.content.read%20"
                             "file_requests.read"),
              std::string::npos);
    auto items = queryItems(opened[0]);
    std::vector<std::string> names;
    for (auto& item : items)
        names.push_back(item.first);
    // The order is pinned because the checks below pick their items by position, such as 5 for the
    // redirect and 6 for the state.
    EXPECT_EQ(names,
              (std::vector<std::string>{"client_id", "response_type", "token_access_type", "code_challenge",
                                        "code_challenge_method", "redirect_uri", "state", "scope"}));
    EXPECT_EQ(items[1].second, "code");
    EXPECT_EQ(items[2].second, "offline");
    EXPECT_EQ(items[4].second, "S256");
    // The port differs from run to run, so only the text before it and the last 15 characters,
    // which are the callback path, are compared.
    EXPECT_EQ(items[5].second.rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(items[5].second.substr(items[5].second.size() - 15), "/oauth/callback");
    // 43 characters is the length that 32 random bytes give in unpadded Base64.
    EXPECT_EQ(items[6].second.size(), 43u);

    // The service checked the verifier against the challenge; the browser got the page.
    auto exchange = server.requestsFor("oauth2/token");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_NE(exchange[0].body.find("grant_type=authorization_code"), std::string::npos);
    browser->join();
    EXPECT_EQ(browser->callbackStatus(), 200);
    EXPECT_NE(browser->callbackPage().find("Dropbox подключён"), std::string::npos);
}

TEST_F(SignInTest, StateMismatchEndsNothingAndMakesNoTokenRequest) {
    // This sign-in can end only by running out of time, so the limit is cut from 10 seconds to
    // one.
    coordinator = makeCoordinator(1.0);
    browser->rewrite = [](std::string location) {
        // Adding the 6 characters of the name and the equals sign lands on the first character of
        // the value. Swapping it for A, or for B if it already is A, changes the state but keeps
        // its length and alphabet.
        auto at = location.find("state=") + 6;
        location[at] = location[at] == 'A' ? 'B' : 'A';
        return location;
    };
    // A wrong state is answered with 400 and the wait goes on, so the caller sees a time-out and
    // not a refusal.
    EXPECT_EQ(urlErrorCode([&] { coordinator->authorize(appKey, OAuthRedirectMode::loopback); }),
              urlerror::timedOut);
    browser->join();
    EXPECT_EQ(browser->callbackStatus(), 400);
    EXPECT_EQ(server.requestCount("oauth2/token"), 0u);
    EXPECT_EQ(secrets->itemCount(), 0u);
}

TEST_F(SignInTest, CallbackWithoutCodeIsUserAuthenticationRequired) {
    browser->rewrite = [](const std::string& location) {
        // The correct state is kept so that the receiver accepts the callback. The failure then
        // comes from the missing code and is reported as a failed authentication instead of a
        // time-out.
        return location.substr(0, location.find('?')) + "?error=access_denied&state=" + stateOf(location);
    };
    EXPECT_EQ(urlErrorCode([&] { coordinator->authorize(appKey, OAuthRedirectMode::loopback); }),
              urlerror::userAuthenticationRequired);
    EXPECT_EQ(server.requestCount("oauth2/token"), 0u);
}

TEST_F(SignInTest, BrowserThatCannotOpenFailsAtOnce) {
    browser->refuse = true;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(urlErrorCode([&] { coordinator->authorize(appKey, OAuthRedirectMode::loopback); }),
              kURLErrorCannotLoadFromNetwork);
    EXPECT_EQ(urlErrorCode([&] { coordinator->authorize(appKey, OAuthRedirectMode::customScheme); }),
              kURLErrorCannotLoadFromNetwork);
    // Each attempt could wait up to 10 seconds for a callback. Two of them ending within 2 seconds
    // shows that neither started to wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(secrets->itemCount(), 0u);
}

TEST_F(SignInTest, FailingKeychainFailsTheSignInAndAnEarlierTokenStays) {
    DropboxOAuthToken earlier{"fakeappkey1", "earlier-token", std::nullopt, std::nullopt, std::nullopt};
    // With a token already stored, saving the new one is an update of that item, which is why the
    // next statement makes the update operation fail.
    secrets->put(kTokenItem, earlier.encodeBytes());
    secrets->forceStatus(SecretTier::dataProtection, MemorySecretStore::Operation::update,
                         secstatus::authFailed);
    try {
        coordinator->authorize(appKey, OAuthRedirectMode::loopback);
        FAIL() << "the sign-in succeeded";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.code(), secstatus::authFailed);
    }
    // One issued token proves that the sign-in got past the exchange and failed only while saving.
    EXPECT_EQ(server.issuedAccessTokens().size(), 1u) << "the token endpoint answered 200";
    EXPECT_EQ(storedToken(), earlier);
}

TEST_F(SignInTest, RefusedCodeExchangeStoresNothing) {
    // Only the token endpoint fails. The authorisation page and the redirect still work, so the
    // sign-in gets as far as the exchange before it is refused.
    server.injectFault("oauth2/token", test::FakeCloudServer::Fault::httpStatus(400));
    EXPECT_EQ(urlErrorCode([&] { coordinator->authorize(appKey, OAuthRedirectMode::loopback); }),
              urlerror::userAuthenticationRequired);
    EXPECT_EQ(secrets->itemCount(), 0u);
}

TEST_F(SignInTest, CustomSchemeCallbackHandedToTheProgram) {
    // Starts as true so that the test also fails if the hand-over never runs. It is atomic because
    // the worker thread writes it.
    std::atomic<bool> strayTaken{true};
    // This runs on the worker thread while authorize() blocks the test's own thread. Each stray
    // address is wrong in one way: a foreign state, a longer path, or another scheme and host.
    // They must all be refused before the real one is accepted.
    browser->deliverCustomScheme = [&](const std::string& location) {
        // Addresses that are not this attempt's callback are not taken.
        strayTaken =
            coordinator->handleCallbackURL("vandrel://oauth/callback?code=x&state=forged") ||
            coordinator->handleCallbackURL("vandrel://oauth/callbackx?code=x&state=" + stateOf(location)) ||
            coordinator->handleCallbackURL("http://evil/?state=" + stateOf(location));
        EXPECT_TRUE(coordinator->handleCallbackURL(location));
    };
    DropboxOAuthToken token = coordinator->authorize(appKey, OAuthRedirectMode::customScheme);
    EXPECT_FALSE(strayTaken);
    EXPECT_EQ(storedToken(), token);
    auto items = queryItems(browser->opened().at(0));
    EXPECT_EQ(items.at(5), (std::pair<std::string, std::string>{"redirect_uri", "vandrel://oauth/callback"}));
    // The exchange has to repeat the redirect address that the authorisation request used. The
    // colon and the slashes stay unescaped in the form body.
    EXPECT_NE(server.requestsFor("oauth2/token").at(0).body.find("redirect_uri=vandrel://oauth/callback"),
              std::string::npos);
}

TEST_F(SignInTest, CustomSchemeWithoutACallbackTimesOut) {
    coordinator = makeCoordinator(0.3);
    EXPECT_EQ(urlErrorCode([&] { coordinator->authorize(appKey, OAuthRedirectMode::customScheme); }),
              urlerror::timedOut);
    // The attempt is over and the state is not the one it used, so the program does not take this
    // address as its own.
    EXPECT_FALSE(coordinator->handleCallbackURL("vandrel://oauth/callback?code=late&state=x"));
}

} // namespace
} // namespace vandrel
