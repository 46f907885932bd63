#pragma once
// The cloud access token for the live dual-volume acceptance when there is no archive
// engine: the sign-in's keychain item ("dropbox-oauth"), read once without interaction
// and cached, renewed with the refresh-token grant (TokenRefresh.h) when it has no expiry
// or expires within 90 s; a renewed token is written back to the same item before it
// replaces the cache.
//
// Errors: no item, a token expiring without a (non-blank) refresh token, and a token
// endpoint answering anything but 200 give UrlError(userAuthenticationRequired); keychain,
// decoding and transport errors pass unchanged. A failed write keeps the old token cached.
//
// Constructing one reads nothing. Thread-safe. Callers that find the token expiring at once share one refresh: the
// later ones wait for it and take its token.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cloud/DropboxEndpoints.h"
#include "cloud/DropboxOAuthToken.h"
#include "cloud/HttpSession.h"
#include "cloud/KeychainTokenStore.h"
#include "support/Clock.h"

namespace vandrel {

class DualVolumeAcceptanceCredentialProvider {
public:
    static constexpr double kRefreshMarginSeconds = 90;

    struct Parts {
        std::shared_ptr<KeychainTokenStore> keychain;  // default: KeychainTokenStore::shared()
        std::shared_ptr<HttpSession> session;          // default: HttpSession::shared()
        std::optional<DropboxEndpoints> endpoints;     // default: DropboxEndpoints::fromEnvironment(), read
                                                       // at each refresh (its error thrown there)
        std::shared_ptr<Clock> clock;                  // default: Clock::system()
    };

    explicit DualVolumeAcceptanceCredentialProvider(Parts parts = {});

    std::string accessToken();
    // The cached token, or the keychain's, read once.
    DropboxOAuthToken loadStoredToken();

private:
    DropboxOAuthToken loadStoredTokenLocked();
    bool isFresh(const DropboxOAuthToken& token) const;

    Parts parts_;
    std::mutex mutex_;    // the cache
    std::mutex refresh_;  // one refresh at a time
    std::optional<DropboxOAuthToken> cachedToken_;
};

}  // namespace vandrel
