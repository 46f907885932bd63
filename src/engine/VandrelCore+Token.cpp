// The cloud token: a read-through cache over the keychain item (read once per engine; only
// the first read may prompt), and the refresh-token grant when the token is about to expire
// or a caller insists. A renewed token lives in memory only; the keychain item is the
// sign-in flow's. The refresh token never appears in an error text.
#include <map>
#include <thread>

#include "cloud/TokenRefresh.h"
#include "engine/VandrelCore.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// A token this close to its expiry (or past it) is renewed before use.
constexpr double kRefreshMarginSeconds = 120;

enum class TokenAction { useCached, refresh, signInRequired };

// The refresh token without white space at either end; nothing when none is left.
std::optional<std::string> usableRefreshToken(const DropboxOAuthToken& token) {
    if (!token.refreshToken) return std::nullopt;
    std::string trimmedToken = unicode::trimmed(*token.refreshToken);
    if (trimmedToken.empty()) return std::nullopt;
    return trimmedToken;
}

TokenAction decide(const DropboxOAuthToken& token, bool force, SystemTime now) {
    if (!usableRefreshToken(token)) return force ? TokenAction::signInRequired : TokenAction::useCached;
    if (force || !token.expiresAt) return TokenAction::refresh;
    const double left = secondsSince1970(*token.expiresAt) - secondsSince1970(now);
    return left <= kRefreshMarginSeconds ? TokenAction::refresh : TokenAction::useCached;
}

}  // namespace

const std::optional<DropboxOAuthToken>& VandrelCore::loadTokenCacheLocked() {
    if (dropboxCredentialCache_.hasLoaded) return dropboxCredentialCache_.value;
    const bool allowInteraction = !interactiveKeychainReadUsed_;
    interactiveKeychainReadUsed_ = true;
    return dropboxCredentialCache_.load([&]() -> std::optional<DropboxOAuthToken> {
        const std::optional<Bytes> data = parts_.keychain->readDropboxToken(keychain::kTokenAccount, allowInteraction);
        if (!data) return std::nullopt;
        return DropboxOAuthToken::decode(*data);
    });
}

bool VandrelCore::loadDropboxToken() {
    std::lock_guard lock(tokenMutex_);
    return loadTokenCacheLocked().has_value();
}

void VandrelCore::replaceDropboxToken(DropboxOAuthToken token) {
    std::lock_guard lock(tokenMutex_);
    dropboxCredentialCache_.value = std::move(token);
    dropboxCredentialCache_.hasLoaded = true;
}

std::string VandrelCore::refreshDropboxToken(bool force) { return currentAccessToken(force, std::nullopt); }

std::string VandrelCore::currentAccessToken(bool force, const std::optional<std::string>& rejected) {
    {
        std::lock_guard lock(tokenMutex_);
        const auto& token = loadTokenCacheLocked();
        if (!token) throw UrlError(urlerror::userAuthenticationRequired);
        switch (decide(*token, force, parts_.clock->now())) {
            case TokenAction::useCached: return token->accessToken;
            case TokenAction::signInRequired: throw UrlError(urlerror::userAuthenticationRequired);
            case TokenAction::refresh: break;
        }
    }
    std::lock_guard refreshLock(refreshMutex_);
    DropboxOAuthToken cached;
    std::string refreshToken;
    {
        // Decide again: a refresh that ran while this caller waited may have served it.
        std::lock_guard lock(tokenMutex_);
        const auto& token = dropboxCredentialCache_.value;
        if (!token) throw UrlError(urlerror::userAuthenticationRequired);
        if (rejected && token->accessToken != *rejected) return token->accessToken;
        switch (decide(*token, force, parts_.clock->now())) {
            case TokenAction::useCached: return token->accessToken;
            case TokenAction::signInRequired: throw UrlError(urlerror::userAuthenticationRequired);
            case TokenAction::refresh: break;
        }
        cached = *token;
        refreshToken = *usableRefreshToken(*token);
    }
    DropboxOAuthToken renewed =
        renewDropboxToken(*parts_.session, endpoints_, cached, refreshToken, parts_.clock->now());
    std::lock_guard lock(tokenMutex_);
    dropboxCredentialCache_.value = renewed;
    dropboxCredentialCache_.hasLoaded = true;
    return renewed.accessToken;
}

DropboxClient VandrelCore::makeDropboxClient(bool renewOnUnauthorized, DropboxClientOptions options) {
    if (!options.session) options.session = parts_.session;
    if (!options.endpoints) options.endpoints = endpoints_;
    if (!options.clock) options.clock = parts_.clock;
    // The token each thread of the client was given last: a 401 on that thread refused it.
    struct HandedOut {
        std::mutex mutex;
        std::map<std::thread::id, std::string> tokens;
    };
    auto handedOut = std::make_shared<HandedOut>();
    DropboxClient::TokenProvider provider = [this, handedOut] {
        std::string token = refreshDropboxToken(false);
        std::lock_guard lock(handedOut->mutex);
        handedOut->tokens[std::this_thread::get_id()] = token;
        return token;
    };
    DropboxClient::TokenProvider refreshed;
    if (renewOnUnauthorized) {
        refreshed = [this, handedOut] {
            std::optional<std::string> rejected;
            {
                std::lock_guard lock(handedOut->mutex);
                auto it = handedOut->tokens.find(std::this_thread::get_id());
                if (it != handedOut->tokens.end()) rejected = it->second;
            }
            std::string token = currentAccessToken(true, rejected);
            std::lock_guard lock(handedOut->mutex);
            handedOut->tokens[std::this_thread::get_id()] = token;
            return token;
        };
    }
    return DropboxClient(std::move(provider), std::move(refreshed), std::move(options));
}

}  // namespace vandrel
