#pragma once
// Connecting the cloud account: an OAuth 2 authorisation-code grant with PKCE (RFC 7636,
// S256) as a public client (the public app key is the client identifier; there is no
// client secret), asking for offline access and read scopes only. The result is a
// DropboxOAuthToken, stored in the keychain before `authorize` returns.
//
// Two ways to receive the redirect:
//  - loopback: the default browser is opened on the authorisation page and the redirect to
//    "http://127.0.0.1:53682/oauth/callback" is caught by a LoopbackOAuthReceiver;
//  - custom scheme: the default browser is opened with the redirect "vandrel://oauth/callback";
//    the desktop hands that address to the program, which passes it to `handleCallbackURL`.
// Either way only a callback carrying the attempt's own `state` ends the wait (anything
// else is ignored), and the wait gives up after 180 seconds (UrlError timedOut).
//
// Errors (no texts of their own; the view model words them): UrlError
// cannotLoadFromNetwork (browser not opened), timedOut (no callback),
// userAuthenticationRequired (callback without a code, token answer not 200); the
// transport's UrlError; JsonError (token answer not decodable); std::system_error (the
// loopback port cannot be listened on); the keychain's errors. After a failure nothing is
// stored and an earlier token stays as it was.
//
// Calls block the calling thread (run them off the GUI thread). Several attempts may wait
// at once; each compares callbacks with its own state.
#include "cloud/BrowserOpener.h"
#include "cloud/DropboxEndpoints.h"
#include "cloud/DropboxOAuthToken.h"
#include "cloud/HttpSession.h"
#include "cloud/KeychainTokenStore.h"
#include "support/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// NSURLErrorCannotLoadFromNetwork: the authorisation page could not be shown.
inline constexpr int kURLErrorCannotLoadFromNetwork = -2000;

enum class OAuthRedirectMode { customScheme, loopback };

// All modes, in order.
const std::vector<OAuthRedirectMode>& allOAuthRedirectModes();
// "Custom scheme", "Loopback PKCE".
std::string_view rawValue(OAuthRedirectMode mode);
// Exactly one of the raw values; anything else gives nothing.
std::optional<OAuthRedirectMode> oauthRedirectModeFromRawValue(std::string_view raw);
// "vandrel://oauth/callback", "http://127.0.0.1:53682/oauth/callback".
std::string_view redirectURI(OAuthRedirectMode mode);

// `count` bytes from the cryptographically secure random source in base64url without
// padding (64 bytes: 86 characters, 32 bytes: 43).
std::string randomBase64URL(std::size_t count);
// base64url(SHA-256(verifier)) without padding: the S256 challenge.
std::string pkceCodeChallenge(std::string_view verifier);
// "key=value" for each entry, both percent-encoded: letters, digits and - . _ ~ ! $ ' ( ) * ,
// ; : @ / ? stay, every other byte (also & = + and space) becomes %XX.
std::vector<std::string> formURLEncodedPair(const std::map<std::string, std::string>& fields);
// The pairs joined with "&": an application/x-www-form-urlencoded request body.
std::string formURLEncodedBody(const std::map<std::string, std::string>& fields);
// The value of the first query item `name` of an absolute URL (percent-decoded); nothing
// when the URL does not parse, has no query, no such item or the item has no "=".
std::optional<std::string> firstQueryItem(std::string_view url, std::string_view name);

class OAuthCoordinator {
public:
    struct Options {
        std::shared_ptr<HttpSession> session;         // default: HttpSession::shared()
        std::optional<DropboxEndpoints> endpoints;    // default: DropboxEndpoints::fromEnvironment()
        std::shared_ptr<BrowserOpener> browser;       // default: XdgBrowserOpener
        std::shared_ptr<KeychainTokenStore> keychain; // default: KeychainTokenStore::shared()
        std::shared_ptr<Clock> clock;                 // expiresAt; default: the system clock
        std::uint16_t loopbackPort = 53682;           // 0: any free port (tests)
        double callbackTimeoutSeconds = 180;
    };

    // The longest token lifetime taken from an answer: ten years, in seconds.
    static constexpr double kMaximumExpiresInSeconds = 10 * 365.25 * 86400;

    // The token endpoint's answer; other keys are ignored.
    struct Response {
        std::string accessToken;
        std::optional<std::string> refreshToken;
        std::optional<std::string> accountID;
        std::optional<double> expiresIn;
        // Throws JsonError when the body is not a JSON object with a string "access_token"
        // and optional keys of the right types, or when "expires_in" lies outside 0 to
        // kMaximumExpiresInSeconds.
        static Response decode(std::string_view body);
    };

    // "account_info.read", "files.metadata.read", "files.content.read", "file_requests.read".
    static const std::vector<std::string>& scopes();

    OAuthCoordinator();
    explicit OAuthCoordinator(Options options);

    // One sign-in attempt with its own verifier and state; see the top of this file.
    DropboxOAuthToken authorize(const std::string& appKey, OAuthRedirectMode mode);

    // The authorisation page address: the web origin + "/oauth2/authorize" with client_id,
    // response_type, token_access_type, code_challenge, code_challenge_method,
    // redirect_uri, state and scope, in this order.
    std::string authorizationURL(const std::string& appKey, const std::string& challenge,
                                 const std::string& redirectURI, const std::string& state) const;

    // Custom-scheme mode: opens the browser on the authorisation page `url` and waits for
    // the program to be handed a callback carrying the page's `state` (handleCallbackURL).
    // UrlError cannotLoadFromNetwork when the browser cannot be opened, timedOut after the
    // time limit.
    std::string authenticate(const std::string& url);
    // Hands a "vandrel://oauth/callback?..." address that reached the program to the
    // custom-scheme attempt whose state it carries. False when no attempt takes it.
    bool handleCallbackURL(const std::string& url);

    // POSTs the code to the token endpoint and builds the token (not stored).
    DropboxOAuthToken exchangeAuthorizationCode(const std::string& code, const std::string& verifier,
                                                const std::string& appKey, const std::string& redirectURI);
    // Stores the token's JSON in the keychain under kTokenAccount.
    void saveDropboxToken(const DropboxOAuthToken& token);

    // The code of a callback whose first "state" equals `expectedState`; else nothing.
    static std::optional<std::string> authorizationCode(std::string_view callbackURL,
                                                        std::string_view expectedState);

private:
    struct PendingCallback {
        std::string state;
        std::optional<std::string> url;
    };

    std::string waitForLoopbackCallback(const std::string& appKey, const std::string& challenge,
                                        const std::string& state, std::string& redirect);

    Options options_;
    DropboxEndpoints endpoints_;

    std::mutex mutex_; // guards pending_
    std::condition_variable callbackArrived_;
    std::vector<std::shared_ptr<PendingCallback>> pending_;
};

} // namespace vandrel
