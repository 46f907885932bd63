/*
 * Trades a refresh token for a new access token with a single form POST. The status is judged
 * first, then the body is decoded, and the answer is merged with the identity fields of the cached
 * token. The result is only returned, so saving it is up to the caller.
 */
#include "cloud/TokenRefresh.h"

#include <chrono>

#include "cloud/OAuthCoordinator.h"
#include "support/UrlError.h"

namespace vandrel {

namespace {

// Serves as idle and as total limit; the total one also ends an answer that keeps trickling in.
constexpr auto kRefreshTimeout = std::chrono::seconds(60);

}  // namespace

DropboxOAuthToken renewDropboxToken(HttpSession& session, const DropboxEndpoints& endpoints,
                                    const DropboxOAuthToken& cached, const std::string& refreshToken, SystemTime now,
                                    TokenRefusalRule rule) {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoints.tokenURL();
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.idleTimeout = kRefreshTimeout;
    request.totalTimeout = kRefreshTimeout;
    request.body = formURLEncodedBody(
        {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", cached.appKey}});
    const HttpResult result = session.perform(request);
    const int status = result.response.status;
    if (status != 200) {
        // A 503, for example, asks for a new sign-in under signInRequired but is a bad server
        // response under byStatus.
        if (rule == TokenRefusalRule::signInRequired || status == 400 || status == 401)
            throw UrlError(urlerror::userAuthenticationRequired);
        throw UrlError(urlerror::badServerResponse);
    }
    const OAuthCoordinator::Response answer = OAuthCoordinator::Response::decode(result.body);

    DropboxOAuthToken renewed;
    renewed.appKey = cached.appKey;
    renewed.accountID = cached.accountID;
    renewed.accessToken = answer.accessToken;
    // Taken from the parameter, not from the cached record or the answer.
    renewed.refreshToken = refreshToken;
    // With now at 1000 s and expiresIn 14400 the token expires at 15400 s.
    if (answer.expiresIn) renewed.expiresAt = fromSecondsSince1970(secondsSince1970(now) + *answer.expiresIn);
    return renewed;
}

}  // namespace vandrel
