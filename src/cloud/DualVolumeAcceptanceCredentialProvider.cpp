/*
 * Hands out a cloud access token from the cache or the keychain, renewing it over HTTP first when
 * it is stale. Two locks split the work: mutex_ covers the cached token and its first read from
 * the keychain, while refresh_ is held through a whole renewal, so loadStoredToken does not wait
 * for the network. Where both are needed, refresh_ is taken first and mutex_ inside it; the
 * reverse order could deadlock.
 */
#include "cloud/DualVolumeAcceptanceCredentialProvider.h"

#include "cloud/TokenRefresh.h"
#include "support/Unicode.h"
#include "support/UrlError.h"

namespace vandrel {

DualVolumeAcceptanceCredentialProvider::DualVolumeAcceptanceCredentialProvider(Parts parts) : parts_(std::move(parts)) {
    if (!parts_.keychain) parts_.keychain = KeychainTokenStore::shared();
    if (!parts_.session) parts_.session = HttpSession::shared();
    if (!parts_.clock) parts_.clock = Clock::system();
}

bool DualVolumeAcceptanceCredentialProvider::isFresh(const DropboxOAuthToken& token) const {
    // With the 90 s margin, a token with 91 s left is fresh and one with exactly 90 s is not.
    return token.expiresAt &&
           secondsSince1970(*token.expiresAt) > secondsSince1970(parts_.clock->now()) + kRefreshMarginSeconds;
}

DropboxOAuthToken DualVolumeAcceptanceCredentialProvider::loadStoredToken() {
    std::lock_guard lock(mutex_);
    return loadStoredTokenLocked();
}

DropboxOAuthToken DualVolumeAcceptanceCredentialProvider::loadStoredTokenLocked() {
    if (cachedToken_) return *cachedToken_;
    const std::optional<Bytes> data = parts_.keychain->readDropboxToken(keychain::kTokenAccount, false);
    if (!data) throw UrlError(urlerror::userAuthenticationRequired);
    // If decoding throws, the cache stays empty and the next call reads the keychain again.
    cachedToken_ = DropboxOAuthToken::decode(*data);
    return *cachedToken_;
}

std::string DualVolumeAcceptanceCredentialProvider::accessToken() {
    const DropboxOAuthToken seen = loadStoredToken();
    if (isFresh(seen)) return seen.accessToken;
    std::lock_guard refreshing(refresh_);
    // A refresh that ran while this caller waited serves it too.
    DropboxOAuthToken token = loadStoredToken();
    // A changed access token is accepted even when it is not fresh, so callers queued on refresh_
    // do not each renew a short-lived token again.
    if (isFresh(token) || token.accessToken != seen.accessToken) return token.accessToken;
    const std::string refreshToken = token.refreshToken ? unicode::trimmed(*token.refreshToken) : std::string();
    if (refreshToken.empty()) throw UrlError(urlerror::userAuthenticationRequired);
    const DropboxEndpoints endpoints = parts_.endpoints ? *parts_.endpoints : DropboxEndpoints::fromEnvironment();
    DropboxOAuthToken renewed = renewDropboxToken(*parts_.session, endpoints, token, refreshToken,
                                                  parts_.clock->now(), TokenRefusalRule::signInRequired);
    parts_.keychain->storeDropboxToken(renewed.encodeBytes(), keychain::kTokenAccount);
    std::lock_guard lock(mutex_);
    cachedToken_ = renewed;
    return renewed.accessToken;
}

}  // namespace vandrel
